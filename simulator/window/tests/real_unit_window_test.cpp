// The simulator's window with an ostro-unit process on the computer's link: the tick's link poll finds
// the unit, shows its versions in the status line, loads the datasheets when asked, passes the firmware's
// device commands to it and forgets it when it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "ostro/SimulatorDlg.h"
#include "ostro/unit_program.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/process.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

namespace gt = platform::gui::testing;
namespace dev = platform::devices;
using ostro::CSimulatorDlg;

constexpr int kIndex = 7;

TEST(SimRealUnitWindow, ArrivalShowsVersionsAndRemovalForgetsTheUnit) {
    testsupport::ScratchEnvironment scratch;
    testsupport::TempFolder links("real-unit-window"), data("real-unit-window-data"), install("real-unit-window-inst");
    install.Put("datasheets/Motion.sds", "m");
    install.Put("lang/enu/datasheet.lang", "lang");
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, links.str().c_str());
    auto unit = platform::Process::Start(
        VX_OSTRO_UNIT, {"--folder", links.str(), "--index", std::to_string(kIndex), "--data", data.str()});
    ASSERT_TRUE(unit.has_value());
    std::string answer;
    ASSERT_TRUE(dev::UsbLinkServer::WaitForServer(links.str(), 20000, ostro::UnitControlName(kIndex)));
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(links.str(), "status", &answer, 5000, ostro::UnitControlName(kIndex)));

    std::string error;
    platform::modules::Module* module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
    ASSERT_NE(module, nullptr) << error;
    std::atomic<bool> stop{false};
    {
        auto dlg = std::make_unique<CSimulatorDlg>(module, [&] {
            while (!stop) fw::SleepMs(5);
        });
        dlg->SetInstallationFolder(install.path());
        ASSERT_TRUE(dlg->CreateModeless());
        for (int i = 0; i < 100 && !dlg->HasRealUnit(); ++i) gt::RunFor(CSimulatorDlg::kTickPeriodMs);
        ASSERT_TRUE(dlg->HasRealUnit());
        EXPECT_EQ(dlg->realUnitLinks().slot(), kIndex);
        EXPECT_EQ(dlg->GetDlgItemText(CSimulatorDlg::kIdStatusLine).rfind(u"Ostro Versions:  Firmware ", 0), 0u);
        EXPECT_EQ(fw::Kernel().host, dlg.get());
        EXPECT_EQ(fw::PortLinks().At(0).link, kIndex) << "a running unit is a sensor link too";

        // "Load Datasheets" sends them again although the unit has them, and restarts it.
        std::vector<std::u16string> shown;
        auto show = dlg->realUnitLinks().status;
        dlg->realUnitLinks().status = [&](const std::u16string& text, int progress) {
            shown.push_back(text);
            show(text, progress);
        };
        dlg->Send(platform::gui::WM_COMMAND, CSimulatorDlg::kIdLoadDatasheets);
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[0], u"Uploading datasheet: Motion.sds");
        EXPECT_EQ(shown[2], u"Datasheet upload complete. Restarting Ostro...");
        EXPECT_TRUE(dlg->HasRealUnit());

        // A device command of the firmware reaches the unit's board: its power manager answers.
        uint8_t reply[8] = {};
        uint16_t got = 0;
        EXPECT_TRUE(dlg->ForwardDeviceCommand(1, 257, nullptr, 0, reply, sizeof reply, &got));

        ASSERT_TRUE(
            dev::UsbLinkServer::SendControl(links.str(), "quit", &answer, 5000, ostro::UnitControlName(kIndex)));
        int code = -1;
        EXPECT_TRUE(unit->Wait(20000, &code));
        for (int i = 0; i < 100 && dlg->HasRealUnit(); ++i) gt::RunFor(CSimulatorDlg::kTickPeriodMs);
        EXPECT_FALSE(dlg->HasRealUnit());
        EXPECT_EQ(fw::PortLinks().At(0).link, fw::kNoLink);
        EXPECT_EQ(dlg->RealUnitPrinterWrite(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), false);
        stop = true;
    }
    gt::RunUntilIdle();
    platform::modules::FreeModule(module);
}

}  // namespace
