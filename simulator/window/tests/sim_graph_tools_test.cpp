// The Graph app's tools in the running simulator: the zoom box ("Zoom" from the Tools key's list, Enter for
// the first corner, the arrow keys moving the crosshair, Enter again: the axes show the box), and the
// Trigger tool's stop value ending a run of a device simulator's probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fw/apps/graph_app.h"
#include "fw/apps/graph_dialogs.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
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
    EXPECT_NEAR(X.span, xSpan * 30.0f / float(X.pixelLength), xSpan * 0.01f);
    EXPECT_NEAR(X.minimum, xMinimum + float(cx - X.pixelStart) * xSpan / float(X.pixelLength), xSpan * 0.01f);
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-graph-zoom.png"));
}

// The Trigger tool with "Stop Condition" turned on in "Trigger Settings..." (the row by the arrow keys,
// Enter for the other choice, OK on the first soft key); Start, and the probe's stepped clock well past the stop
// value: the run ends by itself, its last point at the stop value.
class SimGraphTrigger : public simtest::SimLinkTest {
protected:
    SimGraphTrigger() { steppedClock = true; }
    static void Press(int vk) {
        Key(vk);
        gt::RunFor(150);
    }
};

TEST_F(SimGraphTrigger, StopValueEndsTheRun) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=ramp:100"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    ASSERT_TRUE(RunUntil([] { return SensorIdAt(0) == 136; }));
    fw::Sensor* probe = fw::TheSensorManager()->FindSensorByPort(0);

    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::GraphApp*>(fw::CurrentWindow()) != nullptr; }));
    fw::GraphView* page = static_cast<fw::GraphApp*>(fw::CurrentWindow())->current;
    ASSERT_NE(page, nullptr);
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kToolTrigger), 0);
    ASSERT_TRUE(RunUntil([page] { return page->panes[0].tool == fw::kToolTrigger; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, 58, 0);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::TriggerSettingsDialog*>(fw::CurrentWindow()) != nullptr; }));
    for (int i = 0; i < 3; ++i) Press(VK_DOWN);
    Press(VK_RETURN);  // "Off" turns "On"
    Press(VK_F1);
    ASSERT_TRUE(RunUntil([page] {
        return page->stopCondition == fw::kStopAtValue && dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
    }));
    const float stop = page->stopValue;
    ASSERT_GT(stop, 0);

    Key(VK_F1 + 4);
    ASSERT_TRUE(RunUntil([] { return fw::App().IsSampling(); }));
    fw::SensorDataSource* raw = probe->GetMeasurementSource(probe->firstRaw->id);
    const uint16_t run = fw::Hooks().sensors->CurrentRun();
    ASSERT_TRUE(sim.Step(uint32_t(stop * 1000) + 3000));
    ASSERT_TRUE(RunUntil([] { return !fw::App().IsSampling(); })) << "the run ends at its stop value";
    float first = 0, last = 0;
    ASSERT_TRUE(raw->GetRange(0, run, first, last));
    EXPECT_FLOAT_EQ(first, 0);
    EXPECT_NEAR(last, stop, 1e-4);
    EXPECT_EQ(raw->GetCount(run), int32_t(stop / probe->GetSamplePeriod() + 0.5) + 1);
}

}  // namespace
