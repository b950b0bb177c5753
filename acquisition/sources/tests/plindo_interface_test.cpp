// The Plindo interface on a devicesim process: detection, the datasheet store, runs into the data
// manager, overruns and broken streams, unplugging and plugging again, datasheet updates.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "VeltrixTexts.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/devices/usb_link.h"
#include "plindo_fixture.h"
#include "testsupport/Waits.h"

namespace fs = std::filesystem;
using namespace plindotest;

namespace {

// Sensor ids as GetSensorId reports them. They also name the store's files through StoreFile, so
// 136 is looked for as Sensor136.sds.
constexpr int kInterfaceTemperature = 136;
constexpr int kInterfaceForce = 124;
// Equals 2^31 / 20. Volts multiplies a 16-bit sample by 32768 before dividing by this, so a sample
// of 100 gives 100 * 32768 / 107374182.4 = 0.0305.
constexpr double kTwentyFullScale = 107374182.4;

// A file that can't be opened gives an empty vector, not a failure, so a test that needs the file
// to exist has to check that separately.
std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Gives nullptr when Parse refuses the bytes. The sheet doesn't outlive the returned pointer, nor
// do pointers into it such as those from CollectCalibrations.
std::unique_ptr<SensorDataSheet> Sheet(const fs::path& p) {
    std::vector<uint8_t> bytes = ReadFile(p);
    auto sheet = std::make_unique<SensorDataSheet>();
    if (!sheet->Parse(bytes.data(), bytes.size())) return nullptr;
    return sheet;
}

// A void function because ASSERT_TRUE returns from it. If Serialize fails, no file is written and
// the calling test carries on, already marked as failed. The stream is a temporary that closes at
// the end of its statement, so the file is complete when the function returns.
void WriteSheet(SensorDataSheet& sheet, const fs::path& p) {
    uint8_t buffer[kMaxDataSheetSize];
    size_t produced = 0;
    ASSERT_TRUE(sheet.Serialize(buffer, sizeof buffer, &produced));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(buffer), std::streamsize(produced));
}

// The value a 2-byte sample of ramp value v gives through conversion 1 (±20 full scale).
double Volts(uint32_t v) { return int16_t(uint16_t(v)) * 32768.0 / kTwentyFullScale; }

// The tests follow one order: plug the simulated device, Connect, DetectSensors, set the sample
// periods, BeginRun, StartSampling, step the simulated clock, then poll. Time in the simulator
// moves by the step commands, while the reader thread that brings the records over runs in real
// time, so results are waited for and not read straight after a step.
class PlindoProcess : public DevicesimFixture {
protected:
    static std::string Staged(const char* name) { return std::string(VX_DATASHEET_DIR) + "/" + name; }
    // A Voltvane at index 0 with the temperature sensor on port 0 and the force sensor on port 1.
    void PlugVoltvane() {
        // With ramp:100 sample n has the raw value 100 * n, and with ramp:7 it is 7 * n. The
        // different slopes let a test notice samples that end up with the wrong sensor.
        Control("plug 0 product=5");
        Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
        Control("sensor 0 1 image=" + Staged("Force.sds") + " size=2 values=ramp:7");
    }
    // Opens the device at index 0 and hands it to the host, which owns it from then on. The raw
    // pointer is taken before the move, since the unique_ptr is empty afterwards. When Initialize
    // fails, the interface is destroyed here and the host never learns of it, so callers check for
    // nullptr.
    PlindoInterface* Connect() {
        auto device = std::make_unique<PlindoInterface>(host_, host_);
        if (!device->Initialize(0, kInvalidLinkHandle, 0)) return nullptr;
        PlindoInterface* d = device.get();
        host_->AddInterface(std::move(device));
        return d;
    }
    // The key is the host's manager key, not a sensor id or a port: key 1000 can be the sensor
    // with id 136 on port 0. The result is null when the key belongs to a manager of another type.
    PlindoSensor* Sensor(int key) { return dynamic_cast<PlindoSensor*>(host_->FindManager(key)); }
    void BeginRun() {
        // One variable is passed by address to every sensor, so they all begin their data sets
        // with the same run. An assertion that fails in this loop leaves the helper, not the test.
        int32_t run = 0;
        for (PlindoSensor* s = host_->NextSensor(nullptr); s; s = host_->NextSensor(s))
            ASSERT_EQ(s->BeginDataSets(&run, u"", 0.0), 0);
    }
    // Polls (the reader thread works in real time) until `done` holds; bounded only against a hang.
    template <typename Done>
    int PollUntil(Done done) {
        // Polls first and tests afterwards, so `done` sees the result of the poll just made and
        // can wait for an error code or for data. If the bound passes, a failure is recorded and
        // the last result returned; the caller goes on with it.
        int result = 0;
        testsupport::HangBound hang;
        while (!hang.Passed()) {
            // The qualified name calls InterfaceManager's own Poll, whatever a derived host may
            // define under that name.
            result = host_->InterfaceManager::Poll();
            if (done(result)) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the poll's state never came: " << hang.Said();
        return result;
    }
};

TEST_F(PlindoProcess, DetectsTheSensorsStoresTheirSheetsAndARunFillsTheDataManager) {
    PlugVoltvane();
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceType(), 5);
    device->DetectSensors(false);
    // Added (2), its calibration record read from the sensor (5), displays assigned (3).
    EXPECT_EQ(host_->events,
              (std::vector<std::pair<int, int>>{{2, 1000}, {5, 1000}, {3, 1000}, {2, 1001}, {5, 1001}, {3, 1001}}));
    EXPECT_TRUE(host_->Shown(u"Detected Sensor ID = 136"));
    ASSERT_FALSE(host_->buttons.empty());
    EXPECT_EQ(host_->buttons.front(), u"OK");
    for (const auto& m : host_->messages) EXPECT_EQ(m.kind, 5);
    // Neither sheet was in the store: both are written there.
    EXPECT_TRUE(fs::exists(StoreFile(kInterfaceTemperature)));
    EXPECT_TRUE(fs::exists(StoreFile(kInterfaceForce)));
    // The store receives the sensor's sheet byte for byte, not a version serialized again with
    // differences.
    EXPECT_EQ(ReadFile(StoreFile(kInterfaceTemperature)), ReadFile(Staged("Temperature.sds")));

    PlindoSensor* temperature = Sensor(1000);
    PlindoSensor* force = Sensor(1001);
    ASSERT_TRUE(temperature && force);
    EXPECT_EQ(temperature->GetSensorId(), kInterfaceTemperature);
    EXPECT_EQ(temperature->GetPort(), 0);
    temperature->SetSamplePeriod(0.1);
    force->SetSamplePeriod(0.1);
    BeginRun();
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    Control("step 2000");  // a 2 s run at 10 Hz: samples due at 70, 170, ... 1970 ms
    const MeasurementDefinition* celsius = temperature->FindMeasurement(0);
    const MeasurementDefinition* newtons = force->FindMeasurement(1);
    // Waits for both sensors, as their records need not arrive in the same poll. The condition is
    // at least 20 so that a surplus sample ends the wait and is then caught by the exact size
    // checks.
    PollUntil([&](int) { return Samples(celsius).size() >= 20 && Samples(newtons).size() >= 20; });
    std::vector<SampleRecord> t = Samples(celsius), f = Samples(newtons);
    ASSERT_EQ(t.size(), 20u);
    ASSERT_EQ(f.size(), 20u);
    for (int n = 0; n < 20; ++n) {
        // Times count from the first sample, not from the clock's start: sample 3 is due at 370 ms
        // and carries 0.3 s.
        EXPECT_NEAR(t[size_t(n)].values[0], 0.1 * n, 1e-9);
        // For n = 3 the raw value is 300, which gives 0.09155 V and 25 * 0.09155 = 2.2888 degrees.
        EXPECT_NEAR(t[size_t(n)].values[1], 25.0 * Volts(100u * uint32_t(n)), 1e-9) << n;  // points (0,0) (1,25)
        // The device's calibration values are all 0 (no line): the force passes the volts through.
        EXPECT_NEAR(f[size_t(n)].values[1], Volts(7u * uint32_t(n)), 1e-9) << n;
    }
    // The Fahrenheit measurement follows its source.
    std::vector<SampleRecord> fahrenheit = Samples(temperature->FindMeasurement(1));
    ASSERT_EQ(fahrenheit.size(), 20u);
    // Sample 3 again: 1.8 * 2.2888 + 32 = 36.1199.
    EXPECT_NEAR(fahrenheit[3].values[1], 1.8 * t[3].values[1] + 32, 1e-4);
    EXPECT_EQ(host_->InterfaceManager::StopSampling(), 0);
}

TEST_F(PlindoProcess, AnOverrunAsksForARestartABrokenStreamFails) {
    PlugVoltvane();
    ASSERT_NE(Connect(), nullptr);
    host_->InterfaceAt(0)->DetectSensors(false);
    BeginRun();
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    Control("step 300");
    Control("overrun 0 on");
    // The first non-zero result ends the wait. An overrun gives 705 and a broken stream, further
    // down, 704, so a caller can tell a run worth restarting from a failed one.
    EXPECT_EQ(PollUntil([](int r) { return r != 0; }), 705);
    EXPECT_FALSE(host_->InterfaceAt(0)->IsRunPrepared());  // the failing device was stopped
    Control("overrun 0 off");

    // Sampling starts again without a new BeginRun, so this second start uses the data sets begun
    // above.
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    Control("step 300");
    Control("unplug 0");
    // Detection has already left messages in the list. Counting them before the poll proves that
    // the last one comes from the broken stream.
    const size_t before = host_->messages.size();
    EXPECT_EQ(PollUntil([](int r) { return r != 0; }), 704);
    ASSERT_GT(host_->messages.size(), before);
    // The message names the interface and its connection, and says the run before it is kept.
    WString expected;
    expected.FormatId(veltrix_texts::kTextDeviceStreamFailed, u"Plindo Voltvane", u"USB");
    EXPECT_EQ(host_->messages.back().text, expected.ToU16());
    // The comparison above would still hold if the text resource itself changed, so the wording is
    // checked here literally as well.
    EXPECT_NE(host_->messages.back().text.find(u"Plindo Voltvane on USB stopped"), std::u16string::npos);
    EXPECT_NE(host_->messages.back().text.find(u"What was recorded before is kept"), std::u16string::npos);
    EXPECT_EQ(host_->messages.back().kind, 3);
}

TEST_F(PlindoProcess, AnUnpluggedSensorWithDataIsKeptAndTakesItsCalibrationBackToTheHardware) {
    PlugVoltvane();
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    device->DetectSensors(false);
    PlindoSensor* force = Sensor(1001);
    ASSERT_NE(force, nullptr);
    force->SetSamplePeriod(0.1);
    BeginRun();
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    Control("step 500");
    // At least one sample has to be recorded before the sensor leaves: having data is what makes
    // the host keep it.
    PollUntil([&](int) { return !Samples(force->FindMeasurement(1)).empty(); });
    ASSERT_EQ(host_->InterfaceManager::StopSampling(), 0);

    // The experiment's calibration of the force sensor, then the sensor leaves its port.
    MeasurementDefinition* newtons = force->FindMeasurement(1);
    // Changes the definition in memory. The values must turn up in the hardware once the sensor is
    // back, which the read through the driver checks below.
    newtons->constants[0] = 0, newtons->constants[1] = 0, newtons->constants[2] = 1, newtons->constants[3] = 10;
    host_->events.clear();
    // The sensor leaves its port while the interface stays connected, unlike the unplug command,
    // which takes the whole device away.
    Control("sensor 0 1 image=" + Staged("Force.sds") + " size=2 present=0");
    device->DetectSensors(false);
    EXPECT_EQ(host_->events, (std::vector<std::pair<int, int>>{{4, 1001}}));
    // A kept sensor has port -1 and counts as stored. It is no longer in the interface's own list,
    // where the temperature sensor remains.
    EXPECT_EQ(force->GetPort(), -1);
    EXPECT_EQ(host_->StoredSensorCount(), 1);
    EXPECT_EQ(device->Sensors().size(), 1u);

    host_->events.clear();
    Control("sensor 0 1 image=" + Staged("Force.sds") + " size=2 present=1");
    device->DetectSensors(false);
    EXPECT_EQ(host_->events, (std::vector<std::pair<int, int>>{{4, 1001}}));
    // The same object returns to the port, not a new one with the same key, so pointers to the
    // sensor and its definitions stay good across the unplugging.
    EXPECT_EQ(Sensor(1001), force);
    EXPECT_EQ(force->GetPort(), 1);
    EXPECT_EQ(host_->StoredSensorCount(), 0);
    double values[4] = {};
    // Reads measurement 1 on port 1 from the hardware. The array starts as zeros, so the 1 and 10
    // can only come from this read.
    ASSERT_TRUE(device->Driver().ReadCalibrationValues(1, 1, values, 4));
    EXPECT_EQ(values[2], 1.0);
    EXPECT_EQ(values[3], 10.0);

    // Without data the unplugged sensor goes for good.
    dm_.SetDataSources(nullptr, nullptr, nullptr);
    host_->events.clear();
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 present=0");
    device->DetectSensors(false);
    dm_.SetDataSources(nullptr, host_, nullptr);
    EXPECT_EQ(host_->events.size(), 1u);
}

// A rotary motion sensor's linear calibration distance is read from the sensor as it is found: the one it
// holds, or, when it holds none (it answers zeros), its datasheet's pulley; the linear position of a count
// of 8000 (two of the 4000 counts the distance is given for) is twice that distance.
TEST_F(PlindoProcess, ARotarySensorsLinearPositionUsesTheDistanceItHoldsOrItsSheets) {
    // In the first row nothing is written, and the sheet's 0.0736 is expected. In the second the
    // sensor holds 0.05, which must win over the sheet.
    const struct {
        int port;
        double held;  // written into the sensor before it is found; 0: nothing written
        double distance;
    } cases[] = {{0, 0.0, 0.0736}, {1, 0.05, 0.05}};
    Control("plug 0 product=5");
    for (const auto& c : cases)
        Control("sensor 0 " + std::to_string(c.port) + " image=" + Staged("RotaryMotion.sds") +
                " size=4 values=const:8000");
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    // This has to come between Connect and DetectSensors: the driver is needed for writing, and
    // detection is when the sensor's distance is read.
    for (const auto& c : cases)
        if (c.held != 0.0) ASSERT_TRUE(device->Driver().WriteCalibrationValues(c.port, 7, &c.held, 1));
    device->DetectSensors(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        PlindoSensor* rotary = nullptr;
        for (PlindoSensor* s = host_->NextSensor(nullptr); s; s = host_->NextSensor(s))
            if (s->GetPort() == c.port) rotary = s;
        ASSERT_NE(rotary, nullptr);
        ASSERT_EQ(rotary->GetSensorId(), 1131);
        MeasurementDefinition* linear = rotary->FindMeasurement(7);
        ASSERT_NE(linear, nullptr);
        // The tolerance is one step of a 16.16 fixed-point number. 0.05 * 65536 is 3276.8, not a
        // whole number, so the held distance can't come back exactly.
        EXPECT_NEAR(linear->constants[0], c.distance, 1.0 / 65536);
        double metres = 0.0;
        // Takes a single reading outside a run. For the second row it is 8000 / 4000 * 0.05 = 0.1,
        // for the first 0.1472.
        ASSERT_EQ(rotary->ReadNow(&device->Driver(), 7, &metres), 0);
        EXPECT_NEAR(metres, 2 * c.distance, 1e-4);
    }
}

TEST_F(PlindoProcess, ANewerStoredSheetIsWrittenIntoTheSensorWithTheSensorsCalibration) {
    std::unique_ptr<SensorDataSheet> sensorSheet = Sheet(Staged("Temperature.sds"));
    std::unique_ptr<SensorDataSheet> storedSheet = Sheet(Staged("Temperature.sds"));
    ASSERT_TRUE(sensorSheet && storedSheet);
    sensorSheet->version = {'1', '.', '0', '2'};
    storedSheet->version = {'1', '.', '0', '5'};
    DataSheetParams* calibration = nullptr;
    // The pointer leads into the sheet itself, so the assignment below edits sensorSheet and must
    // come before WriteSheet.
    ASSERT_EQ(sensorSheet->CollectCalibrations(&calibration, 1), 1);
    calibration->constants = {0, 0, 1, 30};  // the sensor's own calibration
    WriteSheet(*sensorSheet, dir_ / "sensor.sds");
    WriteSheet(*storedSheet, StoreFile(kInterfaceTemperature));
    // The sheet was put in the folder after SetUp created the host, so the store is scanned before
    // detection compares versions.
    host_->Folder().Scan(store_);

    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + (dir_ / "sensor.sds").string() + " size=2");
    Control("sensor 0 1 present=0");
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    device->DetectSensors(false);
    EXPECT_TRUE(host_->Shown(u"LoadSensorDataSheet: Need to update the sensor data sheet."));
    for (const auto& m : host_->messages) EXPECT_EQ(m.text.find(u"verify"), std::u16string::npos);

    WString message;
    std::unique_ptr<SensorDataSheet> now = device->Driver().ReadSensorDataSheet(0, nullptr, message);
    ASSERT_NE(now, nullptr) << message.ToUtf8();
    // The major number stands in the upper 16 bits and the minor in the lower, so 1.05 reads as
    // 0x10005. The sheet is read back from the sensor, which held 1.02 before.
    EXPECT_EQ(now->ParseVersion(), 0x10005u);
    DataSheetParams* carried = nullptr;
    ASSERT_EQ(now->CollectCalibrations(&carried, 1), 1);
    EXPECT_EQ(carried->constants[3], 30.0);
    // The 30 must reach the live definition too, not just the sheet in the sensor, or measurements
    // would use the stored sheet's calibration until the next detection.
    EXPECT_EQ(Sensor(1000)->FindMeasurement(0)->constants[3], 30.0);
    // The store keeps its own sheet.
    EXPECT_EQ(Sheet(StoreFile(kInterfaceTemperature))->ParseVersion(), 0x10005u);
}

TEST_F(PlindoProcess, ANewerSensorSheetGoesToTheStoreOnly) {
    std::unique_ptr<SensorDataSheet> sensorSheet = Sheet(Staged("Temperature.sds"));
    std::unique_ptr<SensorDataSheet> storedSheet = Sheet(Staged("Temperature.sds"));
    // The reverse of the test before: the sensor has 1.05 and the store 1.02. The store's file is
    // replaced by the sensor's bytes, and the sensor isn't written to.
    sensorSheet->version = {'1', '.', '0', '5'};
    storedSheet->version = {'1', '.', '0', '2'};
    WriteSheet(*sensorSheet, dir_ / "sensor.sds");
    WriteSheet(*storedSheet, StoreFile(kInterfaceTemperature));
    host_->Folder().Scan(store_);
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + (dir_ / "sensor.sds").string() + " size=2");
    Control("sensor 0 1 present=0");
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    device->DetectSensors(false);
    EXPECT_FALSE(host_->Shown(u"LoadSensorDataSheet: Need to update the sensor data sheet."));
    EXPECT_EQ(ReadFile(StoreFile(kInterfaceTemperature)), ReadFile(dir_ / "sensor.sds"));
    WString message;
    EXPECT_EQ(device->Driver().ReadSensorDataSheet(0, nullptr, message)->ParseVersion(), 0x10005u);
}

TEST_F(PlindoProcess, PeriodsAboveWhatTheDeviceTakesAreDecimatedAndRateGroupsStagger) {
    // Two sensors of rate group 1.
    for (const char* name : {"Temperature.sds", "Force.sds"}) {
        std::unique_ptr<SensorDataSheet> sheet = Sheet(Staged(name));
        // The group is part of the sheet, so changed copies are written to the test's folder and
        // given to the simulator as the sensors' images.
        sheet->rateGroup = 1;
        WriteSheet(*sheet, dir_ / name);
    }
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + (dir_ / "Temperature.sds").string() + " size=2");
    Control("sensor 0 1 image=" + (dir_ / "Force.sds").string() + " size=2");
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    device->DetectSensors(false);
    PlindoSensor* a = Sensor(1000);
    PlindoSensor* b = Sensor(1001);
    ASSERT_TRUE(a && b);

    a->SetSamplePeriod(45);
    b->SetSamplePeriod(1);
    ASSERT_EQ(device->PrepareSampling(), 0);
    // 45 s is sampled as 5 s, the 5000000 microseconds in the status, with a decimation of 9: 9 *
    // 5 = 45. A decimation of 0 means the device's period is used as it is.
    EXPECT_EQ(a->GetDecimation(), 9);
    EXPECT_EQ(b->GetDecimation(), 0);
    EXPECT_NE(Status().find("device 0 periods 5000000,1000000"), std::string::npos) << Status();
    // Periods from 1 ms up go in whole milliseconds, below in microseconds.
    a->SetSamplePeriod(0.0005);
    b->SetSamplePeriod(0.5);
    ASSERT_EQ(device->PrepareSampling(), 0);
    EXPECT_NE(Status().find("device 0 periods 500,500000"), std::string::npos) << Status();
    // Ends the preparation made above, before a real run is set up on the same interface.
    device->StopSampling(0);

    a->SetSamplePeriod(1);
    b->SetSamplePeriod(1);
    BeginRun();
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    EXPECT_EQ(a->GetStartOffset(), 0.0);
    // Two sensors of one group at 1 s are spread over the period: the second starts 1 / 2 = 0.5 s
    // after the first.
    EXPECT_EQ(b->GetStartOffset(), 0.5);
    // The start request and the clock steps reach devicesim on different sockets: step only once it streams.
    EXPECT_TRUE(testsupport::WaitFor("device 0 streaming",
                                     [&] { return Status().find("device 0 streaming") != std::string::npos; }));
    ASSERT_NE(Status().find("device 0 streaming"), std::string::npos) << Status();
    // Start frames 70 and 570: at 400 ms only the first port has sampled.
    Control("step 400");
    PollUntil([&](int) { return !Samples(a->FindMeasurement(0)).empty(); });
    EXPECT_EQ(Samples(a->FindMeasurement(0)).size(), 1u);
    EXPECT_TRUE(Samples(b->FindMeasurement(1)).empty());
    // The clock is now at 600 ms, past the second port's first sample at 570 and before the first
    // port's next one at 1070.
    Control("step 200");
    PollUntil([&](int) { return !Samples(b->FindMeasurement(1)).empty(); });
    ASSERT_EQ(Samples(b->FindMeasurement(1)).size(), 1u);
    // The start offset is part of the sample's time, so the first sample of this sensor is at 0.5
    // and not at 0.
    EXPECT_EQ(Samples(b->FindMeasurement(1))[0].values[0], 0.5);
}

TEST_F(PlindoProcess, ASkyvaneLinkSamplesEverySecondWithDecimation) {
    Control("skyvane COM9 set-port=1 size=2 image=" + Staged("Temperature.sds"));
    auto device = std::make_unique<PlindoInterface>(host_, host_);
    // Connect isn't used here because it opens index 0; the serial link has an index of its own.
    ASSERT_TRUE(device->Initialize(kSerialLinkIndex, kInvalidLinkHandle, 0));
    EXPECT_EQ(device->DeviceType(), PlindoInterface::kSkyvane);
    PlindoInterface* link = device.get();
    host_->AddInterface(std::move(device));
    link->DetectSensors(false);
    PlindoSensor* s = Sensor(1000);
    ASSERT_NE(s, nullptr);
    s->SetSamplePeriod(2.5);
    ASSERT_EQ(link->PrepareSampling(), 0);
    // The link keeps its period of 1 s, so 2.5 s can't be met exactly and becomes a decimation of
    // 2. The 0.5 s below is shorter than the link's period and gives 0, no decimation.
    EXPECT_EQ(s->GetDecimation(), 2);
    EXPECT_NE(Status().find("skyvane COM9 period 1000000"), std::string::npos) << Status();
    s->SetSamplePeriod(0.5);
    ASSERT_EQ(link->PrepareSampling(), 0);
    EXPECT_EQ(s->GetDecimation(), 0);
    link->StopSampling(0);
    // The interface is taken from the host before the serial link it uses is reset.
    host_->RemoveInterface(link);
    ResetSerialLink(true);
}

TEST_F(PlindoProcess, TheDataloggersStartAndStopKeysReachTheDataModel) {
    Control("plug 0 product=6");
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->Info().logFiles);
    Control("event 0 8");
    device->Service();
    Control("event 0 9");
    Control("event 0 3");
    device->Service();
    device->Service();
    // Three events lead to two commands: 8 gives the 1, and of 9 and 3 together just one gives the
    // 2.
    EXPECT_EQ(host_->remoteCommands, (std::vector<int>{1, 2}));
    device->SetBusy(true);
    Control("event 0 8");
    device->Service();  // busy: nothing
    EXPECT_EQ(host_->remoteCommands.size(), 2u);
}

// At namespace scope so that the beep callback can count without a capture. It outlives the test,
// which therefore sets it to zero first.
int g_beeps = 0;

TEST_F(PlindoProcess, TheServiceChordForcesTheUpdateWithTheSensorsCalibrationRegion) {
    // Store and sensor hold the same sheet, so no version difference can cause an update: what
    // happens below is due to the keys alone.
    fs::copy_file(Staged("Temperature.sds"), StoreFile(kInterfaceTemperature));
    host_->Folder().Scan(store_);
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2");
    Control("sensor 0 1 present=0");
    g_beeps = 0;
    // Reports Control, Shift and U as held down for as long as these callbacks are installed,
    // which covers both the connection and the detection.
    SetServiceKeys({[](int key) { return key == kKeyControl || key == kKeyShift || key == kKeyU; }, [] { ++g_beeps; }});
    PlindoInterface* device = Connect();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->TakeFirmwareOutdated());  // the chord at connection: upgrade offered whatever the versions
    // Taking the flag clears it, so the upgrade is offered once per connection.
    EXPECT_FALSE(device->TakeFirmwareOutdated());
    device->DetectSensors(false);
    // Removes the callbacks as soon as detection is done; left in place, they would report the
    // chord to later tests in the same process.
    SetServiceKeys({});
    EXPECT_EQ(g_beeps, 2);
    EXPECT_TRUE(host_->Shown(u"LoadSensorDataSheet: Need to update the sensor data sheet."));
    // The region's four 16.16 coefficients (the simulated sensor holds 0, 1, 0, 0).
    const MeasurementDefinition* celsius = Sensor(1000)->FindMeasurement(0);
    // The sheet's own points (0,0) and (1,25) would give 0, 0, 1, 25. Finding 0, 1, 0, 0 shows
    // that the values come from the sensor's region.
    EXPECT_EQ(celsius->constants[0], 0.0);
    EXPECT_EQ(celsius->constants[1], 1.0);
    EXPECT_EQ(celsius->constants[2], 0.0);
    EXPECT_EQ(celsius->constants[3], 0.0);
}

}  // namespace
