// The comm time-out rules as pure functions of the time-outs, the request and the clock's ticks, apart
// from the I/O that follows them (CommPort::Read and Write wait as they say). Ticks are the platform
// clock's 32-bit milliseconds; differences are taken wrap-safe.
#pragma once
#include <cstdint>

#include "platform/devices/serial_port.h"

namespace platform::devices {

constexpr uint32_t kWaitForever = UINT32_MAX;

struct SerialWait {
    bool returnNow = false;  // the call ends now with what it has
    uint32_t waitMs = 0;     // otherwise: wait at most this long for the line (kWaitForever: no limit)
};

// A read of count bytes that began at startTick and has got bytes so far (the last of them at
// lastByteTick), asked at now, when the queue is empty.
SerialWait NextReadWait(const CommTimeouts& t, uint32_t count, uint32_t got, uint32_t startTick, uint32_t lastByteTick,
                        uint32_t now);
// A write of count bytes that began at startTick, asked at now, when the line takes no more.
SerialWait NextWriteWait(const CommTimeouts& t, uint32_t count, uint32_t startTick, uint32_t now);

}  // namespace platform::devices
