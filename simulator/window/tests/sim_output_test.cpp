// The Output app in the running simulator: opened from Home, switched to the power amplifier from its
// device row, whose "Graph" key shows the Graph app with its power-amplifier panel open.
#include <gtest/gtest.h>

#include "fw/apps/graph_app.h"
#include "fw/apps/output_app.h"
#include "fw/measurement/signal_generator.h"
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

class SimOutput : public simtest::SimAppsTest {};

TEST_F(SimOutput, TheAmplifiersGraphKeyShowsTheGraphWithItsPanel) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));

    // Output: the second row's third icon.
    Press(VK_DOWN);
    Press(VK_RIGHT);
    Press(VK_RIGHT);
    Press(VK_RETURN);
    fw::OutputApp* app = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        app = dynamic_cast<fw::OutputApp*>(fw::CurrentWindow());
        return ShownType() == fw::kAppOutput && app;
    }));
    ASSERT_NE(ReadFirmware([app] { return app->generator; }), nullptr) << "the application's generator";

    // "Output Device": its list, then "Power Amplifier" two rows below the internal speaker.
    const int route = ReadFirmware([app] { return app->generator->route(); });
    Press(VK_RETURN);
    for (int i = route; i < fw::kRouteAmplifier; ++i) Press(VK_DOWN);
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware(
        [app] { return app->generator->route() == fw::kRouteAmplifier && app->channelLists[0] == nullptr; }));
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-output.png"));

    Press(VK_F1 + 2);  // "Graph"
    EXPECT_TRUE(RunUntilFirmware([] {
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        return ShownType() == fw::kAppGraph && graph && graph->current && graph->current->panelKind == 2;
    })) << "the Graph with the amplifier panel open";
}

}  // namespace
