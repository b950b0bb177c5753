// Triggered sampling: level and count tests, the trigger's recording state through a run, the level
// converted to the root's raw units, and the hardware trigger's read-back from the sensor's history.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "fake_sensor_link.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/port_links.h"
#include "platform/bytes.h"
#include "sensor_fixture.h"

namespace {

using fw::LevelTest;
using fw::TriggerState;

// The trigger, the hooks, the sampling state and the ports are globals, so the trigger is reset
// before and after each test and the rest afterwards.
class FwTrigger : public fwtest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        fw::Trigger() = TriggerState{};
    }
    void TearDown() override {
        fw::Trigger() = TriggerState{};
        fw::Hooks() = fw::MeasurementHooks{};
        fw::Sampling().samplingActive = 0;
        for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->Close();
        SensorTest::TearDown();
    }
};

// Rising fires when the previous value is below the level and the new one is at or above it;
// falling is the mirror image. With level 10, the step 9 to 10 fires but 10 to 12 doesn't, and
// falling 11 to 10 fires but 10 to 8 doesn't. An unknown kind such as 99 never fires.
TEST_F(FwTrigger, LevelTestsFireOnTheCrossingOnly) {
    struct Case {
        int32_t kind;
        int32_t level;
        std::vector<int32_t> values;
        std::vector<bool> fires;
    };
    const Case cases[] = {
        // The first sample at or above the level never fires: previous starts at the level.
        {LevelTest::kRising, 10, {10, 12, 9, 10, 11, 5, 20}, {false, false, false, true, false, false, true}},
        {LevelTest::kFalling, 10, {10, 8, 11, 10, 3}, {false, false, false, true, false}},
        // Count: true on every (level + 1)-th call.
        {LevelTest::kCount, 2, {0, 0, 0, 0, 0, 0}, {false, false, true, false, false, true}},
        {LevelTest::kAlways, 0, {1, -1}, {true, true}},
        {99, 0, {1, 2}, {false, false}},
    };
    for (const Case& c : cases) {
        // A new test object for each row, because previous and the call count carry over between
        // samples.
        LevelTest t;
        t.Set(LevelTest::kTypeInt, c.kind, c.level);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(t.Run(c.values[i]), c.fires[i]) << "kind " << c.kind << " sample " << i;
    }
    LevelTest f;
    f.SetFloat(LevelTest::kRising, 1.5f);
    // The level itself is no crossing, since previous starts at 1.5; the -2.0 that follows puts
    // previous below the level so that 1.75 can fire.
    EXPECT_FALSE(f.RunFloat(1.5f));
    EXPECT_FALSE(f.RunFloat(-2.0f));
    EXPECT_TRUE(f.RunFloat(1.75f));  // compared as floats, not as their bits
}

TEST_F(FwTrigger, CountStopsRecordingOnTheSampleAfterTheCount) {
    TriggerState& t = fw::Trigger();
    t.level.SetFloat(LevelTest::kRising, 1.0f);
    // A count level of 100 comes true on the 101st call, so 100 samples pass after the trigger and
    // the next one ends the recording.
    t.count.Set(LevelTest::kTypeNone, LevelTest::kCount, 100);
    t.inUse = 1;
    int started = 0, stopped = 0;
    fw::Hooks().app.recordingStarted = [&] { ++started; };
    fw::Hooks().app.recordingStopped = [&] { ++stopped; };
    EXPECT_FALSE(t.TestValue(0.0f));
    EXPECT_TRUE(t.TestValue(2.0f));  // the trigger
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(t.recording);
    // These samples lie below the level and pass all the same: once recording, only the count
    // decides.
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(t.TestValue(0.0f)) << i;
    EXPECT_FALSE(t.TestValue(0.0f));  // the 101st after the trigger
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(t.done);
    // From 0 to 5 would be a rising crossing of level 1, so it is the done state that holds it
    // back.
    EXPECT_FALSE(t.TestValue(5.0f));  // done: nothing more passes
}

// With rearm set, the end of the count leads back to waiting instead of to done. The test checks
// that the second wait starts from the same state as the first.
TEST_F(FwTrigger, RearmWaitsAgainWithTimeZeroAndTheLevelReset) {
    TriggerState& t = fw::Trigger();
    t.level.Set(LevelTest::kTypeInt, LevelTest::kRising, 10);
    t.count.Set(LevelTest::kTypeNone, LevelTest::kCount, 2);
    t.inUse = 1;
    t.rearm = 1;
    fw::Sampling().samplingActive = 1;
    // The trigger time is taken from the decoder's current time at the crossing, so it is set
    // before the samples are tested.
    fw::Decoding().time = 3.5f;
    t.sensor = reinterpret_cast<fw::SensorBase*>(&t);  // any sensor: the trigger time is taken
    EXPECT_FALSE(t.Test(5));
    EXPECT_TRUE(t.Test(12));
    EXPECT_FLOAT_EQ(t.triggerTime, 3.5f);
    EXPECT_TRUE(t.Test(0));
    EXPECT_TRUE(t.Test(0));
    // With a count level of 2, two samples pass after the trigger and the third call completes the
    // count.
    EXPECT_FALSE(t.Test(0));  // the count is complete: re-armed, waiting
    EXPECT_FALSE(t.recording);
    EXPECT_FALSE(t.done);
    EXPECT_FLOAT_EQ(t.triggerTime, 0.0f);
    EXPECT_EQ(t.level.previous, 10);
    EXPECT_FALSE(t.Test(11));  // previous is the level again: no crossing
    EXPECT_FALSE(t.Test(3));
    // Fires because the 3 before it moved previous below the level.
    EXPECT_TRUE(t.Test(10));
}

// A level given for a linear child is turned back through the child's slope and offset and placed
// on the root. Its raw samples can then be compared as integers, before any conversion.
TEST_F(FwTrigger, ConditionOnALinearChildOfAFixed16RootIsInRawUnits) {
    fwtest::SheetBuilder b(136);
    b.Raw(0, 0, 4).Derived(1, 4, 7, {0}, {2, 1}, u"scaled");
    fw::Sensor s(nullptr, 4, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    fw::SensorMeasurement* root = s.FindMeasurement(0);
    fw::SensorMeasurement* child = s.FindMeasurement(1);
    ASSERT_TRUE(child->IsLinearChild());
    ASSERT_TRUE(child->SetCondition(true, 5.0f, true, 0));
    TriggerState& t = fw::Trigger();
    // (5 - 1) / 2 = 2 volts, × 65536 in the root's Fixed16 units.
    EXPECT_EQ(t.level.type, LevelTest::kTypeInt);
    EXPECT_EQ(t.level.kind, LevelTest::kRising);
    EXPECT_EQ(t.level.level, 131072);
    // The root carries the condition because its samples are the ones tested; the child stays
    // without one.
    EXPECT_EQ(root->startCondition, &t);
    EXPECT_EQ(child->startCondition, nullptr);
    // A count of 0 sets up no count test.
    EXPECT_EQ(t.count.kind, 0);
    EXPECT_TRUE(t.inUse);
    EXPECT_TRUE(s.HasConditions());
    s.ClearConditions();
    EXPECT_FALSE(s.HasConditions());

    // A derived root takes the float level at the value stage.
    fwtest::SheetBuilder d(137);
    d.Raw(0, 2, 2).Derived(1, 4, 4, {0}, {1, 1}, u"sum");
    fw::Sensor f(nullptr, 4, 1001);
    ASSERT_TRUE(f.ConfigureFromDataSheet(d.sheet, 0, 0));
    // This writes to the same global trigger as before, so the checks below see the new condition
    // replace the old. Here false selects the falling test, and the condition is held as the stop
    // condition.
    ASSERT_TRUE(f.FindMeasurement(1)->SetCondition(true, 2.5f, false, 7));
    EXPECT_EQ(t.level.type, LevelTest::kTypeFloat);
    EXPECT_EQ(t.level.kind, LevelTest::kFalling);
    // The integer field holds the bit pattern of the float, so it has to be read back as bits and
    // not converted.
    EXPECT_EQ(std::bit_cast<float>(t.level.level), 2.5f);
    EXPECT_EQ(f.FindMeasurement(1)->stopCondition, &t);
    EXPECT_EQ(t.count.kind, LevelTest::kCount);
    EXPECT_EQ(t.count.level, 7);
}

// Sends raw records through decoding, trigger and storage together. 90 to 120 crosses the level of
// 100, so 120 is kept with 130, 140 and 150, and the next record, 160, completes the count.
TEST_F(FwTrigger, ATriggeredRunKeepsTheTriggerSampleAndTheCountAfterIt) {
    fwtest::SheetBuilder b(136);
    b.Raw(0, 2, 2);
    auto* s = new fw::Sensor(nullptr, 4, 1000);
    ASSERT_TRUE(s->ConfigureFromDataSheet(b.sheet, 0, 0));
    s->CreateDataSources();
    fw::SensorManager manager(nullptr);
    fw::SensorManagerState().manager = &manager;
    manager.sensors.push_back(s);
    fw::SensorDataSource& column = *s->GetMeasurementSource(0);
    // Rising through 100, three records after the trigger.
    ASSERT_TRUE(column.ConfigureSampling(true, true, 100, true, 100000, 3, 0));
    EXPECT_EQ(fw::Trigger().level.level, 100);
    EXPECT_EQ(fw::Trigger().source, &column);
    s->Start(false);
    ASSERT_TRUE(s->OpenRuns(1, 0));
    fw::StoreSamples = 1;
    fwtest::Bytes r;
    for (uint16_t v : {50, 90, 120, 130, 140, 150, 160, 170}) r.U16(v);
    // Records are 0.1 s apart, so the trigger sample arrives as the third record.
    s->DecodeSamples(r.v.data(), int32_t(r.v.size()), 0.1f);

    float rows[16][2];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(column.ReadPoints(position, 1, &rows[0][0], 16, got));
    ASSERT_EQ(got, 4);  // what came before the trigger was discarded; the count ended the recording
    for (int i = 0; i < 4; ++i) {
        // Time is counted from the trigger: 120 is stored at 0 s and 150 at 0.3 s.
        EXPECT_NEAR(rows[i][0], 0.1 * i, 1e-5) << i;
        EXPECT_EQ(rows[i][1], 120 + 10 * i) << i;
    }
    EXPECT_TRUE(fw::Trigger().done);
}

// Adds a simulated link on port link 0, so that commands sent by a port are recorded and answered
// from prepared bytes.
class FwTriggerLink : public FwTrigger {
protected:
    void SetUp() override {
        FwTrigger::SetUp();
        // The host has to be set before the link is bound, and TearDown undoes the two in the
        // opposite order.
        fw::SetHost(&links_);
        ASSERT_EQ(fw::PortLinks().BindLink(0, 4), 4);
    }
    void TearDown() override {
        fw::PortLinks().UnbindLink(0);
        fw::SetHost(nullptr);
        FwTrigger::TearDown();
    }
    fwtest::FakeSensorLinks links_;
};

// Walks through a hardware trigger: the status byte marks the port as triggered, then the check
// asks for the sensor's position and reads the stored records back into the port's queue.
TEST_F(FwTriggerLink, HardwareTriggerReadsBackThePreTriggerRecords) {
    // A fast voltage sensor at 1 ms, records of 4 bytes, count N = 20 after the trigger, P = 5 before it.
    constexpr int rs = 4, n = 20, pre = 5;
    constexpr uint32_t position = 1000;
    TriggerState& t = fw::Trigger();
    t.count.Set(LevelTest::kTypeNone, LevelTest::kCount, n);
    t.preTriggerCount = pre;
    t.period = 1000;
    t.hardware = 1;
    fw::SensorPort& port = *fw::GetSensorPort(1);
    port.SetRecordSize(rs);
    port.SetTriggerMode(true);
    ASSERT_TRUE(port.ResetFifo());
    fw::Sampling().samplingActive = 1;
    links_.channels[1].stream = {0x01};  // the sensor's status: fired
    // The status byte is picked up in this pass; without it the port would not know that the
    // trigger fired.
    fw::ServiceSensorPorts();
    ASSERT_TRUE(port.TriggerSeen());

    std::vector<uint8_t> report(12, 0);
    // The position is written as two 16-bit halves, low half first; for 1000 the upper half is 0.
    platform::StoreLe16(report.data() + 6, uint16_t(position));
    platform::StoreLe16(report.data() + 8, uint16_t(position >> 16));
    report[10] = 0x20;
    // 4 x (20 + 8) = 112 bytes, the length the read-back command is expected to ask for.
    std::vector<uint8_t> history(size_t(rs * (n + 8)));
    for (size_t i = 0; i < history.size(); ++i) history[i] = uint8_t(i);
    // Replies are used in order: the position report has to come before the history, because the
    // read-back's start depends on it.
    links_.channels[1].replies = {report, history};
    // Cleared so that the search below finds only commands sent by the check itself.
    links_.sent.clear();
    int32_t index = 0;
    ASSERT_TRUE(fw::CheckPortTrigger(1, &index));

    // 1000 - 5 - 20 - 8 = 967.
    EXPECT_EQ(index, int32_t(position) - pre - n - 8);
    // (1000 - 20 - 4) records of 1000 µs each give 0.976 s.
    EXPECT_FLOAT_EQ(t.hardwareTriggerTime, float((position - n - 4) * 1000 * 1e-6));
    // Command 12: start rs × (N + 9) before the reported position, rs × (N + 8) bytes.
    std::vector<uint8_t> readBack;
    for (const auto& s : links_.sent)
        if (s.size() >= 8 && s[3] == fw::kSensorCommandReadBack) readBack = s;
    ASSERT_EQ(readBack.size(), 8u);
    // The start is a signed 16-bit offset back from the reported position, here -(4 x 29) = -116
    // bytes.
    EXPECT_EQ(int16_t(platform::LoadLe16(readBack.data() + 4)), -(rs * (n + 9)));
    EXPECT_EQ(platform::LoadLe16(readBack.data() + 6), rs * (n + 8));
    EXPECT_EQ(port.QueuedBytes(), rs * (n + 8));
    // The check uses up the mark, so one trigger isn't handled twice, while sampling goes on.
    EXPECT_FALSE(port.TriggerSeen());
    EXPECT_TRUE(fw::Sampling().samplingActive);
}

}  // namespace
