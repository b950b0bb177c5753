// The Sensors and Timing screens in the running program: Home's F4 key opens Sensors and its Timing icon
// opens Timing, each drawn as the harness draws it.
#include <gtest/gtest.h>

#include <string>

#include "fw/apps/home.h"
#include "fw/apps/sensors.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "platform/gui/testing.h"
#include "sim_apps_fixture.h"
#include "testsupport/Golden.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;

class SimSensors : public simtest::SimAppsTest {};

TEST_F(SimSensors, HomeOpensTheSensorsAndTimingScreens) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));

    // Sensors is Home's fourth soft key.
    Key(VK_F1 + 3);
    ASSERT_TRUE(RunUntilFirmware([] { return dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow()) != nullptr; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-sensors.png"));

    // Timing: Home's fifth icon, tapped on the LCD.
    Key(VK_HOME);
    fw::GuiRect client{};
    ASSERT_TRUE(RunUntilFirmware([&] {
        if (ShownType() != fw::kAppHome) return false;
        client = fw::CurrentWindow()->client;
        return true;
    }));
    const fw::GuiRect& cell = fw::HomeApp::cells[4];
    const int x = 51 + client.x + cell.x + cell.width / 2, y = 2 + client.y + cell.y + cell.height / 2;
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {x, y});
    // The tick's pointer scan runs on the window's thread, as this check does.
    ASSERT_TRUE(RunUntil([] { return fw::Kernel().pointerScan.penDown != 0; })) << "the pen on the LCD";
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {x, y});
    ASSERT_TRUE(RunUntilFirmware([] { return dynamic_cast<fw::TimingApp*>(fw::CurrentWindow()) != nullptr; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-timing.png"));
}

}  // namespace
