// What the tests of the booted firmware against the device simulator share: the simulator started in
// stepped time with its USB folder in a scratch folder, the firmware's sensor links detached and the link
// state reset around each test, and control commands that must succeed.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "ostro/sensor_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"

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

    platform::ProcessContext context_;
    testsupport::TempFolder folder_;
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
};

}  // namespace fwtest
