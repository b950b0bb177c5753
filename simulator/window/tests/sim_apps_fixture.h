// What the simulator's application checks share: the language module, the window running the firmware
// with the applications registered (as wayvin-ostro starts it) until Home shows, keys as the PC keyboard
// gives them, and the firmware shut down at the end; for the checks with sensors, a device simulator
// process on the computer's USB link.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace simtest {

namespace gt = platform::gui::testing;

class SimAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        if (dlg) {
            // The firmware's loops end one by one (a popup's, then the application's, which then shuts
            // down) until its thread has ended: an immediate power-down only records itself.
            EXPECT_TRUE(testsupport::WaitForStepping(
                "the firmware's thread to end",
                [&] { return dlg->firmwareThread().ExitCode() != ostro::FirmwareThread::kStillActive; },
                [] {
                    fw::Kernel().events.Post(fw::kEventEndLoop, 0, 0);
                    gt::RunFor(100);
                }));
            dlg.reset();
        }
        gt::RunUntilIdle();
        platform::modules::FreeModule(module);
    }
    // The program's window with the firmware booted (with `installation`, the staged tree it takes its
    // datasheets from, and `fileFolder`, where it keeps its disks' archive, when given); false when it cannot
    // be made.
    bool Start(const std::filesystem::path& installation = {}, const std::filesystem::path& fileFolder = {}) {
        fw::RegisterApps();
        dlg = std::make_unique<ostro::CSimulatorDlg>(module, fw::LoggerFirmwareMain);
        if (!installation.empty()) dlg->SetInstallationFolder(installation);
        if (!fileFolder.empty()) dlg->SetFileFolder(fileFolder);
        if (!dlg->CreateModeless()) return false;
        dlg->Show(platform::gui::SW_SHOW);
        dlg->SetFocus();
        return true;
    }
    // Runs the window (in real time: the firmware thread works in it) until `done` holds; fails only once
    // the program had a minute of its own time without it (a hang).
    template <class Done>
    static ::testing::AssertionResult RunUntil(Done done) {
        return testsupport::WaitForStepping("the state the check waits for", done, [] { gt::RunFor(20); });
    }
    // The firmware's screen from row `top` down (by default below its status bar) against a golden, once it
    // shows it: the firmware draws on its own thread whenever it gets to it, so the screen is looked at
    // until it shows the picture, then compared (the picture it shows is written beside the golden when it
    // never does).
    static ::testing::AssertionResult ScreenMatches(const std::string& golden, int top = -1) {
        if (top < 0) top = fw::LoggerApp::StatusBarHeight() + 1;
        const uint8_t* bits = fw::FrameBuffer() + top * fw::kLcdStride;
        const testsupport::GoldenPicture picture(golden);
        RunUntil([&] { return picture.Shows(bits, fw::kLcdWidth, fw::kLcdHeight - top); });
        return testsupport::MatchesGolden(bits, fw::kLcdWidth, fw::kLcdHeight - top, golden);
    }
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }
    static void Key(int vk) {
        gt::InjectKey(vk, true);
        gt::InjectKey(vk, false);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<ostro::CSimulatorDlg> dlg;
};

// The window with a device simulator process whose links the computer's USB link carries.
class SimLinkTest : public SimAppsTest {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        SimAppsTest::SetUp();
        testsupport::DevicesimOptions options;
        options.folder = folder.path() / "usb";
        options.steppedClock = steppedClock;
        std::string error;
        ASSERT_TRUE(sim.Start(VX_DEVICESIM, options, &error)) << error;
    }
    void TearDown() override {
        SimAppsTest::TearDown();
        sim.Stop();
        ResetLinkStateForTests();
    }
    // The id of the sensor the firmware has on the port (0 for none).
    static uint16_t SensorIdAt(int port) {
        fw::SensorManager* manager = fw::TheSensorManager();
        fw::Sensor* s = manager ? manager->FindSensorByPort(port) : nullptr;
        return s ? s->sensorId : 0;
    }

    bool steppedClock = false;  // the device simulator's time moves only by sim.Step
    testsupport::TempFolder folder{"simlink"};
    testsupport::DevicesimLauncher sim;
};

}  // namespace simtest
