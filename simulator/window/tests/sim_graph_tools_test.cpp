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

class SimGraphTools : public simtest::SimAppsTest {};

TEST_F(SimGraphTools, ZoomBoxByKeys) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, fw::kCommandFirstApp + fw::kAppGraph, 0);
    fw::GraphView* page = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        page = graph ? graph->current : nullptr;
        return ShownType() == fw::kAppGraph && page;
    }));
    // The X axis as it stands, read on the firmware thread.
    struct Axis {
        float minimum, span;
        int pixelStart, pixelLength;
    };
    const auto axis = [page] {
        const fw::GraphAxis& X = *page->panes[0].xAxis;
        return Axis{X.minimum, X.span, int(X.pixelStart), int(X.pixelLength)};
    };
    const Axis before = ReadFirmware(axis);

    // "Zoom" (the soft-key list's command): the crosshair at the data area's centre.
    fw::Kernel().events.Post(fw::kEventMenuCommand, 63, 0);
    int cx = 0, cy = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        cx = page->pointer[0];
        cy = page->pointer[1];
        return page->interactionMode == fw::kModeZoom;
    }));
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([page] { return page->zoomCornerSet; }));
    // The crosshair starts 8 pixels right and down of the corner; 22 more to the right, 12 more down.
    for (int i = 0; i < 22; ++i) Press(VK_RIGHT);
    for (int i = 0; i < 12; ++i) Press(VK_DOWN);
    ASSERT_TRUE(RunUntilFirmware([page, cx, cy] { return page->pointer[0] == cx + 30 && page->pointer[1] == cy + 20; }))
        << ReadFirmware([page, cx] { return page->pointer[0] - cx; }) << ", "
        << ReadFirmware([page, cy] { return page->pointer[1] - cy; });
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([page] { return page->interactionMode == 0u && !page->IsBusy(); }));
    const Axis after = ReadFirmware(axis);
    EXPECT_NEAR(after.span, before.span * 30.0f / float(before.pixelLength), before.span * 0.01f);
    EXPECT_NEAR(after.minimum, before.minimum + float(cx - before.pixelStart) * before.span / float(before.pixelLength),
                before.span * 0.01f);
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-graph-zoom.png"));
}

// The Trigger tool with "Stop Condition" turned on in "Trigger Settings..." (the row by the arrow keys,
// Enter for the other choice, OK on the first soft key); Start, and the probe's stepped clock well past the stop
// value: the run ends by itself, its last point at the stop value.
class SimGraphTrigger : public simtest::SimLinkTest {
protected:
    SimGraphTrigger() { steppedClock = true; }
};

TEST_F(SimGraphTrigger, StopValueEndsTheRun) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=ramp:100"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    fw::Sensor* probe = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        probe = SensorIdAt(0) == 136 ? fw::TheSensorManager()->FindSensorByPort(0) : nullptr;
        return probe != nullptr;
    }));

    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    fw::GraphView* page = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        page = graph ? graph->current : nullptr;
        return page != nullptr;
    }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kToolTrigger), 0);
    ASSERT_TRUE(RunUntilFirmware([page] { return page->panes[0].tool == fw::kToolTrigger; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, 58, 0);
    ASSERT_TRUE(
        RunUntilFirmware([] { return dynamic_cast<fw::TriggerSettingsDialog*>(fw::CurrentWindow()) != nullptr; }));
    for (int i = 0; i < 3; ++i) Press(VK_DOWN);
    Press(VK_RETURN);  // "Off" turns "On"
    Press(VK_F1);
    float stop = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        stop = page->stopValue;
        return page->stopCondition == fw::kStopAtValue && dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
    }));
    ASSERT_GT(stop, 0);

    Key(VK_F1 + 4);
    fw::SensorDataSource* raw = nullptr;
    uint16_t run = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        raw = probe->GetMeasurementSource(probe->firstRaw->id);
        run = fw::Hooks().sensors->CurrentRun();
        return fw::App().IsSampling();
    }));
    ASSERT_TRUE(sim.Step(uint32_t(stop * 1000) + 3000));
    ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); })) << "the run ends at its stop value";
    struct Stored {
        bool ranged;
        float first, last;
        int32_t count, expected;
    };
    const Stored stored = ReadFirmware([&] {
        Stored out{};
        out.ranged = raw->GetRange(0, run, out.first, out.last);
        out.count = raw->GetCount(run);
        out.expected = int32_t(stop / probe->GetSamplePeriod() + 0.5) + 1;
        return out;
    });
    ASSERT_TRUE(stored.ranged);
    EXPECT_FLOAT_EQ(stored.first, 0);
    EXPECT_NEAR(stored.last, stop, 1e-4);
    EXPECT_EQ(stored.count, stored.expected);
}

}  // namespace
