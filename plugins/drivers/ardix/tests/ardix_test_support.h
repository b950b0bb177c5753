// What the Ardix tests share: the language module named after the test program (or the staged one),
// the settings sandbox, and a driver object with recording services.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ardix/ArdixInterface.h"
#include "base/Registry.h"
#include "drivers/DriverModule.h"
#include "recording_services.h"
#include "testsupport/Sandbox.h"

namespace ardix_test {

inline constexpr const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

// English from `folder` (holding enu/<module>_enu.so).
inline void UseLanguageFolder(const std::filesystem::path& folder) {
    const std::u16string path = folder.u16string() + u"/";
    RegistryWriteString(kLanguagesKey, path.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    RegistryWriteString(kLanguagesKey, u"enu", u"ProgramLanguageName", HKEY_CURRENT_USER);
    driver_module::FreeLanguage();
}

// A driver object in-process with the test program's language module.
class ArdixFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguageFolder(VX_ARDIX_TESTLANG);
        driver = std::make_unique<ArdixInterface>();
        driver->SetDataServices(&services);
    }
    void TearDown() override {
        driver.reset();
        driver_module::FreeLanguage();
    }
    testsupport::SettingsSandbox sandbox;
    driver_test::RecordingServices services;
    std::unique_ptr<ArdixInterface> driver;
};

}  // namespace ardix_test
