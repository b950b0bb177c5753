// What the firmware's benchmarks share: the RAM disk mounted once per process, its sector pool lending the
// sample FIFOs their blocks.
#pragma once

#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"

namespace bench {

inline bool MountRamDisk() {
    static const bool mounted = [] {
        fw::InitFlashDriver();
        if (!fw::CreateRamDisk()) return false;
        fw::RamDisk()->Format();
        return true;
    }();
    return mounted;
}

}  // namespace bench
