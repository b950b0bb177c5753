// The comm time-out rules (see serial_port.h for the table they implement).
#include "serial_timeouts.h"

#include <algorithm>

namespace platform::devices {

namespace {

// Waits until deadlineMs after `from`: the rest, or return now when it has passed.
SerialWait Until(uint64_t deadlineMs, uint32_t from, uint32_t now) {
    const uint64_t elapsed = uint32_t(now - from);
    if (elapsed >= deadlineMs) return {true, 0};
    return {false, uint32_t(std::min<uint64_t>(deadlineMs - elapsed, kWaitForever - 1))};
}

}  // namespace

SerialWait NextReadWait(const CommTimeouts& t, uint32_t count, uint32_t got, uint32_t startTick, uint32_t lastByteTick,
                        uint32_t now) {
    if (got >= count) return {true, 0};
    if (t.readInterval == kMaxDword) {
        if (t.readTotalMultiplier == 0 && t.readTotalConstant == 0) return {true, 0};  // what is there
        if (t.readTotalConstant == kMaxDword) return {false, kWaitForever};            // until full
        if (got > 0) return {true, 0};                                                 // the first bytes end it
        uint64_t total = t.readTotalConstant;
        if (t.readTotalMultiplier != kMaxDword) total += uint64_t(t.readTotalMultiplier) * count;
        return Until(total, startTick, now);
    }
    SerialWait wait{false, kWaitForever};
    if (t.readTotalMultiplier != 0 || t.readTotalConstant != 0) {
        wait = Until(uint64_t(t.readTotalMultiplier) * count + t.readTotalConstant, startTick, now);
        if (wait.returnNow) return wait;
    }
    // The interval runs from each byte, and only once the first has come.
    if (t.readInterval != 0 && got > 0) {
        const SerialWait interval = Until(t.readInterval, lastByteTick, now);
        if (interval.returnNow) return interval;
        wait.waitMs = std::min(wait.waitMs, interval.waitMs);
    }
    return wait;
}

SerialWait NextWriteWait(const CommTimeouts& t, uint32_t count, uint32_t startTick, uint32_t now) {
    if (t.writeTotalMultiplier == 0 && t.writeTotalConstant == 0) return {false, kWaitForever};
    return Until(uint64_t(t.writeTotalMultiplier) * count + t.writeTotalConstant, startTick, now);
}

}  // namespace platform::devices
