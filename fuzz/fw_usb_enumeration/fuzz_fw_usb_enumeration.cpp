// A device whose every answer comes from the input: each transfer takes a lead byte (0xFF fails it, bit
// 7 stalls it, the rest is its count) and, for IN, that many bytes. The device is enumerated on SIE 2,
// its tree (hubs, keyboards, mice, sticks) polled and described, and detached.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fw/platform/usb_host.h"

namespace {

class InputDevice : public fw::UsbTransport {
public:
    InputDevice(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    int Transfer(int, uint32_t, uint8_t, const uint8_t*, bool in, uint8_t* data, uint32_t length,
                 uint32_t* count) override {
        *count = 0;
        if (at_ == end_) return -1;
        const uint8_t lead = *at_++;
        if (lead == 0xFF) return -1;
        uint32_t n = std::min<uint32_t>(lead & 0x7F, length);
        if (in) {
            n = std::min<uint32_t>(n, uint32_t(end_ - at_));
            if (n) std::memcpy(data, at_, n);
            at_ += n;
        }
        *count = n;
        return lead & 0x80 ? fw::UsbTransfer::kStall : fw::UsbTransfer::kOk;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputDevice device(data, size);
    fw::SetUsbTransport(&device);
    fw::UsbController::Reset();
    fw::UsbController::ToggleAttachedDevice();
    fw::UsbSie& sie = fw::UsbController::Sie(1);
    for (int i = 0; i < 16 && sie.attached(); ++i) sie.attached()->Poll();
    std::vector<fw::WString> lines;
    sie.Describe(lines);
    sie.SetAttachedDevice(nullptr);
    fw::SetUsbTransport(nullptr);
    return 0;
}
