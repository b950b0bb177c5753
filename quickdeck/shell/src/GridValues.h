// The horizontal grid the gauge and the graph share: values from the step below the minimum upwards,
// those whose y lies strictly between the top and the bottom.
#pragma once
#include <cmath>

namespace screen_grid {

// A grid of more lines than this is a range no screen sets; it is not walked line by line for ever.
inline constexpr int kMaxLines = 10000;

// each(value, y) for every grid value strictly inside (top, bottom), lowest value first.
template <typename Each>
void ForEachValue(double min, double step, int top, int bottom, double pixelsPerUnit, int yOfZero, Each each) {
    if (!(step > 0) || !std::isfinite(min) || !std::isfinite(pixelsPerUnit) || !(pixelsPerUnit < 0)) return;
    const double first = std::floor(min / step) * step;
    for (int i = 0; i < kMaxLines; ++i) {
        const double v = first + i * step;
        const int y = int(v * pixelsPerUnit) + yOfZero;
        if (y >= bottom) continue;
        if (y <= top) break;
        each(v, y);
    }
}

}  // namespace screen_grid
