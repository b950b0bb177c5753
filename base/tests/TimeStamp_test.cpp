/*
 * Checks the conversions between seconds counted from local midnight on 1 January 2000,
 * std::time_t and a 17-digit text stamp in the order month, day, year, hour, minute, second,
 * milliseconds. The tests share a fixture that sets the time zone first, because the expected
 * numbers hold only for Berlin. Where a call is meant to fail, the output variable already holds a
 * known value, which shows that a failure leaves it unchanged.
 */
#include "base/TimeStamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/WString.h"
#include "platform/clock.h"

namespace {

class TimeStampTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetTimeZone("Europe/Berlin"); }
    // One test installs a pointer to a clock on its own stack, so the pointer must be dropped
    // before another test reads the time.
    void TearDown() override { platform::SetClock(nullptr); }

    static std::u16string Stamp(double seconds) {
        WString out;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // in a function that returns a string.
        EXPECT_TRUE(FormatTimeStamp(seconds, out)) << seconds;
        return out.ToU16();
    }
};

TEST_F(TimeStampTest, BaseIsMidnightLocalTime) {
    // 2000-01-01 00:00 in Berlin (CET) is 1999-12-31 23:00 UTC.
    EXPECT_EQ(TimeBase2000(), 946681200);
    std::time_t t = 0;
    EXPECT_TRUE(SecondsSince2000ToTime(86400, t));
    EXPECT_EQ(t, 946681200 + 86400);
    int s = 0;
    EXPECT_TRUE(TimeToSecondsSince2000(946681200 + 60, s));
    EXPECT_EQ(s, 60);
    EXPECT_FALSE(TimeToSecondsSince2000(946681200 + 3000000000LL, s));  // beyond an int
    EXPECT_EQ(s, 60);
}

TEST_F(TimeStampTest, FormatAndParse) {
    // Times before the base round down to a whole second: -0.5 is 23:59:59 of the previous day
    // plus 500 ms.
    const struct {
        double seconds;
        const char16_t* text;
    } cases[] = {
        {0, u"01012000000000000"},
        {86400.5, u"01022000000000500"},
        {1.25, u"01012000000001250"},
        {-0.5, u"12311999235959500"},
        // 31 January 2005 13:45:02.123 local time.
        {160494302.123, u"01312005134502123"},
        // Summer time: 1 July 2005 12:00 CEST.
        {173530800, u"07012005120000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Stamp(c.seconds), c.text) << c.seconds;
        double back = -1;
        ASSERT_TRUE(ParseTimeStamp(c.text, back));
        // A fraction such as .123 has no exact binary form. Near 1.6e8 neighbouring doubles lie
        // about 3e-8 apart, well inside this tolerance.
        EXPECT_NEAR(back, c.seconds, 1e-6);
    }
    // A parsed stamp gives its own text back, whatever binary noise the milliseconds carry.
    for (const char16_t* text : {u"01012000000000001", u"03152010101010999", u"01012000000000007"}) {
        double s = 0;
        ASSERT_TRUE(ParseTimeStamp(text, s));
        EXPECT_EQ(Stamp(s), text);
    }
}

TEST_F(TimeStampTest, ParseNeedsSixFields) {
    double s = 42;
    // Ten digits fill only month, day, year and hour, so the call fails and s keeps its 42.
    EXPECT_FALSE(ParseTimeStamp(u"0101200000", s));
    EXPECT_FALSE(ParseTimeStamp(u"", s));
    EXPECT_FALSE(ParseTimeStamp(u"garbage", s));
    EXPECT_EQ(s, 42);
    // Six fields: no milliseconds. An older 14-digit stamp.
    EXPECT_TRUE(ParseTimeStamp(u"01012000000001", s));
    EXPECT_EQ(s, 1);
    // Out-of-range fields are normalised by the calendar: 32 January is 1 February.
    EXPECT_TRUE(ParseTimeStamp(u"01322000000000000", s));
    EXPECT_EQ(s, 31 * 86400);
}

TEST_F(TimeStampTest, Differences) {
    // The result is the second stamp minus the first, so the next line, with the later stamp
    // first, gives 0.25 - 60 = -59.75.
    EXPECT_EQ(TimeStampDifference(u"01012000000000000", u"01012000000100000"), 60);
    EXPECT_DOUBLE_EQ(TimeStampDifference(WString(u"01012000000100000"), WString(u"01012000000000250")), -59.75);
    // Across the change to summer time (26 March 2000) the clock skips an hour.
    EXPECT_EQ(TimeStampDifference(u"03262000010000000", u"03262000040000000"), 2 * 3600);
}

TEST_F(TimeStampTest, NowComesFromTheClockInWholeSeconds) {
    // 2005-01-31 12:45:02.789 UTC = 13:45:02 in Berlin.
    platform::ManualClock clock(0, 1107175502789LL);
    platform::SetClock(&clock);
    WString out;
    ASSERT_TRUE(FormatTimeStampNow(out));
    EXPECT_EQ(out.ToU16(), u"01312005134502000");
    EXPECT_EQ(CurrentTime(), 1107175502);
    EXPECT_EQ(CurrentSecondsSince2000(), 160494302);
    // Advance counts milliseconds: 502.789 s becomes 503.789 s, and the fraction is dropped again.
    clock.Advance(1000);
    ASSERT_TRUE(FormatTimeStampNow(out));
    EXPECT_EQ(out.ToU16(), u"01312005134503000");
}

TEST_F(TimeStampTest, UnrepresentableTimesLeaveTheTextAlone) {
    WString out(u"keep");
    EXPECT_FALSE(FormatTimeStamp(std::nan(""), out));
    EXPECT_FALSE(FormatTimeStamp(1e300, out));
    EXPECT_EQ(out.ToU16(), u"keep");
}

}  // namespace
