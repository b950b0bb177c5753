// The Dorvix command language with byte strings: blocks, records, identification, and the readers of
// program images, FPGA images and waveform tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dorvix/DorvixProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the six bytes into a vector, so that one comparison covers the whole block and a failure
// prints its contents.
Bytes Of(const dorvix::Block& b) { return Bytes(b.bytes, b.bytes + 6); }

// Binary mode keeps CR and LF as they stand in the image, since the parsers handle line ends
// themselves. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& name) {
    std::ifstream f(std::string(VX_DORVIX_FIRMWARE) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// An S3 line for address and data, with a right checksum unless told otherwise.
std::string S3(uint32_t address, const Bytes& data, int checksumDelta = 0) {
    // The count byte covers four address bytes, the data and the checksum, hence data size plus 5:
    // three data bytes give 8. It is a single byte, so data may not exceed 250 bytes.
    Bytes body = {uint8_t(data.size() + 5), uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                  uint8_t(address)};
    body.insert(body.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : body) sum = uint8_t(sum + b);
    // The checksum is the complement of the low byte of the sum, count included. For address 0 and
    // data 01 the sum is 06 + 01 = 07 and the checksum F8; a delta of 1 turns it into F9, which a
    // reader must refuse.
    body.push_back(uint8_t(~sum + checksumDelta));
    std::string line = "S3";
    char hex[3];
    for (uint8_t b : body) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

// The length fills bytes 2 to 4, high byte first: 2048 is 0x000800 and gives 00 08 00. MakeBlock
// instead places its arguments one after the other from byte 1, so the 8 lands in byte 2.
TEST(DorvixProtocol, BlocksCarryTheLengthBigEndian) {
    EXPECT_EQ(Of(dorvix::LengthBlock(dorvix::kOpIdentify, 0, 36)), (Bytes{0x12, 0, 0, 0, 0x24, 0}));
    EXPECT_EQ(Of(dorvix::LengthBlock(dorvix::kOpRead, dorvix::kReadStream, 2048)), (Bytes{0x08, 0, 0, 0x08, 0, 0}));
    EXPECT_EQ(Of(dorvix::LengthBlock(dorvix::kOpWrite, 0x40, 0x123456)), (Bytes{0x0A, 0x40, 0x12, 0x34, 0x56, 0}));
    EXPECT_EQ(Of(dorvix::MakeBlock(dorvix::kOpFastRate, 0, 8)), (Bytes{0x17, 0, 8, 0, 0, 0}));
    // Three different bytes, each with its top bit set, would expose a swapped order or a sign
    // extension on the way back.
    const dorvix::Block b = dorvix::LengthBlock(dorvix::kOpWrite, 0, 0xABCDEF);
    EXPECT_EQ(dorvix::BlockLength(b.bytes), 0xABCDEFu);
}

TEST(DorvixProtocol, MemoryRecordsEndInTheSRecordChecksum) {
    // L = 7: ~(07 + 00 00 60 00 + AB CD) = ~DF = 20.
    EXPECT_EQ(dorvix::MemoryRecord(0x6000, Bytes{0xAB, 0xCD}.data(), 2),
              (Bytes{0x00, 0x00, 0x60, 0x00, 0xAB, 0xCD, 0x20}));
    // Without data the pointer may be null. The count is still part of the sum though it is not in
    // the record: 5 + 1 + 2 + 3 + 4 = 15, whose complement is F0.
    EXPECT_EQ(dorvix::MemoryRecord(0x01020304, nullptr, 0), (Bytes{1, 2, 3, 4, uint8_t(~(5 + 1 + 2 + 3 + 4))}));
    // 16384 bytes: 65 records of 250 data bytes and one of 134.
    std::vector<int> counts;
    // The step runs after the push, so back() is the count just added. The loop ends only if no
    // count exceeds what is left, as the unsigned remainder would otherwise wrap.
    for (uint32_t left = 16384; left > 0; left -= uint32_t(counts.back()))
        counts.push_back(dorvix::RecordDataCount(left));
    ASSERT_EQ(counts.size(), 66u);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 250), 65);
    // Adding the address and checksum bytes to the last 134 data bytes gives that record's count,
    // 139.
    EXPECT_EQ(counts.back() + 5, 139);
    EXPECT_EQ(dorvix::RecordDataCount(249), 249);
    EXPECT_EQ(dorvix::RecordDataCount(250), 250);
}

// The answer holds the vendor at offset 8, the product at 16 and the revision at 32, so 36 bytes
// is the least that can be parsed and 35 must fail. Fields keep their padding blanks: the product
// is always 16 characters long.
TEST(DorvixProtocol, IdentificationAndRevisionRules) {
    std::string answer(36, ' ');
    answer.replace(8, 8, "VEDOVoza");
    answer.replace(16, 6, "Dorvix");
    answer.replace(32, 4, "U04 ");
    dorvix::Identification id;
    EXPECT_FALSE(dorvix::ParseIdentification(reinterpret_cast<const uint8_t*>(answer.data()), 35, &id));
    ASSERT_TRUE(dorvix::ParseIdentification(reinterpret_cast<const uint8_t*>(answer.data()), 36, &id));
    EXPECT_STREQ(id.vendor, "VEDOVoza");
    EXPECT_STREQ(id.product, "Dorvix          ");
    EXPECT_STREQ(id.revision, "U04 ");
    EXPECT_TRUE(dorvix::IsDorvix(id));
    // Overwrites the 16 characters and leaves the terminator alone. A name that merely starts with
    // Dorvix must not match.
    std::memcpy(id.product, "Dorvix2         ", 16);
    EXPECT_FALSE(dorvix::IsDorvix(id));

    struct Case {
        const char* revision;
        bool usb, variant, current;
    };
    // On USB the number must be at least 03, or 05 for the variant; U12 shows that both digits
    // count, since its last digit alone would be too low. Off USB, D26 passes and D25 does not.
    // The letter has to suit the link, and the fourth character has to be a blank.
    const Case cases[] = {
        {"U04 ", true, false, true},  {"U04 ", true, true, false},   {"U05 ", true, true, true},
        {"U05 ", true, false, true},  {"U03 ", true, false, true},   {"U02 ", true, false, false},
        {"U12 ", true, true, true},   {"UX5 ", true, false, false},  {"U05x", true, false, false},
        {"D26 ", false, false, true}, {"D25 ", false, false, false}, {"U05 ", false, false, false},
        {"D26 ", true, false, false}, {"D26x", false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dorvix::IsCurrentRevision(c.revision, c.usb, c.variant), c.current)
            << c.revision << " usb " << c.usb << " variant " << c.variant;
}

TEST(DorvixProtocol, ProgramImagesAreCheckedWholeBeforeUse) {
    // The text mixes CRLF, LF and a lone CR as line ends. The S0, S5 and S7 lines are accepted but
    // not returned, which leaves two records.
    const std::string good = "S00600004844521B\r\n" + S3(0x10000, {1, 2, 3}) + "\r\n" + S3(0x10003, {4}) +
                             "\nS5030002FA\rS70500000000FA\r\n";
    std::vector<dorvix::SRecord> records;
    dorvix::ImageError error;
    ASSERT_TRUE(dorvix::ParseProgramImage(good, 5, 255, &records, &error)) << error.reason;
    ASSERT_EQ(records.size(), 2u);
    // The count 8 is three data bytes plus 5. The count byte itself is not in bytes, while the
    // checksum is.
    EXPECT_EQ(records[0].count, 8);
    EXPECT_EQ(records[0].bytes, (Bytes{0, 1, 0, 0, 1, 2, 3, uint8_t(~(8 + 1 + 1 + 2 + 3))}));

    struct Case {
        std::string text;
        int line;
        const char* reason;
    };
    // Line numbers start at 1, and an empty line is an error too. The shortened record still
    // promises seven bytes after its count, but its 14 characters hold only five.
    const Case bad[] = {
        {S3(0, {1}) + "\n" + S3(0, {2}, 1) + "\n", 2, "bad checksum"},
        {S3(0, {1}) + "\nS9030000FC\n", 2, "S9 records are not accepted"},
        {"S0030000FC\n\n", 2, "not an S-record"},
        {"X3\n", 1, "not an S-record"},
        {"S3GG\n", 1, "the count is not a hex byte"},
        {"S30400000000\n", 1, "count 4 outside 5 to 255"},
        {S3(0, {1, 2}).substr(0, 14) + "\n", 1, "the line is shorter than its count"},
        {"S30600000000Z1FF\n", 1, "a byte is not hex"},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(dorvix::ParseProgramImage(c.text, 5, 255, &records, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
    }
    // The boot loader takes counts up to 26 only.
    const std::string longRecord = S3(0, Bytes(22, 0x55));
    // 22 data bytes plus 5 make a count of 27, one above the lower limit, so the same record
    // passes or fails by the limit alone.
    EXPECT_TRUE(dorvix::ParseProgramImage(longRecord, 5, 255, &records, &error));
    EXPECT_FALSE(dorvix::ParseProgramImage(longRecord, 5, 26, &records, &error));
    EXPECT_EQ(error.reason, "count 27 outside 5 to 26");

    // The stand-in images the driver carries pass even the boot loader's rule.
    for (const char* name : {"dorvixram.s28", "dorvixrom.s28", "dorvixuram.s28", "dorvixurom.s28"}) {
        EXPECT_TRUE(dorvix::ParseProgramImage(ReadFile(name), 5, 26, &records, &error)) << name << ": " << error.reason;
        EXPECT_GT(records.size(), 10u) << name;
    }
}

TEST(DorvixProtocol, FpgaBitsPackMostSignificantFirstAndFillWithOnes) {
    // Seven header lines are skipped whatever they hold, digits included.
    const std::string header = "0101\n1111\r\n0\rheader 4\n\n10\n7th 0101\n";
    // 8 + 8 + 16 + 8 + 1 = 41 bits, with the blanks and line ends between them skipped. The last
    // bit starts a sixth byte, and seven ones fill it up to FF.
    std::string bits41 = "10000001 01111110\n" + std::string(16, '0') + "\n11110000 1";
    std::vector<uint8_t> bytes;
    dorvix::ImageError error;
    ASSERT_TRUE(dorvix::PackFpgaBits(header + bits41, &bytes, &error)) << error.reason;
    EXPECT_EQ(bytes, (Bytes{0x81, 0x7E, 0x00, 0x00, 0xF0, 0xFF}));
    // Here the 41st bit is 0, so the last byte is 0 followed by seven ones, 7F. This shows the
    // fill apart from the data bit.
    ASSERT_TRUE(dorvix::PackFpgaBits(header + std::string(40, '1') + "0", &bytes, &error));
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes[5], 0x7F);

    // 8190 bytes is the most an image may take; the link test finds the byte count in the last two
    // bytes of each 8192-byte slot. A single bit more would begin byte 8191 and is refused.
    EXPECT_TRUE(dorvix::PackFpgaBits(header + std::string(8190 * 8, '0'), &bytes, &error));
    EXPECT_EQ(bytes.size(), 8190u);
    EXPECT_FALSE(dorvix::PackFpgaBits(header + std::string(8190 * 8 + 1, '0'), &bytes, &error));
    EXPECT_EQ(error.reason, "more than 8190 bytes");
    EXPECT_FALSE(dorvix::PackFpgaBits(header + std::string(9000 * 8, '1'), &bytes, &error));
    EXPECT_FALSE(dorvix::PackFpgaBits(header + "no bits here", &bytes, &error));
    EXPECT_EQ(error.reason, "no configuration bits");

    for (const char* name : {"NCO.txt", "diocntrl.txt", "clkgen.txt", "auxclks.txt"})
        EXPECT_TRUE(dorvix::PackFpgaBits(ReadFile(name), &bytes, &error)) << name << ": " << error.reason;
}

// The samples are taken where a formula is easiest to get wrong: at the ends, at the middle and
// just beside the turning points. Table 1 must round, not truncate: just before its peak the sine
// gives about 32766.99 and 32767 is expected.
TEST(DorvixProtocol, WaveformTablesFollowTheirFormulas) {
    EXPECT_EQ(dorvix::WaveformSample(1, 0), 0);
    EXPECT_EQ(dorvix::WaveformSample(1, 1), 25);
    EXPECT_EQ(dorvix::WaveformSample(1, 2047), 32767);
    EXPECT_EQ(dorvix::WaveformSample(1, 4095), 25);
    EXPECT_EQ(dorvix::WaveformSample(1, 4097), -25);
    EXPECT_EQ(dorvix::WaveformSample(1, 6143), -32767);
    EXPECT_EQ(dorvix::WaveformSample(2, 4095), 32767);
    EXPECT_EQ(dorvix::WaveformSample(2, 4096), -32768);
    EXPECT_EQ(dorvix::WaveformSample(3, 0), -32768);
    // Table 3 rises by 16 a step: -32768 + 16 * 4095 = 32752. One more step would give 32768,
    // which 16 signed bits cannot hold, and 32767 is expected there.
    EXPECT_EQ(dorvix::WaveformSample(3, 4095), 32752);
    EXPECT_EQ(dorvix::WaveformSample(3, 4096), 32767);
    EXPECT_EQ(dorvix::WaveformSample(4, 0), -32768);
    // Table 4 falls by 8 a step from 32768: index 1 gives 32760 and index 8191 gives -32760. The
    // starting value itself does not fit and appears as -32768 at index 0.
    EXPECT_EQ(dorvix::WaveformSample(4, 1), 32760);
    EXPECT_EQ(dorvix::WaveformSample(4, 8191), -32760);
    EXPECT_EQ(dorvix::WaveformSample(5, 8191), 32761);
    EXPECT_EQ(dorvix::WaveformSample(6, 4096), 0);
    EXPECT_EQ(dorvix::WaveformSample(7, 8191), -32764);
    EXPECT_EQ(dorvix::WaveformSample(8, 0), -32767);

    std::vector<uint8_t> table(dorvix::kTableBytes);
    dorvix::FillWaveformTable(4, table.data());
    // Samples are stored high byte first: -32768 is 80 00 and 32760 is 7F F8.
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 4), (Bytes{0x80, 0x00, 0x7F, 0xF8}));
    // Both bytes start at 9, a value neither result has, so the checks prove that each one was
    // written.
    uint8_t b1 = 9, b2 = 9;
    dorvix::TableStoreBytes(7, &b1, &b2);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 2);
}

}  // namespace
