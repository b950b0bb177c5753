// What every driver's tests start from: English texts from a language folder in a settings sandbox of the
// test's own, and a driver object of one model in-process with recording services.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "driver_language.h"
#include "drivers/DriverModule.h"
#include "recording_services.h"
#include "testsupport/Sandbox.h"

namespace driver_test {

// A driver of one model with the services a test watches; TearDown drops it and the language module.
template <class Driver, class Services = RecordingServices>
class DriverFixture : public ::testing::Test {
protected:
    // Call from SetUp, after anything the driver finds while it is made.
    void MakeDriver(const std::filesystem::path& languageFolder) {
        UseLanguageFolder(languageFolder);
        driver = std::make_unique<Driver>();
        driver->SetDataServices(&services);
    }
    void TearDown() override {
        driver.reset();
        driver_module::FreeLanguage();
    }

    testsupport::SettingsSandbox sandbox;
    Services services;
    std::unique_ptr<Driver> driver;
};

}  // namespace driver_test
