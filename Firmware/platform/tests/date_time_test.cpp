// Calendar conversions over the 2000-based second count and the sync with the computer's clock.
#include <gtest/gtest.h>

#include "fw/platform/date_time.h"
#include "fw/platform/kernel.h"
#include "platform/clock.h"

namespace fw {
namespace {

// The casts let the tables pass plain ints. No field is checked here, so a year such as 1999 or
// 2150 reaches ToSeconds unchanged, which the clamping test relies on.
DateTime Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    DateTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(s);
    return t;
}

// 2000-03-01 is 31 + 29 = 60 days, and 60 * 86400 = 5184000, so the leap day is in the sum. The
// last case is one second short of 36525 days and lies above 2^31, so the count has to be
// unsigned.
TEST(FwDateTime, FieldsAndSecondsConvertBothWays) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t seconds;
    } cases[] = {
        {2000, 1, 1, 0, 0, 0, 0},        {2000, 3, 1, 0, 0, 0, 5184000},     {2000, 12, 31, 23, 59, 59, 31622399},
        {2001, 1, 1, 0, 0, 0, 31622400}, {2004, 2, 29, 12, 0, 0, 131371200}, {2099, 12, 31, 23, 59, 59, 3155759999u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fields(c.y, c.mo, c.d, c.h, c.mi, c.s).ToSeconds(), c.seconds) << c.y << "-" << c.mo;
        DateTime t;
        t.FromSeconds(c.seconds);
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s) << c.seconds;
    }
}

TEST(FwDateTime, YearsOutsideTheRangeAreClampedAndFebruaryFollowsTheYear) {
    EXPECT_EQ(Fields(1999, 1, 1).ToSeconds(), 0u);
    EXPECT_EQ(Fields(2150, 1, 1).ToSeconds(), Fields(2099, 1, 1).ToSeconds());
    EXPECT_EQ(Fields(2004, 1, 1).DaysInMonth(2), 29);
    EXPECT_EQ(Fields(2003, 1, 1).DaysInMonth(2), 28);
    EXPECT_EQ(Fields(2003, 1, 1).DaysInMonth(0), -1);
    EXPECT_EQ(Fields(2003, 1, 1).DaysInMonth(13), -1);
    // Splitting a leap day does not leave February at 29 for the next call.
    DateTime t;
    t.FromSeconds(Fields(2004, 2, 29).ToSeconds());
    // March 1, 2003 is 59 days into its year; with February still at 29 days the split would end
    // on February 29.
    t.FromSeconds(Fields(2003, 3, 1).ToSeconds());
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 1);
}

TEST(FwDateTime, StampsReadTheirSixGroups) {
    DateTime t;
    t.ParseStamp(u"07142023093005");
    EXPECT_EQ(Fields(2023, 7, 14, 9, 30, 5).ToSeconds(), t.ToSeconds());
    t.ParseStamp(u"0714");  // too short: what is missing reads 0
    EXPECT_EQ(t.month, 7);
    EXPECT_EQ(t.day, 14);
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.second, 0);
}

TEST(FwDateTime, TheClockFollowsTheComputersLocalTime) {
    // 2000-01-01 00:00 UTC is 01:00 in Berlin (the tests' zone): an hour after the firmware's epoch.
    platform::ManualClock pc(0, 946684800000);
    platform::SetClock(&pc);
    // Starts at a value other than 0, so the check below shows that the sync itself resets it.
    Kernel().millisecondInSecond = 500;
    SyncClockWithPc();
    EXPECT_EQ(Kernel().systemSeconds.load(), 3600u);
    EXPECT_EQ(Kernel().millisecondInSecond.load(), 0u);
    EXPECT_EQ(DateTime(true).hour, 1);
    EXPECT_TRUE(Fields(2001, 1, 1).SetSystemClock());
    EXPECT_EQ(Kernel().systemSeconds.load(), 31622400u);
    // pc lives on this test's stack, so the pointer must be withdrawn before the test returns.
    platform::SetClock(nullptr);
}

TEST(FwDateTime, HexDigits) {
    // A loop over a literal also visits its closing zero, which the c == 0 term lets through; zero
    // has its own check at the end. The second set holds neighbours of the valid ranges, such as
    // '/' before '0' and ':' after '9'.
    for (char16_t c : u"09AFaf") EXPECT_TRUE(c == 0 || IsHexDigit(c)) << int(c);
    for (char16_t c : u"GgZ/:@`") EXPECT_TRUE(c == 0 || !IsHexDigit(c)) << int(c);
    EXPECT_FALSE(IsHexDigit(0));
}

}  // namespace
}  // namespace fw
