// The byte rules of a tagged record, shared by every reader and writer of the format:
//   header  u32 total length (these 5 bytes included), u8 kind
//   field   u32 data length, u16 type, u16 tag, then the data
// and the 4-byte forms of the one-integer types (a short sign-extended, an unsigned short
// zero-extended, a bool 0 or 1; read back as their low 16 bits or as value != 0).
#pragma once
#include <cstdint>

#include "platform/bytes.h"

namespace tagged {

using platform::LoadLe16;
using platform::LoadLe32;
using platform::StoreLe16;
using platform::StoreLe32;

inline constexpr uint32_t kHeaderSize = 5;
inline constexpr uint32_t kFieldHeaderSize = 8;
inline constexpr uint16_t kByteOrderMark = 0xFEFF;

struct RecordHeader {
    uint32_t total = kHeaderSize;
    uint8_t kind = 0;
};

struct FieldHeader {
    uint32_t length = 0;
    uint16_t type = 0;
    uint16_t tag = 0;
};

inline void EncodeHeader(uint8_t* out, const RecordHeader& h) {
    StoreLe32(out, h.total);
    out[4] = h.kind;
}

inline RecordHeader DecodeHeader(const uint8_t* in) { return {LoadLe32(in), in[4]}; }

inline void EncodeField(uint8_t* out, const FieldHeader& f) {
    StoreLe32(out, f.length);
    StoreLe16(out + 4, f.type);
    StoreLe16(out + 6, f.tag);
}

inline FieldHeader DecodeField(const uint8_t* in) { return {LoadLe32(in), LoadLe16(in + 4), LoadLe16(in + 6)}; }

inline uint32_t EncodeBool(bool v) { return v ? 1u : 0u; }
inline uint32_t EncodeShort(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
inline uint32_t EncodeUShort(uint16_t v) { return v; }
inline bool DecodeBool(uint32_t raw) { return raw != 0; }
inline int16_t DecodeShort(uint32_t raw) { return static_cast<int16_t>(raw & 0xFFFF); }
inline uint16_t DecodeUShort(uint32_t raw) { return static_cast<uint16_t>(raw & 0xFFFF); }

}  // namespace tagged
