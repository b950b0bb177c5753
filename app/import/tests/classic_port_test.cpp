// The older text import through the program's own classic port, on the classic data source with its
// test driver: what the file sets (gains, the motion sensor's trigger rate) is kept by the source and
// its sensors, not handed to the driver alone.
#include <fstream>

#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/Registry.h"
#include "datamodel/store/SetupRecords.h"
#include "import_fixture.h"
#include "platform/com.h"

using namespace importtest;

namespace {

class ClassicPortTest : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_CLASSIC_TEST_DRIVER, false), platform::com::S_OK);
        SignalInterface::ResetProcessState();
        dm_.ResetRunState(true);
        // A copy of its own: the index writes beside the database.
        const fs::path database = dir_ / "QXSensors_enu.qkr";
        fs::copy_file(VX_QKR_FILE, database);
        ASSERT_TRUE(index_.Build(WString(database.u16string().c_str())));
        dm_.SetSensorIndex(&index_);
        source_ = new SignalInterface();
        dm_.SetDataSources(source_, nullptr, nullptr);
        source_->SetSourceActive(true);
        source_->Connect(SignalInterface::kDorvix);
        ASSERT_TRUE(source_->HasDriver());
    }
    void TearDown() override {
        dm_.CloseExperiment(false, false, false);
        dm_.SetDataSources(nullptr, nullptr, nullptr);
        delete source_;
        source_ = nullptr;
        platform::com::CoFreeUnusedLibraries();
        ImportFixture::TearDown();
    }
    static std::u16string DriverCalls() {
        WString calls;
        if (RegistryReadString(u"Software\\ClassicTestDriver", calls, 65536, u"Calls", HKEY_CURRENT_USER) != 0)
            return u"";
        return calls.ToU16();
    }
    int Import(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r";
        const fs::path path = dir_ / "old.qks";
        std::ofstream(path, std::ios::binary) << text;
        std::unique_ptr<LegacyClassicPort> port = MakeClassicPort(dm_);
        EXPECT_NE(port, nullptr);
        return ImportLegacyTextExperiment(dm_, WString(path.u16string().c_str()), port.get(), &pages_);
    }

    QXSensorIconIndex index_;
    SignalInterface* source_ = nullptr;
};

}  // namespace

TEST_F(ClassicPortTest, GainsAndTheMotionRateAreKeptByTheSourceAndItsSensors) {
    ASSERT_EQ(Import({"0100 ", "0101 0", "0121 Motion Sensor", "0122 0", "0123 20", "0101 5", "0141 Voltage Sensor",
                      "0142 5", "", ""}),
              0);
    QXSensor* motion = source_->FindSensor(kQXDigital, 0);
    QXSensor* voltage = source_->FindSensor(kQXAnalog, 1);
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(motion->sensorType, kQXTypeMotion);
    // The source keeps the rate and the gain it saves and applies again at the next placement.
    EXPECT_DOUBLE_EQ(source_->GetMotionRate(), 20.0);
    EXPECT_EQ(source_->GetGain(1), 5);
    std::unique_ptr<SensorSetupRecord> setup(source_->CreateSensorSetup(voltage->key));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->gain, 5);
    std::unique_ptr<SensorSetupRecord> motionSetup(source_->CreateSensorSetup(motion->key));
    ASSERT_NE(motionSetup, nullptr);
    EXPECT_DOUBLE_EQ(motionSetup->period, 0.05);
    // And the driver got both.
    const std::u16string calls = DriverCalls();
    EXPECT_NE(calls.find(u"AddRateSensor 0 20;"), std::u16string::npos) << WString(calls).ToUtf8();
    EXPECT_NE(calls.find(u"SetGain 1 5;"), std::u16string::npos) << WString(calls).ToUtf8();
}
