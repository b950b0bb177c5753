// wayvin-ostro's window with a device simulator's probe on the computer's USB link: the Meter, opened by
// its app command, takes the probe as its source, shows its constant reading on the dial, and follows the
// probe's values when they start to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "fw/apps/meter_app.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "platform/gui/testing.h"
#include "sim_apps_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"

namespace {

namespace gt = platform::gui::testing;

constexpr uint16_t kProbeSensorId = 136;

class SimMeter : public simtest::SimLinkTest {
protected:
    SimMeter() { steppedClock = true; }
    // The Meter's reading text while it shows a source; empty otherwise.
    static std::string Reading() {
        auto* meter = dynamic_cast<fw::MeterApp*>(fw::CurrentWindow());
        return meter && meter->source ? meter->reading.ToUtf8() : std::string();
    }
    bool Probe(const std::string& values) {
        const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
        return sim.Command("sensor 4 0 image=" + sheet + " size=2 values=" + values);
    }
};

TEST_F(SimMeter, TheMeterFollowsTheProbe) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(Probe("const:20000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == kProbeSensorId; }))
        << "on port 0: " << ReadFirmware([] { return SensorIdAt(0); });

    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppMeter), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return Reading() == "152.6"; })) << "reading " << ReadFirmware(Reading);
    // A second more of the device's time: the constant value stays.
    ASSERT_TRUE(sim.Step(1000));
    EXPECT_EQ(ReadFirmware(Reading), "152.6") << "20000 of 32768 on the 10 V range, 25 degrees a volt";
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-meter.png")) << "reading " << ReadFirmware(Reading);

    // Changing values: each 200 ms of the device's time the needle and the reading follow them.
    ASSERT_TRUE(Probe("ramp:400"));
    std::set<std::string> seen{ReadFirmware(Reading)};
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(sim.Step(200));
        std::string now;
        ASSERT_TRUE(RunUntilFirmware([&] {
            now = Reading();
            return !seen.count(now) && !now.empty();
        })) << "step "
            << step << ": still " << now;
        seen.insert(now);
    }
}

}  // namespace
