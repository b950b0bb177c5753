// What the simulator's application checks share: the language module, the window running the firmware
// with the applications registered (as wayvin-ostro starts it) until Home shows, keys as the PC keyboard
// gives them, and the firmware shut down at the end; for the checks with sensors, a device simulator
// process on the computer's USB link.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace simtest {

namespace gt = platform::gui::testing;

// The program's window whose firmware answers a check's looks at its state on its own thread, when its
// event loop has no event waiting: the firmware changes that state (a list rebuilt, a window replaced) on
// that thread only, so a look from the check's thread could meet it half made.
class FirmwareLookingDlg : public ostro::CSimulatorDlg {
public:
    using CSimulatorDlg::CSimulatorDlg;
    void OnFirmwareIdle() override {
        std::lock_guard<std::mutex> hold(lock_);
        shownAtIdle_ = fw::App().currentAppType;
        if (look_ && !answered_) answered_ = look_();
    }
    // `look` is asked at each of the firmware's idle points until it answers true.
    void Post(std::function<bool()> look) {
        std::lock_guard<std::mutex> hold(lock_);
        look_ = std::move(look);
        answered_ = false;
    }
    bool Answered() {
        std::lock_guard<std::mutex> hold(lock_);
        return answered_;
    }
    // The look taken back (once it returns, the firmware no longer calls it).
    void Withdraw() {
        std::lock_guard<std::mutex> hold(lock_);
        look_ = nullptr;
    }
    // The application the firmware showed at its last idle point (-1 before the first), for a failure's
    // message: it does not wait on the firmware.
    int ShownAtIdle() {
        std::lock_guard<std::mutex> hold(lock_);
        return shownAtIdle_;
    }

private:
    std::mutex lock_;
    std::function<bool()> look_;
    bool answered_ = false;
    int shownAtIdle_ = -1;
};

class SimAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        if (dlg) {
            EXPECT_TRUE(EndFirmware());
        }
        gt::RunUntilIdle();
        platform::modules::FreeModule(module);
    }
    // The firmware's loops end one by one (a popup's, then the application's, which then shuts down) until
    // its thread has ended, and the window goes: an immediate power-down only records itself. This runs
    // after a failed check too (the firmware still runs then). A thread that does not end within a hang's
    // bound stops the program, named: the window cannot go while the firmware uses it.
    ::testing::AssertionResult EndFirmware() {
        testsupport::HangBound bound;
        const auto ended = [&] { return dlg->firmwareThread().ExitCode() != ostro::FirmwareThread::kStillActive; };
        while (!ended() && !bound.Passed()) {
            fw::Kernel().events.Post(fw::kEventEndLoop, 0, 0);
            gt::RunFor(100);
        }
        if (!ended()) {
            std::fprintf(stderr,
                         "the firmware's thread did not end (%s; the application shown at its last idle "
                         "point: %d): the test program stops here\n",
                         bound.Said().c_str(), looks ? looks->ShownAtIdle() : -1);
            std::fflush(stderr);
            std::abort();
        }
        dlg.reset();
        looks = nullptr;
        gt::RunUntilIdle();
        return ::testing::AssertionSuccess();
    }
    // The program's window with the firmware booted (with `installation`, the staged tree it takes its
    // datasheets from, and `fileFolder`, where it keeps its disks' archive, when given); false when it cannot
    // be made.
    bool Start(const std::filesystem::path& installation = {}, const std::filesystem::path& fileFolder = {}) {
        fw::RegisterApps();
        auto looking = std::make_unique<FirmwareLookingDlg>(module, fw::LoggerFirmwareMain);
        looks = looking.get();
        dlg = std::move(looking);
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
    // The same for the firmware's own state (its windows, lists, sensors): `done` is looked at on the
    // firmware thread, between two of its events, while the window runs.
    template <class Done>
    ::testing::AssertionResult RunUntilFirmware(Done done) {
        if (!looks || dlg.get() != looks) return ::testing::AssertionFailure() << "no window started by Start";
        looks->Post([&] { return bool(done()); });
        ::testing::AssertionResult seen = testsupport::WaitForStepping(
            "the firmware's state the check waits for", [&] { return looks->Answered(); }, [] { gt::RunFor(20); });
        looks->Withdraw();
        if (!seen) seen << " (the application shown at the firmware's last idle point: " << looks->ShownAtIdle() << ")";
        return seen;
    }
    // The application the firmware shows, read on its thread.
    uint16_t Shown() {
        return ReadFirmware([] { return ShownType(); });
    }
    // The keys (or events) given to the window so far taken by the firmware: the window has put them into
    // the firmware's queue, which holds only a few, and the firmware has handled every event in it.
    ::testing::AssertionResult Taken() {
        gt::RunUntilIdle();
        return RunUntilFirmware([] { return fw::Kernel().events.count() == 0; });
    }
    // A key pressed and let go, once the firmware has taken it.
    void Press(int vk) {
        Key(vk);
        EXPECT_TRUE(Taken()) << "key " << vk;
    }
    // What `read` finds in the firmware's state, read on the firmware thread.
    template <class Read>
    auto ReadFirmware(Read read) -> std::remove_cvref_t<decltype(read())> {
        std::remove_cvref_t<decltype(read())> out{};
        EXPECT_TRUE(RunUntilFirmware([&] {
            out = read();
            return true;
        })) << "the firmware's answer to a read";
        return out;
    }
    // Runs the window until its close posts the quit that ends the program (once the firmware has powered
    // down and ended), and takes that quit, so that a window started next runs a loop of its own.
    static ::testing::AssertionResult RunUntilTheProgramQuits() {
        platform::gui::Msg m;
        return RunUntil([&] {
            return platform::gui::PeekMessage(&m, platform::gui::WM_QUIT, platform::gui::WM_QUIT,
                                              platform::gui::PM_REMOVE);
        });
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
    // The application the firmware shows: on the firmware thread only (in a look of RunUntilFirmware).
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }
    static void Key(int vk) {
        gt::InjectKey(vk, true);
        gt::InjectKey(vk, false);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<ostro::CSimulatorDlg> dlg;
    FirmwareLookingDlg* looks = nullptr;  // dlg, when Start made it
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
