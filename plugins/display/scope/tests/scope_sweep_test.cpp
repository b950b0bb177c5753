// The Scope's sweeps and inputs: the software trigger's arming rule, samples of other inputs before the
// trigger, buffer sizes and the drawing mode they choose, the rate asked at the end of every sweep, the
// trigger kind, a fresh display's time base, and adding, merging and removing inputs.
#include <string>
#include <vector>

#include "scope_test_support.h"

namespace scope_test {
namespace {

namespace st = scope_texts;

class ScopeSweep : public ScopeFixture {};

TEST_F(ScopeSweep, SoftwareTriggerFiresAfterThreeArmingSamples) {
    struct Case {
        int slope;
        std::vector<double> ys;
        int fires;  // index of the sample that fires, -1 none
    };
    const Case cases[] = {
        {1, {2, 0.5, 0.4, 0.3, 1.2}, 4},         // three below the level arm it
        {1, {0.5, 0.4, 1.2}, -1},                // two are not enough
        {1, {0.5, 0.4, 0.3, 1.0}, 3},            // equal to the level fires when armed
        {1, {0.5, 1.0, 0.4, 0.3, 0.2, 1.5}, 5},  // and resets the count when not
        {0, {2, 3, 4, 0.9}, 3},                  // falling: three above, then at or below
        {0, {2, 3, 1.0, 4, 5, 6, 1.0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ys));
        scope.reset();
        log.clear();
        Make(600, 360);
        Source a(u"Probe", kTime, kVoltage);
        ASSERT_EQ(Add(a), 0);
        services.triggerAccepted = 0;
        Record();
        scope->ApplyTrigger(true, 1.0, c.slope);
        ASSERT_TRUE(scope->softwareTrigger);
        int fired = -1;
        for (size_t i = 0; i < c.ys.size(); ++i) {
            ASSERT_EQ(Receive(0, 0.01 * double(i + 1), c.ys[i]), 0);
            if (scope->triggered && fired < 0) fired = int(i);
        }
        EXPECT_EQ(fired, c.fires);
        if (c.fires >= 0) {
            EXPECT_DOUBLE_EQ(scope->triggerTime, 0.01 * (c.fires + 1));
            ASSERT_EQ(scope->inputs[0].FillCountOf(), 1);
            EXPECT_DOUBLE_EQ(scope->inputs[0].FillOf()[0].x, 0);  // the sweep starts at the trigger
        } else {
            EXPECT_EQ(scope->inputs[0].FillCountOf(), 0);
        }
    }
}

TEST_F(ScopeSweep, ASecondInputKeepsOnlyItsNewestSampleUntilTheTrigger) {
    Source a(u"Probe", kTime, kVoltage), b(u"Other", kTime, kCurrent);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    scope->SetActiveInput(scope->inputs[0]);
    services.triggerAccepted = 0;
    Record();
    scope->ApplyTrigger(true, 1.0, 1);
    const double ys[] = {2, 0.5, 0.4, 0.3, 1.2};
    for (int i = 0; i < 5; ++i) {
        const double x = 0.5 + 0.01 * i;
        Receive(1, x, 10 + i);
        if (i < 4) {
            EXPECT_EQ(scope->inputs[1].FillCountOf(), 0);
            EXPECT_DOUBLE_EQ(scope->inputs[1].FillOf()[0].y, 10 + i);  // overwritten in place
        }
        Receive(0, x, ys[i]);
    }
    ASSERT_TRUE(scope->triggered);
    ASSERT_EQ(scope->inputs[1].FillCountOf(), 1);  // the pending sample at the trigger's time stays
    EXPECT_DOUBLE_EQ(scope->inputs[1].FillOf()[0].x, 0);
    EXPECT_DOUBLE_EQ(scope->inputs[1].FillOf()[0].y, 14);
    // A pending sample of another time is dropped.
    Receive(1, 0.6, 20);
    EXPECT_EQ(scope->inputs[1].FillCountOf(), 2);
}

TEST_F(ScopeSweep, BufferSizesChooseWholeSweepOrLiveDrawing) {
    EXPECT_EQ(scope->timeBaseIndex, 7);
    EXPECT_DOUBLE_EQ(scope->sampleRate, 2500);
    EXPECT_EQ(scope->SamplesPerSweep(), 125);
    Source a(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(a), 0);
    Record();
    EXPECT_EQ(scope->inputs[0].capacity, 225);
    EXPECT_TRUE(scope->wholeSweep);
    scope->SampleRateChanged(50);
    scope->StepTimeBase(-7);
    EXPECT_EQ(scope->SamplesPerSweep(), 500);
    EXPECT_EQ(scope->inputs[0].capacity, 600);
    EXPECT_FALSE(scope->wholeSweep);
    EXPECT_EQ(scope->rateIndex, 5);
    // A rate of 0 changes nothing.
    scope->SampleRateChanged(0);
    EXPECT_DOUBLE_EQ(scope->sampleRate, 50);
    // A buffer beyond the heap's room: message 20019, capacity 0, samples not stored.
    scope->heapLimit = 1000;
    scope->FreeBuffers(scope->inputs[0]);
    scope->SizeSweepBuffers(scope->inputs[0]);
    EXPECT_EQ(scope->inputs[0].capacity, 0);
    EXPECT_EQ(Messages(st::kTextNoMemory), 1);
    EXPECT_EQ(Receive(0, 0.1, 1), 0);
    EXPECT_EQ(scope->inputs[0].FillCountOf(), 0);
}

TEST_F(ScopeSweep, AFreshDisplayAsksForTheRateOfItsTimeBaseUnlessARunIsOn) {
    EXPECT_EQ(Entries("svc:SetSampleRate"), std::vector<std::string>{"svc:SetSampleRate(5000)"});
    EXPECT_EQ(Entries("svc:SetTrigger"), std::vector<std::string>{"svc:SetTrigger(none,0,1)"});
    EXPECT_EQ(scope->activeInput, &scope->inputs[0]);
    scope.reset();
    log.clear();
    Make(600, 360, DisplayRunState::Recording);
    EXPECT_EQ(scope->timeBaseIndex, 7);
    EXPECT_EQ(Count("svc:SetSampleRate"), 0);
    EXPECT_EQ(Count("svc:SetTrigger"), 0);
}

TEST_F(ScopeSweep, DrivingTheRunAsksForTheRateOncePerSweepAndStopsAfterASingleSweep) {
    services.answerRates = true;
    Source a(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(a), 0);
    Record();
    log.clear();
    // 5 ms per division at 2500 Hz: the sweep ends with the sample at or beyond 50 ms.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, 1);
    EXPECT_EQ(Entries("svc:SetSampleRate"), std::vector<std::string>(3, "svc:SetSampleRate(2500)"));
    // The rate answered swaps the buffers: the sweep just made is the one shown.
    EXPECT_EQ(scope->inputs[0].ShownCount(), 126);
    EXPECT_EQ(scope->inputs[0].FillCountOf(), 0);
    log.clear();
    scope->ToolBarCommand(13, 0);
    for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, 1);
    EXPECT_EQ(Entries("svc:SetSampleRate"), std::vector<std::string>{"svc:SetSampleRate(0)"});
}

// A run stopped part way through a sweep: the samples of that sweep are the last the Scope took, with those
// the source's stop still hands over, and they are what it shows from the sweep's start, not the whole sweep
// before them (in whole sweeps; sample by sample they are drawn anyway).
TEST_F(ScopeSweep, AStoppedRunShowsTheSweepItEndedIn) {
    services.answerRates = true;
    Source a(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(a), 0);
    Record();
    ASSERT_TRUE(scope->wholeSweep);
    for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, 1);
    ASSERT_EQ(scope->inputs[0].ShownCount(), 126);
    for (int i = 0; i < 60; ++i) Receive(0, i / 2500.0, 2);
    EXPECT_FALSE(scope->ShowsFillingSweep(scope->inputs[0])) << "recording: the last whole sweep";
    SampleRecord kept{};  // the run's data set holds its samples
    kept.valueCount = 2, kept.values[1] = 2;
    a.publisher.AddDataPoint(&kept);
    scope->SetRunState(DisplayRunState::Stopped);
    for (int i = 60; i < 65; ++i) Receive(0, i / 2500.0, 2);
    EXPECT_TRUE(scope->ShowsFillingSweep(scope->inputs[0]));
    ASSERT_EQ(scope->inputs[0].FillCountOf(), 65);
    EXPECT_DOUBLE_EQ(scope->inputs[0].FillOf()[0].x, 0);
    EXPECT_DOUBLE_EQ(scope->inputs[0].FillOf()[64].x, 64 / 2500.0);
    // Recording again: whole sweeps only.
    Record();
    for (int i = 0; i < 60; ++i) Receive(0, i / 2500.0, 3);
    EXPECT_FALSE(scope->ShowsFillingSweep(scope->inputs[0]));
}

// A sweep of a monitor run that was not kept is gone with the run: the input shows nothing (no run left, or a
// Scope that paces the runs) or the run it showed before (drawn from its data), never the monitored samples.
// A kept run's sweep stays, and a renamed data set is no reason to drop a sweep.
TEST_F(ScopeSweep, AMonitorRunNotKeptLeavesNoSweep) {
    Source before(u"Probe", kTime, kVoltage, {{0.0, 4}, {0.01, 4}, {0.02, 4}});
    struct Case {
        const char* name;
        bool drives;
        DataStore* shownAfter;  // the data set the input shows once the monitoring ends
        int sweepAfter;         // samples of the sweep shown then
        double valueAfter;
        bool toldBeforeTheStop;  // the host tells of the gone samples before the stop, or after it
    } cases[] = {
        {"no run before", true, nullptr, 0, 0, false},
        {"no run before, not pacing", false, nullptr, 0, 0, false},
        {"a kept run before, pacing", true, before.store, 0, 0, false},
        {"a kept run before, not pacing", false, before.store, 3, 4, false},
        {"no run before, told before the stop", true, nullptr, 0, 0, true},
        {"a kept run before, told before the stop", false, before.store, 3, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.display = nullptr;
        ASSERT_NO_FATAL_FAILURE(Make(600, 360));
        services.answerRates = true;
        scope->drivesSampling = c.drives;
        Source live(u"Probe", kTime, kVoltage);
        ASSERT_EQ(Add(live), 0);
        // Monitored: the whole sensor (told before the stop), or its samples held until the host tells.
        live.handle.dataSet = c.toldBeforeTheStop ? nullptr : live.store;
        Record();
        for (int i = 0; i < 60; ++i) Receive(0, i / 2500.0, 1.5);
        if (c.toldBeforeTheStop) {
            live.handle.dataSet = c.shownAfter;
            ASSERT_EQ(scope->DataHasChanged(0, 3), 0);
            scope->SetRunState(DisplayRunState::Stopped);
        } else {
            // The monitored samples are there until the host tells: the stop shows their sweep.
            SampleRecord r{};
            r.valueCount = 2, r.values[1] = 1.5;
            live.publisher.AddDataPoint(&r);
            scope->SetRunState(DisplayRunState::Stopped);
            ASSERT_EQ(scope->inputs[0].FillCountOf() + scope->inputs[0].ShownCount(), 60);
            // A rename while stopped keeps it.
            ASSERT_EQ(scope->DataHasChanged(0, 2), 0);
            ASSERT_EQ(scope->inputs[0].FillCountOf() + scope->inputs[0].ShownCount(), 60);
            live.handle.dataSet = c.shownAfter;
            ASSERT_EQ(scope->DataHasChanged(0, 3), 0);
        }
        ScopeInput& in = scope->inputs[0];
        const std::vector<SweepSample>& shown = scope->ShowsFillingSweep(in) ? in.FillOf() : in.Shown();
        const int count = scope->ShowsFillingSweep(in) ? in.FillCountOf() : in.ShownCount();
        EXPECT_EQ(in.FillCountOf() + in.ShownCount(), c.sweepAfter);
        for (int i = 0; i < count; ++i) EXPECT_EQ(shown[size_t(i)].y, c.valueAfter) << i;
        // No pixel of the gone sweep's level (1.5 V) in its colour is left on the grid.
        const platform::gui::Bitmap after = Picture(std::string("monitor_not_kept_") + std::to_string(&c - cases));
        const int y = scope->YToPixel(1.5, in);
        int traced = 0;
        for (int x = scope->traceArea.left + 2; x < scope->traceArea.right - 2; ++x)
            if (after.GetPixel(x, y) == in.colour.color) ++traced;
        EXPECT_EQ(traced, 0);
    }

    // A kept run's sweep stays when the run's data set is told of a change.
    services.display = nullptr;
    ASSERT_NO_FATAL_FAILURE(Make(600, 360));
    services.answerRates = true;
    Source kept(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(kept), 0);
    Record();
    for (int i = 0; i < 60; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = i / 2500.0, s.values[1] = 1.5;
        kept.publisher.AddDataPoint(&s);
        Receive(0, i / 2500.0, 1.5);
    }
    scope->SetRunState(DisplayRunState::Stopped);
    ASSERT_EQ(scope->DataHasChanged(0, 3), 0);
    EXPECT_EQ(scope->inputs[0].FillCountOf() + scope->inputs[0].ShownCount(), 60);
}

// A Scope opened on a kept run has that run's input beside the live one the run gives it: the stored input
// takes no samples, so the live input's sweeps end and are asked for again, whichever input is active, in
// whole sweeps (5 ms a division) and drawn sample by sample (1 s a division at 50 a second).
TEST_F(ScopeSweep, AnInputOfAStoredRunNeitherEndsNorHoldsBackTheLiveSweeps) {
    struct Case {
        const char* name;
        int timeBaseSteps;  // from 5 ms a division
        double rate;
        int activeSlot;
    } cases[] = {
        {"whole sweeps, live input active", 0, 2500, 1},
        {"whole sweeps, stored input active", 0, 2500, 0},
        {"sample by sample, stored input active", -7, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.display = nullptr;
        services.answerRates = false;
        ASSERT_NO_FATAL_FAILURE(Make(600, 360));
        services.answerRates = true;
        Source stored(u"Probe", kTime, kVoltage), live(u"Probe", kTime, kVoltage);
        ASSERT_EQ(Add(stored), 0);
        ASSERT_EQ(Add(live), 1);
        scope->StepTimeBase(c.timeBaseSteps);
        scope->SampleRateChanged(c.rate);
        scope->SetActiveInput(scope->inputs[c.activeSlot]);
        Record();
        log.clear();
        const int perSweep = scope->SamplesPerSweep();
        for (int sweep = 0; sweep < 3; ++sweep)
            for (int i = 0; i <= perSweep; ++i) Receive(1, i / c.rate, 1);
        EXPECT_EQ(Count("svc:SetSampleRate"), 3);
        EXPECT_EQ(scope->inputs[1].ShownCount(), perSweep + 1);
        EXPECT_EQ(scope->inputs[0].ShownCount(), 0);
    }
}

// Another display pacing the same run has not asked yet, so the Scope's request is not answered and the
// run's time goes on: each sweep begins where the last ended, one request a sweep, and the newest whole
// sweep is the one shown (not the first, frozen while the samples run off the grid).
TEST_F(ScopeSweep, AnUnansweredRequestBeginsTheNextSweepOnTheRunsOwnTime) {
    Source a(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(a), 0);
    Record();
    log.clear();
    for (int i = 0; i < 3 * 125; ++i) Receive(0, i / 2500.0, i / 2500.0);
    EXPECT_EQ(Count("svc:SetSampleRate"), 2);
    EXPECT_NEAR(scope->xStart, 0.1, 1e-9);
    EXPECT_NEAR(scope->xEnd, 0.15, 1e-9);
    const ScopeInput& in = scope->inputs[0];
    ASSERT_GT(in.ShownCount(), 100);
    // The sample that ended a sweep begins the next, so that its trace starts at the grid's left edge.
    EXPECT_NEAR(in.Shown()[0].x, 0.05, 1e-9);
    EXPECT_NEAR(in.Shown()[size_t(in.ShownCount() - 1)].x, 0.1, 1e-9);
    ASSERT_GT(in.FillCountOf(), 0);
    EXPECT_NEAR(in.FillOf()[0].x, 0.1, 1e-9);
    // An answer starts the run again at 0: the window goes back to the start.
    scope->SampleRateChanged(2500);
    EXPECT_DOUBLE_EQ(scope->xStart, 0);
    EXPECT_NEAR(scope->xEnd, 0.05, 1e-9);
}

TEST_F(ScopeSweep, TriggerKindFollowsTheSweepRateAndTheInterfacesAnswer) {
    Source a(u"Probe", kTime, kVoltage);
    ASSERT_EQ(Add(a), 0);
    struct Case {
        bool drives;
        double sweepsPerSecond;
        int accepted;
        bool software;
        const char* request;
    };
    const Case cases[] = {
        {true, 1, 1, false, "svc:SetTrigger(input,0.1,1)"},  // the interface triggers
        {true, 1, 0, true, "svc:SetTrigger(input,0.1,1)"},   // refused: the display triggers
        {true, 5, 1, true, "svc:SetTrigger(none,0.1,1)"},    // fast sweeps: the display triggers
        {false, 1, 1, true, ""},                             // not driving: always the display
    };
    for (const Case& c : cases) {
        scope->triggerOn = false;
        scope->drivesSampling = c.drives;
        scope->sweepsPerSecond = c.sweepsPerSecond;
        services.triggerAccepted = c.accepted;
        log.clear();
        scope->ApplyTrigger(true, 0.1, 1);
        EXPECT_EQ(scope->softwareTrigger, c.software) << c.request;
        const std::vector<std::string> asked = Entries("svc:SetTrigger");
        EXPECT_EQ(asked, c.request[0] ? std::vector<std::string>{c.request} : std::vector<std::string>{});
    }
    // Switching off tells the interface once.
    log.clear();
    scope->ApplyTrigger(false, 0.1, 1);
    scope->ApplyTrigger(false, 0.1, 1);
    EXPECT_EQ(Entries("svc:SetTrigger"), std::vector<std::string>{"svc:SetTrigger(none,0.1,1)"});
    ASSERT_GE(services.triggers.size(), 2u);
    EXPECT_EQ(services.triggers[1].source, &a.handle);  // after the fresh display's "off"
    EXPECT_DOUBLE_EQ(services.triggers[1].level, 0.1);
}

class ScopeInputs : public ScopeFixture {};

TEST_F(ScopeInputs, ASixthInputIsRefusedWithItsMessage) {
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(std::make_unique<Source>(u"Probe", kTime, kVoltage));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Add(*sources[size_t(i)]), i);
    EXPECT_EQ(Add(*sources[5]), -1);
    EXPECT_EQ(scope->inputCount, 5);
    EXPECT_EQ(Messages(st::kTextTooManyInputs), 1);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages.back().first, 4);
    platform::Rect preferred{}, minimum{};
    scope->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(minimum.bottom, 60 * 5 + 16);
}

TEST_F(ScopeInputs, TheSameSourceWhileNotDrivingReplacesTheOlderInput) {
    scope->drivesSampling = false;
    Source a(u"Probe", kTime, kVoltage, {{0, 1}, {0.001, 2}, {0.002, 3}});
    Source b(u"Probe", kTime, kVoltage, {{0, 4}, {0.001, 5}});
    Source other(u"Other", kTime, kCurrent);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(other), 1);
    EXPECT_EQ(scope->inputs[0].FillCountOf(), 3);  // the stored sweep is shown
    scope->inputs[0].lineWidth = 3;
    log.clear();
    int32_t id = -1;
    EXPECT_EQ(scope->AddInput(&b.handle, &id, 0), -1);
    EXPECT_EQ(scope->inputCount, 2);
    EXPECT_EQ(Entries("svc:InputRequest"), std::vector<std::string>{"svc:InputRequest(2)"});
    EXPECT_EQ(scope->activeInput, &scope->inputs[0]);
    EXPECT_EQ(scope->inputs[0].lineWidth, 3);
}

TEST_F(ScopeInputs, RemovingTheMiddleOfThreeRenumbersTheOthers) {
    Source a(u"A", kTime, kVoltage), b(u"B", kTime, kVoltage), c(u"C", kTime, kCurrent);
    Add(a), Add(b), Add(c);
    log.clear();
    EXPECT_EQ(scope->RemoveInput(1), 0);
    EXPECT_EQ(Entries("svc:SetInputID"), (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)"}));
    EXPECT_EQ(scope->inputCount, 2);
    EXPECT_EQ(scope->inputs[1].handle, &c.handle);
    EXPECT_EQ(scope->inputs[1].slot, 1);
    EXPECT_EQ(scope->RemoveInput(5), -1);
    EXPECT_EQ(scope->DataHasChanged(2, 0), -1);
    EXPECT_EQ(scope->ReceiveData(2, nullptr, 0), -1);
    scope->RemoveInput(0), scope->RemoveInput(0);
    EXPECT_EQ(scope->inputCount, 0);
    EXPECT_TRUE(scope->timeMode);
    platform::Rect preferred{}, minimum{};
    scope->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(minimum.bottom, 76);
    EXPECT_EQ(preferred.right, 4 * ScopeDisplay::panelWidth);
}

}  // namespace
}  // namespace scope_test
