/*
 * Checks the text, limit state, digit settings, dates and saved record of NumberFormat against
 * fixed expectations. The base fixture installs a known locale and time zone before the test body,
 * because a format takes its signs and separator from the locale in force when it is constructed
 * or when ReadLocale is called. Most text checks go through one helper that stores a value,
 * formats it and converts the result to UTF-8. The save tests build on the same fixture, write
 * records through TaggedFile into a scratch folder, and then either parse the raw bytes or load
 * them into a fresh format.
 */
#include "base/NumberFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/WString.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/locale.h"
#include "testsupport/TempFolder.h"

namespace {

// Encodes one UTF-16 unit at a time, in one to three bytes, so the input must hold no surrogate
// pairs. The degree sign U+00B0 takes the two-byte branch: 0xB0 >> 6 is 2, giving C2, and the low
// six bits give B0.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // The infinity sign U+221E ends up here and becomes E2 88 9E.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A pinned locale: negative style 1 with "-", "." as separator, no positive sign (so "+").
class NumberFormatTest : public ::testing::Test {
protected:
    // Must run before a test makes its NumberFormat, since the constructor picks up the locale.
    // The zone matters to the date tests, one of which crosses a change to summer time.
    void SetUp() override {
        platform::SetUserLocale(platform::LocaleInfo{});
        platform::SetTimeZone("Europe/Berlin");
    }
    void TearDown() override { platform::ResetLocales(); }

    // Leaves v stored in f, so a later query such as GetRangeState refers to the value formatted
    // last.
    static std::string Text(NumberFormat& f, double v) {
        f.SetValue(v);
        return Utf8(f.FormatText());
    }
};

// One table row: setup adjusts a fresh format, value is then formatted, and what names the row
// when the comparison fails. The std::function member lets plain and capturing lambdas share one
// table.
struct Case {
    const char* what;
    std::function<void(NumberFormat&)> setup;
    double value;
    const char* expected;
};

const double kInf = std::numeric_limits<double>::infinity();

TEST_F(NumberFormatTest, TextsOfEveryNotation) {
    auto none = [](NumberFormat&) {};
    // Scientific digits count the one before the separator as well: three digits turn 1234 into
    // 1.23E+3.
    auto sci3 = [](NumberFormat& f) {
        f.SetNotation(NotationScientific);
        f.SetScientificDigits(3);
    };
    auto fix0 = [](NumberFormat& f) { f.SetDecimalPlaces(0); };
    auto sig3 = [](NumberFormat& f) {
        f.SetNotation(NotationSignificant);
        f.SetSignificantDigits(3);
    };
    // Engineering digits count only decimals, because one to three digits may stand before the
    // separator: two digits turn 12345 into 12.35E+3.
    auto eng2 = [](NumberFormat& f) {
        f.SetNotation(NotationEngineering);
        f.SetEngineeringDigits(2);
    };
    // Builds a setup for the given mode. The inner lambda must capture mode by value, as the
    // parameter is gone by the time the setup runs.
    auto limits = [](int mode) {
        return [mode](NumberFormat& f) {
            f.SetLimits(0, 100);
            f.SetLimitCheckAndMode(true, mode);
        };
    };
    // The limits choose the letters: -90..90 yields N and S, while -180..180 below yields E and W.
    // The decimal places apply to the minutes, so 7.25 gives 0.25 * 60 = 15.0.
    auto geo90 = [](NumberFormat& f) {
        f.SetNotation(NotationGeographic);
        f.SetLimits(-90, 90);
        f.SetDecimalPlaces(1);
    };
    auto geo180 = [](NumberFormat& f) {
        f.SetNotation(NotationGeographic);
        f.SetLimits(-180, 180);
        f.SetDecimalPlaces(1);
    };
    // Sets no limits, so the wide defaults stay in force and the expected text has a sign in place
    // of a compass letter.
    auto geoWide = [](NumberFormat& f) {
        f.SetNotation(NotationGeographic);
        f.SetDecimalPlaces(0);
    };
    // The notation has to be set before SetDigits, which changes the digit count of the current
    // notation only. With the band at 0.01, both 0.005 and -0.005 snap to zero and 0.02 does not.
    auto snap = [](int notation, int digits) {
        return [=](NumberFormat& f) {
            f.SetNotation(notation);
            f.SetDigits(digits);
            f.SetZeroSnap(true);
            f.SetZeroBand(0.01);
        };
    };
    // The automatic switch looks at the exponent of the unrounded value, and reaching a bound is
    // enough: 0.0004 (exponent -4) and 12345678 (exponent 7) get powers of ten, while 0.004 stays
    // fixed. 9999999.999 has exponent 6, so it stays fixed although it rounds up to 10000000.00.
    // Rounding can also carry: 999.999 in engineering becomes 1.00E+3, and 45.99999 degrees has
    // 59.9994 minutes, which round to 60.0 and move on to 46 degrees 00.0.
    const Case cases[] = {
        // Defaults: fixed, 2 decimals, automatic powers of ten outside -4..7.
        {"pi", none, 3.14159, "3.14"},
        {"negative", none, -2.5, "-2.50"},
        {"small stays fixed", none, 0.004, "0.00"},
        {"small negative loses its sign", none, -0.004, "0.00"},
        {"rounds up into a digit", none, 0.006, "0.01"},
        {"half", none, 0.5, "0.50"},
        {"carry to one", none, 0.996, "1.00"},
        {"below exponent low", none, 0.0004, "4.00E-4"},
        {"above exponent high", none, 12345678, "1.23E+7"},
        {"largest fixed", none, 9999999, "9999999.00"},
        {"notation by exponent before rounding", none, 9999999.999, "10000000.00"},
        {"zero", none, 0, "0.00"},
        {"negative zero", none, -0.0, "0.00"},
        {"too small to show", none, 1e-310, "0.00"},
        {"largest double", none, DBL_MAX, "1.80E+308"},
        // Scientific.
        {"sci zero", sci3, 0, "0.00E0"},
        {"sci", sci3, 1234, "1.23E+3"},
        {"sci small", sci3, 0.000123, "1.23E-4"},
        {"sci carry", sci3, 9.996, "1.00E+1"},
        {"fixed 0 decimals keeps separator", fix0, 100000000, "1.E+8"},
        {"fixed 0 decimals", fix0, 2.5, "3"},
        // Significant.
        {"sig above digits", sig3, 12345, "12300"},
        {"sig separator stays", sig3, 123, "123."},
        {"sig small", sig3, 0.00123, "0.00123"},
        {"sig one integer digit", sig3, 1.5, "1.50"},
        {"sig automatic powers", sig3, 12345678, "1.23E+7"},
        // Engineering.
        {"eng thousands", eng2, 12345, "12.35E+3"},
        {"eng milli", eng2, 0.5, "500.00E-3"},
        {"eng units", eng2, 5, "5.00"},
        {"eng 0.05", eng2, 0.05, "50.00E-3"},
        {"eng 0.001", eng2, 0.001, "1.00E-3"},
        {"eng 0.0001", eng2, 0.0001, "100.00E-6"},
        {"eng never automatic", eng2, 123456789, "123.46E+6"},
        {"eng carry", eng2, 999.999, "1.00E+3"},
        {"eng negative", eng2, -1500, "-1.50E+3"},
        // Limits.
        {"mode 1 above", limits(1), 150, "***"},
        {"mode 1 below", limits(1), -5, "***"},
        {"mode 1 inside", limits(1), 50, "50.00"},
        {"mode 2 above", limits(2), 150, "150.00 >"},
        {"mode 2 below", limits(2), -5, "-5.00 <"},
        {"mode 3 clamps", limits(3), 150, "100.00"},
        {"mode 3 clamps below", limits(3), -5, "0.00"},
        // Geographic.
        {"south", geo90, -45.5, "S 45\u00B030.0"},
        {"north", geo90, 7.25, "N 7\u00B015.0"},
        {"east", geo180, 120.75, "E 120\u00B045.0"},
        {"west", geo180, -0.1, "W 0\u00B006.0"},
        {"minutes carry into degrees", geo90, 45.99999, "N 46\u00B000.0"},
        {"minutes round to ten", geo90, 9.1666, "N 9\u00B010.0"},
        {"signs beyond 180", geoWide, -200.5, "- 200\u00B030"},
        // Zero snap: "0" and the notation's zeros, never a sign or exponent.
        {"snap fixed", snap(NotationFixed, 2), -0.005, "0.00"},
        {"snap fixed none", snap(NotationFixed, 0), 0.005, "0"},
        {"snap sci", snap(NotationScientific, 3), 0.001, "0.00"},
        {"snap eng", snap(NotationEngineering, 2), 0.001, "0.00"},
        {"snap sig", snap(NotationSignificant, 3), 0.001, "0.00"},
        {"snap outside band", snap(NotationFixed, 3), 0.02, "0.020"},
        // Not finite.
        {"infinity", none, kInf, "\u221E"},
        {"minus infinity", none, -kInf, "-\u221E"},
        {"nan", none, std::nan(""), "NAN"},
        {"nan with limits", limits(3), std::nan(""), "NAN"},
    };
    for (const Case& c : cases) {
        // A new format for each row keeps the settings of one case out of the next.
        NumberFormat f;
        c.setup(f);
        EXPECT_EQ(Text(f, c.value), c.expected) << c.what;
    }
}

// A fit's figures in the y format: a value its digits round to nothing keeps three significant digits,
// neither the zero band nor the limits hide it, and a value the digits show stays in the format.
TEST_F(NumberFormatTest, AStatisticIsNeverRoundedToNothing) {
    NumberFormat y;  // fixed, two decimals
    // The band and the limits are there to be ignored: 0.00190 lies inside the band, and 12.345
    // lies above the upper limit, where mode 1 would otherwise print asterisks.
    y.SetZeroSnap(true);
    y.SetZeroBand(0.01);
    y.SetLimits(0, 1);
    y.SetLimitCheckAndMode(true, 1);
    // Two decimals would turn -0.004 into 0.00, so three significant digits are used instead and
    // give -0.00400. 0.006 still shows as 0.01 and therefore keeps the normal format.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {3.6e-6, "3.60E-6"}, {0.00190, "0.00190"}, {-0.004, "-0.00400"},
        {0.006, "0.01"},     {12.345, "12.35"},    {0.0, "0.00"},
    };
    for (const auto& c : cases) {
        WString out;
        y.FormatStatistic(out, c.value);
        EXPECT_EQ(out.ToUtf8(), c.expected) << c.value;
    }
}

TEST_F(NumberFormatTest, NegativeStylesFollowTheLocale) {
    // The style applies to the mantissa and to the exponent separately, so -0.0004 in style 0 has
    // two pairs of parentheses. That value also has exponent -4, which triggers the automatic
    // powers of ten.
    const struct {
        int style;
        const char* number;
        const char* exponent;
    } cases[] = {
        {0, "(1234.50)", "(4.00)E(4)"}, {1, "-1234.50", "-4.00E-4"},    {2, "- 1234.50", "- 4.00E- 4"},
        {3, "1234.50-", "4.00-E4-"},    {4, "1234.50 -", "4.00 -E4 -"},
    };
    for (const auto& c : cases) {
        platform::LocaleInfo loc;
        loc.negativeNumberMode = c.style;
        // Comes before the format is constructed, so that the constructor sees the new style.
        platform::SetUserLocale(loc);
        NumberFormat f;
        EXPECT_EQ(f.GetNegativeStyle(), c.style);
        EXPECT_EQ(Text(f, -1234.5), c.number) << c.style;
        EXPECT_EQ(Text(f, -0.0004), c.exponent) << c.style;
    }
}

TEST_F(NumberFormatTest, LocaleSignsAndSeparator) {
    platform::LocaleInfo loc;
    loc.decimalSeparator = u",";
    loc.negativeSign = u"\u2212";
    loc.positiveSign = u"pos";
    loc.negativeNumberMode = 9;  // unusable: falls back to 1
    platform::SetUserLocale(loc);
    NumberFormat f;
    EXPECT_EQ(Text(f, -2.5), "\u22122,50");
    // The positive sign shows up in front of the exponent only; the positive mantissa has none.
    EXPECT_EQ(Text(f, 12345678), "1,23Epos7");
    // No thousands separators, ever.
    EXPECT_EQ(Text(f, 1234567), "1234567,00");

    loc.positiveSign = u"";  // an empty positive sign is written "+"
    platform::SetUserLocale(loc);
    // f already exists, so it gets the changed locale through ReadLocale instead of through
    // construction.
    f.ReadLocale();
    EXPECT_EQ(Text(f, 12345678), "1,23E+7");
}

// A format reads the locale of the context it is made in, also when contexts come and go.
TEST_F(NumberFormatTest, FormatsFollowTheLocaleOfTheirContext) {
    platform::LocaleInfo comma;
    comma.decimalSeparator = u",";
    platform::SetUserLocale(comma);
    NumberFormat outer;
    EXPECT_EQ(Text(outer, 2.5), "2,50");
    {
        // The quote separator is installed while inner is alive and belongs to that context. Once
        // the block ends, the comma set outside has to be in force again, which the format named
        // back checks.
        platform::ProcessContext inner;
        platform::LocaleInfo quote;
        quote.decimalSeparator = u"'";
        platform::SetUserLocale(quote);
        NumberFormat f;
        EXPECT_EQ(Text(f, 2.5), "2'50");
    }
    NumberFormat back;
    EXPECT_EQ(Text(back, 2.5), "2,50");
    // Two passes are needed: the first leaves a quote locale behind in its context, and the second
    // shows that a new context does not inherit it.
    for (int i = 0; i < 2; ++i) {
        platform::ProcessContext fresh;  // the environment's locale, whatever the last context installed
        NumberFormat f;
        const std::u16string& sep = platform::UserLocale().decimalSeparator;
        // The comparison below casts the separator to a single char, so it must be one ASCII
        // character. It must also differ from the quote, or a leaked locale would go unnoticed.
        ASSERT_TRUE(sep.size() == 1 && sep[0] < 0x80 && sep[0] != u'\'');
        EXPECT_EQ(Text(f, 2.5), std::string("2") + static_cast<char>(sep[0]) + "50") << i;
        platform::LocaleInfo quote;
        quote.decimalSeparator = u"'";
        platform::SetUserLocale(quote);
    }
}

TEST_F(NumberFormatTest, UncertaintyFollowsTheValue) {
    NumberFormat f;
    f.SetShowUncertainty(true);
    f.SetUncertainty(0.01234);
    EXPECT_EQ(Text(f, 3.14159), "3.14 \u00B1 0.012");
    f.SetUncertainty(1234);
    EXPECT_EQ(Text(f, 3.14159), "3.14 \u00B1 1200");
    // Below the limits the mark comes before the uncertainty; above, the mark ends the text.
    f.SetLimits(0, 10);
    // No mode is chosen here; the default one appends marks just as mode 2 does in the table
    // above.
    f.SetLimitCheck(true);
    EXPECT_EQ(Text(f, -1), "-1.00 < \u00B1 1200");
    EXPECT_EQ(Text(f, 11), "11.00 >");
}

TEST_F(NumberFormatTest, DefaultLimitsTakeEveryFiniteValue) {
    // With the check on and no limits set, zero and negative values are within the limits.
    NumberFormat f;
    double lower = 0, upper = 0;
    f.GetLimits(lower, upper);
    EXPECT_EQ(lower, -DBL_MAX);
    EXPECT_EQ(upper, DBL_MAX);
    for (int mode = 1; mode <= 3; ++mode) {
        f.SetLimitCheckAndMode(true, mode);
        // A lower limit equal to the smallest positive normal double would put 0.0, the negative
        // values and the subnormal 1e-320 below the range. Mode 3 would then also change the
        // displayed value, hence the second check.
        for (double v : {0.0, -1.0, -1e300, 1e-320, 5.0}) {
            f.SetValue(v);
            EXPECT_EQ(f.GetRangeState(), RangeWithin) << v;
            EXPECT_EQ(f.GetDisplayedValue(), v);
        }
    }
    EXPECT_EQ(Text(f, -3), "-3.00");
    // Infinity is greater than DBL_MAX, so it counts as above even with the widest finite limits.
    f.SetValue(kInf);
    EXPECT_EQ(f.GetRangeState(), RangeAbove);
}

// Comparisons with NaN are false, so it is neither below the lower limit nor above the upper one.
// As a result mode 3 does not clamp it and mode 1 does not replace it with asterisks.
TEST_F(NumberFormatTest, NanIsNeitherAboveNorBelow) {
    NumberFormat f;
    f.SetLimits(0, 10);
    f.SetLimitCheckAndMode(true, 3);
    f.SetValue(std::nan(""));
    EXPECT_EQ(f.GetRangeState(), RangeWithin);
    EXPECT_TRUE(std::isnan(f.GetDisplayedValue()));
    f.SetLimitMode(1);
    EXPECT_EQ(Utf8(f.FormatText()), "NAN");
}

TEST_F(NumberFormatTest, RangeStateFollowsLimitSettings) {
    NumberFormat f;
    // Stored before the limits are set, so the state checked below shows that changing the limits
    // judges the existing value again. It does so with the limit check still off.
    f.SetValue(20);
    f.SetLimits(10, 5);  // swapped into 5..10
    double lower = 0, upper = 0;
    f.GetLimits(lower, upper);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(upper, 10);
    EXPECT_EQ(f.GetRangeState(), RangeAbove);
    EXPECT_EQ(f.GetDisplayedValue(), 20);  // only mode 3 with the check on clamps
    f.SetLimitCheckAndMode(true, 3);
    EXPECT_EQ(f.GetDisplayedValue(), 10);
    // Clamping affects only what is displayed: with the check off, the stored 20 comes back. The
    // mode survives as well and is read back as 3.
    f.SetLimitCheck(false);
    EXPECT_EQ(f.GetDisplayedValue(), 20);
    bool on = true;
    int mode = 0;
    f.GetLimitCheck(on, mode);
    EXPECT_FALSE(on);
    EXPECT_EQ(mode, 3);
}

TEST_F(NumberFormatTest, DigitSettersClampAndReport) {
    NumberFormat f;
    EXPECT_FALSE(f.IsCustomized());
    // An out-of-range count makes the setter return false, yet the nearest allowed count is
    // stored: 20 becomes 15 and -1 becomes 0. For scientific digits the minimum is 1.
    EXPECT_FALSE(f.SetDecimalPlaces(20));
    EXPECT_EQ(f.GetDecimalPlaces(), 15);
    EXPECT_FALSE(f.IsCustomized());  // a refused value does not customize
    EXPECT_FALSE(f.SetDecimalPlaces(-1));
    EXPECT_EQ(f.GetDecimalPlaces(), 0);
    EXPECT_FALSE(f.SetScientificDigits(0));
    EXPECT_EQ(f.GetScientificDigits(), 1);
    EXPECT_FALSE(f.SetSignificantDigits(16));
    EXPECT_EQ(f.GetSignificantDigits(), 15);
    EXPECT_FALSE(f.SetEngineeringDigits(99));
    EXPECT_EQ(f.GetEngineeringDigits(), 15);
    EXPECT_TRUE(f.SetEngineeringDigits(4));
    EXPECT_TRUE(f.IsCustomized());

    // Starts from the 1 that the clamping above left behind. The step to 2 and back succeeds; the
    // next decrement would go below the minimum, so it is refused and the count stays at 1.
    EXPECT_TRUE(f.IncrementDigits(NotationScientific));
    EXPECT_EQ(f.GetScientificDigits(), 2);
    EXPECT_TRUE(f.DecrementDigits(NotationScientific));
    EXPECT_FALSE(f.DecrementDigits(NotationScientific));
    EXPECT_EQ(f.GetScientificDigits(), 1);

    f.SetNotation(NotationSignificant);
    EXPECT_TRUE(f.SetDigits(7));
    EXPECT_EQ(f.GetDigits(), 7);
    EXPECT_EQ(f.GetSignificantDigits(), 7);
    // Geographic notation has no digit count of its own here: SetDigits refuses and GetDigits
    // answers 0.
    f.SetNotation(NotationGeographic);
    EXPECT_FALSE(f.SetDigits(3));
    EXPECT_EQ(f.GetDigits(), 0);

    f.Reset();
    EXPECT_FALSE(f.IsCustomized());
    EXPECT_EQ(f.GetNotation(), NotationFixed);
    EXPECT_EQ(f.GetDecimalPlaces(), 2);
    EXPECT_EQ(f.GetValue(), 0);
}

TEST_F(NumberFormatTest, ValueConstructorSetsNotationDigitsAndValue) {
    // Settings passed to the constructor do not mark the format as customized, unlike an accepted
    // call to a digit setter.
    NumberFormat f(1234.5678, NotationScientific, 5);
    EXPECT_FALSE(f.IsCustomized());
    EXPECT_EQ(f.GetNotation(), NotationScientific);
    EXPECT_EQ(f.GetScientificDigits(), 5);
    EXPECT_EQ(Utf8(f.FormatText()), "1.2346E+3");
    WString out;
    f.Format(out);
    EXPECT_EQ(out.ToU16(), u"1.2346E+3");
    // Formats the number passed in, using the current settings. An exponent of zero is written
    // without a sign.
    f.FormatValue(out, -2);
    EXPECT_EQ(out.ToU16(), u"-2.0000E0");
}

TEST_F(NumberFormatTest, ZeroBandAndExponentRangeSetters) {
    NumberFormat f;
    double lo = 0, hi = 0;
    // One argument sets both ends, and its sign does not matter: -0.5 gives -0.5..0.5.
    f.SetZeroBand(-0.5);
    f.GetZeroBand(lo, hi);
    EXPECT_EQ(lo, -0.5);
    EXPECT_EQ(hi, 0.5);
    f.SetZeroBandLow(0.6);    // not below high: refused
    f.SetZeroBandHigh(-0.7);  // not above low: refused
    f.GetZeroBand(lo, hi);
    EXPECT_EQ(lo, -0.5);
    EXPECT_EQ(hi, 0.5);
    // Accepted because 0.1 is below the high end of 0.5; the band does not have to contain zero.
    f.SetZeroBandLow(0.1);
    f.GetZeroBand(lo, hi);
    EXPECT_EQ(lo, 0.1);

    // The sign is dropped here too, giving -3..3. 1234 has exponent 3 and reaches the bound, while
    // 123 has exponent 2 and stays fixed.
    f.SetExponentRangeSymmetric(-3);
    EXPECT_EQ(f.GetExponentLow(), -3);
    EXPECT_EQ(f.GetExponentHigh(), 3);
    EXPECT_EQ(Text(f, 1234), "1.23E+3");
    EXPECT_EQ(Text(f, 123), "123.00");
    f.SetAutoScientific(false);
    EXPECT_EQ(Text(f, 1234), "1234.00");
}

TEST_F(NumberFormatTest, CopySettingsLeavesTheValue) {
    NumberFormat a;
    a.SetNotation(NotationEngineering);
    a.SetEngineeringDigits(1);
    a.SetLimits(-1, 1);
    a.SetShowUncertainty(true);
    a.SetUncertainty(0.5);
    a.SetValue(7);
    ASSERT_TRUE(a.SetStartTime(u"01312005134502123"));
    a.SetLongDate(false);

    NumberFormat b;
    b.SetValue(3);
    b = a;
    EXPECT_EQ(b.GetValue(), 3);
    // The copied limits are -1..1 and b holds 3, yet its state is still the one from before the
    // assignment. Copying settings leaves both the value and its range state alone.
    EXPECT_EQ(b.GetRangeState(), RangeWithin);
    EXPECT_EQ(b.GetNotation(), NotationEngineering);
    EXPECT_EQ(b.GetEngineeringDigits(), 1);
    EXPECT_TRUE(b.IsCustomized());
    EXPECT_TRUE(b.GetShowUncertainty());
    EXPECT_EQ(b.GetUncertainty(), 0.5);
    EXPECT_TRUE(b.HasDateTimeBase());
    EXPECT_FALSE(b.GetLongDate());

    // A source without a base keeps the target's base.
    NumberFormat c;
    // The customized flag is taken over from c, so it goes back to false, while the date-time base
    // survives.
    b.CopySettings(c);
    EXPECT_TRUE(b.HasDateTimeBase());
    EXPECT_FALSE(b.IsCustomized());
}

TEST_F(NumberFormatTest, DateTimeFromTheStartTime) {
    NumberFormat f;
    // Starts non-empty to show that a failed call clears the output.
    WString out(u"x");
    EXPECT_FALSE(f.FormatDateTime(out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(f.SetStartTime(u"0131"));  // too few fields, no base yet
    // The digits are month, day, year, hour, minute, second and milliseconds: 01/31/2005
    // 13:45:02.123.
    ASSERT_TRUE(f.SetStartTime(u"01312005134502123"));
    EXPECT_TRUE(f.SetStartTime(u"bad"));  // a base exists: answered true, nothing changes

    // Keeping the .9 would move 02.123 seconds on to 03.023 and show 2:45:03.
    f.SetValue(3600.9);  // fraction cut off
    f.SetLongDate(false);
    ASSERT_TRUE(f.FormatDateTime(out));
    EXPECT_EQ(out.ToU16(), u"1/31/2005 2:45:02 PM");
    f.SetLongDate(true);
    ASSERT_TRUE(f.FormatDateTime(out));
    EXPECT_EQ(out.ToU16(), u"Monday, January 31, 2005 2:45:02 PM");

    // Across the change to summer time (27 March 2005 in Berlin) elapsed seconds stay elapsed.
    ASSERT_TRUE(f.SetStartTime(u"03272005000000000"));
    f.SetLongDate(false);
    // Clocks in Berlin jump from 2:00 to 3:00 that night, so four elapsed hours after midnight
    // read 5:00.
    f.SetValue(4 * 3600);
    ASSERT_TRUE(f.FormatDateTime(out));
    EXPECT_EQ(out.ToU16(), u"3/27/2005 5:00:00 AM");

    f.SetValue(1e300);
    EXPECT_FALSE(f.FormatDateTime(out));
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "base/TaggedFile.h"

namespace {

// Adds a scratch folder and raw file access to the pinned locale and time zone of the base
// fixture.
class NumberFormatSaveTest : public NumberFormatTest {
protected:
    void SetUp() override { NumberFormatTest::SetUp(); }
    void TearDown() override { NumberFormatTest::TearDown(); }
    WString PathOf(const char* name) const { return WString((dir_ / name).string().c_str()); }
    // Reads the whole file unformatted, so whitespace bytes are kept. A file that cannot be opened
    // gives an empty vector, which the size check in the caller catches.
    std::vector<uint8_t> Bytes(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Must stay declared before dir_, because members are initialized in declaration order and
    // dir_ asks scratch_ for its path.
    testsupport::TempFolder scratch_{"base-numfmt"};
    std::filesystem::path dir_ = scratch_.path();
};

// Little-endian, and the caller must make sure that four bytes exist at the offset. The top byte
// is cast before the shift because it would otherwise be promoted to int, where a value of 0x80 or
// more does not fit after shifting by 24.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST_F(NumberFormatSaveTest, SavedRecordLayout) {
    NumberFormat f;
    f.SetNotation(NotationScientific);
    f.SetLimits(-5, 5);
    f.SetValue(7);
    ASSERT_TRUE(f.SetStartTime(u"01312005134502123"));
    {
        // Lives in its own block so that the file is finished before its bytes are read back.
        TaggedFile owner;
        ASSERT_EQ(owner.Open(PathOf("a.rec"), true), 0);
        EXPECT_EQ(f.Save(owner), 0);
    }
    const std::vector<uint8_t> b = Bytes("a.rec");
    // The smallest possible size is 22 bytes: the outer header of 2 + 5, the field header of 8 and
    // the nested header of 7. The fixed offsets used below depend on this.
    ASSERT_GE(b.size(), 2u + 5 + 8 + 7);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    // A record's length counts everything after the two mark bytes, including the length itself. A
    // field's length, checked below, leaves out its own 8-byte header.
    EXPECT_EQ(U32(b, 2), b.size() - 2);
    // One field: the nested record, type 18, tag 23, holding FF FE, its length and kind.
    const size_t field = 7;
    EXPECT_EQ(U16(b, field + 4), 18);
    EXPECT_EQ(U16(b, field + 6), 23);
    EXPECT_EQ(U32(b, field), b.size() - field - 8);
    size_t child = field + 8;
    EXPECT_EQ(b[child], 0xFF);
    EXPECT_EQ(b[child + 1], 0xFE);
    EXPECT_EQ(U32(b, child + 2), b.size() - child - 2);

    // The child's fields in order: (tag, type, length).
    struct Field {
        uint16_t tag, type;
        uint32_t length;
    };
    std::vector<Field> fields;
    // Starts at offset 22, after the nested header, and steps over the 8-byte field header plus
    // the data: a 4-byte field at 22 puts the next one at 34. The condition guarantees a complete
    // header before it is read.
    for (size_t at = child + 7; at + 8 <= b.size();) {
        uint32_t n = U32(b, at);
        fields.push_back({U16(b, at + 6), U16(b, at + 4), n});
        at += 8 + n;
    }
    // Type 0 is a bool and type 2 an int, both 4 bytes long; type 7 is an 8-byte double. Tag 23 is
    // absent because it names the nested record itself in the outer one.
    std::vector<Field> expected = {{2, 0, 4},  {3, 2, 4},  {4, 2, 4},  {5, 2, 4},  {6, 2, 4},  {7, 2, 4},
                                   {8, 0, 4},  {9, 2, 4},  {10, 2, 4}, {11, 2, 4}, {12, 2, 4}, {13, 0, 4},
                                   {14, 7, 8}, {15, 7, 8}, {16, 0, 4}, {17, 2, 4}, {18, 7, 8}, {19, 7, 8},
                                   {20, 7, 8}, {21, 2, 4}, {22, 7, 8}, {24, 0, 4}};
    for (uint16_t tag = 25; tag <= 34; ++tag) expected.push_back({tag, 2, 4});
    // Stops the test on a mismatch, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].tag, expected[i].tag) << i;
        EXPECT_EQ(fields[i].type, expected[i].type) << i;
        EXPECT_EQ(fields[i].length, expected[i].length) << i;
    }
}

TEST_F(NumberFormatSaveTest, LoadRestoresSettingsAndKeepsMissingOnes) {
    NumberFormat f;
    f.SetNotation(NotationEngineering);
    f.SetEngineeringDigits(1);
    f.SetZeroSnap(true);
    f.SetZeroBand(0.5);
    f.SetLimits(-5, 5);
    f.SetLimitCheckAndMode(true, 2);
    f.SetUncertainty(0.25);
    f.SetValue(7);
    ASSERT_TRUE(f.SetStartTime(u"01312005134502123"));
    {
        TaggedFile owner;
        ASSERT_EQ(owner.Open(PathOf("b.rec"), true), 0);
        ASSERT_EQ(f.Save(owner), 0);
        // Load has to find tag 23 even though another field follows the record.
        owner.WriteInt(1, 99);  // an older reader's neighbour field
    }
    TaggedFile in;
    ASSERT_EQ(in.Open(PathOf("b.rec"), false), 0);
    NumberFormat g;
    EXPECT_EQ(g.Load(in), 0);
    EXPECT_TRUE(g.IsCustomized());
    EXPECT_EQ(g.GetNotation(), NotationEngineering);
    EXPECT_EQ(g.GetEngineeringDigits(), 1);
    EXPECT_TRUE(g.GetZeroSnap());
    double lo = 0, hi = 0;
    g.GetLimits(lo, hi);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 5);
    // The stored value 7 comes back together with the limits -5..5, so it is judged as above. Mode
    // 2 only marks it and does not clamp, which is why 7 is still displayed.
    EXPECT_EQ(g.GetRangeState(), RangeAbove);
    EXPECT_EQ(g.GetDisplayedValue(), 7);
    EXPECT_EQ(g.GetUncertainty(), 0.25);
    EXPECT_TRUE(g.HasDateTimeBase());
    EXPECT_EQ(Utf8(g.FormatText()), "7.0 >");
    g.SetValue(3600);
    WString when;
    g.SetLongDate(false);
    ASSERT_TRUE(g.FormatDateTime(when));
    EXPECT_EQ(when.ToU16(), u"1/31/2005 2:45:02 PM");

    // A record without tag 23 changes nothing and answers the lookup's error.
    TaggedFile other;
    ASSERT_EQ(other.Open(PathOf("c.rec"), true), 0);
    other.WriteInt(1, 1);
    NumberFormat h;
    EXPECT_EQ(h.Load(other), TaggedFile::kNoTag);
    EXPECT_FALSE(h.IsCustomized());
    EXPECT_EQ(h.GetNotation(), NotationFixed);
}

TEST_F(NumberFormatSaveTest, OldDefaultLowerLimitAndBadFieldsAreRepaired) {
    {
        TaggedFile owner;
        ASSERT_EQ(owner.Open(PathOf("d.rec"), true), 0);
        // Built by hand with only six fields, so the loaded format has to keep its defaults for
        // everything else.
        TaggedFile child;
        ASSERT_EQ(child.Create(0, true), 0);
        child.WriteBool(16, true);                       // limit check
        child.WriteInt(17, 1);                           // mode 1: "***" outside
        child.WriteDouble(18, 2.2250738585072014e-308);  // the old default lower limit
        child.WriteInt(5, 400);                          // fixed decimals out of range
        child.WriteBool(24, true);                       // a date-time base...
        child.WriteInt(30, 2147483647);                  // ...in a year no calendar holds
        ASSERT_EQ(owner.WriteRecord(23, child), 0);
    }
    TaggedFile in;
    ASSERT_EQ(in.Open(PathOf("d.rec"), false), 0);
    NumberFormat f;
    ASSERT_EQ(f.Load(in), 0);
    EXPECT_EQ(f.GetDecimalPlaces(), 15);
    // Replaces the 15 decimals that the clamped 400 left, to keep the expected texts short.
    f.SetDecimalPlaces(1);
    // Were the stored lower limit of about 2.2e-308 still in force, both -2 and 0 would lie below
    // it and mode 1 would print asterisks. Plain numbers show that loading replaced it.
    EXPECT_EQ(Text(f, -2), "-2.0");
    EXPECT_EQ(Text(f, 0), "0.0");
    WString when(u"x");
    // The impossible year does not make Load fail; it shows only here, where formatting returns
    // false and empties the output.
    EXPECT_FALSE(f.FormatDateTime(when));
    EXPECT_TRUE(when.IsEmpty());
}

}  // namespace
