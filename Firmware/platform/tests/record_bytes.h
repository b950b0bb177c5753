// Whole files of the RAM disk as bytes, for the record and run-file tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fw/platform/file_stream.h"

namespace fw {

inline std::vector<uint8_t> StreamBytes(FileStream& s) {
    std::vector<uint8_t> bytes(s.GetSize());
    uint32_t at = 0;
    for (size_t done = 0; done < bytes.size();) {
        uint16_t got = 0;
        const auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, bytes.size() - done));
        if (!s.ReadAt(bytes.data() + done, piece, &at, &got) || got == 0) break;
        done += got;
    }
    return bytes;
}

// Creates `path` holding the bytes, the stream left at 0.
inline bool CreateWithBytes(FileStream& s, const char16_t* path, const std::vector<uint8_t>& bytes) {
    if (!s.Create(path, 5, 0, true)) return false;
    for (size_t done = 0; done < bytes.size();) {
        const auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, bytes.size() - done));
        if (!s.Write(bytes.data() + done, piece)) return false;
        done += piece;
    }
    return s.Seek(0, false);
}

}  // namespace fw
