// Internal: pixel surfaces, colour conversion and the raster-operation truth tables.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"

namespace platform::gui {
class Window;
}

namespace platform::gui::detail {

// Pixels are 0xFFRRGGBB (QImage::Format_RGB32); raster operations touch the low 24 bits only.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

constexpr uint32_t ToPixel(COLORREF c) { return kOpaque | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
constexpr COLORREF ToColorRef(uint32_t p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

// Nearest of black and white, for drawing into monochrome surfaces.
constexpr uint32_t ToMono(uint32_t p) {
    uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return sum >= 384 ? kWhite : kBlack;
}

struct Surface {
    int width = 0;
    int height = 0;
    bool mono = false;
    std::vector<uint32_t> px;
    // Called with the device rectangle that drawing changed (windows refresh their widget).
    std::function<void(const Rect&)> changed;
    // Window whose client area this is (nullptr for bitmaps).
    Window* window = nullptr;

    Surface() = default;
    Surface(int w, int h, bool m, uint32_t fill = kBlack) : width(w), height(h), mono(m), px(size_t(w) * h, fill) {}
    uint32_t* Row(int y) { return px.data() + size_t(y) * width; }
    const uint32_t* Row(int y) const { return px.data() + size_t(y) * width; }
    Rect Bounds() const { return {0, 0, width, height}; }
    void Changed(const Rect& r) {
        if (changed) changed(r);
    }
    // Keeps the overlapping part of the old pixels; new area is filled with fill.
    void Resize(int w, int h, uint32_t fill) {
        std::vector<uint32_t> n(size_t(w) * h, fill);
        for (int y = 0; y < std::min(h, height); ++y)
            for (int x = 0; x < std::min(w, width); ++x) n[size_t(y) * w + x] = px[size_t(y) * width + x];
        px.swap(n);
        width = w;
        height = h;
    }
};

// ROP2: the pen P combined with the destination D.
inline uint32_t Rop2(int rop, uint32_t p, uint32_t d) {
    uint32_t r;
    switch (rop) {
        case R2_BLACK: r = 0; break;
        case R2_NOTMERGEPEN: r = ~(p | d); break;
        case R2_MASKNOTPEN: r = ~p & d; break;
        case R2_NOTCOPYPEN: r = ~p; break;
        case R2_MASKPENNOT: r = p & ~d; break;
        case R2_NOT: r = ~d; break;
        case R2_XORPEN: r = p ^ d; break;
        case R2_NOTMASKPEN: r = ~(p & d); break;
        case R2_MASKPEN: r = p & d; break;
        case R2_NOTXORPEN: r = ~(p ^ d); break;
        case R2_NOP: r = d; break;
        case R2_MERGENOTPEN: r = ~p | d; break;
        case R2_MERGEPEN: r = p | d; break;
        case R2_MERGEPENNOT: r = p | ~d; break;
        case R2_WHITE: r = 0xFFFFFFu; break;
        default: r = p; break;  // R2_COPYPEN and anything unknown
    }
    return r | kOpaque;
}

// Ternary raster operation: bit (P<<2 | S<<1 | D) of the code's truth table gives the result.
inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
        case 0xCC: return s | kOpaque;
        case 0x88: return (s & d) | kOpaque;
        case 0xEE: return (s | d) | kOpaque;
        case 0x66: return (s ^ d) | kOpaque;
        case 0x33: return ~s | kOpaque;
        case 0x55: return ~d | kOpaque;
        case 0xF0: return p | kOpaque;
        case 0x5A: return (p ^ d) | kOpaque;
        case 0x00: return kBlack;
        case 0xFF: return kWhite;
        default: break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r | kOpaque;
}
constexpr bool Rop3UsesSource(uint8_t c) { return ((c >> 2) & 0x33) != (c & 0x33); }
constexpr bool Rop3UsesPattern(uint8_t c) { return ((c >> 4) & 0x0F) != (c & 0x0F); }

}  // namespace platform::gui::detail
