// The system lock the tick and the firmware's short critical sections share: recursive (the tick holds
// it and takes it again inside the RAM disk's sector allocation), owned (the sleep path asks whether the
// firmware thread holds it; a release by a thread that does not own it does nothing), and every wait
// ends after at most 5000 ms. A wait that ended without the lock answers false: the caller never goes on
// as if it held it.
#pragma once
#include <cstdint>

#include "platform/sync.h"

namespace ostro {

class SystemLock {
public:
    static constexpr uint32_t kWaitMs = 5000;

    bool Acquire(uint32_t timeoutMs = kWaitMs) { return platform::Acquired(mutex_.Lock(timeoutMs)); }
    void Release() { mutex_.Unlock(); }
    bool HeldByCurrentThread() const { return mutex_.HeldByCurrentThread(); }

private:
    platform::Mutex mutex_;
};

}  // namespace ostro
