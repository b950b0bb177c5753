// The Ardix driver in-process: rates, period and channel bytes, channel records, the stream parser and
// the model's fixed answers.
#include <gtest/gtest.h>

#include <cmath>

#include "ardix_test_support.h"

namespace {

using ardix_test::ArdixFixture;

// A record of one word per channel: value (low nibble cleared) with a sequence number.
std::vector<uint8_t> Words(std::initializer_list<std::pair<int16_t, int>> words) {
    // Builds bytes as the box sends them, high byte first: 1600 with sequence 0 becomes 06 40, and
    // 48 with sequence 3 becomes 00 33. The sequence is ORed in unmasked, so it must lie in 0 to
    // 15.
    std::vector<uint8_t> out;
    for (auto [value, seq] : words) {
        const uint16_t w = uint16_t((uint16_t(value) & 0xFFF0) | seq);
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

// Covers each way a rate can go: 30 gives 33333 us, which has no byte; 0.5 and -2 both mean 2 s,
// so 20 records of 100 ms for each sample; 0 and -0.05 end as period 0.
TEST(ArdixTables, RatesGivePeriodsDecimationAndBytes) {
    struct Case {
        double rate;
        int64_t period;
        int decimation;
        int byte;
    } cases[] = {
        {20, 50000, 1, 0x23},    {30, 33333, 1, -1},   {3, 100000, 3, 0x1B},  {-2, 100000, 20, 0x1B},
        {0.5, 100000, 20, 0x1B}, {200, 5000, 1, 0x3B}, {100, 10000, 1, 0x33}, {50, 20000, 1, 0x2B},
        {10, 100000, 1, 0x1B},   {0, 0, 1, -1},        {-0.05, 0, 1, -1},
    };
    for (const Case& c : cases) {
        int64_t p = 0;
        // Starts at 0, which no case expects, so a decimation that was not written would show.
        int s = 0;
        ardix::PeriodForRate(c.rate, &p, &s);
        EXPECT_EQ(p, c.period) << c.rate;
        EXPECT_EQ(s, c.decimation) << c.rate;
        EXPECT_EQ(ardix::PeriodByte(p), c.byte) << c.rate;
    }
}

TEST(ArdixTables, ChannelBytes) {
    EXPECT_EQ(ardix::ChannelByte(0b101, 10, 1), 0x92);  // A at gain 10, and C
    // Gain 1 on A and gain 10 on B: 0x02 | 0x08 | 0x40.
    EXPECT_EQ(ardix::ChannelByte(0b011, 1, 10), 0x4A);
    EXPECT_EQ(ardix::ChannelByte(0b111, 1, 1), 0xAA);
    // With no channel the fixed bit alone remains.
    EXPECT_EQ(ardix::ChannelByte(0, 1, 1), 0x02);
}

// Rate 3 asks for 333333 us, more than the longest period, so the box runs at 100 ms and one
// record in three is used. The samples therefore lie 0.3 s apart, not a third of a second.
TEST_F(ArdixFixture, ThreeSecondsBetweenSamplesAtRateThree) {
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    driver->SetSampleRate(3);
    EXPECT_EQ(driver->PrepareRun(), 0x1B);
    EXPECT_EQ(driver->RunDecimation(), 3);
    // Seven records at 100 ms: the first, the fourth and the seventh become samples 0.3 s apart; the
    // seventh waits as the newest record.
    std::vector<uint8_t> bytes;
    // Eight records go in because the newest is held back: the one with i = 6 is parsed only since
    // i = 7 follows it.
    for (int i = 0; i < 8; ++i) {
        // Multiples of 16 leave the low nibble free, so the value survives the sequence number put
        // there.
        auto r = Words({{int16_t(i * 16), i}});
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    ASSERT_EQ(driver->ParseStream(bytes.data(), int(bytes.size())), 0);
    ASSERT_EQ(services.samples.size(), 3u);
    EXPECT_DOUBLE_EQ(services.samples[0].t, 0.0);
    EXPECT_NEAR(services.samples[1].t, 0.3, 1e-12);
    EXPECT_NEAR(services.samples[2].t, 0.6, 1e-12);
    // The second sample comes from i = 3, so its word is 3 * 16 = 48.
    EXPECT_DOUBLE_EQ(services.samples[1].v, 48 * 10.0 / 32767.0);
}

// Feeds single bytes and single records to show that a record is parsed only when at least one
// byte follows it, wherever the reads happen to cut the stream.
TEST_F(ArdixFixture, RecordsWaitForTheNextPollAndCarryAcrossCalls) {
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, nullptr), 0);
    driver->SetSampleRate(10);
    ASSERT_EQ(driver->PrepareRun(), 0x1B);
    auto r0 = Words({{1600, 0}}), r1 = Words({{-3200, 1}});
    // One channel: a poll bringing exactly one record parses nothing ...
    ASSERT_EQ(driver->ParseStream(r0.data(), 2), 0);
    EXPECT_TRUE(services.samples.empty());
    // ... the next one parses the first; a record cut in two waits for its second half.
    ASSERT_EQ(driver->ParseStream(r1.data(), 1), 0);
    // r0 and half of r1 make 3 held bytes, more than one record, so r0 is delivered and 1 byte is
    // carried.
    ASSERT_EQ(services.samples.size(), 1u);
    ASSERT_EQ(driver->ParseStream(r1.data() + 1, 1), 0);
    // The second half completes r1, but now exactly 2 bytes are held, so r1 waits until r2
    // arrives.
    EXPECT_EQ(services.samples.size(), 1u);
    auto r2 = Words({{0, 2}});
    ASSERT_EQ(driver->ParseStream(r2.data(), 2), 0);
    ASSERT_EQ(services.samples.size(), 2u);
    // The index is the host's own for this measurement, not the driver's measurement id, which is
    // 0 here.
    EXPECT_EQ(services.samples[0].index, 100);
    EXPECT_DOUBLE_EQ(services.samples[0].v, 1600 * 10.0 / 32767.0 / 10);
    // The negative word checks that the sign survives joining the two bytes, and the last division
    // takes out the gain of 10.
    EXPECT_DOUBLE_EQ(services.samples[1].v, -3200 * 10.0 / 32767.0 / 10);
    EXPECT_DOUBLE_EQ(services.samples[1].t, 0.1);
}

// Two channels make records of two words, and the sequence must run on across both words and
// records.
TEST_F(ArdixFixture, AWrongSequenceNibbleIsOutOfStep) {
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver->AddAnalogSensor(2, 1, nullptr), 0);
    ASSERT_EQ(driver->PrepareRun(), 0x1B);
    // The third word carries 3 where 2 is due, so parsing ends at the first word of the second
    // record. Samples delivered before the error stay delivered.
    auto bytes = Words({{16, 0}, {32, 1}, {48, 3}, {64, 3}, {0, 4}, {0, 5}});
    EXPECT_EQ(driver->ParseStream(bytes.data(), int(bytes.size())), ardix::kOutOfStep);
    EXPECT_EQ(services.samples.size(), 2u);  // the first record's two samples
}

// The stop arrives during channel A of the first record; channel B of that same record must be
// skipped along with the later records. A stop is no error, so the result is 0.
TEST_F(ArdixFixture, AStopFromInsideAddSampleEndsDelivery) {
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver->AddAnalogSensor(1, 1, nullptr), 0);
    ASSERT_EQ(driver->PrepareRun(), 0x1B);
    // The flag has to be set from inside the callback, because ParseStream clears it on entry and
    // a value set before the call would be lost.
    services.onSample = [&] { driver_module::StopFlag() = 1; };  // what StopSampling leaves behind
    auto bytes = Words({{16, 0}, {32, 1}, {48, 2}, {64, 3}, {0, 4}, {0, 5}});
    EXPECT_EQ(driver->ParseStream(bytes.data(), int(bytes.size())), 0);
    EXPECT_EQ(services.samples.size(), 1u);
}

// Follows one record through adding, describing again and removing. Ids belong to records, not
// channels: channel 1 is added first and so gets id 0.
TEST_F(ArdixFixture, ChannelRecordsTextsAndAxes) {
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, nullptr), 0);
    EXPECT_EQ(services.calls, std::vector<std::string>{"Add 0"});
    ChannelSensorInfo info{};
    ChannelMeasurementInfo x{}, y{};
    ASSERT_EQ(driver->GetMeasurementInfo(0, &info), 0);
    EXPECT_EQ(std::u16string(info.name), u"Channel B");
    EXPECT_EQ(std::u16string(info.description), u"Voltage at analog input B");
    ASSERT_EQ(driver->GetMeasurementAxes(0, &x, &y), 0);
    EXPECT_EQ(std::u16string(x.name), u"Time");
    EXPECT_EQ(std::u16string(x.units), u"s");
    EXPECT_EQ(x.kind, 1);
    EXPECT_DOUBLE_EQ(x.resolution, 0.0001);
    EXPECT_EQ(std::u16string(y.name), u"Voltage");
    EXPECT_EQ(std::u16string(y.units), u"V");
    // The range is 10 V divided by the gain, so gain 10 gives 1 V either way, and the resolution
    // shrinks by the same factor.
    EXPECT_DOUBLE_EQ(y.upperLimit, 1.0);
    EXPECT_DOUBLE_EQ(y.lowerLimit, -1.0);
    EXPECT_DOUBLE_EQ(y.resolution, 0.0005);
    // The same channel again re-describes the record.
    ASSERT_EQ(driver->AddAnalogSensor(1, 1, nullptr), 0);
    // An update under the same host index, not a second Add, shows that the existing record was
    // reused.
    EXPECT_EQ(services.calls.back(), "Update 100");
    ASSERT_EQ(driver->GetMeasurementAxes(0, &x, &y), 0);
    EXPECT_DOUBLE_EQ(y.upperLimit, 10.0);
    // A gain below 1 counts as 1: the range stays finite and the right way up.
    for (int gain : {0, -5}) {
        ASSERT_EQ(driver->AddAnalogSensor(1, gain, nullptr), 0);
        ASSERT_EQ(driver->GetMeasurementAxes(0, &x, &y), 0);
        EXPECT_DOUBLE_EQ(y.upperLimit, 10.0) << gain;
        EXPECT_DOUBLE_EQ(y.lowerLimit, -10.0) << gain;
        EXPECT_DOUBLE_EQ(y.resolution, 0.005) << gain;
    }
    // Bad or free ids: 706 (also the reserved internal ids).
    for (int id : {-7, -1, 1, 9, 10, 11, 63, 64}) {
        EXPECT_EQ(driver->GetMeasurementInfo(id, &info), ardix::kNoRecord) << id;
        EXPECT_EQ(driver->GetMeasurementAxes(id, &x, &y), ardix::kNoRecord) << id;
        SampleRecord s{};
        EXPECT_EQ(driver->ReadValue(id, &s), ardix::kNoRecord) << id;
        // s starts out zeroed, so a count of 1 proves that ReadValue fills the result even when it
        // refuses the id.
        EXPECT_EQ(s.valueCount, 1);
    }
    // The two calls answer a wrong channel differently: -1 when adding, OutOfRange when removing.
    EXPECT_EQ(driver->AddAnalogSensor(3, 1, nullptr), -1);
    EXPECT_EQ(driver->RemoveAnalogChannel(3), DriverResult::OutOfRange);
    // Takes the channel, 1, and not the id, 0; the lookup of id 0 below then finds no record.
    EXPECT_EQ(driver->RemoveAnalogChannel(1), 0);
    EXPECT_EQ(services.calls.back(), "Remove 100");
    EXPECT_EQ(driver->GetMeasurementInfo(0, &info), ardix::kNoRecord);
}

TEST_F(ArdixFixture, ModelFactsAndMissingFeatures) {
    // The -1 start values show that a call really wrote its 0.
    int32_t v = -1, w = -1;
    uint32_t us = 0;
    EXPECT_EQ(driver->GetAnalogChannelCount(&v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(driver->GetDigitalChannelCount(&v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(driver->GetMinSamplePeriod(&us), 0);
    // No channel is in use yet, which counts like one; A and C together later raise the shortest
    // period to 10000 us.
    EXPECT_EQ(us, 5000u);
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(2, 1, nullptr);
    EXPECT_EQ(driver->GetMinSamplePeriod(&us), 0);
    EXPECT_EQ(us, 10000u);
    EXPECT_EQ(driver->GetMaxSamplePeriod(&us), 0);
    EXPECT_EQ(us, 100000u);
    EXPECT_EQ(driver->GetMaxGain(0, &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(driver->GetMaxGain(2, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(driver->SetGain(1, 10), 0);
    // Only A and B have a gain setting, so the same gain is refused for C.
    EXPECT_EQ(driver->SetGain(2, 10), DriverResult::OutOfRange);
    EXPECT_EQ(driver->GetRemoteSetupSize(&v), DriverResult::NotSupported);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(driver->GetOutputCapabilities(&v, &w), 0);
    EXPECT_EQ(v + w, 0);
    EXPECT_EQ(driver->GetTriggerSupport(&v, &w), 0);
    EXPECT_EQ(v + w, 0);
    EXPECT_EQ(driver->SupportsRemoteLogging(&v), 0);
    EXPECT_EQ(v, 0);
    platform::Point p{}, q{};
    EXPECT_EQ(driver->AddDigitalSensor(0, nullptr), DriverResult::NotSupported);
    EXPECT_EQ(driver->EnableSignalOutput(1, 0), DriverResult::NotSupported);
    EXPECT_EQ(driver->SetTrigger(1, 0, 1.0, 0), DriverResult::NotSupported);
    EXPECT_EQ(driver->UploadRemoteData(), DriverResult::NotSupported);
    EXPECT_EQ(driver->SendModelCommand2(1, 1), DriverResult::NotSupported);
    EXPECT_EQ(driver->BeginDigitalPlacement(), 0);
    EXPECT_EQ(driver->BeginOutputPlacement(), ardix::kNoConnector);
    EXPECT_EQ(driver->HitTestDigitalChannel(&p, &q, &v), ardix::kNoConnector);
    EXPECT_EQ(driver->GetOutputConnector(&p, &v), ardix::kNoConnector);
    EXPECT_EQ(driver->DrawInterface(nullptr), -1);
    // Only modes that return before the search are tried here, so no port is opened.
    EXPECT_EQ(driver->Connect(-1, 0), -1);
    EXPECT_EQ(driver->Connect(2, 0), 0);
    EXPECT_EQ(driver->Connect(3, 0), -1);

    char16_t d[kDriverDescriptionChars];
    // The filler makes a missing terminator visible: the first string would otherwise run on into
    // '#' characters.
    std::fill(std::begin(d), std::end(d), u'#');
    ASSERT_EQ(driver->GetDescription(d), 0);
    EXPECT_EQ(std::u16string(d), u"Ardix");
    // The buffer holds two strings, the second from index 128. Just its first 17 characters are
    // compared, the fixed opening up to the space after the colon.
    EXPECT_EQ(std::u16string(d + 128).substr(0, 17), u"Ardix interface: ");
}

// Walks one placement from start to end, with A already taken so that the first proposal is B.
TEST_F(ArdixFixture, PlacementOnThePicture) {
    driver->AddAnalogSensor(0, 1, nullptr);
    EXPECT_EQ(driver->BeginAnalogPlacement(), 0);
    EXPECT_EQ(driver->Candidate(), 1);
    EXPECT_EQ(driver->TrackPlacement(140, 50), ardix::kRedraw);  // inside C
    // Still inside C, which is the candidate by now, so there is nothing to redraw.
    EXPECT_EQ(driver->TrackPlacement(141, 51), 0);
    EXPECT_EQ(driver->TrackPlacement(132, 50), 0);  // on the edge: not inside
    platform::Point p{0, 0};
    int32_t channel = -1;
    // (0, 0) lies in no connector, so the answer is the candidate C, kept although the last
    // tracked point was on the edge.
    EXPECT_EQ(driver->HitTestAnalogChannel(&p, &channel), 0);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(p, (platform::Point{147, 50}));
    // Inside A, which wins over the candidate C although A already has a sensor.
    p = {70, 40};
    EXPECT_EQ(driver->HitTestAnalogChannel(&p, &channel), 0);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(p, (platform::Point{74, 50}));
    EXPECT_EQ(driver->EndPlacement(), 0);
    // The hit test overwrote p with a connection point, so it is moved outside again; with the
    // candidate gone, no connector is left to answer.
    p = {0, 0};
    EXPECT_EQ(driver->HitTestAnalogChannel(&p, &channel), ardix::kNoConnector);
    EXPECT_EQ(driver->GetAnalogChannelPosition(1, &p), 0);
    EXPECT_EQ(p, (platform::Point{111, 50}));
    EXPECT_EQ(driver->GetAnalogChannelPosition(3, &p), DriverResult::OutOfRange);
}

}  // namespace
