// Sensors whose measurements come partly from the store: the classic-sensor adapter with a sensor of the
// classic database, the digital adapter with the motion sensor's datasheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class FwSensorStore : public ::testing::Test {
protected:
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ASSERT_TRUE(fw::CreateFlashDisk());
        fs::create_directories(install_ / "datasheets");
        fs::create_directories(install_ / "lang" / "enu");
        for (const char* name : {"AnalogAdapter.sds", "DigitalAdapter.sds", "MotionSensor.sds"})
            fs::copy_file(fs::path(VX_DATASHEET_DIR) / name, install_ / "datasheets" / name);
        fs::copy_file(VX_QKR_FILE, install_ / "lang" / "enu" / "QXSensors_enu.qkr");
        host_.SetInstallationFolder(install_.path());
        fw::SetHost(&host_);
        fw::InstallDataSheetsFromPc();
        fw::RebuildDataSheetIndex();
        fw::LoadQXSensorDatabase();
    }
    void TearDown() override {
        fw::SetHost(nullptr);
        fw::ClearDataSheetIndex();
        fw::FreeDisks();
    }
    // A sensor on no port (nothing is sent) configured from the stored sheet of that id.
    static std::unique_ptr<fw::Sensor> Configure(uint16_t id, int32_t mode) {
        auto sheet = fw::LoadDataSheetById(id);
        EXPECT_TRUE(sheet);
        if (!sheet) return nullptr;
        auto s = std::make_unique<fw::Sensor>(nullptr, -1, 1000);
        EXPECT_TRUE(s->ConfigureFromDataSheet(*sheet, mode, 0));
        return s;
    }
    static std::u16string Text(const fw::WString& s) { return s.c_str(); }

    testsupport::TempFolder install_{"fwsensorstore"};
    fw::FirmwareHost host_;
};

TEST_F(FwSensorStore, ClassicAdapterTakesTheClassicSensorsMeasurements) {
    // The classic temperature sensor (number 2001): gain 10, 2 per second, one calibration, one formula.
    auto s = Configure(221, 2001);
    ASSERT_TRUE(s);
    EXPECT_EQ(Text(s->name), u"Temperature Sensor");
    EXPECT_EQ(s->subSensorId, 2001);
    EXPECT_EQ(s->samplePeriod, 0.5);
    EXPECT_EQ(s->iconNumber, 1076u);
    EXPECT_EQ(s->modeValue, 10);
    const fw::SensorMeasurement* output = s->FindMeasurement(4);
    EXPECT_EQ(Text(output->label), u"VT");
    EXPECT_EQ(output->linearRoot, s->FindMeasurement(2));  // gain 10
    const fw::SensorMeasurement* calibrated = s->FindMeasurement(5);
    ASSERT_TRUE(calibrated);
    EXPECT_EQ(Text(calibrated->name), u"Temperature");
    EXPECT_EQ(calibrated->linearRoot, s->FindMeasurement(2));
    // The line through (0, -10) and (5, 110).
    EXPECT_FLOAT_EQ(calibrated->scale, 24);
    EXPECT_FLOAT_EQ(calibrated->offset, -10);
    const fw::SensorMeasurement* kelvin = s->FindMeasurement(6);
    ASSERT_TRUE(kelvin);
    EXPECT_EQ(kelvin->derivation, 11);
    ASSERT_EQ(kelvin->sourceCount, 1);
    EXPECT_EQ(kelvin->sourceIds[0], 5);

    // Gain-10 input 0x8000: 2^30 / 107374184 V.
    const uint8_t record[6] = {0, 0, 0x00, 0x80, 0, 0};
    ASSERT_TRUE(s->DecodeSamples(record, 6, 0.5f));
    const double volts = 1073741824.0 / 107374184.0;
    EXPECT_NEAR(kelvin->latest.value, 24 * volts - 10 + 273.15, 1e-3);
}

TEST_F(FwSensorStore, DigitalAdapterLoadsTheMotionSensorAsItsSubSensor) {
    auto s = Configure(1129, 1130);
    ASSERT_TRUE(s);
    EXPECT_EQ(Text(s->name), u"Motion Sensor");
    EXPECT_EQ(s->subSensorId, 1130);
    EXPECT_EQ(s->modeValue, 2);
    EXPECT_EQ(s->iconNumber, 1077u);
    EXPECT_EQ(s->samplePeriod, 0.05);
    // The adapter's own input moved to 100; the echo time is derived from it.
    const fw::SensorMeasurement* input = s->FindMeasurement(100);
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hidden);
    const fw::SensorMeasurement* echo = s->FindMeasurement(0);
    ASSERT_TRUE(echo);
    EXPECT_FALSE(echo->hasRawField);
    EXPECT_EQ(echo->derivation, 7);
    EXPECT_EQ(echo->linearSource, input);
    EXPECT_EQ(s->recordSize, 1);
    // The position by time of flight from the echo, at the sheet's 343 m/s.
    const fw::SensorMeasurement* position = s->FindMeasurement(1);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->derivation, 3);
    EXPECT_EQ(position->slots[0].source, echo);
    EXPECT_FLOAT_EQ(position->constants[0], 343.0f);
}

}  // namespace
