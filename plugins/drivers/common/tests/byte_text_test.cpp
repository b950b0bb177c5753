// Big-endian numbers, hex pairs and the line reader of firmware text.
#include <gtest/gtest.h>

#include <string>

#include "drivers/ByteText.h"

// The high byte comes first in memory: 0x1234 is stored as 0x12, 0x34.
TEST(ByteText, BigEndianNumbers) {
    uint8_t b[4] = {};
    PutU16BigEndian(b, 0x1234);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(GetU16BigEndian(b), 0x1234);
    PutU32BigEndian(b, 0xA1B2C3D4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "\xA1\xB2\xC3\xD4");
    EXPECT_EQ(GetU32BigEndian(b), 0xA1B2C3D4u);
}

// Upper and lower case digits are accepted, also mixed within a pair.
TEST(ByteText, HexPairs) {
    EXPECT_EQ(HexPairToByte("00"), 0x00);
    EXPECT_EQ(HexPairToByte("9F"), 0x9F);
    EXPECT_EQ(HexPairToByte("af"), 0xAF);
    EXPECT_EQ(HexPairToByte("Fe"), 0xFE);
}

TEST(ByteText, ReadTextLineSplitsAtEveryEnding) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"S1\r\nS2", {"S1", "S2"}},
        {"S1\rS2\n", {"S1", "S2"}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        char out[16];
        // Each call returns where the next line starts, and null ends the loop. CR LF counts as
        // one ending, while two LFs give an empty line between them.
        for (const char* p = c.text; (p = ReadTextLine(out, sizeof out, p));) got.push_back(out);
        EXPECT_EQ(got, c.lines) << c.text;
    }
    // Filled beforehand to show that the end of the text also empties the buffer.
    char out[4] = "xyz";
    EXPECT_EQ(ReadTextLine(out, 4, ""), nullptr);
    EXPECT_STREQ(out, "");
    const char* text = "abc";
    // Size 1 has room only for the terminator, so the position does not advance.
    EXPECT_EQ(ReadTextLine(out, 1, text), text);
    EXPECT_STREQ(out, "");
    // A long line is cut; its rest is the next line.
    const char* rest = ReadTextLine(out, 4, "abcdef\nx");
    // Size 4 holds three characters and the terminator.
    EXPECT_STREQ(out, "abc");
    rest = ReadTextLine(out, 4, rest);
    EXPECT_STREQ(out, "def");
    ReadTextLine(out, 4, rest);
    EXPECT_STREQ(out, "x");
}
