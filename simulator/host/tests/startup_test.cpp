// The firmware's start-up on the headless host in virtual time: the boot screen, and keys pressed while it
// shows never reach the application.
#include <gtest/gtest.h>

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

    EXPECT_EQ(loopStartedAt, 1500u);
    const std::vector<fw::GuiEvent> want = {{fw::kEventMenuCommand, 0xFFEE, 0}, {fw::kEventSnapshotRecovery, 0, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                           "simulator/host/tests/goldens/boot-screen.png"));
}

}  // namespace
}  // namespace ostro
