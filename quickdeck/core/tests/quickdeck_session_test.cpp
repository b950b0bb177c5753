// The measurement session: against a devicesim process on the stepped clock (plugging, settling,
// unplugging, the sensor filter, late measurements, saving and restoring), and without a device (the
// data services' identity, the file it writes for no sensor, files it refuses or reads without a sensor).
#include "quickdeck/QuickdeckSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/DataStore.h"
#include "dotqd_test_runs.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
using qdtest::kQuickdeckKind;
constexpr int kTemperatureId = 136;

std::string Staged(const char* name) { return std::string(VX_DATASHEET_DIR) + "/" + name; }

struct Seen {
    int measurementId;
    double time;
    double value;
};

class RecordingObserver : public SessionObserver {
public:
    void OnSample(int measurementId, SampleRecord* sample) override {
        seen.push_back({measurementId, sample->values[0], sample->values[1]});
    }
    std::vector<Seen> seen;
};

// A fresh folder with the settings store and the datasheet store (the staged sheets), the program's
// English texts and the installed manual clock; the session is made once the store is there.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Short: the device sockets live below it.
        dir_ = fs::temp_directory_path() / ("qds_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::hash<std::string>{}(info->name()) % 100000));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "datasheets");
        for (const char* s : {"Temperature.sds", "Force.sds"}) fs::copy_file(Staged(s), dir_ / "datasheets" / s);
        platform::registry::SetStoreFolder(dir_ / "store");
        WString store((dir_ / "datasheets").u16string().c_str());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
        SetAcquisitionStopping(false);
    }
    void TearDown() override {
        session_.reset();
        LanguageResources::Instance().SetSource(nullptr);
        platform::registry::SetStoreFolder({});
        ResetLinkStateForTests();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    QuickdeckSession& Session() {
        if (!session_) session_ = std::make_unique<QuickdeckSession>(&observer_, -1);
        return *session_;
    }
    // A whole file as the frame writes it: the session's fields, then an empty screen record.
    std::string SaveFile(const fs::path& path) {
        TaggedFile root;
        EXPECT_EQ(root.Open(WString(platform::FromHostPath(path)), true), 0);
        EXPECT_EQ(Session().Save(root, kQuickdeckKind), 0);
        TaggedFile screen;
        screen.Create(0, false);
        root.WriteRecord(6000, screen);
        EXPECT_EQ(root.Close(), 0);
        return testsupport::ReadFile(path);
    }
    int LoadFile(const fs::path& path) {
        TaggedFile root;
        if (root.Open(WString(platform::FromHostPath(path)), false) != 0) return 1;
        return Session().Load(root, kQuickdeckKind);
    }
    int LoadBytes(const std::string& bytes) {
        const fs::path path = dir_ / "in.qd";
        testsupport::WriteFile(path, bytes);
        return LoadFile(path);
    }

    fs::path dir_;
    testsupport::TextTable texts_;
    testsupport::InstalledClock clock_;
    RecordingObserver observer_;
    std::unique_ptr<QuickdeckSession> session_;
};

// The session with a devicesim process sharing the settings store.
class SessionOnDevices : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        std::string error;
        ASSERT_TRUE(
            sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir_ / "devices", dir_ / "store"), &error))
            << error;
    }
    void TearDown() override {
        session_.reset();
        sim_.Stop();
        SessionFixture::TearDown();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // A Voltvane with the temperature sensor on port 0, found and current, sampling at 10 Hz.
    void PlugTemperature() {
        Control("plug 0 product=5");
        Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
        ASSERT_EQ(Session().CheckSensors(), QuickdeckSession::kChanged);
        auto* sensor = dynamic_cast<PlindoSensor*>(Session().CurrentSensor());
        ASSERT_NE(sensor, nullptr);
        sensor->SetSamplePeriod(0.1);
    }
    // Polls (the link's reader thread works in real time) until `done` holds, or a poll fails; fails once
    // the program had boundMs of its own time without it (by default only a hang gets there).
    ::testing::AssertionResult PollUntil(const std::function<bool()>& done,
                                         uint32_t boundMs = testsupport::kHangBoundMs) {
        bool failed = false;
        const ::testing::AssertionResult waited = testsupport::WaitForStepping(
            "the state the check waits for", [&] { return failed || done(); },
            [&] {
                failed = !Session().Poll();
                if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            boundMs);
        if (!waited) return waited;
        return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "a poll failed first";
    }
    // How long a step of the device's stepped clock may take to bring its sample through the reader thread,
    // in the program's own time: a step that brought none by then brought none at all (the stream starts).
    static constexpr uint32_t kStepSampleMs = 1000;
    // The running run up to n stored samples: the device moves on a sample period at a time (a step may
    // bring none while the stream starts).
    void RecordSamples(int n) {
        RunSeries* run = Session().CurrentRun();
        ASSERT_NE(run, nullptr);
        // A step waits long enough for its sample to come through the reader thread, so that no second
        // step overtakes it.
        for (int steps = 0; run->Count() < n && steps < 3 * n; ++steps) {
            const int before = run->Count();
            Control("step 100");
            PollUntil([&] { return run->Count() > before; }, kStepSampleMs);
        }
        ASSERT_EQ(run->Count(), n);
    }
    // A run of exactly n stored samples, stopped.
    void RecordRun(int n) {
        ASSERT_TRUE(Session().Start(0));
        RecordSamples(n);
        ASSERT_TRUE(Session().Stop());
    }

    testsupport::DevicesimLauncher sim_;
};

TEST_F(SessionOnDevices, StatusFollowsInterfacesAndSensorsBeingPlugged) {
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kNoInterface);
    EXPECT_EQ(Session().SensorName(), WString(u"No Sensor"));
    SessionIcon blank = Session().MakeSensorIcon();
    ASSERT_NE(blank.monochrome, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(blank.monochrome, blank.monochrome + 32), std::vector<uint8_t>(32, 0));

    Control("plug 0 product=5");
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kNoSensorPlugged);
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2");
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kChanged);
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kSame);
    ASSERT_NE(Session().CurrentInterface(), nullptr);
    EXPECT_EQ(Session().CurrentInterface()->DeviceIndex(), 0);
    EXPECT_EQ(Session().CurrentSensor()->GetId(), QuickdeckSession::kFirstSensorKey);
    EXPECT_NE(Session().SensorName(), WString(u"No Sensor"));
    // Both measurements of the sheet are recorded; the one shown by default is current.
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->measurements.size(), 2u);
    EXPECT_GE(Session().CurrentMeasurementId(), 0);
    EXPECT_FALSE(Session().MeasurementUnits().IsEmpty());
    EXPECT_LT(Session().TypicalMinimum(), Session().TypicalMaximum());
}

TEST_F(SessionOnDevices, SettlingShowsSamplesAtTimeZeroAndStoresFromItsEnd) {
    PlugTemperature();
    EXPECT_EQ(Session().SettlingLeft(), 0u);
    ASSERT_TRUE(Session().Start(2000));
    EXPECT_EQ(Session().SettlingLeft(), 2000u);
    EXPECT_EQ(Session().RunCounter(), 1);
    EXPECT_EQ(Session().SensorFilter(), kTemperatureId);  // the first run keeps to this sensor
    RunSeries* run = Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Name(), WString(u"Run 1"));
    Control("step 1000");
    ASSERT_TRUE(PollUntil([&] { return observer_.seen.size() >= 10; }));
    EXPECT_TRUE(Session().IsSettling());
    for (const Seen& s : observer_.seen) EXPECT_EQ(s.time, 0);
    EXPECT_EQ(run->Count(), 0);
    clock_.Advance(500);
    EXPECT_EQ(Session().SettlingLeft(), 1500u);

    clock_.Advance(1500);
    Control("step 300");
    ASSERT_TRUE(PollUntil([&] { return run->Count() >= 3; }));
    EXPECT_FALSE(Session().IsSettling());
    EXPECT_EQ(run->TimeAt(0), 0);
    EXPECT_NEAR(run->TimeAt(1), 0.1, 1e-9);
    EXPECT_NEAR(run->TimeAt(2), 0.2, 1e-9);
    EXPECT_EQ(Session().SettlingLeft(), 0u);
    // Each measurement's current run, by id: the shown one's is the current run.
    EXPECT_EQ(Session().RunOfMeasurement(Session().CurrentMeasurementId()), run);
    RunSeries* other = Session().RunOfMeasurement(1 - Session().CurrentMeasurementId());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, run);
    EXPECT_EQ(other->Count(), run->Count());
    EXPECT_EQ(Session().RunOfMeasurement(7), nullptr);
    EXPECT_TRUE(Session().IsUnsaved());
    EXPECT_TRUE(Session().Stop());
}

TEST_F(SessionOnDevices, UnpluggingMidRunFailsThePollAndKeepsTheRuns) {
    PlugTemperature();
    RecordRun(2);
    ASSERT_TRUE(Session().Start(0));
    RecordSamples(3);
    Control("unplug 0");
    bool polled = true;
    EXPECT_TRUE(testsupport::WaitForStepping(
        "a failed poll", [&] { return !polled; },
        [&] {
            polled = Session().Poll();
            if (polled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));
    Session().Stop();
    // The interface goes; its sensor with data stays, current, with both runs.
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kNoInterface);
    EXPECT_EQ(Session().InterfaceCount(), 0);
    ASSERT_NE(Session().CurrentSensor(), nullptr);
    EXPECT_FALSE(Session().CurrentSensor()->IsReady());
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->measurements.front()->runs.size(), 2u);
    EXPECT_EQ(record->measurements.front()->runs[0]->Count(), 2);
    EXPECT_EQ(record->measurements.front()->runs[1]->Count(), 3);
}

// The person's Stop with samples the device sent but no poll took yet (some held, some still on their way):
// the run holds every sample of the stream devicesim records, at the times it sent them.
TEST_F(SessionOnDevices, AStopKeepsEverySampleTheDeviceSent) {
    PlugTemperature();
    ASSERT_TRUE(Session().Start(0));
    RecordSamples(3);
    RunSeries* run = Session().CurrentRun();
    Control("step 500");
    ASSERT_TRUE(Session().Stop());
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim_.Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("usb0/0");
    ASSERT_GE(sent.size(), 8u);
    ASSERT_EQ(run->Count(), static_cast<int>(sent.size()));
    for (int i = 0; i < run->Count(); ++i)
        EXPECT_NEAR(run->TimeAt(i), double(sent[i].timeUs - sent[0].timeUs) * 1e-6, 1e-6) << i;
}

TEST_F(SessionOnDevices, AfterARunAnotherKindOfSensorIsNeverCurrent) {
    PlugTemperature();
    RecordRun(1);
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 present=0");
    Control("sensor 0 1 image=" + Staged("Force.sds") + " size=2");
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kNoneCurrent);
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kNoneCurrent);
    // The temperature sensor with its run stays the one shown.
    ASSERT_NE(Session().CurrentSensor(), nullptr);
    EXPECT_EQ(dynamic_cast<PlindoSensor*>(Session().CurrentSensor())->GetSensorId(), kTemperatureId);
    // Plugged again, it is current on its interface again.
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 present=1");
    EXPECT_EQ(Session().CheckSensors(), QuickdeckSession::kChanged);
    EXPECT_TRUE(Session().CurrentSensor()->IsReady());
}

TEST_F(SessionOnDevices, AMeasurementRegisteredAfterTwoRunsGetsTwoEmptyRunsOfTheSameNames) {
    PlugTemperature();
    RecordRun(1);
    RecordRun(2);
    Control("sensor 0 1 image=" + Staged("Temperature.sds") + " size=2");
    Session().CheckSensors();
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->measurements.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
        const MeasurementRecord& late = *record->measurements[i];
        EXPECT_EQ(late.measurementKey >> 16, QuickdeckSession::kFirstSensorKey + 1);
        ASSERT_EQ(late.runs.size(), 2u);
        EXPECT_EQ(late.runs[0]->Name(), WString(u"Run 1"));
        EXPECT_EQ(late.runs[1]->Name(), WString(u"Run 2"));
        EXPECT_EQ(late.runs[0]->Count() + late.runs[1]->Count(), 0);
    }
}

TEST_F(SessionOnDevices, SaveResetLoadRestoresSensorKeyRunsAndCounterWithoutADevice) {
    PlugTemperature();
    RecordRun(3);
    RecordRun(0);
    const int key = Session().CurrentSensor()->GetId();
    const WString name = Session().SensorName();
    const int measurement = Session().CurrentMeasurementId();
    std::vector<double> values;
    for (int i = 0; i < 3; ++i)
        values.push_back(Session().FindRecord(kTemperatureId)->measurements[0]->runs[0]->ValueAt(i));

    // A save that fails leaves the data unsaved.
    ASSERT_TRUE(Session().IsUnsaved());
    TaggedFile notOpen;
    EXPECT_EQ(Session().Save(notOpen, kQuickdeckKind), QuickdeckFile::kWriteFailed);
    EXPECT_TRUE(Session().IsUnsaved());

    const fs::path file = dir_ / "saved.qd";
    SaveFile(file);
    EXPECT_FALSE(Session().IsUnsaved());
    Session().Reset(false);
    sim_.Stop();
    EXPECT_EQ(Session().Records().size(), 0u);
    EXPECT_EQ(Session().CurrentSensor(), nullptr);

    ASSERT_EQ(LoadFile(file), QuickdeckFile::kOk);
    ASSERT_NE(Session().CurrentSensor(), nullptr);
    EXPECT_FALSE(Session().CurrentSensor()->IsReady());
    EXPECT_EQ(Session().CurrentSensor()->GetId(), key);
    EXPECT_EQ(Session().SensorName(), name);
    // The measurement shown is the sensor's first one shown by default, as it was before the save.
    const MeasurementDefinition* shown = Session().CurrentSensor()->FirstDefinition();
    while (shown && !shown->shownByDefault) shown = shown->next;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Session().CurrentMeasurementId(), shown->id);
    EXPECT_EQ(Session().CurrentMeasurementId(), measurement);
    EXPECT_EQ(Session().RunCounter(), 2);
    EXPECT_EQ(Session().SensorFilter(), kTemperatureId);
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->measurements.size(), 2u);
    for (const auto& m : record->measurements) {
        EXPECT_EQ(m->measurementKey >> 16, key);
        ASSERT_EQ(m->runs.size(), 2u);
        EXPECT_EQ(m->runs[0]->Count(), 3);
        EXPECT_EQ(m->runs[1]->Count(), 0);
    }
    // The first run is selected; its samples came back.
    RunSeries* run = Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Name(), WString(u"Run 1"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(record->measurements[0]->runs[0]->TimeAt(i), 0.1 * i, 1e-12);
        EXPECT_EQ(record->measurements[0]->runs[0]->ValueAt(i), values[size_t(i)]);
    }
    EXPECT_TRUE(Session().NextRun());
    EXPECT_EQ(Session().CurrentRun()->Name(), WString(u"Run 2"));
}

TEST_F(SessionOnDevices, TheTemperatureSensorWithAThreeSampleAndAnEmptyRunMatchesTheGoldenFile) {
    PlugTemperature();
    RecordRun(3);
    RecordRun(0);
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(SaveFile(dir_ / "golden.qd"),
                                                "quickdeck/core/tests/golden/temperature-two-runs.qd"));
}

// Manual series: a spot reads every measurement and lands on each one's current series; the last spot
// goes from all of them; outside a run of mode 1 neither happens.
TEST_F(SessionOnDevices, ManualSpotsLandOnEveryMeasurementAndTheLastOneGoesFromAll) {
    PlugTemperature();
    double value = -1;
    EXPECT_FALSE(Session().RecordManualPoint(1, 2, &value));  // mode 0
    ASSERT_TRUE(Session().SetSeriesMode(1));
    EXPECT_EQ(Session().CurrentKeyedSeries(), nullptr);       // no series yet
    EXPECT_FALSE(Session().RecordManualPoint(1, 2, &value));  // no run
    ASSERT_TRUE(Session().Start(0));
    EXPECT_FALSE(Session().SetSeriesMode(0));
    KeyedSeries* current = Session().CurrentKeyedSeries();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->name, WString(u"Run 1"));
    EXPECT_EQ(Session().CurrentRun(), nullptr);
    EXPECT_EQ(Session().RunOfMeasurement(0), nullptr);
    Control("step 500");

    ASSERT_TRUE(Session().RecordManualPoint(10, 20, &value));
    ASSERT_TRUE(Session().RecordManualPoint(-30, 400, &value));
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->measurements.size(), 2u);
    for (const auto& m : record->measurements) {
        ASSERT_NE(m->currentSeries, nullptr);
        ASSERT_EQ(m->currentSeries->points.size(), 2u);
        EXPECT_EQ(m->currentSeries->points[0].firstKey, 10);
        EXPECT_EQ(m->currentSeries->points[0].secondKey, 20);
        EXPECT_EQ(m->currentSeries->points[1].firstKey, -30);
        EXPECT_EQ(m->currentSeries->points[1].secondKey, 400);
    }
    // The value handed back is the selected measurement's; the other's reading is its own.
    EXPECT_EQ(value, current->points[1].value);
    const double c = record->measurements[0]->currentSeries->points[1].value;
    const double f = record->measurements[1]->currentSeries->points[1].value;
    EXPECT_NEAR(f, c * 1.8 + 32, 0.2);

    EXPECT_FALSE(Session().RemoveLastPoint());
    for (const auto& m : record->measurements) {
        ASSERT_EQ(m->currentSeries->points.size(), 1u);
        EXPECT_EQ(m->currentSeries->points[0].firstKey, 10);
    }
    ASSERT_TRUE(Session().Stop());
    Session().RemoveLastPoint();  // no run: nothing goes
    EXPECT_EQ(record->measurements[0]->currentSeries->points.size(), 1u);
    EXPECT_FALSE(Session().RecordManualPoint(1, 2, &value));
}

// A reading that fails part of the way stores the spot for no measurement, so that the series keep one
// length: here the document holds a third measurement the plugged sensor cannot read.
TEST_F(SessionOnDevices, ASpotWhoseReadingFailsLandsOnNoMeasurement) {
    QuickdeckContent content;
    content.programKind = kQuickdeckKind;
    QuickdeckSensor& stored = content.sensors.emplace_back();
    stored.sensorId = kTemperatureId;
    for (int32_t id : {0, 1, 7}) stored.measurements.emplace_back().measurementId = id;
    const fs::path file = dir_ / "three.qd";
    ASSERT_EQ(QuickdeckFile::Save(WString(platform::FromHostPath(file)), content), QuickdeckFile::kOk);
    ASSERT_EQ(LoadFile(file), QuickdeckFile::kOk);
    PlugTemperature();
    ASSERT_TRUE(Session().SetSeriesMode(1));
    ASSERT_TRUE(Session().Start(0));
    // The document held no series: the new one is current all the same.
    ASSERT_NE(Session().CurrentKeyedSeries(), nullptr);
    Control("step 500");
    double value = -1;
    EXPECT_FALSE(Session().RecordManualPoint(10, 20, &value));
    EXPECT_EQ(value, -1);
    const SensorRecord* record = Session().FindRecord(kTemperatureId);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(record->measurements.size(), 3u);
    for (const auto& m : record->measurements) {
        ASSERT_NE(m->currentSeries, nullptr) << m->measurementId;
        EXPECT_TRUE(m->currentSeries->points.empty()) << m->measurementId;
    }
    ASSERT_TRUE(Session().Stop());
    // Nor did it hold runs: the first timed run is current too, so that its samples are stored.
    ASSERT_TRUE(Session().SetSeriesMode(0));
    ASSERT_TRUE(Session().Start(0));
    EXPECT_NE(Session().CurrentRun(), nullptr);
    Session().Stop();
}

TEST_F(SessionFixture, TheSessionAnswersForItsDataServicesAndIsNeverDeletedByRelease) {
    QuickdeckSession& s = Session();
    void* out = nullptr;
    EXPECT_EQ(s.QueryInterface(platform::com::IID_IUnknown, &out), platform::com::S_OK);
    EXPECT_EQ(out, static_cast<IZarvoDataServices*>(&s));
    EXPECT_EQ(s.QueryInterface(IID_IZarvoDataServices, &out), platform::com::S_OK);
    EXPECT_EQ(s.RefCount(), 2u);
    EXPECT_EQ(s.QueryInterface(platform::com::IID_IClassFactory, &out), platform::com::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s.Release(), 1u);
    EXPECT_EQ(s.Release(), 0u);
    EXPECT_EQ(s.Release(), 0u);
    EXPECT_FALSE(s.Detect());
    EXPECT_EQ(GetUsbDeviceMask(), QuickdeckSession::kUsbDeviceMask);
    // Slots outside the table are ignored.
    SampleRecord sample{2, {1, 2}};
    for (int slot : {-1, 200, 1 << 30}) {
        EXPECT_EQ(s.AddSample(slot, &sample), 0);
        EXPECT_EQ(s.RemoveMeasurement(slot), 0);
    }
    EXPECT_TRUE(observer_.seen.empty());
}

TEST_F(SessionFixture, ASessionWithoutASensorWritesTheSeventySixByteFile) {
    const std::string bytes = SaveFile(dir_ / "empty.qd");
    ASSERT_EQ(bytes.size(), 76u);
    EXPECT_EQ(bytes.substr(0, 7), std::string("\xFF\xFE\x4A\x00\x00\x00\x00", 7));
    EXPECT_EQ(bytes.substr(61), std::string("\x07\x00\x00\x00\x12\x00\x70\x17\xFF\xFE\x05\x00\x00\x00\x00", 15));
}

// Files the session reads: refused ones change nothing; a record without a sensor id keeps its data and
// makes no sensor.
TEST_F(SessionFixture, ReaderRowsOnTheSession) {
    using qdtest::Head;
    using qdtest::Long;
    using qdtest::Nested;
    using qdtest::Record;
    const qdtest::Bytes measurement = Long(2001, 0) + qdtest::RunBytes(0, u"Run 1", {0.5}, {21.5}, 1);
    struct Row {
        const char* what;
        qdtest::Bytes file;
        int result;
        size_t records;
    };
    const Row rows[] = {
        {"another signature", Record(0, qdtest::Text(1, u"Zarvo Snap Desk!") + Long(2, kQuickdeckKind)),
         QuickdeckFile::kRefused, 0},
        {"another kind", Record(0, Head(1130001)), QuickdeckFile::kRefused, 0},
        {"no sensor id", Record(0, Head() + Nested(1000, 0, Nested(2000, 0, measurement))), QuickdeckFile::kOk, 1},
    };
    for (const Row& row : rows) {
        Session().Reset(false);
        EXPECT_EQ(LoadBytes(row.file), row.result) << row.what;
        EXPECT_EQ(Session().Records().size(), row.records) << row.what;
        EXPECT_EQ(Session().CurrentSensor(), nullptr) << row.what;
        EXPECT_EQ(Session().StoredSensorCount(), 0) << row.what;
    }
    // The record without a sensor keeps its run.
    ASSERT_EQ(Session().Records().size(), 1u);
    const SensorRecord& kept = *Session().Records().front();
    ASSERT_EQ(kept.measurements.size(), 1u);
    ASSERT_EQ(kept.measurements[0]->runs.size(), 1u);
    EXPECT_EQ(kept.measurements[0]->runs[0]->ValueAt(0), 21.5);
    EXPECT_EQ(Session().SensorName(), WString(u"No Sensor"));
}

}  // namespace
