// Holds the system lock for a scope (the host's lock; the tick never runs inside the scope).
#pragma once
#include "fw/platform/host.h"

namespace fw {

class SystemLockScope {
public:
    SystemLockScope() : held_(Host().AcquireSystemLock()) {}
    ~SystemLockScope() {
        if (held_) Host().ReleaseSystemLock();
    }
    SystemLockScope(const SystemLockScope&) = delete;
    SystemLockScope& operator=(const SystemLockScope&) = delete;

private:
    bool held_;
};

}  // namespace fw
