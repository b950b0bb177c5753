// What the checks of the booted firmware on the device simulator share: the simulator in stepped time with
// its USB folder in a temporary folder, its control commands, the PC's sensor links, and the link state
// reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/window.h"
#include "ostro/sensor_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"

namespace fwtest {

class DevicesimTest : public ::testing::Test {
protected:
    explicit DevicesimTest(const char* folder) : folder_(folder) {}
    void SetUp() override { ResetLinkStateForTests(); }
    void TearDown() override {
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) links_.Detach(slot);
        sim_.Stop();
        ResetLinkStateForTests();
    }
    // Starts the simulator; false (reported) when it cannot.
    bool StartSimulator() {
        std::string error;
        const bool ok =
            sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_.path() / "usb"), &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    bool Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        EXPECT_TRUE(ok) << command << ": " << answer;
        return ok;
    }
    // The temperature probe (its staged datasheet as the sensor's memory image) on the first link's port,
    // giving `values`; true when the link took it.
    bool PlugProbe(const std::string& values) {
        const std::string sheet = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
        return Control("plug 0 product=5") && Control("sensor 0 0 present=0") &&
               Control("sensor 0 1 image=" + sheet + " size=2 values=" + values) && links_.Attach(0) == 2;
    }
    // The end of a script: the unit is powered down once, and a question on the way out (the run left
    // changes) is answered No (F2). The script goes on answering true until the firmware has ended.
    bool PowerDownAnsweringNo() {
        if (!poweredDown_) fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownUser, 0);
        poweredDown_ = true;
        if (fw::GuiWindow* w = fw::CurrentWindow(); w && w->modal && w != answered_) {
            answered_ = w;
            fw::Kernel().events.Post(fw::kEventKeyDown, uint16_t(fw::kKeyMenu1 + 1), 0);
            fw::Kernel().events.Post(fw::kEventKeyUp, uint16_t(fw::kKeyMenu1 + 1), 0);
        }
        return true;
    }
    // The host's files, links and installation, as the booted firmware finds them.
    template <class Host>
    void Prepare(Host& host) {
        host.SetFileFolder(folder_.path());
        host.SetSensorLinks(&links_);
        host.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
    }

    platform::ProcessContext context_;
    testsupport::TempFolder folder_;
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
    bool poweredDown_ = false;
    fw::GuiWindow* answered_ = nullptr;
};

}  // namespace fwtest
