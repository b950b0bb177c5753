// A boot-protocol keyboard or mouse: its interrupt endpoint 0x81 gives the scripted reports in order and
// nothing once they are used up.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "devicesim/usb_device_model.h"

namespace devicesim {

class UsbHidModel : public UsbDeviceModel {
public:
    enum Kind : uint8_t { kKeyboard = 1, kMouse = 2 };
    explicit UsbHidModel(Kind kind);
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
    std::deque<std::vector<uint8_t>> reports;

protected:
    int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;
};

}  // namespace devicesim
