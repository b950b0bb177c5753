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
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-home.png"));

    // Settings: the second row's second icon.
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    EXPECT_TRUE(RunUntilFirmware(
        [] { return ShownType() == fw::kAppSettings && dynamic_cast<fw::SettingsApp*>(fw::CurrentWindow()); }));

    // Home again, then the Settings icon tapped on the LCD: held until the firmware has seen the pen.
    Key(VK_HOME);
    fw::GuiRect client{};
    ASSERT_TRUE(RunUntilFirmware([&] {
        if (ShownType() != fw::kAppHome) return false;
        client = fw::CurrentWindow()->client;
        return true;
    }));
    const fw::GuiRect& cell = fw::HomeApp::cells[5];
    const int x = 51 + client.x + cell.x + cell.width / 2, y = 2 + client.y + cell.y + cell.height / 2;
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {x, y});
    // The tick's pointer scan runs on the window's thread, as this check does.
    ASSERT_TRUE(RunUntil([] { return fw::Kernel().pointerScan.penDown != 0; })) << "the pen on the LCD";
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {x, y});
    EXPECT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppSettings; }));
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
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    // The window paints the firmware's screen on its ticks.
    EXPECT_TRUE(RunUntil([&] { return bool(ShownInGreysOf(*dlg, 0)); })) << ShownInGreysOf(*dlg, 0).message();
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware(
        [] { return ShownType() == fw::kAppSettings && dynamic_cast<fw::SettingsApp*>(fw::CurrentWindow()); }));
    const auto selected = [] { return static_cast<fw::SettingsApp*>(fw::CurrentWindow())->list->GetSelectedId(); };
    constexpr uint16_t kContrastRow = 6;
    for (int i = 0; i < 12 && ReadFirmware(selected) != kContrastRow; ++i) Press(VK_DOWN);
    ASSERT_EQ(ReadFirmware(selected), kContrastRow);
    for (int step = 1; step <= 2; ++step) {
        gt::InjectChar(u'+');
        ASSERT_TRUE(RunUntilFirmware([&] { return fw::App().contrastSteps == step; })) << "step " << step;
    }
    EXPECT_TRUE(RunUntil([&] { return bool(ShownInGreysOf(*dlg, 2)); })) << ShownInGreysOf(*dlg, 2).message();
    EXPECT_FALSE(ShownInGreysOf(*dlg, 0));

    // The simulator ends and starts again on the same folder, as a fresh program.
    ASSERT_TRUE(EndFirmware());
    platform::ProcessContext again;
    ASSERT_TRUE(Start({}, files.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome && fw::App().contrastSteps == 2; }))
        << "contrast " << ReadFirmware([] { return fw::App().contrastSteps; });
    EXPECT_TRUE(RunUntil([&] { return bool(ShownInGreysOf(*dlg, 2)); })) << ShownInGreysOf(*dlg, 2).message();
    ASSERT_TRUE(EndFirmware());
}

class SimTable : public SimHome {};

TEST_F(SimTable, HomesTableIconOpensTheTable) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    // Table: the third row's second icon.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware(
        [] { return ShownType() == fw::kAppTable && dynamic_cast<fw::TableApp*>(fw::CurrentWindow()); }));
    EXPECT_TRUE(ScreenMatches("Firmware/apps/tests/golden/table/empty.png"));
}

}  // namespace
