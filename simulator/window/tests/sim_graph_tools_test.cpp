// The Graph app's zoom box in the running simulator: "Zoom" from the Tools key's list, Enter for the first
// corner, the arrow keys moving the crosshair, Enter again: the axes show the box.
#include <gtest/gtest.h>

#include "fw/apps/graph_app.h"
#include "fw/platform/event_queue.h"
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

class SimGraphTools : public simtest::SimAppsTest {
protected:
    // A key and time for the firmware to take it (it holds only a few key events at once).
    static void Press(int vk) {
        Key(vk);
        gt::RunFor(150);
    }
};

TEST_F(SimGraphTools, ZoomBoxByKeys) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; })) << "shown: " << ShownType();
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kCommandFirstApp + fw::kAppGraph, 0);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppGraph; })) << "shown: " << ShownType();
    auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
    ASSERT_NE(graph, nullptr);
    fw::GraphView* page = graph->current;
    ASSERT_NE(page, nullptr);
    const fw::GraphAxis& X = *page->panes[0].xAxis;
    const float xMinimum = X.minimum, xSpan = X.span;

    // "Zoom" (the soft-key list's command): the crosshair at the data area's centre.
    fw::Kernel().events.Post(fw::kEventMenuCommand, 63, 0);
    ASSERT_TRUE(RunUntil([page] { return page->interactionMode == fw::kModeZoom; }));
    const int cx = page->pointer[0], cy = page->pointer[1];
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntil([page] { return page->zoomCornerSet; }));
    // The crosshair starts 8 pixels right and down of the corner; 22 more to the right, 12 more down.
    for (int i = 0; i < 22; ++i) Press(VK_RIGHT);
    for (int i = 0; i < 12; ++i) Press(VK_DOWN);
    ASSERT_TRUE(RunUntil([page, cx, cy] { return page->pointer[0] == cx + 30 && page->pointer[1] == cy + 20; }))
        << page->pointer[0] - cx << ", " << page->pointer[1] - cy;
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntil([page] { return page->interactionMode == 0u && !page->IsBusy(); }));
    gt::RunFor(500);
    EXPECT_NEAR(X.span, xSpan * 30.0f / float(X.pixelLength), xSpan * 0.01f);
    EXPECT_NEAR(X.minimum, xMinimum + float(cx - X.pixelStart) * xSpan / float(X.pixelLength), xSpan * 0.01f);
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top, "simulator/window/tests/goldens/sim-graph-zoom.png"));
}

}  // namespace
