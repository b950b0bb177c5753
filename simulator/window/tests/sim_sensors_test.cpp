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
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; })) << "shown: " << ShownType();

    // Sensors is Home's fourth soft key.
    Key(VK_F1 + 3);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow()) != nullptr; }))
        << "shown: " << ShownType();
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-sensors.png"));

    // Timing: Home's fifth icon, tapped on the LCD.
    Key(VK_HOME);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    fw::GuiWindow* home = fw::CurrentWindow();
    const fw::GuiRect& cell = fw::HomeApp::cells[4];
    const int x = 51 + home->client.x + cell.x + cell.width / 2, y = 2 + home->client.y + cell.y + cell.height / 2;
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {x, y});
    gt::RunFor(300);
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {x, y});
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::TimingApp*>(fw::CurrentWindow()) != nullptr; }))
        << "shown: " << ShownType();
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-timing.png"));
}

}  // namespace
