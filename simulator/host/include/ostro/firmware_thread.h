// The worker thread that runs the firmware, at the lowest priority. Its exit code reads 259 while it
// runs, 0 when the firmware's main returned and 1 when the firmware ended its own thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/sync.h"

namespace ostro {

class FirmwareThread {
public:
    static constexpr uint32_t kStillActive = 259;

    // Starts `firmwareMain` on the worker thread; false when the thread could not be made.
    bool Start(std::function<void()> firmwareMain);
    uint32_t ExitCode() const { return exitCode_.load(); }
    // True when the thread has ended within the time-out.
    bool Join(uint32_t timeoutMs = platform::kInfinite) { return thread_.Join(timeoutMs); }

private:
    std::atomic<uint32_t> exitCode_{kStillActive};
    platform::Thread thread_;
};

}  // namespace ostro
