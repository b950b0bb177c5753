// termios2 access, kept in its own file: the kernel's termios headers cannot share one with <termios.h>.
#pragma once
#include <cstdint>

namespace platform::devices::detail {

// Sets an arbitrary rate (BOTHER) on both directions; 0 or an errno value.
int SetCustomBaud(int fd, uint32_t rate);
// The output rate as the driver reports it; 0 or an errno value.
int GetBaud(int fd, uint32_t* rate);

}  // namespace platform::devices::detail
