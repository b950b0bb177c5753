// The program's first screen: the firmware with the applications registered, as wayvin-ostro starts it,
// comes up at Home, whose keys and pointer open the registered apps and whose screen is the harness's;
// its Table icon opens the Table, whose screen is the harness's too.
#include <gtest/gtest.h>

#include <typeinfo>

#include "fw/apps/home.h"
#include "fw/apps/settings.h"
#include "fw/apps/table_app.h"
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

class SimHome : public simtest::SimAppsTest {};

TEST_F(SimHome, HomeIsTheFirstScreenAndOpensTheApps) {
    ASSERT_TRUE(Start());
    const bool atHome = RunUntil([] { return ShownType() == fw::kAppHome; });
    fw::GuiWindow* shown = fw::CurrentWindow();
    ASSERT_TRUE(atHome) << "shown: " << ShownType() << " ms " << fw::Kernel().millisecondCounter.load() << " "
                        << (shown ? typeid(*shown).name() : "none");
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-home.png"));

    // Settings: the second row's second icon.
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    EXPECT_TRUE(RunUntil([] { return ShownType() == fw::kAppSettings; })) << "shown: " << ShownType();
    EXPECT_NE(dynamic_cast<fw::SettingsApp*>(fw::CurrentWindow()), nullptr);

    // Home again, then the Settings icon tapped on the LCD.
    Key(VK_HOME);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    fw::GuiWindow* home = fw::CurrentWindow();
    const fw::GuiRect& cell = fw::HomeApp::cells[5];
    const int x = 51 + home->client.x + cell.x + cell.width / 2, y = 2 + home->client.y + cell.y + cell.height / 2;
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {x, y});
    gt::RunFor(300);
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {x, y});
    EXPECT_TRUE(RunUntil([] { return ShownType() == fw::kAppSettings; })) << "shown: " << ShownType();
}

class SimTable : public SimHome {};

TEST_F(SimTable, HomesTableIconOpensTheTable) {
    fw::RegisterApps();
    dlg = std::make_unique<ostro::CSimulatorDlg>(module, fw::LoggerFirmwareMain);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    dlg->SetFocus();
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    // Table: the third row's second icon.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppTable; })) << "shown: " << ShownType();
    EXPECT_NE(dynamic_cast<fw::TableApp*>(fw::CurrentWindow()), nullptr);
    EXPECT_TRUE(ScreenMatches("Firmware/apps/tests/golden/table/empty.png"));
}

}  // namespace
