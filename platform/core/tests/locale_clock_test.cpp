/*
 * Checks how locale names become number, date and language settings, how dates and times are
 * written from Windows-style pictures, and how ticks and local time are worked out. The user and
 * system locales, the installed clock and the time zone are shared by the whole process, so a test
 * sets what it needs first. After a change to the environment, ResetLocales must run before the
 * locales are asked for again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/text.h"

namespace platform {
namespace {

// The character set and modifier after the name do not affect these fields. A name without an
// entry of its own takes one with the same language, as de_LU takes the German one, and failing
// that en_US.
TEST(CoreLocaleTest, KnownLocales) {
    struct Case {
        const char* name;
        std::u16string decimal, abbrev;
        uint16_t langId;
        std::u16string shortDate, time;
    };
    const Case cases[] = {
        {"C", u".", u"ENU", 0x0409, u"M/d/yyyy", u"h:mm:ss tt"},
        {"C.UTF-8", u".", u"ENU", 0x0409, u"M/d/yyyy", u"h:mm:ss tt"},
        {"en_US.UTF-8", u".", u"ENU", 0x0409, u"M/d/yyyy", u"h:mm:ss tt"},
        {"en_GB", u".", u"ENG", 0x0809, u"dd/MM/yyyy", u"HH:mm:ss"},
        {"de_DE.UTF-8@euro", u",", u"DEU", 0x0407, u"dd.MM.yyyy", u"HH:mm:ss"},
        {"fr_FR", u",", u"FRA", 0x040C, u"dd/MM/yyyy", u"HH:mm:ss"},
        {"nl_NL", u",", u"NLD", 0x0413, u"d-M-yyyy", u"HH:mm:ss"},
        {"es_ES", u",", u"ESP", 0x040A, u"dd/MM/yyyy", u"H:mm:ss"},
        {"it_IT", u",", u"ITA", 0x0410, u"dd/MM/yyyy", u"HH:mm:ss"},
        {"sv_SE", u",", u"SVE", 0x041D, u"yyyy-MM-dd", u"HH:mm:ss"},
        {"de_LU", u",", u"DEU", 0x0407, u"dd.MM.yyyy", u"HH:mm:ss"},  // language match
        {"xx_YY", u".", u"ENU", 0x0409, u"M/d/yyyy", u"h:mm:ss tt"},  // unknown: en_US
    };
    for (const auto& c : cases) {
        LocaleInfo info = LocaleFromName(c.name);
        EXPECT_EQ(info.decimalSeparator, c.decimal) << c.name;
        EXPECT_EQ(info.languageAbbrev, c.abbrev) << c.name;
        EXPECT_EQ(info.languageId, c.langId) << c.name;
        EXPECT_EQ(info.shortDateFormat, c.shortDate) << c.name;
        EXPECT_EQ(info.timeFormat, c.time) << c.name;
    }
    LocaleInfo de = LocaleFromName("de_DE");
    EXPECT_EQ(de.thousandSeparator, u".");
    // A Windows language id keeps the primary language in its low ten bits and the sublanguage
    // above them: 0x0407 is 1 * 1024 + 7.
    EXPECT_EQ(de.PrimaryLanguage(), 0x07);
    EXPECT_EQ(de.SubLanguage(), 0x01);
    EXPECT_EQ(de.icuName, "de_DE");
}

TEST(CoreLocaleTest, DefaultsComeFromTheEnvironment) {
    std::string oldLang = std::getenv("LANG") ? std::getenv("LANG") : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ResetLocales();
    EXPECT_EQ(UserLocale().decimalSeparator, u",");
    EXPECT_EQ(SystemLocale().languageAbbrev, u"DEU");
    // LC_ALL outranks the other variables, so it has to go before LANG can show any effect.
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    ResetLocales();
    EXPECT_EQ(UserLocale().languageAbbrev, u"ENU");
    // Text files take the character set that LC_CTYPE (or LANG) names, whatever the number formats follow.
    EXPECT_EQ(UserLocale().textCodePage, 65001u);
    // LANG still names UTF-8 here, so the 0 below shows that LC_CTYPE goes first.
    setenv("LC_CTYPE", "en_US.ISO-8859-1", 1);
    ResetLocales();
    EXPECT_EQ(UserLocale().textCodePage, 0u);
    unsetenv("LC_CTYPE");
    EXPECT_EQ(LocaleFromName("de_DE.utf8@euro").textCodePage, 65001u);
    EXPECT_EQ(LocaleFromName("de_DE").textCodePage, 0u);
    // Replaces the user's locale only; the system's stays as the environment gave it.
    SetUserLocale(LocaleFromName("fr_FR"));
    EXPECT_EQ(UserLocale().languageAbbrev, u"FRA");
    EXPECT_EQ(SystemLocale().languageAbbrev, u"ENU");
    if (oldLang.empty())
        unsetenv("LANG");
    else
        setenv("LANG", oldLang.c_str(), 1);
    ResetLocales();
}

// An empty picture stands for the locale's own format. Quoted text is copied as it is, and a
// doubled quote inside it gives one quote, so 'it''s' becomes it's. Letters that mean nothing to
// the kind of picture stay as text.
TEST(CoreLocaleTest, DateAndTimePictures) {
    LocaleInfo us = LocaleFromName("en_US");
    LocaleInfo de = LocaleFromName("de_DE");
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    // Day names come from this field, not from the date, so it has to be set to match.
    t.dayOfWeek = 2;  // Tuesday
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    struct Case {
        const LocaleInfo* loc;
        bool date;
        std::u16string picture, expected;
    };
    const Case cases[] = {
        {&us, true, u"", u"3/5/2024"},
        {&us, true, u"d/M/yy", u"5/3/24"},
        {&us, true, u"dd.MM.yyyy", u"05.03.2024"},
        {&us, true, u"dddd, MMMM d, yyyy", u"Tuesday, March 5, 2024"},
        {&us, true, u"ddd MMM y", u"Tue Mar 24"},
        {&us, true, u"'Day' d", u"Day 5"},
        {&us, true, u"'it''s' yyyy", u"it's 2024"},
        {&us, true, u"hh:mm", u"hh:mm"},  // time letters are plain text in a date picture
        {&de, true, u"", u"05.03.2024"},
        {&de, true, u"dddd, d. MMMM yyyy", u"Dienstag, 5. M\u00e4rz 2024"},
        {&us, false, u"", u"2:07:09 PM"},
        {&us, false, u"HH:mm", u"14:07"},
        {&us, false, u"hh 'time' t", u"02 time P"},
        {&us, false, u"H:m:s", u"14:7:9"},
        {&de, false, u"", u"14:07:09"},
        {&us, false, u"dd H", u"dd 14"},  // date letters are plain text in a time picture
    };
    for (const auto& c : cases) {
        std::u16string got = c.date ? FormatDate(*c.loc, t, c.picture) : FormatTime(*c.loc, t, c.picture);
        EXPECT_EQ(got, c.expected) << Utf16ToUtf8(c.picture);
    }
    LocalTime midnight = t;
    midnight.hour = 0;
    // Hour 0 is written as 12 on the 12-hour clock.
    EXPECT_EQ(FormatTime(us, midnight, u"h tt"), u"12 AM");
    LocalTime bad = t;
    bad.month = 13;
    bad.dayOfWeek = 9;
    // Both names are empty, and only the blank between them is left.
    EXPECT_EQ(FormatDate(us, bad, u"dddd MMMM"), u" ");  // out-of-range fields give no name
}

// Ticks are 32 bits wide and wrap, so two of them must be compared through TicksSince. Its
// unsigned subtraction is right across one wrap: 0x10 - 0xFFFFFFF0 gives 0x20.
TEST(CoreClockTest, TickDifferencesWrap) {
    EXPECT_EQ(TicksSince(0xFFFFFFF0u, 0x10u), 0x20u);
    ManualClock mc(0xFFFFFF00u);
    SetClock(&mc);
    uint32_t start = TickCount();
    // 0xFFFFFF00 + 0x200 wraps to 0x100, although 0x200 = 512 ticks have passed.
    mc.Advance(0x200);
    EXPECT_LT(TickCount(), start);                      // the counter wrapped...
    EXPECT_EQ(TicksSince(start, TickCount()), 0x200u);  // ...the elapsed time did not
    EXPECT_GE(TicksSince(start, TickCount()), 500u);    // a "time since >= bound" rule still fires
    // Takes mc out before it goes out of scope, as the installed clock is held by pointer.
    SetClock(nullptr);
    EXPECT_NE(&clock(), static_cast<Clock*>(&mc));
}

TEST(CoreClockTest, LocalTimeFollowsTheZoneRules) {
    SetTimeZone("Europe/Berlin");
    // 2024-01-15 12:00 UTC is 13:00 CET; 2024-07-15 12:00 UTC is 14:00 CEST.
    LocalTime winter = ToLocalTime(1705320000000);
    EXPECT_EQ(winter.hour, 13);
    EXPECT_EQ(winter.isDst, 0);
    LocalTime summer = ToLocalTime(1721044800123);
    EXPECT_EQ(summer.hour, 14);
    EXPECT_EQ(summer.isDst, 1);
    EXPECT_EQ(summer.millisecond, 123);
    EXPECT_EQ(summer.dayOfWeek, 1);  // Monday
    EXPECT_EQ(FromLocalTime(summer), 1721044800123);
    // -1 leaves it to the zone's rules whether summer time applies, as with mktime.
    summer.isDst = -1;
    EXPECT_EQ(FromLocalTime(summer), 1721044800123);

    // Before 1970 the millisecond part stays positive.
    LocalTime early = ToLocalTime(-1);
    // One millisecond before 1970 UTC is 00:59:59.999 in Berlin. Rounding down gives second -1 and
    // 999 ms; rounding toward zero would give second 0 and -1 ms.
    EXPECT_EQ(early.year, 1970);
    EXPECT_EQ(early.hour, 0);
    EXPECT_EQ(early.second, 59);
    EXPECT_EQ(early.millisecond, 999);

    // The instant that mktime's -1 stands for is a real one, not a failure.
    LocalTime edge = ToLocalTime(-1000);
    EXPECT_EQ(FromLocalTime(edge), -1000);

    // TimeBase2000: local midnight 2000-01-01.
    LocalTime base;
    // A fresh LocalTime already holds this date. Berlin is an hour ahead of UTC in winter, so the
    // value is 946684800000 - 3600000.
    EXPECT_EQ(FromLocalTime(base), 946681200000);

    ManualClock mc(0, 1721044800000);
    SetClock(&mc);
    EXPECT_EQ(LocalNow().hour, 14);
    // The clock keeps its instant, 12:00 UTC; the new zone alone changes the hour that LocalNow
    // gives.
    SetTimeZone("UTC");
    EXPECT_EQ(LocalNow().hour, 12);
    SetClock(nullptr);
    SetTimeZone("Europe/Berlin");
}

}  // namespace
}  // namespace platform
