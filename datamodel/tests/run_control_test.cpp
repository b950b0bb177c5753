// Run control without any window: a test data source delivers samples through
// IZarvoDataServices::AddSample while the timers run on the manual clock.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/Publisher.h"
#include "testsupport/DataManagerDoubles.h"
#include "VeltrixTexts.h"

using namespace testsupport;

namespace {

class ClassicSource : public TestSource, public ClassicInterfaceControl {
public:
    ClassicSource() : TestSource(101) {}
    bool answered = true;
    int triggerResult = 0, triggerOther = 0;
    struct Trigger {
        int kind, channel;
        double level;
        int condition;
        bool operator==(const Trigger&) const = default;
    };
    std::vector<Trigger> trigger;  // the trigger set-ups, in order
    std::vector<uint8_t> box;      // what the box stores
    int setupLimit = 5000;
    int loggedRuns = 0;
    bool sameSetup = false;
    int loads = 0;
    bool HardwareAnswered() override { return answered; }
    void ClearHardwareAnswered() override { answered = false; }
    bool signalOutput = false;
    bool SignalOutputEnabled() override { return signalOutput; }
    bool HasDriver() override { return true; }
    int GetTriggerSupport(int* supported, int* other) override {
        *supported = 1;
        *other = triggerOther;
        return 0;
    }
    int SetTriggerParameters(int kind, int channel, double level, int condition) override {
        trigger.push_back({kind, channel, level, condition});
        return triggerResult;
    }
    bool FindPlacedSensor(int key, bool* analog, int* channel) override {
        if (key != 101) return false;
        *analog = true;
        *channel = 2;
        return true;
    }
    bool HasVoltageOutput() override { return false; }
    int Save(TaggedFile* record) override { return record->WriteLong(7, 4242); }
    int Load(TaggedFile*) override {
        ++loads;
        return 0;
    }
    int SupportsRemoteLogging(int* out) override {
        *out = 1;
        return 0;
    }
    int GetRemoteSetupSize(int* out) override {
        *out = setupLimit;
        return 0;
    }
    int WriteRemoteSetup(const uint8_t* block, int length) override {
        box.assign(block, block + length);
        return 0;
    }
    int ReadRemoteSetup(uint8_t* block, int* length) override {
        if (static_cast<int>(box.size()) > *length) return -1;
        std::copy(box.begin(), box.end(), block);
        *length = static_cast<int>(box.size());
        return 0;
    }
    int GetRemoteDataInfo(int* amount, int* runs) override {
        *amount = loggedRuns * 10;
        *runs = loggedRuns;
        return 0;
    }
    int UploadRemoteData() override {
        sampling = true;
        return 0;
    }
    bool CompareSetup(TaggedFile* stored) override {
        int32_t v = 0;
        return sameSetup && stored->ReadLong(7, &v) == 0 && v == 4242;
    }
};

struct RunObserver : DataManagerSlave {
    std::string log;
    void RunStateChanged() override { log += 'R'; }
    void ExperimentChanged() override { log += 'E'; }
};

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClock(&clock);
        SetUiServices(&ui);
        dm.SetHost(&host);
        dm.SetTimerHost(&timers);
        dm.AddDisplayContainer(&page);
        timers.onFire = [this](int id) {
            if (id == kAcquisitionTimerId) dm.OnAcquisitionTimer();
            if (id == kServiceTimerId) dm.OnServiceTimer();
        };
        timers.StartTimer(kServiceTimerId, kServiceTimerPeriod);  // as the main window does
    }
    void TearDown() override {
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
    }

    // A plug-and-play source with one measurement; answers its publisher.
    Publisher* UseSource(TestSource* s) {
        source = s;
        dm.SetDataSources(nullptr, s, nullptr);
        int32_t index = -1;
        EXPECT_EQ(s->AddMeasurement(1, &index), 0);
        return s->GetMeasurement(index);
    }
    Publisher* UsePlugAndPlay() { return UseSource(new TestSource(1001)); }

    // A run whose first sample (1.0 at 0 s) a poll delivered, with two more (2.0, 3.0) held by the source.
    void RunWithTwoSamplesHeld(Publisher* p) {
        dm.SetAcquisitionTimer(1, 0);
        source->Queue(0, 0.0, 1.0);
        timers.Advance(10);
        ASSERT_EQ(Stored(p, 1, 1), (std::vector<double>{1.0}));
        source->Queue(0, 0.1, 2.0);
        source->Queue(0, 0.2, 3.0);
    }
    std::vector<double> Stored(Publisher* p, uint32_t run, int dim) {
        std::vector<double> out;
        DataStore* ds = p->FindDataSet(run);
        if (!ds) return out;
        SampleRecord s{};
        for (uint32_t i = 0; i < ds->GetCount(); ++i)
            if (ds->GetSample(i, &s) == 0) out.push_back(s.values[dim]);
        return out;
    }

    platform::ManualClock clock{1000};
    ScriptedUi ui;
    RecordingHost host;
    ManualTimers timers{clock};
    TestPage page;
    DataManager dm;
    TestSource* source = nullptr;
};

TEST_F(RunControlTest, WholeRunWithThresholdStartAndStopOnTheMeasuredValue) {
    Publisher* p = UsePlugAndPlay();
    RunObserver observer;
    dm.SetStartCondition(kConditionAbove, p, 2.0, 0.0);
    dm.SetStopCondition(kConditionBelow, p, 0.5);

    dm.SetAcquisitionTimer(1, 0);
    EXPECT_EQ(dm.GetRunState(), kRunWaiting);
    EXPECT_EQ(host.clockMode, 2);
    EXPECT_TRUE(timers.IsRunning(kAcquisitionTimerId));
    EXPECT_EQ(source->starts, 1);
    // The time is not the tested value: a time above the threshold starts nothing.
    source->Queue(0, 0.0, 1.0);
    source->Queue(0, 2.5, 1.5);
    source->Queue(0, 3.0, 2.5);  // fires: the origin moves here
    source->Queue(0, 3.25, 3.0);
    source->Queue(0, 3.5, 0.25);  // stops the run
    source->Queue(0, 3.75, 9.0);  // never delivered: the source stopped sampling
    timers.Advance(10);

    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_EQ(source->stops, 1);
    EXPECT_EQ(host.clockMode, 0);
    EXPECT_DOUBLE_EQ(host.clockTime, 0.5);  // the stopped clock still shows the run's length
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{2.5, 3.0, 0.25}));
    EXPECT_EQ(Stored(p, 1, 0), (std::vector<double>{0.0, 0.25, 0.5}));
    EXPECT_DOUBLE_EQ(source->GetTimeOrigin(), 3.0);
    RunRecord run{};
    ASSERT_EQ(dm.GetRun(1, &run), 0);
    EXPECT_EQ(std::u16string(run.stopTime).size(), 17u);
    EXPECT_EQ(page.runStates.back(), kRunStopped);

    // The observers learn of it in the idle pass, not before.
    EXPECT_EQ(observer.log, "");
    dm.DispatchChanges();
    EXPECT_EQ(observer.log, "RE");

    // A stopped run is not polled: the timer ticks do nothing.
    const int calls = source->processCalls;
    timers.Advance(50);
    EXPECT_EQ(source->processCalls, calls);

    // File > New: the new experiment's clock does not show the last run's length.
    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    EXPECT_EQ(host.clockMode, 0);
    EXPECT_DOUBLE_EQ(host.clockTime, 0.0);
}

// A source that hands over the samples it still held when it is stopped, as the sound card does with its
// last buffers.
class HoldingSource : public TestSource {
public:
    int StopSampling() override {
        paced = false;
        ProcessData();
        return TestSource::StopSampling();
    }
};

// The user's Stop: the stopped clock shows the run's length with the samples the source handed over at the
// stop, however little that moved it since its last repaint (a timed run counts down: what was left).
TEST_F(RunControlTest, TheStoppedClockCountsWhatTheSourceHandedOverAtTheStop) {
    struct Case {
        int stopMode;
        double threshold;
        double shown;
    };
    const Case cases[] = {
        {kConditionNone, 0.0, 4.33}, {kConditionAbove, 1e9, 4.33}, {kConditionTime, 10.0, 10.0 - 4.33}};
    auto* held = new HoldingSource();
    Publisher* p = UseSource(held);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopMode);
        held->paced = true;
        for (int i = 0; i <= 433; ++i) held->Queue(0, i * 0.01, i);
        dm.SetStopCondition(c.stopMode, c.stopMode == kConditionNone ? nullptr : p, c.threshold);
        dm.SetAcquisitionTimer(1, 0);
        timers.Advance(4200);
        ASSERT_EQ(dm.GetRunState(), kRunRecording);
        dm.SetAcquisitionTimer(0, 0);
        EXPECT_EQ(host.clockMode, 0);
        EXPECT_NEAR(host.clockTime, c.shown, 1e-9);
        EXPECT_TRUE(held->queue.empty());
    }
}

// The person's Stop between two polls: what the source already holds goes into the run before its stream
// ends (a stop from inside the poll, as above, takes nothing more).
TEST_F(RunControlTest, StopTakesWhatTheSourceHoldsBeforeTheStreamEnds) {
    Publisher* p = UsePlugAndPlay();
    ASSERT_NO_FATAL_FAILURE(RunWithTwoSamplesHeld(p));
    dm.SetAcquisitionTimer(0, 0);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_EQ(source->stops, 1);
    EXPECT_TRUE(source->queue.empty());
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(Stored(p, 1, 0), (std::vector<double>{0.0, 0.1, 0.2}));
}

// A source whose restart at another rate drops what its device held, as a driver's stop and start does.
class RestartingSource : public TestSource {
public:
    int restarts = 0;
    int LimitSampleRate(double* hz) override {
        queue.clear();
        rate = *hz;
        ++restarts;
        return 0;
    }
};

// A display asking for another rate during a kept run: what the source holds goes into the run before the
// restart, whether the rate is asked for between two polls or from inside one (the restart then waits until
// that poll has delivered).
class RestartDuringRun : public RunControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartDuringRun, KeepsWhatTheSourceHeld) {
    const bool fromPoll = GetParam();
    auto* restarting = new RestartingSource;
    Publisher* p = UseSource(restarting);
    ASSERT_NO_FATAL_FAILURE(RunWithTwoSamplesHeld(p));
    if (fromPoll) {
        source->duringProcess = [&] {
            source->duringProcess = nullptr;
            dm.RequestSampleRate(50.0);
            EXPECT_EQ(restarting->restarts, 0);
        };
        timers.Advance(10);
    } else {
        dm.RequestSampleRate(50.0);
    }
    EXPECT_EQ(restarting->restarts, 1);
    EXPECT_EQ(restarting->rate, 50.0);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{1.0, 2.0, 3.0}));
}

INSTANTIATE_TEST_SUITE_P(AskedBetweenOrInsidePolls, RestartDuringRun, ::testing::Bool());

TEST_F(RunControlTest, RisingStartCountsThreeSamplesBelowInARow) {
    struct Case {
        std::vector<double> values;
        int firesAt;  // index of the sample that starts the run, -1 for none
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 1.0}, 3},
        {{0.5, 1.0}, -1},
        {{0.5, 0.5, 0.5, 0.7, 1.0}, 4},
        {{1.0, 1.0, 0.5, 0.5, 0.5, 2.0}, 5},
    };
    Publisher* p = UsePlugAndPlay();
    for (const Case& c : cases) {
        dm.SetStartCondition(kConditionRises, p, 1.0, 0.0);
        dm.SetStopCondition(kConditionNone, nullptr, 0.0);
        ASSERT_EQ(dm.StartRun(false), 0);
        int fired = -1;
        for (size_t i = 0; i < c.values.size(); ++i) {
            source->Queue(0, static_cast<double>(i), c.values[i]);
            source->ProcessData();
            if (fired < 0 && dm.GetRunState() == kRunRecording) fired = static_cast<int>(i);
        }
        EXPECT_EQ(fired, c.firesAt);
        ui.answers = {1};  // keep the run if it is still waiting
        dm.StopRun();
    }
}

TEST_F(RunControlTest, StartAndStopOnTheSamePublisherTestTheTriggerSampleAtOnce) {
    Publisher* p = UsePlugAndPlay();
    dm.SetStartCondition(kConditionAbove, p, 1.0, 0.0);
    dm.SetStopCondition(kConditionAbove, p, 1.5);
    ASSERT_EQ(dm.StartRun(false), 0);
    source->Queue(0, 0.0, 2.0);  // starts and, being above 1.5 too, stops at once
    source->ProcessData();
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{2.0}));
}

TEST_F(RunControlTest, TimedStartFiresOnTheFirstSampleAtTheStartTime) {
    Publisher* p = UsePlugAndPlay();
    source->paced = true;
    for (int i = 0; i <= 48; ++i) source->Queue(0, i * 0.125, i);
    dm.SetStartCondition(kConditionTime, p, 5.0, 0.0);
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_EQ(host.clockMode, 3);
    EXPECT_DOUBLE_EQ(host.clockTime, 5.0);

    timers.Advance(2500);
    EXPECT_EQ(dm.GetRunState(), kRunWaiting);
    EXPECT_NEAR(host.clockTime, 2.5, 0.15);  // counting down
    timers.Advance(2490);
    EXPECT_EQ(dm.GetRunState(), kRunWaiting);
    timers.Advance(10);  // 5.0 s: the sample at 5.0 arrives
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    EXPECT_EQ(host.clockMode, 1);
    EXPECT_DOUBLE_EQ(source->GetTimeOrigin(), 5.0);
    // What came before the start is dropped (no pre-trigger); the trigger sample starts at 0.
    const std::vector<double> values = Stored(p, 1, 1);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 40.0);
    EXPECT_EQ(Stored(p, 1, 0).front(), 0.0);
    timers.Advance(130);
    EXPECT_EQ(Stored(p, 1, 0).back(), 0.125);
}

// The sample at the stop time is the run's last: stored, and delivered to the displays while the run
// still records (a display drawing live draws it as it draws every other sample), then the run stops.
TEST_F(RunControlTest, TimedStopEndsOnTheSampleAtTheStopTime) {
    Publisher* p = UsePlugAndPlay();
    struct Display : Subscriber {
        explicit Display(DataManager& m) : dm(m) {}
        int OnSubscribed(DataHandle*) override { return 0; }
        void ReceiveData(DataHandle*, const SampleRecord* s, bool) override {
            seen.push_back({s->values[0], dm.GetRunState()});
        }
        void DataSetChanged(DataHandle*) override {}
        void OnSubscriptionChanged(DataHandle*) override {}
        DataManager& dm;
        std::vector<std::pair<double, int>> seen;
    } display(dm);
    source->paced = true;
    for (int i = 0; i <= 12; ++i) source->Queue(0, i * 0.25, i);
    dm.SetStopCondition(kConditionTime, nullptr, 2.0);
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_EQ(display.Subscribe(p, p->FindDataSet(1)), 0);
    EXPECT_EQ(host.clockMode, 4);
    timers.Advance(1990);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_DOUBLE_EQ(host.clockTime, 2.0);
    EXPECT_EQ(Stored(p, 1, 0).back(), 2.0);
    EXPECT_EQ(Stored(p, 1, 1).size(), 9u);
    EXPECT_EQ(source->queue.size(), 4u);  // 2.25 s and later were never delivered
    ASSERT_FALSE(display.seen.empty());
    EXPECT_EQ(display.seen.back().first, 2.0);
    EXPECT_EQ(display.seen.back().second, kRunRecording);
}

// A stop met inside a poll by one measurement's sample (a run time, a stop condition on either measurement)
// ends the run with every sample of that time: the other measurement's sample of the same frame is in the run
// too, and nothing later is, though the source delivers on to the end of what it holds.
TEST_F(RunControlTest, AStopMetInAPollKeepsEverySampleOfItsTime) {
    struct Case {
        const char* what;
        int mode;
        int measurement;  // the one the condition tests
        double threshold;
        size_t frames;  // the run's frames, the last one met the stop
    };
    const Case cases[] = {{"a run time", kConditionTime, -1, 2.0, 9},
                          {"a condition on the first measurement", kConditionAbove, 0, 5.5, 7},
                          {"a condition on the second measurement", kConditionAbove, 1, 104.5, 6}};
    Publisher* first = UsePlugAndPlay();
    int32_t index = -1;
    ASSERT_EQ(source->AddMeasurement(2, &index), 0);
    Publisher* second = source->GetMeasurement(index);
    uint32_t run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source->queue.clear();
        for (int i = 0; i <= 12; ++i) {
            source->Queue(0, i * 0.25, i);
            source->Queue(index, i * 0.25, 100 + i);
        }
        dm.SetStopCondition(c.mode, c.measurement < 0 ? nullptr : c.measurement == 0 ? first : second, c.threshold);
        const int stops = source->stops;
        dm.SetAcquisitionTimer(1, 0);
        ++run;
        timers.Advance(10);
        EXPECT_EQ(dm.GetRunState(), kRunStopped);
        EXPECT_EQ(source->stops, stops + 1);
        EXPECT_TRUE(source->queue.empty()) << "the source delivered on to its end";
        std::vector<double> times, firstValues, secondValues;
        for (size_t i = 0; i < c.frames; ++i) {
            times.push_back(i * 0.25);
            firstValues.push_back(double(i));
            secondValues.push_back(100.0 + double(i));
        }
        EXPECT_EQ(Stored(first, run, 0), times);
        EXPECT_EQ(Stored(second, run, 0), times);
        EXPECT_EQ(Stored(first, run, 1), firstValues);
        EXPECT_EQ(Stored(second, run, 1), secondValues);
        if (c.mode == kConditionTime) {
            EXPECT_DOUBLE_EQ(host.clockTime, 2.0);
        }
    }
}

// A start on a condition keeps the data from before it back to the time kept, that edge included however its
// time is rounded, and on a condition already true at the first sample it keeps that sample.
TEST_F(RunControlTest, DataKeptFromBeforeAStartReachesBackToItsEdge) {
    struct Case {
        const char* what;
        double threshold;
        double keep;
        std::vector<double> times;  // stored, since the start
    };
    const Case cases[] = {{"already true", -1.0, 1.0, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
                          {"met at 0.6 s", 5.5, 0.2, {-0.2, -0.1, 0.0, 0.1}},
                          {"met at 0.6 s, nothing kept", 5.5, 0.0, {0.0, 0.1}}};
    Publisher* p = UsePlugAndPlay();
    uint32_t run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dm.SetStartCondition(kConditionAbove, p, c.threshold, c.keep);
        source->SetOrigin(0.0);  // as a source's start of sampling does
        ASSERT_EQ(dm.StartRun(false), 0);
        ++run;
        for (int i = 0; i < 8; ++i) source->Queue(0, i * 0.1, i);
        source->ProcessData();
        ASSERT_EQ(dm.GetRunState(), kRunRecording);
        const std::vector<double> times = Stored(p, run, 0);
        ASSERT_EQ(times.size(), c.times.size());
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-9) << i;
        dm.StopRun();
    }
}

// The sound card's samples count from its own start too: a timed start moves its origin as it moves the
// interfaces', so the run time that follows is measured from the start, not from the sound card's start.
TEST_F(RunControlTest, ASoundCardRunAfterATimedStartLastsItsWholeRunTime) {
    source = new TestSource(1001);
    dm.SetDataSources(nullptr, nullptr, source);
    int32_t index = -1;
    ASSERT_EQ(source->AddMeasurement(1, &index), 0);
    Publisher* p = source->GetMeasurement(index);
    source->paced = true;
    for (int i = 0; i <= 40; ++i) source->Queue(0, i * 0.25, i);  // 0 to 10 s
    dm.SetStartCondition(kConditionTime, p, 5.0, 0.0);
    dm.SetStopCondition(kConditionTime, nullptr, 2.0);
    dm.SetAcquisitionTimer(1, 0);
    timers.Advance(5000);
    ASSERT_EQ(dm.GetRunState(), kRunRecording);
    EXPECT_DOUBLE_EQ(source->GetTimeOrigin(), 5.0);
    timers.Advance(1990);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);  // not cut short by the sound card's own time
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    const std::vector<double> times = Stored(p, 1, 0);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_EQ(times.back(), 2.0);
    EXPECT_EQ(Stored(p, 1, 1).front(), 20.0);
}

TEST_F(RunControlTest, TimedStopWithSparseSamplesStopsOnTheTickCount) {
    Publisher* p = UsePlugAndPlay();
    source->paced = true;
    for (int i = 0; i < 6; ++i) source->Queue(0, 1.0 + 2.0 * i, i);  // 1, 3, 5, 7, 9, 11 s
    dm.SetStopCondition(kConditionTime, nullptr, 10.0);
    dm.SetAcquisitionTimer(1, 0);
    timers.Advance(9900);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    timers.Advance(300);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_EQ(Stored(p, 1, 0).back(), 9.0);
    EXPECT_DOUBLE_EQ(host.clockTime, 10.0);
}

TEST_F(RunControlTest, StoppingWhileWaitingMayDropTheEmptyRun) {
    Publisher* p = UsePlugAndPlay();
    dm.SetStartCondition(kConditionAbove, p, 100.0, 0.0);
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 1u);
    ui.answers = {2};
    dm.SetAcquisitionTimer(0, 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextStopWaitingRun));
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
    RunRecord run{};
    EXPECT_EQ(dm.GetRun(1, &run), -1);
    EXPECT_FALSE(timers.IsRunning(kAcquisitionTimerId));

    dm.SetAcquisitionTimer(1, 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 1u);  // the same number again
}

// The source's stop hands over the last sample its link still held, as a driver's does.
class HandingOverSource : public TestSource {
public:
    int StopSampling() override {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = 0.3;
        s.values[1] = 7.0;
        AddSample(0, &s);
        return TestSource::StopSampling();
    }
};

// What the run held when the page was told that it stopped.
class HeldAtStopPage : public TestPage {
public:
    Publisher* publisher = nullptr;
    std::vector<uint32_t> held;
    void SetRunState(int s) override {
        TestPage::SetRunState(s);
        DataStore* run = publisher ? publisher->FindDataSet(1) : nullptr;
        if (s == kRunStopped) held.push_back(run ? run->GetSampleCount() : 0u);
    }
};

TEST_F(RunControlTest, AStopWhileWaitingLeavesNothingOfTheWaitInTheRunNorOnItsClock) {
    Publisher* p = UseSource(new HandingOverSource);
    HeldAtStopPage watcher;
    watcher.publisher = p;
    dm.AddDisplayContainer(&watcher);
    dm.SetStartCondition(kConditionAbove, p, 100.0, 0.0);
    dm.SetAcquisitionTimer(1, 0);
    source->Queue(0, 0.0, 1.0);
    source->Queue(0, 0.1, 2.0);
    timers.Advance(200);
    ASSERT_EQ(dm.GetRunState(), kRunWaiting);
    ASSERT_EQ(Stored(p, 1, 1).size(), 2u);  // held while it waits
    EXPECT_GT(host.clockTime, 0.0);         // the time waited
    source->Queue(0, 0.2, 3.0);             // held by the source at the stop
    ui.answers = {1};
    dm.SetAcquisitionTimer(0, 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextStopWaitingRun));
    // The displays left the wait with nothing in the run, and the link's last sample did not go into it.
    EXPECT_EQ(watcher.held, (std::vector<uint32_t>{0u}));
    EXPECT_TRUE(Stored(p, 1, 1).empty());
    EXPECT_EQ(host.clockTime, 0.0);

    // The next run takes in what is sent again.
    dm.SetStartCondition(kConditionNone, nullptr, 0.0, 0.0);
    dm.SetAcquisitionTimer(1, 0);
    source->Queue(0, 0.0, 5.0);
    timers.Advance(10);
    EXPECT_EQ(Stored(p, 2, 1), (std::vector<double>{5.0}));
    dm.SetAcquisitionTimer(0, 0);
    dm.RemoveDisplayContainer(&watcher);
}

TEST_F(RunControlTest, PeriodicServiceTicksPagesWithTheBitMask) {
    UsePlugAndPlay();
    timers.Advance(63 * 9);
    EXPECT_EQ(page.masks, (std::vector<unsigned>{0, 0, 1, 0, 3, 0, 1, 0, 7}));
    timers.Advance(63 * 8);
    EXPECT_EQ(page.masks.back(), 15u);  // the 17th service
}

TEST_F(RunControlTest, APollRunningAMessageLoopIsNotReentered) {
    UsePlugAndPlay();
    int nested = 0;
    source->duringProcess = [&] {
        if (source->processCalls == 1) {
            ui.onMessage = [&] {
                ++nested;
                timers.Advance(50);  // the modal loop runs the timers
            };
            ui.ShowMessageById(1, kMessageWarning, nullptr, nullptr);
            ui.onMessage = nullptr;
        }
    };
    dm.SetAcquisitionTimer(1, 0);
    timers.Advance(10);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(source->processCalls, 1);  // the five ticks inside the message were skipped
    timers.Advance(10);
    EXPECT_EQ(source->processCalls, 2);
}

TEST_F(RunControlTest, OverrunStopsARunButRestartsASamplingDisplayRun) {
    UsePlugAndPlay();
    dm.SetAcquisitionTimer(1, 0);
    source->results = {kAcquisitionOverrun};
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextRestartAcquisition));
    EXPECT_FALSE(timers.IsRunning(kAcquisitionTimerId));

    dm.SetAcquisitionTimer(1, 1);  // a sampling-display run
    EXPECT_TRUE(dm.InSamplingDisplayMode());
    EXPECT_EQ(host.clockMode, 6);
    const int starts = source->starts;
    source->rate = 20.0;
    source->results = {kAcquisitionOverrun};
    page.rates.clear();
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    EXPECT_EQ(source->starts, starts + 1);
    EXPECT_EQ(page.rates, (std::vector<double>{20.0}));
    EXPECT_TRUE(timers.IsRunning(kAcquisitionTimerId));
}

TEST_F(RunControlTest, AFailingClassicInterfaceAbortsTheRun) {
    auto* classic = new ClassicSource();
    source = classic;
    dm.SetDataSources(classic, nullptr, nullptr);
    int32_t index = -1;
    ASSERT_EQ(classic->AddMeasurement(1, &index), 0);
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_EQ(dm.GetRunState(), kRunRecording);
    classic->results = {704};
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunIdle);
    EXPECT_FALSE(classic->answered);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextRunAborted));
    EXPECT_FALSE(timers.IsRunning(kAcquisitionTimerId));
    // Without an answering box there is nothing live to record.
    EXPECT_EQ(dm.StartRun(false), -1);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextNoSensors));
}

TEST_F(RunControlTest, AnInstrumentThatFailsBesideAClassicBoxStopsTheRunAndKeepsWhatCameBefore) {
    // The plug-and-play source's balance beside a classic box: its poll answers non-zero once it went silent
    // (the box itself streams nothing, so its poll alone would keep the run going).
    struct InstrumentSource : TestSource {
        std::deque<int> instrumentResults;
        int instrumentPolls = 0, instrumentStops = 0;
        int StartInstruments() override { return 0; }
        int PollInstruments() override {
            ++instrumentPolls;
            // Its readings come in through the plug-and-play source's own services.
            ProcessData();
            if (instrumentResults.empty()) return 0;
            const int r = instrumentResults.front();
            instrumentResults.pop_front();
            return r;
        }
        int StopInstruments() override {
            ++instrumentStops;
            return 0;
        }
    };
    auto* classic = new ClassicSource();
    auto* instruments = new InstrumentSource();
    dm.SetDataSources(classic, instruments, nullptr);
    int32_t index = -1;
    ASSERT_EQ(instruments->AddMeasurement(1, &index), 0);
    Publisher* mass = instruments->GetMeasurement(index);
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_EQ(dm.GetRunState(), kRunRecording);
    instruments->sampling = true;
    instruments->Queue(index, 1.0, 12.5);
    instruments->Queue(index, 2.0, 12.5);
    timers.Advance(10);
    ASSERT_EQ(dm.GetRunState(), kRunRecording);
    ASSERT_EQ(Stored(mass, 1, 0), (std::vector<double>{1.0, 2.0}));

    instruments->instrumentResults = {704};
    timers.Advance(10);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_FALSE(timers.IsRunning(kAcquisitionTimerId));
    EXPECT_EQ(instruments->instrumentStops, 1);
    EXPECT_EQ(classic->stops, 1);
    EXPECT_EQ(Stored(mass, 1, 1), (std::vector<double>{12.5, 12.5}));
    // The box did not fail: it is not reported lost.
    EXPECT_TRUE(classic->answered);
    EXPECT_FALSE(ui.WasShown(veltrix_texts::kTextRunAborted));
}

TEST_F(RunControlTest, ASourceThatDoesNotStartLeavesTheRunStoppedAndSaysSo) {
    // A source whose device refused to start (a sound card that cannot capture, a box that said no), or
    // that refused and told the user why itself (a sensor changed since it was identified): the run's own
    // word that sampling did not start comes only where nothing else said why.
    struct RefusingSource : TestSource {
        int answer = -1;
        int StartSampling() override {
            TestSource::StartSampling();
            return answer;
        }
    };
    auto* refusing = new RefusingSource();
    Publisher* p = UseSource(refusing);
    int starts = 0;
    for (int answer : {-1, DataSource::kStartRefusedAndTold})
        for (int monitor : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "answer " << answer << ", monitor " << monitor);
            refusing->answer = answer;
            ui.shown.clear();
            dm.SetAcquisitionTimer(1, monitor);
            EXPECT_EQ(dm.GetRunState(), kRunStopped);
            EXPECT_FALSE(dm.InSamplingDisplayMode());
            EXPECT_FALSE(dm.IsRunStarting());
            EXPECT_EQ(source->starts, ++starts);
            EXPECT_FALSE(source->sampling);
            EXPECT_EQ(ui.WasShown(veltrix_texts::kTextSamplingNotStarted), answer == -1);
            EXPECT_EQ(host.clockMode, 0);
            // The run that never started leaves nothing behind.
            EXPECT_EQ(p->GetDataSetCount(), 0);
            EXPECT_EQ(dm.GetLastRunNumber(), 0u);
        }
}

TEST_F(RunControlTest, AClassicBoxThatIsGoneRecordsNoRunAndSaysSo) {
    // The classic source as the program has it: chosen, its connected flag the box's answer.
    struct BoxSource : ClassicSource {
        BoxSource() { sourceActive_ = true; }
        bool gone = false;
        bool HardwareAnswered() override { return IsConnected(); }
        void ClearHardwareAnswered() override { SetConnected(false); }
        int StartSampling() override {
            TestSource::StartSampling();
            return gone ? -1 : 0;
        }
    };
    auto* box = new BoxSource();
    source = box;
    dm.SetDataSources(box, nullptr, nullptr);
    int32_t index = -1;
    ASSERT_EQ(box->AddMeasurement(1, &index), 0);
    Publisher* p = box->GetMeasurement(index);
    box->gone = true;
    // The box does not take the start: the run stops at once, leaves no run, and the box counts as gone.
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_NE(dm.GetRunState(), kRunRecording);
    EXPECT_EQ(box->starts, 1);
    EXPECT_FALSE(box->IsConnected());
    EXPECT_EQ(p->GetDataSetCount(), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextInterfaceNoAnswer));
    EXPECT_FALSE(ui.WasShown(veltrix_texts::kTextSamplingNotStarted));
    // Start again: refused before anything begins.
    ui.shown.clear();
    EXPECT_EQ(dm.StartRun(false), -1);
    EXPECT_EQ(box->starts, 1);
    EXPECT_EQ(p->GetDataSetCount(), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextInterfaceNoAnswer));
    // Connected again, it records run 1.
    box->gone = false;
    box->SetConnected(true);
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    ASSERT_EQ(p->GetDataSetCount(), 1);
    EXPECT_EQ(p->GetDataSet(0)->GetRunNumber(), 1u);
}

TEST_F(RunControlTest, ASamplingDisplaysRateRequestWaitsForEveryDisplay) {
    UsePlugAndPlay();
    SamplingDisplayItem first, second;
    page.samplingItems = {&first, &second};
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_TRUE(dm.InSamplingDisplayMode());
    EXPECT_EQ(dm.CountSamplingDisplays(), 2);
    page.rates.clear();

    first.rateRequested = true;
    dm.RequestSampleRate(10.0);  // the rate in use, and the second display has not asked yet
    EXPECT_TRUE(page.rates.empty());
    second.rateRequested = true;
    dm.RequestSampleRate(10.0);
    EXPECT_EQ(page.rates, (std::vector<double>{10.0}));
    dm.RequestSampleRate(500.0);  // limited by the source
    EXPECT_EQ(page.rates.back(), 100.0);
    dm.RequestSampleRate(0.0);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
}

// A run with sampling displays open is a monitor: the clock shows it (mode 6) and is told the first
// display's title; without them the run records (mode 1) and no run is a monitor.
TEST_F(RunControlTest, TheClockNamesTheDisplayThatMakesTheRunAMonitor) {
    UsePlugAndPlay();
    SamplingDisplayItem scope, tonelens;
    page.samplingItems = {&scope, &tonelens};
    page.samplingNames = {WString(u"Scope"), WString(u"Tonelens")};
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_TRUE(dm.InSamplingDisplayMode());
    EXPECT_EQ(host.clockMode, 6);
    EXPECT_EQ(host.clockMonitor.ToU16(), u"Scope");
    dm.SetAcquisitionTimer(0, 0);
    EXPECT_EQ(host.clockMode, 0);
    page.samplingItems.clear();
    dm.SetAcquisitionTimer(1, 0);
    EXPECT_FALSE(dm.InSamplingDisplayMode());
    EXPECT_EQ(host.clockMode, 1);
    dm.SetAcquisitionTimer(0, 0);
}

// A monitor after a kept run stores nothing: the kept run's stop time stays the one of its own end.
TEST_F(RunControlTest, AMonitorAfterAKeptRunLeavesThatRunsStopTime) {
    UsePlugAndPlay();
    dm.SetAcquisitionTimer(1, 0);
    source->Queue(0, 0.0, 1.0);
    timers.Advance(2000);
    dm.SetAcquisitionTimer(0, 0);
    ASSERT_EQ(dm.GetLastRunNumber(), 1u);
    RunRecord kept{};
    ASSERT_EQ(dm.GetRun(1, &kept), 0);
    const std::u16string stopped = kept.stopTime;
    ASSERT_FALSE(stopped.empty());

    timers.Advance(90000);
    SamplingDisplayItem scope;
    page.samplingItems = {&scope};
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_TRUE(dm.InSamplingDisplayMode());
    timers.Advance(5000);
    dm.SetAcquisitionTimer(0, 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 1u);
    RunRecord after{};
    ASSERT_EQ(dm.GetRun(1, &after), 0);
    EXPECT_EQ(std::u16string(after.stopTime), stopped);
    EXPECT_EQ(std::u16string(after.startTime), std::u16string(kept.startTime));
}

TEST_F(RunControlTest, APublisherWithAHundredDataSetsRefusesTheStart) {
    Publisher* p = UsePlugAndPlay();
    SamplingDisplayItem display;
    page.samplingItems = {&display};
    for (uint32_t run = 1; run <= 100; ++run) {
        DataStore* ds = nullptr;
        ASSERT_EQ(p->BeginDataSet(RunNumber::SpecialBase + run, &ds, nullptr), 0);
    }
    EXPECT_EQ(dm.StartRun(false), -1);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextTooManyRuns));
    EXPECT_EQ(dm.GetRunState(), kRunIdle);
    EXPECT_FALSE(dm.InSamplingDisplayMode());
    EXPECT_FALSE(dm.IsStartingRun());
    EXPECT_EQ(dm.CountSamplingDisplays(), 1);
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
}

TEST_F(RunControlTest, ManualKeepingStoresOneEntryPerKeep) {
    Publisher* p = UsePlugAndPlay();
    Publisher* entered = dm.NewManualDataPublisher(false);
    ASSERT_NE(entered, nullptr);
    entered->Activate();
    dm.SetKeepMode(true, false, entered);
    dm.SetAcquisitionTimer(1, 0);
    ASSERT_NE(dm.GetKeepDataSet(), nullptr);
    source->Queue(0, 0.5, 7.0);
    timers.Advance(10);
    // Monitor-only: the sample is shown, not stored.
    EXPECT_TRUE(Stored(p, 1, 1).empty());
    dm.KeepSample();
    source->Queue(0, 1.5, 8.0);
    timers.Advance(10);
    dm.KeepSample();
    EXPECT_EQ(Stored(entered, 1, 1), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{7.0, 8.0}));
    EXPECT_EQ(dm.GetKeepIndex(), 2u);
}

TEST_F(RunControlTest, CommandsFromADriverStartStopAndKeep) {
    UsePlugAndPlay();
    EXPECT_EQ(source->RemoteCommand(1), 0);
    EXPECT_EQ(dm.GetRunState(), kRunRecording);
    EXPECT_TRUE(timers.IsRunning(kAcquisitionTimerId));
    EXPECT_EQ(source->RemoteCommand(1), 0);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_FALSE(timers.IsRunning(kAcquisitionTimerId));
}

TEST_F(RunControlTest, ARunThatCannotReachTheSignalGeneratorEndsStopped) {
    struct NoGenerator : RecordingHost {
        bool SignalGeneratorRunStarted() override { return false; }
    } noGenerator;
    dm.SetHost(&noGenerator);
    auto* classic = new ClassicSource();
    classic->signalOutput = true;
    dm.SetDataSources(classic, nullptr, nullptr);
    int32_t index = -1;
    ASSERT_EQ(classic->AddMeasurement(1, &index), 0);
    dm.SetSignalOutputWithRun(true);
    EXPECT_EQ(dm.StartRun(false), -1);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_FALSE(dm.IsRunStarting());
    EXPECT_EQ(classic->starts, 0);
    dm.SetHost(&host);
}

TEST_F(RunControlTest, HardwareTriggerGoesToTheClassicDriver) {
    using Trigger = ClassicSource::Trigger;
    auto* classic = new ClassicSource();
    dm.SetDataSources(classic, nullptr, nullptr);
    int32_t index = -1;
    ASSERT_EQ(classic->AddMeasurement(1, &index), 0);
    Publisher* p = classic->GetMeasurement(index);
    int accepted = -1;
    // The level reaches the driver as the double it is, fractions and signs kept.
    for (double level : {0.1, 1.3, -2.5, 1.0}) {
        EXPECT_EQ(dm.SetHardwareTrigger(p, level, 7, &accepted), 0);
        EXPECT_EQ(classic->trigger.back(), (Trigger{1, 2, level, 7}));  // analog sensor on channel 2
        EXPECT_EQ(accepted, 1);
    }

    classic->triggerOther = 1;
    EXPECT_EQ(dm.SetHardwareTrigger(p, 0.5, 1, &accepted), 0);
    EXPECT_EQ(accepted, 0);  // set up, but not reported as accepted
    EXPECT_EQ(dm.SetHardwareTrigger(nullptr, 0.5, 1, &accepted), 0);
    EXPECT_EQ(classic->trigger.back(), (Trigger{0, 0, 0.0, 0}));

    classic->SetConnected(false);
    classic->trigger.clear();
    EXPECT_EQ(dm.SetHardwareTrigger(p, 0.5, 1, &accepted), 0);
    EXPECT_TRUE(classic->trigger.empty());
}

TEST_F(RunControlTest, AMotionSensorSampledTooFastIsWarnedAbout) {
    UsePlugAndPlay();
    SensorSetupRecord record;
    record.setupType = 1;
    record.period = 0.01;  // 1.72 < 2
    dm.SampleRateChanged(&record, 1);
    EXPECT_TRUE(ui.WasShown(0));
    ui.shown.clear();
    record.period = 0.02;
    dm.SampleRateChanged(&record, 1);
    dm.SampleRateChanged(&record, 2);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RunControlTest, RemoteSetupGoesIntoTheBoxAndLoggedRunsComeBack) {
    auto* classic = new ClassicSource();
    dm.SetDataSources(classic, nullptr, nullptr);
    int32_t index = -1;
    ASSERT_EQ(classic->AddMeasurement(1, &index), 0);
    Publisher* p = classic->GetMeasurement(index);
    dm.SetExperimentPath(WString(u"/tmp/none/experiment.vx"));
    dm.ClearModified();

    ui.answers = {2, 1, 1, 1};  // do not print; then the two notices
    ASSERT_EQ(dm.SendRemoteSetup(classic), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSetupSent));
    ASSERT_FALSE(classic->box.empty());
    TaggedFile check;
    ASSERT_EQ(check.OpenMemory(classic->box.data(), static_cast<uint32_t>(classic->box.size())), 0);
    WString path;
    ASSERT_EQ(check.ReadString(1, path), 0);
    EXPECT_EQ(path.View(), u"/tmp/none/experiment.vx");

    // Too long for the box: refused with kTextSetupTooLong and nothing written.
    classic->setupLimit = 10;
    classic->box.clear();
    ui.answers = {2};
    EXPECT_EQ(dm.SendRemoteSetup(classic), -1);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextSetupTooLong));
    EXPECT_TRUE(classic->box.empty());
    classic->setupLimit = 5000;
    ui.answers = {2};
    ASSERT_EQ(dm.SendRemoteSetup(classic), 0);

    // Two logged runs of two and one samples.
    classic->sameSetup = true;
    classic->loggedRuns = 2;
    classic->Queue(index, 0.0, 1.0);
    classic->Queue(index, 1.0, 2.0);
    classic->results = {0, kRemoteRunEnd, 0, kRemoteRunEnd};
    int call = 0;
    classic->duringProcess = [&] {
        // Deliver one run's samples on its first call only.
        ++call;
        if (call == 3) classic->Queue(index, 0.0, 3.0);
        if (call != 1 && call != 3)
            classic->sampling = false;
        else
            classic->sampling = true;
    };
    ASSERT_EQ(dm.UploadRemoteData(classic), 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 2u);
    EXPECT_EQ(Stored(p, 1, 1), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Stored(p, 2, 1), (std::vector<double>{3.0}));
    EXPECT_EQ(classic->loads, 0);
    EXPECT_EQ(ui.depth, 0);

    // A set-up that differs and no stored experiment to load: a new experiment with the stored set-up.
    classic->sameSetup = false;
    classic->loggedRuns = 1;
    classic->results = {kRemoteRunEnd};
    classic->duringProcess = nullptr;
    ui.answers = {2};
    ASSERT_EQ(dm.UploadRemoteData(classic), 0);
    EXPECT_EQ(classic->loads, 1);
}

}  // namespace
