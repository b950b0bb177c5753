// The firmware's one application object: start-up and shut-down with the device settings, the event loop
// that looks at every event first (computer connection, start-up, hot keys, Home, chords) and hands the
// rest to the current window (modal popups run it nested), the idle work that drives sampling, the clock,
// the timers and the auto power-off, and the notifications the measurement side sends.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/string/wstring.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/chords.h"
#include "fw/ui/choosers.h"
#include "fw/ui/keypad_entry.h"
#include "fw/ui/menu.h"
#include "fw/ui/settings.h"
#include "fw/ui/status_bar.h"

namespace fw {

class GuiWindow;
class RecordSink;

// Told when a one-character shift that it asked for ends.
class ShiftOwner {
public:
    virtual ~ShiftOwner() = default;
    virtual void OnShiftEnded() = 0;
};

// Event types the toolkit posts beside the platform's.
enum : uint16_t { kEventCommand = 8, kEventRepaint = 9, kEventKeyChord = 14, kEventOutput = 17 };

// Event handler results.
enum : int16_t { kIdleMayRun = 0, kNextEvent = 1, kLeaveLoop = 2 };

inline constexpr uint32_t kHeldKeyDelayMs = 700;
inline constexpr uint32_t kHeldKeyPeriodMs = 150;
inline constexpr uint32_t kFocusTimeoutMs = 15000;
inline constexpr uint16_t kDefaultPointerIcon = 1200;
inline constexpr uint16_t kPointerIconCount = 10;
inline constexpr uint32_t kSnapshotPeriodMs = 5000;
inline constexpr int kContrastLimit = 30;
// Status-word bits: the back light, and the line whose pulses step the display's contrast.
inline constexpr uint32_t kStatusBackLight = 0x2, kStatusContrast = 0x1;
inline constexpr uint16_t kCommandBack = kCommandFirstApp + kAppBack, kCommandForward = kCommandFirstApp + kAppForward;
inline constexpr uint16_t kHomeMenuCommands[4] = {0xFFEF, 0xFFF0, 0xFFF3, 0xFFF6};
// Settings ApplySetting knows.
enum : uint16_t { kSettingAutoOff = 4, kSettingBackLight = 5, kSettingContrast = 6, kSettingLanguage = 7 };
// Power-down event codes.
enum : uint16_t { kPowerDownUser = 0, kPowerDownIdle = 1, kPowerDownBattery = 2, kPowerDownImmediate = 3 };

// One run of the experiment as the experiment file lists it.
struct RunEntry {
    uint16_t run = 0;
    WString name, startText, stopText;
    bool made = false;
};

// The open experiment's file operations; empty entries answer false (nothing saved, nothing opened) and a
// new experiment is always granted.
struct ExperimentCalls {
    std::function<bool(bool ask)> newExperiment;
    std::function<bool(bool fromSnapshot)> openExperiment;
    std::function<bool(bool toSnapshot)> saveExperiment;
    std::function<bool(const WString& name)> openByName;
    // Whether an experiment of that name exists in the experiments folder.
    std::function<bool(const WString& name)> experimentExists;
};

class LoggerApp : public AppSwitching, public KeypadEntry, public StatusBarSource {
public:
    LoggerApp();
    LoggerApp(const LoggerApp&) = delete;
    LoggerApp& operator=(const LoggerApp&) = delete;

    // The experiment.
    WString experimentName;
    bool experimentModified = false;
    bool experimentUntitled = true;
    bool snapshotDue = false;
    bool snapshotMode = false;
    uint32_t snapshotDeadline = 0;  // 0: no snapshot timer
    std::vector<RunEntry> runEntries;
    std::vector<WString> notes;
    ExperimentCalls experiment;
    // The power-down screens: the event's code and countdown; the event loop's answer. Empty: the loop ends.
    std::function<int16_t(uint16_t code, uint16_t seconds)> powerDown;
    int32_t experimentTimeZone = -1;
    int32_t experimentDaylightSaving = 2;

    SoftKeyBar softKeyBar;
    std::unique_ptr<StatusBar> statusBar;
    GuiMenu homeMenu;                          // the four hot keys
    UserDataSource* keyboardSource = nullptr;  // the "Keyboard Data" column, once made

    uint8_t keysDown[32] = {};
    uint16_t heldKey = 0;
    uint32_t heldSince = 0;
    uint32_t lastHeldCall = 0;
    bool chordMode = false;
    uint32_t chordKeys = 0;
    uint32_t idleSeconds = 0;
    uint32_t maxIdleSeconds = 0;
    uint32_t inactivityTimeout = 0;
    uint32_t inactivityDeadline = 0;
    uint16_t pointerIcon = kDefaultPointerIcon;
    bool pointerShown = false;
    bool pointerDown = false;
    int16_t lastPointer[2] = {-1, -1};
    uint8_t pointerPage[kPointerLayerBytes] = {};  // the overlay page drawn next, behind the shown one
    uint32_t shiftFlags = 0;  // bit 0 capitals, bit 1 one-character shift, bit 2 typed since that shift
    ShiftOwner* shiftOwner = nullptr;
    bool digitsFirst = false;
    bool multiTapEnabled = true;
    bool homeMode = false;
    bool homeUsed = false;

    // Power and timers.
    uint32_t autoOffSeconds = 3600;
    bool powerDownPending = false;
    PowerDownRecord powerDownRecord;
    std::unique_ptr<PowerDownRecord> lastPowerDown;  // read at start-up
    uint32_t backLightTimeout = 0;
    uint32_t backLightDeadline = 0;
    int contrastSteps = 0;  // steps sent to the display, -30..30
    bool connectedMode = false;
    // A triggered recording that ends at its count (the Graph's stop value) ends the run with it.
    bool stopAtValue = false;
    // Last runs of the idle pass's periodic work (1000, 100 and 500 ms).
    uint32_t lastSecond = 0, lastBarRefresh = 0, lastPoll = 0;

    // Start-up: the furniture, the settings read and applied. Shut-down: the settings written, the
    // windows and data sources freed, no snapshot left.
    void InitMainWindow();
    void LoadSettings();
    void SaveState();
    // The device settings and the power-down record written (a failure is reported to the host).
    void SaveSettingsFiles();
    // 4 auto power-off, 5 back light, 6 contrast, 7 language; false when a language change was cancelled.
    bool ApplySetting(uint16_t which);
    void ContrastUp();
    void ContrastDown();
    void SetExperimentName(const WString& name);
    const WString& GetExperimentName() const { return experimentName; }
    void MarkModified(bool snapshotToo);

    // The loop: until a handler answers kLeaveLoop; an idle pass when no event waits or one asks for it.
    int16_t RunEventLoop();
    // Handles every waiting event without idling; false when one of them answered kLeaveLoop.
    bool PumpEvents();
    // The loop for `ms` milliseconds of the tick, or until a handler answers kLeaveLoop.
    void RunEventLoopFor(uint16_t ms);
    int16_t HandleEvent(const GuiEvent& e);
    bool PreTranslateKeyDown(uint16_t key, uint16_t extra);
    bool PreTranslateKeyUp(uint16_t key);
    bool PreTranslateMenuCommand(uint16_t id, bool flag);
    void OnIdle();

    void SetInactivityTimeout(uint32_t ms);
    bool WasKeyPressed(uint16_t key) const { return key < 32 && keysDown[key]; }
    bool AnyKeyPressed() const;
    void ResetIdleCounter();

    // Installs a window's menu in the soft-key bar (a null menu is ignored).
    void SetSoftKeyMenu(GuiMenu* m);
    void RedrawSoftKeyBar() { softKeyBar.Redraw(); }
    // The pointer picture (0 is the arrow), drawn into the overlay the shell lays over the screen: each
    // change is drawn into the page behind and then that page is shown.
    void SetPointerIcon(uint16_t id);
    void ShowPointer();
    void HidePointer();
    void RedrawPointerOverlay();
    // Moves the pointer to a point of the current window's client area: kept as the last position, the
    // overlay redrawn and a pointer move posted. Nothing without a window.
    void WarpPointer(int16_t x, int16_t y);
    // The last pointer position in the current window's client coordinates; false (nothing written) when
    // there is no window.
    bool GetPointerInClient(int16_t* x, int16_t* y) const;
    // The hot spot of a pointer icon 1200..1209; (0, 0) for others.
    static void GetPointerHotSpot(uint16_t id, int16_t* x, int16_t* y);
    // The pointer icon's size in pixels (its bitmap's).
    void GetPointerIconSize(int16_t* width, int16_t* height) const;

    // The experiment and its file (experiment.cpp); InstallExperiment puts them behind `experiment`.
    bool NewExperiment(bool ask);
    // False when the file could not be written whole (the message shown, the old file kept).
    // A save that would replace another experiment's file (this one untitled, its name taken) asks first when
    // `askBeforeReplacing`, else saves under a fresh name.
    bool SaveExperiment(bool toSnapshot, bool askBeforeReplacing = false);
    bool OpenExperiment(bool fromSnapshot);
    bool OpenExperimentByName(const WString& name);
    int WriteExperiment(RecordSink& sink);
    int ReadExperiment(RecordSink& sink);
    int WriteExperimentData(RecordSink& sink);
    int ReadExperimentData(RecordSink& sink);
    // The window whose state record the experiment holds for an application type: the kept one, or the
    // current one of that type; null when neither exists.
    GuiWindow* AppStateWindow(uint16_t type) const;
    bool IsExperimentModified();
    bool QuerySaveChanges();
    WString ExperimentPath() const;
    WString FormatRunStartTime(uint16_t run, float offset);
    uint32_t GetRunStartSeconds(uint16_t run);
    uint16_t DeleteRunEverywhere(uint16_t run);
    void DeleteAllRuns();
    bool RenameRun(uint16_t run, const WString& newName);
    bool RenameRunByName(int kind, const WString& name, const WString& newName);
    bool DeleteByName(int kind, const WString& name);
    bool EnsureKeyboardData();
    // Before every sampling start: false when the RAM disk cannot hold a run; *budget gets the bytes it may use.
    bool CheckSampleMemory(uint32_t* budget);
    void InstallExperiment();

    // Power-down (power_down.cpp); InstallPowerDown puts HandlePowerDown behind `powerDown`.
    int16_t HandlePowerDown(uint16_t code, uint16_t extra);
    bool RunShutdownCountdown(uint16_t seconds, int kind);
    void ShowShutdownInfo();
    void InstallPowerDown();

    // Notifications from the measurement side and the platform.
    void OnSamplingStarted();
    void OnSamplingStopped();
    void NotifyRecordingStarted();
    void NotifyRecordingStopped();
    void OnStorageAttached();
    void OnStorageDetached();
    void OnSensorAttached(int display);
    void OnSensorDetached(int arg);
    void NotifyRunsChanged();
    void NotifyMeasurementsChanged(int arg);
    int StartSampling();
    void StopSamplingNow();
    void RequestShutdown(bool immediate);
    void SetExternalPower(bool on);
    void PostComputerConnectionEvent(uint8_t code);
    bool IsSampling() const;

    void SetShiftMode(int mode, ShiftOwner* owner = nullptr);

    // Service chords (chords.cpp): true when the chord was consumed; an unconsumed one goes to the window.
    bool HandleDebugKeyChord(uint8_t last, uint8_t previous, uint8_t first);
    ChordServices chordServices;

    // The data-source and run choosers (choosers.cpp). Values are data-source pointers or kChoice*.
    SensorListing sensorListing;
    RunCommands runCommands;
    LoggerDataSource* FindDefaultDataSource(LoggerDataSource* exclude,
                                            const std::vector<LoggerDataSource*>* alreadyShown, bool includeInactive);
    // Flags: kListTimeRow, kListWavelengthRow. Answers `current`.
    intptr_t ListDataSources(GuiStringList& list, intptr_t current, uint8_t flags, bool includeHidden,
                             const GuiStringList* extra);
    intptr_t ChooseDataSourceAt(const GuiRect& r, intptr_t current, uint8_t flags, bool includeHidden,
                                const GuiStringList* extra);
    intptr_t ChooseDataSource(uint16_t controlId, intptr_t current, uint8_t flags, bool includeHidden,
                              const GuiStringList* extra);
    intptr_t ChooseRunAt(const GuiRect& r, LoggerDataSource* source, uint16_t currentRun);
    intptr_t ChooseRun(uint16_t controlId, LoggerDataSource* source, uint16_t currentRun);
    int RenameOrDeleteRuns(uint16_t controlId, LoggerDataSource* source, uint16_t currentRun);
    // The measurements that can stand in for a sensor source (the same quantity in other units), each shown
    // by its units, the source marked; the chosen one is made visible and its source returned. Null when the
    // source has none, the user cancels or picks the marked row.
    LoggerDataSource* ChooseAlternativeUnitAt(const GuiRect& r, LoggerDataSource* source);
    LoggerDataSource* ChooseAlternativeUnit(uint16_t controlId, LoggerDataSource* source);
    // The status bar's date and time texts; empty without a status bar.
    WString GetDateText() const;
    WString GetTimeText() const;
    // The status bar's height (the system font's height + 1): popups keep clear of it.
    static int StatusBarHeight();

    // What the status bar asks.
    WString DeviceName() override { return Settings().name; }
    int DateFormat() override { return Settings().dateFormat; }
    int TimeFormat() override { return Settings().timeFormat; }
    bool GeneratorState(uint32_t& word) override;
    int SamplingMode() override;
    PowerCounters GetPowerCounters() override;
    void NewExperimentFromBar() override;
    void SaveExperimentFromBar() override;

protected:
    bool IsConnectedMode() const override { return connectedMode; }
    bool IsSamplingActive() const override { return IsSampling(); }
    void MarkExperimentModified() override { MarkModified(true); }
    UserDataSource* KeyboardSource() override { return keyboardSource; }
    int32_t KeepRowWord() override;

private:
    // One pass of idle work: the current window's, then the application's; then the thread waits for the
    // next tick instead of spinning.
    void IdlePass(bool wait);
    // The loop of RunEventLoop, and of RunEventLoopFor when timed.
    int16_t Loop(bool timed, uint16_t ms);
    // HandleEvent's steps before the window sees the event; true with its result in *result.
    bool HandleConnection(const GuiEvent& e, int16_t* result);
    void HandleStartup();
    bool HomeModeKey(uint16_t key);
    void NotifyAllWindows(const std::function<void(GuiWindow&)>& call);
    void BuildHomeMenu();
};

// The one application object of the current firmware.
LoggerApp& App();

// The millisecond tick (the kernel's counter).
uint32_t Now();
// Whether the tick `now` has reached `deadline` (across the counter's wrap).
inline bool Passed(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

// Fills the kernel's and the measurement side's hook tables with the application object's entries.
void InstallAppHooks();
// The firmware as the simulator runs it: the application's hooks installed, then FirmwareMain.
void LoggerFirmwareMain();

}  // namespace fw
