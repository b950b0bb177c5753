// The two disks as start-up leaves them (a formatted RAM disk, a formatted flash disk, both in the
// volume list), for the length of a test; and a RAM disk that says it is a USB drive.
#pragma once
#include <gtest/gtest.h>

#include "fw/platform/address_space.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"

namespace fw {

struct MountedDisks {
    MountedDisks() {
        InitFlashDriver();
        EXPECT_TRUE(CreateRamDisk());
        RamDisk()->Format();
        EXPECT_TRUE(CreateFlashDisk());
    }
    ~MountedDisks() { FreeDisks(); }
    MountedDisks(const MountedDisks&) = delete;
    MountedDisks& operator=(const MountedDisks&) = delete;
};

// A small RAM disk that reports kind 4, registered while it lives (named "__usb").
class UsbDrive : public RamVolume {
public:
    static constexpr uint32_t kBytes = 64 * RamVolume::kSectorBytes + RamVolume::kSectorsOffset + 4;
    UsbDrive() : RamVolume(block_ = Memory().Allocate(kBytes), kBytes) {
        SetName(u"__usb");
        Format();
        RegisterVolume(this);
    }
    ~UsbDrive() override {
        UnregisterVolume(this);
        Memory().Unmap(block_);
    }
    uint32_t GetKind() override { return kVolumeKindFat; }

private:
    static inline uint32_t block_ = 0;
};

}  // namespace fw
