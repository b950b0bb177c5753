// The Plindo timers: the kind table, inputs, gate events and each kind's timing, fed with gate event
// records as the interface manager hands them on.
#include "acquisition/sources/PlindoTimer.h"

#include <cmath>

#include "VeltrixTexts.h"
#include "plindo_fixture.h"

using namespace plindotest;

namespace {

// Drives timers through the same entry point that live gate events use and compares the samples
// they publish. A test first makes its timers with Timer, which leaves them reset, then feeds
// states with Record, and last reads the published pairs through ExpectValues. Record offers each
// event to all timers of the host, so several timers can watch one sensor. In the gate bits a set
// bit means clear and a cleared bit means blocked.
class PlindoTimerTest : public HostFixture {
protected:
    // A timer of the kind with its first input, registered with the data model and reset for a run.
    PlindoTimer* Timer(int kind, PlindoSensor* sensor, int gate = 0) {
        auto* t = static_cast<PlindoTimer*>(host_->AddTimer(kind, sensor, gate, 0, 0));
        int32_t run = 0;
        // The data sets are begun before any event is fed, so that published samples have a run to
        // be stored in.
        EXPECT_EQ(t->BeginDataSets(&run, u"", 0.0), 0);
        t->Reset();
        return t;
    }
    // One event record of the sensor as the stream carries it.
    void Record(PlindoSensor* sensor, double seconds, int gates, uint8_t count0 = 0, uint8_t count1 = 0) {
        // Rounds to the nearest tick, as a time such as 0.3 has no exact binary form and
        // truncation could land one tick early.
        const uint32_t ticks = uint32_t(std::llround(seconds / PlindoTimer::kTickSeconds));
        const uint8_t bytes[8] = {uint8_t(ticks),
                                  uint8_t(ticks >> 8),
                                  uint8_t(ticks >> 16),
                                  uint8_t(ticks >> 24),
                                  uint8_t(gates),
                                  count1,
                                  count0,
                                  0};
        GateEventRecord r;
        r.ticks = ticks;
        // Only the low four bits are gates, so 0x11 arrives as 1.
        r.gates = bytes[4] & 0x0F;
        // The counts cross over here: the argument `count1` travels in byte 5 and becomes
        // r.count1, while `count0` travels in byte 6 and becomes r.count2.
        r.count1 = bytes[5];
        r.count2 = bytes[6];
        // The cast goes sideways from the timer to its event interface, so each timer in the host
        // has to implement GateEventTarget. Timers are not filtered by sensor here; that is left
        // to them.
        for (auto& t : host_->Timers()) dynamic_cast<GateEventTarget*>(t.get())->TakeGateEvent(sensor, r, 0);
    }
    std::vector<std::pair<double, double>> Values(PlindoTimer* t, int id) {
        std::vector<std::pair<double, double>> out;
        for (const SampleRecord& s : Samples(t->FindMeasurement(uint16_t(id))))
            out.push_back({s.values[0], s.values[1]});
        return out;
    }
    void ExpectValues(PlindoTimer* t, int id, std::vector<std::pair<double, double>> expected) {
        auto got = Values(t, id);
        // A wrong count ends this helper before the loop could index past the shorter list; the
        // calling test still goes on.
        ASSERT_EQ(got.size(), expected.size()) << "measurement " << id;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, expected[i].first, 1e-6) << "sample " << i;
            EXPECT_NEAR(got[i].second, expected[i].second, 1e-6) << "sample " << i;
        }
    }

    PlindoSensor gate1_{nullptr, 1, 1001};
    PlindoSensor gate2_{nullptr, 2, 1002};
};

TEST_F(PlindoTimerTest, KindTableGivesNamesInputsParametersAndMeasurements) {
    // One row per checked kind. Kind 12 has the unnamed text and neither parameters nor
    // measurements, yet still takes one input.
    struct Row {
        int kind;
        unsigned name;
        int icon, required, allowed, parameters, measurements;
    } rows[] = {
        {1, veltrix_texts::kTextTimerPicketFence, 1000, 1, 1, 1, 3},
        {3, veltrix_texts::kTextTimerRotaryMotion, 1002, 1, 1, 1, 3},
        {6, veltrix_texts::kTextTimerGateToGate, 1005, 2, 3, 1, 2},
        {7, veltrix_texts::kTextTimerGateTiming, 1006, 1, 16, 2, 4},
        {9, veltrix_texts::kTextTimerSequence, 1008, 1, 16, 0, 1},
        {11, veltrix_texts::kTextTimerTwoGates, 1010, 1, 2, 1, 2},
        {12, veltrix_texts::kTextUnnamedManager, 0, 1, 1, 0, 0},
        {14, veltrix_texts::kTextTimerPhotogate, 1013, 1, 1, 0, 0},
    };
    for (const Row& r : rows) {
        PlindoTimer t(r.kind, nullptr, 5);
        EXPECT_EQ(t.GetName().Compare(LoadResString(r.name).c_str()), 0) << r.kind;
        EXPECT_EQ(t.InputsRequired(), r.required) << r.kind;
        EXPECT_EQ(t.InputsAllowed(), r.allowed) << r.kind;
        EXPECT_EQ(t.ParameterCount(), r.parameters) << r.kind;
        int n = 0;
        for (MeasurementDefinition* d = t.FirstDefinition(); d; d = d->next) ++n;
        EXPECT_EQ(n, r.measurements) << r.kind;
        // No input has been added, and each kind in the table requires at least one.
        EXPECT_FALSE(t.IsReady());
    }
    PlindoTimer pulley(2, nullptr, 5);
    TimerParameter* p = pulley.ParameterAt(0);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->value, 0.015);
    EXPECT_DOUBLE_EQ(p->info.resolution, 0.0001);
    // Null starts the walk and the last parameter ends it with null; this kind has a single
    // parameter.
    EXPECT_EQ(pulley.NextParameter(nullptr), p);
    EXPECT_EQ(pulley.NextParameter(p), nullptr);
    MeasurementDefinition* velocity = pulley.FindMeasurement(1);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->function, 5);
    // Measurement 1 is derived: its first source is measurement 0 of the same timer.
    EXPECT_EQ(velocity->sources[0], pulley.FindMeasurement(0));
    EXPECT_DOUBLE_EQ(velocity->xAxis.resolution, 0.000002);
    PlindoTimer twoGates(11, nullptr, 6);
    // The name counts gates from 1, so the measurement with id 1 belongs to gate 2.
    EXPECT_EQ(std::u16string(twoGates.FindMeasurement(1)->description.name), u"Speed in gate 2");
}

TEST_F(PlindoTimerTest, InputsAreKeptInPortAndGateOrderUpToTheAllowedCount) {
    // Inputs are added in the reverse of the expected order, sensor 2 first and then gates 1 and 0
    // of sensor 1, so appending alone would fail the checks below.
    PlindoTimer* t = Timer(7, &gate2_, 0);
    EXPECT_TRUE(t->IsReady());
    EXPECT_TRUE(t->AddInput(&gate1_, 1));
    EXPECT_TRUE(t->AddInput(&gate1_, 0));
    ASSERT_EQ(t->InputCount(), 3);
    EXPECT_EQ(t->InputAt(0)->sensor, &gate1_);
    EXPECT_EQ(t->InputAt(0)->gate, 0);
    EXPECT_EQ(t->InputAt(1)->gate, 1);
    EXPECT_EQ(t->InputAt(2)->sensor, &gate2_);
    EXPECT_EQ(t->FindInput(&gate1_, 1), t->InputAt(1));
    EXPECT_EQ(t->FindInput(&gate2_), t->InputAt(2));
    EXPECT_EQ(t->NextInput(nullptr), t->InputAt(0));
    EXPECT_EQ(t->NextInput(t->InputAt(0)), t->InputAt(1));

    // Timer has already given this kind its single allowed input, so a further one is refused and
    // the count stays at 1.
    PlindoTimer* fall = Timer(4, &gate1_);
    EXPECT_FALSE(fall->CanTakeInput());
    EXPECT_FALSE(fall->AddInput(&gate2_, 0));
    EXPECT_EQ(fall->InputCount(), 1);
    fall->RemoveInput(fall->InputAt(0));
    EXPECT_FALSE(fall->IsReady());
}

TEST_F(PlindoTimerTest, PicketFenceCountsFlagsFromTheFirstBlockedState) {
    PlindoTimer* t = Timer(1, &gate1_);  // d = 0.05
    const double times[] = {0.1, 0.2, 0.3, 0.4, 0.5};
    // Even steps block the gate and odd ones clear it, so flags begin at 0.1, 0.3 and 0.5 s. Less
    // the first time these are 0, 0.2 and 0.4 s, each flag adding d = 0.05.
    for (int i = 0; i < 5; ++i) Record(&gate1_, times[i], i % 2);
    // The first flag is the run's time 0.
    ExpectValues(t, 0, {{0.0, 0.0}, {0.2, 0.05}, {0.4, 0.1}});
    // Each rate is 0.05 / 0.2 = 0.25, placed midway between its two samples, at 0.1 and 0.3 s.
    ExpectValues(t, 1, {{0.1, 0.25}, {0.3, 0.25}});  // rates of change between the samples
    // Three flags give 2, as the first one counts as 0.
    EXPECT_DOUBLE_EQ(t->Counter(), 2.0);
}

TEST_F(PlindoTimerTest, RecordsWithoutAChangeAddNoEventAndEarlyFirstEventsAreDropped) {
    PlindoTimer* t = Timer(4, &gate1_);
    Record(&gate1_, 0.5, 1);
    Record(&gate1_, 0.6, 1);
    Record(&gate1_, 0.7, 0x11);  // bits 4 to 7 are not gates
    EXPECT_EQ(t->InputAt(0)->events.size(), 1u);
    // The time of the last report moves on even when the state repeats. Merging relies on this to
    // know how far an input has reported.
    EXPECT_DOUBLE_EQ(t->InputAt(0)->lastTime, 0.7);

    TimerInput in(&gate1_, 0);
    in.AddEvent(0.004, 1);
    in.DropEarlyFirstEvent();
    EXPECT_EQ(in.events.size(), 1u);  // kept while it is the only one
    in.AddEvent(0.2, 0);
    // With a second event present the one at 0.004 s can go, leaving the blocked state of 0.2 s.
    in.DropEarlyFirstEvent();
    ASSERT_EQ(in.events.size(), 1u);
    EXPECT_EQ(in.events.front().state, 0);
}

TEST_F(PlindoTimerTest, FreeFallGivesTheFallTimeAndTheAcceleration) {
    PlindoTimer* t = Timer(4, &gate1_);  // d = 1
    Record(&gate1_, 1.000, 0);
    Record(&gate1_, 1.250, 1);
    // The gate is blocked at 1.0 and clear at 1.25, so the fall lasts 0.25 s. The time stamp stays
    // 1.25: this kind does not shift the run to its first event.
    ExpectValues(t, 0, {{1.25, 0.25}});
    // The acceleration is 2d / t², here 2 / 0.0625 = 32.
    ExpectValues(t, 1, {{1.25, 32.0}});
    // A completed fall uses up its events, so the next one starts from an empty list.
    EXPECT_TRUE(t->InputAt(0)->events.empty());
}

TEST_F(PlindoTimerTest, PendulumGivesPeriodAndSpeed) {
    PlindoTimer* t = Timer(5, &gate1_);  // d = 0.0159
    const double times[] = {1.0, 1.02, 2.0, 2.02, 3.0};
    for (int i = 0; i < 5; ++i) Record(&gate1_, times[i], i % 2);
    // The speed is d over the first blocked time, 1.0 to 1.02 s. The second pass, at 2.0 s, adds
    // no speed of its own.
    ExpectValues(t, 1, {{1.02, 0.0159 / 0.02}});
    // A full period takes three blocked edges, since the bob passes the gate twice per swing: 3.0
    // - 1.0 = 2.0 s.
    ExpectValues(t, 0, {{3.0, 2.0}});
}

TEST_F(PlindoTimerTest, CounterPublishesTheCountsOfEachInterval) {
    gate1_.SetSamplePeriod(0.1);
    PlindoTimer* t = Timer(8, &gate1_);  // d = 1
    for (int i = 1; i <= 30; ++i) Record(&gate1_, i * 0.1, 0, 2, 7);
    // An interval of 1 s holds ten records of 0.1 s, and ten counts of 2 make 20. The 7 passed as
    // the other count must not show up for gate 0.
    ExpectValues(t, 0, {{1.0, 20.0}, {2.0, 20.0}, {3.0, 20.0}});
    EXPECT_TRUE(t->InputAt(0)->events.empty());  // kind 8 records no events
}

TEST_F(PlindoTimerTest, TwoGatesTimeBetweenThemAndTheFirstMatchFixesTheOrder) {
    PlindoTimer* t = Timer(6, &gate1_, 0);
    ASSERT_TRUE(t->AddInput(&gate1_, 1));
    // Bit n clear: gate n blocked.
    const std::pair<double, int> records[] = {
        {0.5, 3}, {1.0, 2}, {1.1, 3}, {1.5, 1}, {1.6, 3},  // gate 0 then gate 1: 0.5 s
        {3.0, 1}, {3.1, 3}, {3.4, 2}, {3.5, 3},            // gate 1 first: no time
        {5.0, 2}, {5.1, 3}, {5.3, 1}, {5.4, 3},            // gate 0 then gate 1 again: 0.3 s
    };
    for (auto [time, bits] : records) Record(&gate1_, time, bits);
    // The first match runs from 1.0 to 1.5 s, and 1.0 becomes time 0. The last one ends at 5.3 s,
    // hence 4.3, and lasts 5.3 - 5.0 = 0.3 s.
    ExpectValues(t, 1, {{0.5, 0.5}, {4.3, 0.3}});  // the first match starts the run's time
    EXPECT_TRUE(Values(t, 0).empty());             // the speed needs three gates
    EXPECT_DOUBLE_EQ(t->Counter(), 2.0);
}

TEST_F(PlindoTimerTest, MergingWaitsForInputsThatHaveNotReportedYet) {
    PlindoTimer* t = Timer(6, &gate1_, 0);
    ASSERT_TRUE(t->AddInput(&gate2_, 0));
    Record(&gate1_, 0.5, 1);
    Record(&gate2_, 0.5, 1);
    Record(&gate1_, 1.0, 0);
    // Until gate2_ reports again it could still deliver an event earlier than these two, so they
    // must be held back from the merged list.
    Record(&gate1_, 1.1, 1);
    EXPECT_TRUE(t->MergedEvents().empty());  // gate 2 has not reported past 0.5 s
    Record(&gate2_, 1.5, 0);
    // The report at 1.5 s releases the held events: gate1_ blocked at 1.0 is time 0, and gate2_
    // blocked 0.5 s later completes the match.
    ExpectValues(t, 1, {{0.5, 0.5}});
}

TEST_F(PlindoTimerTest, EventsOutOfTimeOrderDoNotStallTheMatch) {
    PlindoTimer* t = Timer(6, &gate1_, 0);
    ASSERT_TRUE(t->AddInput(&gate1_, 1));
    // The tick count wrapped between 6.0 s and 1.0 s: the walk must not restart on the same events.
    for (auto [time, bits] : {std::pair{5.0, 3}, {6.0, 2}, {1.0, 0}, {1.5, 1}}) Record(&gate1_, time, bits);
    // Gate 0 is blocked at 6.0 and gate 1 at 1.0, which would make a time of -5 s; nothing may be
    // published for it.
    EXPECT_TRUE(Values(t, 1).empty());
    // Only an upper bound is checked: what matters is that events which cannot match leave the
    // list instead of piling up.
    EXPECT_LT(t->MergedEvents().size(), 3u);
}

TEST_F(PlindoTimerTest, GateTimingGivesTimeInEachGateAndBetweenThem) {
    PlindoTimer* t = Timer(7, &gate1_, 0);  // d = 0.025, d2 = 0.2
    ASSERT_TRUE(t->AddInput(&gate1_, 1));
    // The record at 2.0 s repeats the state, so it adds no event and just moves both inputs' last
    // report past 1.5 s.
    const std::pair<double, int> records[] = {{0.5, 3}, {1.0, 2}, {1.05, 3}, {1.4, 1}, {1.5, 3}, {2.0, 3}};
    for (auto [time, bits] : records) Record(&gate1_, time, bits);
    // Each time in a gate is stamped when that gate clears: 1.0 to 1.05 for gate 0, 1.4 to 1.5 for
    // gate 1.
    ExpectValues(t, 0, {{1.05, 0.05}, {1.5, 0.1}});
    // The time between gates runs from block to block, 1.4 - 1.0 = 0.4 s, and the speed below is
    // d2 over it, 0.2 / 0.4 = 0.5.
    ExpectValues(t, 2, {{1.4, 0.4}});
    auto speed = Values(t, 3);
    ASSERT_EQ(speed.size(), 1u);
    EXPECT_NEAR(speed[0].second, 0.5, 1e-9);
}

TEST_F(PlindoTimerTest, SequenceIsLearnedThenMatched) {
    PlindoTimer* t = Timer(9, &gate1_, 0);
    ASSERT_TRUE(t->AddInput(&gate1_, 1));
    t->SetLearning(true);
    t->Reset();
    // The clear states at 0.5 s are only the starting point and do not enter the pattern. At 1.3 s
    // both gates clear in one record, which is learned as two steps, gate 0 first.
    for (auto [time, bits] : {std::pair{0.5, 3}, {1.0, 2}, {1.2, 0}, {1.3, 3}}) Record(&gate1_, time, bits);
    ASSERT_EQ(t->PatternA().size(), 4u);  // 0 blocked, 1 blocked, 0 clear, 1 clear
    EXPECT_EQ(t->PatternA()[1].inputIndex, 1);
    // The table asks for one input, but the learned pattern uses two and raises the requirement.
    EXPECT_EQ(t->InputsRequired(), 2);
    t->SetLearning(false);
    t->Reset();
    // The pattern outlives the reset, and its steps point to the timer's current inputs.
    EXPECT_EQ(t->PatternA()[1].input, t->InputAt(1));
    // The order of the steps has to match, not their spacing: here the gates clear at different
    // times, and the result is 2.8 - 2.0 = 0.8 s from first to last step.
    for (auto [time, bits] : {std::pair{0.5, 3}, {2.0, 2}, {2.5, 0}, {2.6, 1}, {2.8, 3}}) Record(&gate1_, time, bits);
    ExpectValues(t, 0, {{2.8, 0.8}});
}

TEST_F(PlindoTimerTest, GateStateAndPerInputSpeeds) {
    PlindoTimer* state = Timer(10, &gate1_);
    PlindoTimer* speeds = Timer(11, &gate1_, 0);
    ASSERT_TRUE(speeds->AddInput(&gate2_, 0));
    Record(&gate1_, 1.0, 1);
    Record(&gate1_, 1.5, 0);
    Record(&gate1_, 1.55, 1);
    Record(&gate2_, 2.0, 0);
    Record(&gate2_, 2.1, 1);
    // The gate state is published for each change, 1 for clear and 0 for blocked, including the
    // first state seen.
    ExpectValues(state, 0, {{1.0, 1.0}, {1.5, 0.0}, {1.55, 1.0}});
    // Each input feeds the measurement of its own index. The gates are blocked for 0.05 and 0.1 s,
    // so the same length gives 0.5 and 0.25.
    ExpectValues(speeds, 0, {{1.55, 0.5}});
    ExpectValues(speeds, 1, {{2.1, 0.25}});
}

TEST_F(PlindoTimerTest, ResetClearsTheRunAndTheInterfaceManagerResetsEveryTimer) {
    PlindoTimer* t = Timer(4, &gate1_);
    // A blocked edge alone completes no fall, so the event is still pending when the reset comes
    // and the empty list below is the reset's doing.
    Record(&gate1_, 1.0, 0);
    host_->ResetTimers();
    EXPECT_TRUE(t->InputAt(0)->events.empty());
    EXPECT_DOUBLE_EQ(t->InputAt(0)->lastTime, 0.0);
    EXPECT_EQ(host_->FindTimerForInput(4), nullptr);  // ready, and takes no more
    PlindoTimer* waiting = static_cast<PlindoTimer*>(host_->AddTimer(6, &gate1_, 0, 0, 0));
    // Kind 6 requires two inputs and this timer has one, so it is the one still waiting.
    EXPECT_EQ(host_->FindTimerForInput(0), waiting);
    EXPECT_EQ(waiting->GetName().Compare(LoadResString(veltrix_texts::kTextTimerGateToGate).c_str()), 0);
    // The first timer of the kind keeps the plain table name, so the second has to get a different
    // one.
    PlindoTimer* second = static_cast<PlindoTimer*>(host_->AddTimer(6, nullptr, 0, 0, 0));
    EXPECT_NE(second->GetName().Compare(waiting->GetName().c_str()), 0);  // unique names
}

}  // namespace
