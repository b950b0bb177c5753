// wayvin-ostro's window with a device simulator's sensor link on the computer's USB link: the timer's
// link poll binds the link's channels to the device's sensor ports, the probe on its first channel
// takes port 0 from the virtual motion sensor (whose box is unchecked and disabled), Digits shows the
// probe's reading, and unplugging the link empties the port and gives the box back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/apps/digits_app.h"
#include "fw/apps/graph_app.h"
#include "fw/apps/sensors.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "sim_apps_fixture.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
using ostro::CSimulatorDlg;

constexpr uint16_t kTemperatureId = 136;

class SimSensorLink : public simtest::SimLinkTest {
protected:
    std::u16string SensorLine() const { return dlg->GetDlgItemText(CSimulatorDlg::kIdSensorStatus); }
    void ClickBox(uint32_t id) {
        Window* box = dlg->Item(id);
        ASSERT_NE(box, nullptr);
        const platform::Point centre{box->GetClientRect().Width() / 2, box->GetClientRect().Height() / 2};
        gt::InjectMouse(box, WM_LBUTTONDOWN, centre);
        gt::InjectMouse(box, WM_LBUTTONUP, centre);
        gt::RunUntilIdle();
    }
};

TEST_F(SimSensorLink, ProbeTakesPortZeroFromTheVirtualMotionSensorAndShowsInDigits) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    EXPECT_EQ(SensorLine(), u"No Plindo Connections");

    // The box starts the simulated motion sensor on port 0.
    ClickBox(CSimulatorDlg::kIdVirtualMotion);
    ASSERT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdVirtualMotion), int(BST_CHECKED));
    ASSERT_TRUE(RunUntil([] { return SensorIdAt(0) == fw::kSimulatedMotionSensorId; }));

    // A link with the probe on its first channel arrives: it takes ports 0 and 1.
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=const:20000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    ASSERT_TRUE(RunUntil([&] { return SensorLine() == u"Connected Plindo Sensors"; }));
    EXPECT_EQ(fw::PortLinks().At(0).link, 4);
    EXPECT_EQ(fw::PortLinks().At(1).link, 4);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdVirtualMotion), int(BST_UNCHECKED));
    EXPECT_FALSE(dlg->Item(CSimulatorDlg::kIdVirtualMotion)->IsEnabled());
    ASSERT_TRUE(RunUntil([] { return SensorIdAt(0) == kTemperatureId; })) << "on port 0: " << SensorIdAt(0);

    // Digits shows the probe's live reading.
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppDigits), 0);
    auto reading = [] {
        auto* digits = dynamic_cast<fw::DigitsApp*>(fw::CurrentWindow());
        return digits && digits->boxCount > 0 && digits->boxes[0].source && !digits->boxes[0].lastValue.IsEmpty()
                   ? digits->boxes[0].lastValue.ToUtf8()
                   : std::string();
    };
    ASSERT_TRUE(RunUntil([&] { return !reading().empty(); }));
    gt::RunFor(1000);  // a few readings more: the constant value stays
    EXPECT_EQ(reading(), "152.6") << "20000 of 32768 on the 10 V range, 25 degrees a volt";
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top,
                                           "simulator/window/tests/goldens/sim-sensor-link-digits.png"))
        << "reading " << reading();

    // Unplugged: the ports are empty, the probe is gone from port 0 and the box can be used again.
    ASSERT_TRUE(sim.Command("unplug 4"));
    ASSERT_TRUE(RunUntil([&] { return SensorLine() == u"No Plindo Connections"; }));
    EXPECT_EQ(fw::PortLinks().At(0).link, fw::kNoLink);
    EXPECT_EQ(fw::PortLinks().At(1).link, fw::kNoLink);
    EXPECT_TRUE(dlg->Item(CSimulatorDlg::kIdVirtualMotion)->IsEnabled());
    EXPECT_TRUE(RunUntil([] { return SensorIdAt(0) == 0; }));
}

TEST_F(SimSensorLink, ARateChosenInSensorsIsTheRateGraphSamplesAt) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=const:20000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    ASSERT_TRUE(RunUntil([] { return SensorIdAt(0) == kTemperatureId; })) << "on port 0: " << SensorIdAt(0);
    fw::Sensor* probe = fw::TheSensorManager()->FindSensorByPort(0);
    // One sensor plugged at Home opens the Graph; the Home key goes back.
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppGraph; }));
    Key(VK_HOME);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));

    // Sensors (Home's fourth soft key), down to the rate row, its list opened with Enter.
    Key(VK_F1 + 3);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow()) != nullptr; }));
    auto* sensors = static_cast<fw::SensorsApp*>(fw::CurrentWindow());
    ASSERT_EQ(sensors->SelectedSensor(), probe);
    for (int i = 0; i < 8 && sensors->list->GetSelectedId() != fw::SensorsApp::kRowRate; ++i) {
        Key(VK_DOWN);
        gt::RunFor(50);
    }
    ASSERT_EQ(sensors->list->GetSelectedId(), fw::SensorsApp::kRowRate);
    Key(VK_RETURN);
    auto popup = [] { return dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow()); };
    ASSERT_TRUE(RunUntil([&] { return popup() != nullptr; })) << "the rate's list";
    // Down through the list to 10 (samples a second), chosen with Enter.
    auto value = [&] {
        fw::PopupMenuWindow* p = popup();
        return p && p->list ? p->list->GetRowValue(p->selectedRow, 0) : -1;
    };
    for (int i = 0; i < 20 && value() != 10; ++i) {
        Key(value() < 10 ? VK_DOWN : VK_UP);
        gt::RunFor(50);
    }
    ASSERT_EQ(value(), 10);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntil([&] { return popup() == nullptr; }));
    EXPECT_DOUBLE_EQ(probe->GetSamplePeriod(), 0.1);

    // Graph samples at that rate: a run of about two seconds holds about twenty samples.
    Key(VK_HOME);
    ASSERT_TRUE(RunUntil([] { return ShownType() == fw::kAppHome; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<fw::GraphApp*>(fw::CurrentWindow()) != nullptr; }));
    Key(VK_F1 + 4);
    ASSERT_TRUE(RunUntil([] { return fw::App().IsSampling(); }));
    gt::RunFor(2000);
    Key(VK_F1 + 4);
    ASSERT_TRUE(RunUntil([] { return !fw::App().IsSampling(); }));
    fw::SensorDataSource* raw = probe->GetMeasurementSource(probe->firstRaw->id);
    ASSERT_NE(raw, nullptr);
    const uint16_t run = uint16_t(fw::App().runEntries.empty() ? 1 : fw::App().runEntries.back().run);
    const int32_t count = raw->GetCount(run);
    EXPECT_GE(count, 12) << "two seconds at 10 a second";
    EXPECT_LE(count, 30);
}

}  // namespace
