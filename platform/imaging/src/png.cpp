// PNG writer (RGB, filter 0, zlib) and a reader for the 8-bit non-interlaced subset.
#include "platform/imaging/png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::imaging {

namespace {

// Writes RGB pixels as a PNG held in a string and reads PNG bytes back into opaque 0xFFRRGGBB
// values. Encoding lays out unfiltered rows, deflates them in one go and wraps the result in
// chunks that each end in a CRC. Decoding first walks the chunks, gathering header fields, palette
// and compressed bytes; only after IEND does it inflate the joined data and undo the filters from
// the top row down, since a row may build on the one above. The encoder reports failure as an
// empty string, the decoder as false with a message.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBe32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(char(v >> (8 * i)));
}
uint32_t BeAt(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The length counts the body alone while the CRC covers type and body, so start is taken after the
// length is written.
void Chunk(std::string& out, const char* type, const std::string& body) {
    PutBe32(out, uint32_t(body.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
    PutBe32(out, uint32_t(crc));
}

// A null error drops the message; the result is false either way, so callers can return it
// directly.
bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c, ties going to
// a, then b. For a=10, b=20, c=15 the estimate is 15, the distances are 5, 5 and 0, and c is
// returned. The tie order is part of the format; changing it would decode other pixels.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

std::string EncodePng(std::span<const uint32_t> px, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        px.size() != size_t(width) * size_t(height))
        return {};
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = px[size_t(y) * size_t(width) + size_t(x)];
            raw.push_back(char(v >> 16));
            raw.push_back(char(v >> 8));
            raw.push_back(char(v));
        }
    }
    // size goes in as the room available and comes back as the bytes written, hence the resize
    // after the call.
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return {};
    z.resize(size);
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    PutBe32(ihdr, uint32_t(width));
    PutBe32(ihdr, uint32_t(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    return out;
}

bool DecodePng(std::span<const uint8_t> data, Pixels& out, std::string* error) {
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0)
        return Fail(error, "signature: not a PNG file");
    size_t pos = 8;
    uint32_t width = 0, height = 0;
    int colorType = -1;
    std::vector<uint32_t> palette;
    std::string z;
    bool ended = false;
    while (!ended) {
        // pos never passes data.size(), so the subtraction can't wrap. Twelve bytes are the
        // length, type and CRC of an empty chunk.
        if (data.size() - pos < 12) return Fail(error, "chunk: cut short");
        const uint32_t len = BeAt(&data[pos]);
        // Subtracting keeps a huge len from overflowing a sum. With 45 bytes and pos at 33, 12
        // remain, so any len above 0 is refused.
        if (len > data.size() - pos - 12) return Fail(error, "chunk: length past the end");
        const char* type = reinterpret_cast<const char*>(&data[pos + 4]);
        const uint8_t* body = &data[pos + 8];
        if (crc32(0, &data[pos + 4], uInt(len + 4)) != BeAt(body + len)) return Fail(error, "chunk: bad CRC");
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len != 13) return Fail(error, "IHDR: length");
            width = BeAt(body);
            height = BeAt(body + 4);
            colorType = body[9];
            // The product is taken in 64 bits, and this check bounds the buffers allocated below.
            if (width == 0 || height == 0 || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide) ||
                uint64_t(width) * height > uint64_t(kMaxPixels))
                return Fail(error, "IHDR: size");
            if (body[8] != 8 || (colorType != 0 && colorType != 2 && colorType != 3) || body[10] || body[11] ||
                body[12])
                return Fail(error, "IHDR: only 8-bit grey, RGB or palette images without interlacing are read");
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (len % 3 || len > 768) return Fail(error, "PLTE: length");
            for (uint32_t i = 0; i < len; i += 3)
                palette.push_back((uint32_t(body[i]) << 16) | (uint32_t(body[i + 1]) << 8) | body[i + 2]);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed stream may be split between IDAT chunks at any byte, so the pieces
            // are joined before inflating.
            z.append(reinterpret_cast<const char*>(body), len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        pos += size_t(len) + 12;
    }
    if (colorType < 0) return Fail(error, "IHDR: missing");
    const size_t channels = colorType == 2 ? 3 : 1;
    const size_t rowBytes = size_t(width) * channels;
    // One filter byte precedes each row: a 3×2 RGB image needs 2 * (9 + 1) = 20 bytes.
    std::vector<uint8_t> raw(size_t(height) * (rowBytes + 1));
    uLongf rawSize = uLongf(raw.size());
    // Data inflating to more than raw holds makes uncompress fail; the size comparison catches
    // data that ends early.
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())) != Z_OK ||
        rawSize != raw.size())
        return Fail(error, "IDAT: bad or short image data");
    std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
    Pixels result;
    result.width = int32_t(width);
    result.height = int32_t(height);
    result.px.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &raw[y * (rowBytes + 1)];
        const uint8_t filter = line[0];
        if (filter > 4) return Fail(error, "IDAT: bad row filter");
        for (size_t i = 0; i < rowBytes; ++i) {
            // Neighbours are the same channel one pixel back, not simply the previous byte. Left
            // of the first pixel and above the first row they count as 0.
            const int a = i >= channels ? cur[i - channels] : 0, b = prev[i],
                      c = i >= channels ? prev[i - channels] : 0;
            const uint8_t v = line[1 + i];
            // The casts wrap sums modulo 256 as the filters require, but the average is taken in
            // int: 200 and 100 give 150.
            switch (filter) {
                case 0: cur[i] = v; break;
                case 1: cur[i] = uint8_t(v + a); break;
                case 2: cur[i] = uint8_t(v + b); break;
                case 3: cur[i] = uint8_t(v + (a + b) / 2); break;
                default: cur[i] = uint8_t(v + Paeth(a, b, c)); break;
            }
        }
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t rgb;
            if (colorType == 2)
                rgb = (uint32_t(cur[x * 3]) << 16) | (uint32_t(cur[x * 3 + 1]) << 8) | cur[x * 3 + 2];
            else if (colorType == 0)
                rgb = cur[x] * 0x010101u;
            else if (cur[x] < palette.size())
                rgb = palette[cur[x]];
            else
                return Fail(error, "IDAT: palette index past PLTE");
            result.px[size_t(y) * width + x] = 0xFF000000u | rgb;
        }
        prev.swap(cur);
    }
    // Assigned only once every row has decoded, so a failure leaves the caller's image untouched.
    out = std::move(result);
    return true;
}

}  // namespace platform::imaging
