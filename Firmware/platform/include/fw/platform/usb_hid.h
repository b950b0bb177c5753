// The driver for keyboards and mice of the boot protocol: keys become key and character events, the
// mouse moves the firmware's pointer. Other HID devices are read and their reports dropped.
#pragma once
#include <cstdint>

#include "fw/platform/usb_host.h"

namespace fw {

class UsbHidDevice : public UsbDevice {
public:
    static constexpr int kKeyboardReads = 50, kOtherReads = 1;
    static constexpr int16_t kMaxX = 314, kMinY = 1, kMaxY = 231;
    enum State : uint8_t { kSendIdleRate = 0, kAwaitIdleRate = 1, kReading = 2 };

    void Start() override;
    void Detach() override;
    void Poll() override;

    bool IsKeyboard() const { return subclass == 1 && protocol == 1; }
    bool IsMouse() const { return subclass == 1 && protocol == 2; }
    State state() const { return state_; }
    int outstanding() const { return outstanding_; }

    // One report as it came from the device.
    void HandleReport(const uint8_t* report, uint16_t length);

    // The value of a usage: a character (32 and above), a key code (1..31) or 0.
    static uint8_t KeyValue(uint8_t usage, bool shift);

private:
    State state_ = kSendIdleRate;
    UsbPipe* reports_ = nullptr;
    int outstanding_ = 0;
};

}  // namespace fw
