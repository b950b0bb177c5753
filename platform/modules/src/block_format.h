// Resource block layout shared by the reader and the compiler. All numbers little-endian.
//
//   header (24 bytes): magic "VXRSRC\x1A\n", u16 version (1), u16 header size (24),
//                      u32 total size, u32 entry count, u32 reserved (0)
//   directory: entry count x 16 bytes: u16 type, u16 reserved (0), u32 id, u32 offset, u32 size,
//              sorted by (type, id) without duplicates; every offset lies after the directory
//   data: the resources' bytes
//
// Structured payloads use "str" = u16 length in UTF-16 units followed by the units.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::modules::format {

inline constexpr char kMagic[8] = {'V', 'X', 'R', 'S', 'R', 'C', '\x1A', '\n'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint32_t kHeaderSize = 24;
inline constexpr uint32_t kEntrySize = 16;
inline constexpr int kMaxMenuDepth = 8;
// Name of the exported accessor: extern "C" const unsigned char* VxResourceBlock(size_t* size).
inline constexpr const char* kAccessorSymbol = "VxResourceBlock";

// Little-endian byte writer for the compiler.
class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void Units(const std::u16string& s) {
        for (char16_t c : s) U16(uint16_t(c));
    }
    // Callers keep strings below 65536 units (the compiler checks).
    void Str(const std::u16string& s) {
        U16(uint16_t(s.size()));
        Units(s);
    }
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    std::vector<uint8_t> bytes;
};

}  // namespace platform::modules::format
