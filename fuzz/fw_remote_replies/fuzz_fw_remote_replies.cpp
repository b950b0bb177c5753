// A remote volume whose other unit answers from the input: each request takes a lead byte (0xFF: the
// request fails; else the low 7 bits times 8 reply bytes, then those bytes). The volume's operations
// run over whatever comes back and must stay inside their buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fw/platform/host.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_remote_unit.h"

namespace {

class InputUnit : public fw::FirmwareHost {
public:
    InputUnit(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    int ForwardVendorRequest(bool in, uint8_t, uint16_t, uint16_t, uint8_t* data, uint16_t length,
                             uint16_t* received) override {
        if (at_ == end_) return 0;
        const uint8_t lead = *at_++;
        if (lead == 0xFF) return 0;
        if (in) {
            const size_t n = std::min<size_t>({size_t(lead & 0x7F) * 8, length, size_t(end_ - at_)});
            if (n) std::memcpy(data, at_, n);
            at_ += n;
            if (received) *received = static_cast<uint16_t>(n);
        }
        return 1;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputUnit unit(data, size);
    fw::SetHost(&unit);
    {
        fw::UsbRemoteUnit remote;
        remote.CreateVolumes();
        for (int slot = 0; slot < 2; ++slot) {
            fw::RemoteVolume* v = remote.GetVolume(slot);
            v->FreeKB();
            v->UsedKB();
            const fw::EntryHandle h = v->Open(0, u"experiments");
            fw::VolumeFindState state;
            for (int i = 0; i < 4 && v->FindNext(h, &state); ++i) {
            }
            uint8_t buffer[1024];
            uint32_t position = 0;
            uint16_t count = 0;
            v->Read(h, &position, buffer, sizeof buffer, &count);
            if (count > sizeof buffer) __builtin_trap();
            v->GetEntryName(h, true);
            v->GetSize(h);
            v->Delete(h, false);
            v->Close(h);
        }
    }
    fw::SetHost(nullptr);
    return 0;
}
