// The firmware's start-up on the headless host in virtual time: the boot screen, keys pressed while it
// shows never reach the application; a timed sleep's countdown and wake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "ostro/headless_host.h"
#include "testsupport/Golden.h"

namespace ostro {
namespace {

TEST(OstroStartup, ShowsTheBootScreenAndDiscardsKeysPressedMeanwhile) {
    HeadlessHost host(HeadlessHost::Time::Virtual);
    static std::vector<fw::GuiEvent> seen;
    static uint32_t loopStartedAt;
    seen.clear();
    fw::KernelState& k = fw::Kernel();
    k.hooks.runEventLoop = [] {
        loopStartedAt = fw::Kernel().millisecondCounter.load();
        fw::GuiEvent e;
        while (fw::Kernel().events.Get(e)) seen.push_back(e);
    };
    // Enter is held from the start: the scanner reports it (and its repeats) during the boot picture.
    k.inputs.keyWord = 1u << (fw::kKeyEnter - 1);
    ASSERT_TRUE(host.Start(fw::FirmwareMain));
    EXPECT_EQ(host.WaitForEnd(), 0u);

    EXPECT_EQ(loopStartedAt, 2900u);  // the boot picture, then the RAM disk's format and restore
    const std::vector<fw::GuiEvent> want = {{fw::kEventMenuCommand, 0xFFEE, 0}, {fw::kEventSnapshotRecovery, 0, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                           "simulator/host/tests/goldens/boot-screen.png"));
}

// Keeps what the screen said at each of the firmware's sleeps, and answers the wake-reason request.
class SleepWatcher : public HeadlessHost {
public:
    SleepWatcher() : HeadlessHost(Time::Virtual) {}
    void SleepMs(uint16_t ms) override {
        said.push_back(std::u16string(fw::Startup().printBuffer.View()));
        mountedWhileAsleep.push_back((fw::GetStatusFlags() & fw::kStatusDisksMounted) != 0);
        std::memcpy(lastScreen, fw::FrameBuffer(), sizeof lastScreen);
        HeadlessHost::SleepMs(ms);
    }
    bool ForwardDeviceCommand(int, uint16_t code, const uint8_t*, uint16_t, uint8_t* reply, uint16_t,
                              uint16_t*) override {
        if (code != fw::kCommandWakeReason) return false;
        reply[0] = 2;  // woken by the USB side
        return true;
    }
    std::vector<std::u16string> said;
    std::vector<bool> mountedWhileAsleep;
    uint8_t lastScreen[fw::kFrameBufferBytes] = {};
};

TEST(OstroStartup, ATimedSleepCountsDownOnTheScreenAndGivesTheOldScreenBack) {
    SleepWatcher host;
    static SleepWatcher* watcher;
    static std::vector<uint8_t> before;
    static uint32_t sleptFrom, wokeAt, wakeTime, flagsAfter;
    static int folds, resets;
    watcher = &host;
    folds = resets = 0;
    fw::KernelState& k = fw::Kernel();
    k.hooks.foldUsbActivity = [] { ++folds; };
    k.hooks.resetUsb = [] { ++resets; };
    k.hooks.runEventLoop = [] {
        std::memset(fw::PointerLayer(), 0xFF, fw::kPointerLayerBytes);
        before.assign(fw::FrameBuffer(), fw::FrameBuffer() + fw::kFrameBufferBytes);
        watcher->said.clear();
        watcher->mountedWhileAsleep.clear();
        sleptFrom = fw::Kernel().millisecondCounter.load();
        fw::SleepAndWake(5);
        wokeAt = fw::Kernel().millisecondCounter.load();
        wakeTime = fw::Startup().warmStart.wakeTime;
        flagsAfter = fw::GetStatusFlags();
    };
    const uint32_t secondsAtStart = k.systemSeconds.load();
    ASSERT_TRUE(host.Start(fw::FirmwareMain));
    EXPECT_EQ(host.WaitForEnd(), 0u);

    const std::vector<std::u16string> countdown = {
        u"               Wake Up in 4 seconds...", u"               Wake Up in 3 seconds...",
        u"               Wake Up in 2 seconds...", u"               Wake Up in 1 seconds...",
        u"               Wake Up in 0 seconds..."};
    EXPECT_EQ(host.said, countdown);
    EXPECT_EQ(host.mountedWhileAsleep, std::vector<bool>(5, false));
    EXPECT_TRUE(testsupport::MatchesGolden(host.lastScreen, fw::kLcdWidth, fw::kLcdHeight,
                                           "simulator/host/tests/goldens/sleep-countdown.png"));
    EXPECT_EQ(wokeAt - sleptFrom, 5000u);         // the tick ran on
    EXPECT_EQ(wakeTime, secondsAtStart + 2 + 5);  // slept two seconds after start
    EXPECT_EQ(std::memcmp(before.data(), fw::FrameBuffer(), before.size()), 0);
    const uint8_t* pointer = fw::PointerLayer();
    EXPECT_TRUE(std::all_of(pointer, pointer + fw::kPointerLayerBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(flagsAfter & fw::kStatusAwake, fw::kStatusAwake);
    EXPECT_EQ(folds, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(fw::Startup().warmStart.marker, 0u);  // cleared when the firmware ends
}

}  // namespace
}  // namespace ostro
