// Drives the firmware's millisecond tick from a coarser timer: each firing runs as many ticks as
// milliseconds passed since the last, at most 200, under the system lock. The count starts at 0, so the
// first firing runs 200 ticks; a stalled caller never floods the firmware with ticks.
#pragma once
#include <cstdint>

#include "ostro/system_lock.h"

namespace ostro {

class TickPump {
public:
    static constexpr uint32_t kMaxTicksPerFiring = 200;

    explicit TickPump(SystemLock& lock, uint32_t lockWaitMs = SystemLock::kWaitMs) : lock_(lock), wait_(lockWaitMs) {}

    // One firing at `nowMs` (a wrapping millisecond count): answers the ticks run. When the lock cannot
    // be had within its wait, the firing is skipped (0); the milliseconds it missed are not made up.
    uint32_t Fire(uint32_t nowMs);

private:
    SystemLock& lock_;
    uint32_t wait_;
    uint32_t last_ = 0;
};

}  // namespace ostro
