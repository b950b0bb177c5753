// The firmware record targets' setting: a formatted RAM disk (made once), and the input as a file on it
// (and as a record read through a sink).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"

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

// The input as a record on "\fuzz.rec", read through a sink that does not own it; `ok` is false when
// the bytes do not begin with a record header.
struct RecordInput {
    RecordInput(const uint8_t* data, size_t size) {
        RecordFile(stream, data, size);
        ok = record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0) == 0;
        sink.SetOwner(false);
    }
    fw::FileStream stream;
    fw::FirmwareTaggedFile record;
    fw::RecordSink sink{&record};
    bool ok = false;
};

}  // namespace fuzzsupport
