// What a unit on the computer's link answers the shell's tools, from arbitrary bytes: each vendor request
// takes the next reply (a length byte, 0xFF refusing the request, then that many bytes); the tools read
// the version block and words, list a folder, mirror a frame with its overlay and key, and download a
// file, and must stay within their buffers whatever the unit says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "acquisition/link/PlindoDriver.h"
#include "ostro/face.h"
#include "ostro/unit_mirror.h"
#include "ostro/unit_tools.h"
#include "platform/devices/usb_link.h"

namespace {

namespace dev = platform::devices;

class ScriptedUnit : public dev::UsbDeviceModel {
public:
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code != dev::kIoctlVendorRequest || at >= end) return dev::kUsbErrorGenFailure;
        const uint8_t length = *at++;
        if (length == 0xFF) return dev::kUsbErrorGenFailure;
        const size_t reply = std::min<size_t>(length, size_t(end - at));
        // A request that sends data (direction 0) is only taken or refused.
        if (in.empty() || in[0] != 1) {
            at += reply;
            *returned = uint32_t(out.size());
            return 0;
        }
        const size_t n = std::min(reply, out.size());
        std::copy_n(at, n, out.begin());
        at += reply;
        *returned = uint32_t(n);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dev::UsbLinkModelBackend* models = [] {
        auto* m = new dev::UsbLinkModelBackend;
        dev::SetUsbLinkBackend(m);
        return m;
    }();
    auto unit = std::make_shared<ScriptedUnit>();
    unit->at = data;
    unit->end = data + size;
    models->Plug(0, unit);
    {
        PlindoDriver link(false);
        if (link.Open(0)) {
            ostro::UnitArrival arrival;
            ostro::ReadUnitArrival(link, &arrival);
            for (const ostro::UnitEntry& e : ostro::ListUnitEntries(link, u"\\\\__ram"))
                if (e.name.size() > kPlindoFilePathChars) std::abort();
            ostro::UnitMirror mirror;
            bool complete = false;
            for (int firing = 0; firing < 6 && mirror.Step(link, &complete); ++firing) {
                if (!complete) continue;
                std::vector<uint8_t> pixels(320 * 240);
                mirror.Unpack(pixels.data());
                for (uint8_t p : pixels)
                    if (p > 3) std::abort();
                if (mirror.TakeKeyChange()) ostro::ControlForKeyCode(mirror.shownKey);
            }
            static const std::filesystem::path target =
                std::filesystem::temp_directory_path() / ("sim-unit-replies-" + std::to_string(::getpid()));
            std::u16string message;
            ostro::DownloadUnitFile(link, u"\\\\__ram\\a", target, &message);
            std::error_code ec;
            std::filesystem::remove(target, ec);
        }
    }
    models->Unplug(0);
    return 0;
}
