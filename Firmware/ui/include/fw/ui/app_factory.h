// The application windows by type and the switching between them: windows are made from constructors that
// the applications register by type (the toolkit never links them; an unregistered type gives no window,
// as a failed allocation would), nine types are kept between visits, and a back/forward history never
// holds the application that is shown or Home.
//
// `AppSwitching` is a base of the application object and holds the current type, the history and the kept
// windows (the object keeps no copy; menu commands kCommandFirstApp..kCommandLastApp reach SwitchToApp).
// What it needs of that object, the object provides by overriding the three operations at the end: whether
// the computer-connection screen is up, whether sampling runs, and marking the experiment modified with its
// snapshot due.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/ui/window.h"

class QXSensor;

namespace fw {

class LoggerDataSource;
class RecordSink;

// Application types; menu command kCommandFirstApp + n opens type n (15 back, 16 forward).
enum AppType : uint16_t {
    kAppNone = 0,
    kAppHome = 1,
    kAppGraph = 2,
    kAppTable = 3,
    kAppDigits = 4,
    kAppMeter = 5,
    kAppCalculator = 6,
    kAppStopwatch = 7,
    kAppSettings = 8,
    kAppSensors = 9,
    kAppTiming = 10,
    kAppDataFiles = 11,
    kAppOutput = 12,
    kAppNotes = 13,
    kAppConnected = 14,
    kAppBack = 15,
    kAppForward = 16,
};
inline constexpr uint16_t kCommandFirstApp = 0xFFED;
inline constexpr uint16_t kCommandLastApp = 0xFFFD;
inline constexpr uint16_t kCommandOpenHome = kCommandFirstApp + kAppHome;  // 0xFFEE

// The ranges of data the Digits window is handed.
using DigitsRange = std::vector<LoggerDataSource*>;

// One application's class as the core sees it: its constructor and the few operations the core calls on
// particular applications. Empty entries: the application lacks the operation.
struct AppWindowClass {
    GuiWindow* (*create)() = nullptr;
    void (*showRange)(GuiWindow* digits, const DigitsRange& range) = nullptr;
    // The Sensors window's selection: the classic sensor chosen, or none.
    std::unique_ptr<QXSensor> (*startSelection)(GuiWindow* sensors) = nullptr;
    int (*runSetup)(GuiWindow* timing, int argument) = nullptr;
    // Whether the Graph window's current view is busy with an activity.
    bool (*isViewActive)(GuiWindow* graph) = nullptr;
    // The Data Files window's automatic restore from a stick marked "\AutoRestore" (datasheets and backup).
    bool (*updateFromStick)(GuiWindow* files) = nullptr;
};

// Registers (or, with an empty class, withdraws) the class of an application type 1..14.
void RegisterAppWindow(uint16_t type, const AppWindowClass& cls);
// The registered class of a type; null when none.
const AppWindowClass* FindAppWindowClass(uint16_t type);

// The client rectangle of every application window: between the status bar and the soft-key bar.
GuiRect AppClientRect();

class AppSwitching {
public:
    virtual ~AppSwitching();

    int currentAppType = kAppNone;
    std::vector<int> backHistory, forwardHistory;  // stacks, top at the end

    // Constructs the window of a type (1..5, 12 and 14 here, the others through CreateOtherAppWindow)
    // and creates it on the client rectangle; null for unknown or unregistered types.
    GuiWindow* CreateAppWindow(uint16_t type);
    GuiWindow* CreateOtherAppWindow(uint16_t type);
    // Shows an application (15 back, 16 forward); true when `type` is the shown type afterwards. Nothing
    // changes while a popup is current.
    bool SwitchToApp(uint16_t type);
    // Destroys a left window unless it keeps state; true when it was destroyed.
    bool ReleaseWindow(GuiWindow* w);
    // The kept windows that exist (Graph, Table, Digits, Notes, Calculator, Output, Stopwatch, Meter),
    // then the current window when it is not among them.
    void CollectAppWindows(std::vector<GuiWindow*>& out) const;

    void ShowCalculator();
    void ShowDigits(const DigitsRange& range);
    // The classic sensor `request` names, from the current language's index; when it has none, the user
    // chooses in the Sensors window.
    std::unique_ptr<QXSensor> OpenSensorsApp(int request);
    // Runs the timing set-up in the Timing window; its answers 12 and 13 return to Home.
    int RunTimingSetup(int argument);
    bool IsGraphViewActive() const;
    // Whether the Stopwatch's window exists and its stopwatch runs (which keeps the unit awake).
    bool StopwatchRuns() const;

    // The kept window of a kept type (2..7, 11..13), null when none exists or the type is not kept.
    GuiWindow* KeptWindow(uint16_t type) const;
    // The kept window of a kept type, created into its slot when none exists (null when that fails or the
    // type is not kept); it is not shown.
    GuiWindow* EnsureKeptWindow(uint16_t type);
    static bool IsKeptType(uint16_t type);
    // Destroys every kept window except the current one and clears their pointers (a new experiment, the
    // shut-down; the object's destructor leaves them to these).
    void DropKeptWindows();
    // Clears every kept pointer without destroying anything (the caller has destroyed the windows).
    void ForgetKeptWindows();

protected:
    // Supplied by the application object.
    virtual bool IsConnectedMode() const = 0;
    virtual bool IsSamplingActive() const = 0;
    virtual void MarkExperimentModified() = 0;  // the experiment modified and its snapshot due

private:
    GuiWindow*& KeptSlot(uint16_t type);
    GuiWindow* kept_[kAppNotes + 1] = {};  // by type; only the kept types are used
};

}  // namespace fw
