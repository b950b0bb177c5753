// The Corvix protocol with byte strings: command blocks, trailer, output codes, echo timing, the
// waveform tables and the firmware's S-record text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvix/CorvixProtocol.h"

namespace {

// Copies only the block's stated length, so the comparisons check the length (6 or 10) as well as
// the bytes.
std::vector<uint8_t> Bytes(const corvix::Cdb& c) { return std::vector<uint8_t>(c.bytes, c.bytes + c.length); }

TEST(CorvixProtocol, CommandBlocksAreZeroFilledAndBigEndian) {
    EXPECT_EQ(Bytes(corvix::InquiryCdb()), (std::vector<uint8_t>{0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(Bytes(corvix::ReadDataCdb(0x0800)), (std::vector<uint8_t>{0xD1, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0}));
    // 1000 is 0x03E8 and sits at the low end of its four-byte field; swapped byte order or fields
    // would show at once.
    EXPECT_EQ(Bytes(corvix::TimingCdb(1000, 1, true)), (std::vector<uint8_t>{0xE1, 0, 0, 0x03, 0xE8, 0, 0, 0, 1, 1}));
    EXPECT_EQ(Bytes(corvix::TimingCdb(100, 0, false)), (std::vector<uint8_t>{0xE1, 0, 0, 0, 100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(corvix::FrequencyCdb(corvix::TuningWord(1000))),
              (std::vector<uint8_t>{0xE5, 0x02, 0x8F, 0x5C, 0x28, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(corvix::MakeCdb(0xC7, {1, 36})), (std::vector<uint8_t>{0xC7, 1, 36, 0, 0, 0, 0, 0, 0, 0}));

    // 0x4E20 is 20000. The two bytes of each count differ, so a little-endian read would fail.
    const uint8_t trailer[5] = {0x01, 0x02, 0x4E, 0x20, 0x01};
    const corvix::Trailer t = corvix::ReadTrailer(trailer);
    EXPECT_EQ(t.valid, 0x0102);
    EXPECT_EQ(t.held, 20000);
    EXPECT_EQ(t.overflow, 1);
}

// The values beyond 5 V on either side must give the same codes as the ends themselves, so an
// excessive request saturates instead of wrapping to the opposite voltage.
TEST(CorvixProtocol, OutputCodes) {
    struct Case {
        double volts;
        uint16_t level;
    } levels[] = {{0.0, 0x8000}, {5.0, 0x0000}, {-5.0, 0xFFFF}, {9.0, 0x0000}, {-9.0, 0xFFFF}, {2.5, 0x3FC0}};
    for (const Case& c : levels) EXPECT_EQ(corvix::LevelCode(c.volts), c.level) << c.volts;
    EXPECT_NEAR(corvix::LevelVolts(corvix::LevelCode(2.5)), 2.5, 0.001);
    EXPECT_EQ(corvix::LevelCode(std::nan("")), 0xFFFF);  // not a number is the lower end

    EXPECT_EQ(corvix::AmplitudeByte(5.0), 255);
    EXPECT_EQ(corvix::AmplitudeByte(1.0), 51);
    EXPECT_EQ(corvix::AmplitudeByte(-1.0), 0);
    EXPECT_EQ(corvix::AmplitudeByte(7.0), 255);

    EXPECT_EQ(corvix::TuningWord(1000), 0x028F5C28u);
    EXPECT_EQ(corvix::TuningWord(100000), 0u);  // the accumulator's rate wraps to no step
    // -42949.67 is truncated towards zero to -42949 and then wrapped modulo 2^32, the same as the
    // unsigned conversion written here.
    EXPECT_EQ(corvix::TuningWord(-1), uint32_t(-42949));
    EXPECT_EQ(corvix::TuningWord(INFINITY), 0u);
}

// Rates 1 and 1000 are held to 5 and 150 and so repeat those results. 150 gives 4000 / 150 =
// 26.67, rounded up to 27; 20 gives exactly 200 and needs no second byte.
TEST(CorvixProtocol, EchoTiming) {
    struct Case {
        double rate;
        uint8_t a, b;
    } cases[] = {{5, 255, 137}, {150, 27, 0}, {1, 255, 137}, {1000, 27, 0}, {20, 200, 0}, {10, 255, 37}};
    for (const Case& c : cases) {
        const corvix::EchoTiming e = corvix::EchoTimingFor(c.rate);
        EXPECT_EQ(e.a, c.a) << c.rate;
        EXPECT_EQ(e.b, c.b) << c.rate;
    }
}

TEST(CorvixProtocol, WaveformTables) {
    uint8_t t[corvix::kWaveformLength];
    ASSERT_TRUE(corvix::WaveformTable(0, t));
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[1023], 254);
    // Entry 1024 mirrors 1023 across the peak. Entry 3071 is 255 - 254 = 1, the lowest point, and
    // the last entry mirrors 2048.
    EXPECT_EQ(t[1024], 254);
    EXPECT_EQ(t[2048], 127);
    EXPECT_EQ(t[3071], 1);
    EXPECT_EQ(t[4095], 127);
    // Every table against its rule.
    struct Rule {
        int code;
        int (*value)(int i);
    } rules[] = {
        {1, [](int i) { return i < 2048 ? 255 : 0; }},
        {2, [](int i) { return i < 2048 ? i >> 3 : (2047 - (i - 2048)) >> 3; }},
        {3, [](int i) { return i >> 4; }},
        {4, [](int i) { return (4095 - i) >> 4; }},
        {5, [](int i) { return i < 2048 ? 128 : 0; }},
        {6, [](int i) { return (4095 - i) >> 5; }},
        {7, [](int i) { return i >> 5; }},
    };
    for (const Rule& r : rules) {
        ASSERT_TRUE(corvix::WaveformTable(r.code, t));
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(t[i], r.value(i)) << r.code << " at " << i;
    }
    EXPECT_FALSE(corvix::WaveformTable(8, t));
    EXPECT_FALSE(corvix::WaveformTable(-1, t));
}

// An S2 record line for the bytes at an address, with its checksum.
std::string S2(uint32_t address, const std::vector<uint8_t>& data, int checksumError = 0) {
    std::vector<uint8_t> body = {uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    body.insert(body.end(), data.begin(), data.end());
    // The extra 1 stands for the checksum byte, which belongs to the count but is not in the body
    // yet.
    unsigned sum = unsigned(body.size() + 1);
    for (uint8_t b : body) sum += b;
    // The complement makes the low byte of the whole sum 0xFF. For {1, 2, 3} at 0x010000 the sum
    // is 7 + 1 + 6 = 14, so the checksum is 0xF1. A non-zero checksumError spoils it on purpose.
    body.push_back(uint8_t(~sum + checksumError));
    char pair[3];
    // Taken after the checksum was appended, so the size is now the count itself.
    std::snprintf(pair, sizeof pair, "%02X", unsigned(body.size()));
    std::string line = std::string("S2") + pair;
    for (uint8_t b : body) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

TEST(CorvixProtocol, FirmwareTextBecomesRecords) {
    // Mixes both kinds of line end and includes S0, S5 and S8 lines, which yield no records.
    const std::string text = "S00600004844521B\r\n" + S2(0x010000, {1, 2, 3}) + "\r\n" + S2(0x010003, {0xAA}) +
                             "\nS5030002FA\r\nS804010000FA\r\n";
    std::vector<corvix::FirmwareRecord> records;
    // Starts at a value the parser would not leave, so the check for 0 proves that it was written.
    int line = -1;
    ASSERT_EQ(corvix::ParseFirmwareText(text.c_str(), &records, &line), 0);
    EXPECT_EQ(line, 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 1, 2, 3, 0xF1}));
    EXPECT_EQ(records[0].line, 2);
    EXPECT_EQ(records[1].bytes.size(), 5u);
    EXPECT_TRUE(corvix::FirmwareChecksumGood(7, records[0].bytes.data()));
}

// The cases separate the two errors: a line not starting with S is kFirmwareBadLine, any other
// fault kFirmwareBadRecord. S203 fails because a count of 3 leaves no room for address and
// checksum, and the long line of zeros because its count is 0. The G replaces the first digit of
// the third address byte.
TEST(CorvixProtocol, BadFirmwareTextNamesItsLine) {
    const std::string good = S2(0x010000, {1, 2, 3});
    std::string longLine = good.substr(0, 2) + "FF" + good.substr(4);  // asks for 255 pairs
    struct Case {
        const char* name;
        std::string text;
        int result, line;
    } cases[] = {
        {"blank line", good + "\r\n\r\n" + good, corvix::kFirmwareBadLine, 2},
        {"no S", "X2" + good.substr(2), corvix::kFirmwareBadLine, 1},
        {"S1", good + "\nS1030000FC", corvix::kFirmwareBadRecord, 2},
        {"S9", "S9030000FC", corvix::kFirmwareBadRecord, 1},
        {"S3", "S30500000000FA", corvix::kFirmwareBadRecord, 1},
        {"lone S", "S", corvix::kFirmwareBadRecord, 1},
        {"count past the line", longLine, corvix::kFirmwareBadRecord, 1},
        {"count below an address", "S203000000", corvix::kFirmwareBadRecord, 1},
        {"bad checksum", good + "\n" + S2(0x010003, {9}, 1), corvix::kFirmwareBadRecord, 2},
        {"not hex", "S2" + good.substr(2, 6) + "G" + good.substr(9), corvix::kFirmwareBadRecord, 1},
        {"line over 255 characters", "S2" + std::string(300, '0'), corvix::kFirmwareBadRecord, 1},
    };
    for (const Case& c : cases) {
        std::vector<corvix::FirmwareRecord> records;
        int line = 0;
        EXPECT_EQ(corvix::ParseFirmwareText(c.text.c_str(), &records, &line), c.result) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
    std::vector<corvix::FirmwareRecord> records;
    int line = 0;
    // Empty text is no error for the parser. The driver's download reports an empty file as
    // kFirmwareReadFailed, so that check lies outside this function.
    EXPECT_EQ(corvix::ParseFirmwareText("", &records, &line), 0);
    EXPECT_TRUE(records.empty());
}

}  // namespace
