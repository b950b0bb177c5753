// Any archive restored into freshly formatted disks: the restore ends, the RAM disk passes its check
// afterwards, and the disks save again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fw/platform/archive.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fw::FirmwareHost host;
    static const bool mounted = [] {
        host.SetFileFolder(testsupport::FuzzScratchFolder("fw_archive"));
        fw::SetHost(&host);
        fw::InitFlashDriver();
        return fw::CreateRamDisk() && fw::CreateFlashDisk();
    }();
    if (!mounted) std::abort();
    fw::RamDisk()->Format();
    fw::FlashDisk()->Format();
    testsupport::WriteFile(fw::ArchivePath(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (!fw::RestoreFileSysArchive()) std::abort();
    if (!fw::RamDisk()->Check()) std::abort();
    if (!fw::SaveFileSysArchive()) std::abort();
    return 0;
}
