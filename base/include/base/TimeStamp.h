// The system's time base and time stamps. Sample, run and stamp times are seconds counted from
// 1 January 2000 00:00:00 local time (mktime, daylight saving left to the zone rules). As text a stamp
// is "%m%d%Y%H%M%S" followed by three digits of milliseconds, in local time: 01312005134502123.
#pragma once
#include <ctime>

class WString;

// The scan format of a time stamp: month, day, year, hour, minute, second, milliseconds.
inline constexpr const char16_t* kTimeStampScanFormat = u"%2d%2d%4d%2d%2d%2d%3d";

// Calendar time of 1 January 2000 00:00 local time.
std::time_t TimeBase2000();
bool SecondsSince2000ToTime(int seconds, std::time_t& out);
// False (out unchanged) when the time lies outside the int range of seconds.
bool TimeToSecondsSince2000(std::time_t t, int& out);

// Stamp text of a time in seconds since 2000. False (out unchanged) when the time has no local date.
bool FormatTimeStamp(double seconds, WString& out);
// The local calendar fields of a stamp (daylight saving left to the zone rules) and its milliseconds (0
// when the text stops after the seconds); false when fewer than 6 fields are read.
bool ScanTimeStamp(const WString& text, std::tm& fields, int& millis);
// Seconds since 2000 of a stamp; false when fewer than 6 fields are read or the date does not exist.
bool ParseTimeStamp(const char16_t* text, double& out);
bool ParseTimeStamp(const WString& text, double& out);
// Seconds of the second stamp minus seconds of the first (a stamp that does not parse counts as 0).
double TimeStampDifference(const char16_t* first, const char16_t* second);
double TimeStampDifference(const WString& first, const WString& second);

// The wall clock in whole seconds (the injectable clock, as time()).
std::time_t CurrentTime();
// The stamp of the current local time; whole seconds, so it ends in "000".
bool FormatTimeStampNow(WString& out);
// Whole seconds since 2000 now.
double CurrentSecondsSince2000();

// mktime on the fields (daylight saving as the fields say, -1 for the zone rules); false when the
// time cannot be represented.
bool NormalizeLocalTime(std::tm& t, std::time_t* result = nullptr);
