/*
 * Converts between numbers and big-endian bytes, turns hex pairs into bytes and splits a text into
 * lines.
 */
#include "drivers/ByteText.h"

void PutU16BigEndian(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}

uint16_t GetU16BigEndian(const uint8_t* bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

void PutU32BigEndian(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (24 - 8 * i));
}

uint32_t GetU32BigEndian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

namespace {
// The caller must pass a hex digit: other characters are not rejected. The tests go in character
// order, so '7' gives 7, 'B' and 'b' both give 11.
uint8_t HexDigit(char c) {
    if (c <= '9') return uint8_t(c - '0');
    if (c < 'G') return uint8_t(c - 'A' + 10);
    return uint8_t(c - 'a' + 10);
}
}  // namespace

uint8_t HexPairToByte(const char* text) { return uint8_t(HexDigit(text[0]) << 4 | HexDigit(text[1])); }

// Null means that the text is used up. With size 4, "ABCDEF" comes out as "ABC", then "DEF", then
// null. A size below 2 does not advance, so a loop until null needs at least 2.
const char* ReadTextLine(char* out, int size, const char* text) {
    if (size < 1) return text;
    out[0] = 0;
    if (size == 1) return text;
    if (*text == 0) return nullptr;
    int n = 0;
    while (*text != 0 && *text != '\n' && *text != '\r') {
        if (n == size - 1) {
            out[n] = 0;
            return text;  // the rest is the next line
        }
        out[n++] = *text++;
    }
    out[n] = 0;
    if (*text == '\r') {
        ++text;
        if (*text == '\n') ++text;
    } else if (*text == '\n') {
        ++text;
    }
    return text;
}
