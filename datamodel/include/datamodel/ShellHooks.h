// What the data model needs of the application shell, the workbook and the tool windows, as small
// abstract classes. The shell implements them with its windows; tests implement them with scripts.
// The data model itself never creates a window.
#pragma once
#include <cstdint>

class Publisher;
class WString;
struct MeasurementProperties;

// Timers of the main window that the data model starts and stops. The shell maps them onto its window
// timers; tests onto a scheduler driven by the injectable clock.
enum DataManagerTimerId : int {
    kServiceTimerId = 5,       // 63 ms periodic service
    kAcquisitionTimerId = 6,   // 10 ms acquisition poll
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

    // A display of that class on a new page, showing the publisher's data; 0 or -1.
    virtual int ShowInNewPage(const char16_t* /*displayClassId*/, Publisher* /*publisher*/) { return -1; }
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
