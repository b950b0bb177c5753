// The program's first screen: the firmware with the applications registered, as wayvin-ostro starts it,
// comes up at Home, whose keys and pointer open the registered apps and whose screen is the harness's;
// its Table icon opens the Table, whose screen is the harness's too.
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "fw/apps/home.h"
#include "fw/apps/settings.h"
#include "fw/apps/table_app.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "fw/ui/form_list.h"
#include "ostro/screen.h"
#include "platform/context.h"
#include "platform/gui/testing.h"
#include "sim_apps_fixture.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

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

// The window's LCD against the firmware's frame in the greys of `contrast` (rows below the status bar, whose
// clock moves).
::testing::AssertionResult ShownInGreysOf(ostro::CSimulatorDlg& dlg, int contrast) {
    std::vector<uint8_t> frame(size_t(ostro::kLcdWidth) * ostro::kLcdHeight);
    ostro::UnpackFrame(fw::FrameBuffer(), nullptr, 0, frame.data());
    const auto palette = ostro::LcdPalette(contrast);
    const Bitmap shown = dlg.Capture();
    for (int y = 30; y < ostro::kLcdHeight; ++y)
        for (int x = 0; x < ostro::kLcdWidth; ++x) {
            const ostro::Rgb want = palette[frame[size_t(y) * ostro::kLcdWidth + size_t(x)]];
            if (shown.GetPixel(ostro::kLcdLeft + x, ostro::kLcdTop + y) != RGB(want.r, want.g, want.b))
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") not in the greys of " << contrast;
        }
    return ::testing::AssertionSuccess();
}

// Settings' Screen Contrast, two steps up with the keyboard's "+": the LCD turns darker at once, and the
// simulator started again in the same folder shows it as dark.
TEST_F(SimHome, TheScreenContrastDarkensTheLcdAndStaysAfterARestart) {
    testsupport::TempFolder files("simcontrast");
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    gt::RunFor(2 * ostro::CSimulatorDlg::kTickPeriodMs);
    EXPECT_TRUE(ShownInGreysOf(*dlg, 0));
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppSettings; }));
    auto* settings = dynamic_cast<fw::SettingsApp*>(fw::CurrentWindow());
    ASSERT_NE(settings, nullptr);
    constexpr uint16_t kContrastRow = 6;
    for (int i = 0; i < 12 && settings->list->GetSelectedId() != kContrastRow; ++i) {
        const uint16_t before = settings->list->GetSelectedId();
        Key(VK_DOWN);
        RunUntil([&] { return settings->list->GetSelectedId() != before; });
    }
    ASSERT_EQ(settings->list->GetSelectedId(), kContrastRow);
    for (int step = 1; step <= 2; ++step) {
        gt::InjectChar(u'+');
        ASSERT_TRUE(RunUntil([&] { return fw::App().contrastSteps == step; })) << fw::App().contrastSteps;
    }
    gt::RunFor(2 * ostro::CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_TRUE(ShownInGreysOf(*dlg, 2));
    EXPECT_FALSE(ShownInGreysOf(*dlg, 0));

    // The simulator ends and starts again on the same folder, as a fresh program.
    for (int i = 0; i < 100 && dlg->firmwareThread().ExitCode() == ostro::FirmwareThread::kStillActive; ++i) {
        fw::Kernel().events.Post(fw::kEventEndLoop, 0, 0);
        gt::RunFor(100);
    }
    dlg.reset();
    gt::RunUntilIdle();
    platform::ProcessContext again;
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([] { return fw::App().contrastSteps == 2; })) << fw::App().contrastSteps;
    gt::RunFor(2 * ostro::CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_TRUE(ShownInGreysOf(*dlg, 2));
    for (int i = 0; i < 100 && dlg->firmwareThread().ExitCode() == ostro::FirmwareThread::kStillActive; ++i) {
        fw::Kernel().events.Post(fw::kEventEndLoop, 0, 0);
        gt::RunFor(100);
    }
    dlg.reset();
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
