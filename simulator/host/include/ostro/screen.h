// The LCD as the shell paints it: the firmware's two-bit frame buffer (240 rows of 80 bytes, leftmost
// pixel in bits 7-6, 0 the lightest grey) unpacked into one byte a pixel, with the pointer layer ORed in
// while the cursor is over the LCD, and the four greys of the contrast setting.
#pragma once
#include <array>
#include <cstdint>

#include "fw/platform/kernel.h"

namespace ostro {

// The firmware's own geometry of the screen and the pointer layer, under the names the shell uses.
inline constexpr int kLcdWidth = fw::kLcdWidth;
inline constexpr int kLcdHeight = fw::kLcdHeight;
inline constexpr int kLcdBytesPerRow = fw::kLcdStride;
inline constexpr int kLcdFrameBytes = static_cast<int>(fw::kFrameBufferBytes);
inline constexpr int kPointerLayerRows = fw::kPointerLayerRows;
inline constexpr int kPointerLayerBytes = static_cast<int>(fw::kPointerLayerBytes);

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
