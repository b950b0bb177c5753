// BMP files.
#include "platform/bytes.h"
#include "platform/imaging/imagecodec.h"

namespace platform::imaging {

// Parses the headers of an in-memory BMP into a DibLayout, finds the palette and pixel rows, and
// leaves the unpacking to DecodeDib. The checks build on each other, so their order matters:
// header length before header fields, bit count before the palette shift, width and height before
// ImageSize. Failures go through one lambda that sets the message and returns false; out is
// touched only by DecodeDib at the end.
bool ReadBmp(std::span<const uint8_t> data, Pixels& out, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    if (data.size() < 14 + 12)
        return fail("file too short for a bitmap header (" + std::to_string(data.size()) + " bytes)");
    if (data[0] != 'B' || data[1] != 'M') return fail("bad signature (not \"BM\")");
    const uint32_t offBits = LoadLe32(&data[10]);
    const uint8_t* h = &data[14];
    const uint32_t hsize = LoadLe32(h);
    DibLayout info;
    // palOffset counts from the start of the file; entries take 3 bytes after a 12-byte header, 4
    // after the longer ones.
    size_t palEntry = 4, palOffset;
    uint32_t clrUsed = 0;
    if (hsize == 12) {
        info.width = LoadLe16(h + 4);
        info.height = int16_t(LoadLe16(h + 6));
        if (LoadLe16(h + 8) != 1) return fail("planes must be 1");
        info.bitCount = LoadLe16(h + 10);
        palEntry = 3;
        palOffset = 14 + 12;
    } else if (hsize >= 40 && hsize <= 124) {
        if (data.size() < 14 + size_t(hsize))
            return fail("info header size " + std::to_string(hsize) + " runs past the end of the file");
        info.width = int32_t(LoadLe32(h + 4));
        info.height = int32_t(LoadLe32(h + 8));
        if (LoadLe16(h + 12) != 1) return fail("planes must be 1");
        info.bitCount = LoadLe16(h + 14);
        info.compression = LoadLe32(h + 16);
        clrUsed = LoadLe32(h + 32);
        palOffset = 14 + size_t(hsize);
        if (info.compression == kBiBitfields) {
            // Headers from V2 (52 bytes) on hold the masks; a shorter one is followed by them.
            const uint8_t* m = h + 40;
            // With a 40-byte header the masks lie at offsets 54 to 65, and a palette would start
            // at 66.
            if (hsize < 52) {
                if (data.size() < palOffset + 12) return fail("bit-field masks run past the end of the file");
                m = &data[palOffset];
                palOffset += 12;
            }
            for (int i = 0; i < 3; ++i) info.masks[i] = LoadLe32(m + 4 * i);
        }
    } else {
        return fail("unsupported info header size " + std::to_string(hsize));
    }
    const int bc = info.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
        return fail("unsupported bit count " + std::to_string(bc));
    if (info.compression != kBiRgb && !(info.compression == kBiBitfields && (bc == 16 || bc == 32)))
        return fail("unsupported compression " + std::to_string(info.compression));
    if (info.width <= 0 || info.width > kMaxSide) return fail("bad width " + std::to_string(info.width));
    // Widened before negating, since the lowest int32_t has no positive counterpart.
    const int64_t absH = info.height < 0 ? -int64_t(info.height) : info.height;
    if (absH == 0 || absH > kMaxSide) return fail("bad height " + std::to_string(info.height));
    // Two sides of 32767 pass the separate limits, yet their product is about 2^30 pixels, over
    // the 2^26 allowed.
    if (int64_t(info.width) * absH > kMaxPixels) return fail("image too large");
    if (hsize == 12 && info.height < 0) return fail("bad height " + std::to_string(info.height));
    if (bc <= 8) {
        // A count of 0 means the full palette, 16 entries at 4 bits; a shorter one is accepted, as
        // DecodeDib paints indices past it black.
        const uint32_t n = clrUsed ? clrUsed : (1u << bc);
        if (n > (1u << bc))
            return fail("palette size " + std::to_string(clrUsed) + " exceeds " + std::to_string(1u << bc));
        if (palOffset + size_t(n) * palEntry > data.size()) return fail("palette runs past the end of the file");
        info.colors.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* q = &data[palOffset + i * palEntry];
            info.colors.push_back(uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16));
        }
    }
    const size_t need = info.ImageSize();
    // offBits is compared with the size first, so the subtraction cannot wrap.
    if (offBits < 14 + 12 || offBits > data.size() || data.size() - offBits < need)
        return fail("pixel data (offset " + std::to_string(offBits) + ", " + std::to_string(need) +
                    " bytes) lies outside the file (" + std::to_string(data.size()) + " bytes)");
    if (!DecodeDib(info, data.subspan(offBits, need), out)) return fail("unreadable pixel data");
    if (error) error->clear();
    return true;
}

}  // namespace platform::imaging
