// Byte and text helpers of the classic box protocols: big-endian numbers on the wire, the hex pairs
// and lines of firmware text.
#pragma once
#include <cstdint>

void PutU16BigEndian(uint8_t* bytes, uint16_t value);
uint16_t GetU16BigEndian(const uint8_t* bytes);
void PutU32BigEndian(uint8_t* bytes, uint32_t value);
uint32_t GetU32BigEndian(const uint8_t* bytes);

// Two ASCII hex digits to a byte, without validation: up to '9' the digit, below 'G' an upper-case
// letter (A = 10), otherwise a lower-case letter (a = 10).
uint8_t HexPairToByte(const char* text);

// Copies one line of a NUL-terminated text (at most size - 1 characters, always terminated) and
// answers where the next line starts. A line ends at LF, at CR (a following LF is skipped too) or at
// the NUL. At the NUL: out empty and null. With size 1: out empty and text unchanged. A longer line
// is cut and its rest comes back as the next line.
const char* ReadTextLine(char* out, int size, const char* text);
