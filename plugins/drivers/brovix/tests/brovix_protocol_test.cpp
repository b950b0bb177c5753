// The Brovix protocol with byte strings: identity replies, channel and timing bytes, trigger levels,
// S2 records and the record stream with its carry-over, restarts, overflow and bad records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brovix/BrovixProtocol.h"
#include "recording_services.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The terminating NUL stays out, so the size equals the text length, which JudgeIdentity is tested
// on.
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(BrovixIdentity, RepliesAreJudgedByLengthPrefixAndVersion) {
    struct Case {
        const char* name;
        std::string reply;
        bool failed, framing;
        int answered, needsRam, needsPatch;
    } cases[] = {
        {"read-only 1.00 needs both", "QK-1170 1.00", false, false, 1, 1, 1},
        {"read-only 1.20 is not 1?0?", "QK-1170 1.20", false, false, 1, 1, 0},
        {"read-only 2.10 needs the RAM program", "QK-1170 2.10", false, false, 1, 1, 0},
        {"the RAM program", "QK-1170 2.10RAM", false, false, 1, 0, 0},
        {"13 bytes without RAM", "QK-1170 2.10X", false, false, 1, 1, 0},
        {"17 bytes is no answer", "QK-1170 2.10RAMxy", false, false, 0, 0, 0},
        {"11 bytes is no answer", "QK-1170 2.1", false, false, 0, 0, 0},
        {"not QK: the patch (and the RAM program)", "ZZ-1170 1.00", false, false, 1, 1, 1},
        {"another QK model", "QK-1190 1.00", false, false, 0, 0, 0},
        {"framing error", "", true, true, 1, 1, 1},
        {"failed read", "", true, false, 0, 0, 0},
    };
    // An empty reply tells nothing by itself, so the two flags decide: a framing error still
    // counts as an answer and asks for both programs, while a failed read without one is no
    // answer.
    for (const Case& c : cases) {
        const Bytes reply = Of(c.reply);
        const brovix::IdentityReply r = brovix::JudgeIdentity(reply.data(), int(reply.size()), c.failed, c.framing);
        EXPECT_EQ(r.answered, c.answered) << c.name;
        EXPECT_EQ(r.needsRam, c.needsRam) << c.name;
        EXPECT_EQ(r.needsPatch, c.needsPatch) << c.name;
    }
    const Bytes ram = Of("QK-1170 2.10RAM");
    // The 15 bytes are 8 for the model, 4 for the version and 3 for "RAM". The model text keeps
    // its trailing space.
    const brovix::IdentityReply r = brovix::JudgeIdentity(ram.data(), 15, false, false);
    EXPECT_STREQ(r.model, "QK-1170 ");
    EXPECT_STREQ(r.version, "2.10");
}

TEST(BrovixCommands, ChannelBitsTimingAndModelByte) {
    // The expected bytes fit two bits per channel, the lower for gain 1 and the upper for gain 10.
    // Mask 7 with A at gain 10 gives 0x02 + 0x04 + 0x10 = 0x16.
    const int g1[3] = {1, 1, 1}, g10[3] = {10, 1, 1};
    EXPECT_EQ(brovix::AnalogBits(1, g1), 0x01);
    EXPECT_EQ(brovix::AnalogBits(3, g10), 0x06);
    EXPECT_EQ(brovix::AnalogBits(7, g10), 0x16);
    EXPECT_EQ(brovix::DigitalBits(1, 0, false), 0x04);
    EXPECT_EQ(brovix::DigitalBits(2, 3, true), 0xB8);

    // Periods are in microseconds: 100 per second gives 1000000 / 100 = 10000. With a tick the
    // period stays at 100 and the prescale makes up the rest, 100 * 100 = 10000. A negative rate
    // is seconds per sample, so -5 gives 5000000. The fraction of a rate is dropped: 10.7 counts
    // as 10, hence 100000. With no channel to sample the prescale is 0, and the tick alone keeps
    // its period.
    struct Case {
        double rate;
        bool tick, any;
        uint32_t p, s;
    } cases[] = {{100, false, true, 10000, 1}, {100, true, true, 100, 100},    {-5, false, true, 5000000, 1},
                 {-5, true, true, 100, 50000}, {10.7, false, true, 100000, 1}, {100, false, false, 0, 0},
                 {100, true, false, 100, 0}};
    for (const Case& c : cases) {
        const brovix::Timing t = brovix::TimingFor(c.rate, c.tick, c.any);
        EXPECT_EQ(t.periodCount, c.p) << c.rate << " " << c.tick;
        EXPECT_EQ(t.prescale, c.s) << c.rate << " " << c.tick;
    }
    uint8_t timing[12];
    // After the command byte come the period and the prescale, four bytes each with the high byte
    // first: 10000 is 00 00 27 10.
    brovix::TimingCommand(timing, {10000, 1}, 83);
    EXPECT_EQ(Bytes(timing, timing + 12), (Bytes{0x12, 0, 0, 0x27, 0x10, 0, 0, 0, 1, 0, 83, 0}));

    EXPECT_EQ(brovix::ModelCommandByte(0, 0), 0xC0);
    EXPECT_EQ(brovix::ModelCommandByte(1, 2), 0xA0);
    EXPECT_EQ(brovix::ModelCommandByte(3, 1), 0x10);
}

TEST(BrovixCommands, TriggerLevelsHoldToSixteenBits) {
    // Full scale is 32767 counts for 10 V and the fraction is cut: 1.5 * 3276.7 = 4915.05 gives
    // 4915, and 15 V gives 49150.5, hence 49150. Levels beyond either end are held at 0 or 65535.
    EXPECT_EQ(brovix::LevelCount(1.5), 4915);
    EXPECT_EQ(brovix::LevelCount(10 * 1.5), 49150);
    EXPECT_EQ(brovix::LevelCount(10 * 2.5), 65535);  // 81917 would wrap to 16381
    EXPECT_EQ(brovix::LevelCount(-1.0), 0);
}

TEST(BrovixSRecords, RecordsParseOnlyWhenWholeAndChecked) {
    uint8_t out[brovix::kRecordBufferSize];
    // S8 and S0 records are accepted but carry nothing to load, which a zero count in out[0] tells
    // the caller.
    EXPECT_EQ(brovix::ParseS2Record(out, "S804000000FB"), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(brovix::ParseS2Record(out, "S00C000042726F76697850415494"), 1);
    EXPECT_EQ(out[0], 0);
    // The parsed form is the count, three address bytes, the data and the checksum, so count 12
    // fills 13 bytes. The bytes before the checksum add up to 0x228; the complement of the low
    // byte 0x28 is 0xD7.
    EXPECT_EQ(brovix::ParseS2Record(out, "S20C0002208630B719102B3900D7"), 1);
    EXPECT_EQ(Bytes(out, out + 13),
              (Bytes{12, 0x00, 0x02, 0x20, 0x86, 0x30, 0xB7, 0x19, 0x10, 0x2B, 0x39, 0x00, 0xD7}));
    EXPECT_EQ(brovix::ParseS2Record(out,
                                    "S205000200"
                                    "42B6"),
              1);  // one data byte: parsed
    EXPECT_EQ(out[0], 5);
    // The S9 line is whole and its checksum is right (0x03 gives 0xFC), so its type alone has it
    // refused.
    const char* refused[] = {
        "S1130000285F245F2212226A000424290008237C2A",  // S1
        "S30D000002004252565841544A",                  // S3
        "S9030000FC",
        "X20C0002208630B719102B3900D7",
        "S2040002003A",  // count 4
        "S21B"
        "000200"
        "00000000000000000000000000000000000000000000"
        "00",                            // count 27
        "S20C0002208630B719102B3900D8",  // checksum
        "S20C0002208630B719102B39",      // cut short
        "S20C0002208630BG19102B3900D7",  // not hexadecimal
    };
    for (const char* line : refused) EXPECT_EQ(brovix::ParseS2Record(out, line), 0) << line;
}

TEST(BrovixSRecords, RateByteIsPatchedOnlyAtItsAddress) {
    uint8_t r[brovix::kRecordBufferSize];
    ASSERT_EQ(brovix::ParseS2Record(r, "S20C0002208630B719102B3900D7"), 1);
    // Rate 0 means no patch. The data starts at r[4] for address 0x000220, so r[7] is the byte at
    // 0x000223.
    EXPECT_FALSE(brovix::PatchRateByte(r, 0));
    EXPECT_EQ(r[7], 0x19);
    EXPECT_TRUE(brovix::PatchRateByte(r, 3));
    EXPECT_EQ(r[7], 0x03);
    EXPECT_EQ(r[12], 0xD7);  // checksum unchanged
    // The same data at address 0x000230 must stay as it is: the address decides, not the byte
    // pattern.
    ASSERT_EQ(brovix::ParseS2Record(r, "S20C0002308630B719102B3900C7"), 1);
    EXPECT_FALSE(brovix::PatchRateByte(r, 3));
}

// A test's calls to Parse share one state and one recorder, so sample times run on from call to
// call and samples pile up until cleared.
class BrovixStream : public ::testing::Test {
protected:
    brovix::ParseOutcome Parse(const Bytes& b) {
        return brovix::ParseRecords(b.data(), int(b.size()), layout, state, &services, &stop);
    }
    brovix::StreamLayout layout;
    brovix::StreamState state;
    driver_test::RecordingServices services;
    std::atomic<int> stop{0};
};

TEST_F(BrovixStream, AnalogAndCountsWithTheFirstCountsDropped) {
    layout.analogCount = 2;
    layout.analogIndex[0] = 10;
    layout.analogIndex[1] = 11;
    layout.analogGain[0] = 10;
    layout.digitalCount = 1;
    layout.digitalIndex[0] = 20;
    layout.period = 0.01;
    // A record is a type byte, two analog values and one count, 7 bytes in all. 0x7FFF is 10 V,
    // divided by gain 10 gives 1.0; 0x8001 is -32767, hence -10.0. Type byte 0x13 is read like
    // 0x10. The count 5 at time 0 is dropped, so the first stored count is 7 at 0.01 s.
    const Bytes b{0x10, 0x7F, 0xFF, 0x80, 0x01, 0x00, 0x05, 0x13, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x07};
    const brovix::ParseOutcome o = Parse(b);
    EXPECT_EQ(o.used, 14);
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(services.Of(10).size(), 2u);
    EXPECT_DOUBLE_EQ(services.Of(10)[0].v, 1.0);
    EXPECT_DOUBLE_EQ(services.Of(11)[0].v, -10.0);
    EXPECT_DOUBLE_EQ(services.Of(11)[1].v, -10.0 / 32767);
    ASSERT_EQ(services.Of(20).size(), 1u);
    EXPECT_DOUBLE_EQ(services.Of(20)[0].t, 0.01);
    EXPECT_DOUBLE_EQ(services.Of(20)[0].v, 7);
}

TEST_F(BrovixStream, ACutRecordWaitsAndAnInvalidTypeKeepsNothing) {
    layout.analogCount = 1;
    layout.analogIndex[0] = 10;
    layout.period = 0.5;
    // The lone 0x10 at the end is not used; the caller must put it in front of the next bytes, as
    // the second call does.
    EXPECT_EQ(Parse({0x10, 0x00, 0x01, 0x10}).used, 3);
    EXPECT_EQ(Parse({0x10, 0x00, 0x02}).used, 3);
    ASSERT_EQ(services.Of(10).size(), 2u);
    EXPECT_DOUBLE_EQ(services.Of(10)[1].t, 0.5);

    // An invalid type uses up the whole buffer, so the good record behind it is lost as well and
    // nothing is carried over.
    const brovix::ParseOutcome bad = Parse({0x30, 0x10, 0x00, 0x01});
    EXPECT_EQ(bad.result, brovix::kInvalidData);
    EXPECT_TRUE(bad.invalid);
    EXPECT_EQ(bad.used, 4);
    EXPECT_EQ(services.Of(10).size(), 2u);
    EXPECT_EQ(Parse({0x62, 0x10, 0x00, 0x01}).result, brovix::kOverflow);
}

TEST_F(BrovixStream, RestartsGoOnLiveAndEndThePassInUpload) {
    layout.analogCount = 1;
    layout.analogIndex[0] = 10;
    layout.period = 1;
    // 0x68 is the restart record, a single byte. Live, parsing goes on behind it with time back at
    // 0. In upload the pass ends just after it, 3 + 3 + 1 = 7 bytes, so the caller can begin the
    // next run at byte 7.
    const Bytes b{0x10, 0, 1, 0x10, 0, 2, 0x68, 0x10, 0, 3};
    brovix::ParseOutcome o = Parse(b);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.restarted);
    EXPECT_EQ(o.used, 10);
    auto a = services.Of(10);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_DOUBLE_EQ(a[1].t, 1);
    EXPECT_DOUBLE_EQ(a[2].t, 0);

    services.samples.clear();
    // Without a fresh state the times would run on from the first pass.
    state = {};
    layout.upload = true;
    o = Parse(b);
    EXPECT_EQ(o.result, brovix::kRestarted);
    EXPECT_EQ(o.used, 7);
    EXPECT_EQ(services.Of(10).size(), 2u);
}

TEST_F(BrovixStream, EdgesEchoesAndTheDualPlug) {
    layout.timerIndex[0] = 30;
    layout.periodCount = 100;
    // An edge is a type byte, whose lowest bit is the level (1 gives 5 V), and four bytes of
    // ticks. 0x2710 is 10000 ticks of 100 microseconds, so 1.0 s.
    EXPECT_EQ(Parse({0x21, 0, 0, 0x27, 0x10, 0x20, 0, 0, 0x4E, 0x20}).used, 10);
    auto edges = services.Of(30);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_DOUBLE_EQ(edges[0].t, 1.0);
    EXPECT_DOUBLE_EQ(edges[0].v, 5.0);
    EXPECT_DOUBLE_EQ(edges[1].t, 2.0);
    EXPECT_DOUBLE_EQ(edges[1].v, 0.0);

    layout.echo = true;
    layout.echoIndex = 40;
    // An echo record has two bytes of echo time in microseconds, then four of ticks: 10 ticks of
    // 100 microseconds are 0.001 s.
    EXPECT_EQ(Parse({0x50, 0xC3, 0x50, 0, 0, 0, 10, 0x21, 0, 0, 0, 1}).used, 12);
    ASSERT_EQ(services.Of(40).size(), 1u);
    EXPECT_DOUBLE_EQ(services.Of(40)[0].t, 0.001);
    EXPECT_DOUBLE_EQ(services.Of(40)[0].v, 0.05);  // 50000 µs: unsigned
    EXPECT_EQ(services.Of(30).size(), 2u);         // with an echo sensor, edges give no samples

    layout = {};
    layout.dualPlug = true;
    layout.digitalCount = 2;
    layout.dualIndex = 50;
    // The two counts become one sample, the second minus the first: 4 - 10 = -6. Here the first
    // record is stored, unlike separate counts.
    EXPECT_EQ(Parse({0x10, 0, 10, 0, 4}).used, 5);
    ASSERT_EQ(services.Of(50).size(), 1u);
    EXPECT_DOUBLE_EQ(services.Of(50)[0].v, -6);
}

TEST_F(BrovixStream, AStopFromTheHostDropsTheRest) {
    layout.analogCount = 1;
    layout.analogIndex[0] = 10;
    // The flag is raised from inside the sample callback, so the parser must look at it between
    // records. It then reports all 7 bytes as used, the cut record included, leaving nothing to
    // carry over.
    services.onSample = [&] { stop = 1; };
    const brovix::ParseOutcome o = Parse({0x10, 0, 1, 0x10, 0, 2, 0x10});
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.used, 7);
    EXPECT_EQ(services.samples.size(), 1u);
}

}  // namespace
