// The firmware's build of the string class beside the desktop's, in one program: where they differ.
#include <gtest/gtest.h>

#include "base/WString.h"
#include "fw/string/wstring.h"

namespace {

TEST(FwWString, StartsWithRoomForThirtyOneCharacters) {
    EXPECT_EQ(fw::WString().GetCapacity(), 32);
    EXPECT_EQ(::WString().GetCapacity(), 256);
    EXPECT_EQ(fw::WString(u"abc").GetCapacity(), 32);
    EXPECT_GE(fw::WString(100).GetCapacity(), 100);
    EXPECT_EQ(fw::WString(5).GetCapacity(), 32);
    // Text and a length: at most that many characters; a long one gets exactly its room.
    EXPECT_EQ(fw::WString(u"abcdef", 3), fw::WString(u"abc"));
    EXPECT_EQ(fw::WString(u"ab", 10).GetLength(), 2);
    const char16_t* longText = u"0123456789012345678901234567890123456789";
    EXPECT_EQ(fw::WString(longText, 40).GetCapacity(), 41);
    EXPECT_EQ(fw::WString(longText, 30).GetCapacity(), 32);
    EXPECT_EQ(fw::WString('A'), fw::WString(u"A"));
    // Growing past the default keeps the text.
    fw::WString s(u"start");
    for (int i = 0; i < 20; ++i) s += u"-more";
    EXPECT_EQ(s.GetLength(), 5 + 20 * 5);
}

TEST(FwWString, ComparesByCodeUnits) {
    struct Case {
        const char16_t *a, *b;
        int exact, noCase;
    } cases[] = {
        {u"a", u"B", 1, -1},  // 'a' (97) after 'B' (66); folded, a before b
        {u"abc", u"ABD", 1, -1},
        {u"Volume", u"volume", -1, 0},
        {u"e\u0301", u"\u00e9", -1, -1},  // canonically equal texts differ by code units
        {u"", u"x", -1, -1},
        {u"same", u"same", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fw::WString(c.a).Compare(c.b), c.exact) << int(c.a[0]);
        EXPECT_EQ(fw::WString(c.a).CompareNoCase(c.b), c.noCase) << int(c.a[0]);
        EXPECT_EQ(fw::CompareText(c.a, c.b), c.exact);
        EXPECT_EQ(fw::CompareTextNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(fw::WString(c.a) == c.b, c.exact == 0);
    }
    EXPECT_EQ(fw::WString(u"x").Compare(nullptr), 1);
}

TEST(FwWString, SpansAndCharacterTests) {
    const fw::WString s(u"  \tname.ext");
    EXPECT_EQ(s.LeadingSpan(u" \t"), 3);
    EXPECT_EQ(s.SpanExcluding(u"."), 7);
    EXPECT_EQ(s.SpanExcluding(u"#"), s.GetLength());
    EXPECT_EQ(s.SpanExcluding(nullptr), s.GetLength());
    EXPECT_TRUE(fw::IsAlphaChar(u'q'));
    EXPECT_TRUE(fw::IsIdentifierChar(u'7'));
    EXPECT_FALSE(fw::IsIdentifierChar(u'_'));  // the C library's iswalnum
    EXPECT_TRUE(::IsIdentifierChar(u'_'));
    EXPECT_TRUE(fw::IsSpaceChar(u'\n'));
    EXPECT_FALSE(fw::IsDigitChar(u'x'));
}

TEST(FwWString, FormatsAsTheDesktopDoes) {
    fw::WString f;
    f.Format(u"%s=%d.%02d", u"Firmware", 1, 44);
    EXPECT_EQ(f, fw::WString(u"Firmware=1.44"));
    ::WString d;
    d.Format(u"%s=%d.%02d", u"Firmware", 1, 44);
    EXPECT_EQ(std::u16string(f.View()), std::u16string(d.View()));
}

}  // namespace
