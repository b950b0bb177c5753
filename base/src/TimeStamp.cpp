/*
 * Converts between time_t, seconds counted from local midnight on 1 January 2000, and text stamps
 * holding local time. Formatting adds the base to the seconds and breaks the sum into local
 * fields; parsing scans the fields, lets mktime turn them into a time_t and subtracts the same
 * base. Both directions therefore depend on the process time zone, which must not change between
 * them.
 */
#include "base/TimeStamp.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/WString.h"
#include "platform/clock.h"

bool NormalizeLocalTime(std::tm& t, std::time_t* result) {
    // mktime does not clear errno on success, so a stale value would make a valid -1 look like a
    // failure.
    errno = 0;
    std::time_t r = std::mktime(&t);
    // -1 is also one valid second (1969-12-31 23:59:59 UTC); only errno tells them apart.
    if (r == static_cast<std::time_t>(-1) && errno != 0) return false;
    if (result) *result = r;
    return true;
}

std::time_t TimeBase2000() {
    std::tm t{};
    t.tm_year = 100;
    t.tm_mon = 0;
    t.tm_mday = 1;
    // Negative lets mktime decide whether daylight saving applies.
    t.tm_isdst = -1;
    std::time_t r = 0;
    NormalizeLocalTime(t, &r);
    return r;
}

bool SecondsSince2000ToTime(int seconds, std::time_t& out) {
    out = TimeBase2000() + seconds;
    return true;
}

bool TimeToSecondsSince2000(std::time_t t, int& out) {
    // Widened first, so the range check sees the true difference; an int reaches about 68 years
    // either side of 2000.
    long long d = static_cast<long long>(t) - static_cast<long long>(TimeBase2000());
    if (d < INT_MIN || d > INT_MAX) return false;
    out = static_cast<int>(d);
    return true;
}

namespace {

bool FormatLocal(std::time_t t, int millis, WString& out) {
    std::tm lt{};
    if (!localtime_r(&t, &lt)) return false;
    char text[64];
    // Keeps four bytes free for the three millisecond digits and the terminator.
    size_t n = std::strftime(text, sizeof text - 4, "%m%d%Y%H%M%S", &lt);
    if (n == 0) return false;
    std::snprintf(text + n, 4, "%03d", millis);
    out = text;
    return true;
}

}  // namespace

bool FormatTimeStamp(double seconds, WString& out) {
    // Far beyond any calendar the zone rules know (and not a number): no stamp.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13) return false;
    // floor keeps the fraction non-negative before 2000 too: -0.25 becomes whole -1 and 750000
    // micros, giving "750".
    double whole = std::floor(seconds);
    // Milliseconds rounded down, after rounding away the binary noise below a microsecond, so that a
    // parsed stamp ("...001" is 0.00099999... in binary) gives its own text back.
    long long micros = std::llround((seconds - whole) * 1e6);
    // A fraction such as 0.9999999 rounds up to 1000000 and must carry into the seconds, or the
    // milliseconds would need four digits.
    if (micros >= 1000000) {
        whole += 1;
        micros -= 1000000;
    }
    std::time_t t = TimeBase2000() + static_cast<std::time_t>(whole);
    return FormatLocal(t, static_cast<int>(micros / 1000), out);
}

bool ScanTimeStamp(const WString& text, std::tm& fields, int& millis) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, ms = 0;
    int n = text.Scan(kTimeStampScanFormat, &month, &day, &year, &hour, &minute, &second, &ms);
    // The milliseconds may be absent and then count as 0; with fewer than six fields the outputs
    // stay untouched.
    if (n < 6) return false;
    fields = std::tm{};
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_year = year - 1900;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    millis = n < 7 ? 0 : ms;
    return true;
}

bool ParseTimeStamp(const WString& text, double& out) {
    std::tm t{};
    int millis = 0;
    std::time_t r = 0;
    if (!ScanTimeStamp(text, t, millis) || !NormalizeLocalTime(t, &r)) return false;
    out = static_cast<double>(r - TimeBase2000()) + millis * 0.001;
    return true;
}

bool ParseTimeStamp(const char16_t* text, double& out) { return ParseTimeStamp(WString(text), out); }

double TimeStampDifference(const WString& first, const WString& second) {
    double a = 0, b = 0;
    ParseTimeStamp(first, a);
    ParseTimeStamp(second, b);
    // Positive when the second stamp is the later one.
    return b - a;
}

double TimeStampDifference(const char16_t* first, const char16_t* second) {
    return TimeStampDifference(WString(first), WString(second));
}

std::time_t CurrentTime() {
    int64_t ms = platform::clock().UnixMillis();
    // Rounded down, also before 1970.
    int64_t s = ms / 1000;
    // Division truncates toward zero: -1500 ms gives -1 with remainder -500, corrected to -2.
    if (ms % 1000 < 0) --s;
    return static_cast<std::time_t>(s);
}

// CurrentTime has whole seconds only, so the stamp ends in "000".
bool FormatTimeStampNow(WString& out) { return FormatLocal(CurrentTime(), 0, out); }

double CurrentSecondsSince2000() { return static_cast<double>(CurrentTime() - TimeBase2000()); }
