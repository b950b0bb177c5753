// The Graph's spectrometer panel in the running program: an ostro-unit process carries a spectrometer on
// its USB host; plugged in (the service chord esc,8,7), the firmware takes it as sensor 3000 and the Graph
// opens its panel on the live spectrum, whose tabs draw and take the arrow keys; "Close" ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "fw/apps/graph_app.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/chords.h"
#include "fw/ui/tab_control.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/unit_program.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "sim_apps_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace platform::gui;
namespace gt = platform::gui::testing;
namespace dev = platform::devices;

constexpr int kSpectroUnitIndex = 6;

class SimSpectroPanel : public simtest::SimAppsTest {
protected:
    void TearDown() override {
        SimAppsTest::TearDown();
        if (unit) {
            std::string answer;
            dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, testsupport::kControlBoundMs,
                                            ostro::UnitControlName(kSpectroUnitIndex));
            int code = -1;
            unit->Wait(20000, &code);
        }
    }
    static fw::GraphView* Page() {
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        return graph ? graph->current : nullptr;
    }
    static fw::TabControl* Tabs() { return Page() ? Page()->SpectroTabs() : nullptr; }
    // The experiment changed and its recovery snapshot due at once (on the firmware thread); the deadline set.
    static uint32_t MakeSnapshotDue() {
        fw::LoggerApp& app = fw::App();
        app.snapshotDue = true;
        app.snapshotDeadline = std::max<uint32_t>(1, fw::Kernel().millisecondCounter.load());
        return app.snapshotDeadline;
    }

    testsupport::TempFolder links{"sim-spectro"}, data{"sim-spectro-unit"};
    std::optional<platform::Process> unit;
};

TEST_F(SimSpectroPanel, APluggedSpectrometerOpensTheGraphsPanelWithWorkingTabs) {
    const auto scenario = links.Put("unit.txt", "usb spectrometer 0x1002 400 0.25 0 0\n");
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, links.str().c_str());
    unit =
        platform::Process::Start(VX_OSTRO_UNIT, {"--folder", links.str(), "--index", std::to_string(kSpectroUnitIndex),
                                                 "--data", data.str(), "--scenario", scenario.string()});
    ASSERT_TRUE(unit.has_value());
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", links.path(),
                                             ostro::UnitControlName(kSpectroUnitIndex), &why))
        << why;

    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    ASSERT_TRUE(RunUntil([this] { return dlg->HasRealUnit(); }));
    fw::Kernel().events.Post(fw::kEventKeyChord, uint16_t(fw::ChordCode(fw::kKeyDigit0 + 8, fw::kKeyDigit0 + 7)), 0);
    ASSERT_TRUE(RunUntilFirmware([] {
        fw::SensorManager* m = fw::TheSensorManager();
        return m && m->FindSensorById(fw::kSensorIdSpectrometer);
    }));

    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return Page() && Page()->panelKind == 1 && Tabs(); }));
    EXPECT_EQ(ReadFirmware([] { return Page()->mode; }), fw::kGraphSpectrum);
    EXPECT_TRUE(ReadFirmware([] { return fw::App().IsSampling(); }));

    // The recovery snapshot falls due while the live spectrum shows: it waits rather than close the panel
    // (a save closes it), and is taken once the panel has closed.
    const uint32_t due = ReadFirmware(MakeSnapshotDue);
    ASSERT_TRUE(RunUntilFirmware([due] { return fw::App().snapshotDeadline != due; }));
    EXPECT_TRUE(ReadFirmware([] { return Page() && Page()->panelKind == 1 && Tabs() && fw::App().snapshotDue; }));

    // Right moves from the first page to the lamp page (the scan page waits for the stored spectra).
    Press(VK_RIGHT);
    EXPECT_TRUE(RunUntilFirmware([] { return Tabs() && Tabs()->selected == 1; }));
    // The panel and the soft keys (the live plot above them moves with the spectrum's timing).
    const int16_t panelTop = ReadFirmware([] {
        int16_t x = 0, top = Page()->PanelRect().y;
        fw::CurrentWindow()->ClientToScreen(x, top);
        return top;
    });
    EXPECT_TRUE(ScreenMatches("simulator/window/tests/goldens/sim-spectro.png", panelTop));

    // "Close", the fourth key: the app's own menu back, no run of the live spectrum left.
    Press(VK_F1 + 3);
    EXPECT_TRUE(RunUntilFirmware([] { return Page() && Page()->panelKind == 0; }));
    EXPECT_FALSE(ReadFirmware([] { return fw::App().IsSampling(); }));
    EXPECT_EQ(ReadFirmware(Tabs), nullptr);
    const uint32_t dueAfter = ReadFirmware(MakeSnapshotDue);
    ASSERT_TRUE(RunUntilFirmware([dueAfter] { return fw::App().snapshotDeadline != dueAfter; }));
    EXPECT_FALSE(ReadFirmware([] { return fw::App().snapshotDue; })) << "the snapshot waited and was then taken";
}

}  // namespace
