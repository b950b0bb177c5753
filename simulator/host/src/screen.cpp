// Frame unpacking and the LCD's palette.
#include "ostro/screen.h"

#include <algorithm>
#include <cstring>

namespace ostro {

// Unpacks two-bit LCD pixels, four to a byte with the leftmost in the top bits, into one byte per
// pixel holding 0 to 3, and makes a four-colour palette that darkens by 15 per contrast step,
// clamped to 0 to 255. Both unpackers go through SplitBytes and its 256-entry table.
std::array<Rgb, 4> LcdPalette(int contrast) {
    const int a = -15 * contrast;
    auto c = [a](int base) { return static_cast<uint8_t>(std::clamp(a + base, 0, 255)); };
    return {Rgb{c(210), c(225), c(210)}, Rgb{c(195), c(210), c(195)}, Rgb{c(90), c(95), c(90)}, Rgb{c(0), c(0), c(0)}};
}

namespace {

// Four pixels of one byte, bits 7-6 first, as one 32-bit store.
struct SplitTable {
    uint32_t quad[256];
    SplitTable() {
        for (int b = 0; b < 256; ++b) {
            const uint8_t px[4] = {uint8_t(b >> 6 & 3), uint8_t(b >> 4 & 3), uint8_t(b >> 2 & 3), uint8_t(b & 3)};
            std::memcpy(&quad[b], px, 4);
        }
    }
};
const SplitTable kSplit;

void SplitBytes(const uint8_t* bytes, int count, uint8_t* pixels) {
    for (int i = 0; i < count; ++i) std::memcpy(pixels + 4 * i, &kSplit.quad[bytes[i]], 4);
}

}  // namespace

void UnpackFrame(const uint8_t* frame, const uint8_t* overlay, int overlayRow, uint8_t* pixels) {
    SplitBytes(frame, kLcdFrameBytes, pixels);
    if (!overlay) return;
    uint8_t merged[kLcdBytesPerRow];
    for (int r = 0; r < kPointerLayerRows; ++r) {
        const int row = overlayRow + r;
        // Overlay rows that fall off the screen are skipped, so overlayRow may lie partly or
        // wholly outside it.
        if (row < 0 || row >= kLcdHeight) continue;
        const uint8_t* src = frame + row * kLcdBytesPerRow;
        const uint8_t* over = overlay + r * kLcdBytesPerRow;
        for (int i = 0; i < kLcdBytesPerRow; ++i) merged[i] = src[i] | over[i];
        SplitBytes(merged, kLcdBytesPerRow, pixels + row * kLcdWidth);
    }
}

void UnpackPage(const uint8_t* page, int width, int height, uint8_t* pixels) {
    const long count = long(width) * height;
    SplitBytes(page, static_cast<int>(count / 4), pixels);
    // Rows are packed without padding, so only the page's end can leave a partial byte: for 5
    // pixels the table does 4 and the last is page[1] >> 6.
    for (long i = count / 4 * 4; i < count; ++i) pixels[i] = page[i / 4] >> (6 - 2 * (i % 4)) & 3;
}

}  // namespace ostro
