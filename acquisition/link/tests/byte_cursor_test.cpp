/*
 * Exercises ByteCursor over small stack buffers: reading, appending, patching and copying texts.
 * The rule running through the tests is that an item which does not fit is refused whole. The
 * position stays where it was, and the overflow flag is raised and stays up while later items that
 * fit still go through. Most checks therefore pair the flag with the position, since neither alone
 * shows that a failed call left the cursor in place.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/link/ByteCursor.h"
#include "base/WString.h"

namespace {

TEST(ByteCursor, ReadsLittleEndianAndFixedAndFloats) {
    // The items take 2 + 4 + 4 + 4 + 8 = 22 bytes, the whole array, so Remaining() ends at 0
    // without an overflow.
    const uint8_t b[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0x00,
                         0x00, 0xC0, 0x3F, 0,    0,    0,    0,    0,    0,    0xF8, 0xBF};
    ByteCursor c(b, sizeof b);
    EXPECT_EQ(c.GetU16(), 0x1234);
    EXPECT_EQ(c.GetU32(), 0x12345678u);
    EXPECT_DOUBLE_EQ(c.GetFixed(), -0.5);  // 0xFFFF8000
    EXPECT_DOUBLE_EQ(c.GetFloat32(), 1.5);
    EXPECT_DOUBLE_EQ(c.GetFloat64(), -1.5);
    EXPECT_FALSE(c.Overflowed());
    EXPECT_EQ(c.Remaining(), 0u);
}

TEST(ByteCursor, ReadThatDoesNotFitConsumesNothingAndSticks) {
    const uint8_t b[] = {1, 2, 3};
    ByteCursor c(b, sizeof b);
    EXPECT_EQ(c.GetU32(), 0u);
    EXPECT_TRUE(c.Overflowed());
    EXPECT_EQ(c.Position(), 0u);
    // Three bytes remain and a fixed number needs four, so this fails like the GetU32 above and
    // also yields zero.
    EXPECT_DOUBLE_EQ(c.GetFixed(), 0.0);
    EXPECT_EQ(c.GetU16(), 0x0201);  // items that fit still read; the flag stays set
    EXPECT_TRUE(c.Overflowed());
}

TEST(ByteCursor, WritesAppendAndPatchInPlace) {
    uint8_t b[8] = {};
    ByteCursor c(b, sizeof b);
    c.PutU16(0);
    c.PutU8(0xAA);
    c.PutU32(0x11223344);
    // The second argument is an offset: bytes 0 and 1 become EF BE, while the position stays at 2
    // + 1 + 4 = 7.
    c.PutU16(0xBEEF, 0);  // patch: current does not move
    EXPECT_EQ(c.Position(), 7u);
    const uint8_t want[] = {0xEF, 0xBE, 0xAA, 0x44, 0x33, 0x22, 0x11, 0};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    EXPECT_FALSE(c.Overflowed());
    c.PutU16(1);  // one byte left
    EXPECT_TRUE(c.Overflowed());
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(c.Position(), 7u);
}

TEST(ByteCursor, FixedTruncatesTowardZeroAndSaturates) {
    // Truncation shows on the negative side: -1.00001 × 65536 = -65536.65 becomes -65536, which is
    // 0xFFFF0000; rounding down would give 0xFFFEFFFF. The 1e12 cases clamp to the limits of a
    // signed 32-bit word.
    struct Case {
        double in;
        uint32_t raw;
    } cases[] = {
        {1.0, 0x00010000},      {-1.0, 0xFFFF0000}, {1.00001, 0x00010000},  // 1.00001 × 65536 = 65536.65
        {-1.00001, 0xFFFF0000}, {0.5, 0x00008000},  {1e12, 0x7FFFFFFF},    {-1e12, 0x80000000},
    };
    for (const Case& k : cases) {
        uint8_t b[4];
        ByteCursor c(b, 4);
        c.PutFixed(k.in);
        ByteCursor r(static_cast<const uint8_t*>(b), 4);
        EXPECT_EQ(r.GetU32(), k.raw) << k.in;
    }
}

TEST(ByteCursor, Text8MaximumCountAndRoom) {
    uint8_t b[6] = {};
    {
        ByteCursor c(b, sizeof b);
        c.PutText8("abcd", 5);  // n - 1 = 4 characters fit
        EXPECT_FALSE(c.Overflowed());
        EXPECT_EQ(c.Position(), 5u);
        EXPECT_EQ(std::memcmp(b, "abcd", 5), 0);
    }
    {
        ByteCursor c(b, sizeof b);
        // Five characters and the NUL make 6 bytes. The buffer has them, but the count of 5 does
        // not, so nothing is written.
        c.PutText8("abcde", 5);
        EXPECT_TRUE(c.Overflowed());
        EXPECT_EQ(c.Position(), 0u);
    }
    {
        ByteCursor c(b, 5);
        c.PutText8("abcde");  // no room for the NUL
        EXPECT_TRUE(c.Overflowed());
        EXPECT_EQ(c.Position(), 0u);
    }
    {
        ByteCursor c(b, sizeof b);
        c.PutText8(WString(u"\u00e9t\u00e9"));  // through the ANSI code page: one byte a character
        EXPECT_FALSE(c.Overflowed());
        const uint8_t want[] = {0xE9, 't', 0xE9, 0};
        EXPECT_EQ(std::memcmp(b, want, 4), 0);
    }
}

TEST(ByteCursor, GetTextStopsAfterNMinusOneCharacters) {
    const uint8_t b[] = {'a', 'b', 'c', 'd', 'e', 0, 'z', 0};
    ByteCursor c(b, sizeof b);
    char out[4];
    EXPECT_EQ(c.GetText8(out, 4), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(c.Position(), 4u);  // stepped over 'd': inside the over-long text
    WString w;
    // Reading resumes at 'e', so the tail of the over-long text comes out as a text of its own.
    c.GetText8Cut(w, 254);
    EXPECT_EQ(w.View(), u"e");
    c.GetText8Cut(w, 254);
    EXPECT_EQ(w.View(), u"z");
    EXPECT_FALSE(c.Overflowed());

    const uint8_t unended[] = {'a', 'b'};
    ByteCursor u(unended, sizeof unended);
    // No NUL comes before the end, so the read gives 0 and consumes nothing.
    EXPECT_EQ(u.GetText8(out, 4), 0);
    EXPECT_TRUE(u.Overflowed());
    EXPECT_EQ(u.Position(), 0u);
}

TEST(ByteCursor, Text16RoundTripAndCut) {
    uint8_t b[32] = {};
    ByteCursor c(b, sizeof b);
    c.PutText16(WString(u"Grad\u00b0"));
    // Seven characters exceed the limit of 4, so the position stays behind the first text: (5 + 1)
    // × 2 = 12.
    c.PutText16(u"toolong", 4);
    EXPECT_TRUE(c.Overflowed());
    EXPECT_EQ(c.Position(), 12u);
    ByteCursor r(static_cast<const uint8_t*>(b), 12);
    WString w;
    // Unlike the count of GetText8, this 3 does not include the terminator: three characters are
    // kept.
    r.GetText16Cut(w, 3);
    EXPECT_EQ(w.View(), u"Gra");
    EXPECT_EQ(r.Position(), 12u);  // the whole text was stepped over
}

TEST(ByteCursor, ReadOnlyCursorRefusesWritesAndBytesCopy) {
    const uint8_t b[4] = {1, 2, 3, 4};
    ByteCursor c(b, sizeof b);
    c.PutU8(9);
    EXPECT_TRUE(c.Overflowed());
    EXPECT_EQ(b[0], 1);
    ByteCursor r(b, sizeof b);
    uint8_t out[3] = {};
    r.GetBytes(out, 0);
    r.GetBytes(out, 3);
    EXPECT_EQ(out[2], 3);
    r.GetBytes(out, 2);
    EXPECT_TRUE(r.Overflowed());
    EXPECT_EQ(r.Position(), 3u);
}

}  // namespace
