// Any text as a firmware image on a USB drive (the first byte picks the image kind): the version tag and
// the check end, and an S-record image the check accepts fits its largest size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fw/platform/address_space.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"

namespace {

// A small RAM disk that reports itself as a USB drive.
class Drive : public fw::RamVolume {
public:
    static constexpr uint32_t kBytes = 64 * kSectorBytes + kSectorsOffset + 4;
    explicit Drive(uint32_t block) : RamVolume(block, kBytes) { SetName(u"__usb"); }
    uint32_t GetKind() override { return fw::kVolumeKindFat; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static Drive drive(fw::Memory().Allocate(Drive::kBytes));
    static const bool registered = (fw::RegisterVolume(&drive), true);
    (void)registered;
    drive.Format();
    const int index = data[0] % fw::kFirmwareImageKinds;
    fw::FileStream file;
    if (!file.OpenUsbDrive(0)) std::abort();
    const std::u16string path = std::u16string(u"\\OstroFirmware") + fw::FirmwareImageRow(index).file;
    if (!file.Create(path.c_str(), 0, 0, true)) std::abort();
    for (size_t at = 1; at < size; at += 1024)
        if (!file.Write(data + at, uint16_t(std::min<size_t>(1024, size - at)))) std::abort();
    file.Close();
    fw::FirmwareImageFile image;
    if (!image.Open(index)) return 0;  // shorter than the version tag
    const bool ok = image.Check();
    if (image.CheckState() != -1) std::abort();
    if (ok && index != 1 && image.ImageLength() > fw::FirmwareImageRow(index).largestImage + 8) std::abort();
    return 0;
}
