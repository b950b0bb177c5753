// Readers of outside image bytes: device-independent pixel layouts, BMP files and ICO/CUR files.
// Everything is checked for size and range before use; results are plain 32-bit pixel buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::imaging {

inline constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
// Largest image made: far above any screen or printer band.
inline constexpr int32_t kMaxSide = 32767;
inline constexpr int64_t kMaxPixels = int64_t(1) << 26;

// Layout of device-independent pixels: a negative height means top-down rows; rows are padded to 4 bytes.
// colors is the palette (0x00RRGGBB) of 1/4/8-bit data, masks the red/green/blue masks of 16/32-bit
// bit-field data.
struct DibLayout {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 32;
    uint32_t compression = kBiRgb;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<uint32_t> colors;

    static size_t Stride(int32_t width, int bitCount) { return ((size_t(width) * size_t(bitCount) + 31) / 32) * 4; }
    size_t ImageSize() const { return Stride(width, bitCount) * size_t(height < 0 ? -int64_t(height) : height); }
};

// Decoded pixels, 0xFFRRGGBB (opaque), top row first, width × height of them.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> px;
};

// Decodes uncompressed or bit-field pixels (1, 4, 8, 16, 24 or 32 bits). False, with out untouched, on
// a bad layout (size, depth, compression) or when bits holds fewer rows than the layout needs. Palette
// indices past the palette give black.
bool DecodeDib(const DibLayout& layout, std::span<const uint8_t> bits, Pixels& out);

// A BMP file (core, info and V2–V5 headers; uncompressed or bit fields). On failure false and, in *error,
// what is wrong with which field (the caller adds the file name).
bool ReadBmp(std::span<const uint8_t> data, Pixels& out, std::string* error = nullptr);

// One image of an ICO or CUR file.
struct IconImage {
    int index = 0;                 // directory entry chosen
    int hotX = 0, hotY = 0;        // a cursor's hot spot (0, 0 for icons)
    std::span<const uint8_t> png;  // set (and color empty) when the image is a PNG stream, left to the caller
    Pixels color;                  // the colour image (black where its alpha channel makes it transparent)
    std::vector<uint8_t> clear;    // per pixel, 1 = transparent (from the AND mask or the alpha channel)
};

// Chooses the entry whose width is closest to size (the deeper one on a tie) and decodes it: DIB images of
// 1, 4, 8, 24 or 32 bits with their AND mask or, where a 32-bit image has any alpha, its alpha channel.
bool ReadIco(std::span<const uint8_t> data, int size, IconImage& out, std::string* error = nullptr);

}  // namespace platform::imaging
