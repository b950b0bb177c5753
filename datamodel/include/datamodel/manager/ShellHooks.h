// What the data model needs of the application shell, the workbook and the tool windows, as small
// abstract classes. The shell implements them with its windows; tests implement them with scripts.
// The data model itself never creates a window.
#pragma once
#include <cstdint>
#include <functional>

#include "datamodel/store/SetupRecords.h"
#include "platform/geometry.h"

class Publisher;
class DataStore;
class WString;
struct MeasurementProperties;

// Timers of the main window that the data model starts and stops. The shell maps them onto its window
// timers; tests onto a scheduler driven by the injectable clock.
enum DataManagerTimerId : int {
    kServiceTimerId = 5,      // 63 ms periodic service
    kAcquisitionTimerId = 6,  // 10 ms acquisition poll
};
inline constexpr uint32_t kServiceTimerPeriod = 63;
inline constexpr uint32_t kAcquisitionTimerPeriod = 10;

class TimerHost {
public:
    virtual ~TimerHost() = default;
    // (Re)starts the timer with that period; it fires until killed.
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void KillTimer(int id) = 0;
};

// One workbook page as the data model sees it (the shell's DisplayContainer implements it).
class WorkbookPage {
public:
    virtual ~WorkbookPage() = default;
    virtual void SetRunState(int runState) = 0;
    // Passes the rate to the page's displays and clears their rate-request flags.
    virtual void SetSampleRate(double hz) = 0;
    // At run start: registers each display that drives sampling (DataManager::AddSamplingDisplay).
    virtual bool RegisterSamplingDisplays() = 0;
    // The 63 ms tick; bit i of the mask is set on every 2^(i+1)-th tick.
    virtual void Tick(unsigned mask) = 0;
    // When the page's first display is of that class, subscribes it to the publisher.
    virtual bool AddDataIfTitled(const char16_t* displayClassId, Publisher* publisher) = 0;
    // The source key of the page's first display's data, -1 when the page has no display.
    virtual int FirstDisplayKey() = 0;
    // Shows that data set of the publisher in the page's display; every run of it when none is given.
    virtual void AddData(Publisher* /*publisher*/, DataStore* /*dataSet*/) {}
};

// A display item that drives sampling during a run (the shell's DisplayItem implements it).
class SamplingDisplayItem {
public:
    virtual ~SamplingDisplayItem() = default;
    // Set when the display asked for a sampling rate; cleared when registered and when a rate is set.
    bool rateRequested = false;
};

// The main frame, tool bar and tool windows, as far as the data model drives them.
class DataManagerHost {
public:
    virtual ~DataManagerHost() = default;

    // Main tool bar.
    virtual void SetClockMode(int /*mode*/) {}
    virtual void SetClockTime(double /*seconds*/) {}
    // The display whose sampling makes the starting run a monitor (nothing is kept), for the clock.
    virtual void SetClockMonitor(const WString& /*displayName*/) {}
    virtual void ShowRunState(int /*runState*/) {}
    virtual void RecalcToolbarLayout() {}
    virtual void RedrawToolbar() {}

    // Windows of the main frame.
    virtual bool HasMainWindow() { return true; }
    virtual void ShowSetupWindow(bool /*show*/) {}
    virtual void RedrawSetupWindow() {}
    // Command 32794: brings the setup window back over the main window.
    virtual void BringSetupWindowBack() {}
    virtual void CloseChildWindows() {}
    virtual void ShowExperimentWindowAsOption() {}
    virtual void CreateToolWindowsHidden() {}
    virtual void SetMainTitle(const WString& /*experimentPath*/) {}

    // Signal generator window: false when it cannot be reached (no main window).
    virtual bool SignalGeneratorRunStarted() { return true; }
    virtual void SignalGeneratorRunStopped() {}
    virtual void SignalGeneratorBoxConnected() {}

    // Not called any more: the data manager shows both hints itself (kept for existing shells).
    virtual void ShowFirstMeasurementHint() {}
    virtual void ShowNoRunNotice() {}
    // The measurement properties dialog on a record of the caller; true when accepted.
    virtual bool EditMeasurementProperties(MeasurementProperties* /*properties*/) { return true; }
    // The keep prompt: edits the value; true when accepted.
    virtual bool KeyboardPrompt(Publisher* /*keepPublisher*/, double* /*value*/, bool /*fromStored*/) { return true; }
    // The save question before an experiment is closed: 0 go on, -1 cancelled.
    virtual int QuerySave() { return 0; }
    // Reads the option file again (after an experiment was closed).
    virtual void ReadOptionFile() {}
    // The experiment file: save the experiment (0 or an error); load one (an empty path asks).
    virtual int SaveExperiment() { return 0; }
    virtual int LoadExperiment(const WString& /*path*/) { return -1; }
    virtual void PrintSetupWindow() {}
};

// ---- Pages, displays and the main frame's windows, as the data manager's window operations use them ----

class Calculation;
class CalculatorConstant;
struct SamplingOptions;

// The application shell: its workbook document template, the MDI frame and the main frame's windows.
// The shell implements it with its windows; tests with fakes.
class WorkbookShell {
public:
    virtual ~WorkbookShell() = default;
    // The application has a main window at all; the main window is the main frame.
    virtual bool HasMainWindow() = 0;
    virtual bool IsMainFrame() = 0;
    virtual void SetMainWindowTitle(const WString& title) = 0;

    // The workbook document template opens a new, empty document (visible as asked) titled `title`;
    // its first view. Null when the template is missing.
    virtual WorkbookPage* OpenWorkbookDocument(const WString& title, bool visible) = 0;
    // Creates the display of that class in the page (null: none) and appends " <n>" to the page's
    // title, n counting the pages of that display. 0 or -1.
    virtual int MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int displayId) = 0;
    // The page's workbook frame: whether it has one, moving and sizing it (the owner's Z order kept),
    // whether it came up maximized.
    virtual bool HasWorkbookFrame(WorkbookPage* page) = 0;
    virtual void MoveWorkbookFrame(WorkbookPage* page, int x, int y, int width, int height) = 0;
    virtual bool IsWorkbookFrameMaximized(WorkbookPage* page) = 0;
    // Restores (MDI restore) the first other child frame that is a workbook frame or the setup window's
    // frame, then the page's own frame.
    virtual void RestoreMaximizedFrames(WorkbookPage* page) = 0;
    // Makes the page's frame the active window, its display with the keyboard.
    virtual void ActivateWorkbookFrame(WorkbookPage* /*page*/) {}

    // The MDI client area of the main frame.
    virtual platform::Rect GetMDIClientArea() = 0;
    // Hides the experiment window bar: its window, its shown flag and tool-bar button 0.
    virtual void HideExperimentBar() = 0;
    // Shows the calculator window with its top left at (x, y); its rectangle.
    virtual platform::Rect ShowCalculatorAt(int x, int y) = 0;
    // The calculator view's new calculation (null when none could be made).
    virtual Calculation* NewCalculatorCalculation() = 0;
    // Shows the calculator window again, activating it.
    virtual void ActivateCalculator() = 0;
    // The setup window moved to the top left of the client area (size kept), shown or hidden.
    virtual void PlaceSetupWindow(bool show) = 0;
    // The setup view prints; false when there is no setup view.
    virtual bool PrintSetupView() = 0;

    // The signal generator: the view is made when missing (false: it cannot be); the window only
    // when it exists (false: none); the output value.
    virtual bool SignalGeneratorOnRunStarted() = 0;
    virtual bool SignalGeneratorOnRunStopped() = 0;
    virtual bool SignalGeneratorSetOutputValue(double value) = 0;
    // The box connected (again): an open generator window gives it the output it shows (none is made).
    virtual void SignalGeneratorOnBoxConnected() {}
};

// The modal dialogs and property sheets of the tool windows that edit parts of the data model. Each
// answers true on OK and leaves its outputs untouched on cancel.
class ToolWindowDialogs {
public:
    virtual ~ToolWindowDialogs() = default;
    // The display plug-in dialog: the chosen plug-in's class identifier, display number and name.
    virtual bool ChooseDisplayPlugin(WString& classId, int& displayId, WString& name) = 0;
    // The interface choice dialog; on OK it runs beforeConnecting (when given), then connects what the
    // user chose. False when the user cancelled: nothing was changed.
    virtual bool ChooseInterface(const std::function<void()>& beforeConnecting) = 0;
    // The sampling options sheet (pages manual, start, stop) on the record, opening at firstPage.
    virtual bool EditSamplingOptions(const WString& title, int firstPage, SamplingOptions& options) = 0;
    // The measurement property sheet (general, numeric, visual), opening at firstPage.
    virtual bool EditMeasurementProperties(const WString& title, int firstPage, MeasurementProperties& record) = 0;
    // The publisher list without `excluded` and, when excludedSourceKey is not 0, that source key.
    virtual bool ChoosePublisher(int excludedSourceKey, Publisher* excluded, Publisher*& publisher,
                                 DataStore*& dataSet) = 0;
    virtual bool ChooseConstant(CalculatorConstant*& constant) = 0;
    // The classic sensor chooser on a list of sensors: the chosen sensor type.
    virtual bool ChooseSensor(const SensorList& /*sensors*/, int& /*sensorType*/) { return false; }
    // The keep prompt: edits the value.
    virtual bool KeyboardPrompt(Publisher* keepPublisher, double* value, int fromStored) = 0;
    // The movie item's synchronise dialog: the data time of the frame shown, after OK.
    virtual bool SyncMovieTime(double& /*seconds*/) { return false; }
};
