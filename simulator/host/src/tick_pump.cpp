// The tick pump.
#include "ostro/tick_pump.h"

#include <algorithm>

#include "fw/platform/kernel.h"

namespace ostro {

// Runs one firmware tick per elapsed millisecond under the lock; ticks beyond the cap or without
// the lock are dropped.
uint32_t TickPump::Fire(uint32_t nowMs) {
    const uint32_t n = std::min(nowMs - last_, kMaxTicksPerFiring);
    last_ = nowMs;
    if (!lock_.Acquire(wait_)) return 0;
    for (uint32_t i = 0; i < n; ++i) fw::SystemTick();
    lock_.Release();
    return n;
}

}  // namespace ostro
