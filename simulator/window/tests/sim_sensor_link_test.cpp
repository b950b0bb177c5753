// wayvin-ostro's window with a device simulator's sensor link on the computer's USB link: the timer's
// link poll binds the link's channels to the device's sensor ports, the probe on its first channel
// takes port 0 from the virtual motion sensor (whose box is unchecked and disabled), Digits shows the
// probe's reading, and unplugging the link empties the port and gives the box back. A motion sensor on the
// link is listed in Sensors and records its positions in Graph, also after the link is plugged in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/apps/digits_app.h"
#include "fw/apps/graph_app.h"
#include "fw/apps/sensors.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/hooks.h"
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
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    EXPECT_EQ(SensorLine(), u"No Plindo Connections");

    // The box starts the simulated motion sensor on port 0.
    ClickBox(CSimulatorDlg::kIdVirtualMotion);
    ASSERT_EQ(dlg->IsDlgButtonChecked(CSimulatorDlg::kIdVirtualMotion), int(BST_CHECKED));
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == fw::kSimulatedMotionSensorId; }));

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
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == kTemperatureId; }))
        << "on port 0: " << ReadFirmware([] { return SensorIdAt(0); });

    // Digits shows the probe's live reading.
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppDigits), 0);
    auto reading = [] {
        auto* digits = dynamic_cast<fw::DigitsApp*>(fw::CurrentWindow());
        return digits && digits->boxCount > 0 && digits->boxes[0].source && !digits->boxes[0].lastValue.IsEmpty()
                   ? digits->boxes[0].lastValue.ToUtf8()
                   : std::string();
    };
    ASSERT_TRUE(RunUntilFirmware([&] { return !reading().empty(); }));
    // Three readings more on the firmware's own clock (Digits reads every kReadingIntervalMs of it): the
    // constant value stays at each.
    constexpr int kMoreReadings = 3;
    std::vector<std::string> readings;
    uint32_t readAt = ReadFirmware([] {
        auto* digits = dynamic_cast<fw::DigitsApp*>(fw::CurrentWindow());
        return digits ? digits->lastReading : 0u;
    });
    ASSERT_TRUE(RunUntilFirmware([&] {
        auto* digits = dynamic_cast<fw::DigitsApp*>(fw::CurrentWindow());
        if (digits && digits->lastReading != readAt) {
            readAt = digits->lastReading;
            readings.push_back(reading());
        }
        return readings.size() >= kMoreReadings;
    })) << "readings seen: "
        << ::testing::PrintToString(readings);
    EXPECT_EQ(readings, std::vector<std::string>(kMoreReadings, "152.6"))
        << "20000 of 32768 on the 10 V range, 25 degrees a volt";
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-sensor-link-digits.png"))
        << "reading " << ReadFirmware(reading);

    // Unplugged: the ports are empty, the probe is gone from port 0 and the box can be used again.
    ASSERT_TRUE(sim.Command("unplug 4"));
    ASSERT_TRUE(RunUntil([&] { return SensorLine() == u"No Plindo Connections"; }));
    EXPECT_EQ(fw::PortLinks().At(0).link, fw::kNoLink);
    EXPECT_EQ(fw::PortLinks().At(1).link, fw::kNoLink);
    EXPECT_TRUE(dlg->Item(CSimulatorDlg::kIdVirtualMotion)->IsEnabled());
    EXPECT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == 0; }));
}

// Another link pulled beside the probe's link leaves the probe's ports bound: the line still says a link
// is there and the simulated motion sensor's box stays off, so it cannot be started on the probe's port.
TEST_F(SimSensorLink, ALinkPulledBesideTheProbesLinkLeavesItConnected) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=const:20000"));
    ASSERT_TRUE(RunUntil([] { return fw::PortLinks().At(0).link == 4; }));
    ASSERT_TRUE(sim.Command("plug 2 product=5"));
    ASSERT_TRUE(RunUntil([] { return fw::PortLinks().At(2).link == 2; }));

    ASSERT_TRUE(sim.Command("unplug 2"));
    ASSERT_TRUE(RunUntil([] { return fw::PortLinks().At(2).link == fw::kNoLink; }));
    EXPECT_EQ(SensorLine(), u"Connected Plindo Sensors");
    EXPECT_FALSE(dlg->Item(CSimulatorDlg::kIdVirtualMotion)->IsEnabled());
    EXPECT_EQ(fw::PortLinks().At(0).link, 4);
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == kTemperatureId; }))
        << "on port 0: " << ReadFirmware([] { return SensorIdAt(0); });

    ASSERT_TRUE(sim.Command("unplug 4"));
    ASSERT_TRUE(RunUntil([&] { return SensorLine() == u"No Plindo Connections"; }));
    EXPECT_TRUE(dlg->Item(CSimulatorDlg::kIdVirtualMotion)->IsEnabled());
}

TEST_F(SimSensorLink, ARateChosenInSensorsIsTheRateGraphSamplesAt) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheet + " size=2 values=const:20000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 present=0"));
    fw::Sensor* probe = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] {
        probe = SensorIdAt(0) == kTemperatureId ? fw::TheSensorManager()->FindSensorByPort(0) : nullptr;
        return probe != nullptr;
    })) << "on port 0: "
        << ReadFirmware([] { return SensorIdAt(0); });
    // One sensor plugged at Home opens the Graph; the Home key goes back.
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppGraph; }));
    Key(VK_HOME);
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));

    // Sensors (Home's fourth soft key), down to the rate row, its list opened with Enter.
    Key(VK_F1 + 3);
    fw::SensorsApp* sensors = nullptr;
    ASSERT_TRUE(RunUntilFirmware([&] { return (sensors = dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow())); }));
    ASSERT_EQ(ReadFirmware([&] { return sensors->SelectedSensor(); }), probe);
    const auto row = [&] { return sensors->list->GetSelectedId(); };
    for (int i = 0; i < 8 && ReadFirmware(row) != fw::SensorsApp::kRowRate; ++i) Press(VK_DOWN);
    ASSERT_EQ(ReadFirmware(row), fw::SensorsApp::kRowRate);
    Key(VK_RETURN);
    auto popup = [] { return dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow()); };
    ASSERT_TRUE(RunUntilFirmware([&] { return popup() != nullptr; })) << "the rate's list";
    // Down through the list to 10 (samples a second), chosen with Enter.
    auto value = [&] {
        fw::PopupMenuWindow* p = popup();
        return p && p->list ? p->list->GetRowValue(p->selectedRow, 0) : -1;
    };
    for (int i = 0; i < 20 && ReadFirmware(value) != 10; ++i) Press(ReadFirmware(value) < 10 ? VK_DOWN : VK_UP);
    ASSERT_EQ(ReadFirmware(value), 10);
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntilFirmware([&] { return popup() == nullptr; }));
    EXPECT_DOUBLE_EQ(ReadFirmware([&] { return probe->GetSamplePeriod(); }), 0.1);

    // Graph samples at that rate: the run's samples lie a tenth of a second apart on its time axis.
    Key(VK_HOME);
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return dynamic_cast<fw::GraphApp*>(fw::CurrentWindow()) != nullptr; }));
    Key(VK_F1 + 4);
    fw::SensorDataSource* raw = nullptr;
    uint16_t run = 0;
    ASSERT_TRUE(RunUntilFirmware([&] {
        raw = probe->GetMeasurementSource(probe->firstRaw->id);
        run = fw::Hooks().sensors->CurrentRun();
        return fw::App().IsSampling();
    }));
    ASSERT_NE(raw, nullptr);
    constexpr int32_t kSamples = 20;
    ASSERT_TRUE(RunUntilFirmware([&] { return raw->GetCount(run) >= kSamples; }));
    Key(VK_F1 + 4);
    ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); }));
    const std::vector<float> points = ReadFirmware([&] {
        std::vector<float> out(2 * size_t(kSamples));
        uint32_t from = 0;
        uint16_t got = 0;
        if (!raw->ReadPoints(from, run, out.data(), uint16_t(kSamples), got)) got = 0;
        out.resize(2 * size_t(got));
        return out;
    });
    ASSERT_EQ(points.size(), 2 * size_t(kSamples));
    for (int i = 1; i < kSamples; ++i)
        EXPECT_NEAR(points[2 * size_t(i)] - points[2 * size_t(i) - 2], 0.1f, 1e-4f) << "sample " << i;
}

// A motion sensor on the link, as the run command's VX_OSTRO_MOTION puts it: beside the temperature probe
// (the link's second channel), and alone on that channel with the link unplugged and plugged again. Each
// time Sensors lists it (Home's fourth soft key) and a run started in Graph with the face's Start/Stop
// key records its positions: the echo times 5831 and 6997 µs, about a metre and 1.2 m away.
class SimMotionLink : public SimSensorLink {
protected:
    void PlugLink(bool withProbe) {
        const std::string sheets = std::string(VX_DATASHEET_DIR) + "/";
        ASSERT_TRUE(sim.Command("plug 4 product=5"));
        ASSERT_TRUE(sim.Command(withProbe ? "sensor 4 0 image=" + sheets + "Temperature.sds size=2 values=const:20000"
                                          : std::string("sensor 4 0 present=0")));
        ASSERT_TRUE(sim.Command("sensor 4 1 image=" + sheets + "MotionSensor.sds size=4 values=list:5831,6997"));
    }
    static fw::Sensor* Motion() {
        fw::SensorManager* manager = fw::TheSensorManager();
        fw::Sensor* s = manager ? manager->FindSensorByPort(1) : nullptr;
        return s && s->name == fw::WString(u"Motion Sensor") ? s : nullptr;
    }
    // Sensors lists the motion sensor; Graph records a run of its positions.
    void ListedAndRecorded() {
        fw::Sensor* motion = nullptr;
        ASSERT_TRUE(RunUntilFirmware([&] { return (motion = Motion()) != nullptr; }))
            << "on port 1: " << ReadFirmware([] { return SensorIdAt(1); });
        if (Shown() != fw::kAppHome) {
            Key(VK_HOME);
            ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
        }
        Key(VK_F1 + 3);
        std::vector<std::string> listed;
        ASSERT_TRUE(RunUntilFirmware([&] {
            auto* sensors = dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow());
            if (!sensors) return false;
            for (fw::Sensor* s : sensors->sensors) listed.push_back(s->name.ToUtf8());
            return true;
        }));
        EXPECT_NE(std::find(listed.begin(), listed.end(), "Motion Sensor"), listed.end());

        Key(VK_HOME);
        ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
        fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
        ASSERT_TRUE(RunUntilFirmware([] { return dynamic_cast<fw::GraphApp*>(fw::CurrentWindow()) != nullptr; }));
        fw::SensorDataSource* source = nullptr;
        ASSERT_TRUE(RunUntilFirmware([&] {
            for (fw::SensorMeasurement* m : motion->decodeOrder)
                if (m->name == fw::WString(u"Position")) source = motion->GetMeasurementSource(m->id);
            return true;
        }));
        ASSERT_NE(source, nullptr);
        ClickFace(kFaceStartStop);
        uint16_t run = 0;
        ASSERT_TRUE(RunUntilFirmware([&] {
            run = fw::Hooks().sensors->CurrentRun();
            return fw::App().IsSampling();
        }));
        // Ten positions recorded in the firmware's own time, then the run stopped.
        constexpr int32_t kPositions = 10;
        ASSERT_TRUE(RunUntilFirmware([&] { return source->GetCount(run) >= kPositions; })) << "ten positions";
        ClickFace(kFaceStartStop);
        ASSERT_TRUE(RunUntilFirmware([] { return !fw::App().IsSampling(); }));
        const std::vector<float> rows = ReadFirmware([&] {
            const int32_t count = source->GetCount(run);
            std::vector<float> out(2 * size_t(count));
            uint32_t from = 0;
            uint16_t got = 0;
            if (!source->ReadPoints(from, run, out.data(), uint16_t(count), got)) got = 0;
            out.resize(2 * size_t(got));
            return out;
        });
        ASSERT_GE(rows.size(), 2 * size_t(kPositions));
        for (size_t i = 0; i < rows.size() / 2; ++i) {
            EXPECT_GT(rows[2 * i + 1], 0.9f) << i;
            EXPECT_LT(rows[2 * i + 1], 1.3f) << i;
        }
    }
    // A click on one of the face's keys (the window holds the key until the tick's key scan has seen it).
    void ClickFace(uint32_t id) {
        const platform::Rect r = dlg->ScreenToClient(dlg->Item(id)->GetWindowRect());
        const platform::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, at);
        gt::InjectMouse(dlg.get(), WM_LBUTTONUP, at);
        gt::RunUntilIdle();
    }
    static constexpr uint32_t kFaceStartStop = 1006;
};

TEST_F(SimMotionLink, BesideTheProbeItIsListedInSensorsAndRecordsARunInGraph) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    PlugLink(true);
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) == kTemperatureId; }))
        << "on port 0: " << ReadFirmware([] { return SensorIdAt(0); });
    ListedAndRecorded();
}

TEST_F(SimMotionLink, AloneItComesBackWhenTheLinkIsPluggedInAgain) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    PlugLink(false);
    ASSERT_TRUE(RunUntilFirmware([] { return Motion() != nullptr; }))
        << "on port 1: " << ReadFirmware([] { return SensorIdAt(1); });
    ASSERT_TRUE(sim.Command("unplug 4"));
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(1) == 0; }));
    PlugLink(false);
    ListedAndRecorded();
}

}  // namespace
