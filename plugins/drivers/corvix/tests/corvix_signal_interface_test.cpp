// Veltrix's classic data source with the staged CorvixInterface.so and devicesim's box, runs polled by
// the data manager into the sensors' data sets: two voltage sensors on A and B for a second at 1000
// samples a second; a photogate's edges and a motion sensor's echoes at the box's scripted times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "classic_source_rig.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "devicesim_process.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace fs = std::filesystem;

namespace {

class CorvixThroughSignalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(platform::devices::kScsiDirVariable, (scratch.path() / "scsi").c_str(), 1);
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        rig = std::make_unique<driver_test::ClassicSourceRig>();
        ASSERT_TRUE(rig->Start(fs::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so", VX_STAGE_LANG, VX_QKR_FILE));
    }
    void TearDown() override {
        rig.reset();
        ::unsetenv(platform::devices::kScsiDirVariable);
    }
    void Send(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        const fs::path port = scratch.path() / "scsi" / "zvscsi-0";
        EXPECT_TRUE(testsupport::WaitFor("the box's port socket", [&] { return fs::exists(port); }));
    }

    testsupport::TempFolder scratch{"zcorvix-si"};
    driver_test::DevicesimProcess sim;
    std::unique_ptr<driver_test::ClassicSourceRig> rig;
};

TEST_F(CorvixThroughSignalInterface, TwoChannelsAtAThousandHertzForASecond) {
    Send("corvix 0 0 3 running=1 a=const:1000 b=ramp:1");
    ASSERT_TRUE(rig->Connect(SignalInterface::kCorvix));
    SignalInterface* source = rig->source;
    DataManager& dm = rig->dm;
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
    auto count = [](Publisher* p) { return driver_test::ClassicSourceRig::Count(p); };
    EXPECT_TRUE(testsupport::WaitForStepping(
        "a thousand samples on A and on B", [&] { return count(a) >= 1000 && count(b) >= 1000; },
        [&] {
            ASSERT_EQ(dm.PollAcquisition(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }));
    dm.StopRun();
    EXPECT_GE(count(a), 1000u);
    EXPECT_GE(count(b), 1000u);
}

// The samples of each publisher of a sensor, as (time, value) pairs.
std::vector<std::vector<std::pair<double, double>>> SamplesOf(DataManager& dm, int key) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (Publisher* p = dm.NextPublisher(nullptr, key); p; p = dm.NextPublisher(p, key))
        out.push_back(driver_test::ClassicSourceRig::Samples(p));
    return out;
}

TEST_F(CorvixThroughSignalInterface, GateEdgesAndEchoesAtTheirScriptedTimes) {
    Send("corvix 0 0 3 running=1 echo=25000");
    Send("corvix-plug 0 0 3 200 8");  // plug 4 high 200 ms into the run, low at 450 ms
    Send("corvix-plug 0 0 3 450 0");
    ASSERT_TRUE(rig->Connect(SignalInterface::kCorvix));
    SignalInterface* source = rig->source;
    DataManager& dm = rig->dm;
    QXSensor* gate = nullptr;
    QXSensor* motion = nullptr;
    const QXSensorIndexEntry* photogate = source->FindIndexEntry(1112);
    const QXSensorIndexEntry* echo = source->FindIndexEntry(1130);
    ASSERT_TRUE(photogate && echo);
    ASSERT_EQ(source->PlaceSensor(*photogate, 3, &gate, 0), 0);
    ASSERT_EQ(source->PlaceSensor(*echo, 0, &motion, 0), 0);
    ASSERT_EQ(dm.StartRun(false), 0);
    // Polled until the run holds the gate's two edges and five echoes, however long the box takes to
    // bring them on a loaded machine.
    const std::vector<std::pair<double, double>> edges = {{0.2, 5.0}, {0.45, 0.0}};
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the gate's edges and five echoes",
        [&] {
            const auto gates = SamplesOf(dm, gate->key);
            const auto echoes = SamplesOf(dm, motion->key);
            return std::find(gates.begin(), gates.end(), edges) != gates.end() && !echoes.empty() &&
                   echoes[0].size() >= 5;
        },
        [&] {
            ASSERT_EQ(dm.PollAcquisition(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }));
    dm.StopRun();
    const auto gates = SamplesOf(dm, gate->key);
    EXPECT_NE(std::find(gates.begin(), gates.end(), edges), gates.end());
    const auto echoes = SamplesOf(dm, motion->key);
    ASSERT_FALSE(echoes.empty());
    ASSERT_GE(echoes[0].size(), 5u);
    for (const auto& [t, v] : echoes[0]) EXPECT_DOUBLE_EQ(v, 0.025) << t;
    // One echo pulse every (A + 4 B) x 250 µs of the sensor's echo timing from the run's start, stamped in 100 µs.
    const double step = echoes[0][1].first - echoes[0][0].first;
    EXPECT_DOUBLE_EQ(echoes[0][0].first, 0.0);
    for (size_t n = 1; n < echoes[0].size(); ++n) EXPECT_NEAR(echoes[0][n].first, step * double(n), 0.0001 * double(n));
}

}  // namespace
