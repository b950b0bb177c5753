// The Sensors and Timing screens in the running program: Home's F4 key opens Sensors and its Timing icon
// opens Timing, each drawn as the harness draws it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "fw/apps/home.h"
#include "fw/apps/register_apps.h"
#include "fw/apps/sensors.h"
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

class SimSensors : public ::testing::Test {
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
    // The LCD area below the status bar against the harness's golden.
    static ::testing::AssertionResult LcdMatches(const std::string& golden) {
        const int top = fw::LoggerApp::StatusBarHeight() + 1;
        return testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth, fw::kLcdHeight - top,
                                          golden);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<CSimulatorDlg> dlg;
};

TEST_F(SimSensors, HomeOpensTheSensorsAndTimingScreens) {
    fw::RegisterApps();
    dlg = std::make_unique<CSimulatorDlg>(module, fw::LoggerFirmwareMain);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    dlg->SetFocus();
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; })) << "shown: " << ShownType();

    // Sensors is Home's fourth soft key.
    Key(VK_F1 + 3);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppSensors; })) << "shown: " << ShownType();
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow()) != nullptr; }));
    gt::RunFor(300);
    EXPECT_TRUE(LcdMatches("simulator/window/tests/goldens/sim-sensors.png"));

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
    gt::RunFor(300);
    EXPECT_TRUE(LcdMatches("simulator/window/tests/goldens/sim-timing.png"));
}

}  // namespace
