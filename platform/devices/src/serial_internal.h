#pragma once
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/devices/serial_port.h"

namespace platform::devices {

// "\\.\COM3:" -> "COM3".
std::u16string_view PortNameFromDeviceName(std::u16string_view name);

namespace detail {
// Puts the framing, flow control and XON/XOFF of s into t (speed and modem lines apart).
void EncodeLine(const CommSettings& s, termios* t);
// Line errors a simulated device of this process reported on a device path (PseudoTerminal::
// InjectLineErrors); TakeInjectedLineErrors returns them and, with clear, forgets them.
void InjectLineErrors(const std::string& devicePath, uint32_t errors);
uint32_t TakeInjectedLineErrors(const std::string& devicePath, bool clear);
}  // namespace detail

}  // namespace platform::devices
