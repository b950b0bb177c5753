// Small helpers every program carries: decimals for a resolution, bit counts, file extensions,
// big-endian reads, point and rectangle clamping, the device-independent bitmap header and file,
// and the process's floating-point mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

class WString;

// Decimals needed to show a value of that resolution: 1 for 1 and above (and for 0, negative or
// not-a-number resolutions), else one per power of ten below 1, at most 16.
short DecimalPlacesFor(double resolution);
// Set bits among the low 8 bits.
int CountBits8(int value);
// The text after the last '.' of the path, empty when there is none.
void GetFileExtension(const char16_t* path, WString& out);
uint16_t ReadBigEndian16(const uint8_t* bytes);
uint32_t ReadBigEndian32(const uint8_t* bytes);

// Moves a point outside the rectangle to the nearest x in left..right and y in top..bottom (right and
// bottom count as inside).
void ClampPointToRect(const platform::Rect& rect, platform::Point& point);
// Moves both corners of a rectangle so.
void ClampRectToBounds(const platform::Rect& bounds, platform::Rect& rect);

// The 40-byte bitmap information header (BITMAPINFOHEADER), as a bitmap file stores it.
struct DibInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
inline constexpr size_t kDibInfoHeaderSize = 40;
inline constexpr size_t kDibFileHeaderSize = 14;

// Colour-table entries of a header: the used-colours count when not 0, else 2^bits for up to 8 bits,
// else 0.
uint32_t DibColorCount(const DibInfoHeader& header);
// Bytes of one row, padded to 32 bits.
uint32_t DibStride(int32_t width, uint16_t bitCount);

// An information block: the header and room for the colour table of its depth (2 entries for 1 bit,
// 16 for up to 4, 256 for up to 8, none above), each entry 4 bytes (blue, green, red, 0).
struct DibInfo {
    DibInfoHeader header;
    std::vector<uint32_t> colors;
};

// The information block of a bitmap of that geometry: no compression, 0 used and important colours,
// image size ((bits × width + 31) / 32) × 4 × height. False for a geometry no bitmap file can hold.
// ::DibInfo: a file that uses platform::gui also sees the window layer's DibInfo.
bool CreateDibHeader(int32_t width, int32_t height, uint16_t planes, uint16_t bitsPerPixel, ::DibInfo& out);

// The bytes of a bitmap file: the 14-byte file header ("BM", file size, two reserved 0 words, offset
// of the bits), the information header, DibColorCount entries of the colour table and the bits
// (sizeImage bytes). False when the table or the bits are shorter than the header says.
bool BuildDibFile(const ::DibInfo& info, const uint8_t* bits, size_t bitsSize, std::vector<uint8_t>& out);
// Writes them to a file through a temporary file, so that a failed write leaves the old file intact.
// True when written.
bool SaveDibToFile(const char16_t* path, const ::DibInfo& info, const uint8_t* bits, size_t bitsSize);

// Masks every floating-point exception of the process (0/0 gives a NaN, never a trap).
void MaskFloatExceptions();
