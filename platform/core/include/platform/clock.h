// The one injectable clock: the 32-bit millisecond tick (wrapping, as GetTickCount) and the wall clock.
// Tests install a ManualClock and advance it instead of sleeping.
#pragma once
#include <cstdint>
#include <optional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t TickCount() = 0;
    // Wall clock: milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t UnixMillis() = 0;
    // Waits ms milliseconds; a test clock advances itself instead.
    virtual void Sleep(uint32_t ms);
};

// The clock in use (the system clock unless a test installed another).
Clock& clock();
// Installs a clock in the current process context (platform/context.h); nullptr restores the system
// clock. The caller keeps ownership; the installation ends with the context.
void SetClock(Clock* c);

inline uint32_t TickCount() { return clock().TickCount(); }
// Sleeps on the installed clock (under a ManualClock the tick moves on and nothing waits).
inline void Sleep(uint32_t ms) { clock().Sleep(ms); }
// Wrap-safe elapsed milliseconds between two ticks (unsigned difference).
constexpr uint32_t TicksSince(uint32_t earlier, uint32_t now) { return now - earlier; }

class ManualClock : public Clock {
public:
    explicit ManualClock(uint32_t tick = 0, int64_t unixMillis = 946684800000 /* 2000-01-01 UTC */)
        : tick_(tick), unix_(unixMillis) {}
    uint32_t TickCount() override { return tick_; }
    int64_t UnixMillis() override { return unix_; }
    void Sleep(uint32_t ms) override { Advance(ms); }
    void Advance(uint32_t ms) {
        tick_ += ms;
        unix_ += ms;
    }
    void SetTick(uint32_t t) { tick_ = t; }
    void SetUnixMillis(int64_t m) { unix_ = m; }

private:
    uint32_t tick_;
    int64_t unix_;
};

// Broken-down local time (month 1-12, dayOfWeek 0 = Sunday).
struct LocalTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;
    int isDst = -1;  // -1: let the time-zone rules decide (mktime)
};

// Local time of a wall-clock instant, in the process's time zone (TZ).
LocalTime ToLocalTime(int64_t unixMillis);
// The instant of a local time, daylight saving left to the zone rules (mktime with isDst -1).
// Empty when the fields cannot be represented.
std::optional<int64_t> FromLocalTime(const LocalTime& t);
// Local time now, from the installed clock.
LocalTime LocalNow();
// Sets the process time zone (tests pin it); the string is a TZ value such as "Europe/Berlin".
void SetTimeZone(const char* tz);

}  // namespace platform
