// A timer fed by a photogate on a devicesim Voltvane: the gate's event records come through the
// interface's poll and the interface manager into a free-fall timer, and its values into the data model.
#include <chrono>
#include <fstream>
#include <thread>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoTimer.h"
#include "plindo_fixture.h"
#include "testsupport/Waits.h"

namespace fs = std::filesystem;
using namespace plindotest;

namespace {

class PhotogateProcess : public DevicesimFixture {
protected:
    std::string EventSheet() {
        const std::string path = PhotogateEventSheet(std::string(VX_DATASHEET_DIR) + "/Photogate.sds", dir_);
        EXPECT_FALSE(path.empty());
        return path;
    }
};

TEST_F(PhotogateProcess, AVoltvanePhotogateFeedsAFreeFallTimerThroughThePoll) {
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + EventSheet() + " size=8");
    Control("gates 0 0 1000 0");  // blocked at 1.000 s
    Control("gates 0 0 1250 1");  // gate 0 clear again at 1.250 s
    auto device = std::make_unique<PlindoInterface>(host_, host_);
    ASSERT_TRUE(device->Initialize(0, kInvalidLinkHandle, 0));
    PlindoInterface* d = device.get();
    host_->AddInterface(std::move(device));
    d->DetectSensors(false);
    ASSERT_FALSE(d->Sensors().empty());
    PlindoSensor* gate = d->Sensors().front();
    ASSERT_EQ(gate->GetSensorId(), PlindoSensor::kDropTimer);
    ASSERT_TRUE(gate->IsEventCapable());
    ASSERT_EQ(gate->GetSampleSize(), 8);
    gate->SetSamplePeriod(0.01);

    auto* timer = static_cast<PlindoTimer*>(host_->AddTimer(4, gate, 0, 0, 0));
    ASSERT_TRUE(timer->IsReady());
    int32_t run = 0;
    for (PlindoSensor* s = host_->NextSensor(nullptr); s; s = host_->NextSensor(s))
        ASSERT_EQ(s->BeginDataSets(&run, u"", 0.0), 0);
    ASSERT_EQ(timer->BeginDataSets(&run, u"", 0.0), 0);
    ASSERT_EQ(host_->InterfaceManager::StartSampling(), 0);
    Control("step 2000");
    const MeasurementDefinition* fallTime = timer->FindMeasurement(0);
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the fall timed", [&] { return !Samples(fallTime).empty(); },
        [&] {
            EXPECT_EQ(host_->InterfaceManager::Poll(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reader thread works in real time
        }));
    std::vector<SampleRecord> t = Samples(fallTime), g = Samples(timer->FindMeasurement(1));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0].values[0], 1.25, 1e-9);
    EXPECT_NEAR(t[0].values[1], 0.25, 1e-9);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0].values[1], 32.0, 1e-6);
    EXPECT_EQ(host_->InterfaceManager::StopSampling(), 0);
}

}  // namespace
