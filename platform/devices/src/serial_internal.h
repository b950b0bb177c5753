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
// InjectLineErrors). They arrive with the bytes sent after them: NoteBytesArrived (a read took bytes)
// makes them due; TakeInjectedLineErrors returns those due and, with clear, forgets them.
void InjectLineErrors(const std::string& devicePath, uint32_t errors);
void NoteBytesArrived(const std::string& devicePath);
uint32_t TakeInjectedLineErrors(const std::string& devicePath, bool clear);
// The answer hold of a simulated device (PseudoTerminal::HoldReadersWhileAnswering), shared with the
// process of the pty's side: that side creates it and notes what it heard (0: ready for more), a port
// open on the slave attaches, notes what it sends, and a read waits while an answer is owed. A USB link
// device server holds its devices' the same way, keyed by the device socket's path: it sets whether an
// answer is owed (SetAnswerOwed), and the link's handles wait.
// WaitWhileAnswerOwed is false when no hold is on the path or nothing is owed; else it waited (*heldMs:
// how long). Create/Attach and Release pair up per user.
void CreateAnswerHold(const std::string& devicePath);
void AttachAnswerHold(const std::string& devicePath);
void ReleaseAnswerHold(const std::string& devicePath);
void NoteSentToHeldDevice(const std::string& devicePath, uint64_t bytes);
void NoteHeardByHeldDevice(const std::string& devicePath, uint64_t bytes);
void ForgetUnheardBytes(const std::string& devicePath);
bool WaitWhileAnswerOwed(const std::string& devicePath, uint32_t* heldMs);
bool AnswerOwed(const std::string& devicePath);
void SetAnswerOwed(const std::string& devicePath, bool owed);
}  // namespace detail

}  // namespace platform::devices
