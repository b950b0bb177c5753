// Axis conversions, tick choice, drag rescaling and the plot geometry functions.
#include "soundkit/AxisScale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayBase.h"
#include "soundkit/DrawSurface.h"

using platform::Point;
using platform::Rect;

namespace {

// A pixel offset truncated toward zero, limited to lo..hi before it becomes an int (so far values and
// NaN never overflow).
int LimitedPixel(double base, double offset, int lo, int hi) {
    // The fraction is dropped from the offset before the base is added, so rounding goes toward
    // the axis's starting edge: base 10 with offset 7.9 gives 17, and with -7.9 gives 3.
    const double v = base + std::trunc(offset);
    // Written as a negated test because every comparison with NaN is false: NaN lands on lo here
    // instead of reaching the cast.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

}  // namespace

int AxisScale::ValueToX(double value, const AxisScale& a) {
    return LimitedPixel(a.rect.left, (value - a.minimum) * a.scale, a.rect.left - 100, a.rect.right + 100);
}

// Pixels grow downward while values grow upward, so the offset from the bottom edge is negated.
int AxisScale::ValueToY(double value, const AxisScale& a) {
    return LimitedPixel(a.rect.bottom, -((value - a.minimum) * a.scale), a.rect.top - 100, a.rect.bottom + 100);
}

// The inverse of ValueToX without its limits: an x outside the area gives a value outside the axis
// range. The scale must not be zero.
double AxisScale::XToValue(int x, const AxisScale& a) { return (x - a.rect.left) / a.scale + a.minimum; }
double AxisScale::YToValue(int y, const AxisScale& a) { return (a.rect.bottom - y) / a.scale + a.minimum; }

Point AxisScale::ValueToPoint(double x, double y, const AxisScale& xAxis, const AxisScale& yAxis) {
    return {ValueToX(x, xAxis), ValueToY(y, yAxis)};
}

// The result is the new maximum only; the caller has to store it and recompute span and scale.
// Cases that cannot be rescaled still return true, with the present maximum in out.
bool AxisScale::DragScale(int x, int y, int zeroX, int zeroY, double value, const AxisScale& a, double* out) {
    const Rect& r = a.rect;
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) return false;
    double result = a.maximum;
    // The pointer beyond the fixed point shrinks the axis towards its far end (r of the way there).
    auto beyond = [&](double d, double fraction) {
        // d / scale is the length past the fixed point in data units at the present scale; a
        // fraction of 0.5 doubles it. At 1 the divisor would be zero, so the present length is
        // returned.
        return fraction >= 1 ? d / a.scale : d / (a.scale * (1 - fraction));
    };
    if (a.horizontal) {
        // Without negative values the left edge is the fixed point. With minimum 0, a width of 200
        // pixels and value 50 dragged to 100 pixels from the left, 2 pixels per unit result and
        // the new maximum is 100.
        if (a.minimum >= 0) {
            // A grab at the minimum itself cannot be moved (no division by a zero distance).
            if (x != r.left && value != a.minimum)
                result = (r.right - r.left) / (static_cast<double>(x - r.left) / (value - a.minimum)) + a.minimum;
        } else if (x != zeroX) {
            const double d = r.right - zeroX;
            // The pointer is on the value's own side of zero, so its distance from zero divided by
            // the value gives the new pixels per unit. With zero at 100, the right edge at 300 and
            // value 10 dragged to 150, that is 5, and the maximum becomes 200 / 5 = 40.
            if ((value >= 0 && x > zeroX) || (value < 0 && x < zeroX)) {
                if (value != 0) result = d / (static_cast<double>(x - zeroX) / value);
            } else if (value >= 0) {
                // Here x lies between the left edge and zeroX, so the divisor cannot be zero and
                // the fraction runs from just above 0 to 1.
                result = beyond(d, static_cast<double>(x - zeroX) / (r.left - zeroX));
            } else {
                result = beyond(d, static_cast<double>(x - zeroX) / d);
            }
        }
    } else if (a.minimum <= 0 && a.maximum > 0 && y != zeroY) {
        // The vertical case mirrors the horizontal one with the signs turned, as positive values
        // lie above zeroY. An axis that does not reach zero or has no positive part keeps its
        // maximum.
        const double d = zeroY - r.top;
        if ((value >= 0 && y < zeroY) || (value < 0 && y > zeroY)) {
            if (value != 0) result = d / (static_cast<double>(zeroY - y) / value);
        } else if (value >= 0) {
            result = beyond(d, static_cast<double>(zeroY - y) / (zeroY - r.bottom));
        } else {
            result = beyond(d, static_cast<double>(zeroY - y) / d);
        }
    }
    *out = result;
    return true;
}

bool AxisScale::HitTestLabels(const AxisScale& a, int x, int y) {
    for (const LabelZone& z : a.labelZones)
        if (z.active && x >= z.rect.left && x <= z.rect.right && y >= z.rect.top && y <= z.rect.bottom) return true;
    return false;
}

// The span written as s x 10^e with s in 10..100 (1..100 for whole numbers); the largest step of 1, 2, 5,
// 10, 20 or 50 x 10^e that leaves room for the labels.
void DrawSurface::ComputeAxisTicks(AxisScale& axis, int fontType, const platform::gui::DeviceContext* dc) const {
    // A zero or negative span becomes the smallest normal number, so the scaling loops below have
    // something to multiply and come to an end.
    double s = std::clamp(axis.span, DBL_MIN, DBL_MAX);
    int e = 0;
    while (s >= 100) {
        ++e;
        s *= 0.1;
        // The exponent is capped so that the powers of ten computed from it stay finite; setting s
        // to 1 also ends the loop.
        if (e >= 306) {
            e = 306;
            s = 1;
        }
    }
    if (!axis.wholeNumbers) {
        while (s < 10) {
            --e;
            s *= 10;
            if (e <= -305) {
                e = -305;
                s = 100;
            }
        }
    }
    // One decimal for each power of ten below one, at most 8. A span of 0.5 becomes 50 x 10^-2 and
    // gets 2 decimals.
    axis.decimals = (axis.wholeNumbers || e >= 0) ? 0 : e > -8 ? -e : 8;

    const int length = axis.horizontal ? PlotGeometry::RectWidth(axis.rect) : PlotGeometry::RectHeight(axis.rect);
    int labelSize = 0;
    if (axis.measureLabels) {
        WString sample;
        // The sample is negative so that the minus sign is counted in the label's width.
        sample.SetDouble(-std::pow(10.0, e), static_cast<int>(axis.decimals), true);
        labelSize = dc ? GetStringWidth(sample, *dc) : 1;
    } else if (IZarvoAppearanceServices* a = GetAppearanceServices()) {
        int16_t h = 0;
        a->GetFontHeight(static_cast<uint32_t>(fontType), &h);
        labelSize = h;
    }
    // A font the host does not know leaves the height unset: count such labels as one pixel.
    labelSize = std::max(labelSize, 1);
    // Labels may fill about half the axis: 400 pixels with labels of 40 allow 5 intervals. The
    // limits keep very short and very long axes between 3 and 20.
    const int most = std::clamp((length / 2) / labelSize, 3, 20);

    static constexpr struct {
        double step;
        int minor;
    } kCandidates[] = {{1, 5}, {2, 4}, {5, 5}, {10, 5}, {20, 4}, {50, 5}};
    double m = 50;
    axis.minorDivisions = 5;
    for (const auto& c : kCandidates) {
        // The steps are tried in ascending order, so the first that fits is the finest. For s = 50
        // and at most 5 intervals, 1, 2 and 5 give 50, 25 and 10, and step 10 is taken.
        if (std::floor(s / c.step) <= most) {
            m = c.step;
            axis.minorDivisions = c.minor;
            break;
        }
    }
    axis.tickCount = static_cast<int>(std::floor(s / m)) + 1;
    axis.tickStep = m * std::pow(10.0, e);
    // Rounded down to a multiple of the step, so the first tick can lie below the minimum: minimum
    // 0.25 with step 0.1 starts at 0.2.
    axis.firstTick = std::floor(axis.minimum / axis.tickStep) * axis.tickStep;
    // Reached when a whole-number axis spans less than 1, since s is not scaled up for those.
    if (axis.tickCount < 2) {
        axis.tickCount = 2;
        axis.tickStep = axis.span * 0.02;
    }
}

// ---- Plot geometry -----------------------------------------------------------------------------------------------

namespace PlotGeometry {

int RectWidth(const Rect& r) { return DisplayBase::RectWidth(r); }
int RectHeight(const Rect& r) { return DisplayBase::RectHeight(r); }
int Midpoint(int a, int b) { return DisplayBase::Midpoint(a, b); }
Point RectCenter(const Rect& r) { return DisplayBase::RectCenter(r); }

void CenterRectOn(Rect& moved, const Rect& on) {
    const Point a = RectCenter(moved), b = RectCenter(on);
    moved.Offset(b.x - a.x, b.y - a.y);
}

// Fractions outside 0..1 stop at the edges, and NaN fails both tests and gives the left edge.
int FractionToX(double fraction, const Rect& r) {
    if (fraction >= 1) return r.right;
    if (fraction > 0) return r.left + static_cast<int>(fraction * (r.right - r.left));
    return r.left;
}

int FractionToY(double fraction, const Rect& r) {
    if (fraction >= 1) return r.bottom;
    if (fraction > 0) return r.top + static_cast<int>(fraction * (r.bottom - r.top));
    return r.top;
}

Point ClampPointToRect(const Rect& r, Point p) {
    DisplayBase::ClampPointToRect(r, p);
    return p;
}

void NormalizeRect(Rect& r) {
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    if (r.right < r.left) std::swap(r.left, r.right);
}

// A GDI region leaves out its right and bottom edges, so both are moved out by one to keep them
// inside.
platform::gui::Region CreateInclusiveRectRegion(Rect r) {
    return platform::gui::Region(Rect{r.left, r.top, r.right + 1, r.bottom + 1});
}

void SwapInts(int& a, int& b) { DisplayBase::SwapInts(a, b); }

}  // namespace PlotGeometry
