// Timing setups fed with photogate event records (time in 2 µs units, the channels' states, pulse
// counts): picket fence bands, an early blip, free fall, time of flight over two gates, counting and the
// collision timer with one gate.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/timer_sensors.h"
#include "sensor_fixture.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

// One report from the gates, with the time in seconds. In states, bit n belongs to channel n; a
// set bit means the gate is free and a clear bit means it is blocked.
struct Event {
    double time;
    uint8_t states;
    uint8_t count0 = 0;  // pulses of channel 0 (byte 6)
};

// A manager and one multi-channel gate sensor without any port behind them: tests create timers on
// that sensor and hand event bytes directly to the manager.
class FwTimers : public fwtest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        gates_.sensorId = fw::kTimingSensorIdB;
        // Seven bytes are what Feed writes for each event: four of time, one of states, one zero
        // and one pulse count. The two must change together.
        gates_.recordSize = 7;
        gates_.eventMode = 1;
        // Four records of 0.25 s make up the 1 s interval of the counting test.
        gates_.SetSamplePeriod(0.25);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would take gates_ away before the manager.
        // Resetting here ends the manager, and with it the timers, while the sensor they read from
        // still exists.
        manager_.reset();
        SensorTest::TearDown();
    }
    // Builds a timer ready to store: inputs and the first constant are set before Start, and run
    // 1, the one Stored reads, is opened last. channels needs at least one entry; k0 is ignored
    // for a type without constants.
    fw::TimerSensor* Timing(int32_t type, std::vector<int32_t> channels, float k0) {
        fw::TimerSensor* t = manager_->CreateTimer(type, &gates_, channels[0], 0);
        // Starts at 1 because the first channel was already given to CreateTimer.
        for (size_t i = 1; i < channels.size(); ++i) t->AddInput(&gates_, channels[i]);
        if (!t->constants.empty()) t->constants[0].value = k0;
        t->Start();
        EXPECT_TRUE(t->OpenRuns(1, 10));
        return t;
    }
    void Feed(const std::vector<Event>& events) {
        fwtest::Bytes b;
        // Rounding matters: 0.1 s is 50000 units, but the division may land just below that, and
        // plain truncation would lose a unit.
        for (const Event& e : events) b.U32(uint32_t(std::lround(e.time / 2e-6))).U8(e.states).U8(0).U8(e.count0);
        manager_->DeliverTimingEvents(&gates_, b.v.data(), int32_t(b.v.size()));
    }
    // Reads at most 64 rows of run 1. A missing source and a failed read both give an empty list,
    // so an expected empty result doesn't tell the cases apart.
    static Points Stored(fw::TimerSensor* t, uint16_t id) {
        fw::SensorDataSource* s = t->GetMeasurementSource(id);
        Points out;
        if (!s) return out;
        float rows[64][2];
        uint32_t position = 0;
        uint16_t got = 0;
        if (!s->ReadPoints(position, 1, &rows[0][0], 64, got)) return out;
        for (uint16_t i = 0; i < got; ++i) out.emplace_back(rows[i][0], rows[i][1]);
        return out;
    }
    static void ExpectPoints(const Points& got, const Points& want, const char* what) {
        // The sizes must agree before the loop, which indexes both lists by want's length.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1e-5) << what << " point " << i;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << what << " point " << i;
        }
    }

    std::unique_ptr<fw::SensorManager> manager_ = std::make_unique<fw::SensorManager>(nullptr);
    fw::Sensor gates_{nullptr, 4, 1};
};

// A band is counted when the gate goes from free to blocked. In the first case that happens at
// 0.1, 0.2, 0.28 and 0.35 s, which gives 0, 0.05, 0.10 and 0.15 for a spacing of 0.05.
TEST_F(FwTimers, PicketFenceBandNIsNTimesTheSpacing) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Points positions;
    };
    const Case cases[] = {
        {"bands",
         {{0, 1}, {0.1, 0}, {0.12, 1}, {0.2, 0}, {0.22, 1}, {0.28, 0}, {0.3, 1}, {0.35, 0}},
         {{0.1f, 0}, {0.2f, 0.05f}, {0.28f, 0.10f}, {0.35f, 0.15f}}},
        // A blip in the first 10 ms is dropped: the first band starts at 0.1 s, not at the blip.
        {"early blip", {{0.005, 0}, {0.008, 1}, {0.1, 0}, {0.12, 1}, {0.2, 0}}, {{0.1f, 0}, {0.2f, 0.05f}}},
        // Repeated reports of one state add no event.
        {"repeats", {{0, 1}, {0.1, 0}, {0.11, 0}, {0.12, 1}, {0.15, 1}, {0.2, 0}}, {{0.1f, 0}, {0.2f, 0.05f}}},
    };
    for (const Case& c : cases) {
        fw::TimerSensor* t = Timing(1, {0}, 0.05f);
        Feed(c.events);
        ExpectPoints(Stored(t, 0), c.positions, c.what);
        // Removed so that the next case's events reach only its own timer.
        manager_->RemoveTimer(t);
    }
}

// The fall lasts from blocking at 0.5 s to release at 0.9517 s. With a height of 1, g = 2 x 1 /
// 0.4517² = 9.802.
TEST_F(FwTimers, FreeFallGivesTheAcceleration) {
    fw::TimerSensor* t = Timing(4, {0}, 1.0f);
    Feed({{0, 1}, {0.5, 0}, {0.9517, 1}});
    ExpectPoints(Stored(t, 0), {{0.9517f, 0.4517f}}, "time of fall");
    const Points g = Stored(t, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0].second, 9.802, 1e-3);
}

TEST_F(FwTimers, TimeOfFlightFromTheFirstGateToTheOther) {
    // In the events below, states 3 means both gates free, 2 means gate 0 blocked and 1 means gate
    // 1 blocked.
    fw::TimerSensor* t = Timing(6, {0, 1}, 0.1f);
    ASSERT_TRUE(t->IsActive());
    // Gate 0 blocked at 0.1 s and free at 0.15 s; gate 1 blocked at 0.4 s.
    Feed({{0, 3}, {0.1, 2}, {0.15, 3}, {0.4, 1}, {0.45, 3}});
    // Measured from blocking to blocking, 0.4 - 0.1 = 0.3 s; counting from the release of gate 0
    // would give 0.25.
    ExpectPoints(Stored(t, 1), {{0.4f, 0.3f}}, "time of flight");
}

TEST_F(FwTimers, CountingStoresEachIntervalsPulses) {
    fw::TimerSensor* t = Timing(8, {0}, 1.0f);
    Feed({{0.25, 0, 3}, {0.5, 0, 4}, {0.75, 0, 5}, {1.0, 0, 6}, {1.25, 0, 1}, {1.5, 0, 1}, {1.75, 0, 1}, {2.0, 0, 1}});
    // 3 + 4 + 5 + 6 = 18 pulses belong to the first second and 4 x 1 to the next, each stored at
    // the end of its interval.
    ExpectPoints(Stored(t, 0), {{1.0f, 18}, {2.0f, 4}}, "counts");
}

TEST_F(FwTimers, CollisionTimerWithOneGateFillsOnlyTheFirstVelocity) {
    fw::TimerSensor* t = Timing(11, {0}, 0.025f);
    Feed({{0, 1}, {0.1, 0}, {0.15, 1}, {0.3, 0}, {0.4, 1}});
    // Velocity is the constant divided by the blocked time: 0.025 / 0.05 = 0.5 and 0.025 / 0.1 =
    // 0.25. The value is stored at the release, since the duration isn't known earlier.
    ExpectPoints(Stored(t, 0), {{0.15f, 0.5f}, {0.4f, 0.25f}}, "velocity 1");
    EXPECT_TRUE(Stored(t, 1).empty());
}

// The timers are built without a manager, so only what the constructor takes from the type is
// tested. Type 12 stands for a type without an entry: empty name, no inputs, no constants and no
// measurements.
TEST_F(FwTimers, TypesTableNamesInputsAndConstants) {
    struct Case {
        int32_t type;
        const char16_t* name;
        uint32_t icon, minInputs, maxInputs;
        size_t constants, measurements;
    };
    const Case cases[] = {
        {1, u"Photogate and Picket Fence", 1042, 1, 1, 1, 3},
        {6, u"Time Of Flight", 1047, 2, 3, 1, 2},
        {7, u"Photogate Timing", 1021, 1, 16, 2, 4},
        {11, u"Collision Timer", 1050, 1, 2, 1, 2},
        {14, u"Relay Control", 1079, 1, 1, 0, 0},
        {12, u"", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        fw::TimerSensor t(c.type, nullptr, 1000);
        EXPECT_EQ(t.name.View(), std::u16string_view(c.name)) << c.type;
        EXPECT_EQ(t.iconNumber, c.icon) << c.type;
        EXPECT_EQ(t.minimumInputs, c.minInputs) << c.type;
        EXPECT_EQ(t.maximumInputs, c.maxInputs) << c.type;
        EXPECT_EQ(t.constants.size(), c.constants) << c.type;
        size_t n = 0;
        for (fw::SensorMeasurement* m = t.measurements; m; m = m->next) ++n;
        EXPECT_EQ(n, c.measurements) << c.type;
    }
    fw::TimerSensor collision(11, nullptr, 1000);
    EXPECT_EQ(collision.FindMeasurement(1)->name.View(), std::u16string_view(u"Velocity 2"));
    fw::TimerSensor timing(7, nullptr, 1000);
    EXPECT_FALSE(timing.FindMeasurement(1)->visible);
    EXPECT_EQ(timing.constants[1].value, 0.2f);
}

}  // namespace
