// The instrument models' bytes: the balance's answers and printed lines, the spectrophotometer's
// 16-character replies, and a photogate's event records.
#include "devicesim/serial_instruments.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(BalanceModelTest, AnswersUnknownCommandsPrintsOnItsClockAndSwitchesUnits) {
    devicesim::BalanceModel m;
    EXPECT_EQ(Text(m.Receive(Bytes("XYZ\r"))), "ES\r\n");
    EXPECT_EQ(Text(m.Receive(Bytes("2A\r"))), "");
    // The "2A" above starts printing every two seconds, so one microsecond short of that still
    // gives nothing.
    EXPECT_EQ(Text(m.Advance(1999999)), "");
    EXPECT_EQ(Text(m.Advance(2000000)), "    12.34 g\r\n");
    EXPECT_EQ(Text(m.Receive(Bytes("1M\r"))), "");
    // 12.34 g / 28.3495 = 0.4353 oz; the number stays right-aligned in nine characters in either
    // unit.
    EXPECT_EQ(Text(m.Advance(4000000)), "   0.4353 oz\r\n");
    m.SetSilent(true);
    EXPECT_EQ(Text(m.Advance(6000000)), "");
    EXPECT_EQ(Text(m.Receive(Bytes("XYZ\r"))), "");
    // XYZ, 2A and 1M are logged; the XYZ sent while silent is not.
    ASSERT_EQ(m.Commands().size(), 3u);
    EXPECT_EQ(m.Commands()[1], (std::pair<uint64_t, std::string>{0, "2A"}));
}

TEST(Spec20DModelTest, RepliesWithSixteenCharactersInItsMode) {
    devicesim::Spec20DModel m;
    EXPECT_EQ(Text(m.Receive(Bytes("P"))), "540NM    50.0T\r\n");
    m.Receive(Bytes("A"));
    m.SetValue(-1999);
    EXPECT_EQ(Text(m.Receive(Bytes("P"))), "540NM -1999.0A\r\n");
    m.SetLineLength(15);
    // The 16 characters include CR and LF; at 15 the mode letter is dropped and the line end
    // stays.
    EXPECT_EQ(Text(m.Receive(Bytes("P"))), "540NM -1999.0\r\n");
    // Only the three "P" requests count, not the "A" that switches the mode.
    EXPECT_EQ(m.Requests(), 3);
}

TEST(GateScriptTest, RecordsCarryTicksBitsAndCounts) {
    devicesim::GateScript g;
    g.Add({20000, 2, 5, 7});  // from 20 ms: gate 0 blocked, counts 5 (gate 0) and 7 (gate 1)
    std::vector<uint8_t> out;
    g.AppendRecord(1, 10000, 8, out);  // 10 ms: every gate clear
    g.AppendRecord(2, 10000, 8, out);  // 20 ms = 10000 ticks
    // Ticks are 2 µs, low byte first: 10000 µs is 5000, or 0x1388. The bits follow, then gate 1's
    // count before gate 0's. The step at 20000 µs already applies at exactly that time.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0x0F, 0, 0, 0, 0x10, 0x27, 0, 0, 2, 7, 5, 0}));
}

}  // namespace
