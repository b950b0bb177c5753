#pragma once
#include <termios.h>

#include <string_view>

#include "platform/devices/serial_port.h"

namespace platform::devices {

// "\\.\COM3:" -> "COM3".
std::u16string_view PortNameFromDeviceName(std::u16string_view name);

namespace detail {
// Puts the framing, flow control and XON/XOFF of s into t (speed and modem lines apart).
void EncodeLine(const CommSettings& s, termios* t);
}  // namespace detail

}  // namespace platform::devices
