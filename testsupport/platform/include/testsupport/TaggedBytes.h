// Tagged records built by hand for byte-exact tests of their writers and readers: little-endian
// integers, a field {u32 length, u16 type, u16 tag, data}, a record {FF FE, u32 length, u8 kind, fields}.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace testsupport::tagged {

using Bytes = std::string;

inline Bytes U32(uint32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    return b;
}
inline Bytes U16(uint16_t v) { return Bytes{static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline Bytes Field(uint16_t type, uint16_t tag, const Bytes& data) {
    return U32(static_cast<uint32_t>(data.size())) + U16(type) + U16(tag) + data;
}
inline Bytes Record(uint8_t kind, const Bytes& fields, bool mark = true) {
    return (mark ? Bytes("\xFF\xFE", 2) : Bytes()) + U32(static_cast<uint32_t>(5 + fields.size())) +
           Bytes(1, static_cast<char>(kind)) + fields;
}
inline Bytes Dbl(double d) {
    Bytes b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}
// UTF-16LE text with its terminating zero.
inline Bytes Wide(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) b += U16(c);
    return b + U16(0);
}

}  // namespace testsupport::tagged
