// Time texts, readout texts and ticks measured with the display's own font.
#include <gtest/gtest.h>

#include "display_test_support.h"

using namespace display_test;

namespace {

using TimeText = DisplayFixture;

// Each row is worked by hand. 3725 s is 1 h 2 min 5 s and 90061 s is 1 day, 1 h, 1 min and 1 s, so
// the day appears before the slash. Mode 0 gives the value, mode 2 the unit text and mode 1 both
// joined, which is why unit 7 yields its message twice.
TEST_F(TimeText, FormatTimeValueInEveryUnitAndMode) {
    struct {
        double seconds;
        int unit;
        double digits;
        int mode;
        const char16_t* text;
    } cases[] = {
        {3725, 6, 0, 0, u"01:02:05"},
        {3725, 6, 0, 2, u"h:min:s"},
        {3725, 6, 0, 1, u"01:02:05h:min:s"},
        {5, 6, 0, 0, u":05"},
        {5, 6, 0, 2, u"s"},
        {-65, 6, 0, 0, u"-01:05"},
        {90061, 6, 0, 0, u"1/01:01:01"},
        {90061, 6, 0, 2, u"d/h:min:s"},
        {1.5, 1, 1, 1, u"1500.0ms"},
        {7200, 3, 2, 0, u"2.00"},
        {12.345, 9, 1, 1, u"12.3s"},
        {5, 7, 0, 1, u"Not ImplementedNot Implemented"},
    };
    for (const auto& c : cases) {
        WString out(u"unchanged");
        DisplayBase::FormatTimeValue(c.seconds, c.unit, c.digits, c.mode, out);
        EXPECT_EQ(out, c.text) << c.seconds << " unit " << c.unit << " mode " << c.mode;
    }
    // Unit 0 and mode 3 must leave the caller's string as it was, so both calls share one string
    // and the second also proves that the first wrote nothing.
    WString out(u"kept");
    DisplayBase::FormatTimeValue(5, 0, 0, 0, out);
    EXPECT_EQ(out, u"kept");
    DisplayBase::FormatTimeValue(5, 1, 0, 3, out);
    EXPECT_EQ(out, u"kept");
}

// The sign covers the whole text: -1:30 is -(60 + 30) = -90 s. With unit 3 a plain number counts
// hours, so 1.5 gives 5400 s.
TEST_F(TimeText, ParseTimeValueReadsUnitsAndWarnsAboutExtraParts) {
    EXPECT_DOUBLE_EQ(display->ParseTimeValue(WString(u"2/0:0:10"), 6), 172810.0);
    EXPECT_DOUBLE_EQ(display->ParseTimeValue(WString(u"-1:30"), 6), -90.0);
    EXPECT_DOUBLE_EQ(display->ParseTimeValue(WString(u"1.5"), 3), 5400.0);
    EXPECT_DOUBLE_EQ(display->ParseTimeValue(WString(u"12:00"), 7), 0.0);
    EXPECT_TRUE(log.empty());
    // Six parts are one too many. The leading 5 is dropped, the 1 after it counts as a year of 365
    // days (31536000 s) and the last part adds one second. The log was checked empty just before,
    // so its single entry belongs to this call.
    EXPECT_DOUBLE_EQ(display->ParseTimeValue(WString(u"5/1/0/0:0:1"), 6), 31536000.0 + 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("svc:ShowMessage(1,A time has at most five parts", 0), 0u);
}

TEST_F(TimeText, DeltaPairAndDecoratedTexts) {
    NumberFormat fixed(0, NotationFixed, 2);
    struct {
        int kind;
        int unit;
        const char16_t* text;
    } cases[] = {
        {0, 0, u"Slope: 2.00"},
        {1, 0, u"Distance: 5.00  Angle: 53.13\u00B0"},
        {2, 0, u"\u0394y: 4.00  \u0394x: 2.00"},
        {3, 2, u"\u0394y: 4.00  \u0394x: 0.03  Slope: 120.00"},  // dx in minutes
        {2, 6, u"\u0394y: 4.00  \u0394x: :02"},
        {9, 0, u""},
    };
    for (const auto& c : cases) {
        // Kind 1 takes dx = 3 with dy = 4 for a 3-4-5 triangle: distance 5 and angle atan(4/3) =
        // 53.13 degrees. The slope in the row with minutes is 4 / (2/60) = 120, worked from the
        // unrounded dx and not from the 0.03 shown.
        double dx = c.kind == 1 ? 3.0 : 2.0;
        EXPECT_EQ(DisplayBase::FormatDeltaText(dx, fixed, 4.0, fixed, c.kind, c.unit), c.text) << c.kind;
    }
    EXPECT_EQ(DisplayBase::FormatValuePair(WString(u"1.0"), WString(u"V")), u"1.0 (V)");
    // The string starts filled so that an empty label is seen to clear it.
    WString out(u"x");
    DisplayBase::DecorateLabel(WString(), out);
    EXPECT_TRUE(out.IsEmpty());
    DisplayBase::DecorateLabel(WString(u"Time"), out);
    EXPECT_EQ(out, u"(Time)");
}

TEST_F(TimeText, AxisTicksMeasureTheLabelInTheAxisFont) {
    display->LockDC();
    int major = 0, minor = 0;
    double first = 0, step = 0, decimals = 0;
    display->ComputeAxisTicks(600, 7.0, 0.3, true, major, minor, first, step, decimals, false, 3, 0);
    // Stacked labels take the font height (15 without a font of that type).
    EXPECT_EQ(major, 15);
    EXPECT_EQ(minor, 5);
    // Fifteen steps of 0.5 from 0.0 reach 7.5, so the ticks enclose the range 0.3 to 7.0 on both
    // sides.
    EXPECT_DOUBLE_EQ(step, 0.5);
    EXPECT_DOUBLE_EQ(first, 0.0);
    EXPECT_EQ(decimals, 1);
    display->UnlockDC();
}

}  // namespace
