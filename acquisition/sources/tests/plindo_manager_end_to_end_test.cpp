// The whole path on devicesim: a data manager whose sources come from the acquisition factory
// connects to the plug-and-play manager, which finds a Voltvane with two sensors; a 3 s run, a saved
// experiment, reopened without the device (the sensors kept with their keys), the device plugged
// again (its sensors matched by id, a new run appended); a lost Skyvane link is offered reconnection.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "datamodel/manager/ShellHooks.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/Waits.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "plindo_manager_fixture.h"
#include "VeltrixTexts.h"

using namespace plindomanagertest;

namespace {

class EndToEnd : public ManagerFixture {
protected:
    // A Skyvane link on COM7 with a temperature sensor, found by the connected manager.
    void ConnectSkyvane() {
        StartSimulator();
        const std::string answer = ControlAnswer("skyvane COM7 set-port=1 image=" + Staged("Temperature.sds"));
        ASSERT_NE(answer.find("COM7"), std::string::npos) << answer;
        ConnectManager();
        Service();
        ASSERT_EQ(manager_->InterfaceCount(), 1);
    }
    void SetUp() override {
        ManagerFixture::SetUp();
        // The store also holds the digital adapter's sheet.
        fs::copy_file(Staged("DigitalAdapter.sds"), dir_ / "datasheets" / "DigitalAdapter.sds");
        dm_.SetObjects(&objects_);
        dm_.SetDataSourceFactory(&factory_);
        ASSERT_EQ(dm_.Initialize(), 0);
        manager_ = dynamic_cast<PlindoManager*>(dm_.GetPlugAndPlay());
        ASSERT_NE(manager_, nullptr);
        ASSERT_NE(dm_.GetSignalInterface(), nullptr);
        ASSERT_NE(dm_.GetMicrophone(), nullptr);
    }
    void TearDown() override {
        doc_.reset();
        ManagerFixture::TearDown();
    }
    void ConnectManager() {
        dm_.SetSourceConnected(manager_, true);
        manager_->Connect(0);
    }
    void PlugVoltvane() {
        Control("plug 0 product=5");
        Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
        Control("sensor 0 1 image=" + Staged("Force.sds") + " size=2 values=ramp:7");
    }
    // A Voltvane with one temperature sensor (a ramp) and its second port empty, found by the connected
    // manager: the sensor (key 1000), or null.
    PlindoSensor* ConnectOneTemperatureSensor() {
        StartSimulator();
        PlugTemperatureInterfaces({"0"});
        ConnectManager();
        Service();
        return dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    }
    // A run of `ms` on the simulator's clock; the reader threads work in real time, so the polls go
    // on until the expected samples are in (bounded only against a hang).
    void Run(int ms, size_t samples, Publisher* watched) {
        ASSERT_EQ(dm_.StartRun(false), 0);
        EXPECT_TRUE(StepUntil(ms, samples, watched));
        dm_.StopRun();
    }
    // The simulator's clock stepped `ms` while the run's polls go on until `samples` are in.
    ::testing::AssertionResult StepUntil(int ms, size_t samples, Publisher* watched) {
        Control("step " + std::to_string(ms));
        return testsupport::WaitForStepping(
            std::to_string(samples) + " samples in",
            [&] {
                DataStore* ds = watched->GetCurrentDataSet();
                return ds && ds->GetCount() >= samples;
            },
            [&] {
                dm_.PollAcquisition();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
    }
    // Two Voltvanes, each with a temperature sensor (keys 1000 and 1001) sampled every 0.1 s.
    void ConnectTwoTemperatureInterfaces() {
        StartSimulator();
        PlugTemperatureInterfaces({"0", "1"});
        ConnectManager();
        Service();
        ASSERT_EQ(manager_->InterfaceCount(), 2);
        for (const int key : {1000, 1001}) {
            auto* sensor = dynamic_cast<PlindoSensor*>(manager_->FindManager(key));
            ASSERT_NE(sensor, nullptr) << key;
            sensor->SetSamplePeriod(0.1);
        }
    }
    Publisher* FirstPublisher(int key) { return dm_.NextPublisher(nullptr, key); }
    // A run of one temperature sensor at 10 Hz: its first second polled in, the next five samples sent by the
    // device and not polled; *celsius: its publisher, handed to beforeStart (which sets the run's stop) first.
    void RunWithFiveSamplesUnpolled(Publisher** celsius, const std::function<void(Publisher*)>& beforeStart = {}) {
        auto* temperature = ConnectOneTemperatureSensor();
        ASSERT_NE(temperature, nullptr);
        temperature->SetSamplePeriod(0.1);
        *celsius = FirstPublisher(1000);
        ASSERT_NE(*celsius, nullptr);
        if (beforeStart) beforeStart(*celsius);
        ASSERT_EQ(dm_.StartRun(false), 0);
        ASSERT_TRUE(StepUntil(1000, 10, *celsius));
        Control("step 500");
    }
    testsupport::DevicesimRecord Record() {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(sim_.Record(&record, &error)) << error;
        return record;
    }
    // The stored run's times against the times a port's samples were sent at (since the first of them).
    static void ExpectSentTimes(Publisher* run, const std::vector<testsupport::RecordedLine>& sent) {
        DataStore* ds = run->GetCurrentDataSet();
        ASSERT_NE(ds, nullptr);
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(ds->GetCount(), sent.size());
        for (uint32_t i = 0; i < ds->GetCount(); ++i) {
            SampleRecord r{};
            ds->GetSample(i, &r);
            EXPECT_NEAR(r.values[0], double(sent[i].timeUs - sent[0].timeUs) * 1e-6, 1e-6) << i;
        }
    }
    // Voltvanes on the links named, each with a temperature sensor (a ramp) and its second port empty.
    void PlugTemperatureInterfaces(std::initializer_list<const char*> links) {
        for (const std::string i : links) {
            Control("plug " + i + " product=5");
            Control("sensor " + i + " 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
            Control("sensor " + i + " 1 present=0");
        }
    }
    // The balance devicesim serves (its line given before the manager connected) added, and connected by
    // the program's periodic service; null when it was not.
    OhausBalance* AddConnectedBalance() {
        SetupPictureItem instrument;
        instrument.kind = 5;
        EXPECT_EQ(manager_->AddSensor(1, &instrument), 0);
        if (manager_->Balances().size() != 1u) return nullptr;
        auto* balance = static_cast<OhausBalance*>(manager_->Balances()[0].get());
        const bool connected = testsupport::WaitForStepping(
            "the balance connected", [&] { return balance->Driver().IsConnected(); },
            [&] {
                dm_.PeriodicService();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        EXPECT_TRUE(connected);
        return connected ? balance : nullptr;
    }
    // The times of a publisher's current run.
    static std::vector<double> RunTimes(Publisher* p) {
        std::vector<double> times;
        DataStore* run = p->GetCurrentDataSet();
        for (uint32_t i = 0; run && i < run->GetCount(); ++i) {
            SampleRecord r{};
            run->GetSample(i, &r);
            times.push_back(r.values[0]);
        }
        return times;
    }

    DataModelObjects objects_;
    AcquisitionSourceFactory factory_;
    std::unique_ptr<ExperimentDocument> doc_ = std::make_unique<ExperimentDocument>(dm_);
};

TEST_F(EndToEnd, RunSaveReopenWithoutDevicesThenPlugAgainAndAppendARun) {
    StartSimulator();
    Control("balance COM3 mass=12.5");
    PlugVoltvane();
    ConnectManager();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    // The balance is added from the setup window and found on its port by its worker.
    SetupPictureItem instrument;
    instrument.kind = 5;
    EXPECT_EQ(manager_->AddSensor(1, &instrument), 0);
    ASSERT_EQ(manager_->Balances().size(), 1u);
    MeasurementManager* balance = manager_->Balances()[0].get();
    EXPECT_EQ(balance->GetId(), 1002);
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the balance ready", [&] { return balance->IsReady(); },
        [&] {
            dm_.PeriodicService();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));
    auto* temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    auto* force = dynamic_cast<PlindoSensor*>(manager_->FindManager(1001));
    ASSERT_TRUE(temperature && force);
    EXPECT_EQ(temperature->GetPort(), 0);
    temperature->SetSamplePeriod(0.1);
    force->SetSamplePeriod(0.1);
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    Run(3000, 30, celsius);
    ASSERT_NE(celsius->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(celsius->GetCurrentDataSet()->GetCount(), 30u);

    const WString path((dir_ / "run.vx").u16string().c_str());
    dm_.SetExperimentPath(path);
    ASSERT_EQ(doc_->SaveExperiment(false), 0);
    ASSERT_EQ(dm_.CloseExperiment(false, false, false), 0);
    Control("unplug 0");
    Service();
    EXPECT_EQ(manager_->InterfaceCount(), 0);

    ASSERT_EQ(doc_->LoadExperiment(path), 0);
    manager_ = dynamic_cast<PlindoManager*>(dm_.GetPlugAndPlay());
    ASSERT_TRUE(manager_->IsConnected());
    temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    force = dynamic_cast<PlindoSensor*>(manager_->FindManager(1001));
    ASSERT_TRUE(temperature && force);
    EXPECT_EQ(temperature->GetPort(), -1);
    EXPECT_EQ(force->GetPort(), -1);
    EXPECT_EQ(manager_->GetNextKey(), 1003);
    ASSERT_EQ(manager_->Balances().size(), 1u);
    EXPECT_EQ(manager_->Balances()[0]->GetId(), 1002);
    celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    EXPECT_EQ(celsius->GetDataSetCount(), 1);

    // Plugged again: the sensors are matched by id and keep their keys; the next run appends.
    PlugVoltvane();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    EXPECT_EQ(temperature->GetPort(), 0);
    EXPECT_EQ(force->GetPort(), 1);
    EXPECT_EQ(manager_->StoredSensorCount(), 0);
    temperature->SetSamplePeriod(0.1);
    Run(1000, 10, celsius);
    EXPECT_EQ(celsius->GetDataSetCount(), 2);
}

// The run command's devices: one sensor on the first port of a two-port interface, nothing on the second.
// The one sensor is found and makes a run possible.
TEST_F(EndToEnd, OneSensorOnATwoPortInterfaceMakesARunPossible) {
    StartSimulator();
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
    Control("sensor 0 1 present=0");
    EXPECT_FALSE(dm_.HasLiveSensorPublishers());
    ConnectManager();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    auto* temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->GetPort(), 0);
    EXPECT_EQ(manager_->FindManager(1001), nullptr);
    EXPECT_EQ(ui_.Count(u"Failed to read sensor ID."), 0);
    EXPECT_TRUE(dm_.HasLiveSensorPublishers());
    temperature->SetSamplePeriod(0.1);
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    Run(1000, 10, celsius);
    ASSERT_NE(celsius->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(celsius->GetCurrentDataSet()->GetCount(), 10u);
}

// A sensor pulled during a run while its port streams on (what an empty port reads): the run stops at the
// poll that brings those bytes, with the message naming the port, and holds only what the sensor sent.
TEST_F(EndToEnd, ASensorPulledDuringARunStopsItWithoutWhatItsEmptyPortStreamed) {
    auto* temperature = ConnectOneTemperatureSensor();
    ASSERT_NE(temperature, nullptr);
    temperature->SetSamplePeriod(0.1);
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    auto poll = [&] {
        dm_.PollAcquisition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ASSERT_EQ(dm_.StartRun(false), 0);
    Control("step 1000");
    ASSERT_TRUE(testsupport::WaitForStepping(
        "10 samples in",
        [&] {
            DataStore* ds = celsius->GetCurrentDataSet();
            return ds && ds->GetCount() >= 10;
        },
        poll));
    DataStore* run = celsius->GetCurrentDataSet();
    const size_t sent = run->GetCount();

    Control("sensor 0 0 present=0");
    Control("step 1000");
    ASSERT_TRUE(testsupport::WaitForStepping(
        "the run stopped or a sample of the empty port kept",
        [&] { return dm_.GetRunState() != kRunRecording || run->GetCount() > sent; }, poll));
    EXPECT_NE(dm_.GetRunState(), kRunRecording);
    EXPECT_EQ(run->GetCount(), sent);
    WString reason;
    reason.FormatId(veltrix_texts::kTextSensorChangedDuringRun, 1, u"Plindo Voltvane");
    EXPECT_EQ(ui_.Count(reason.ToU16()), 1);
}

// The person's Stop right after the interface sent five more samples, before any poll took them in: the run
// holds every sample the device sent, the last one included.
TEST_F(EndToEnd, AStopKeepsEverySampleTheInterfaceSent) {
    Publisher* celsius = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunWithFiveSamplesUnpolled(&celsius));
    dm_.StopRun();
    EXPECT_EQ(dm_.GetRunState(), kRunStopped);
    ExpectSentTimes(celsius, Record().LatestStream("usb0/0"));
}

// A display asking for another rate during the run restarts the interface's stream: what the device sent
// before the restart is in the run, and so is what it sends after.
TEST_F(EndToEnd, ARestartAtAnotherRateKeepsWhatTheInterfaceSent) {
    Publisher* celsius = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunWithFiveSamplesUnpolled(&celsius));
    const size_t before = Record().LatestStream("usb0/0").size();
    dm_.RequestSampleRate(20.0);
    ASSERT_DOUBLE_EQ(manager_->GetSampleRate(), 20.0);
    EXPECT_EQ(celsius->GetCurrentDataSet()->GetCount(), before);
    Control("step 500");
    dm_.StopRun();
    const size_t after = Record().LatestStream("usb0/0").size();
    EXPECT_GT(after, 0u);
    EXPECT_EQ(celsius->GetCurrentDataSet()->GetCount(), before + after);
}

// A restart at another rate first takes in what the device sent: when a sample among it meets the run's stop (a
// run time, or a data condition on the sensor's ramp), the run ends with that sample and stays stopped; the device
// is not started again (it would stream into no run), and the rate asked for is the one the next run takes.
// Against devicesim's record: one stream, the run holding what it sent up to the stop's sample.
class RestartEndedRun : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(RestartEndedRun, StaysStopped) {
    const int stop = GetParam();
    Publisher* celsius = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunWithFiveSamplesUnpolled(&celsius, [&](Publisher* p) {
        if (stop == kConditionTime)
            dm_.SetStopCondition(kConditionTime, nullptr, 1.25);
        else  // the ramp reads 9.16 °C at 1.2 s and 9.92 °C at 1.3 s, both among the samples not yet taken in
            dm_.SetStopCondition(kConditionAbove, p, 9.5);
    }));
    double rate = 20.0;
    EXPECT_EQ(manager_->LimitSampleRate(&rate), 0);
    EXPECT_EQ(dm_.GetRunState(), kRunStopped);
    const std::string status = ControlAnswer("status");
    EXPECT_EQ(status.find("streaming"), std::string::npos) << status;
    EXPECT_FALSE(manager_->InterfaceAt(0)->IsRunPrepared());
    const std::vector<double> times = RunTimes(celsius);
    ASSERT_EQ(times.size(), 14u);
    EXPECT_NEAR(times.back(), 1.3, 1e-6);
    EXPECT_DOUBLE_EQ(manager_->GetSampleRate(), 20.0);
    const testsupport::DevicesimRecord record = Record();
    EXPECT_EQ(record.Of("usb0/0", "start").size(), 1u) << "the device started again";
    std::vector<testsupport::RecordedLine> sent = record.LatestStream("usb0/0");
    ASSERT_GE(sent.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], double(sent[i].timeUs - sent[0].timeUs) * 1e-6, 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(RunTimeAndDataCondition, RestartEndedRun, ::testing::Values(kConditionTime, kConditionAbove),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == kConditionTime ? "RunTime" : "DataCondition");
                         });

// An interface pulled during a run: the samples its buffers already held when the scan found it gone are in
// the run, as the device sent them.
TEST_F(EndToEnd, AnInterfaceFoundGoneLeavesItsLastSamplesInTheRun) {
    ASSERT_NO_FATAL_FAILURE(ConnectTwoTemperatureInterfaces());
    Publisher* second = FirstPublisher(1001);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(dm_.StartRun(false), 0);
    ASSERT_TRUE(StepUntil(1000, 5, second));
    // Five more in the second interface's buffer, which no poll takes before the scan.
    const size_t sent = Record().LatestStream("usb1/0").size();
    PlindoInterface* pulled = manager_->InterfaceAt(1);
    const int held = pulled->Driver().HeldBytes(0);
    Control("step 500");
    ASSERT_TRUE(testsupport::WaitFor("five more samples in the pulled interface's buffer",
                                     [&] { return pulled->Driver().HeldBytes(0) >= held + 10; }));
    Control("unplug 1");
    manager_->ScanDevices();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    EXPECT_GE(Record().LatestStream("usb1/0").size(), sent + 5);
    ExpectSentTimes(second, Record().LatestStream("usb1/0"));
}

// An interface pulled during a run and found gone by the scan before any poll read its broken stream: the
// run goes on while another interface of it still delivers (as when the poll finds a stream broken off),
// and stops with the interface's message once nothing is left that delivers.
TEST_F(EndToEnd, AnInterfaceTheScanFindsGoneStopsTheRunOnlyWhenNothingElseDelivers) {
    ASSERT_NO_FATAL_FAILURE(ConnectTwoTemperatureInterfaces());
    Publisher* first = FirstPublisher(1000);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(dm_.StartRun(false), 0);
    ASSERT_TRUE(StepUntil(1000, 5, first));

    // The message says the run stopped: it comes only when it did.
    WString gone;
    gone.FormatId(veltrix_texts::kTextDeviceStreamFailed, u"Plindo Voltvane", u"USB");
    const size_t shown = ui_.texts.size();
    Control("unplug 1");
    manager_->ScanDevices();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    dm_.PollAcquisition();
    EXPECT_EQ(dm_.GetRunState(), kRunRecording);
    EXPECT_EQ(ui_.texts.size(), shown);

    Control("unplug 0");
    manager_->ScanDevices();
    ASSERT_EQ(manager_->InterfaceCount(), 0);
    dm_.PollAcquisition();
    EXPECT_EQ(dm_.GetRunState(), kRunStopped);
    EXPECT_EQ(ui_.Count(gone.ToU16()), 1);
}

// Beside an interface a balance's readings are timed by the interface's frames: the interface pulled, a
// balance still printing does not keep the run going with readings that would all carry the pull's time.
TEST_F(EndToEnd, AnInterfacePulledBesideABalanceStopsTheRun) {
    StartSimulator();
    Control("balance COM3 mass=12.5");
    PlugTemperatureInterfaces({"0"});
    ConnectManager();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    ASSERT_NE(AddConnectedBalance(), nullptr);
    auto* temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    ASSERT_NE(temperature, nullptr);
    temperature->SetSamplePeriod(0.1);
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    ASSERT_EQ(dm_.StartRun(false), 0);
    ASSERT_TRUE(StepUntil(1000, 5, celsius));

    Control("unplug 0");
    manager_->ScanDevices();
    ASSERT_EQ(manager_->InterfaceCount(), 0);
    dm_.PollAcquisition();
    EXPECT_EQ(dm_.GetRunState(), kRunStopped);
    WString gone;
    gone.FormatId(veltrix_texts::kTextDeviceStreamFailed, u"Plindo Voltvane", u"USB");
    EXPECT_EQ(ui_.Count(gone.ToU16()), 1);
}

// Beside two interfaces, one pulled during the run (its stream broken, the scan not yet come): the balance's
// readings are timed by the frames of the one that still delivers, a second apart as printed, not all left
// at the time of the pull.
TEST_F(EndToEnd, ABalanceBesideAPulledInterfaceIsTimedByTheOneThatStillDelivers) {
    StartSimulator();
    Control("balance COM3 mass=12.5");
    PlugTemperatureInterfaces({"0", "1"});
    ConnectManager();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 2);
    OhausBalance* balance = AddConnectedBalance();
    ASSERT_NE(balance, nullptr);
    for (const int key : {1000, 1001}) {
        auto* sensor = dynamic_cast<PlindoSensor*>(manager_->FindManager(key));
        ASSERT_NE(sensor, nullptr) << key;
        sensor->SetSamplePeriod(0.1);
    }
    Publisher* celsius = FirstPublisher(1000);
    Publisher* mass = FirstPublisher(balance->GetId());
    ASSERT_NE(celsius, nullptr);
    ASSERT_NE(mass, nullptr);
    ASSERT_EQ(dm_.StartRun(false), 0);
    // The balance prints on the simulator's clock once it has heard the start.
    ASSERT_TRUE(testsupport::WaitFor("the balance printing",
                                     [&] { return ControlAnswer("status").find("print 1") != std::string::npos; }));
    for (size_t readings = 1; readings <= 5; ++readings) {
        if (readings == 2) Control("unplug 1");
        ASSERT_TRUE(StepUntil(1000, readings, mass)) << readings;
        ASSERT_EQ(dm_.GetRunState(), kRunRecording);
    }
    dm_.StopRun();
    const std::vector<double> times = RunTimes(mass);
    ASSERT_EQ(times.size(), 5u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0, 0.1) << i;
}

// Another rate asked while recording restarts the sensors: the run's times go on one period of the new rate
// after the last sample delivered, evenly spaced, instead of beginning again at 0; a restart before anything
// was delivered leaves the run starting at 0.
TEST_F(EndToEnd, ARestartAtAnotherRateGoesOnFromTheLastSample) {
    const struct {
        int stepMsBefore;  // the run's time on the simulator before the restart; 0: restarted at once
        size_t samplesBefore;
    } cases[] = {{1000, 5}, {0, 0}};
    auto* temperature = ConnectOneTemperatureSensor();
    ASSERT_NE(temperature, nullptr);
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);
    for (const auto& c : cases) {
        temperature->SetSamplePeriod(0.1);
        ASSERT_EQ(dm_.StartRun(false), 0);
        if (c.stepMsBefore > 0) {
            ASSERT_TRUE(StepUntil(c.stepMsBefore, c.samplesBefore, celsius));
        }
        DataStore* held = celsius->GetCurrentDataSet();
        const size_t before = held ? held->GetCount() : 0;
        dm_.RequestSampleRate(5.0);
        ASSERT_DOUBLE_EQ(temperature->GetSamplePeriod(), 0.2);
        ASSERT_TRUE(StepUntil(2000, before + 5, celsius));
        dm_.StopRun();
        const std::vector<double> times = RunTimes(celsius);
        ASSERT_GE(times.size(), before + 5);

        EXPECT_NEAR(times[0], 0.0, 1e-9) << c.stepMsBefore;
        // Steps of the old period up to the restart, of the new one after it.
        size_t n = 1;
        while (n < times.size() && std::fabs(times[n] - times[n - 1] - 0.1) < 1e-6) ++n;
        EXPECT_GE(n, before) << c.stepMsBefore;
        for (; n < times.size(); ++n) EXPECT_NEAR(times[n] - times[n - 1], 0.2, 1e-6) << c.stepMsBefore << " " << n;
    }
}

// A sensor swapped for another on the same port with no empty port seen between (a quick hand, or a swap
// between two scans): nothing the new sensor sends is recorded as the old one's measurement, whether a scan
// comes before the Start or the Start comes first (which is refused, naming the port and the interface); the
// new sensor is then found as itself and records.
class SwappedSensor : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(SwappedSensor, IsFoundAsItselfBeforeAnythingOfItIsRecorded) {
    const bool scanFirst = GetParam();
    auto* temperature = ConnectOneTemperatureSensor();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    PlindoInterface* device = manager_->InterfaceAt(0);
    ASSERT_NE(temperature, nullptr);
    const int temperatureId = temperature->GetSensorId();
    Publisher* celsius = FirstPublisher(1000);
    ASSERT_NE(celsius, nullptr);

    Control("sensor 0 0 image=" + Staged("Force.sds") + " size=2 values=ramp:7");
    if (!scanFirst) {
        EXPECT_NE(dm_.StartRun(false), 0);
        EXPECT_NE(dm_.GetRunState(), kRunRecording);
        DataStore* run = celsius->GetCurrentDataSet();
        EXPECT_TRUE(run == nullptr || run->GetCount() == 0u);
        // The refusal says why and where, once, and not only that sampling did not start.
        WString reason;
        reason.FormatId(veltrix_texts::kTextSensorChangedBeforeRun, 1, u"Plindo Voltvane");
        EXPECT_EQ(ui_.Count(reason.ToU16()), 1);
        EXPECT_FALSE(ui_.WasShown(veltrix_texts::kTextSamplingNotStarted));
    }
    Service();

    ASSERT_EQ(device->Sensors().size(), 1u);
    PlindoSensor* force = device->Sensors()[0];
    EXPECT_EQ(force->GetPort(), 0);
    EXPECT_NE(force->GetSensorId(), temperatureId);
    EXPECT_NE(force->GetId(), 1000);
    auto* old = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    EXPECT_TRUE(old == nullptr || old->GetPort() == -1);
    force->SetSamplePeriod(0.1);
    Publisher* newtons = FirstPublisher(force->GetId());
    ASSERT_NE(newtons, nullptr);
    Run(1000, 10, newtons);
    for (Publisher* p = FirstPublisher(1000); p; p = dm_.NextPublisher(p, 1000))
        for (int i = 0; i < p->GetDataSetCount(); ++i) {
            DataStore* ds = p->GetDataSet(i);
            EXPECT_TRUE(ds == nullptr || ds->GetCount() == 0u) << "a run of the old sensor holds samples";
        }
}

INSTANTIATE_TEST_SUITE_P(ScanOrStartFirst, SwappedSensor, ::testing::Bool());

// The manual clock that also counts the sleeps asked of it.
class SleepCountingClock : public platform::ManualClock {
public:
    using ManualClock::ManualClock;
    void Sleep(uint32_t ms) override {
        ++sleeps;
        ManualClock::Sleep(ms);
    }
    int sleeps = 0;
};

// A sensor that answers present but gives no valid id: tried once per service tick, never by sleeping,
// told once as not recognised, tried on in the background while the rest works, and identified as soon
// as it answers.
TEST_F(EndToEnd, AnUnidentifiableSensorIsRetriedByTheServiceTickWithoutWaiting) {
    SleepCountingClock clock{5000, 1593561600000};
    platform::SetClock(&clock);
    struct Restore {
        platform::ManualClock& fixtureClock;
        ~Restore() { platform::SetClock(&fixtureClock); }
    } restore{clock_};
    StartSimulator();
    Control("plug 0 product=5");  // two ports, both present, neither with a sensor memory
    Control("sensor 0 1 present=0");
    ConnectManager();
    const std::u16string notRecognised =
        u"The sensor on port 1 of the Plindo Voltvane is not recognised: it is there but does not say which "
        u"sensor it is. Check that it is plugged in firmly. The program keeps trying to recognise it; everything "
        u"else works meanwhile.";
    auto tick = [&](uint32_t ms) {
        clock.Advance(ms);
        const uint32_t before = clock.TickCount();
        manager_->Poll();
        EXPECT_EQ(clock.TickCount(), before) << "a service tick waited";
    };
    tick(63);
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    PlindoInterface* device = manager_->InterfaceAt(0);
    EXPECT_FALSE(device->IsSensorUnrecognised(0));
    // The first tries come a tick apart once 100 ms have passed; the fifth tells the user.
    for (int i = 1; i < PlindoInterface::kIdentifyTries; ++i) {
        EXPECT_EQ(ui_.Count(notRecognised), 0) << i;
        tick(63);
        tick(63);
    }
    EXPECT_TRUE(device->IsSensorUnrecognised(0));
    // The help window and the notice of a connection without a sensor say the same: a sensor is there; once
    // the notice is answered, the help window says it again.
    EXPECT_EQ(ui_.Count(notRecognised), 3);
    EXPECT_EQ(ui_.Count(LoadResString(veltrix_texts::kTextNoSensorFound).ToU16()), 0);
    EXPECT_EQ(ui_.Count(u"Failed to read sensor ID."), 1);
    EXPECT_EQ(manager_->FindManager(1000), nullptr);
    // In the background it is tried again every second, and the user is not told again.
    for (int i = 0; i < 40; ++i) tick(63);
    EXPECT_EQ(ui_.Count(notRecognised), 3);
    EXPECT_EQ(clock.sleeps, 0);

    // The sensor answers: the next background try identifies it.
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
    for (int i = 0; i < 17 && !manager_->FindManager(1000); ++i) tick(63);
    auto* temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->GetPort(), 0);
    EXPECT_FALSE(device->IsSensorUnrecognised(0));
    EXPECT_EQ(clock.sleeps, 0);
}

// Two interfaces with sensors that answer present but say nothing: the help window names every such port with
// its interface, and when a sensor is recognised or pulled it tells of those still not recognised, until
// none is left and it goes.
TEST_F(EndToEnd, TheMessageOfAnUnrecognisedSensorNamesItsPortAndInterface) {
    StartSimulator();
    Control("plug 0 product=5");
    Control("plug 1 product=5");
    Control("sensor 1 0 present=0");
    ConnectManager();
    const auto one = [](int port, const char16_t* device) {
        WString text;
        text.FormatId(veltrix_texts::kTextSensorNotRecognised, port, device);
        return text.ToU16();
    };
    WString both;
    both.FormatId(veltrix_texts::kTextSensorsNotRecognised, u"1, 2", u"Plindo Voltvane 1");
    const auto shown = [&](const std::u16string& text) { return !ui_.texts.empty() && ui_.texts.back().text == text; };
    for (int i = 0; i < 12 && !(manager_->InterfaceCount() == 2 && manager_->InterfaceAt(0)->IsSensorUnrecognised(1) &&
                                manager_->InterfaceAt(1)->IsSensorUnrecognised(1));
         ++i) {
        clock_.Advance(200);
        manager_->Poll();
    }
    ASSERT_EQ(manager_->InterfaceCount(), 2);
    EXPECT_TRUE(shown(both.ToU16() + u"\n" + one(2, u"Plindo Voltvane 2")))
        << WString(ui_.texts.back().text.c_str()).ToUtf8();
    const int hides = ui_.hides;

    // The first port's sensor answers: the message tells of the others, not nothing.
    Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
    Service();
    ASSERT_NE(manager_->FindManager(1000), nullptr);
    EXPECT_TRUE(shown(one(2, u"Plindo Voltvane 1") + u"\n" + one(2, u"Plindo Voltvane 2")))
        << WString(ui_.texts.back().text.c_str()).ToUtf8();
    // That one is pulled: the second interface's sensor is left.
    Control("sensor 0 1 present=0");
    Service();
    EXPECT_TRUE(shown(one(2, u"Plindo Voltvane 2"))) << WString(ui_.texts.back().text.c_str()).ToUtf8();
    EXPECT_EQ(ui_.hides, hides);
    // And it is pulled too: the message goes.
    Control("sensor 1 1 present=0");
    Service();
    EXPECT_EQ(ui_.hides, hides + 1);
}

TEST_F(EndToEnd, ALostSkyvaneLinkIsOfferedReconnection) {
    ASSERT_NO_FATAL_FAILURE(ConnectSkyvane());
    EXPECT_EQ(manager_->InterfaceAt(0)->DeviceType(), PlindoInterface::kSkyvane);
    // The first answer asks for a reconnection, which succeeds: the interface stays.
    ui_.answers = {1, 1};
    EXPECT_EQ(manager_->RemoveInterface(kSerialLinkIndex, true), 1);
    EXPECT_EQ(manager_->InterfaceCount(), 1);
    EXPECT_EQ(ui_.Count(u"The Plindo Skyvane SI connection was lost. Attempt reconnection?"), 1);
    EXPECT_EQ(ui_.Count(u"Plindo Skyvane SI connection is restored."), 1);
    // Declined: the interface goes, and the user is told how to reconnect.
    ui_.answers = {2, 1};
    EXPECT_EQ(manager_->RemoveInterface(kSerialLinkIndex, true), 1);
    EXPECT_EQ(manager_->InterfaceCount(), 0);
    EXPECT_EQ(ui_.Count(u"Select \"Change Interface\" from the Experiment Menu to reconnect."), 1);
}

// The link itself falls silent: the service finds it gone and asks. Answering again before the user says
// yes, it is restored; silent once more, a failed attempt asks again, and declining drops the interface.
TEST_F(EndToEnd, ADroppedSkyvaneLinkIsFoundByTheServiceAndOfferedReconnection) {
    const std::u16string lost = u"The Plindo Skyvane SI connection was lost. Attempt reconnection?";
    ASSERT_NO_FATAL_FAILURE(ConnectSkyvane());

    // Each question is answered by its text (other messages take the first button).
    Control("skyvane-silent COM7 on");
    ui_.onMessage = [&](const std::u16string& text) {
        if (text == lost) Control("skyvane-silent COM7 off");
    };
    for (int i = 0; i < 4 && ui_.Count(lost) == 0; ++i) Service();
    EXPECT_EQ(ui_.Count(lost), 1);
    EXPECT_EQ(ui_.Count(u"Plindo Skyvane SI connection is restored."), 1);
    EXPECT_EQ(manager_->InterfaceCount(), 1);

    Control("skyvane-silent COM7 on");
    ui_.onMessage = [&](const std::u16string& text) {
        if (text == u"Plindo Skyvane SI reconnection attempt failed. Try again?") ui_.answers = {2};
    };
    for (int i = 0; i < 4 && manager_->InterfaceCount() > 0; ++i) Service();
    EXPECT_EQ(ui_.Count(lost), 2);
    EXPECT_EQ(ui_.Count(u"Plindo Skyvane SI reconnection attempt failed. Try again?"), 1);
    EXPECT_EQ(ui_.Count(u"Select \"Change Interface\" from the Experiment Menu to reconnect."), 1);
    EXPECT_EQ(manager_->InterfaceCount(), 0);
}

// The sensor chooser, answering with a type (0: no choice); it keeps the size of every list offered.
class TimerChooser : public testsupport::RefusingToolWindowDialogs {
public:
    int answer = 0;
    std::vector<size_t> offered;
    bool ChooseSensor(const SensorList& sensors, int& sensorType) override {
        offered.push_back(sensors.size());
        sensorType = answer;
        return answer != 0;
    }
};

// A gate that asks for any timer opens the chooser on the timer list (the adapter's list for a digital
// adapter); the answer is the timer's kind, no answer makes none.
TEST_F(EndToEnd, TheTimerChooserOffersTheTimerListsAndMakesTheChosenKind) {
    TimerChooser chooser;
    dm_.SetToolWindows(&chooser);
    chooser.answer = 3;
    auto* timer = dynamic_cast<PlindoTimer*>(manager_->AddTimer(0, nullptr, -1, 0, 0));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetKind(), 3);
    PlindoSensor* adapter = manager_->SensorPlugged(PlindoSensor::kDigitalAdapter);
    ASSERT_NE(adapter, nullptr);
    chooser.answer = 0;
    EXPECT_EQ(manager_->AddTimer(0, adapter, 0, 0, 0), nullptr);
    EXPECT_EQ(chooser.offered, (std::vector<size_t>{11, 14}));
    EXPECT_EQ(manager_->Timers().size(), 1u);
    dm_.SetToolWindows(nullptr);
}

// Kinds 12 and 13 on a digital adapter: the classic source places its motion (rotary) sensor on the
// adapter's channel under the adapter's key; its publisher becomes the adapter's first measurement, the
// adapter takes the classic sampling period and its mode; no timer is made.
TEST_F(EndToEnd, MotionAndRotaryTimersOnADigitalAdapterAreTheClassicSensors) {
    const fs::path database = dir_ / "QXSensors_enu.qkr";
    fs::copy_file(VX_QKR_FILE, database);
    QXSensorIconIndex index;
    ASSERT_TRUE(index.Build(WString(database.u16string().c_str())));
    dm_.SetSensorIndex(&index);
    auto* classic = dynamic_cast<SignalInterface*>(dm_.GetSignalInterface());
    ASSERT_NE(classic, nullptr);
    const struct { int kind, classicType; } cases[] = {{12, kQXTypeMotion}, {13, kQXTypeRotaryMotion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PlindoSensor* adapter = manager_->SensorPlugged(PlindoSensor::kDigitalAdapter);
        ASSERT_NE(adapter, nullptr);
        const int key = adapter->GetId();
        EXPECT_EQ(manager_->AddTimer(c.kind, adapter, -1, key, 0), nullptr);
        EXPECT_TRUE(manager_->Timers().empty());
        QXSensor* placed = classic->FindSensorById(key);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->sensorType, c.classicType);
        EXPECT_EQ(placed->channel, 100);
        MeasurementDefinition* first = adapter->FirstDefinition();
        ASSERT_NE(first, nullptr);
        ASSERT_GE(first->index, 0);
        Publisher* taken = manager_->GetMeasurement(first->index);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->GetSourceKey(), key);
        std::unique_ptr<SensorSetupRecord> record(classic->CreateSensorSetup(key));
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(adapter->GetSamplePeriod(), record->period);
        EXPECT_EQ(adapter->GetMode(), c.kind == 12 ? 2 : (record->divisions > 360 ? 4 : 3));
    }
    dm_.SetSensorIndex(nullptr);
}

// A gate on a digital adapter that asks for any timer: a classic motion sensor already placed on a plug of
// the classic box is taken over by the adapter (no chooser, no timer); without one the chooser opens.
TEST_F(EndToEnd, AnAdapterAskingForAnyTimerTakesAPlacedClassicMotionSensor) {
    const fs::path database = dir_ / "QXSensors_enu.qkr";
    fs::copy_file(VX_QKR_FILE, database);
    QXSensorIconIndex index;
    ASSERT_TRUE(index.Build(WString(database.u16string().c_str())));
    dm_.SetSensorIndex(&index);
    TimerChooser chooser;
    dm_.SetToolWindows(&chooser);
    auto* classic = dynamic_cast<SignalInterface*>(dm_.GetSignalInterface());
    ASSERT_NE(classic, nullptr);
    SetupPictureItem plug;
    plug.kind = 2;
    plug.channel = 1;
    const int classicKey = classic->AddSensor(kQXTypeMotion, &plug);
    ASSERT_NE(classicKey, 0);

    PlindoSensor* adapter = manager_->SensorPlugged(PlindoSensor::kDigitalAdapter);
    ASSERT_NE(adapter, nullptr);
    const int key = adapter->GetId();
    EXPECT_EQ(manager_->AddTimer(0, adapter, 0, 0, 0), nullptr);
    EXPECT_TRUE(chooser.offered.empty());
    EXPECT_TRUE(manager_->Timers().empty());
    QXSensor* taken = classic->FindSensorById(key);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->sensorType, kQXTypeMotion);
    EXPECT_EQ(taken->channel, 100);
    MeasurementDefinition* first = adapter->FirstDefinition();
    ASSERT_NE(first, nullptr);
    ASSERT_GE(first->index, 0);
    EXPECT_EQ(manager_->GetMeasurement(first->index)->GetSourceKey(), key);
    EXPECT_EQ(adapter->GetMode(), 2);

    // The classic sensor now serves the first adapter: a second one finds none and asks.
    PlindoSensor* second = manager_->SensorPlugged(PlindoSensor::kDigitalAdapter);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager_->AddTimer(0, second, 0, 0, 0), nullptr);
    EXPECT_EQ(chooser.offered, (std::vector<size_t>{14}));
    dm_.SetToolWindows(nullptr);
    dm_.SetSensorIndex(nullptr);
}

// One question at a time: a sensor plugged while Veltrix asks something (its timers run inside the question's
// loop) is not asked about over that question; once it is answered, the next scan asks whether to keep the
// new sensor, and the answer takes it in.
TEST_F(EndToEnd, ASensorPluggedWhileAQuestionIsUpIsAskedAboutOnlyAfterItsAnswer) {
    StartSimulator();
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 present=0");
    ConnectManager();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    manager_->SetKeepUnplugged(true);
    auto keepQuestions = [&] {
        return std::count_if(ui_.texts.begin(), ui_.texts.end(), [](const TextUi::Text& t) {
            return t.text.find(u" was connected.") != std::u16string::npos;
        });
    };
    bool plugged = false, askedWhileUp = false, takenWhileUp = false;
    // Every message is answered with its first button (the status lines of the scans are messages too).
    ui_.testsupport::ScriptedUi::onMessage = [&] {
        if (plugged) return;
        plugged = true;
        Control("sensor 0 0 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
        for (int i = 0; i < 5; ++i) Service();
        askedWhileUp = keepQuestions() > 0;
        takenWhileUp = manager_->FindManager(1000) != nullptr;
    };
    MessageOptions options{};
    options.answer = 1;
    ui_.ShowMessage(WString(u"Save changes to the experiment?"), kMessageWarning, &options, nullptr);
    EXPECT_FALSE(askedWhileUp);
    EXPECT_FALSE(takenWhileUp);
    EXPECT_FALSE(manager_->InterfaceAt(0)->IsSensorUnrecognised(0));
    Service();
    EXPECT_EQ(keepQuestions(), 1);
    auto* temperature = dynamic_cast<PlindoSensor*>(manager_->FindManager(1000));
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->GetPort(), 0);
}

}  // namespace
