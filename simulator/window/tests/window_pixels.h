// The window tests' view of pictures: a bitmap's pixels in a rectangle as RGB, the form goldens take.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"

namespace simtest {

// A bitmap's pixels in a rectangle as RGB (0xRRGGBB), rows top-down.
inline std::vector<uint32_t> RgbPixels(const platform::gui::Bitmap& b, const platform::Rect& r) {
    std::vector<uint32_t> px;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const platform::gui::COLORREF c = b.GetPixel(x, y);
            px.push_back(uint32_t(platform::gui::GetRValue(c)) << 16 | uint32_t(platform::gui::GetGValue(c)) << 8 |
                         platform::gui::GetBValue(c));
        }
    return px;
}

}  // namespace simtest
