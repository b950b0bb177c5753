// Hand-made little-endian images for the datasheet tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Grows a byte vector at its end. The appending methods return the object itself, so a chain of
// calls lays bytes down in the order it is written. Wider values pass through u8 low byte first:
// u16(0x1234) gives 34 12.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(unsigned x) {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    Bytes& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    Bytes& fx(int32_t raw) { return u32(static_cast<uint32_t>(raw)); }  // 16.16 as its raw word
    Bytes& raw(std::initializer_list<uint8_t> b) {
        v.insert(v.end(), b);
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& text8(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return u8(0);
    }
    Bytes& text16(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        return u16(0);
    }
    Bytes& append(const Bytes& o) {
        v.insert(v.end(), o.v.begin(), o.v.end());
        return *this;
    }
    size_t size() const { return v.size(); }
    // Overwrites two bytes already present and never grows v, so at + 1 must be inside it. It
    // fills in a length once the bytes it counts exist.
    void patch16(size_t at, unsigned x) {
        v[at] = x & 0xFF;
        v[at + 1] = (x >> 8) & 0xFF;
    }
};

// ~(sum of bytes), spelled out here rather than taken from the code under test.
inline uint32_t InvertedSum(const std::vector<uint8_t>& b, size_t from, size_t to) {
    // Covers from up to but not including to; bytes 1 and 2 give ~3 = 0xFFFFFFFC.
    uint32_t s = 0;
    for (size_t i = from; i < to; ++i) s += b[i];
    return ~s;
}
