// The injectable locale provider: what GetLocaleInfo and the date/time formatters give on Windows.
// Defaults come from the environment's locale (LC_ALL / LC_NUMERIC / LANG); tests install their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

struct LocaleInfo {
    std::string icuName = "en_US";  // ICU locale id used for collation
    std::u16string decimalSeparator = u".";
    std::u16string thousandSeparator = u",";
    std::u16string grouping = u"3;0";
    int negativeNumberMode = 1;  // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
    std::u16string negativeSign = u"-";
    std::u16string positiveSign = u"";       // often empty; callers decide what empty means
    std::u16string languageAbbrev = u"ENU";  // three letters, as SABBREVLANGNAME
    uint16_t languageId = 0x0409;            // primary language in the low 10 bits, sublanguage in the high 6
    std::u16string shortDateFormat = u"M/d/yyyy";
    std::u16string longDateFormat = u"dddd, MMMM d, yyyy";
    std::u16string timeFormat = u"h:mm:ss tt";
    std::u16string amSymbol = u"AM";
    std::u16string pmSymbol = u"PM";
    // The character set of the user's text files: 65001 when the locale's is UTF-8, else 0 (the ANSI code page).
    unsigned textCodePage = 0;

    uint16_t PrimaryLanguage() const { return languageId & 0x3FF; }
    uint16_t SubLanguage() const { return languageId >> 10; }
};

// The user's locale (formatting, user-locale collation) and the system locale (system collation).
const LocaleInfo& UserLocale();
const LocaleInfo& SystemLocale();
// Installs locales (tests, settings). The system locale defaults to the user's.
void SetUserLocale(const LocaleInfo& info);
void SetSystemLocale(const LocaleInfo& info);
// Back to the environment's locale for both.
void ResetLocales();
// Counts changes of the locales in any context (installed, reset, first read, a context's ended): what is
// built from a locale keeps the count it was built under and builds again when the count moved on.
uint64_t LocaleChangeCount();
// A locale built from a POSIX locale name ("de_DE.UTF-8", "C", "en_US"); unknown parts fall back to en_US.
// The character set comes from the name's code set (".UTF-8", ".utf8").
LocaleInfo LocaleFromName(std::string_view posixName);

// Date and time pictures as GetDateFormat / GetTimeFormat read them (d dd ddd dddd M MM MMM MMMM
// y yy yyyy; h hh H HH m mm s ss t tt; text in single quotes is literal). An empty picture takes the
// locale's short date or time format.
std::u16string FormatDate(const LocaleInfo& loc, const LocalTime& t, std::u16string_view picture = {});
std::u16string FormatTime(const LocaleInfo& loc, const LocalTime& t, std::u16string_view picture = {});

}  // namespace platform
