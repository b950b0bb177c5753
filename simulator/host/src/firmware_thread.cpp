// The firmware thread's entry: runs the firmware's main and keeps its exit code.
#include "ostro/firmware_thread.h"

#include "fw/platform/host.h"

namespace ostro {

bool FirmwareThread::Start(std::function<void()> firmwareMain) {
    exitCode_ = kStillActive;
    return thread_.Start(
        [this, main = std::move(firmwareMain)] {
            uint32_t code = 0;
            try {
                main();
            } catch (const fw::FirmwareThreadEnd&) {
                code = 1;
            }
            exitCode_ = code;
        },
        platform::ThreadPriority::Lowest);
}

}  // namespace ostro
