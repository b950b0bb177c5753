// Device-independent pixels to 32-bit pixels.
#include "platform/bytes.h"
#include "platform/imaging/imagecodec.h"

namespace platform::imaging {

namespace {

// One colour channel of 16/32-bit data: its mask's lowest set bit and the length of the run of set bits
// from there. Worked out once per image.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        uint32_t run = m >> shift;
        while (bits < 32 - shift && ((run >> bits) & 1)) ++bits;
    }
    // Scaled to 8 bits; the high bits are replicated into the low ones so full scale maps to 255.
    // A mask with gaps gives some colour, never more than 8 bits of it.
    uint32_t operator()(uint32_t v) const {
        if (!mask) return 0;
        uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return (c >> (bits - 8)) & 0xFFu;
        uint32_t out = 0;
        int filled = 0;
        while (filled < 8) {
            out = (out << bits) | c;
            filled += bits;
        }
        return (out >> (filled - 8)) & 0xFFu;
    }
};

}  // namespace

bool DecodeDib(const DibLayout& layout, std::span<const uint8_t> bits, Pixels& out) {
    const int64_t absH = layout.height < 0 ? -int64_t(layout.height) : layout.height;
    if (layout.width <= 0 || absH <= 0 || layout.width > kMaxSide || absH > kMaxSide ||
        int64_t(layout.width) * absH > kMaxPixels)
        return false;
    const int bc = layout.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
    if (layout.compression != kBiRgb && !(layout.compression == kBiBitfields && (bc == 16 || bc == 32))) return false;
    const size_t stride = DibLayout::Stride(layout.width, bc);
    if (bits.size() / stride < size_t(absH)) return false;
    uint32_t masks[3] = {layout.masks[0], layout.masks[1], layout.masks[2]};
    if (layout.compression == kBiRgb) {
        if (bc == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const size_t n = layout.colors.size();
    const int w = layout.width;
    Pixels p;
    p.width = w;
    p.height = int32_t(absH);
    p.px.assign(size_t(w) * size_t(absH), 0);
    for (int64_t row = 0; row < absH; ++row) {
        // Bottom-up data stores the last row first.
        const int64_t y = layout.height < 0 ? row : absH - 1 - row;
        const uint8_t* src = bits.data() + stride * size_t(row);
        uint32_t* dst = p.px.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            uint32_t c = 0;
            switch (bc) {
                case 1:
                case 4:
                case 8: {
                    uint32_t idx;
                    if (bc == 1)
                        idx = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    else if (bc == 4)
                        idx = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
                    else
                        idx = src[x];
                    c = idx < n ? (layout.colors[idx] & 0xFFFFFFu) : 0;
                    break;
                }
                case 16: {
                    const uint32_t v = LoadLe16(src + 2 * x);
                    c = (red(v) << 16) | (green(v) << 8) | blue(v);
                    break;
                }
                case 24:
                    c = uint32_t(src[3 * x]) | (uint32_t(src[3 * x + 1]) << 8) | (uint32_t(src[3 * x + 2]) << 16);
                    break;
                case 32: {
                    const uint32_t v = LoadLe32(src + 4 * x);
                    c = (red(v) << 16) | (green(v) << 8) | blue(v);
                    break;
                }
            }
            dst[x] = 0xFF000000u | c;
        }
    }
    out = std::move(p);
    return true;
}

}  // namespace platform::imaging
