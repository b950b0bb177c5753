// The LCD as the shell paints it: the firmware's two-bit frame buffer (240 rows of 80 bytes, leftmost
// pixel in bits 7-6, 0 the lightest grey) unpacked into one byte a pixel, with the pointer layer ORed in
// while the cursor is over the LCD, and the four greys of the contrast setting.
#pragma once
#include <array>
#include <cstdint>

namespace ostro {

inline constexpr int kLcdWidth = 320;
inline constexpr int kLcdHeight = 240;
inline constexpr int kLcdBytesPerRow = 80;
inline constexpr int kLcdFrameBytes = kLcdBytesPerRow * kLcdHeight;  // 19200
inline constexpr int kPointerLayerRows = 16;
inline constexpr int kPointerLayerBytes = kLcdBytesPerRow * kPointerLayerRows;  // 1280

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The four greys for contrast c (a signed setting of the application): each channel shifted by -15 c
// and clamped to 0..255.
std::array<Rgb, 4> LcdPalette(int contrast);

// One frame into 320 x 240 pixel values 0..3. `overlay` (1280 bytes covering 16 rows from `overlayRow`;
// null for none) is ORed into the frame's bytes before they are split; rows outside the LCD are left out.
void UnpackFrame(const uint8_t* frame, const uint8_t* overlay, int overlayRow, uint8_t* pixels);

// A page of the simulated printer (w x h pixels, four a byte) into one byte a pixel.
void UnpackPage(const uint8_t* page, int width, int height, uint8_t* pixels);

}  // namespace ostro
