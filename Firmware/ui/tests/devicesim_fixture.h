// What the checks of the booted firmware on the device simulator share: the simulator in stepped time with
// its USB folder in a temporary folder, its control commands, the PC's sensor links, and the link state
// reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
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

    platform::ProcessContext context_;
    testsupport::TempFolder folder_;
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
};

}  // namespace fwtest
