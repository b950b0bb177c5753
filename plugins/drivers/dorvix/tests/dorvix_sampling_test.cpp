// The Dorvix sampling language with byte strings: timing from the rate, the set-up block, the output
// codes, and the stream parser (every frame type, frames split between reads, the ends of a run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "dorvix/DorvixSampling.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dorvix::SamplingSetup;

struct Got {
    int32_t target;
    double time, value;
};

// Keeps every delivered sample in arrival order, so a test can check target, time and value one by
// one. With abort left null it only records; with it set, the flag goes up from inside Sample, in
// the middle of a Parse call.
struct Recorder : dorvix::SampleSink {
    std::vector<Got> got;
    std::atomic<int>* abort = nullptr;
    size_t stopAfter = 0;  // sets the abort flag on this sample (1-based)
    void Sample(int32_t target, double time, double value) override {
        // Stored before the count is compared, so stopAfter = 1 raises the flag on the very first
        // sample and that sample is still recorded.
        got.push_back({target, time, value});
        if (abort && got.size() == stopAfter) *abort = 1;
    }
};

// Runs bytes through the parser as one read (after the leftover), as the serial and USB links do.
int Feed(dorvix::StreamParser& parser, uint8_t* area, const Bytes& bytes, Recorder& sink, std::atomic<int>& abort,
         bool partial = true) {
    // The parser keeps the tail of an unfinished frame at the front of the stream bytes, so new
    // bytes go behind it and the length covers both: 3 held and 4 new make 7. Writing at
    // kStreamOffset itself would overwrite the held ones.
    const int held = parser.Leftover();
    // An empty vector may hand out a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(area + dorvix::kStreamOffset + held, bytes.data(), bytes.size());
    const uint32_t n = uint32_t(held + int(bytes.size()));
    // The header Parse reads: a flag byte, 0 for a run that goes on, then the length in three
    // bytes, most significant first. A length of 2053 would be 00 08 05.
    area[0] = 0;
    area[1] = uint8_t(n >> 16);
    area[2] = uint8_t(n >> 8);
    area[3] = uint8_t(n);
    return parser.Parse(area, partial, sink, abort);
}

// BuildSetupBlock writes into the caller's buffer, so the full 32 bytes must exist before the
// call.
Bytes Block(const SamplingSetup& s, uint8_t dual = 0) {
    Bytes b(32);
    dorvix::BuildSetupBlock(s, dual, b.data());
    return b;
}

// The base period is in microseconds, and periodCount says how many of them make one sample frame.
// At 100 Hz, analog alone gives 10000 x 1; with a state or echo plug watched the base drops to
// 100, so the same frame is 100 x 100. A negative rate is a period in seconds: -5 gives 5000000,
// and -2 with an echo plug gives 100 x 20000. State or echo alone leaves the count at 0, there
// being nothing to sample periodically.
TEST(DorvixSetup, TimingFollowsRateAndWatchedPlugs) {
    struct Case {
        double rate;
        uint8_t analog, state, echo, counter;
        uint32_t base, count;
    } cases[] = {
        {100, 1, 0, 0, 0, 10000, 1}, {100, 1, 1, 0, 0, 100, 100}, {-5, 1, 0, 0, 0, 5000000, 1},
        {100, 0, 1, 0, 0, 100, 0},   {100, 0, 0, 0, 0, 0, 0},     {100, 0, 0, 0, 1, 10000, 1},
        {10, 0, 0, 2, 0, 100, 0},    {0, 1, 0, 0, 0, 0, 1},       {-2, 1, 0, 1, 0, 100, 20000},
        {250000, 1, 0, 0, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SamplingSetup s;
        s.rate = c.rate;
        s.analogMask = c.analog;
        s.stateMask = c.state;
        s.echoMask = c.echo;
        s.counterMask = c.counter;
        dorvix::ComputeTiming(&s);
        EXPECT_EQ(s.basePeriod, c.base) << c.rate << " " << int(c.analog) << int(c.state);
        EXPECT_EQ(s.periodCount, c.count) << c.rate << " " << int(c.analog) << int(c.state);
    }
}

TEST(DorvixSetup, BlockBytesAndChecksum) {
    SamplingSetup s;
    s.rate = 100;
    s.analogMask = 5;
    s.gains[0] = 10;
    s.gains[2] = 100;
    s.voltageReadback = s.currentReadback = 1;
    dorvix::ComputeTiming(&s);
    // Bytes 6 to 9 hold the base period and bytes 10 to 13 the period count, most significant byte
    // first: 00 00 27 10 is 10000.
    Bytes want = {0x0B, 0x10, 0x04, 0x21, 0x00, 0x00, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x01};
    want.resize(31, 0);
    // The last byte brings the sum of all 32 to 0xFF modulo 256. The bytes before it add up to
    // 0x78, and 0xFF - 0x78 = 0x87.
    want.push_back(0x87);
    const Bytes got = Block(s);
    EXPECT_EQ(got, want);
    uint8_t sum = 0;
    for (uint8_t b : got) sum = uint8_t(sum + b);
    EXPECT_EQ(sum, 0xFF);

    SamplingSetup a;
    a.analogMask = 1;
    const Bytes onlyA = Block(a);
    EXPECT_EQ(Bytes(onlyA.begin(), onlyA.begin() + 3), (Bytes{0, 0, 1}));
}

TEST(DorvixSetup, MasksTwoPlugsAndTriggers) {
    SamplingSetup s;
    s.counterMask = 0x06;
    s.stateMask = 0x09;
    s.echoMask = 0x04;
    s.echoTriggerPeriod = 41;
    s.twoPlugValues[1] = 7;
    Bytes b = Block(s, 0x02);
    // The counter mask goes in the high half of byte 4 and the state mask in the low half: 6 and 9
    // give 0x69.
    EXPECT_EQ(b[4], 0x69);
    EXPECT_EQ(b[5], 0x04);
    EXPECT_EQ(b[14], 0x00);
    EXPECT_EQ(b[15], 41);
    // The dual mask 0x02 and the non-zero twoPlugValues[1] both concern index 1, and bit 1 is
    // expected in both halves of this byte.
    EXPECT_EQ(b[16], 0x22);

    struct Case {
        int source, channel, position, gain;
        double level;
        Bytes want;
    } cases[] = {
        {1, 1, 1, 10, 0.5, {0x02, 0xCC, 0x3F, 0xFF}},
        {1, 1, 1, 10, 1.5, {0x02, 0xCC, 0x7F, 0xFF}},  // held to 16 bits instead of wrapping negative
        {1, 1, 1, 10, -1.5, {0x02, 0xCC, 0x80, 0x00}},
        {2, 2, 0, 1, 1.0, {0x40, 0xCC, 0x0C, 0xCC}},
        {3, 0, 2, 1, 1.0, {0x03, 0xCC, 0x19, 0x99}},  // output voltage: the scale (2) is its gain
        {0, 0, 0, 1, 1.0, {0, 0, 0, 0}},
    };
    // The level is multiplied by its gain, taken as a fraction of 10 and scaled to 32767, with the
    // rest cut off: 0.5 at gain 10 is 16383.5, so 0x3FFF, and 1.0 at gain 1 is 3276.7, so 0x0CCC.
    // With source 0 all four bytes stay zero, although a condition is set.
    for (const Case& c : cases) {
        SamplingSetup t;
        t.analogMask = 3;
        t.gains[c.channel < 3 ? c.channel : 0] = c.gain;
        // Source 3 takes its factor from here and not from gains: 1.0 x 2 / 10 x 32767 = 6553.4,
        // so 0x1999.
        t.outputScale = 2;
        t.triggerSource = c.source;
        t.triggerChannel = c.channel;
        t.triggerPosition = c.position;
        t.triggerLevel = c.level;
        t.triggerCondition = 0xCC;
        b = Block(t);
        EXPECT_EQ(Bytes(b.begin() + 17, b.begin() + 21), c.want) << c.source << " " << c.level;
    }
}

TEST(DorvixOutputCodes, LevelAmplitudeFrequencyEchoPeriod) {
    // The level is divided by the scale, set against a full scale of 5 and negated: 4.0 / 2 / 5 x
    // 32767 = 13106.8, so -13106, which is 0xCCCE. Beyond full scale it is held, so 12.0 gives
    // -32767 (0x8001).
    EXPECT_EQ(uint16_t(dorvix::LevelCode(4.0, 2)), 0xCCCE);
    EXPECT_EQ(uint16_t(dorvix::LevelCode(12.0, 1)), 0x8001);
    EXPECT_EQ(dorvix::LevelCode(-5.0, 1), 32767);
    EXPECT_EQ(dorvix::LevelCode(1.0, 0), dorvix::LevelCode(1.0, 1));  // a scale below 1 is 1
    EXPECT_EQ(dorvix::AmplitudeCode(-1.0, 1), 0);
    EXPECT_EQ(dorvix::AmplitudeCode(5.0, 1), 4095);
    // Converting NaN to an integer is undefined in C++, so each code needs a fixed answer for it:
    // full amplitude here, 0 for the frequency and 41 for the echo period.
    EXPECT_EQ(dorvix::AmplitudeCode(std::nan(""), 1), 4095);
    // The fraction of a millihertz is cut off, not rounded: 12345.6 becomes 12345.
    EXPECT_EQ(dorvix::FrequencyMillihertz(12.3456), 12345u);
    EXPECT_EQ(dorvix::FrequencyMillihertz(-3), 0u);
    EXPECT_EQ(dorvix::FrequencyMillihertz(std::nan("")), 0u);
    EXPECT_EQ(dorvix::EchoTriggerPeriod(200.0), 41);
    EXPECT_EQ(dorvix::EchoTriggerPeriod(0.5), 5000);
    EXPECT_EQ(dorvix::EchoTriggerPeriod(std::nan("")), 41);
}

// A (gain 1, host index 10) and a counter (host index 20) at 100 Hz.
dorvix::StreamLayout AAndCounter() {
    // A frame of this layout is five bytes: the mark 0x10, A's word and the counter's word. The
    // first number of each entry is the target handed to the sink; false says the counter stands
    // alone and is not the first half of a pair.
    dorvix::StreamLayout l;
    l.analog[0] = {10, 0, 1};
    l.analogCount = 1;
    l.digital[0] = {20, false};
    l.digitalCount = 1;
    l.framePeriod = 0.01;
    return l;
}

// Two five-byte frames are cut at each of 11 places, the outer two giving one empty read, and must
// always yield the same three samples. The counter is held back in the first frame, so its 5 at
// time 0 never arrives and its 7 comes at 0.01.
TEST(DorvixStream, SampleFramesSplitAtEveryBoundary) {
    const Bytes stream = {0x10, 0x7F, 0xFF, 0x00, 0x05, 0x10, 0x80, 0x01, 0x00, 0x07};
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        dorvix::StreamParser parser;
        parser.Start(AAndCounter(), 0);
        std::vector<uint8_t> area(dorvix::kStreamAreaSize);
        std::atomic<int> abort{0};
        Recorder r;
        // An unfinished frame is no error: Parse returns 0 and its bytes wait in the area, so both
        // reads must share the same area and parser.
        EXPECT_EQ(Feed(parser, area.data(), Bytes(stream.begin(), stream.begin() + long(cut)), r, abort), 0);
        EXPECT_EQ(Feed(parser, area.data(), Bytes(stream.begin() + long(cut), stream.end()), r, abort), 0);
        ASSERT_EQ(r.got.size(), 3u) << cut;
        EXPECT_EQ(r.got[0].target, 10);
        EXPECT_DOUBLE_EQ(r.got[0].time, 0.0);
        EXPECT_DOUBLE_EQ(r.got[0].value, 10.0);
        EXPECT_EQ(r.got[1].target, 10);
        EXPECT_DOUBLE_EQ(r.got[1].time, 0.01);
        EXPECT_DOUBLE_EQ(r.got[1].value, -10.0);
        EXPECT_EQ(r.got[2].target, 20);
        EXPECT_DOUBLE_EQ(r.got[2].time, 0.01);
        EXPECT_DOUBLE_EQ(r.got[2].value, 7.0);
        EXPECT_EQ(parser.Leftover(), 0);
    }
}

TEST(DorvixStream, ScalingOfGainsAndReadbacks) {
    dorvix::StreamLayout l;
    l.analog[0] = {1, 0, 10};  // A at gain 10
    l.analog[1] = {2, 3, 1};   // output current
    l.analog[2] = {3, 4, 3};   // output voltage at scale 3
    l.analog[3] = {4, 1, 1};   // B at gain 1
    l.analogCount = 4;
    l.framePeriod = 0.5;
    dorvix::StreamParser parser;
    parser.Start(l, 0);
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{0};
    Recorder r;
    // The first three words are all 0x7FFF, full scale, so their results differ only by channel
    // and factor: 10 / 10 = 1.0 for A, 0.5 for the output current, and 10 x 3 = 30.0 for the
    // output voltage.
    ASSERT_EQ(Feed(parser, area.data(), {0x10, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xC0, 0x01}, r, abort), 0);
    ASSERT_EQ(r.got.size(), 4u);
    EXPECT_DOUBLE_EQ(r.got[0].value, 1.0);
    EXPECT_DOUBLE_EQ(r.got[1].value, 0.5);
    EXPECT_DOUBLE_EQ(r.got[2].value, 30.0);
    // 0xC001 is -16383, and -16383 / 32767 x 10 is about -4.99985, hence the tolerance.
    EXPECT_NEAR(r.got[3].value, -5.0, 0.001);
}

TEST(DorvixStream, TwoPlugCounterSendsTheDifference) {
    dorvix::StreamLayout l;
    // The first half of a pair has no target of its own; its count is kept until the next entry,
    // which sends second minus first to target 30.
    l.digital[0] = {-1, true};
    l.digital[1] = {30, false};
    l.digitalCount = 2;
    l.framePeriod = 0.1;
    // The second pair checks the sign: 100 - 250 must arrive as -150 and not wrap round as an
    // unsigned 16-bit count.
    for (auto [first, second, want] : {std::tuple{100, 250, 150.0}, std::tuple{250, 100, -150.0}}) {
        dorvix::StreamParser parser;
        parser.Start(l, 0);
        std::vector<uint8_t> area(dorvix::kStreamAreaSize);
        std::atomic<int> abort{0};
        Recorder r;
        // The first frame (t = 0) sends the pair too.
        ASSERT_EQ(Feed(parser, area.data(),
                       {0x10, uint8_t(first >> 8), uint8_t(first), uint8_t(second >> 8), uint8_t(second)}, r, abort),
                  0);
        ASSERT_EQ(r.got.size(), 1u);
        EXPECT_EQ(r.got[0].target, 30);
        EXPECT_DOUBLE_EQ(r.got[0].value, want);
    }
}

TEST(DorvixStream, LevelAndEchoFrames) {
    dorvix::StreamLayout l;
    l.stateMask = 3;
    l.stateTarget[0] = 40;
    l.stateTarget[1] = 41;
    l.echoTarget[0] = 50;
    // Level and echo frames carry their time as a count of base periods in microseconds: 0x2710 is
    // 10000, times 100 us is 1.0 s.
    l.basePeriod = 100;
    dorvix::StreamParser parser;
    parser.Start(l, 0);
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{0};
    Recorder r;
    // Three bytes of the echo frame wait for the next read.
    ASSERT_EQ(Feed(parser, area.data(), {0x23, 0x00, 0x00, 0x27, 0x10, 0x51, 0x03, 0xE8}, r, abort), 0);
    EXPECT_EQ(parser.Leftover(), 3);
    ASSERT_EQ(Feed(parser, area.data(), {0x00, 0x00, 0x00, 0x0A}, r, abort), 0);
    ASSERT_EQ(r.got.size(), 3u);
    EXPECT_EQ(r.got[0].target, 40);
    EXPECT_DOUBLE_EQ(r.got[0].time, 1.0);
    EXPECT_DOUBLE_EQ(r.got[0].value, 5.0);
    EXPECT_EQ(r.got[1].target, 41);
    EXPECT_DOUBLE_EQ(r.got[1].value, 5.0);
    EXPECT_EQ(r.got[2].target, 50);
    EXPECT_DOUBLE_EQ(r.got[2].time, 0.001);
    // The echo itself is 0x03E8 = 1000 microseconds. The sample's time comes from the separate
    // count 0x0A, 10 x 100 us, and only happens to be equal.
    EXPECT_DOUBLE_EQ(r.got[2].value, 0.001);
    // After the all-high state a model command leaves, every low watched plug is a change.
    parser.SetLastDigitalState(0xFF);
    r.got.clear();
    ASSERT_EQ(Feed(parser, area.data(), {0x20, 0x00, 0x00, 0x00, 0x01}, r, abort), 0);
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_DOUBLE_EQ(r.got[0].value, 0.0);
}

// Frames ahead of an ending are still delivered, and their one sample is A's, the counter being
// held back in a first frame. In all five cases nothing stays held for a next read, not even the
// two bytes of the cut frame, because partial is false there.
TEST(DorvixStream, EndsOfARun) {
    struct Case {
        Bytes bytes;
        uint8_t flag;
        bool partial;
        int want;
        size_t samples;
    } cases[] = {
        {{0x10, 0x00, 0x01, 0x00, 0x02, 0x40, 0x10}, 0, true, dorvix::kBadStream, 1},  // 0x40 starts no frame
        {{0x62, 0x62, 0x62}, 0, true, dorvix::kStreamEnded, 0},                        // overflow status
        {{0x60, 0x10, 0x00, 0x01, 0x00, 0x02}, 0, true, 0, 1},                         // harmless status
        {{0x10, 0x00, 0x01, 0x00, 0x02}, 1, false, dorvix::kStreamEnded, 1},           // block flag
        {{0x10, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00}, 0, false, 0, 1},                  // cut frame dropped
    };
    for (const Case& c : cases) {
        dorvix::StreamParser parser;
        parser.Start(AAndCounter(), 0);
        std::vector<uint8_t> area(dorvix::kStreamAreaSize);
        std::atomic<int> abort{0};
        Recorder r;
        std::memcpy(area.data() + 4, c.bytes.data(), c.bytes.size());
        area[0] = c.flag;
        // Every case is shorter than 256 bytes, so the low length byte is enough; the two above it
        // are zero from the vector.
        area[3] = uint8_t(c.bytes.size());
        EXPECT_EQ(parser.Parse(area.data(), c.partial, r, abort), c.want) << int(c.bytes[0]);
        EXPECT_EQ(r.got.size(), c.samples) << int(c.bytes[0]);
        EXPECT_EQ(parser.Leftover(), 0);
    }
}

TEST(DorvixStream, ScsiCountBeyondTheBlockIsRefused) {
    dorvix::StreamParser parser;
    parser.Start(AAndCounter(), 0);
    // Filled with the sample frame mark, so a parser that went ahead despite the count would
    // deliver samples and fail the last check.
    std::vector<uint8_t> area(dorvix::kStreamAreaSize, 0x10);
    std::atomic<int> abort{0};
    Recorder r;
    area[0] = 0;
    area[1] = 0;
    area[2] = uint8_t((dorvix::kScsiStreamBytes + 1) >> 8);
    area[3] = uint8_t(dorvix::kScsiStreamBytes + 1);
    EXPECT_EQ(parser.Parse(area.data(), false, r, abort), dorvix::kBadStream);
    EXPECT_TRUE(r.got.empty());
}

TEST(DorvixStream, AbortFromInsideASampleEndsDelivery) {
    dorvix::StreamParser parser;
    parser.Start(AAndCounter(), 0);
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{1};  // a stale flag from the last run is cleared
    Recorder r;
    r.abort = &abort;
    r.stopAfter = 1;
    // Unstopped, these two frames would give three samples: A, A and the counter. The first raises
    // the flag, the other two are dropped, and the result is still 0 because a stop asked for by
    // the sink is no stream error.
    EXPECT_EQ(Feed(parser, area.data(), {0x10, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0x03, 0x00, 0x04}, r, abort), 0);
    EXPECT_EQ(r.got.size(), 1u);
}

}  // namespace
