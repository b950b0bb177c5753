// What the Corvix tests share: the language module named after the test program, the settings
// sandbox, a Corvix target on simulated SCSI port 0 (path 0, target 3) whose time is the installed
// manual clock, and a driver object with recording services.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "corvix/CorvixInterface.h"
#include "devicesim/corvix_target.h"
#include "driver_fixture.h"
#include "platform/devices/scsi.h"

namespace corvix_test {

using driver_test::UseLanguageFolder;

// The command blocks of a log as hex texts ("E5 02 8F 5C 28 00 00 00 00 00").
inline std::vector<std::string> Hex(const std::vector<std::vector<uint8_t>>& log) {
    std::vector<std::string> out;
    for (const auto& block : log) {
        std::string text;
        char b[4];
        for (uint8_t v : block) {
            std::snprintf(b, sizeof b, "%02X", v);
            text += (text.empty() ? "" : " ") + std::string(b);
        }
        out.push_back(text);
    }
    return out;
}

class CorvixFixture : public driver_test::DriverFixture<CorvixInterface> {
protected:
    void SetUp() override {
        platform::devices::SetScsiBackend(&scsi);
        MakeDriver(VX_CORVIX_TESTLANG);
    }
    void TearDown() override {
        driver.reset();
        platform::devices::SetScsiBackend(nullptr);
        platform::devices::SetAspiAvailable(false);
        driver_module::SetKeyStateQuery(nullptr);
        CorvixInterface::SetFirmwareFolder(u"");
        DriverFixture::TearDown();
    }
    // A box on the bus; running: its program runs from the start.
    std::shared_ptr<devicesim::CorvixTarget> Attach(bool running, devicesim::CorvixTarget::Config config = {}) {
        config.running = running;
        target = std::make_shared<devicesim::CorvixTarget>(config);
        target->SetClock([this] { return uint64_t(clock.TickCount()) * 1000; });
        scsi.Attach(0, 0, 3, target);
        return target;
    }
    // Attaches a running box and connects to it.
    void Connected(devicesim::CorvixTarget::Config config = {}) {
        Attach(true, config);
        ASSERT_EQ(driver->Connect(1, 0), 0);
        target->ClearLog();
    }
    std::vector<std::string> Log() { return Hex(target->Log()); }

    testsupport::InstalledClock clock;
    platform::devices::ScsiSimBackend scsi;
    std::shared_ptr<devicesim::CorvixTarget> target;
};

}  // namespace corvix_test
