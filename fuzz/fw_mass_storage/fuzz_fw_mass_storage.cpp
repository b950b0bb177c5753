// A stick whose every answer comes from the input: each transfer takes a length byte (its count; 0xFF
// fails the transfer) and that many bytes. The driver starts on it, reads and writes sectors, asks for
// write protection and detaches.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fw/platform/usb_mass_storage.h"

namespace {

class InputStick : public fw::UsbBulkOnlyPort {
public:
    InputStick(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool BulkTransfer(bool in, void* data, uint32_t length, uint32_t, uint32_t* count, uint32_t* status) override {
        *count = 0;
        *status = 0;
        if (at_ == end_) return false;
        const uint8_t lead = *at_++;
        if (lead == 0xFF) return false;
        *status = lead >> 7;
        uint32_t n = std::min<uint32_t>(lead & 0x7F, length);
        if (in) {
            n = std::min<uint32_t>(n, uint32_t(end_ - at_));
            std::memcpy(data, at_, n);
            at_ += n;
        } else {
            n = length;
        }
        *count = n;
        return true;
    }
    bool ClearHalt(bool) override { return at_ != end_ && *at_ != 0xFE; }
    bool BulkOnlyReset(uint32_t) override { return true; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputStick stick(data, size);
    fw::UsbMassStorage storage(stick);
    storage.Start();
    std::vector<uint8_t> buffer(size_t(std::min<uint32_t>(storage.SectorSize(), 0x10000)) * 3 + 1);
    if (storage.SectorSize()) {
        storage.ReadSectors(buffer.data(), 0, 3);
        storage.WriteSectors(buffer.data(), 1, 2);
    }
    storage.IsWriteProtected();
    storage.Detach();
    return 0;
}
