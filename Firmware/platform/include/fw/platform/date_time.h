// The firmware's calendar: SystemSeconds (whole seconds since 2000-01-01 00:00 local time) split into
// fields and back, for the status-bar clock, file time stamps and run start times.
#pragma once
#include <cstdint>

namespace fw {

struct DateTime {
    uint16_t year = 0;
    uint16_t month = 0;  // 1..12
    uint16_t day = 0;    // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t firstYear = 2000;
    uint16_t lastYear = 2099;

    // With `now`, the fields are split from the firmware's SystemSeconds; otherwise all zero.
    explicit DateTime(bool now = false);

    // Seconds since 2000-01-01 00:00; years outside firstYear..lastYear are clamped.
    uint32_t ToSeconds() const;
    void FromSeconds(uint32_t seconds);
    // Days in a month of this year; -1 for a month outside 1..12.
    int16_t DaysInMonth(int month) const;
    // Reads "MMDDYYYYhhmmss" (the first 14 characters; each group a decimal number, cut to an integer).
    void ParseStamp(const char16_t* text);
    // Sets the firmware's clock to these fields.
    bool SetSystemClock() const;
};

// Sets SystemSeconds from the computer's clock (the installed platform clock) and restarts the
// millisecond within the second.
void SyncClockWithPc();

// A decimal digit, A-F or a-f.
bool IsHexDigit(char16_t c);

// The platform's input lines: the simulator has none wired, so every line reads 0.
uint32_t ReadInputWord();

}  // namespace fw
