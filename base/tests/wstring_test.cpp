/*
 * Pins down the behaviour of WString and its helper functions: capacity, assignment, searching,
 * editing, collation, printf-like formatting, scanf-like scanning, and conversion from and to
 * double. Expected results are mostly tables of input and output that a loop runs through,
 * compared as UTF-8. The fixture installs the same locale before every test, because collation,
 * code page and decimal separator would otherwise vary with the machine; tests that need a decimal
 * comma switch the user locale themselves. Several exact capacities are checked too, so changing
 * the growth rules means changing these numbers.
 */
#include "base/WString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/locale.h"
#include "platform/text.h"

namespace {

std::string U8(const WString& s) { return s.ToUtf8(); }

// Every test starts from an English locale with '.' as the decimal separator.
class WStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::LocaleInfo en;
        platform::SetUserLocale(en);
        platform::SetSystemLocale(en);
    }
    void TearDown() override { platform::ResetLocales(); }

    // Replaces only the user locale, with the comma as decimal and the dot as thousands separator.
    // TearDown undoes it.
    static void UseDecimalComma() {
        platform::LocaleInfo de;
        de.icuName = "de_DE";
        de.decimalSeparator = u",";
        de.thousandSeparator = u".";
        platform::SetUserLocale(de);
    }
};

// Capacity counts the terminator and starts at 256. A constructor argument of 300 gives 301, while
// 10 stays at the minimum.
TEST_F(WStringTest, CapacityRules) {
    WString s;
    EXPECT_EQ(s.GetCapacity(), 256);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(WString(10).GetCapacity(), 256);
    EXPECT_EQ(WString(300).GetCapacity(), 301);

    s = u"keep";
    EXPECT_TRUE(s.Reserve(200, false));  // room enough: nothing changes, the text stays
    EXPECT_EQ(s.GetCapacity(), 256);
    EXPECT_EQ(U8(s), "keep");
    EXPECT_TRUE(s.Reserve(0, false));
    EXPECT_EQ(U8(s), "keep");

    // Growing adds a margin of 128 to the request: 300 becomes 428, and 1000 below becomes 1128.
    // The flag decides whether the text survives the move.
    EXPECT_TRUE(s.Reserve(300, true));
    EXPECT_EQ(s.GetCapacity(), 428);
    EXPECT_EQ(U8(s), "keep");
    EXPECT_TRUE(s.Reserve(1000, false));  // grows without keeping
    EXPECT_EQ(s.GetCapacity(), 1128);
    EXPECT_TRUE(s.IsEmpty());

    WString copy(s);
    // A copy takes over the capacity of its source, even when that source is empty.
    EXPECT_EQ(copy.GetCapacity(), 1128);

    s = u"abc";
    // Unlike Reserve, Allocate sets the exact size, 10 plus terminator, may shrink the buffer and
    // drops the text. A request of 0 changes nothing.
    EXPECT_TRUE(s.Allocate(10));
    EXPECT_EQ(s.GetCapacity(), 11);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.Allocate(0));
    EXPECT_EQ(s.GetCapacity(), 11);
}

TEST_F(WStringTest, AssignAndAppend) {
    WString s(u"abc");
    // Null and a count of 0 mean "nothing to assign" and keep the old text, whereas the zero
    // character further down empties the string.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(U8(s), "abc");
    s.Append(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(U8(s), "abc");
    s.AssignN(u"hello", 0);
    EXPECT_EQ(U8(s), "abc");
    s.AssignN(u"hello", 4);
    EXPECT_EQ(U8(s), "hell");
    s = char16_t(0);
    EXPECT_TRUE(s.IsEmpty());
    s = u'x';
    EXPECT_EQ(U8(s), "x");
    s = "caf\xE9";  // ANSI code page 1252
    EXPECT_EQ(U8(s), "café");
    EXPECT_EQ(U8(WString("\xE9t\xE9")), "été");

    WString a(u"ab"), b(u"cd");
    EXPECT_EQ(U8(a + b), "abcd");
    EXPECT_EQ(U8(a + u"x"), "abx");
    EXPECT_EQ(U8(u"x" + a), "xab");
    EXPECT_EQ(U8(a + u'!'), "ab!");
    a += b;
    a += u"e";
    a += u'f';
    EXPECT_EQ(U8(a), "abcdef");

    // Appending a string to itself across a reallocation.
    WString grow(std::u16string_view(std::u16string(200, u'z')));
    // 200 characters fit the initial 256 places but 400 do not, so the source text lies in the
    // buffer that is being replaced.
    grow += grow;
    EXPECT_EQ(grow.GetLength(), 400);
    // The source is the string's own tail from index 390, ten characters, which makes 410.
    grow.Append(grow.GetBuffer(390));
    EXPECT_EQ(grow.GetLength(), 410);
    // Assigning a piece of itself.
    WString self(u"0123456789");
    // Source and destination overlap in one buffer; the tail has to move to the front intact.
    self = self.GetBuffer(5);
    EXPECT_EQ(U8(self), "56789");
    WString& ref = self;
    self = ref;
    EXPECT_EQ(U8(self), "56789");

    WString lower = WString::ConstructLower(WString(u"ÄBc"));
    EXPECT_EQ(U8(lower), "Äbc");  // only A-Z change case
    WString moved(std::move(lower));
    EXPECT_EQ(U8(moved), "Äbc");
    // The class promises an empty string after a move, so the moved-from object may be read here.
    EXPECT_TRUE(lower.IsEmpty());
}

TEST_F(WStringTest, LongAppendsGrowGeometricallyAndShortOnesByTheMargin) {
    // Short texts keep the growth margin of Reserve.
    WString shortText;
    shortText.Append(std::u16string(300, u'a').c_str());
    EXPECT_EQ(shortText.GetCapacity(), 300 + 128);

    // A long text built from small pieces is moved only a few times, not once per 127 characters.
    const std::u16string piece(100, u'p');
    WString s;
    int moves = 0;
    const char16_t* last = s.c_str();
    for (int i = 0; i < 40000; ++i) {
        s.Append(piece.c_str());
        // A changed address counts as a move. With a fixed margin of 128 the 40000 appends would
        // move the text thousands of times; doubling from 256 places to four million characters
        // takes about 14 moves.
        if (s.c_str() != last) ++moves, last = s.c_str();
    }
    EXPECT_EQ(s.GetLength(), 4000000);
    EXPECT_LT(moves, 40);
    EXPECT_EQ(s[3999999], u'p');
}

TEST_F(WStringTest, LengthFollowsWritesThroughTheBuffer) {
    WString s(u"abcdef");
    // Callers may write through GetBuffer, so the length must follow the terminator in the buffer.
    // A remembered length of 6 would put the next append behind the cut, where it could not be
    // seen.
    s.GetBuffer()[3] = 0;  // cut by hand
    EXPECT_EQ(s.GetLength(), 3);
    s.Append(u"XY");
    EXPECT_EQ(U8(s), "abcXY");
    char16_t* p = s.GetBuffer();
    p[5] = u'Z';
    // Index 5 held the terminator of "abcXY". Overwriting it and setting a new one at 6 makes the
    // text "abcXYZ", and the next character has to land behind the Z.
    p[6] = 0;  // lengthened by hand
    s += u'!';
    EXPECT_EQ(U8(s), "abcXYZ!");
    s.TrimRight();
    s.Remove(u'X');
    s.Append(u" ");
    s.TrimRight();
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(U8(s), "abcYZ!");
    s.Format(u"%d", 12345678);
    s.Append(u"9");
    EXPECT_EQ(U8(s), "123456789");
}

TEST_F(WStringTest, SearchAndPieces) {
    WString empty;
    // An empty string contains nothing, not even the empty text, whatever the start.
    for (int start : {-1, 0, 1}) EXPECT_EQ(empty.Find(u"", start), -1);
    WString s(u"abcabc");
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(s.GetByteLength(), 12);
    EXPECT_EQ(s.Find(u"bc"), 1);
    EXPECT_EQ(s.Find(u"bc", 2), 4);
    // A start equal to the length finds nothing, and a negative start is refused rather than moved
    // to 0.
    EXPECT_EQ(s.Find(u"bc", 6), -1);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.FindChar(u'c', 3), 5);
    EXPECT_EQ(s.FindChar(u'c', -1), -1);
    EXPECT_EQ(s.ReverseFindChar(u'a'), 3);
    EXPECT_EQ(s.ReverseFindChar(u'q'), -1);
    // Counts leading characters that occur in the set, in whatever order: a and b belong to it, c
    // ends the span.
    EXPECT_EQ(s.LeadingSpan(u"ba"), 2);
    // Compares without regard to case and stops at the first difference, here '-' against 'X'.
    EXPECT_EQ(WString(u"Enu-x").MatchLength(u"ENUX"), 3);
    EXPECT_TRUE(s.IsValidIndex(5));
    EXPECT_FALSE(s.IsValidIndex(6));

    struct Case {
        int kind, a, b;
        const char* want;
    };  // 0 Left, 1 Right, 2 Mid, 3 MidToEnd
    // Counts beyond the end are cut to what is there, and negative counts or starts give an empty
    // string. Mid(1, 99) of six characters returns the five that remain.
    const Case cases[] = {
        {0, 0, 0, ""},        {0, -3, 0, ""}, {0, 2, 0, "ab"}, {0, 6, 0, "abcabc"},
        {0, 99, 0, "abcabc"}, {1, 0, 0, ""},  {1, 2, 0, "bc"}, {1, 7, 0, "abcabc"},
        {2, -1, 2, ""},       {2, 6, 1, ""},  {2, 1, 2, "bc"}, {2, 1, 99, "bcabc"},
        {2, 2, 0, ""},        {2, 2, -5, ""}, {3, 4, 0, "bc"}, {3, 0, 0, "abcabc"},
    };
    for (const Case& c : cases) {
        WString r = c.kind == 0   ? s.Left(c.a)
                    : c.kind == 1 ? s.Right(c.a)
                    : c.kind == 2 ? s.Mid(c.a, c.b)
                                  : s.MidToEnd(c.a);
        EXPECT_EQ(U8(r), c.want) << c.kind << " " << c.a << " " << c.b;
    }
    EXPECT_EQ(U8(WString(u"enu").FirstTwo()), "en");
}

TEST_F(WStringTest, EditingAndTokens) {
    WString s(u" \t a,b;;c \t");
    std::vector<WString> list;
    s.Tokenize(u",; \t", list);
    // Runs of separators, and separators at either end, produce no empty pieces, so ";;" does not
    // add a fourth entry.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(U8(list[0]), "a");
    EXPECT_EQ(U8(list[2]), "c");

    s.TrimLeft();
    EXPECT_EQ(U8(s), "a,b;;c \t");
    s.TrimRight();
    EXPECT_EQ(U8(s), "a,b;;c");
    EXPECT_EQ(s.Remove(u';'), 2);
    // The terminator is not a removable character: asking for 0 removes nothing.
    EXPECT_EQ(s.Remove(0), 0);
    EXPECT_EQ(U8(s), "a,bc");
    WString m(u"aZé");
    m.MakeUpper();
    EXPECT_EQ(U8(m), "AZé");
    m.MakeLower();
    EXPECT_EQ(U8(m), "azé");

    double v[4] = {};
    EXPECT_EQ(WString(u"1.5\t-2  3e2").ParseNumbers(v, 4), 3);
    EXPECT_DOUBLE_EQ(v[2], 300);
    // The count limits how many values are written, so the third number is left out.
    EXPECT_EQ(WString(u"1 2 3").ParseNumbers(v, 2), 2);
    // One unreadable piece voids the whole result: the count is 0, not the 1 number that came
    // before it.
    EXPECT_EQ(WString(u"1 x 3").ParseNumbers(v, 4), 0);
}

TEST_F(WStringTest, CopyingOut) {
    WString s(u"hello");
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The size includes the terminator. 0 writes nothing, 1 writes just the terminator, and 4
    // leaves room for three characters. The '#' fill shows that places behind the end stay
    // untouched.
    s.CopyTo(buf, 0);
    EXPECT_EQ(buf[0], u'#');
    s.CopyTo(buf, 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], u'#');
    s.CopyTo(buf, 4);
    EXPECT_EQ(std::u16string(buf), u"hel");
    EXPECT_EQ(buf[4], u'#');
    s.CopyTo(buf, 8);
    EXPECT_EQ(std::u16string(buf), u"hello");
    CopyText(buf, 3, u"xyz");
    EXPECT_EQ(std::u16string(buf), u"xy");
    // Here the number limits the characters appended and is not the buffer size: 2 takes "ab" from
    // "abc" and adds a terminator. The buffer must have room for both.
    AppendText(buf, 2, u"abc");
    EXPECT_EQ(std::u16string(buf), u"xyab");
    WString(u"Q").AppendTo(buf, 5);
    EXPECT_EQ(std::u16string(buf), u"xyabQ");

    WString e(u"été€");
    char narrow[16];
    EXPECT_STREQ(e.ToAnsi(narrow, sizeof narrow), "\xE9t\xE9\x80");
    EXPECT_STREQ(e.ToAnsi(narrow, 3), "\xE9t");
    // Without a buffer the function allocates one with new[], and the caller has to release it
    // with delete[].
    char* owned = e.ToAnsi(nullptr, 0);
    EXPECT_STREQ(owned, "\xE9t\xE9\x80");
    delete[] owned;
}

TEST_F(WStringTest, ComparisonUsesCollation) {
    WString a(u"apple");
    EXPECT_EQ(a.Compare(u"apple"), 0);
    // By code units 'a' (97) would come after 'B' (66) and the result would be 1.
    EXPECT_EQ(a.Compare(u"Banana"), -1);  // alphabetical, not code-unit order
    EXPECT_EQ(a.Compare(u"Apple"), -1);   // lower case first
    EXPECT_EQ(a.Compare(u""), 1);
    EXPECT_EQ(a.CompareNoCase(u"APPLE"), 0);
    EXPECT_EQ(CompareText(u"b", u"a"), 1);
    // Collation sorts the umlaut with the letter a, ahead of b, although its code is higher.
    EXPECT_EQ(CompareTextNoCase(u"ä", u"B"), -1);
    EXPECT_TRUE(a == u"apple");
    EXPECT_TRUE(u"apple" == a);
    EXPECT_TRUE(a != WString(u"Apple"));
    EXPECT_FALSE(a != WString(u"apple"));
}

TEST_F(WStringTest, CharacterClasses) {
    EXPECT_TRUE(IsAlphaChar(u'é'));
    EXPECT_TRUE(IsAlphaChar(u'Ж'));
    EXPECT_FALSE(IsAlphaChar(u'1'));
    EXPECT_TRUE(IsIdentifierChar(u'_'));
    EXPECT_TRUE(IsIdentifierChar(u'7'));
    EXPECT_FALSE(IsIdentifierChar(u'+'));
    EXPECT_TRUE(IsDigitChar(u'9'));
    EXPECT_FALSE(IsDigitChar(u'a'));
    EXPECT_TRUE(IsSpaceChar(u'\t'));
    // Satisfied when at least one of the two wide blanks counts as space.
    EXPECT_TRUE(IsSpaceChar(u'\u00A0') || IsSpaceChar(u'\u2003'));
    EXPECT_FALSE(IsSpaceChar(u'x'));
    EXPECT_TRUE(IsNaN(std::nan("")));
    EXPECT_FALSE(IsFinite(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(IsFinite(1.0));
}

TEST_F(WStringTest, ConversionScanner) {
    struct Case {
        const char16_t* format;
        int index;
        int type;
        int behind;
    };
    // The last column is the index just behind the conversion, or -1 if none is complete. In
    // "x%-08.3lf" that is 9, the length of the text. "%%" is skipped as a pair, so "%%%s" yields
    // the s and ends at 4; a lone or unfinished '%' yields no conversion.
    const Case cases[] = {
        {u"abc", 0, 0, -1},
        {u"%d", 0, FormatSpec::kd, 2},
        {u"x%-08.3lf", 0, FormatSpec::kf, 9},
        {u"100%%", 0, 0, -1},
        {u"50%", 0, 0, -1},
        {u"%%%s", 0, FormatSpec::ks, 4},
        {u"%d %S", 2, FormatSpec::kS, 5},
        {u"%5", 0, 0, -1},
        {u"%c", 0, FormatSpec::kc, 2},
    };
    for (const Case& c : cases) {
        FormatSpec spec;
        EXPECT_EQ(spec.Parse(c.format, c.index), c.behind) << platform::Utf16ToUtf8(c.format);
        EXPECT_EQ(spec.type, c.type) << platform::Utf16ToUtf8(c.format);
    }
    // Each call to Next continues behind the previous conversion. The escaped percent sign at the
    // end adds no entry.
    FormatSpecScanner scanner(u"%s: %s [%d%%]");
    FormatSpec spec;
    std::vector<int> types;
    while (scanner.Next(spec)) types.push_back(spec.type);
    EXPECT_EQ(types, (std::vector<int>{FormatSpec::ks, FormatSpec::ks, FormatSpec::kd}));
}

TEST_F(WStringTest, FormatConversions) {
    WString s;
    EXPECT_EQ(s.Format(u"%s [%d%%]", u"Saving", 42), 12);
    EXPECT_EQ(U8(s), "Saving [42%]");
    struct Case {
        std::string want;
        int n;
    };
    // Takes its arguments by value, so literals decay to pointers and can pass through the
    // variable argument list of Format.
    auto f = [&](auto... args) {
        s.Format(args...);
        return U8(s);
    };
    EXPECT_EQ(f(u"DMVAR%ld", 7), "DMVAR7");
    EXPECT_EQ(f(u"%03d|%-4d|%+d|% d", 5, 12, 3, 4), "005|12  |+3| 4");
    EXPECT_EQ(f(u"%u %x %X %o %#x", 4294967295u, 255u, 255u, 8u, 255u), "4294967295 ff FF 10 0xff");
    // The h prefix cuts the argument to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(f(u"%I64d %lld %hd", static_cast<long long>(1) << 40, -5LL, 70000), "1099511627776 -5 4464");
    // A star takes its width or precision from the arguments, ahead of the value itself. 2.25 is
    // exact in binary and lies halfway, and the result is 2.2; SetDouble rounds such halves up
    // instead.
    EXPECT_EQ(f(u"%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 2.25), "   1|2  |2.2");
    EXPECT_EQ(f(u"%.2f %e %E %g %G", 3.14159, 1500.0, 0.00025, 1e-5, 1e20),
              "3.14 1.500000e+03 2.500000E-04 1e-05 1E+20");
    EXPECT_EQ(f(u"%f %f", std::numeric_limits<double>::infinity(), -std::nan("")), "inf -nan");
    // Plain %s expects wide text and %S narrow text; the prefixes h and l fix the width regardless
    // of that. %c and %C divide in the same way.
    EXPECT_EQ(f(u"%s/%S/%hs/%ls/%.2s/%5s/%-3s|", u"wide", "narr\xE9", "hs", u"ls", u"cut", u"r", u"l"),
              "wide/narré/hs/ls/cu/    r/l  |");
    EXPECT_EQ(f(u"%c%C%lc%hc", u'é', 'A', u'Ж', 'b'), "éAЖb");
    EXPECT_EQ(f(u"%s", static_cast<const char16_t*>(nullptr)), "(null)");
    EXPECT_EQ(f(u"%p", reinterpret_cast<void*>(0xABCD)), "000000000000ABCD");
    // A percent sign without a conversion and an unknown letter are copied as they stand.
    EXPECT_EQ(f(u"100%"), "100%");
    EXPECT_EQ(f(u"%y"), "%y");
}

TEST_F(WStringTest, FormatDecimalPointIgnoresProcessLocale) {
    UseDecimalComma();
    WString s;
    // Format keeps the dot whatever the user locale says, in contrast to SetDouble, which follows
    // the locale.
    s.Format(u"%.1f", 2.5);
    EXPECT_EQ(U8(s), "2.5");
}

TEST_F(WStringTest, FormatRefusesCountConversion) {
    WString s(u"before");
    int n = 0;
    // %n would write through a pointer argument. The call fails with -1, empties the string and
    // leaves n alone; flags and a width in front of the n make no difference.
    EXPECT_EQ(s.Format(u"abc%n", &n), -1);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.Format(u"%-5n", &n), -1);
}

TEST_F(WStringTest, FormatNeverWritesPastTheBuffer) {
    // The estimate counts neither literal text nor widths; the result must still fit.
    std::u16string literal(1000, u'L');
    literal += u"%d";
    WString s;
    EXPECT_EQ(s.Format(literal.c_str(), 5), 1001);
    EXPECT_EQ(s.GetLength(), 1001);
    // 1000 literal characters plus one digit, plus the terminator.
    EXPECT_GE(s.GetCapacity(), 1002);
    EXPECT_EQ(s.Format(u"%5000d", 1), 5000);
    EXPECT_EQ(s.GetLength(), 5000);
    // The digit, the point and 3000 decimals make 3002.
    EXPECT_EQ(s.Format(u"%.3000f", 1.0), 3002);
    // Absurd widths from a damaged format are not carried out.
    EXPECT_EQ(s.Format(u"%999999999d", 1), 11);
    EXPECT_EQ(U8(s), "%999999999d");
}

// EstimateFormatLength takes a va_list, which can only be built inside a function with variable
// arguments.
int Estimate(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = WString::EstimateFormatLength(format, ap);
    va_end(ap);
    return n;
}

TEST_F(WStringTest, FormatEstimateAndRoom) {
    // Each conversion adds a fixed allowance, such as 20 for %d or 64 for %f, while %s adds the
    // real length of its text.
    EXPECT_EQ(Estimate(u"%c%d%o%x%e%f%s", u'a', 1, 2, 3, 1.0, 2.0, u"four"), 1 + 20 + 11 + 8 + 15 + 64 + 4);
    // Only the three characters of "abc" count; the literal text and "%%" add nothing.
    EXPECT_EQ(Estimate(u"%S and %%", "abc"), 3);
    WString s;
    s.Format(u"%d", 1);
    EXPECT_EQ(s.GetCapacity(), 256);  // estimate 20 fits
    s.Format(u"%f%f%f%f%f", 1.0, 1.0, 1.0, 1.0, 1.0);
    // Five times 64 is 320, more than the 256 places present, so the buffer grows by the request
    // plus the margin of 128.
    EXPECT_EQ(s.GetCapacity(), 320 + 128);  // estimate 320 reserved
}

TEST_F(WStringTest, ScanTimeStampFields) {
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, se = 0, ms = -1;
    const char16_t* fmt = u"%2d%2d%4d%2d%2d%2d%3d";
    // The digits carry no separators, so the widths alone split them: 01, 31, 2005, 13, 45, 02 and
    // 123.
    EXPECT_EQ(WString(u"01312005134502123").Scan(fmt, &mo, &d, &y, &h, &mi, &se, &ms), 7);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(y, 2005);
    EXPECT_EQ(se, 2);
    EXPECT_EQ(ms, 123);
    ms = -1;
    // The input ends after the seconds. The six fields read are counted, and the seventh variable
    // keeps its value.
    EXPECT_EQ(WString(u"01312005134502").Scan(fmt, &mo, &d, &y, &h, &mi, &se, &ms), 6);
    EXPECT_EQ(ms, -1);
    // Input that ends before the first conversion gives -1, also when it holds nothing but blanks;
    // input that is there but does not fit gives 0.
    EXPECT_EQ(WString(u"").Scan(fmt, &mo, &d, &y, &h, &mi, &se, &ms), -1);
    EXPECT_EQ(WString(u"   ").Scan(u"%d", &mo), -1);
    EXPECT_EQ(WString(u"abc").Scan(u"%d", &mo), 0);
}

TEST_F(WStringTest, ScanConversions) {
    int i = 0, x = 0;
    long long big = 0;
    short sh = 0;
    float f = 0;
    double d = 0;
    char16_t wide[16] = {};
    char narrow[16] = {};
    unsigned u = 0;
    WString s(u"  -12 0x1F 9876543210 7 2.5 -1.25e2 wörd café 077");
    // The %x accepts a 0x prefix, and %i derives the base from the text, so 077 is read as octal,
    // 63. %s fills a wide buffer and %S a narrow one in the ANSI code page.
    EXPECT_EQ(s.Scan(u"%d %x %lld %hd %f %lf %s %S %i", &i, &x, &big, &sh, &f, &d, wide, narrow, &u), 9);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(x, 31);
    EXPECT_EQ(big, 9876543210LL);
    EXPECT_EQ(sh, 7);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_DOUBLE_EQ(d, -125.0);
    EXPECT_EQ(std::u16string(wide), u"wörd");
    EXPECT_STREQ(narrow, "caf\xE9");
    EXPECT_EQ(u, 077u);

    char16_t two[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(WString(u"a=xy").Scan(u"a=%2c", two), 1);
    EXPECT_EQ(two[0], u'x');
    EXPECT_EQ(two[2], u'#');  // %c writes no NUL
    // The star reads a character without storing or counting it, so the only argument belongs to
    // %d.
    EXPECT_EQ(WString(u"k:5").Scan(u"%*c:%d", &i), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(WString(u"5 q").Scan(u"%d x", &i), 1);  // literal mismatch stops
    EXPECT_EQ(WString(u"50%").Scan(u"%d%%", &i), 1);
}

TEST_F(WStringTest, ScanRefusals) {
    int v[16] = {};
    WString s(u"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    // Fifteen destinations are the limit. The same input with a sixteenth conversion is refused as
    // a whole with -1.
    EXPECT_EQ(s.Scan(u"%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                     &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14]),
              15);
    EXPECT_EQ(v[14], 15);
    EXPECT_EQ(s.Scan(u"%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]),
              -1);
    int n = 0;
    EXPECT_EQ(WString(u"1").Scan(u"%d%n", &v[0], &n), -1);
}

TEST_F(WStringTest, SetDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        bool autoExponent;
        const char* want;
    };
    // A value that rounds to zero loses its minus sign. With the flag set, values too small for
    // the decimals or too large switch to an exponent: 0.0005 at two decimals becomes 5.0000e-4,
    // while 0.001 at three stays fixed. From 1e9 the exponent appears even without the flag.
    // Halves round away from zero, so 2.5 gives 3.
    const Case cases[] = {
        {-0.001, 2, false, "0.00"},      {-0.0009, 2, true, "-9.0000e-4"},
        {10000000, 2, true, "1.0000e7"}, {10000000, 2, false, "10000000.00"},
        {0.0005, 2, true, "5.0000e-4"},  {1e-310, 3, true, "0.000"},
        {inf, 2, true, "INF"},           {-inf, 2, true, "-INF"},
        {std::nan(""), 2, true, "NAN"},  {1.7976931348623157e308, 0, false, "INF"},
        {3.14159, 2, false, "3.14"},     {2.5, 0, false, "3"},
        {9.999, 2, false, "10.00"},      {0, 3, true, "0.000"},
        {-1.5, 1, true, "-1.5"},         {999999999, 0, false, "999999999"},
        {1e9, 0, false, "1.0000e9"},     {1234567, 1, true, "1234567.0"},
        {0.001, 3, true, "0.001"},       {0.25, 60, false, "0.25000000000000000000000000000000000000000000000000"},
        {-123.456, 1, false, "-123.5"},
    };
    for (const Case& c : cases) {
        WString s(c.value, c.decimals, c.autoExponent);
        EXPECT_EQ(U8(s), c.want) << c.value << " " << c.decimals << " " << c.autoExponent;
    }
    WString s;
    s.SetInt(1234567890);
    // The mantissa is cut after four decimals, not rounded: 1.23456789 becomes 1.2345. Integers
    // share the switch to an exponent that doubles have.
    EXPECT_EQ(U8(s), "1.2345e9");
    s.SetInt(-42);
    EXPECT_EQ(U8(s), "-42");
    s.SetUInt(4000000000u);
    EXPECT_EQ(U8(s), "4.0000e9");
}

TEST_F(WStringTest, SetDoubleUsesDecimalSeparator) {
    UseDecimalComma();
    EXPECT_EQ(U8(WString(1.25, 2, false)), "1,25");
    EXPECT_EQ(U8(WString(0.0005, 2, true)), "5,0000e-4");
}

TEST_F(WStringTest, ParseDouble) {
    struct Case {
        const char16_t* text;
        double value;
        bool bad;
        int decimals;
        bool exponent;
    };
    // Leading blanks are accepted, trailing ones are reported. Values out of range are held at
    // 1e308 or 1e-308 without being reported. The decimals are counted as written, so "2.50" has
    // two; with an exponent the count is one higher, so "2.5e3" has two and "2E" has one.
    const Case cases[] = {
        {u"  -3", -3, false, 0, false},
        {u"3 ", 3, true, 0, false},
        {u"12a", 12, true, 0, false},
        {u"1e400", 1e308, false, 1, true},
        {u"1e-400", 1e-308, false, 1, true},
        {u"2.50", 2.5, false, 2, false},
        {u"2.5e3", 2500, false, 2, true},
        {u"+4.", 4, false, 0, false},
        {u"-.5", -0.5, false, 1, false},
        {u"2E", 2, false, 1, true},
        {u"0.3", 0.3, false, 1, false},
        {u"1.5e-2", 0.015, false, 2, true},
        {u"", 0, false, 0, false},
        {u"abc", 0, true, 0, false},
        // Malformed numbers are reported, with the value read up to the fault.
        {u"1.5.3", 1.5, true, 1, false},
        {u"1e5e3", 100000, true, 1, true},
        {u"5-3", 5, true, 0, false},
        {u"1e2.5", 100, true, 1, true},
    };
    for (const Case& c : cases) {
        // The outputs start with values that differ from the expected ones, so an output the
        // function forgets to set fails the check.
        bool bad = !c.bad;
        int decimals = -1;
        bool exponent = !c.exponent;
        double v = WString(c.text).ParseDouble(&bad, &decimals, &exponent);
        std::string label = platform::Utf16ToUtf8(c.text);
        EXPECT_DOUBLE_EQ(v, c.value) << label;
        EXPECT_EQ(bad, c.bad) << label;
        EXPECT_EQ(decimals, c.decimals) << label;
        EXPECT_EQ(exponent, c.exponent) << label;
    }
    EXPECT_DOUBLE_EQ(WString(u"7.25").ToDouble(), 7.25);
    // Compared exactly: EXPECT_DOUBLE_EQ would accept a neighbouring value.
    EXPECT_EQ(WString(u"0.3").ToDouble(), 0.3);  // correctly rounded
}

TEST_F(WStringTest, ParseDoubleWithDecimalComma) {
    UseDecimalComma();
    WString s(u"1,5");
    bool bad = true;
    EXPECT_DOUBLE_EQ(s.ToDouble(&bad), 1.5);
    EXPECT_FALSE(bad);
    EXPECT_EQ(U8(s), "1,5");  // the caller's text stays as it was
    // The dot is still understood when the locale uses a comma.
    EXPECT_DOUBLE_EQ(WString(u"2.25").ToDouble(), 2.25);
}

// With no module loaded, a text that cannot be found is not reported as missing, so this also runs
// in a debug build. LoadString keeps the old text, but FormatId empties the string.
TEST_F(WStringTest, ResourceTextsWithoutModule) {
    WString s(u"unchanged");
    EXPECT_FALSE(s.LoadString(12345));
    EXPECT_EQ(U8(s), "unchanged");
    EXPECT_TRUE(LoadResString(12345).IsEmpty());
    EXPECT_EQ(s.FormatId(12345, 1), 0);
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
