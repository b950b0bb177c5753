// The Graph in the running program, fed by a device simulator's probe on the computer's USB link: Home,
// Graph, Start, five seconds of the device's stepped clock, Stop; the plotted run as the screen shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/apps/graph_app.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "platform/gui/testing.h"
#include "sim_apps_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;

class SimGraphView : public simtest::SimAppsTest {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        SimAppsTest::SetUp();
        std::string error;
        ASSERT_TRUE(sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder.path() / "usb"), &error))
            << error;
    }
    void TearDown() override {
        SimAppsTest::TearDown();
        sim.Stop();
        ResetLinkStateForTests();
    }
    static fw::Sensor* OnPort(int port) {
        fw::SensorManager* manager = fw::TheSensorManager();
        return manager ? manager->FindSensorByPort(port) : nullptr;
    }

    testsupport::TempFolder folder{"simgraphview"};
    testsupport::DevicesimLauncher sim;
};

TEST_F(SimGraphView, FiveSecondsOfTheProbePlotted) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    // A sine of 20 steps a cycle, stepping at the graph's half second: ten seconds a cycle.
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=sine:8000:20 period=500"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    fw::Sensor* probe = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        probe = OnPort(0) && OnPort(0)->sensorId == 136 ? OnPort(0) : nullptr;
        return probe != nullptr;
    }));

    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return dynamic_cast<fw::GraphApp*>(fw::CurrentWindow()) != nullptr; }));
    Key(VK_F1 + 4);
    fw::SensorDataSource* raw = nullptr;
    uint16_t run = 0;
    int32_t expected = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        raw = probe->GetMeasurementSource(probe->firstRaw->id);
        run = fw::Hooks().sensors->CurrentRun();
        expected = int32_t(5.0 / probe->GetSamplePeriod() + 0.5);
        return fw::App().IsSampling();
    }));
    ASSERT_NE(raw, nullptr);
    const auto stored = [&] { return raw->GetCount(run); };
    ASSERT_TRUE(sim.Step(5000));
    ASSERT_TRUE(RunUntilFirmware([&] { return stored() >= expected; })) << ReadFirmware(stored) << " of " << expected;
    // The person stops the run once the Graph shows its five seconds, its cursor following the newest point:
    // the firmware plots what came in its own time.
    ASSERT_TRUE(RunUntilFirmware([&] {
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        return graph && graph->current && graph->current->panes[0].nextIndex >= uint32_t(expected);
    }));
    Key(VK_F1 + 4);
    ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); }));
    // The last points plotted and the autoscale after the run, whenever the firmware gets to them.
    EXPECT_TRUE(ScreenMatches("Firmware/apps/tests/golden/graph/probe_five_seconds.png"));
    EXPECT_EQ(ReadFirmware(stored), expected) << "the device's five seconds, no more";
}

}  // namespace
