// The battery manager's service screen reached through the platform's entry, driven by its soft keys and
// closed with Esc; the gauge update draws its lines over it only while it is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fw/platform/battery.h"
#include "fw/platform/kernel.h"
#include "fw/ui/popup.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

class FwBatteryScreen : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
    }
    static std::vector<uint8_t> Screen() { return {FrameBuffer(), FrameBuffer() + kLcdBytes}; }
};

TEST_F(FwBatteryScreen, WithoutTheToolkitTheEntryShowsNothing) {
    ShowBatteryDebugScreen();
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_EQ(Kernel().battery.debugScreenOpen, 0);
}

TEST_F(FwBatteryScreen, SoftKeysToggleTheChargerLinesAndTheGaugeUpdateDrawsTheLinesWhileOpen) {
    InstallPopupHooks();
    BatteryManager& b = Kernel().battery;
    // Closed: the gauge update draws nothing (its first run finds the adapter and turns charge enable off).
    const std::vector<uint8_t> before = Screen();
    b.Update();
    EXPECT_EQ(Screen(), before);
    ASSERT_EQ(b.chargeEnabled, 0);
    const uint32_t firstUpdate = Now();

    const uint16_t F1 = kKeyMenu1, F2 = kKeyMenu1 + 1;
    struct Seen {
        bool open;
        uint8_t chargeEnabled;
        bool chargerAllowed;
    };
    std::vector<Seen> seen;
    std::vector<uint16_t> softKeys;
    int step = 0;
    host.onIdle = [&] {
        // Each step once the keys of the one before have been handled.
        if (!dynamic_cast<BatteryDebugPopup*>(CurrentWindow()) || Kernel().events.count() != 0) return true;
        // The gauge is read at most every 3 s.
        if (step == 2 && Now() - firstUpdate < 3000) return true;
        seen.push_back({b.debugScreenOpen != 0, b.chargeEnabled, b.IsChargerAllowed()});
        switch (step++) {
            case 0:
                for (const GuiMenuItem& item : CurrentWindow()->menu->items) softKeys.push_back(item.id);
                Press(F1);
                return true;
            case 1: Press(F2); return true;
            default:
                // The readings of a simulated unit after 31 stable periods, the charger held off.
                for (int i = 0; i < 31; ++i) b.Tick();
                b.Update();
                EXPECT_TRUE(ScreenMatches("battery-debug-screen"));
                Press(kKeyEsc);
                return false;
        }
    };
    ShowBatteryDebugScreen();
    EXPECT_EQ(softKeys, (std::vector<uint16_t>{10001, 10002}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].open);
    EXPECT_EQ(seen[0].chargeEnabled, 0);
    EXPECT_TRUE(seen[0].chargerAllowed);
    EXPECT_EQ(seen[1].chargeEnabled, 1);
    EXPECT_TRUE(seen[1].chargerAllowed);
    EXPECT_EQ(seen[2].chargeEnabled, 1);
    EXPECT_FALSE(seen[2].chargerAllowed);
    EXPECT_EQ(GetStatusFlags() & 0x10u, 0x10u);
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_EQ(b.debugScreenOpen, 0);
}

}  // namespace
