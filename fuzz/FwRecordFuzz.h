// The firmware record targets' setting: a formatted RAM disk (made once), and the input as a file on it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/ram_volume.h"

namespace fuzzsupport {

// Opens "\fuzz.rec" holding the bytes, the stream at 0; aborts when the disk cannot hold them.
inline void RecordFile(fw::FileStream& s, const uint8_t* data, size_t size) {
    static const bool mounted = [] {
        if (!fw::CreateRamDisk()) return false;
        fw::RamDisk()->Format();
        return true;
    }();
    if (!mounted || !s.Create(u"\\fuzz.rec", 5, 0, true)) std::abort();
    for (size_t done = 0; done < size;) {
        const auto piece = static_cast<uint16_t>(std::min<size_t>(size - done, 0x8000));
        if (!s.Write(data + done, piece)) std::abort();
        done += piece;
    }
    s.Seek(0, false);
}

}  // namespace fuzzsupport
