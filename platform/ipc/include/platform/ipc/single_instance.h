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

    // False only when another copy holds the lock. When the lock file cannot be used the answer is true
    // (a broken check must not keep the program from running) and error() says why.
    bool IsFirst() const { return first_; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool first_ = false;
    std::string error_;
};

}  // namespace platform::ipc
