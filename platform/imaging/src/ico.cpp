// ICO and CUR files.
#include <algorithm>
#include <cstdlib>

#include "platform/bytes.h"
#include "platform/imaging/imagecodec.h"

namespace platform::imaging {

// Picks one directory entry of an icon or cursor file and turns it into pixels plus a per-pixel
// transparency map. The directory is checked and scored first, then the chosen entry's byte range.
// A PNG stream is handed back as a view into data, so the caller must keep those bytes alive.
// Otherwise pos walks past header, palette and colour rows to the AND mask, with DecodeDib
// unpacking the colours. The result grows in a local icon that is moved to out on success, so a
// failure leaves out as it was.
bool ReadIco(std::span<const uint8_t> data, int size, IconImage& out, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    if (data.size() < 6) return fail("file too short for an icon directory");
    const uint16_t type = LoadLe16(&data[2]), count = LoadLe16(&data[4]);
    if (LoadLe16(&data[0]) != 0 || (type != 1 && type != 2))
        return fail("bad icon directory (type " + std::to_string(type) + ")");
    if (count == 0) return fail("no images");
    if (data.size() < 6 + size_t(count) * 16)
        return fail("directory of " + std::to_string(count) + " entries runs past the end of the file");
    // The entry closest to the wanted size, the deeper one on a tie.
    int best = -1;
    int64_t bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &data[6 + 16 * size_t(i)];
        const int w = e[0] ? e[0] : 256;
        // In a cursor these bytes hold the hot spot's y, not a depth, so equal widths there keep
        // the earlier entry.
        const int bits = type == 1 ? LoadLe16(e + 6) : 0;
        // One pixel of width outweighs a depth of 32. For size 32, a 32-wide 8-bit entry scores
        // -8, a 32-bit one -32 and wins; a 33-wide 32-bit entry scores 32.
        const int64_t score = std::abs(int64_t(w) - size) * 64 - bits;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const uint8_t* e = &data[6 + 16 * size_t(best)];
    const uint32_t len = LoadLe32(e + 8), off = LoadLe32(e + 12);
    // off is tested first so the subtraction cannot wrap; 8 bytes are needed for the signature
    // comparison below.
    if (off > data.size() || len > data.size() - off || len < 8)
        return fail("image " + std::to_string(best) + " lies outside the file");
    IconImage icon;
    icon.index = best;
    if (type == 2) {
        icon.hotX = LoadLe16(e + 4);
        icon.hotY = LoadLe16(e + 6);
    }
    const std::span<const uint8_t> img = data.subspan(off, len);
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::equal(png, png + 8, img.begin())) {
        icon.png = img;
        out = std::move(icon);
        if (error) error->clear();
        return true;
    }
    const uint32_t hsize = LoadLe32(img.data());
    if (hsize < 40 || hsize > img.size()) return fail("bad image header size " + std::to_string(hsize));
    DibLayout info;
    info.width = int32_t(LoadLe32(&img[4]));
    const int32_t h2 = int32_t(LoadLe32(&img[8]));
    info.bitCount = LoadLe16(&img[14]);
    info.compression = LoadLe32(&img[16]);
    const uint32_t clrUsed = LoadLe32(&img[32]);
    if (info.width <= 0 || info.width > 256 || h2 <= 0 || h2 > 512) return fail("bad image size");
    info.height = h2 / 2;  // colour image and AND mask, stacked
    // A stacked height of 1 passes the test above but halves to 0.
    if (info.height <= 0) return fail("bad image size");
    const int bc = info.bitCount;
    if ((bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) || info.compression != kBiRgb)
        return fail("unsupported image format (" + std::to_string(bc) + " bits, compression " +
                    std::to_string(info.compression) + ")");
    size_t pos = hsize;
    if (bc <= 8) {
        const uint32_t n = clrUsed ? clrUsed : (1u << bc);
        if (n > (1u << bc) || pos + 4 * size_t(n) > img.size()) return fail("bad palette");
        for (uint32_t i = 0; i < n; ++i) info.colors.push_back(LoadLe32(&img[pos + 4 * i]) & 0xFFFFFFu);
        pos += 4 * size_t(n);
    }
    // Mask rows are 1 bit per pixel padded to 4 bytes: 48 pixels take 8 bytes.
    const size_t xorSize = info.ImageSize(), andStride = DibLayout::Stride(info.width, 1);
    if (pos + xorSize > img.size()) return fail("image bits run past the end of the file");
    const std::span<const uint8_t> xorBits = img.subspan(pos, xorSize);
    if (!DecodeDib(info, xorBits, icon.color)) return fail("unreadable image bits");
    pos += xorSize;
    const int w = info.width, h = info.height;
    // 32-bit images with any alpha are masked by it; the rest by the AND mask, whose missing rows keep
    // their pixels.
    bool hasAlpha = false;
    // Rows of 32-bit pixels have no padding, so the alpha bytes sit at a fixed step of 4 through
    // the whole image.
    if (bc == 32)
        for (size_t i = 0; i < size_t(w) * size_t(h) && !hasAlpha; ++i) hasAlpha = xorBits[4 * i + 3] != 0;
    icon.clear.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t row = size_t(h - 1 - y);  // both images are stored bottom-up
            bool clear;
            if (hasAlpha) {
                clear = xorBits[4 * (row * size_t(w) + size_t(x)) + 3] < 128;
                // Pixels cleared by the AND mask keep their decoded colour; only this branch
                // blackens them.
                if (clear) icon.color.px[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u;
            } else {
                const size_t at = pos + row * andStride + size_t(x >> 3);
                // The leftmost pixel is the top bit: x = 10 reads bit 5 of the row's second byte.
                clear = at < img.size() && ((img[at] >> (7 - (x & 7))) & 1);
            }
            icon.clear[size_t(y) * size_t(w) + size_t(x)] = clear;
        }
    out = std::move(icon);
    if (error) error->clear();
    return true;
}

}  // namespace platform::imaging
