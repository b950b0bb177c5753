// Arbitrary requests through the computer-link dispatcher on freshly formatted disks: each record is an
// 8-byte setup packet, a u16 count and that many OUT data bytes. Every reply must fit what was asked,
// and the file table stays within its 256 slots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fw/platform/computer_link.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/usb_host.h"
#include "platform/bytes.h"

namespace {

class ReplySink : public fw::UsbEndpointSink {
public:
    void OnEndpointData(int endpoint, const uint8_t*, uint32_t length) override {
        if (endpoint == 0) last = length;
    }
    uint32_t last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplySink sink;
    static const bool mounted = [] {
        fw::InitFlashDriver();
        fw::UsbController::Sie(0).SetEndpointSink(&sink);
        return fw::CreateRamDisk() && fw::CreateFlashDisk();
    }();
    if (!mounted) std::abort();
    fw::Link().CloseAllFiles();
    fw::RamDisk()->Format();
    fw::FlashDisk()->Format();

    size_t at = 0;
    while (size - at >= 10) {
        fw::LinkRequest r = fw::ParseSetupPacket(data + at);
        const uint16_t count = std::min<uint16_t>(platform::LoadLe16(data + at + 8), uint16_t(size - at - 10));
        at += 10;
        r.data = data + at;
        r.received = count;
        at += count;
        sink.last = 0;
        const bool ok = fw::Link().Dispatch(r);
        if (ok && r.in && sink.last > std::max<uint32_t>(r.length, 1)) std::abort();
        if (fw::Link().OpenFileCount() > fw::ComputerLink::kMaxOpenEntries) std::abort();
    }
    return 0;
}
