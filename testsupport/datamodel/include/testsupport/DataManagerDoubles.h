// Doubles for the data manager's tests and benchmarks: a recording shell, a timer host on the manual
// clock, a workbook page and a data source that delivers samples through IZarvoDataServices::AddSample
// (with the scripted UI of testsupport/ScriptedUi.h).
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/clock.h"
#include "testsupport/ScriptedUi.h"

namespace testsupport {

// Records the tool bar clock and the run states shown.
class RecordingHost : public DataManagerHost {
public:
    int clockMode = -1;
    double clockTime = 0.0;
    WString clockMonitor;
    std::vector<int> runStates;
    int signalStarted = 0, signalStopped = 0;
    void SetClockMode(int mode) override { clockMode = mode; }
    void SetClockTime(double t) override { clockTime = t; }
    void SetClockMonitor(const WString& name) override { clockMonitor = name; }
    void ShowRunState(int s) override { runStates.push_back(s); }
    bool SignalGeneratorRunStarted() override {
        ++signalStarted;
        return true;
    }
    void SignalGeneratorRunStopped() override { ++signalStopped; }
};

// Timers on the manual clock: Advance moves the clock one millisecond at a time and fires what is due,
// in the order of their due times.
// Tool-window dialogs that all answer no; a test overrides the ones it scripts.
class RefusingToolWindowDialogs : public ToolWindowDialogs {
public:
    bool ChooseDisplayPlugin(WString&, int&, WString&) override { return false; }
    bool ChooseInterface(const std::function<void()>&) override { return false; }
    bool EditSamplingOptions(const WString&, int, SamplingOptions&) override { return false; }
    bool EditMeasurementProperties(const WString&, int, MeasurementProperties&) override { return false; }
    bool ChoosePublisher(int, Publisher*, Publisher*&, DataStore*&) override { return false; }
    bool ChooseConstant(CalculatorConstant*&) override { return false; }
    bool KeyboardPrompt(Publisher*, double*, int) override { return false; }
};

class ManualTimers : public TimerHost {
public:
    explicit ManualTimers(platform::ManualClock& clock) : clock_(clock) {}
    std::function<void(int)> onFire;

    void StartTimer(int id, uint32_t period) override { timers_[id] = {period, clock_.TickCount() + period}; }
    void KillTimer(int id) override { timers_.erase(id); }
    bool IsRunning(int id) const { return timers_.count(id) != 0; }

    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            clock_.Advance(1);
            std::vector<int> due;
            for (auto& [id, t] : timers_)
                if (t.due == clock_.TickCount()) due.push_back(id);
            for (int id : due) {
                auto it = timers_.find(id);
                if (it == timers_.end()) continue;
                it->second.due += it->second.period;
                if (onFire) onFire(id);
            }
        }
    }

private:
    struct Timer {
        uint32_t period;
        uint32_t due;
    };
    platform::ManualClock& clock_;
    std::map<int, Timer> timers_;
};

class TestPage : public WorkbookPage {
public:
    std::vector<int> runStates;
    std::vector<double> rates;
    std::vector<unsigned> masks;
    std::vector<SamplingDisplayItem*> samplingItems;
    std::vector<WString> samplingNames;  // the window titles of samplingItems, where given
    void SetRunState(int s) override { runStates.push_back(s); }
    void SetSampleRate(double hz) override {
        rates.push_back(hz);
        for (SamplingDisplayItem* item : samplingItems) item->rateRequested = false;
    }
    bool RegisterSamplingDisplays() override {
        for (size_t i = 0; i < samplingItems.size(); ++i)
            DataManager::Get()->AddSamplingDisplay(samplingItems[i],
                                                   i < samplingNames.size() ? samplingNames[i] : WString());
        return !samplingItems.empty();
    }
    void Tick(unsigned mask) override { masks.push_back(mask); }
    bool AddDataIfTitled(const char16_t*, Publisher*) override { return false; }
    int FirstDisplayKey() override { return -1; }
};

// A main window whose workbook pages only record the display class they were made with and the data
// they were given.
class RecordingShell : public WorkbookShell {
public:
    struct Page : TestPage {
        WString title;  // as opened (an importer may set it afresh)
        std::u16string classId;
        std::vector<std::pair<Publisher*, DataStore*>> data;
        bool notes = false;  // an importer gave it notes
        void AddData(Publisher* p, DataStore* d) override { data.emplace_back(p, d); }
    };
    std::vector<std::unique_ptr<Page>> pages;

    bool HasMainWindow() override { return true; }
    bool IsMainFrame() override { return true; }
    void SetMainWindowTitle(const WString&) override {}
    // The page a document opens as (a test's own kind of Page where it needs more).
    virtual std::unique_ptr<Page> NewPage() { return std::make_unique<Page>(); }
    WorkbookPage* OpenWorkbookDocument(const WString& title, bool) override {
        Page* page = pages.emplace_back(NewPage()).get();
        page->title = title;
        return page;
    }
    int MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int) override {
        static_cast<Page*>(page)->classId = classId ? classId->ToU16() : std::u16string();
        return 0;
    }
    bool HasWorkbookFrame(WorkbookPage*) override { return false; }
    void MoveWorkbookFrame(WorkbookPage*, int, int, int, int) override {}
    bool IsWorkbookFrameMaximized(WorkbookPage*) override { return false; }
    void RestoreMaximizedFrames(WorkbookPage*) override {}
    platform::Rect GetMDIClientArea() override { return {0, 0, 800, 600}; }
    void HideExperimentBar() override {}
    platform::Rect ShowCalculatorAt(int x, int y) override { return {x, y, x, y}; }
    Calculation* NewCalculatorCalculation() override { return nullptr; }
    void ActivateCalculator() override {}
    void PlaceSetupWindow(bool) override {}
    bool PrintSetupView() override { return false; }
    bool SignalGeneratorOnRunStarted() override { return false; }
    bool SignalGeneratorOnRunStopped() override { return false; }
    bool SignalGeneratorSetOutputValue(double) override { return false; }
};

// A data source with measurements 1..n of source key `key`. Samples are queued by the test and
// delivered through AddSample when the data manager polls.
class TestSource : public DataSource {
public:
    explicit TestSource(int key = 1001) : key_(key) { connected = 1; }

    struct Queued {
        int index;
        double time;
        double value;
    };
    std::deque<Queued> queue;
    std::deque<int> results;  // ProcessData results (0 when empty)
    double rate = 10.0;
    bool sampling = false;
    int starts = 0, stops = 0;
    std::function<void()> duringProcess;
    int processCalls = 0;
    // Paced: a queued sample is delivered only once its time (seconds since StartSampling) has come.
    bool paced = false;
    uint32_t startTick = 0;

    void SetConnected(bool on) { connected = on ? 1 : 0; }
    void SetEnabledFlag(bool on) { enabled = on ? 1 : 0; }
    void SetOrigin(double origin) { timeOrigin = origin; }
    void Queue(int index, double time, double value) { queue.push_back({index, time, value}); }

    void Connect(int) override {}
    int StartSampling() override {
        sampling = true;
        ++starts;
        startTick = platform::TickCount();
        return 0;
    }
    int StopSampling() override {
        sampling = false;
        ++stops;
        return 0;
    }
    int ProcessData() override {
        ++processCalls;
        if (duringProcess) duringProcess();
        if (!results.empty()) {
            int r = results.front();
            results.pop_front();
            if (r != 0) return r;
        }
        // Like a driver: delivers what it has while sampling and stops when told to.
        const double now = platform::TicksSince(startTick, platform::TickCount()) * 0.001;
        while (!queue.empty() && sampling && (!paced || queue.front().time <= now + 1e-9)) {
            Queued q = queue.front();
            queue.pop_front();
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = q.time;
            s.values[1] = q.value;
            AddSample(q.index, &s);
        }
        return 0;
    }
    int ReadValue(int, SampleRecord*) override { return 0; }
    double GetSampleRate() override { return rate; }
    int LimitSampleRate(double* hz) override {
        if (*hz > 100.0) *hz = 100.0;
        rate = *hz;
        return 0;
    }
    int DescribeSource(ChannelSensorInfo*) override { return 0; }
    int GetMeasurementInfo(int id, ChannelSensorInfo* out) override {
        *out = ChannelSensorInfo{};
        WString name;
        name.Format(u"M%d", id);
        CopyText(out->name, 128, name.c_str());
        WString var;
        var.Format(u"VAR%d", id);
        CopyText(out->variableName, 32, var.c_str());
        out->enabled = 1;
        out->sourceKey = keyOverride.count(id) ? keyOverride[id] : key_;
        out->dimensionCount = 2;
        return 0;
    }
    int GetMeasurementAxes(int, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override {
        *x = ChannelMeasurementInfo{};
        *y = ChannelMeasurementInfo{};
        CopyText(x->units, 128, u"s");
        x->kind = 1;
        x->resolution = 0.001;
        CopyText(y->units, 128, u"V");
        y->resolution = 0.001;
        return 0;
    }
    int GetSensorPicture(int, SensorIconInfo*, bool) override { return -1; }
    SensorSetupRecord* CreateSensorSetup(int) override { return nullptr; }
    void SampleRateChanged(SensorSetupRecord*, int) override {}
    SensorList* ListSensors(int) override { return new SensorList(); }
    int AddSensor(int, SetupPictureItem*) override { return 0; }
    void RemoveSensor(int) override {}
    bool HasSensors() override { return true; }

    std::map<int, int> keyOverride;

private:
    int key_;
};

}  // namespace testsupport
