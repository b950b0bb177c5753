// The program's first screen: the firmware with the applications registered, as wayvin-ostro starts it,
// comes up at Home, whose keys and pointer open the registered apps and whose screen is the harness's;
// its Table icon opens the Table, whose screen is the harness's too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "fw/apps/home.h"
#include "fw/apps/register_apps.h"
#include "fw/apps/settings.h"
#include "fw/apps/table_app.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
using ostro::CSimulatorDlg;

class SimHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        if (dlg) {
            fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownImmediate, 0);
            gt::RunFor(2000);
            dlg.reset();
        }
        gt::RunUntilIdle();
        platform::modules::FreeModule(module);
    }
    // Runs the window (in real time: the firmware thread works in it) until `done` holds, for half a minute
    // at most.
    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) gt::RunFor(100);
        return done();
    }
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }
    static void Key(int vk) {
        gt::InjectKey(vk, true);
        gt::InjectKey(vk, false);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<CSimulatorDlg> dlg;
};

TEST_F(SimHome, HomeIsTheFirstScreenAndOpensTheApps) {
    fw::RegisterApps();
    dlg = std::make_unique<CSimulatorDlg>(module, fw::LoggerFirmwareMain);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    dlg->SetFocus();
    const bool atHome = RunUntil([] { return ShownType() == fw::kAppHome; });
    ASSERT_TRUE(atHome) << "shown: " << ShownType() << " ms " << fw::Kernel().millisecondCounter.load() << " "
                        << (fw::CurrentWindow() ? typeid(*fw::CurrentWindow()).name() : "none");
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top, "simulator/window/tests/goldens/sim-home.png"));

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
    dlg = std::make_unique<CSimulatorDlg>(module, fw::LoggerFirmwareMain);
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
    gt::RunFor(500);
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top, "Firmware/apps/tests/golden/table/empty.png"));
}

}  // namespace
