// The test host of the Plindo tests: a data source that is an interface manager (keys from 1000),
// recording the events it is told and the messages shown through its data services, inside a real
// data manager with English texts and the registry in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "datamodel/DataManager.h"
#include "datamodel/DataSource.h"
#include "datamodel/DataStore.h"
#include "datamodel/PluginRegistry.h"
#include "datamodel/Publisher.h"
#include "dm_test_support.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "text_table_module.h"

namespace plindotest {

class TestHost : public DataSource, public InterfaceManager {
public:
    struct Message {
        std::u16string text;
        int kind;
    };
    TestHost() { SetOwner(this); }
    ~TestHost() override {
        while (InterfaceCount()) RemoveInterface(InterfaceAt(InterfaceCount() - 1));
        DeleteAllStoredSensors();
    }

    int NextManagerKey() override { return nextKey++; }
    void Notify(int event, MeasurementManager* manager, int) override { events.push_back({event, manager->GetId()}); }
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, const void*) override {
        messages.push_back({text, kind});
        if (options) buttons.push_back(options->button1);
        return 0;
    }
    bool Shown(const std::u16string& text) const {
        for (const Message& m : messages)
            if (m.text == text) return true;
        return false;
    }

    // The data source's side.
    void Connect(int) override {}
    void StartSampling() override { InterfaceManager::StartSampling(); }
    int ProcessData() override { return InterfaceManager::Poll(); }
    void StopSampling() override { InterfaceManager::StopSampling(); }
    void ReadValue(int, SampleRecord*) override {}
    int Poll() override { return 0; }
    void DescribeSource(ChannelSensorInfo*) override {}
    void GetMeasurementInfo(int key, ChannelSensorInfo* out) override {
        MeasurementDefinition* d = nullptr;
        if (FindMeasurement(key, &d) && d) *out = d->description;
    }
    void GetMeasurementAxes(int key, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override {
        MeasurementDefinition* d = nullptr;
        if (FindMeasurement(key, &d) && d) *x = d->xAxis, *y = d->yAxis;
    }
    int GetSensorPicture(int, SensorIconInfo*, bool) override { return -1; }
    SensorSetupRecord* CreateSensorSetup(int) override { return nullptr; }
    void SampleRateChanged(SensorSetupRecord*, int) override {}
    SensorList* ListSensors(int) override { return nullptr; }
    int AddSensor(int, SetupPictureItem*) override { return 0; }
    using InterfaceManager::AddSensor;
    void RemoveSensor(int) override {}
    bool HasSensors() override { return true; }

    int nextKey = 1000;
    std::vector<std::pair<int, int>> events;  // event, manager id
    std::vector<Message> messages;
    std::vector<std::u16string> buttons;
};

// A fresh folder per test, the registry in it, the datasheet store at <folder>/datasheets/, English
// texts, a data manager with the host as its plug-and-play source, and the manual clock.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("plindo_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "datasheets");
        platform::registry::SetStoreFolder(dir_ / "store");
        store_ = WString((dir_ / "datasheets").u16string().c_str());
        store_ += u"/";
        RegistryWriteString(kPluginsKey, store_.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        dmtexts::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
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
    dmtexts::TextTable texts_;
    dmtest::ScriptedUi ui_;
    dmtest::RecordingHost shell_;
    platform::ManualClock clock_;
    DataManager dm_;
    TestHost* host_ = nullptr;
};

}  // namespace plindotest
