// A fresh folder per test, the registry in it, the datasheet store at <folder>/datasheets/, English
// texts, a data manager with the host as its plug-and-play source, and the manual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "base/Registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/ScriptedUi.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "plindo_test_host.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"

namespace plindotest {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Short: the device sockets live below it.
        dir_ = fs::temp_directory_path() / ("plindo_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::hash<std::string>{}(info->name()) % 100000));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "datasheets");
        platform::registry::SetStoreFolder(dir_ / "store");
        store_ = WString((dir_ / "datasheets").u16string().c_str());
        store_ += u"/";
        RegistryWriteString(kPluginsKey, store_.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
        SetUiServices(&ui_);
        platform::SetClock(&clock_);
        dm_.SetHost(&shell_);
        host_ = new TestHost();
        dm_.SetDataSources(nullptr, host_, nullptr);
        dm_.SetSourceConnected(host_, true);
        SetAcquisitionStopping(false);
    }
    void TearDown() override {
        dm_.SetDataSources(nullptr, nullptr, nullptr);
        delete host_;
        platform::SetClock(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        platform::registry::SetStoreFolder({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The samples of a registered definition's current data set.
    std::vector<SampleRecord> Samples(const MeasurementDefinition* d) const {
        std::vector<SampleRecord> out;
        Publisher* p = d ? host_->GetMeasurement(d->index) : nullptr;
        DataStore* ds = p ? p->GetCurrentDataSet() : nullptr;
        for (uint32_t i = 0; ds && i < ds->GetCount(); ++i) {
            SampleRecord s{};
            ds->GetSample(i, &s);
            out.push_back(s);
        }
        return out;
    }
    std::filesystem::path StoreFile(int sensorId) const {
        return dir_ / "datasheets" / ("Sensor" + std::to_string(sensorId) + ".sds");
    }

    std::filesystem::path dir_;
    WString store_;
    testsupport::TextTable texts_;
    testsupport::ScriptedUi ui_;
    testsupport::RecordingHost shell_;
    platform::ManualClock clock_;
    DataManager dm_;
    TestHost* host_ = nullptr;
};

// The host fixture with a devicesim process on the stepped clock that shares the test's settings store
// (the ports it lists, such as the Skyvane link's, are seen by the code under test).
class DevicesimFixture : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        std::string error;
        ASSERT_TRUE(
            sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir_ / "devices", dir_ / "store"), &error))
            << error;
    }
    void TearDown() override {
        sim_.Stop();
        HostFixture::TearDown();
        ResetLinkStateForTests();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    std::string Status() {
        bool ok = false;
        const std::string answer = sim_.Send("status", &ok);
        EXPECT_TRUE(ok) << answer;
        return answer;
    }

    testsupport::DevicesimLauncher sim_;
};

}  // namespace plindotest
