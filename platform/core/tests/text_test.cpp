/*
 * Checks collation, character classes and the conversions between UTF-16, UTF-8 and code pages.
 * The locales and the ANSI code page are state shared across calls: the setters change what later
 * calls use when no page is passed or a locale is chosen by its role. The fixture therefore sets
 * both locales before each test and resets them and the page after it. Conversions are checked
 * through the text they return and, in many cases, through the lossy flag, which tells whether
 * something had to be replaced.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/locale.h"

namespace platform {
namespace {

class CoreTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserLocale(LocaleFromName("en_US"));
        SetSystemLocale(LocaleFromName("en_US"));
    }
    void TearDown() override {
        ResetLocales();
        // OtherCodePages leaves 1251 in force, and a test that runs after it in the same process
        // may expect 1252.
        SetAnsiCodePage(1252);
    }
};

TEST_F(CoreTextTest, CollationOrderAndEquality) {
    struct Case {
        std::u16string a, b;
        bool ignoreCase;
        int expected;
    };
    // Digits compare one at a time, not as numbers: in item2 against item10 the 2 meets the 1, so
    // item2 sorts later.
    const Case cases[] = {
        {u"apple", u"banana", false, -1},
        {u"Zebra", u"apple", false, 1},  // linguistic, not code-unit order
        {u"a", u"A", false, -1},         // lower case first at equal letters
        {u"a", u"A", true, 0},
        {u"Sensor", u"sensor", true, 0},
        {u"Sensor", u"sensor", false, 1},
        {u"\u00e9", u"e", true, 1},         // ignoring case keeps accents significant
        {u"e\u0301", u"\u00e9", false, 0},  // canonically equivalent
        {u"", u"", false, 0},
        {u"", u"a", false, -1},
        {u"item2", u"item10", false, 1},
    };
    for (const auto& c : cases) {
        auto r = Collate(c.a, c.b, c.ignoreCase);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b) << " ic=" << c.ignoreCase;
    }
}

TEST_F(CoreTextTest, CollationFollowsTheChosenLocale) {
    // Swedish sorts 'ä' after 'z'; English next to 'a'.
    SetUserLocale(LocaleFromName("sv_SE"));
    // Only the user locale was changed, so the same pair gives opposite answers for the two
    // locales.
    EXPECT_EQ(Collate(u"\u00e4", u"z", true, CollationLocale::User), 1);
    EXPECT_EQ(Collate(u"\u00e4", u"z", true, CollationLocale::System), -1);
}

TEST_F(CoreTextTest, CharacterClasses) {
    EXPECT_TRUE(IsAlpha(u'a'));
    EXPECT_TRUE(IsAlpha(u'\u00e9'));
    EXPECT_TRUE(IsAlpha(u'\u0436'));  // Cyrillic
    EXPECT_FALSE(IsAlpha(u'1'));
    EXPECT_FALSE(IsAlpha(u'_'));
    EXPECT_TRUE(IsDigit(u'7'));
    EXPECT_TRUE(IsDigit(u'\u0663'));   // Arabic-Indic three
    EXPECT_FALSE(IsDigit(u'\u00b2'));  // superscript two is no decimal digit
    EXPECT_TRUE(IsSpace(u' '));
    EXPECT_TRUE(IsSpace(u'\t'));
    EXPECT_TRUE(IsSpace(u'\n'));
    EXPECT_FALSE(IsSpace(u'x'));
    EXPECT_TRUE(IsUpper(u'\u00c4'));
    EXPECT_FALSE(IsUpper(u'a'));
    EXPECT_TRUE(IsLower(u'\u00df'));
    EXPECT_FALSE(IsLower(u'1'));
}

TEST_F(CoreTextTest, AnsiCodePageRoundTripAndUnmappable) {
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(ToWide("\x80\xfc\x41"), u"\u20ac\u00fcA");
    // Starts true so that the check below proves the call clears it.
    bool lossy = true;
    EXPECT_EQ(FromWide(u"\u20ac\u00fcA", kAnsiCodePage, &lossy), "\x80\xfc\x41");
    EXPECT_FALSE(lossy);
    // Cyrillic and a character outside the BMP have no place in 1252.
    EXPECT_EQ(FromWide(u"a\u0436b\U0001F600c", kAnsiCodePage, &lossy), "a?b?c");
    EXPECT_TRUE(lossy);
    // Every byte survives the trip, the five undefined ones included.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string wide = ToWide(all);
    ASSERT_EQ(wide.size(), 256u);
    // 0x81 has no character in 1252; it becomes the control code of the same value, which lets
    // FromWide give the byte back.
    EXPECT_EQ(wide[0x81], u'\u0081');
    EXPECT_EQ(FromWide(wide, kAnsiCodePage, &lossy), all);
    EXPECT_FALSE(lossy);
}

TEST_F(CoreTextTest, OtherCodePages) {
    // An unknown page is refused and the current one stays.
    EXPECT_FALSE(SetAnsiCodePage(12345));
    EXPECT_EQ(AnsiCodePage(), 1252u);
    ASSERT_TRUE(SetAnsiCodePage(1251));
    EXPECT_EQ(ToWide("\xc0"), u"\u0410");
    EXPECT_EQ(FromWide(u"\u0436"), "\xe6");
    EXPECT_EQ(ToWide("\xc0", 1252), u"\u00c0");  // an explicit page wins over the ANSI one

    // A multi-byte page through ICU.
    bool lossy = true;
    // Each of the two characters takes two bytes in page 932, so four come back.
    std::string sjis = FromWide(u"\u65e5\u672c", 932, &lossy);
    EXPECT_EQ(sjis, "\x93\xfa\x96\x7b");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(ToWide(sjis, 932), u"\u65e5\u672c");
    EXPECT_EQ(FromWide(u"a\u0e01", 932, &lossy), "a?");  // Thai has no place in Shift-JIS
    EXPECT_TRUE(lossy);

    EXPECT_EQ(FromWide(u"\u00fc", kUtf8CodePage, &lossy), "\xc3\xbc");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(ToWide("\xc3\xbc", kUtf8CodePage), u"\u00fc");
}

TEST_F(CoreTextTest, UtfConversionsReplaceIllFormedInput) {
    EXPECT_EQ(Utf8ToUtf16("a\xffz"), u"a\ufffdz");
    EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    std::u16string lone = u"a";
    // A lone surrogate cannot be written as an escape in the literal, so it is added as a number.
    // UTF-8 has no form for it, and U+FFFD takes its place as ef bf bd.
    lone.push_back(char16_t(0xD800));
    EXPECT_EQ(Utf16ToUtf8(lone), "a\xef\xbf\xbd");
    bool lossy = false;
    FromWide(lone, kUtf8CodePage, &lossy);
    EXPECT_TRUE(lossy);
    EXPECT_EQ(Utf8ToUtf16(""), u"");
}

}  // namespace
}  // namespace platform
