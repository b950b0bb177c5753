// Serial mode texts ("COM1: baud=2400 parity=N data=7 stop=2", "9600,e,7,1,x") from settings and
// data files: a text is applied whole or not at all, and what it sets stays in range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/devices/serial_port.h"

using platform::devices::CommSettings;

namespace {

bool Same(const CommSettings& a, const CommSettings& b) {
    return a.baudRate == b.baudRate && a.byteSize == b.byteSize && a.parity == b.parity && a.stopBits == b.stopBits &&
           a.binary == b.binary && a.checkParity == b.checkParity && a.outxCtsFlow == b.outxCtsFlow &&
           a.outxDsrFlow == b.outxDsrFlow && a.dsrSensitivity == b.dsrSensitivity && a.dtrControl == b.dtrControl &&
           a.rtsControl == b.rtsControl && a.outX == b.outX && a.inX == b.inX && a.xonChar == b.xonChar &&
           a.xoffChar == b.xoffChar && a.xonLim == b.xonLim && a.xoffLim == b.xoffLim &&
           a.abortOnError == b.abortOnError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CommSettings before;
    CommSettings s = before;
    if (!platform::devices::BuildCommSettings(text, &s)) {
        if (!Same(s, before)) std::abort();  // a refused text changes nothing
        return 0;
    }
    if (s.byteSize < 5 || s.byteSize > 8 || s.baudRate == 0) std::abort();
    return 0;
}
