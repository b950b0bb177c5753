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
// The answer hold of a simulated device of this process (PseudoTerminal::HoldReadersWhileAnswering):
// the slave's CommPort notes what it sends, the pty's side what it heard (0: it is ready for more), and a
// read waits while an answer is owed. WaitWhileAnswerOwed is false when no hold is on the path or nothing
// is owed; else it waited (*heldMs: how long).
void SetAnswerHold(const std::string& devicePath, bool on);
void NoteSentToHeldDevice(const std::string& devicePath, uint64_t bytes);
void NoteHeardByHeldDevice(const std::string& devicePath, uint64_t bytes);
void ForgetUnheardBytes(const std::string& devicePath);
bool WaitWhileAnswerOwed(const std::string& devicePath, uint32_t* heldMs);
}  // namespace detail

}  // namespace platform::devices
