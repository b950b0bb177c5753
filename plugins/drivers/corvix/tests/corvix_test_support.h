// What the Corvix tests share: the language module named after the test program, the settings
// sandbox, a Corvix target on simulated SCSI port 0 (path 0, target 3) whose time is the installed
// manual clock, and a driver object with recording services.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/Registry.h"
#include "corvix/CorvixInterface.h"
#include "devicesim/corvix_target.h"
#include "drivers/DriverModule.h"
#include "platform/devices/scsi.h"
#include "recording_services.h"
#include "testsupport/Sandbox.h"

namespace corvix_test {

inline constexpr const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

// English from `folder` (holding enu/<module>_enu.so).
inline void UseLanguageFolder(const std::filesystem::path& folder) {
    const std::u16string path = folder.u16string() + u"/";
    RegistryWriteString(kLanguagesKey, path.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    RegistryWriteString(kLanguagesKey, u"enu", u"ProgramLanguageName", HKEY_CURRENT_USER);
    driver_module::FreeLanguage();
}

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

class CorvixFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguageFolder(VX_CORVIX_TESTLANG);
        platform::devices::SetScsiBackend(&scsi);
        driver = std::make_unique<CorvixInterface>();
        driver->SetDataServices(&services);
    }
    void TearDown() override {
        driver.reset();
        platform::devices::SetScsiBackend(nullptr);
        platform::devices::SetAspiAvailable(false);
        driver_module::SetKeyStateQuery(nullptr);
        CorvixInterface::SetFirmwareFolder(u"");
        driver_module::FreeLanguage();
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

    testsupport::SettingsSandbox sandbox;
    testsupport::InstalledClock clock;
    platform::devices::ScsiSimBackend scsi;
    std::shared_ptr<devicesim::CorvixTarget> target;
    driver_test::RecordingServices services;
    std::unique_ptr<CorvixInterface> driver;
};

}  // namespace corvix_test
