// The Graph app's scope set-up reaching a real sensor: the booted firmware with the device simulator's
// temperature probe on a sensor link, scope mode chosen on the graph page, and the probe's sample period and
// the system trigger's counts read back. The link's product decides the fastest period: 20 µs on the
// unit's own link, else 1000 µs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fw/apps/graph_app.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "devicesim_fixture.h"
#include "ui_fixture.h"
#include "testsupport/Waits.h"

using namespace fw;

namespace {

class FwGraphTriggerDevicesim : public fwtest::DevicesimTest {
protected:
    FwGraphTriggerDevicesim() : DevicesimTest("fwgraphtrigger") {}

    struct Seen {
        bool done = false;
        int32_t period = 0, post = 0, pre = 0;
        double sensorPeriod = 0;
    };
    // Boots the firmware with the probe on a link of `product`, opens the Graph app, turns scope mode on
    // with the X axis from `xMinimum` over 0.03 s and tells what the probe and the trigger were given.
    Seen ScopeOn(uint16_t product, float xMinimum) {
        Seen seen;
        if (!StartSimulator()) return seen;
        const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
        Control("plug 0 product=" + std::to_string(product));
        Control("sensor 0 0 present=0");
        Control("sensor 0 1 image=" + sheet + " size=2 values=const:20000");
        EXPECT_GE(links_.Attach(0), 2);  // the unit's own link has four channels

        fwtest::ScriptHost host;
        host.SetFileFolder(folder_.path());
        host.SetSensorLinks(&links_);
        host.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
        RegisterApps();
        testsupport::HangBound hang;
        bool graphAsked = false, poweredDown = false;
        GuiWindow* answered = nullptr;
        host.onIdle = [&] {
            LoggerApp& app = App();
            if (app.currentAppType == 0) return true;
            SensorManager* manager = TheSensorManager();
            Sensor* probe = manager ? manager->FindSensorByPort(1) : nullptr;
            if (hang.Passed()) {
                ADD_FAILURE() << "the scope's trigger was not set up: " << hang.Said();
                seen.done = true;
            }
            if (!seen.done) {
                if (!probe) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return true;
                }
                if (!graphAsked) {
                    graphAsked = true;
                    Kernel().events.Post(kEventMenuCommand, kCommandFirstApp + kAppGraph, 0);
                    return true;
                }
                auto* graph = dynamic_cast<GraphApp*>(CurrentWindow());
                if (!graph || !graph->current || !graph->current->panes[0].source) return true;
                GraphView& page = *graph->current;
                probe->SetSamplePeriod(20e-6);
                page.OnCommand(59, 0);
                page.panes[0].xAxis->SetRange(xMinimum, 0.03f);
                page.ConfigureTriggerSampling();
                seen.period = Trigger().period;
                seen.pre = Trigger().preTriggerCount;
                seen.post = Trigger().count.level;
                seen.sensorPeriod = probe->GetSamplePeriod();
                seen.done = true;
                return true;
            }
            if (!poweredDown) Kernel().events.Post(kEventPowerDown, kPowerDownUser, 0);
            poweredDown = true;
            if (GuiWindow* w = CurrentWindow(); w && w->modal && w != answered) {
                answered = w;
                Kernel().events.Post(kEventKeyDown, uint16_t(kKeyMenu1 + 1), 0);
                Kernel().events.Post(kEventKeyUp, uint16_t(kKeyMenu1 + 1), 0);
            }
            return true;
        };
        EXPECT_TRUE(host.Start(LoggerFirmwareMain));
        EXPECT_EQ(fwtest::EndOf(host), 0u);
        return seen;
    }
};

TEST_F(FwGraphTriggerDevicesim, ScopeSweepOnTheUnitsOwnLink) {
    // 30000 µs over 290 points: 103 → 200 µs; 150 samples of the sweep and 10 more after the trigger.
    const Seen s = ScopeOn(kOstroProduct, -0.01f);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.period, 200);
    EXPECT_DOUBLE_EQ(s.sensorPeriod, 200e-6);
    EXPECT_EQ(s.post, 160);
    EXPECT_EQ(s.pre, 50) << "a hundredth of a second left of the trigger";
}

TEST_F(FwGraphTriggerDevicesim, ScopeSweepOnAnotherLink) {
    const Seen s = ScopeOn(5, 0);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.period, 1000);
    EXPECT_EQ(s.post, 40);
    EXPECT_EQ(s.pre, 0);
}

}  // namespace
