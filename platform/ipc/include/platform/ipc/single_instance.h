// One running copy of a program per user: an open-file-description lock on
// <runtime folder>/vx-instance/<program>.lock. The kernel drops the lock when the holder ends in any way,
// so a crashed copy never blocks the next start.
#pragma once
#include <string>
#include <string_view>

namespace platform::ipc {

class SingleInstance {
public:
    // Tries to become the running copy of `program` (compared without regard to case).
    explicit SingleInstance(std::u16string_view program);
    ~SingleInstance();  // releases the lock when held
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the only running copy. False when another copy holds the lock, or when the lock
    // file cannot be used (then error() says why).
    bool IsFirst() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace platform::ipc
