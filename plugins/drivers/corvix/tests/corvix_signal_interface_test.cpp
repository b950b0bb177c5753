// Veltrix's classic data source with the staged CorvixInterface.so and devicesim's box: two voltage
// sensors placed on A and B, a run of a second at 1000 samples a second polled by the data manager,
// and the samples stored in the sensors' data sets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "corvix_test_support.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "devicesim_process.h"
#include "platform/com.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"

namespace com = platform::com;
namespace fs = std::filesystem;

namespace {

class CorvixThroughSignalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(platform::devices::kScsiDirVariable, (scratch.path() / "scsi").c_str(), 1);
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        corvix_test::UseLanguageFolder(VX_STAGE_LANG);
        const fs::path module = fs::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so";
        ASSERT_EQ(com::CallModuleRegistration(module, false), com::S_OK);
        SignalInterface::ResetProcessState();
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetUiServices(&ui);
        dm.SetHost(&shell);
        dm.SetObjects(&objects);
        dm.ResetRunState(true);
        const fs::path database = scratch.path() / "QXSensors_enu.qkr";
        fs::copy_file(VX_QKR_FILE, database);
        ASSERT_TRUE(index.Build(WString(database.u16string().c_str())));
        dm.SetSensorIndex(&index);
    }
    void TearDown() override {
        DataSource* classic = dm.GetSignalInterface();
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete classic;
        com::CoFreeUnusedLibraries();
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        driver_module::FreeLanguage();
        ::unsetenv(platform::devices::kScsiDirVariable);
    }
    void Send(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        const fs::path port = scratch.path() / "scsi" / "zvscsi-0";
        for (int i = 0; i < 500 && !fs::exists(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    testsupport::TempFolder scratch{"zcorvix-si"};
    driver_test::DevicesimProcess sim;
    testsupport::TextTable texts;
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost shell;
    DataModelObjects objects;
    DataManager dm;
    QXSensorIconIndex index;
};

TEST_F(CorvixThroughSignalInterface, TwoChannelsAtAThousandHertzForASecond) {
    Send("corvix 0 0 3 running=1 a=const:1000 b=ramp:1");
    auto* source = new SignalInterface();
    dm.SetDataSources(source, nullptr, nullptr);
    source->SetSourceActive(true);
    source->Connect(SignalInterface::kCorvix);
    ASSERT_TRUE(source->HardwareAnswered());
    int keys[2] = {};
    for (int c = 0; c < 2; ++c) {
        QXSensor* placed = nullptr;
        const QXSensorIndexEntry* entry = source->FindIndexEntry(kQXTypeAnalog);
        ASSERT_TRUE(entry);
        ASSERT_EQ(source->PlaceSensor(*entry, c, &placed, 0), 0);
        keys[c] = placed->key;
    }
    ASSERT_EQ(source->SetSampleRate(1000), 0);
    Publisher* a = dm.NextPublisher(nullptr, keys[0]);
    Publisher* b = dm.NextPublisher(nullptr, keys[1]);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(dm.StartRun(false), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto count = [](Publisher* p) { return p->GetCurrentDataSet() ? p->GetCurrentDataSet()->GetCount() : 0u; };
    while ((count(a) < 1000 || count(b) < 1000) && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(dm.PollAcquisition(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    dm.StopRun();
    EXPECT_GE(count(a), 1000u);
    EXPECT_GE(count(b), 1000u);
}

}  // namespace
