// The system lock, the tick pump and the headless host running a firmware in virtual time.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fw/platform/kernel.h"
#include "ostro/headless_host.h"

namespace ostro {
namespace {

TEST(OstroSystemLock, RecursiveOwnedAndANonOwnersReleaseDoesNothing) {
    SystemLock lock;
    ASSERT_TRUE(lock.Acquire());
    ASSERT_TRUE(lock.Acquire());  // the tick takes it again inside a sector allocation
    EXPECT_TRUE(lock.HeldByCurrentThread());
    std::thread other([&] {
        EXPECT_FALSE(lock.HeldByCurrentThread());
        lock.Release();  // not the owner: nothing happens
        EXPECT_FALSE(lock.Acquire(0));
    });
    other.join();
    lock.Release();
    EXPECT_TRUE(lock.HeldByCurrentThread());
    lock.Release();
    EXPECT_FALSE(lock.HeldByCurrentThread());
    std::thread after([&] {
        EXPECT_TRUE(lock.Acquire(0));
        lock.Release();
    });
    after.join();
}

TEST(OstroTickPump, FiresAtMostTwoHundredTicksAndSkipsAFiringWithoutTheLock) {
    SystemLock lock;
    TickPump pump(lock, 0);
    EXPECT_EQ(pump.Fire(123456), 200u);  // the first firing
    EXPECT_EQ(pump.Fire(123556), 100u);
    EXPECT_EQ(pump.Fire(124556), 200u);  // a stalled timer catches up at most 200 ms
    EXPECT_EQ(fw::Kernel().millisecondCounter.load(), 500u);
    // The tick holds the lock and takes it again: recursive, the ticks run.
    ASSERT_TRUE(lock.Acquire());
    EXPECT_EQ(pump.Fire(124656), 100u);
    lock.Release();
    // Another thread holds it past the wait: this firing is skipped, nothing runs unlocked.
    std::promise<void> held, done;
    std::thread holder([&] {
        ASSERT_TRUE(lock.Acquire());
        held.set_value();
        done.get_future().wait();
        lock.Release();
    });
    held.get_future().wait();
    EXPECT_EQ(pump.Fire(124756), 0u);
    done.set_value();
    holder.join();
    EXPECT_EQ(fw::Kernel().millisecondCounter.load(), 600u);
}

TEST(OstroHeadlessHost, AFirmwaresSleepsMoveVirtualTimeAndTheTick) {
    HeadlessHost host(HeadlessHost::Time::Virtual);
    uint32_t seenAfterSleep = 0;
    ASSERT_TRUE(host.Start([&] {
        fw::SleepMs(1500);
        seenAfterSleep = fw::Kernel().millisecondCounter.load();
        fw::SleepMs(50);
    }));
    EXPECT_EQ(host.WaitForEnd(), 0u);
    EXPECT_EQ(seenAfterSleep, 1500u);
    EXPECT_EQ(platform::TickCount(), 1550u);  // the last 50 ms did not reach a timer firing
    EXPECT_EQ(fw::Kernel().millisecondCounter.load(), 1500u);
}

TEST(OstroHeadlessHost, EndingItsOwnThreadUnwindsTheFirmwareWithExitCodeOne) {
    HeadlessHost host(HeadlessHost::Time::Virtual);
    struct Guard {
        bool* destroyed;
        ~Guard() { *destroyed = true; }
    };
    bool destroyed = false;
    bool after = false;
    ASSERT_TRUE(host.Start([&] {
        Guard g{&destroyed};
        fw::EndFirmwareThread();
        after = true;
    }));
    EXPECT_EQ(host.WaitForEnd(), 1u);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(after);
}

TEST(OstroHeadlessHost, RealTimeStartsAndStopsItsPump) {
    HeadlessHost host(HeadlessHost::Time::Real);
    ASSERT_TRUE(host.Start([] {}));
    EXPECT_EQ(host.WaitForEnd(), 0u);
}

}  // namespace
}  // namespace ostro
