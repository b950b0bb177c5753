// The answers every model shares through ModelDriver: its analog inputs (records, ranges, gains) and the
// placement of a sensor on its picture, on a small model with two analog inputs and two plugs.
#include <gtest/gtest.h>

#include "drivers/ModelDriver.h"
#include "recording_services.h"

namespace {

// Each point is the centre of the rectangle with the same index, (10 + 20) / 2 = 15 for the first.
// A test that aims at a point therefore also lies inside its rectangle, and x = 15 or 35 tells
// which connector answered.
constexpr platform::Rect kTestAnalogRects[2] = {{10, 10, 20, 20}, {30, 10, 40, 20}};
constexpr platform::Point kTestAnalogPoints[2] = {{15, 15}, {35, 15}};
// The plugs use the same x values as the inputs but lie lower, y 50 to 60 against 10 to 20, so no
// position belongs to both rows.
constexpr platform::Rect kTestPlugRects[2] = {{10, 50, 20, 60}, {30, 50, 40, 60}};
constexpr platform::Point kTestPlugPoints[2] = {{15, 55}, {35, 55}};

// Fills in what ModelDriver needs to be created and exposes its state. The sensor, gain, placement
// and hit-test calls the tests make are not overridden here, so they run the shared code.
class TestModel final : public ModelDriver {
public:
    TestModel() {
        // One gain channel against two analog ones makes input 1 valid for a sensor but not for
        // SetGain. The redraw and noConnector numbers come back as results of TrackPlacement and
        // the hit test.
        facts_ = {.analogChannels = 2,
                  .digitalChannels = 2,
                  .gainChannels = 1,
                  .texts = {},
                  .picture = {.analogRects = kTestAnalogRects,
                              .analogPoints = kTestAnalogPoints,
                              .analogConnectors = 2,
                              .digitalRects = kTestPlugRects,
                              .digitalPoints = kTestPlugPoints,
                              .digitalConnectors = 2,
                              .redraw = 700,
                              .noConnector = 701}};
    }
    int Mode() const { return placementMode_; }
    int Candidate() const { return candidate_; }
    int Gain(int channel) const { return gains_[channel]; }
    int AnalogMask() const { return analogMask_; }

    // The counts are constant because the tests keep the model on the stack; Release must not
    // delete it.
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override { return -1; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t DrawInterface(platform::gui::DeviceContext*) override { return 0; }
    int32_t StartSampling() override { return 0; }
    int32_t StopSampling() override { return 0; }
    int32_t ProcessData() override { return 0; }
    int32_t ReadValue(int32_t, SampleRecord*) override { return 0; }
    int32_t Connect(int32_t, int32_t) override { return 0; }
    int32_t AddDigitalSensor(int32_t, const ChannelSensorInfo*) override { return 0; }
    int32_t AddTimerSensor(int32_t, const ChannelSensorInfo*) override { return 0; }
    int32_t AddRateSensor(int32_t, double, const ChannelSensorInfo*) override { return 0; }
    int32_t AddDualPlugSensor(int32_t, int32_t, const ChannelSensorInfo*) override { return 0; }
    int32_t RemoveDigitalChannel(int32_t) override { return 0; }
    int32_t GetDeviceName(int32_t, char16_t*) override { return 0; }
    int32_t GetRevision(int32_t, char16_t*) override { return 0; }
    int32_t GetConnectionName(int32_t, char16_t*) override { return 0; }
    int32_t GetMinSamplePeriod(uint32_t*) override { return 0; }
    int32_t GetMaxGain(int32_t, int32_t*) override { return 0; }
    int32_t BeginOutputPlacement() override { return 0; }
    int32_t GetOutputConnector(platform::Point*, int32_t*) override { return 0; }
};

TEST(ModelDriver, AnalogInputsTakeRecordsRangesAndGains) {
    TestModel m;
    driver_test::RecordingServices host;
    m.SetDataServices(&host);
    // Channels count from 0, so 2 is one past the last. The refused call leaves no entry in the
    // host's list checked at the end.
    EXPECT_EQ(m.AddAnalogSensor(2, 1, nullptr), DriverResult::OutOfRange);
    ASSERT_EQ(m.AddAnalogSensor(1, 10, nullptr), 0);
    // Bit n stands for channel n: channel 1 gives 1 << 1 = 2.
    EXPECT_EQ(m.AnalogMask(), 2);
    EXPECT_EQ(m.Gain(1), 10);
    ChannelMeasurementInfo x{}, y{};
    // The axes are asked for by measurement id, not by channel: the sensor on channel 1 is the
    // first record and has id 0.
    ASSERT_EQ(m.GetMeasurementAxes(0, &x, &y), 0);
    EXPECT_EQ(x.kind, 1);
    // The upper limit is 10 divided by the gain: 10 / 10 = 1 here, 10 / 1 = 10 after the second
    // add.
    EXPECT_DOUBLE_EQ(y.upperLimit, 1.0);
    ChannelSensorInfo info{};
    info.sourceKey = 42;
    ASSERT_EQ(m.AddAnalogSensor(1, 1, &info), 0);  // again: the host's description and the new range
    ASSERT_EQ(m.GetMeasurementInfo(0, &info), 0);
    EXPECT_EQ(info.sourceKey, 42);
    ASSERT_EQ(m.GetMeasurementAxes(0, &x, &y), 0);
    EXPECT_DOUBLE_EQ(y.upperLimit, 10.0);
    // Channel 0 has no sensor, yet its gain can be set, and the host hears nothing of it.
    EXPECT_EQ(m.SetGain(0, 5), 0);
    EXPECT_EQ(m.SetGain(1, 5), DriverResult::OutOfRange);  // one channel has a gain
    EXPECT_EQ(m.RemoveAnalogChannel(1), 0);
    EXPECT_EQ(m.RemoveAnalogChannel(1), -1);
    EXPECT_EQ(m.AnalogMask(), 0);
    // The second add on an occupied channel keeps id 0 and so shows up as an update of host index
    // 100, not as another add. The failed second removal adds no entry.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Add 0", "Update 100", "Remove 100"}));
    EXPECT_EQ(m.SetTrigger(1, 0, 1.0, 0), DriverResult::NotSupported);
}

// No host services are set here, so adding a sensor and placing one have to work without them.
TEST(ModelDriver, APlacementFollowsTheMouseAndLandsOnTheCandidate) {
    TestModel m;
    ASSERT_EQ(m.AddAnalogSensor(0, 1, nullptr), 0);
    m.BeginAnalogPlacement();
    EXPECT_EQ(m.Mode(), 2);
    EXPECT_EQ(m.Candidate(), 1);  // the first free input
    // (15, 15) is input 0, so the candidate moves from 1 to 0 although that input already has a
    // sensor; the change is what asks for the redraw.
    EXPECT_EQ(m.TrackPlacement(15, 15), 700);
    EXPECT_EQ(m.TrackPlacement(15, 15), 0);  // no change, no redraw
    platform::Point at{0, 0}, second{};
    int32_t which = -1;
    // The point goes in as the mouse position and comes back as the connector's own point, so it
    // has to be set again before each hit test.
    ASSERT_EQ(m.HitTestAnalogChannel(&at, &which), 0);  // off every connector: the candidate
    EXPECT_EQ(which, 0);
    EXPECT_EQ(at.x, 15);
    m.EndPlacement();
    EXPECT_EQ(m.Candidate(), -1);
    at = {0, 0};
    // With the placement ended there is no candidate to fall back on, and the same position now
    // gives the noConnector result.
    EXPECT_EQ(m.HitTestAnalogChannel(&at, &which), 701);
    // Plugs: a shared plug is passed over; a plug with a next one gives that one's point too.
    EXPECT_EQ(m.SetDigitalChannelShared(0, 1), 0);
    EXPECT_EQ(m.SetDigitalChannelShared(2, 1), DriverResult::OutOfRange);
    m.BeginDigitalPlacement();
    EXPECT_EQ(m.Candidate(), 1);
    at = {15, 55};
    // A direct hit wins over the candidate: plug 0 answers though it is shared and the candidate
    // is plug 1.
    ASSERT_EQ(m.HitTestDigitalChannel(&at, &second, &which), 0);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(second.x, 35);
    // Cleared because the previous hit left x = 35 there, which would hide whether this call gives
    // a next point.
    second = {};
    at = {35, 55};
    ASSERT_EQ(m.HitTestDigitalChannel(&at, &second, &which), 0);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(second.x, 0);  // the last plug has no next one
    EXPECT_EQ(m.GetDigitalChannelPosition(2, &at), DriverResult::OutOfRange);
    EXPECT_EQ(m.GetAnalogChannelPosition(2, &at), -1);
}

}  // namespace
