// Any status blocks and replies a real unit gives to the pass-through's device commands, through the
// information memory's load and its default-contrast store: nothing is read past what came, and the
// block's contrast is either unknown or in range.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/platform/info_memory.h"
#include "ostro/headless_host.h"
#include "ostro/real_unit.h"
#include "platform/devices/usb_link.h"

namespace {

namespace dev = platform::devices;

// Answers every vendor request from the input: one byte (bit 0 fails the request), then for a request
// in, a length byte and up to that many bytes of answer.
class ReplyDevice : public dev::UsbDeviceModel {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code != dev::kIoctlVendorRequest || in.size() != 10) return dev::kUsbErrorInvalidFunction;
        const uint8_t control = Take();
        if (control & 1) return dev::kUsbErrorGenFailure;
        if (in[0] != 1) {
            *returned = uint32_t(out.size());
            return 0;
        }
        size_t n = Take();
        if (n > size) n = size;
        if (n > out.size()) n = out.size();
        for (size_t i = 0; i < n; ++i) out[i] = data[i];
        data += n;
        size -= n;
        *returned = uint32_t(n);
        return 0;
    }

private:
    uint8_t Take() {
        if (!size) return 1;  // the input is spent: every later request fails
        --size;
        return *data++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static dev::UsbLinkModelBackend backend;
    static auto device = std::make_shared<ReplyDevice>();
    static bool plugged = false;
    if (!plugged) {
        dev::SetUsbLinkBackend(&backend);
        backend.Plug(0, device);
        plugged = true;
    }
    const int contrast = int(int8_t(data[0]));
    device->data = data + 1;
    device->size = size - 1;

    ZarvoUSBDriver link;
    if (!link.Open(0)) return 0;
    ostro::RealUnit unit(link);
    ostro::HeadlessHost host(ostro::HeadlessHost::Time::Virtual);
    host.SetRealUnit(&unit);
    fw::InfoMemory info;
    if (info.Load()) info.SetDefaultContrast(contrast);
    const int c = info.GetDefaultContrast();
    if (c != fw::kNoDefaultContrast && (c < -32 || c > 31)) std::abort();
    return 0;
}
