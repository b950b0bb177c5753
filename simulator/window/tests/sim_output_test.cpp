// The Output app in the running simulator: opened from Home, switched to the power amplifier from its
// device row, whose "Graph" key shows the Graph app with its power-amplifier panel open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "fw/apps/graph_app.h"
#include "fw/apps/output_app.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/signal_generator.h"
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

class SimOutput : public ::testing::Test {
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
    // Runs the window (the firmware thread works in real time) until `done` holds, half a minute at most.
    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) gt::RunFor(100);
        return done();
    }
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }
    static void Key(int vk) {
        gt::InjectKey(vk, true);
        gt::InjectKey(vk, false);
        gt::RunFor(200);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<CSimulatorDlg> dlg;
};

TEST_F(SimOutput, TheAmplifiersGraphKeyShowsTheGraphWithItsPanel) {
    fw::RegisterApps();
    dlg = std::make_unique<CSimulatorDlg>(module, fw::LoggerFirmwareMain);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    dlg->SetFocus();
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; })) << "shown: " << ShownType();

    // Output: the second row's third icon.
    Key(VK_DOWN);
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppOutput; })) << "shown: " << ShownType();
    auto* app = dynamic_cast<fw::OutputApp*>(fw::CurrentWindow());
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->generator, nullptr) << "the application's generator";

    // "Output Device": its list, then "Power Amplifier" two rows below the internal speaker.
    const int route = app->generator->route();
    Key(VK_RETURN);
    for (int i = route; i < fw::kRouteAmplifier; ++i) Key(VK_DOWN);
    Key(VK_RETURN);
    ASSERT_TRUE(
        RunUntil([app] { return app->generator->route() == fw::kRouteAmplifier && app->channelLists[0] == nullptr; }));
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top, "simulator/window/tests/goldens/sim-output.png"));

    Key(VK_F1 + 2);  // "Graph"
    EXPECT_TRUE(RunUntil([] { return ShownType() == fw::kAppGraph; })) << "shown: " << ShownType();
    auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(RunUntil([graph] { return graph->current && graph->current->panelKind == 2; }))
        << "the amplifier panel open";
}

}  // namespace
