// The keyboard and mouse models: scripted reports on the interrupt endpoint, SET_IDLE accepted.
#include "devicesim/usb_hid_model.h"

#include <algorithm>
#include <cstring>

namespace devicesim {

UsbHidModel::UsbHidModel(Kind kind) {
    device = DeviceDescriptor(0, 0, 0, 0x046D, kind == kKeyboard ? 0xC31C : 0xC077);
    // The kind is also the interface protocol byte, so its enum values go straight into the
    // descriptor.
    configuration = Configuration(3, 1, kind, {{0x81, 3, 8, 10}});
    strings = {u"Inputmaker", kind == kKeyboard ? u"Keyboard" : u"Mouse"};
}

int UsbHidModel::ClassRequest(const uint8_t (&setup)[8], uint8_t*, uint32_t, uint32_t* count) {
    *count = 0;
    return setup[0] == 0x21 && setup[1] == 0x0A ? kDone : kStalled;
}

int UsbHidModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    if (endpoint != 0x81 || !in) return UsbDeviceModel::Transfer(endpoint, in, data, length, count);
    *count = 0;
    // With no report queued the transfer succeeds with zero bytes.
    if (reports.empty()) return kDone;
    const std::vector<uint8_t>& r = reports.front();
    *count = std::min<uint32_t>(length, static_cast<uint32_t>(r.size()));
    std::memcpy(data, r.data(), *count);
    // The report leaves the queue whole, so a read shorter than the report loses the rest. It must
    // stay queued until the copy is done, as r refers to it.
    reports.pop_front();
    return kDone;
}

}  // namespace devicesim
