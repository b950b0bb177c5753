// What the tests of the booted firmware against the device simulator share: the simulator started in
// stepped time with its USB folder in a scratch folder, the firmware's sensor links detached and the link
// state reset around each test, and control commands that must succeed.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "ostro/sensor_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "ui_fixture.h"

namespace fwtest {

class DevicesimFirmwareTest : public ::testing::Test {
protected:
    explicit DevicesimFirmwareTest(const char* folder) : folder_(folder) {}
    void SetUp() override {
        ResetLinkStateForTests();
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_.path() / "usb"), &error))
            << error;
    }
    void TearDown() override {
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) links_.Detach(slot);
        sim_.Stop();
        ResetLinkStateForTests();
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
    // The host's files, links and installation, as the booted firmware finds them.
    void Prepare(ScriptHost& host) {
        host.SetFileFolder(folder_.path());
        host.SetSensorLinks(&links_);
        host.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
    }

    platform::ProcessContext context_;
    testsupport::TempFolder folder_;
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
};

}  // namespace fwtest
