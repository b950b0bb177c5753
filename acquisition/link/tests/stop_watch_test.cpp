/*
 * Drives StopWatch from a manual clock installed as the platform clock, so elapsed times can be
 * checked exactly.
 */
#include "acquisition/link/StopWatch.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class StopWatchTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClock(&clock_); }
    // The platform was given a pointer to clock_, which dies with the fixture, so it is cleared
    // first.
    void TearDown() override { platform::SetClock(nullptr); }
    platform::ManualClock clock_{1000};
};

TEST_F(StopWatchTest, MeasuresWhileRunningAndFreezesWhenStopped) {
    StopWatch w;
    EXPECT_EQ(w.ElapsedMs(), 0u);  // never started
    clock_.Advance(50);
    EXPECT_EQ(w.ElapsedMs(), 0u);
    // Start returns the tick it began at, 1000 + 50.
    EXPECT_EQ(w.Start(), 1050u);
    clock_.Advance(250);
    EXPECT_EQ(w.ElapsedMs(), 250u);
    EXPECT_DOUBLE_EQ(w.ElapsedSeconds(), 0.25);
    w.Stop();
    clock_.Advance(1000);
    EXPECT_EQ(w.ElapsedMs(), 250u);
}

TEST_F(StopWatchTest, SpanAcrossTheTickWrap) {
    clock_.SetTick(0xFFFFFF00u);
    StopWatch w;
    w.Start();
    clock_.Advance(0x300);  // the tick wraps past 0
    // The tick is now 0x200, below the start, yet in 32-bit unsigned arithmetic 0x200 - 0xFFFFFF00
    // is 0x300.
    EXPECT_EQ(w.ElapsedMs(), 0x300u);
    w.Stop();
    EXPECT_EQ(w.ElapsedMs(), 0x300u);
}

TEST_F(StopWatchTest, SleepMovesTheManualClock) {
    StopWatch w;
    w.Start();
    platform::Sleep(50);
    EXPECT_EQ(w.ElapsedMs(), 50u);
}

}  // namespace
