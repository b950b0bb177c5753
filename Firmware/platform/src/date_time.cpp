// Calendar arithmetic over the firmware's 2000-based second count, and the clock's sync with the PC.
#include "fw/platform/date_time.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "fw/platform/kernel.h"
#include "platform/clock.h"

namespace fw {

namespace {

constexpr uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint8_t kCommonMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerFourYears = 1461 * kSecondsPerDay;  // 126,230,400

}  // namespace

DateTime::DateTime(bool now) {
    if (now) FromSeconds(Kernel().systemSeconds.load(std::memory_order_relaxed));
}

uint32_t DateTime::ToSeconds() const {
    const uint32_t n = std::clamp(year, firstYear, lastYear) - firstYear;
    const int m = std::clamp<int>(month, 1, 12);
    uint32_t days = 365 * n + (n + 3) / 4 + kDaysBeforeMonth[m - 1] + day - 1;
    if (year % 4 == 0 && month > 2) ++days;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

void DateTime::FromSeconds(uint32_t s) {
    second = static_cast<uint16_t>(s % 60);
    minute = static_cast<uint16_t>(s / 60 % 60);
    hour = static_cast<uint16_t>(s / 3600 % 24);
    year = static_cast<uint16_t>(firstYear + 4 * (s / kSecondsPerFourYears));
    uint32_t d = s / kSecondsPerDay % 1461;
    // The month lengths are this call's own copy: February is 29 only while a cycle's leap year is split.
    uint8_t lengths[12];
    std::copy(std::begin(kCommonMonthDays), std::end(kCommonMonthDays), lengths);
    if (d < 366) {
        lengths[1] = 29;
    } else {
        year = static_cast<uint16_t>(year + (d - 1) / 365);
        d = (d - 1) % 365;
    }
    int m = 0;
    while (m < 11 && d >= lengths[m]) d -= lengths[m++];
    month = static_cast<uint16_t>(m + 1);
    day = static_cast<uint16_t>(d + 1);
}

int16_t DateTime::DaysInMonth(int m) const {
    if (m < 1 || m > 12) return -1;
    if (m == 2 && year % 4 == 0) return 29;
    return kCommonMonthDays[m - 1];
}

void DateTime::ParseStamp(const char16_t* text) {
    // The stamp's groups in order: month, day, year, hour, minute, second. A shorter text reads as if
    // it ended in zeros' place (nothing past its end is touched).
    char digits[15] = {};
    for (int i = 0; i < 14 && text && text[i]; ++i) digits[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
    static constexpr int kWidths[6] = {2, 2, 4, 2, 2, 2};
    uint16_t* fields[6] = {&month, &day, &year, &hour, &minute, &second};
    int at = 0;
    for (int g = 0; g < 6; ++g) {
        char group[5] = {};
        std::copy(digits + at, digits + at + kWidths[g], group);
        at += kWidths[g];
        *fields[g] = static_cast<uint16_t>(static_cast<long>(std::atof(group)));
    }
}

bool DateTime::SetSystemClock() const {
    Kernel().systemSeconds.store(ToSeconds(), std::memory_order_relaxed);
    return true;
}

void SyncClockWithPc() {
    platform::LocalTime epoch;  // 2000-01-01 00:00:00, daylight saving left to the zone's rules
    const int64_t nowSeconds = platform::clock().UnixMillis() / 1000;
    const int64_t epochSeconds = platform::FromLocalTime(epoch).value_or(946684800000) / 1000;
    KernelState& k = Kernel();
    k.systemSeconds.store(static_cast<uint32_t>(nowSeconds - epochSeconds), std::memory_order_relaxed);
    k.millisecondInSecond.store(0, std::memory_order_relaxed);
}

bool IsHexDigit(char16_t c) {
    return std::iswdigit(static_cast<wint_t>(c)) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

uint32_t ReadInputWord() { return 0; }

}  // namespace fw
