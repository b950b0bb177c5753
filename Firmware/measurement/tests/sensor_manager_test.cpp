// The sensor manager on a simulated sensor link: plug detection from the port's datasheet, a run from
// start to stop feeding the link's records to the sensor, unplugging after a run, names and numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_sensor_link.h"
#include "record_io.h"
#include "sensor_fixture.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "platform/bytes.h"
#include "platform/file.h"

namespace {

// Drives the real manager against simulated port channels. A test changes a channel's presence,
// memory or stream, then calls Poll to have plugging noticed, or ServiceSensorPorts and
// ProcessSampling to move records. Hooks count attachments and detachments and answer whether the
// experiment is untitled.
class FwSensorManager : public fwtest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        ASSERT_TRUE(fw::CreateFlashDisk());
        host_.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
        fw::SetHost(&host_);
        ASSERT_EQ(fw::PortLinks().BindLink(0, 4), 4);
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(std::string(VX_DATASHEET_DIR) + "/Temperature.sds", 8192, &bytes).ok());
        sheet_.assign(bytes.begin(), bytes.end());
        // A sheet begins with its sensor id, low byte first; the tests compare attached sensors
        // with this value instead of a fixed number.
        temperatureId_ = platform::LoadLe16(sheet_.data());
        // Every channel starts unplugged, so a test sees just the sensors it plugs in itself.
        for (auto& c : host_.channels) c.present = false;
        // These hooks capture the fixture, and they are set before the manager starts so that they
        // are in place from its first action on.
        fw::Hooks().app.sensorAttached = [this](int32_t) { ++attached_; };
        fw::Hooks().app.sensorDetached = [this](int32_t) { ++detached_; };
        fw::Hooks().isUntitled = [this] { return untitled_; };
        manager_ = fw::StartSensorManager(nullptr);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        fw::EndSensorManager();
        // The hooks hold pointers to this fixture and to locals of the test body, so they must be
        // gone before the next test. They are replaced after the manager has ended, which leaves
        // them in place while it shuts down.
        fw::Hooks() = fw::MeasurementHooks{};
        for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->Close();
        fw::Sampling().samplingActive = 0;
        fw::PortLinks().UnbindLink(0);
        fw::SetHost(nullptr);
        fw::ClearDataSheetIndex();
        SensorTest::TearDown();
    }
    // Changes the simulated port alone; the manager learns of the sensor at the next Poll. The
    // channel gets its own copy of the Temperature sheet, so a test may overwrite it.
    void Plug(int port) {
        host_.channels[port].present = true;
        host_.channels[port].memory = sheet_;
    }
    // The tick's appends and the idle step's processing until the link has nothing more.
    void RunUntilDrained() {
        // The bound keeps a run that never drains from hanging the test. Reaching it raises no
        // failure here, so the caller's own checks on counts have to show it.
        for (int spin = 0; spin < 1000; ++spin) {
            fw::ServiceSensorPorts();
            ASSERT_EQ(manager_->ProcessSampling(), 0);
            bool empty = true;
            for (auto& c : host_.channels) empty = empty && c.stream.empty();
            // Bytes wait in two places: the link's stream until ServiceSensorPorts fetches them,
            // then the port's queue until ProcessSampling takes them. Both must be empty. Of the
            // queues just that of port 1 is looked at, so use this helper for runs on port 1.
            if (empty && fw::GetSensorPort(1)->QueuedBytes() == 0) return;
        }
    }

    fwtest::FakeSensorLinks host_;
    std::vector<uint8_t> sheet_;
    uint16_t temperatureId_ = 0;
    fw::SensorManager* manager_ = nullptr;
    int attached_ = 0, detached_ = 0;
    bool untitled_ = true;
};

TEST_F(FwSensorManager, StartUpFillsTheDatasheetStore) {
    EXPECT_FALSE(fw::DataSheetIndex().empty());
    // Nothing is plugged in here, so the sheet can be found by id before its sensor has ever been
    // seen.
    EXPECT_NE(fw::LoadDataSheetById(temperatureId_), nullptr);
}

TEST_F(FwSensorManager, TemperatureRunOfTenSecondsAtTenHertzThenUnplugged) {
    Plug(1);
    EXPECT_EQ(manager_->Poll(), 0);
    fw::Sensor* s = manager_->FindSensorByPort(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sensorId, temperatureId_);
    EXPECT_EQ(s->sensorNumber, fw::kFirstSensorNumber);
    EXPECT_EQ(attached_, 1);
    // The test pushes two bytes per sample below, which is right only for this record size.
    ASSERT_EQ(s->recordSize, 2);
    s->SetSamplePeriod(0.1);

    // 10 s at 10 Hz: 100 records from the link.
    std::vector<uint16_t> counts;
    // The counts run from 7 to 300 * 99 + 7 = 29707, so they fit 16 bits, and their steps change
    // both bytes; a swapped or lost byte would show in the values.
    for (int i = 0; i < 100; ++i) counts.push_back(uint16_t(300 * i + 7));
    for (uint16_t c : counts) {
        host_.channels[1].stream.push_back(uint8_t(c));
        host_.channels[1].stream.push_back(uint8_t(c >> 8));
    }
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    EXPECT_TRUE(manager_->IsRunning());
    // The port's period is in microseconds: 0.1 s becomes 100000.
    EXPECT_EQ(fw::GetSensorPort(1)->Period(), 100000u);
    EXPECT_EQ(manager_->Poll(), 1);  // no port watching during a run
    RunUntilDrained();
    ASSERT_EQ(manager_->StopSampling(), 0);
    // A run can be stopped once. Without a run, both stopping and processing answer -1 rather than
    // 0.
    EXPECT_EQ(manager_->StopSampling(), -1);
    EXPECT_EQ(manager_->ProcessSampling(), -1);

    // The reference is used again after the unplugging below, so the sensor has to keep the same
    // source object while it is detached.
    fw::SensorDataSource& raw = *s->GetMeasurementSource(s->firstRaw->id);
    ASSERT_EQ(raw.GetCount(1), 100);
    float rows[100][2];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(raw.ReadPoints(position, 1, &rows[0][0], 100, got));
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(rows[i][0], 0.1 * i, 1e-4) << i;
        // Column 0 is the time from the run's start and column 1 the converted count. The first
        // count, 7, gives about 0.0021 and the last, 29707, about 9.066.
        EXPECT_NEAR(rows[i][1], counts[size_t(i)] * 32768.0 / 107374184.0, 1e-6) << i;
    }

    // Unplugged after the run it stays, detached, with its data; plugged again it is the same sensor.
    untitled_ = false;
    // The experiment now counts as titled and the sensor holds a run. An untitled experiment
    // without data loses its sensor instead, as a later test checks.
    host_.channels[1].present = false;
    manager_->Poll();
    EXPECT_EQ(manager_->FindSensorByPort(1), nullptr);
    EXPECT_EQ(manager_->FindSensorById(temperatureId_), s);
    EXPECT_EQ(s->port, -1);
    EXPECT_EQ(detached_, 1);
    EXPECT_EQ(raw.GetCount(1), 100);
    Plug(1);
    manager_->Poll();
    EXPECT_EQ(manager_->FindSensorByPort(1), s);
    // Still one sensor: plugging in again reattached the detached one and did not add a second
    // with the same id.
    EXPECT_EQ(manager_->sensors.size(), 1u);
}

// A sensor pulled, or swapped for another between two looks, while sampling: the run stops at the first
// records its port streams afterwards, keeps what came before, says which sensor went, and the port is
// read again once the run is over.
TEST_F(FwSensorManager, ASensorPulledOrSwappedWhileSamplingStopsTheRunKeepingWhatCameBefore) {
    std::string motion;
    ASSERT_TRUE(platform::ReadWholeFile(std::string(VX_DATASHEET_DIR) + "/MotionSensor.sds", 8192, &motion).ok());
    struct Case {
        const char* what;
        bool swapped;
    };
    // Both cases share one fixture, so the end of the loop body has to undo what a case leaves
    // behind.
    for (const Case& c : {Case{"pulled", false}, Case{"swapped", true}}) {
        SCOPED_TRACE(c.what);
        untitled_ = false;
        Plug(1);
        manager_->Poll();
        fw::Sensor* s = manager_->FindSensorByPort(1);
        ASSERT_NE(s, nullptr);
        s->SetSamplePeriod(0.1);
        std::u16string named;
        int32_t portNamed = 0;
        fw::Hooks().showSensorMessage = [&](uint32_t id, const char16_t* name, int32_t portNumber) {
            EXPECT_EQ(id, fw::texts::kTextSensorChangedWhileSampling);
            named = name;
            portNamed = portNumber;
        };
        ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
        for (int i = 0; i < 10; ++i) host_.channels[1].stream.insert(host_.channels[1].stream.end(), {uint8_t(i), 1});
        // Draining before the change puts these ten records into the sensor first, which is what
        // makes the count of exactly 10 below certain.
        RunUntilDrained();

        if (c.swapped) {
            host_.channels[1].memory.assign(motion.begin(), motion.end());
            fw::Kernel().millisecondCounter += 1000;  // the id is asked once a second
        } else {
            host_.channels[1].present = false;
        }
        // What the port streams now is no sensor's measurement.
        for (int i = 0; i < 10; ++i) host_.channels[1].stream.insert(host_.channels[1].stream.end(), {0, 0});
        // The result of ProcessSampling is not asserted, since the run is expected to end inside
        // this loop. The bound of 100 passes turns a run that never stops into a failed check
        // instead of a hang.
        for (int spin = 0; spin < 100 && manager_->IsRunning(); ++spin) {
            fw::ServiceSensorPorts();
            manager_->ProcessSampling();
        }
        EXPECT_FALSE(manager_->IsRunning());
        EXPECT_EQ(named, std::u16string(s->name.c_str()));
        EXPECT_EQ(portNamed, 2);  // port index 1, as the unit numbers its ports
        EXPECT_EQ(s->port, -1);   // detached, with its data
        // Ten records came before the change and ten after it. A count of 20 would mean that the
        // later ones were taken for this sensor's measurements.
        EXPECT_EQ(s->GetMeasurementSource(s->firstRaw->id)->GetCount(1), 10);  // the first run of each case

        // The port is read again: the sensor there now is attached.
        manager_->Poll();
        fw::Sensor* now = manager_->FindSensorByPort(1);
        if (c.swapped) {
            ASSERT_NE(now, nullptr);
            // The swapped-in sensor becomes an object of its own; the detached one is not reused,
            // because its id differs.
            EXPECT_NE(now, s);
            EXPECT_NE(now->sensorId, temperatureId_);
        } else {
            EXPECT_EQ(now, nullptr);
        }
        // Without this the second case would plug the probe back onto the kept sensor, whose
        // earlier run would spoil the count of 10.
        manager_->RemoveAll();
        host_.channels[1] = {};
        // The hook refers to locals of this pass of the loop and must not outlive them.
        fw::Hooks().showSensorMessage = nullptr;
    }
}

// The fixture's untitled_ stays true and no run was made; together these two conditions let the
// manager drop the sensor instead of keeping it detached.
TEST_F(FwSensorManager, UnpluggedFromAnUntitledExperimentWithoutDataItIsRemoved) {
    Plug(2);
    manager_->Poll();
    ASSERT_NE(manager_->FindSensorByPort(2), nullptr);
    host_.channels[2].present = false;
    manager_->Poll();
    EXPECT_TRUE(manager_->sensors.empty());
    // Removal still reports the detachment, and does so once.
    EXPECT_EQ(detached_, 1);
}

TEST_F(FwSensorManager, SecondOfAKindIsNamedTwoAndNumbersRestartOnlyWhenEmpty) {
    Plug(1);
    Plug(2);
    manager_->Poll();
    fw::Sensor* first = manager_->FindSensorByPort(1);
    fw::Sensor* second = manager_->FindSensorByPort(2);
    ASSERT_TRUE(first && second);
    // The expected name is built from the first sensor's own name, so the test does not depend on
    // the text in the datasheet.
    fw::WString want = first->name;
    want += u"2";
    EXPECT_EQ(second->name.View(), want.View());
    EXPECT_EQ(second->sensorNumber, fw::kFirstSensorNumber + 1);

    fw::TimerSensor* timer = manager_->CreateTimer(1, nullptr, -1, 0);
    ASSERT_NE(timer, nullptr);
    // Timing setups draw from the same sequence as sensors: the two sensors took the first two
    // numbers, the setup gets the third.
    EXPECT_EQ(timer->sensorNumber, fw::kFirstSensorNumber + 2);
    manager_->RemoveSensor(first);
    manager_->RemoveSensor(second);
    EXPECT_EQ(fw::NextSensorNumber(), fw::kFirstSensorNumber + 3);  // a timing setup is left
    manager_->RemoveTimer(timer);
    // With the last setup gone, both lists are empty and numbering starts over.
    EXPECT_EQ(fw::NextSensorNumber(), fw::kFirstSensorNumber);
}

TEST_F(FwSensorManager, NothingToStartAndASensorWithoutItsDatasheet) {
    // With no sensor attached there is nothing to sample, and the start is refused with -1.
    EXPECT_EQ(manager_->StartSampling(nullptr, false, false), -1);
    // A sensor whose datasheet is nowhere stays unattached until the port reports it gone.
    host_.channels[3].present = true;
    // The first two bytes, 34 12, are the id 0x1234 in little-endian order. The store has no sheet
    // for it.
    host_.channels[3].memory = {0x34, 0x12, 0, 0, 8, 0, 0, 0};
    manager_->Poll();
    EXPECT_TRUE(manager_->sensors.empty());
    // The manager remembers which id it found on the port even though no sensor was made; this is
    // what lets the next Poll leave the port alone.
    EXPECT_EQ(manager_->portSensorId[3], 0x1234);
    // The link logs its commands in ins. Taking the size here limits the count below to what the
    // second Poll sends.
    const size_t reads = host_.ins.size();
    manager_->Poll();
    size_t readsOfPort3 = 0;
    for (size_t i = reads; i < host_.ins.size(); ++i)
        if (host_.ins[i][0] == fw::kLinkPortRead && host_.ins[i][1] == 3) ++readsOfPort3;
    // A known but unusable id is not read again while it stays plugged in, so it costs no further
    // reads at each look.
    EXPECT_EQ(readsOfPort3, 0u);
    host_.channels[3].present = false;
    manager_->Poll();
    // Unplugging clears the remembered id, so whatever comes next is read afresh.
    EXPECT_EQ(manager_->portSensorId[3], 0);
}

TEST_F(FwSensorManager, StorageRefusedAnswersSevenAndLowMemoryStopsTheRun) {
    Plug(1);
    manager_->Poll();
    fw::Hooks().checkSampleMemory = [](uint32_t*) { return false; };
    // The memory check is asked at the start; when it refuses, the answer is 7, distinct from the
    // -1 for having nothing to sample.
    EXPECT_EQ(manager_->StartSampling(nullptr, false, false), 7);
    uint32_t shown = 0;
    fw::Hooks().checkSampleMemory = [](uint32_t* budget) {
        *budget = 8 * 10;
        return true;
    };
    fw::Hooks().showMessage = [&](uint32_t id) { shown = id; };
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    // Forty bytes are 20 records of two bytes. RunUntilDrained demands 0 from each pass and a pass
    // without a run gives -1, so the pass that goes over the budget must itself still answer 0 and
    // leave nothing queued.
    for (int i = 0; i < 40; ++i) host_.channels[1].stream.push_back(uint8_t(i));
    RunUntilDrained();
    EXPECT_FALSE(manager_->IsRunning());  // 20 points of 8 bytes are over the budget of 80
    // The stop must not be silent: some message has to reach the user, whichever id it has.
    EXPECT_NE(shown, 0u);
}

TEST_F(FwSensorManager, SlowRunsTakeTheirSamplesBySecondsAndSaveEveryTenMinutes) {
    Plug(1);
    manager_->Poll();
    fw::Sensor* s = manager_->FindSensorByPort(1);
    ASSERT_NE(s, nullptr);
    // One sample a minute is slow enough for slow mode; the end of this test shows that 10 s is
    // not.
    s->SetSamplePeriod(60);
    int saves = 0;
    fw::Hooks().saveExperiment = [&] { ++saves; };
    fw::Hooks().maySleep = [] { return false; };
    // The test moves the kernel's clock by hand through this reference, so minutes of sampling
    // pass without waiting.
    std::atomic<uint32_t>& seconds = fw::Kernel().systemSeconds;
    seconds = 5000;
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    fw::Sampling().samplingActive = 1;
    EXPECT_TRUE(manager_->slowMode);
    // The first save is due 600 s after the start: 5000 + 600.
    EXPECT_EQ(manager_->autoSaveSeconds, 5600u);
    EXPECT_EQ(s->runTimeBase, 5000u);  // the first sample is due at the start
    ASSERT_EQ(manager_->ProcessSampling(), 0);
    EXPECT_EQ(s->runTimeBase, 5000u);  // not yet past the start's fraction
    seconds = 5001;
    ASSERT_EQ(manager_->ProcessSampling(), 0);
    // The next sample is due one period after the previous due time, 5000 + 60, and not after the
    // moment it was handled, which would give 5061. Late handling therefore does not make the
    // samples drift.
    EXPECT_EQ(s->runTimeBase, 5060u);
    EXPECT_EQ(saves, 0);
    seconds = 5601;
    ASSERT_EQ(manager_->ProcessSampling(), 0);
    EXPECT_EQ(saves, 1);
    // The next save counts from the moment of this one, 5601 + 600, unlike the samples, which keep
    // to their original grid.
    EXPECT_EQ(manager_->autoSaveSeconds, 6201u);
    manager_->StopSampling();
    EXPECT_FALSE(manager_->slowMode);

    // One sensor faster than 30 s keeps the run out of slow mode.
    s->SetSamplePeriod(10);
    ASSERT_EQ(manager_->StartSampling(nullptr, false, false), 0);
    EXPECT_FALSE(manager_->slowMode);
    // Zero means that no automatic save is scheduled outside slow mode.
    EXPECT_EQ(manager_->autoSaveSeconds, 0u);
}

TEST_F(FwSensorManager, StreamingToTheComputerFramesEachPortsRecords) {
    Plug(1);
    manager_->Poll();
    // A streaming run leaves the ports' record sizes as the computer's set-up left them.
    fw::GetSensorPort(1)->SetRecordSize(2);
    ASSERT_EQ(manager_->StartSampling(nullptr, false, true), 0);
    // Two records of two bytes, which are expected back unchanged as one frame's payload.
    host_.channels[1].stream = {1, 2, 3, 4};
    fw::ServiceSensorPorts();
    ASSERT_EQ(manager_->ProcessSampling(), 0);
    const std::vector<uint8_t> frames = manager_->TakeStreamFrames();
    ASSERT_GE(frames.size(), 8u);
    EXPECT_EQ(frames[0], fw::kStreamFrameTag);
    EXPECT_EQ(frames[1], 1);
    // A frame is a tag byte, the port's number, the payload length in two bytes with the low byte
    // first, and then the payload; the header is thus 4 bytes. Here the length is 4 and the whole
    // frame 8 bytes.
    const size_t length = size_t(frames[2] | frames[3] << 8);
    ASSERT_EQ(frames.size(), 4 + length);
    EXPECT_EQ(std::vector<uint8_t>(frames.begin() + 4, frames.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Streamed records are not decoded into the runs.
    fw::Sensor* s = manager_->FindSensorByPort(1);
    EXPECT_EQ(s->GetMeasurementSource(s->firstRaw->id)->GetCount(1), 0);

    // 12 000 bytes queued: a pass forwards at most 7168 bytes of frames, the rest waits for the next.
    for (int i = 0; i < 12000; ++i) host_.channels[1].stream.push_back(uint8_t(i));
    while (!host_.channels[1].stream.empty()) fw::ServiceSensorPorts();
    // Walks from header to header, stepping over 4 bytes plus the length found there, and adds up
    // the payloads alone. The headers count toward the limit of a pass but not toward the 12000
    // bytes sent.
    auto payload = [](const std::vector<uint8_t>& f) {
        size_t n = 0;
        for (size_t at = 0; at + 4 <= f.size(); at += 4 + size_t(f[at + 2] | f[at + 3] << 8))
            n += size_t(f[at + 2] | f[at + 3] << 8);
        return n;
    };
    ASSERT_EQ(manager_->ProcessSampling(), 0);
    const std::vector<uint8_t> pass = manager_->TakeStreamFrames();
    EXPECT_LE(pass.size(), fw::kStreamBytesPerPass);
    // Bytes must be left over, or the test would not have reached the limit at all.
    EXPECT_GT(fw::GetSensorPort(1)->QueuedBytes(), 0);
    size_t total = payload(pass);
    // Two passes at least are needed, since 12000 is more than 7168; ten are allowed so that a
    // queue that never empties ends in a failed total and not a hang.
    for (int passes = 0; passes < 10 && fw::GetSensorPort(1)->QueuedBytes() > 0; ++passes) {
        ASSERT_EQ(manager_->ProcessSampling(), 0);
        total += payload(manager_->TakeStreamFrames());
    }
    EXPECT_EQ(total, 12000u);  // nothing lost
}

TEST_F(FwSensorManager, DigitalInputsBecomeTimingSetups) {
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(std::string(VX_DATASHEET_DIR) + "/DigitalAdapter.sds", 8192, &bytes).ok());
    host_.channels[2].present = true;
    host_.channels[2].memory.assign(bytes.begin(), bytes.end());
    std::vector<int32_t> asked;
    int32_t answer = 4;
    // Stands in for the user's choice. The returned number is the timing type to create, and 0
    // means that none was chosen.
    fw::Hooks().runTimingSetup = [&](bool eventMode) {
        asked.push_back(eventMode);
        return answer;
    };
    // Replaces the reply the channel will give, so the next Poll sees the new input state. In the
    // first byte 0x10 stands for input 0 and 0x20 for input 1.
    auto state = [&](uint8_t bits) { host_.channels[2].replies = {{bits, 0, 0, 0}}; };
    state(0);
    manager_->Poll();
    fw::Sensor* adapter = manager_->FindSensorByPort(2);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->polledInputs);
    // The adapter itself attaches as a sensor, but without any input present there is nothing to
    // ask the user about.
    EXPECT_TRUE(manager_->timers.empty());

    // Input 0 appears: the user picks free fall for it.
    state(0x10);
    manager_->Poll();
    ASSERT_EQ(manager_->timers.size(), 1u);
    fw::TimerSensor* fall = manager_->timers.front();
    EXPECT_EQ(fall->timingType, 4);
    // The new setup is already tied to input 0 of this adapter, which is why it empties when that
    // input goes away.
    EXPECT_NE(fall->FindInput(adapter, 0), nullptr);
    EXPECT_EQ(asked, std::vector<int32_t>{1});

    // Input 1 appears: free fall is complete, so the user is asked again; nothing chosen, nothing made.
    answer = 0;
    state(0x30);
    manager_->Poll();
    EXPECT_EQ(manager_->timers.size(), 1u);
    EXPECT_EQ(asked.size(), 2u);

    // Input 0 goes away: the emptied setup of an untitled experiment without data is removed.
    state(0x20);
    manager_->Poll();
    // Input 1 is still present, but its setup was declined, so no setup is left once the one for
    // input 0 is gone.
    EXPECT_TRUE(manager_->timers.empty());
}

// Adds saving and loading to the manager fixture: records are held as plain byte vectors, so a
// test can compare, alter and reload them.
class FwSensorRecords : public FwSensorManager {
protected:
    std::vector<uint8_t> SaveAll() {
        return fwtest::SavedRecord([this](fw::RecordSink& sink) { return manager_->Save(sink); });
    }
    int LoadAll(const std::vector<uint8_t>& bytes) {
        fwtest::RecordReader reader(bytes);
        return manager_->Load(reader.sink);
    }
    // Finds the first measurement of data type 3 with derivation 0, the kind these tests
    // calibrate, and gives null when the sensor has none.
    static fw::SensorMeasurement* Calibrated(fw::Sensor* s) {
        for (fw::SensorMeasurement* m = s->measurements; m; m = m->next)
            if (m->dataType == 3 && m->derivation == 0) return m;
        return nullptr;
    }
    // The probe on port 1 at 0.5 s, averaging 3, keep-zero, its calibrated measurement given four
    // calibration values (and a fifth constant that is none).
    void PlugCalibratedProbe(fw::Sensor** sensor, fw::SensorMeasurement** calibrated) {
        Plug(1);
        manager_->Poll();
        fw::Sensor* s = manager_->FindSensorByPort(1);
        // A failed ASSERT leaves just this helper, with the caller's pointers unset. Callers
        // therefore wrap it in ASSERT_NO_FATAL_FAILURE before using them.
        ASSERT_NE(s, nullptr);
        s->SetSamplePeriod(0.5);
        s->averagingCount = 3;
        s->keepZero = 1;
        fw::SensorMeasurement* cal = Calibrated(s);
        ASSERT_NE(cal, nullptr);
        cal->constants = {0.0f, 1.0f, 1.0f, 31.0f, 9.0f};
        *sensor = s;
        *calibrated = cal;
    }
    void DeleteStoredSheet(uint16_t id) {
        for (const auto& e : fw::DataSheetIndex())
            if (e.sensorId == id) {
                fw::WString path = fw::DataSheetFolder(true);
                path += e.fileName;
                ASSERT_TRUE(fw::DeletePath(path.c_str()));
            }
        // The index is built from the files, so it is rebuilt after the deletion; the check that
        // follows makes sure the id can no longer be loaded.
        fw::RebuildDataSheetIndex();
        ASSERT_EQ(fw::LoadDataSheetById(id), nullptr);
    }
};

TEST_F(FwSensorRecords, SaveAndLoadGiveEqualSensorsSetupsAndCalibrations) {
    fw::Sensor* s = nullptr;
    fw::SensorMeasurement* cal = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlugCalibratedProbe(&s, &cal));
    // A copy, because RemoveAll below takes the measurement and its constants away before they are
    // compared.
    const auto calibration = cal->constants;
    fw::TimerSensor* fall = manager_->CreateTimer(4, nullptr, -1, 0);
    fall->constants[0].value = 2.5f;
    fw::TimerSensor* recorded = manager_->CreateTimer(9, nullptr, -1, 0);
    // In each step the first number is the state and the last the input position: the states are
    // 0, 1, 0 and the positions 0, 1, 1, as the checks after loading expect.
    recorded->CopyPattern({{0, 3, nullptr, 0}, {1, 3, nullptr, 1}, {0, 3, nullptr, 1}});
    recorded->minimumInputs = 2;
    manager_->samplingMode = 2;
    const std::vector<uint8_t> saved = SaveAll();

    manager_->RemoveAll();
    ASSERT_TRUE(manager_->sensors.empty());
    ASSERT_EQ(LoadAll(saved), 0);
    ASSERT_EQ(manager_->sensors.size(), 1u);
    fw::Sensor* back = manager_->sensors.front();
    EXPECT_EQ(back->sensorNumber, fw::kFirstSensorNumber);
    EXPECT_EQ(back->sensorId, temperatureId_);
    // A loaded sensor belongs to no port, even though the probe is still plugged in; no Poll has
    // run since the load.
    EXPECT_EQ(back->port, -1);
    EXPECT_EQ(back->samplePeriod, 0.5);
    EXPECT_EQ(back->averagingCount, 3u);
    EXPECT_EQ(back->keepZero, 1);
    fw::SensorMeasurement* calBack = Calibrated(back);
    ASSERT_NE(calBack, nullptr);
    // The fifth constant, 9, is left out of the comparison because it is not part of the
    // calibration that is saved.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(calBack->constants[i], calibration[i]) << i;
    // The record holds the four values but no scale, so loading has to work it out again. The
    // values 0, 1, 1, 31 give (31 - 1) / (1 - 0) = 30.
    EXPECT_FLOAT_EQ(calBack->calScale, 30.0f);
    ASSERT_EQ(manager_->timers.size(), 2u);
    fw::TimerSensor* fallBack = manager_->timers.front();
    fw::TimerSensor* recordedBack = manager_->timers.back();
    EXPECT_EQ(fallBack->timingType, 4);
    EXPECT_EQ(fallBack->constants[0].value, 2.5f);
    EXPECT_EQ(recordedBack->timingType, 9);
    ASSERT_EQ(recordedBack->pattern1.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recordedBack->pattern1[i].state, int32_t(i % 2)) << i;
        EXPECT_EQ(recordedBack->pattern1[i].inputPosition, i == 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(recordedBack->minimumInputs, 2u);
    EXPECT_EQ(manager_->samplingMode, 2);
    // Numbers go on after the loaded ones.
    EXPECT_EQ(fw::NextSensorNumber(), fw::kFirstSensorNumber + 3);
    // What was loaded saves to the same bytes.
    EXPECT_EQ(SaveAll(), saved);
}

TEST_F(FwSensorRecords, AOneSensorRecordIsItsFieldsInTheTablesOrder) {
    fw::Sensor* s = nullptr;
    fw::SensorMeasurement* cal = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlugCalibratedProbe(&s, &cal));
    manager_->samplingMode = 1;
    const std::vector<uint8_t> saved = SaveAll();

    // The same record written field by field: the count, the sensor record (its description, then tags
    // 0, 2, 1, 3, 9, 10, 4, 5, 6, 7 and one nested record 8 per measurement), no timing setups, the
    // sampling mode and the input gain (no signal generator here: 0).
    std::vector<uint8_t> packed(fw::kMaxStoredDataSheet);
    size_t length = 0;
    // The expected block is the stored sheet serialized again, so the carried sheet must match the
    // store's byte for byte.
    std::unique_ptr<SensorDataSheet> sheet = fw::LoadDataSheetById(temperatureId_);
    ASSERT_TRUE(sheet && sheet->Serialize(packed.data(), packed.size(), &length));
    fw::RecordSink want;
    fw::FirmwareTaggedFile* w = want.GetStore();
    w->WriteInt(0, 1);
    {
        // A nested record is filled in a sink of its own and then written into the outer one as a
        // single field.
        fw::RecordSink sensor;
        fw::ObjectHeader h;
        h.version = s->iconNumber;
        h.name = s->name;
        h.classId = 1;
        sensor.WriteObjectHeader(h);
        fw::FirmwareTaggedFile* r = sensor.GetStore();
        // The comparison is by bytes, so the order of these writes matters as much as their
        // values: tag 2 comes before 1, and 9 and 10 before 4.
        r->WriteInt(0, s->sensorNumber);
        // The values set by PlugCalibratedProbe return here: averaging 3 under tag 2, the period
        // of 0.5 s under tag 3 and keep-zero under tag 6.
        r->WriteInt(2, 3);
        r->WriteInt(1, temperatureId_);
        r->WriteDouble(3, 0.5);
        r->WriteInt(9, s->subSensorId);
        r->WriteInt(10, s->modeValue);
        r->WriteInt(4, int32_t(length));
        r->WriteBlock(5, uint32_t(length), packed.data());
        r->WriteBool(6, true);
        int32_t count = 0;
        for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) ++count;
        r->WriteInt(7, count);
        for (fw::SensorMeasurement* m = s->measurements; m; m = m->next) {
            fw::RecordSink one;
            fw::FirmwareTaggedFile* o = one.GetStore();
            o->WriteUShort(0, m->id);
            o->WriteBool(1, m == cal);
            // The calibrated measurement announces four constants and writes them as four fields
            // with the same tag. The others announce 0 and write none, and the constant 9 appears
            // nowhere.
            o->WriteUShort(2, m == cal ? 4 : 0);
            if (m == cal)
                for (double v : {0.0, 1.0, 1.0, 31.0}) o->WriteDouble(3, v);
            sensor.WriteNested(8, one);
        }
        want.WriteNested(1, sensor);
    }
    w->WriteInt(2, 0);
    w->WriteInt(4, 1);
    w->WriteInt(5, 0);
    EXPECT_EQ(saved, fwtest::StoreBytes(w));
}

TEST_F(FwSensorRecords, ACarriedDatasheetReachesTheStoreOnlyWhenItNamesTheSensor) {
    Plug(1);
    manager_->Poll();
    const std::vector<uint8_t> saved = SaveAll();
    manager_->RemoveAll();

    // The store has no sheet for the id: the carried one is written and the sensor loads.
    DeleteStoredSheet(temperatureId_);
    ASSERT_EQ(LoadAll(saved), 0);
    EXPECT_EQ(manager_->sensors.size(), 1u);
    // Loading put the carried sheet into the store, so the id can now be looked up like one that
    // was there from the start.
    EXPECT_NE(fw::LoadDataSheetById(temperatureId_), nullptr);
    manager_->RemoveAll();

    // The record's id changed: the carried sheet names another sensor and stays out of the store.
    std::vector<uint8_t> other = saved;
    std::vector<uint8_t> idBytes = {uint8_t(temperatureId_), uint8_t(temperatureId_ >> 8), 0, 0};
    // The first match is the sensor record's id field, which is written before the block with the
    // sheet. Changing it leaves the sheet's own id as it was, so the two disagree.
    auto at = std::search(other.begin(), other.end(), idBytes.begin(), idBytes.end());
    ASSERT_NE(at, other.end());
    // The load above wrote the sheet back, so it has to be deleted again; otherwise the last check
    // could not tell whether this load stored it.
    DeleteStoredSheet(temperatureId_);
    at[0] = 0x77;
    at[1] = 0x77;
    // A sensor that cannot be built is left out, and the load as a whole still succeeds.
    EXPECT_EQ(LoadAll(other), 0);
    EXPECT_TRUE(manager_->sensors.empty());
    EXPECT_EQ(fw::LoadDataSheetById(0x7777), nullptr);
    EXPECT_EQ(fw::LoadDataSheetById(temperatureId_), nullptr);
}

TEST_F(FwSensorRecords, CountsBeyondTheRecordsPresentStopAtTheLastOne) {
    Plug(1);
    manager_->Poll();
    fw::TimerSensor* recorded = manager_->CreateTimer(9, nullptr, -1, 0);
    // One sensor, one setup and one step make these counts 1, the value the loop below searches
    // for.
    recorded->CopyPattern({{1, 3, nullptr, 0}});
    std::vector<uint8_t> saved = SaveAll();
    manager_->RemoveAll();
    // Every int field announcing a count (sensors, measurements, constants, steps) raised to 1000.
    ASSERT_EQ(LoadAll(saved), 0);
    // The unaltered record gives the numbers that no altered one may exceed.
    const size_t sensors = manager_->sensors.size(), timers = manager_->timers.size();
    manager_->RemoveAll();
    // The search takes the bytes 01 00 00 00 at any offset, so it also hits fields that are not
    // counts. That is why the result of the altered load is not checked.
    for (size_t i = 0; i + 4 <= saved.size(); ++i)
        if (saved[i] == 1 && saved[i + 1] == 0 && saved[i + 2] == 0 && saved[i + 3] == 0) {
            std::vector<uint8_t> raised = saved;
            // E8 03 is 1000 with the low byte first.
            raised[i] = 0xE8;
            raised[i + 1] = 0x03;
            LoadAll(raised);
            // Fewer is allowed, since an altered field may cost a sensor or a setup; more would
            // mean that something was made from records that are not there.
            EXPECT_LE(manager_->sensors.size(), sensors);
            EXPECT_LE(manager_->timers.size(), timers);
            manager_->RemoveAll();
        }
}

}  // namespace
