// Fast single-byte tables for the ANSI code page the writer uses, built once from the core converter.
#pragma once
#include <array>
#include <cstdint>

namespace platform::richtext::detail {

struct SingleByteTable {
    std::array<char16_t, 256> toWide{};
    // Byte for each UTF-16 unit, 0 where the code page has none (0 itself is never written as a byte).
    std::array<uint8_t, 65536> fromWide{};
};

const SingleByteTable& Cp1252();

}  // namespace platform::richtext::detail
