// The system clock and local-time conversion.
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/context.h"

namespace platform {
namespace {

// Reads time through the clock set in the current process context, falling back to g_system when
// there is none, and converts between Unix milliseconds and local calendar fields. LocalNow takes
// the same route, so a replaced clock changes its answer too. Ticks come from the monotonic clock
// and do not jump when the system time is set, while UnixMillis follows such changes. Both
// conversions depend on the process-wide time zone that SetTimeZone changes.
class SystemClock final : public Clock {
public:
    uint32_t TickCount() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Truncation to 32 bits is the wrap the callers expect.
        uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }
    int64_t UnixMillis() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

SystemClock g_system;

}  // namespace

void Clock::Sleep(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so a signal resumes the wait instead of
    // restarting it; another error ends it.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

Clock& clock() {
    Clock* c = ProcessContext::Current().clock();
    return c ? *c : g_system;
}

void SetClock(Clock* c) { ProcessContext::Current().setClock(c); }

LocalTime ToLocalTime(int64_t unixMillis) {
    // Floor division so instants before 1970 keep a non-negative millisecond part.
    int64_t secs = unixMillis / 1000;
    int64_t ms = unixMillis % 1000;
    // For -1 the division gives second 0 and remainder -1, which become second -1 and millisecond
    // 999.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    time_t tt = static_cast<time_t>(secs);
    tm parts{};
    LocalTime out;
    if (!localtime_r(&tt, &parts)) return out;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = static_cast<int>(ms);
    out.dayOfWeek = parts.tm_wday;
    out.isDst = parts.tm_isdst > 0 ? 1 : 0;
    return out;
}

std::optional<int64_t> FromLocalTime(const LocalTime& t) {
    tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // A negative isDst leaves it to mktime to work out whether daylight saving applies.
    parts.tm_isdst = t.isDst < 0 ? -1 : (t.isDst > 0 ? 1 : 0);
    // mktime answers -1 both for failure and for 1969-12-31 23:59:59 UTC; a failed call leaves
    // tm_wday alone, which tells the two apart.
    parts.tm_wday = -1;
    time_t r = mktime(&parts);
    if (r == static_cast<time_t>(-1) && parts.tm_wday == -1) return std::nullopt;
    return static_cast<int64_t>(r) * 1000 + t.millisecond;
}

LocalTime LocalNow() { return ToLocalTime(clock().UnixMillis()); }

void SetTimeZone(const char* tz) {
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    // localtime_r need not reread TZ by itself, so the new zone is applied here.
    tzset();
}

}  // namespace platform
