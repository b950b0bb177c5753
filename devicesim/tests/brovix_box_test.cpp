// The Brovix box model with byte strings: its read-only program, the patch's line rate, the RAM
// program, the set-up memory, logging alone and the upload, and its faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesim/brovix_box.h"

namespace {

using Bytes = std::vector<uint8_t>;
using devicesim::BrovixBox;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 0x02 and an S2 record at address with data (its checksum last).
Bytes Record(uint32_t address, const Bytes& data) {
    Bytes r{0x02, uint8_t(data.size() + 4), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    r.insert(r.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (size_t i = 1; i < r.size(); ++i) sum = uint8_t(sum + r[i]);
    r.push_back(uint8_t(~sum));
    return r;
}

Bytes Hear(BrovixBox& box, const Bytes& in) { return box.Receive(in, 0); }

void LoadRam(BrovixBox& box) {
    const Bytes r = Record(0x200, Text("BRVXRAM"));
    ASSERT_EQ(Hear(box, r), Bytes{r.back()});
    const Bytes id = Hear(box, {0x03});
    ASSERT_EQ(id.size(), 15u);
    EXPECT_EQ(Bytes(id.begin(), id.begin() + 8), Text("QK-1170 "));
    EXPECT_EQ(Bytes(id.begin() + 12, id.end()), Text("RAM"));
}

TEST(BrovixBox, TheReadOnlyProgramAndThePatchRate) {
    BrovixBox box;
    EXPECT_EQ(box.Baud(), 19200u);
    EXPECT_EQ(Hear(box, {0x22, 0x01}), Text("QK-1170 1.00"));
    EXPECT_EQ(Hear(box, {0x26}), Bytes{});  // the read-only program knows no more
    Hear(box, Record(0x200, Text("BRVXPAT")));
    Hear(box, Record(0x220, {0x86, 0x30, 0xB7, 0x03}));
    EXPECT_EQ(Hear(box, {0x03}), Bytes{});
    EXPECT_EQ(box.Baud(), BrovixBox::kFastBaud);
    Hear(box, Record(0x200, Text("BRVXPAT")));
    Hear(box, Record(0x220, {0x86, 0x30, 0xB7, 0x19}));
    Hear(box, {0x03});
    EXPECT_EQ(box.Baud(), 19200u);
    LoadRam(box);
    EXPECT_TRUE(box.RamRunning());
}

TEST(BrovixBox, AColdBoxAnswersItsOwnIdentityUntilTheRamProgramRuns) {
    std::string error;
    BrovixBox refused;
    for (const char* bad : {"Brovix", "Brovix-0123456789", "QK-1170 1.00"})
        EXPECT_FALSE(refused.SetOption("identity", bad, &error)) << bad;
    BrovixBox box;
    ASSERT_TRUE(box.SetOption("identity", "Brovix 1.0 A", &error)) << error;
    EXPECT_EQ(Hear(box, {0x01}), Text("Brovix 1.0 A"));
    LoadRam(box);
}

TEST(BrovixBox, ARefusedProgramAcknowledgesWrongly) {
    BrovixBox box;
    std::string error;
    ASSERT_TRUE(box.Command({"refuse-program"}, 0, &error));
    const Bytes r = Record(0x200, Text("BRVXRAM"));
    EXPECT_EQ(Hear(box, r), Bytes{uint8_t(~r.back())});
}

TEST(BrovixBox, SetupMemoryWithChecksumsAndACorruptedRead) {
    BrovixBox box;
    LoadRam(box);
    EXPECT_EQ(Hear(box, {0x15, 0x00, 0x00}), Bytes{0xFF});
    EXPECT_EQ(Hear(box, {0x16}), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Hear(box, {0x15, 0x00, 0x02, 0x10, 0x20}), Bytes{0xCF});
    EXPECT_EQ(Hear(box, {0x16}), (Bytes{0x00, 0x02, 0x10, 0x20, 0x32}));
    std::string error;
    box.Command({"corrupt-read"}, 0, &error);
    EXPECT_NE(Hear(box, {0x16}).back(), 0x32);
    EXPECT_EQ(Hear(box, {0x16}).back(), 0x32);  // once only
}

TEST(BrovixBox, LoggedRunsAreCountedAndUploadedInBlocks) {
    BrovixBox box("2.10");
    LoadRam(box);
    std::string error;
    EXPECT_FALSE(box.Command({"log", "3"}, 0, &error));  // not logging yet
    Hear(box, {0x11, 0x01, 0x00, 0x12, 0, 0, 0x27, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x2B});
    ASSERT_TRUE(box.Command({"log", "2"}, 0, &error)) << error;
    ASSERT_TRUE(box.Command({"log", "1", "edge"}, 0, &error)) << error;
    EXPECT_EQ(Hear(box, {0x26}), (Bytes{0x00, 16, 2}));
    const Bytes block = Hear(box, {0x2D, 0, 0, 0, 7});
    EXPECT_EQ(block, (Bytes{0x10, 0x00, 0x00, 0x10, 0x00, 0x10, 0x68, 0x98}));
    const Bytes rest = Hear(box, {0x2D, 0, 7, 0, 16});
    EXPECT_EQ(rest, (Bytes{0x10, 0, 0, 0x21, 0, 0, 0, 100, 0x68, 0xFD}));  // a record, plug 1 high, the end
    EXPECT_EQ(Hear(box, {0x2D, 0, 7, 0, 17}), Bytes{});                    // beyond the log: no answer
    Hear(box, {0x25});
    EXPECT_EQ(Hear(box, {0x26}), (Bytes{0, 0, 0}));
}

TEST(BrovixBox, LiveRecordsEdgesAndEchoesInTimeOrder) {
    BrovixBox box;
    std::string error;
    ASSERT_TRUE(box.SetOption("a", "const:100", &error));
    ASSERT_TRUE(box.SetOption("toggle", "15", &error));
    ASSERT_TRUE(box.SetOption("echo", "const:40000", &error));
    LoadRam(box);
    // A, timer plug 1 and the echo; P = 100 µs, S = 100; echo every 100 × 100 µs.
    box.Receive(Bytes{0x11, 0x01, 0x84, 0x12, 0, 0, 0, 100, 0, 0, 0, 100, 0, 100, 0, 0x21}, 1000);
    const Bytes out = box.Advance(1000 + 20000);
    const Bytes expected{0x10, 0x00, 0x64,                   // record at 10 ms
                         0x50, 0x9C, 0x40, 0, 0,   0, 100,   // echo at 10 ms (stamp in 100 µs ticks)
                         0x21, 0,    0,    0, 150,           // plug 1 high at 15 ms
                         0x11, 0x00, 0x64,                   // record at 20 ms (plug level in its low bits)
                         0x50, 0x9C, 0x40, 0, 0,   0, 200};  // echo at 20 ms
    EXPECT_EQ(out, expected);
    box.Command({"trigger"}, 0, &error);
    EXPECT_EQ(box.Advance(1000 + 20001).front(), 0x68);
    EXPECT_EQ(Hear(box, {0x22}), Bytes{});
    EXPECT_FALSE(box.Streaming());
}

}  // namespace
