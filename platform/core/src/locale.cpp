// The locale provider: known Windows locale data for the common locales, ICU for the rest, and the
// GetDateFormat / GetTimeFormat picture language.
#include "platform/locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/context.h"

namespace platform {
namespace {

// Builds locale descriptions from POSIX names, keeps a user and a system locale for each context,
// and formats dates and times from pictures. LocaleFromName starts from defaults, lays the table's
// values over them and then takes separators and AM/PM text from ICU. The user and system locales
// are loaded from the environment on first use, under one mutex, and a counter rises with each
// change so that callers can notice it. FormatDate and FormatTime share RenderPicture, which walks
// the picture and hands each run of field letters back to them.
struct KnownLocale {
    const char* name;
    const char16_t* abbrev;
    uint16_t langId;
    const char16_t* shortDate;
    const char16_t* longDate;
    const char16_t* time;
};

// What Windows reports for these locales (language abbreviation, LANGID, date and time pictures).
// Separators and AM/PM come from ICU.
const KnownLocale kKnown[] = {
    {"en_US", u"ENU", 0x0409, u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm:ss tt"},
    {"en_GB", u"ENG", 0x0809, u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss"},
    {"en_AU", u"ENA", 0x0C09, u"d/MM/yyyy", u"dddd, d MMMM yyyy", u"h:mm:ss tt"},
    {"en_CA", u"ENC", 0x1009, u"dd/MM/yyyy", u"MMMM d, yyyy", u"h:mm:ss tt"},
    {"en_NZ", u"ENZ", 0x1409, u"d/MM/yyyy", u"dddd, d MMMM yyyy", u"h:mm:ss tt"},
    {"en_IE", u"ENI", 0x1809, u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss"},
    {"de_DE", u"DEU", 0x0407, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"},
    {"de_CH", u"DES", 0x0807, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"},
    {"de_AT", u"DEA", 0x0C07, u"dd.MM.yyyy", u"dddd, dd. MMMM yyyy", u"HH:mm:ss"},
    {"fr_FR", u"FRA", 0x040C, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss"},
    {"fr_BE", u"FRB", 0x080C, u"dd-MM-yy", u"dddd d MMMM yyyy", u"HH:mm:ss"},
    {"fr_CA", u"FRC", 0x0C0C, u"yyyy-MM-dd", u"d MMMM yyyy", u"HH:mm:ss"},
    {"fr_CH", u"FRS", 0x100C, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"},
    {"nl_NL", u"NLD", 0x0413, u"d-M-yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss"},
    {"nl_BE", u"NLB", 0x0813, u"d/MM/yyyy", u"dddd d MMMM yyyy", u"H:mm:ss"},
    {"es_ES", u"ESP", 0x040A, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss"},
    {"es_MX", u"ESM", 0x080A, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"hh:mm:ss tt"},
    {"it_IT", u"ITA", 0x0410, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss"},
    {"it_CH", u"ITS", 0x0810, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"},
    {"sv_SE", u"SVE", 0x041D, u"yyyy-MM-dd", u"'den 'd MMMM yyyy", u"HH:mm:ss"},
    {"da_DK", u"DAN", 0x0406, u"dd-MM-yyyy", u"d. MMMM yyyy", u"HH:mm:ss"},
    {"nb_NO", u"NOR", 0x0414, u"dd.MM.yyyy", u"d. MMMM yyyy", u"HH:mm:ss"},
    {"fi_FI", u"FIN", 0x040B, u"d.M.yyyy", u"d. MMMM'ta 'yyyy", u"H:mm:ss"},
    {"pt_BR", u"PTB", 0x0416, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss"},
    {"pt_PT", u"PTG", 0x0816, u"dd-MM-yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss"},
    {"pl_PL", u"PLK", 0x0415, u"yyyy-MM-dd", u"d MMMM yyyy", u"HH:mm:ss"},
    {"cs_CZ", u"CSY", 0x0405, u"d.M.yyyy", u"d. MMMM yyyy", u"H:mm:ss"},
    {"ru_RU", u"RUS", 0x0419, u"dd.MM.yyyy", u"d MMMM yyyy 'г.'", u"H:mm:ss"},
    {"ja_JP", u"JPN", 0x0411, u"yyyy/MM/dd", u"yyyy'年'M'月'd'日'", u"H:mm:ss"},
    {"zh_CN", u"CHS", 0x0804, u"yyyy/M/d", u"yyyy'年'M'月'd'日'", u"H:mm:ss"},
    {"ko_KR", u"KOR", 0x0412, u"yyyy-MM-dd", u"yyyy'년' M'월' d'일' dddd", u"tt h:mm:ss"},
};

// The length is passed along because an ICU buffer need not end in a zero. The result is a copy,
// so it outlives the ICU object it came from.
std::u16string FromIcu(const icu::UnicodeString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// "de_DE.UTF-8@euro" -> "de_DE"; "en-US" -> "en_US"; "C", "POSIX" and empty -> "en_US".
std::string NormalizeName(std::string_view posix) {
    // The character set and modifier go first, so "C.UTF-8" is reduced to "C" and then counts as
    // en_US below.
    std::string s(posix.substr(0, posix.find_first_of(".@")));
    for (char& c : s)
        if (c == '-') c = '_';
    if (s.empty() || s == "C" || s == "POSIX") return "en_US";
    // Language lower case, country upper case.
    size_t us = s.find('_');
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Everything before the first underscore is the language; a name without one is all
        // language. "EN-us" has become "EN_us" by now and ends as "en_US", the spelling that the
        // table lookup compares exactly.
        if (us == std::string::npos || i < us)
            s[i] = static_cast<char>(std::tolower(c));
        else
            s[i] = static_cast<char>(std::toupper(c));
    }
    return s;
}

// The first variable that is set and not empty decides, so an empty LC_ALL does not hide LANG.
// With LC_NUMERIC=fr_FR and LANG=de_DE.UTF-8 the formats are French, while the code page comes
// from LANG.
LocaleInfo FromEnvironment() {
    LocaleInfo info = LocaleFromName("en_US");
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            info = LocaleFromName(v);
            break;
        }
    }
    // Text files follow the locale's character set, which LC_CTYPE names.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            info.textCodePage = LocaleFromName(v).textCodePage;
            break;
        }
    }
    return info;
}

// Guards the user and system locales. It is not recursive, so code that holds it must not call
// UserLocale, SystemLocale, the setters or ResetLocales.
std::mutex g_mutex;
// Changes of the locales in any context; starts at 1 so that 0 never matches.
std::atomic<uint64_t> g_changes{1};
// The user and system locales as set or read from the environment: process context state. A context's
// locales ending is a change too (a later context may take the same place).
struct LocaleState {
    // Empty until loaded, which is how EnsureLoaded tells a fresh state from a filled one.
    std::optional<LocaleInfo> user;
    std::optional<LocaleInfo> system;
    ~LocaleState() { g_changes.fetch_add(1, std::memory_order_release); }
};
LocaleState& Locales() {
    // Only the address matters: it is the key under which this state is found.
    static const char key = 0;
    return platform::ContextState<LocaleState>(&key);
}

// Call with g_mutex held. Fills only what is missing, so a locale that was set earlier is kept,
// and returns without touching the counter when both are there.
void EnsureLoaded() {
    LocaleState& state = Locales();
    if (state.user && state.system) return;
    if (!state.user) state.user = FromEnvironment();
    if (!state.system) state.system = *state.user;
    g_changes.fetch_add(1, std::memory_order_release);
}

// Month and day names of one ICU locale, English when ICU has none.
struct Names {
    std::u16string monthsFormat[12], monthsStandalone[12], monthsShort[12];
    std::u16string days[7], daysShort[7];
};

const char16_t* const kEnMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kEnDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                    u"Thursday", u"Friday", u"Saturday"};

Names LoadNames(const std::string& icuName) {
    Names n;
    for (int i = 0; i < 12; ++i) {
        // English goes in first, so any list that ICU does not deliver below keeps usable names.
        // The short forms are the first three letters, as in "Sep" for September.
        n.monthsFormat[i] = n.monthsStandalone[i] = kEnMonths[i];
        n.monthsShort[i] = std::u16string(kEnMonths[i]).substr(0, 3);
    }
    for (int i = 0; i < 7; ++i) {
        n.days[i] = kEnDays[i];
        n.daysShort[i] = std::u16string(kEnDays[i]).substr(0, 3);
    }
    UErrorCode ec = U_ZERO_ERROR;
    icu::DateFormatSymbols sym(icu::Locale(icuName.c_str()), ec);
    // With no symbols at all the English names are the answer.
    if (U_FAILURE(ec)) return n;
    using DFS = icu::DateFormatSymbols;
    int32_t count = 0;
    const icu::UnicodeString* m = sym.getMonths(count, DFS::FORMAT, DFS::WIDE);
    // ICU owns the array and sets count to its length. Only the first 12 entries are read, so a
    // longer list does no harm and a shorter one is ignored.
    if (m && count >= 12)
        for (int i = 0; i < 12; ++i) n.monthsFormat[i] = FromIcu(m[i]);
    m = sym.getMonths(count, DFS::STANDALONE, DFS::WIDE);
    if (m && count >= 12)
        for (int i = 0; i < 12; ++i) n.monthsStandalone[i] = FromIcu(m[i]);
    m = sym.getMonths(count, DFS::FORMAT, DFS::ABBREVIATED);
    if (m && count >= 12)
        for (int i = 0; i < 12; ++i) n.monthsShort[i] = FromIcu(m[i]);
    // ICU's weekday arrays start at index 1 (UCAL_SUNDAY).
    const icu::UnicodeString* d = sym.getWeekdays(count, DFS::FORMAT, DFS::WIDE);
    // Eight entries are needed because index 0 is unused; d[1] is Sunday and lands in days[0],
    // matching a dayOfWeek that counts from Sunday as 0.
    if (d && count >= 8)
        for (int i = 0; i < 7; ++i) n.days[i] = FromIcu(d[i + 1]);
    d = sym.getWeekdays(count, DFS::FORMAT, DFS::ABBREVIATED);
    if (d && count >= 8)
        for (int i = 0; i < 7; ++i) n.daysShort[i] = FromIcu(d[i + 1]);
    return n;
}

// Each thread has its own cache, so no lock is needed, and ICU is asked once per name and thread.
// The returned reference stays good when other locales are added, since a std::map does not move
// its entries.
const Names& NamesFor(const std::string& icuName) {
    thread_local std::map<std::string, Names> cache;
    auto it = cache.find(icuName);
    if (it == cache.end()) it = cache.emplace(icuName, LoadNames(icuName)).first;
    return it->second;
}

void AppendNumber(std::u16string& out, int value, int minDigits) {
    // Widened to 64 bits before the sign is flipped, because the lowest int has no positive
    // counterpart in 32 bits.
    std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : value);
    if (value < 0) out += u'-';
    // The sign does not count towards minDigits: -5 with two digits gives "-05". A longer number
    // is never cut.
    for (int i = static_cast<int>(digits.size()); i < minDigits; ++i) out += u'0';
    for (char c : digits) out += static_cast<char16_t>(c);
}

// Walks a picture: quoted text ('' is one quote) is copied, runs of a pattern letter are handed
// to `field` (letter, run length), everything else is copied.
template <typename Field>
std::u16string RenderPicture(std::u16string_view pic, std::u16string_view letters, Field field) {
    std::u16string out;
    bool quoted = false;
    for (size_t i = 0; i < pic.size();) {
        char16_t c = pic[i];
        if (c == u'\'') {
            // Looked for before the single quote, so a doubled quote gives one quote both inside
            // and outside quoted text and leaves the quoted state alone.
            if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
            } else {
                // The quote itself is not printed. If the closing one is missing, the rest of the
                // picture is copied as plain text.
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        // Each formatter passes only its own letters, so a date letter in a time picture is copied
        // like any other character.
        if (quoted || letters.find(c) == std::u16string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        // Counts the same letter in a row, since the run length picks the form: "MMMM" arrives at
        // field once, with run 4. In "d' de 'MMMM" the calls are d with run 1 and M with run 4,
        // with " de " copied between them.
        size_t run = 1;
        while (i + run < pic.size() && pic[i + run] == c) ++run;
        field(out, c, run);
        i += run;
    }
    return out;
}

// A doubled quote flips the flag twice and so changes nothing. In "'den 'd MMMM yyyy" the quoted d
// is passed over and the later one counts.
bool HasDayField(std::u16string_view pic) {
    bool quoted = false;
    for (char16_t c : pic) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'd')
            return true;
    }
    return false;
}

}  // namespace

LocaleInfo LocaleFromName(std::string_view posixName) {
    std::string name = NormalizeName(posixName);
    std::string lang = name.substr(0, name.find('_'));
    const KnownLocale* known = nullptr;
    for (const auto& k : kKnown)
        if (name == k.name) known = &k;
    // With no exact match the first entry of the same language is used, so the order of the table
    // matters: en_ZA gets the formats of en_US, and de_LU those of de_DE. A language not in the
    // table keeps the defaults.
    if (!known)
        for (const auto& k : kKnown)
            if (std::string_view(k.name).substr(0, std::string_view(k.name).find('_')) == lang) {
                known = &k;
                break;
            }

    LocaleInfo info;  // en_US defaults
    if (const size_t dot = posixName.find('.'); dot != std::string_view::npos) {
        // Takes what lies between the dot and any '@': in "de_DE.UTF-8@euro" the dot is at 5 and
        // the '@' at 11, giving 5 characters, "UTF-8". Without an '@' the count is huge and substr
        // stops at the end.
        std::string set(posixName.substr(dot + 1, posixName.find('@', dot) - dot - 1));
        for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (set == "utf-8" || set == "utf8") info.textCodePage = 65001;
    }
    if (known) {
        info.languageAbbrev = known->abbrev;
        info.languageId = known->langId;
        info.shortDateFormat = known->shortDate;
        info.longDateFormat = known->longDate;
        info.timeFormat = known->time;
    }
    icu::Locale loc(name.c_str());
    // Leaves before icuName is set, so a name that ICU cannot use keeps the default one for later
    // name lookups.
    if (loc.isBogus() || std::string_view(loc.getLanguage()).empty()) return info;
    // This is the requested name, not that of the table entry, so a de_LU borrowing the de_DE
    // formats still asks ICU for de_LU.
    info.icuName = name;

    // ICU answers a language it has no data for from its process default locale (whatever the
    // environment said when ICU was first used): such a locale keeps the en_US defaults instead.
    auto ownData = [&loc](const icu::Locale& actual) {
        // An empty language is ICU's root locale, which is accepted as well. Only the language is
        // compared, so data for "de" will do for de_AT.
        const std::string_view lang = actual.getLanguage();
        return lang.empty() || lang == loc.getLanguage();
    };
    UErrorCode ec = U_ZERO_ERROR;
    icu::DecimalFormatSymbols dfs(loc, ec);
    if (U_SUCCESS(ec) && ownData(dfs.getLocale(ULOC_ACTUAL_LOCALE, ec))) {
        std::u16string dec = FromIcu(dfs.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
        std::u16string grp = FromIcu(dfs.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
        // An empty symbol from ICU does not replace the default.
        if (!dec.empty()) info.decimalSeparator = dec;
        if (!grp.empty()) info.thousandSeparator = grp;
    }
    // ICU calls do nothing when handed a code that already holds a failure, so it is cleared to
    // keep trouble with the number symbols from spoiling the date symbols.
    ec = U_ZERO_ERROR;
    icu::DateFormatSymbols sym(loc, ec);
    if (U_SUCCESS(ec) && ownData(sym.getLocale(ULOC_ACTUAL_LOCALE, ec))) {
        int32_t count = 0;
        const icu::UnicodeString* ampm = sym.getAmPmStrings(count);
        if (ampm && count >= 2) {
            info.amSymbol = FromIcu(ampm[0]);
            info.pmSymbol = FromIcu(ampm[1]);
        }
    }
    return info;
}

// The acquire load pairs with the release increments. A caller can store the count beside
// something derived from a locale and rebuild it once the count differs.
uint64_t LocaleChangeCount() { return g_changes.load(std::memory_order_acquire); }

const LocaleInfo& UserLocale() {
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    return *Locales().user;
}

const LocaleInfo& SystemLocale() {
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    return *Locales().system;
}

void SetUserLocale(const LocaleInfo& info) {
    std::lock_guard lock(g_mutex);
    // Loading comes first so that the system locale is taken from the environment. Otherwise a
    // later load would find it missing and copy the locale set here.
    EnsureLoaded();
    *Locales().user = info;
    g_changes.fetch_add(1, std::memory_order_release);
}

void SetSystemLocale(const LocaleInfo& info) {
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    *Locales().system = info;
    g_changes.fetch_add(1, std::memory_order_release);
}

// Overwrites both locales whether or not they were loaded, so it needs no EnsureLoaded; the
// environment is read afresh and anything set before is dropped.
void ResetLocales() {
    std::lock_guard lock(g_mutex);
    Locales().user = FromEnvironment();
    Locales().system = *Locales().user;
    g_changes.fetch_add(1, std::memory_order_release);
}

std::u16string FormatDate(const LocaleInfo& loc, const LocalTime& t, std::u16string_view picture) {
    // An empty picture means the locale's short date.
    std::u16string_view pic = picture.empty() ? std::u16string_view(loc.shortDateFormat) : picture;
    const Names& names = NamesFor(loc.icuName);
    // Month names take their inflected (format) form next to a day number, as Windows does.
    bool withDay = HasDayField(pic);
    // These guard the name arrays. A month or weekday out of range prints nothing where a name is
    // asked for, while "M" and "MM" still print the number.
    bool monthOk = t.month >= 1 && t.month <= 12;
    bool dowOk = t.dayOfWeek >= 0 && t.dayOfWeek <= 6;
    return RenderPicture(pic, u"dMyg", [&](std::u16string& out, char16_t c, size_t run) {
        switch (c) {
            case u'd':
                if (run <= 2)
                    AppendNumber(out, t.day, static_cast<int>(run));
                else if (dowOk)
                    out += run == 3 ? names.daysShort[t.dayOfWeek] : names.days[t.dayOfWeek];
                break;
            case u'M':
                if (run <= 2)
                    AppendNumber(out, t.month, static_cast<int>(run));
                else if (monthOk)
                    out += run == 3 ? names.monthsShort[t.month - 1]
                                    : (withDay ? names.monthsFormat[t.month - 1] : names.monthsStandalone[t.month - 1]);
                break;
            case u'y':
                // One or two letters give the year within its century: 2005 becomes 5, printed as
                // "5" for "y" and "05" for "yy". Adding 100 before the second remainder keeps a
                // negative year from giving a negative result. Three or more letters print the
                // full year, padded to four digits.
                if (run <= 2)
                    AppendNumber(out, ((t.year % 100) + 100) % 100, static_cast<int>(run));
                else
                    AppendNumber(out, t.year, 4);
                break;
            // Fixed text, printed once however long the run is.
            case u'g': out += u"A.D."; break;
        }
    });
}

std::u16string FormatTime(const LocaleInfo& loc, const LocalTime& t, std::u16string_view picture) {
    std::u16string_view pic = picture.empty() ? std::u16string_view(loc.timeFormat) : picture;
    // Hours 0 to 11 take the AM text and later ones the PM text.
    const std::u16string& marker = t.hour < 12 ? loc.amSymbol : loc.pmSymbol;
    return RenderPicture(pic, u"hHmst", [&](std::u16string& out, char16_t c, size_t run) {
        int digits = run >= 2 ? 2 : 1;
        switch (c) {
            case u'h': {
                // On the 12-hour clock both 0 and 12 leave a remainder of 0 and print as 12, while
                // 13 prints as 1.
                int h = t.hour % 12;
                AppendNumber(out, h == 0 ? 12 : h, digits);
                break;
            }
            case u'H': AppendNumber(out, t.hour, digits); break;
            case u'm': AppendNumber(out, t.minute, digits); break;
            case u's': AppendNumber(out, t.second, digits); break;
            case u't':
                // A single "t" prints just the first character of the marker, so "PM" becomes "P";
                // a longer run prints all of it.
                if (run == 1)
                    out += marker.substr(0, marker.empty() ? 0 : 1);
                else
                    out += marker;
                break;
        }
    });
}

}  // namespace platform
