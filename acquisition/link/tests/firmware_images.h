// Test images: bytes written as Intel hex or S-record text, and devicesim's identity tag that makes a
// started program answer as the given product, version and mode letter.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace firmwaretest {

using Bytes = std::vector<uint8_t>;

inline std::string HexByte(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// Intel hex with 16-byte records from `address`, type-4 records where the upper 16 bits change.
inline std::string IntelHex(const Bytes& bytes, uint32_t address) {
    std::string out;
    uint32_t upper = 0;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t a = address + uint32_t(i);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            out += ":02000004" + HexByte(upper >> 8) + HexByte(upper) + HexByte(0x100 - (sum & 0xFF)) + "\n";
        }
        const size_t n = std::min<size_t>(16, bytes.size() - i);
        unsigned sum = unsigned(n) + ((a >> 8) & 0xFF) + (a & 0xFF);
        std::string line = ":" + HexByte(unsigned(n)) + HexByte(a >> 8) + HexByte(a) + "00";
        for (size_t k = 0; k < n; ++k) {
            line += HexByte(bytes[i + k]);
            sum += bytes[i + k];
        }
        out += line + HexByte(0x100 - (sum & 0xFF)) + "\n";
    }
    return out + ":00000001FF\n";
}

// S-records of type 1, 2 or 3 with 16 data bytes each.
inline std::string SRecords(const Bytes& bytes, uint32_t address, int type = 3) {
    std::string out = "S0030000FC\n";
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t a = address + uint32_t(i);
        const size_t n = std::min<size_t>(16, bytes.size() - i);
        const unsigned count = unsigned(n) + unsigned(type) + 2;
        unsigned sum = count;
        std::string line = "S" + std::to_string(type) + HexByte(count);
        for (int k = type; k >= 0; --k) {
            line += HexByte(a >> (8 * k));
            sum += (a >> (8 * k)) & 0xFF;
        }
        for (size_t k = 0; k < n; ++k) {
            line += HexByte(bytes[i + k]);
            sum += bytes[i + k];
        }
        out += line + HexByte(~sum & 0xFF) + "\n";
    }
    return out + "S70500000000FA\n";
}

// Bytes of a test program: a pattern with devicesim's identity tag at `tagAt`.
inline Bytes TaggedImage(size_t length, uint16_t product, uint8_t major, uint8_t minor, char mode, size_t tagAt = 0x10,
                         uint8_t seed = 1) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 8));
    const uint8_t tag[] = {'S',   'I',   'M',          'F', 'W', uint8_t(product), uint8_t(product >> 8),
                           major, minor, uint8_t(mode)};
    for (size_t i = 0; i < sizeof tag && tagAt + i < length; ++i) b[tagAt + i] = tag[i];
    return b;
}

}  // namespace firmwaretest
