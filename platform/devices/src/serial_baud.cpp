/*
 * Reads and sets a serial line's speed as a plain number through the kernel's termios2 ioctls, for
 * rates that have no B constant.
 */
#include "serial_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::devices::detail {

int SetCustomBaud(int fd, uint32_t rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    // BOTHER counts only once the old CBAUD bits are gone.
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    t.c_cflag &= ~(CBAUD << IBSHIFT);  // input follows output
    if (ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

int GetBaud(int fd, uint32_t* rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    *rate = t.c_ospeed;
    return 0;
}

}  // namespace platform::devices::detail
