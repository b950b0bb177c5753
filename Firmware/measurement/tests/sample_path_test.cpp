// The sample path end to end: a device simulator's sensor interface streams a temperature probe's records
// on port 1, the port's FIFO takes them from the link, the sensor decodes them into its run and the
// columns read them back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/host.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "ostro/sensor_links.h"
#include "platform/file.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

class LinkHost : public fw::FirmwareHost {
public:
    fw::SensorLinkTransport* links = nullptr;
    fw::SensorLinkTransport* SensorLinks() override { return links; }
};

class FwSamplePath : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_ / "usb"), &error)) << error;
        host_.links = &links_;
        fw::SetHost(&host_);
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
    }
    void TearDown() override {
        fw::GetSensorPort(1)->Close();
        fw::SetHost(nullptr);
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) links_.Detach(slot);
        sim_.Stop();
        ResetLinkStateForTests();
        fw::FreeDisks();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }

    testsupport::TempFolder folder_{"fwsamplepath"};
    testsupport::DevicesimLauncher sim_;
    ostro::SensorLinks links_;
    LinkHost host_;
};

TEST_F(FwSamplePath, TemperatureProbeOnPortOneDecodesTheSimulatorsValues) {
    const std::string sheetPath = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    const std::vector<uint16_t> counts = {0, 1000, 20000, 40000, 65535, 327};
    std::string list;
    for (uint16_t c : counts) list += (list.empty() ? "" : ",") + std::to_string(c);
    Control("plug 0 product=5");
    // Streaming starts through the link's first channel: port 0 carries a sensor too.
    Control("sensor 0 0 image=" + sheetPath + " size=2 period=10 values=const:7");
    Control("sensor 0 1 image=" + sheetPath + " size=2 period=10 values=list:" + list);
    ASSERT_EQ(links_.Attach(0), 2);

    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(sheetPath, 8192, &bytes).ok());
    SensorDataSheet sheet;
    ASSERT_TRUE(sheet.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    fw::Sensor sensor(nullptr, 1, 1000);
    ASSERT_TRUE(sensor.ConfigureFromDataSheet(sheet, 0, 0));
    ASSERT_EQ(sensor.recordSize, 2);
    sensor.CreateDataSources();
    sensor.SetSamplePeriod(0.01);
    sensor.Start(false);
    ASSERT_TRUE(sensor.OpenRuns(1, 0));

    fw::SensorPort& port = *fw::GetSensorPort(1);
    port.SetRecordSize(uint16_t(sensor.recordSize));
    ASSERT_TRUE(port.ResetFifo());
    ASSERT_TRUE(fw::PortLinks().ConfigureSampling(0, 10000, 2, 0));
    ASSERT_TRUE(fw::PortLinks().ConfigureSampling(1, 10000, 2, 1));
    Control("step " + std::to_string(0x7C0));
    const uint16_t frames[3] = {0x7F0, 0xFFFF, 0xFFFF};
    ASSERT_TRUE(fw::PortLinks().StartStreaming(frames));
    Control("step 3000");

    // The tick's appends and the firmware thread's decoding, until enough records came through the link.
    constexpr int kRecords = 60;
    fw::SensorDataSource& raw = *sensor.GetMeasurementSource(2);
    EXPECT_TRUE(testsupport::WaitForStepping(
        std::to_string(kRecords) + " records decoded", [&] { return raw.GetCount(1) >= kRecords; },
        [&] {
            const int32_t before = port.QueuedBytes();
            port.Append(nullptr, 0);
            const uint8_t* data = nullptr;
            uint16_t length = 0;
            uint32_t freed = 0;
            while (port.ReadRecords(data, length, freed)) {
                ASSERT_TRUE(sensor.OnSampleData(data, length));
                if (freed) fw::RamDisk()->FreeSectorData(freed);
            }
            if (freed) fw::RamDisk()->FreeSectorData(freed);
            if (port.QueuedBytes() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    ASSERT_TRUE(fw::PortLinks().StopStreaming());
    ASSERT_GE(raw.GetCount(1), kRecords);

    // Probe voltage = count × 2^15 / 107374184; °C = 25 × voltage (two points 0 → 0, 1 → 25);
    // °F = 1.8 × °C + 32 (both read through the voltage's run).
    for (auto [id, scale, offset] : {std::tuple{2, 1.0, 0.0}, std::tuple{0, 25.0, 0.0}, std::tuple{1, 45.0, 32.0}}) {
        fw::SensorDataSource& column = *sensor.GetMeasurementSource(uint16_t(id));
        float rows[kRecords][2];
        uint32_t position = 0;
        uint16_t got = 0;
        ASSERT_TRUE(column.ReadPoints(position, 1, &rows[0][0], kRecords, got));
        ASSERT_EQ(got, kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const double volts = counts[size_t(i) % counts.size()] * 32768.0 / 107374184.0;
            const double want = scale * volts + offset;
            EXPECT_NEAR(rows[i][1], want, 1e-5 * std::max(1.0, std::fabs(want)))
                << "measurement " << id << " row " << i;
            EXPECT_NEAR(rows[i][0], 0.01 * i, 1e-6) << "measurement " << id << " row " << i;
        }
    }
}

// The sensor manager over the simulator's link: the temperature probe plugged on port 1 attaches from
// its own datasheet, a run of 10 s at 10 Hz stores the simulator's 100 values.
class FwSensorManagerDevicesim : public FwSamplePath {
protected:
    void SetUp() override {
        FwSamplePath::SetUp();
        ASSERT_TRUE(fw::CreateFlashDisk());
        host_.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
        manager_ = fw::StartSensorManager(nullptr);
    }
    void TearDown() override {
        fw::EndSensorManager();
        fw::ClearDataSheetIndex();
        FwSamplePath::TearDown();
    }
    fw::SensorManager* manager_ = nullptr;
};

TEST_F(FwSensorManagerDevicesim, TemperatureProbeRunsTenSecondsAtTenHertz) {
    const std::string sheetPath = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    std::string list;
    for (int i = 0; i < 100; ++i) list += (list.empty() ? "" : ",") + std::to_string(500 * i + 3);
    // One probe, on the link's second channel: the first channel's start frame goes out too (0x7FF, as the
    // firmware starts every channel of a link), and the interface leaves that channel idle.
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 image=" + sheetPath + " size=2 values=list:" + list);
    ASSERT_EQ(links_.Attach(0), 2);

    manager_->Poll();
    EXPECT_EQ(manager_->FindSensorByPort(0), nullptr);
    fw::Sensor* s = manager_->FindSensorByPort(1);
    ASSERT_TRUE(s);
    s->SetSamplePeriod(0.1);
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    ASSERT_TRUE(fw::Sampling().samplingActive);
    Control("step 10100");

    fw::SensorDataSource& raw = *s->GetMeasurementSource(s->firstRaw->id);
    fw::SensorPort& port = *fw::GetSensorPort(1);
    EXPECT_TRUE(testsupport::WaitForStepping(
        "100 samples decoded", [&] { return raw.GetCount(1) >= 100; },
        [&] {
            const int32_t before = port.QueuedBytes();
            fw::ServiceSensorPorts();
            ASSERT_EQ(manager_->ProcessSampling(), 0);
            if (port.QueuedBytes() == before && raw.GetCount(1) < 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    ASSERT_EQ(manager_->StopSampling(), 0);
    ASSERT_GE(raw.GetCount(1), 100);
    float rows[100][2];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(raw.ReadPoints(position, 1, &rows[0][0], 100, got));
    ASSERT_EQ(got, 100);
    // The probe's list in turn, one a sample, from where its signal was at the start: what it sent.
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim_.Record(&record, &error)) << error;
    const auto sent = record.LatestStream("usb0/1");
    ASSERT_GE(sent.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(rows[i][0], 0.1 * i, 1e-4) << i;
        EXPECT_NEAR(rows[i][1], sent[size_t(i)].value * 32768.0 / 107374184.0, 1e-6) << i;
        if (i) {
            EXPECT_EQ(int(sent[size_t(i)].value) % 500, 3) << i;
        }
    }
}

// A stop keeps what the sensors sent before it: two probes recording, stopped while most of what they sent
// is still on its way (in the link's buffers or the ports' queues), hold every sample of devicesim's record.
TEST_F(FwSensorManagerDevicesim, AStopKeepsEverySampleBothSensorsSentBeforeIt) {
    const std::string sheetPath = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + sheetPath + " size=2 values=ramp:300");
    Control("sensor 0 1 image=" + sheetPath + " size=2 values=ramp:700");
    ASSERT_EQ(links_.Attach(0), 2);
    manager_->Poll();
    fw::Sensor* probes[2] = {manager_->FindSensorByPort(0), manager_->FindSensorByPort(1)};
    ASSERT_TRUE(probes[0] && probes[1]);
    for (fw::Sensor* s : probes) s->SetSamplePeriod(0.05);
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    Control("step 2000");
    // The first sample of each decoded; the rest stays where it is at the stop.
    EXPECT_TRUE(testsupport::WaitForStepping(
        "a sample of each probe decoded",
        [&] {
            return probes[0]->firstRaw->dataSource->GetCount(1) >= 1 &&
                   probes[1]->firstRaw->dataSource->GetCount(1) >= 1;
        },
        [&] {
            fw::ServiceSensorPorts();
            ASSERT_EQ(manager_->ProcessSampling(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    ASSERT_EQ(manager_->StopSampling(), 0);

    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim_.Record(&record, &error)) << error;
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const auto sent = record.LatestStream("usb0/" + std::to_string(port));
        ASSERT_GE(sent.size(), 20u) << "two seconds at 20 Hz reached the host";
        fw::SensorDataSource& raw = *probes[port]->firstRaw->dataSource;
        ASSERT_EQ(raw.GetCount(1), int32_t(sent.size()));
        std::vector<float> rows(sent.size() * 2);
        uint32_t position = 0;
        uint16_t got = 0;
        ASSERT_TRUE(raw.ReadPoints(position, 1, rows.data(), uint16_t(sent.size()), got));
        ASSERT_EQ(got, sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_NEAR(rows[2 * i], 0.05 * double(i), 1e-4) << i;
            EXPECT_NEAR(rows[2 * i + 1], sent[i].value * 32768.0 / 107374184.0, 1e-6) << i;
        }
    }
}

TEST_F(FwSensorManagerDevicesim, FreeFallTimedFromThePhotogatesEvents) {
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + std::string(VX_DATASHEET_DIR) + "/Photogate.sds size=7 period=1");
    // Free from the start, blocked at 0.5 s (the ball released), free again at 0.952 s.
    Control("gates 0 0 0 1");
    Control("gates 0 0 500 0");
    Control("gates 0 0 952 1");
    // A start on one channel alone is sent in a form this link's device refuses: port 1 streams too.
    Control("sensor 0 1 image=" + std::string(VX_DATASHEET_DIR) + "/Temperature.sds size=2 period=100 values=const:7");
    ASSERT_EQ(links_.Attach(0), 2);
    manager_->Poll();
    fw::Sensor* gates = manager_->FindSensorByPort(0);
    ASSERT_NE(gates, nullptr);
    EXPECT_TRUE(gates->eventMode);
    gates->SetSamplePeriod(0.001);
    fw::TimerSensor* fall = manager_->CreateTimer(4, gates, 0, 0);
    ASSERT_NE(fall, nullptr);
    ASSERT_TRUE(fall->IsActive());
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    Control("step 1500");
    fw::SensorDataSource& acceleration = *fall->GetMeasurementSource(1);
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the fall timed", [&] { return acceleration.GetCount(1) >= 1; },
        [&] {
            const int32_t before = fw::GetSensorPort(0)->QueuedBytes();
            fw::ServiceSensorPorts();
            ASSERT_EQ(manager_->ProcessSampling(), 0);
            if (fw::GetSensorPort(0)->QueuedBytes() == before && acceleration.GetCount(1) < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    ASSERT_EQ(manager_->StopSampling(), 0);
    float row[2] = {};
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(acceleration.ReadPoints(position, 1, row, 1, got));
    ASSERT_EQ(got, 1);
    EXPECT_NEAR(row[1], 2 * 1.0 / (0.452 * 0.452), 0.05);
    fw::SensorDataSource& time = *fall->GetMeasurementSource(0);
    position = 0;
    ASSERT_TRUE(time.ReadPoints(position, 1, row, 1, got));
    EXPECT_NEAR(row[1], 0.452, 0.002);
}

TEST_F(FwSensorManagerDevicesim, HardwareTriggerOfAHighSpeedSensorReadsBackItsRecords) {
    const std::string dir = VX_DATASHEET_DIR;
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + dir + "/HighSpeedVoltage.sds size=8 period=1 values=ramp");
    Control("sensor 0 1 image=" + dir + "/Temperature.sds size=2 period=100 values=const:7");
    ASSERT_EQ(links_.Attach(0), 2);
    manager_->Poll();
    fw::Sensor* fast = manager_->FindSensorByPort(0);
    ASSERT_NE(fast, nullptr);
    ASSERT_EQ(fast->sensorId, 243);
    fast->SetSamplePeriod(0.001);
    fw::SensorDataSource& channel = *fast->firstRaw->dataSource;
    // Rising through 0.0915 V (the ramp's 300th count), 20 records after the trigger, 5 before it.
    constexpr int n = 20, pre = 5;
    ASSERT_TRUE(channel.ConfigureSampling(true, true, 0.0915f, true, 1000, n, pre));
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    EXPECT_TRUE(fw::Trigger().hardware);
    EXPECT_TRUE(fw::GetSensorPort(0)->TriggerMode());
    Control("step 1000");
    bool ended = false;  // sampling ended on its own
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the trigger done", [&] { return fw::Trigger().done || ended; },
        [&] {
            fw::ServiceSensorPorts();
            ended = manager_->ProcessSampling() != 0;
            if (!fw::Trigger().done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    EXPECT_TRUE(fw::Trigger().done);
    manager_->StopSampling();
    // The trigger record and the count after it, read back from the sensor, one millisecond apart.
    float rows[64][2];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(channel.ReadPoints(position, 1, &rows[0][0], 64, got));
    ASSERT_EQ(got, n + 1);
    const float step = rows[1][1] - rows[0][1];
    EXPECT_GT(step, 0);
    for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(rows[i][0] - rows[i - 1][0], 0.001, 1e-5) << i;
        EXPECT_NEAR(rows[i][1] - rows[i - 1][1], step, 1e-4) << i;
    }
    fw::Trigger() = fw::TriggerState{};
}

// A trigger level in degrees, decimals and all, fires on the probe's first sample past it: the run starts at
// that sample, time 0. The probe's counts go up and down by 10 (0.076 degrees) between 22.1 and 28.2 degrees.
TEST_F(FwSensorManagerDevicesim, TriggerInDegreesFiresOnTheSampleThatCrossesIt) {
    const std::string sheetPath = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    constexpr int kLow = 2900, kHigh = 3700, kStep = 10;
    std::string list;
    for (int c = kLow; c < kHigh; c += kStep) list += std::to_string(c) + ",";
    for (int c = kHigh; c > kLow; c -= kStep) list += std::to_string(c) + (c - kStep > kLow ? "," : "");
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 image=" + sheetPath + " size=2 values=list:" + list);
    ASSERT_EQ(links_.Attach(0), 2);
    manager_->Poll();
    fw::Sensor* s = manager_->FindSensorByPort(1);
    ASSERT_TRUE(s);
    s->SetSamplePeriod(0.1);
    const auto degrees = [](int count) { return 25.0 * count * 32768.0 / 107374184.0; };
    fw::SensorDataSource& celsius = *s->GetMeasurementSource(0);
    struct Case {
        float level;
        bool rising;
    };
    for (const Case c : {Case{23.0f, true}, Case{27.0f, true}, Case{23.45f, true}, Case{26.3f, false}}) {
        SCOPED_TRACE(testing::Message() << (c.rising ? "rising through " : "falling through ") << c.level);
        ASSERT_TRUE(celsius.ConfigureSampling(true, true, c.level, c.rising, 100000, 0, 0));
        ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
        const uint16_t run = uint16_t(fw::SensorManagerState().runNumber);
        // A whole up-and-down of the probe's counts, wherever the list stands.
        Control("step 17000");
        EXPECT_TRUE(testsupport::WaitForStepping(
            "three triggered samples", [&] { return celsius.GetCount(run) >= 3; },
            [&] {
                const int32_t before = fw::GetSensorPort(1)->QueuedBytes();
                fw::ServiceSensorPorts();
                ASSERT_EQ(manager_->ProcessSampling(), 0);
                if (fw::GetSensorPort(1)->QueuedBytes() == before && celsius.GetCount(run) < 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }));
        ASSERT_EQ(manager_->StopSampling(), 0);
        manager_->ClearTriggers();
        float rows[3][2];
        uint32_t position = 0;
        uint16_t got = 0;
        ASSERT_TRUE(celsius.ReadPoints(position, run, &rows[0][0], 3, got));
        ASSERT_EQ(got, 3) << "the trigger never fired";
        // The first row is the crossing sample: the level reached now, not by the sample before.
        const int count = int(std::lround(rows[0][1] / degrees(1)));
        const int before = c.rising ? count - kStep : count + kStep;
        EXPECT_NEAR(rows[0][1], degrees(count), 1e-4);
        EXPECT_FLOAT_EQ(rows[0][0], 0.0f);
        EXPECT_NEAR(rows[1][0], 0.1, 1e-4);
        if (c.rising) {
            EXPECT_GE(degrees(count), c.level);
            EXPECT_LT(degrees(before), c.level);
        } else {
            EXPECT_LE(degrees(count), c.level);
            EXPECT_GT(degrees(before), c.level);
        }
    }
    fw::Trigger() = fw::TriggerState{};
}

// Manual sampling: the probe's samples renew its latest value but store nothing; a kept sample appends one
// row, and with a keep target it replaces that row instead.
TEST_F(FwSensorManagerDevicesim, ManualSamplingStoresOnlyTheKeptSamples) {
    const std::string sheetPath = std::string(VX_DATASHEET_DIR) + "/Temperature.sds";
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 image=" + sheetPath + " size=2 values=ramp:500");
    ASSERT_EQ(links_.Attach(0), 2);
    manager_->Poll();
    fw::Sensor* s = manager_->FindSensorByPort(1);
    ASSERT_TRUE(s);
    s->SetSamplePeriod(0.1);
    manager_->samplingMode = 2;
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    fw::SensorDataSource& raw = *s->GetMeasurementSource(s->firstRaw->id);
    // Runs the device's time on and services the port until the sample of `time` has been decoded.
    auto sampleUntil = [&](const std::string& step, float time) {
        Control(step);
        ASSERT_TRUE(testsupport::WaitForStepping(
            "the sample of " + std::to_string(time) + " s decoded",
            [&] { return s->firstRaw->latest.time >= time - 1e-4f; },
            [&] {
                fw::ServiceSensorPorts();
                ASSERT_EQ(manager_->ProcessSampling(), 0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }));
    };
    ASSERT_NO_FATAL_FAILURE(sampleUntil("step 2100", 1.9f));
    EXPECT_EQ(raw.GetCount(1), 0) << "twenty samples decoded, none kept";

    fw::KeepTargetRow() = -1;
    manager_->MarkUpdated(0);
    manager_->SnapshotAll();
    const float kept = s->firstRaw->latest.value;
    manager_->StoreAll();
    ASSERT_EQ(raw.GetCount(1), 1);
    float row[2] = {};
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(raw.ReadPoints(position, 1, row, 1, got));
    EXPECT_EQ(row[1], kept);

    ASSERT_NO_FATAL_FAILURE(sampleUntil("step 1000", 2.9f));
    EXPECT_EQ(raw.GetCount(1), 1);
    fw::KeepTargetRow() = 0;
    manager_->MarkUpdated(0);
    manager_->SnapshotAll();
    const float later = s->firstRaw->latest.value;
    ASSERT_NE(later, kept);
    manager_->StoreAll();
    EXPECT_EQ(raw.GetCount(1), 1) << "the target row is replaced, nothing appended";
    position = 0;
    ASSERT_TRUE(raw.ReadPoints(position, 1, row, 1, got));
    EXPECT_EQ(row[1], later);
    fw::KeepTargetRow() = -1;
    ASSERT_EQ(manager_->StopSampling(), 0);
}

}  // namespace
