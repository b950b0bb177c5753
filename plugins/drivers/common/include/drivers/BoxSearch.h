// The search for a box that talks over a serial line: the USB-serial adapter at the link's device
// indexes, then the serial ports COM1..COM4. Every driver walks these places in the same order; it
// says only how its port is set and how its box answers.
#pragma once
#include <cstdint>
#include <functional>

#include "drivers/SerialLine.h"
#include "platform/devices/serial_port.h"

namespace box_search {

inline constexpr const char16_t* kSerialPorts[] = {u"COM1", u"COM2", u"COM3", u"COM4"};
inline constexpr uint32_t kUsbRetryMs = 1000;  // pause before the second pass over the adapters

// Two passes over the adapters present at the link's device indexes (the second after a pause): each is
// opened and handed to `connect`, which answers whether its box is there. The adapter found stays open
// on the line; with none, the line has no adapter and the answer is false.
bool OnUsb(SerialLine& line, const std::function<bool(UsbSerialPort&)>& connect);

// How a box's serial port is set: the mode ("baud=... parity=... data=... stop=..."), the handshake
// lines, and whether a line error ends the transfer. Other flow controls are off.
struct SerialSetup {
    const char* mode;
    platform::devices::DtrControl dtr;
    platform::devices::RtsControl rts;
    bool abortOnError;
    uint16_t xonLim = 0;
    uint16_t xoffLim = 0;
};

// COM1..COM4 in turn: a port that opens is set up (refused: `portRefused`) with reads that return at
// once with what has come, and `identify` asked with its name: 0 keeps it open and ends the search;
// another answer closes it (an answer of `fatal`, when not 0, also ends the search). Answers 0, or the
// last failure: a port's open error, `portRefused`, or what `identify` answered.
int OnSerial(SerialLine& line, const SerialSetup& setup, int noBox, int portRefused,
             const std::function<int(const char16_t* name)>& identify, int fatal = 0);

}  // namespace box_search
