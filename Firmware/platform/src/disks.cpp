// The disks' life: their blocks in the firmware's memory, their start-up steps, their end.
#include "fw/platform/disks.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "fw/platform/address_space.h"
#include "fw/platform/archive.h"
#include "fw/platform/computer_link.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_remote_unit.h"
#include "platform/context.h"

namespace fw {

namespace {
const char kDisksKey = 0;

constexpr uint32_t kRamBlockBytes = 0xC00010, kRamDiskBytes = 0xBF0000;
constexpr uint32_t kFlashBlockBytesAllocated = 0x310000;
constexpr uint32_t kFormatPauseMs = 700, kRestorePauseMs = 700, kReformatPauseMs = 1000;

struct DiskState {
    uint32_t ramBlock = 0, flashBlock = 0;
    std::unique_ptr<RamVolume> ram;
    std::unique_ptr<FlashVolume> flash;
};

DiskState& Disks() { return platform::ContextState<DiskState>(&kDisksKey); }
}  // namespace

bool CreateRamDisk() {
    DiskState& d = Disks();
    d.ramBlock = Memory().Allocate(kRamBlockBytes);
    if (!d.ramBlock) return false;
    d.ram = std::make_unique<RamVolume>(d.ramBlock, kRamDiskBytes);
    d.ram->SetVolumeId(kVolumeIdRam);
    RegisterVolume(d.ram.get());
    SetRamDisk(d.ram.get());
    return true;
}

bool CreateFlashDisk() {
    DiskState& d = Disks();
    d.flashBlock = Memory().Allocate(kFlashBlockBytesAllocated);
    if (!d.flashBlock) return false;
    const uint32_t region = (d.flashBlock + kFlashBlockBytes) & ~(kFlashBlockBytes - 1);
    d.flash = std::make_unique<FlashVolume>(region, FlashVolume::kRegionBytes);
    d.flash->Format();
    d.flash->SetVolumeId(kVolumeIdFlash);
    RegisterVolume(d.flash.get());
    SetFlashDisk(d.flash.get());
    return true;
}

void PrepareDisks() {
    RamVolume* ram = RamDisk();
    if (!ram) return;
    // The RAM disk is new memory at every start, formatted before the archive fills it: the user is told of
    // a format only when no archive brings the files back.
    const std::filesystem::path archive = ArchivePath();
    std::error_code error;
    if (archive.empty() || !std::filesystem::exists(archive, error))
        DrawStartupMessage(u"Formatting Ram File System...         ");
    ram->Format();
    SleepMs(kFormatPauseMs);
    DrawStartupMessage(u"Restoring File System from Archive File...          ");
    RestoreFileSysArchive();
    SleepMs(kRestorePauseMs);
    FileStream temp;
    if (temp.Open(u"\\temp")) temp.Delete(true);
    if (!ram->Check()) {
        DrawStartupMessage(u"RAM File system is corrupt: Reformatting...         ");
        ram->Format();
        SleepMs(kReformatPauseMs);
    }
}

void FreeDisks() {
    DiskState& d = Disks();
    // The simulated remote unit's volumes reach these disks through the link, and the computer's open
    // entries point into them: both go first.
    ReleaseSimulatedRemoteUnit();
    Link().CloseAllFiles();
    SetRamDisk(nullptr);
    SetFlashDisk(nullptr);
    UnregisterVolume(d.ram.get());
    UnregisterVolume(d.flash.get());
    d.ram.reset();
    d.flash.reset();
    if (d.ramBlock) Memory().Unmap(d.ramBlock);
    if (d.flashBlock) Memory().Unmap(d.flashBlock);
    d.ramBlock = d.flashBlock = 0;
}

}  // namespace fw
