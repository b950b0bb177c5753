// Graph axes: mapping, ticks, labels, grid, title layout, zoom and drag arithmetic.
#include <algorithm>
#include <cmath>

#include "fw/apps/graph_axis.h"

namespace fw {

// The starting ranges are -1 to 9 seconds for a horizontal axis and -0.5 to 2.5 without a unit for
// a vertical one.
void GraphAxis::Reset() {
    if (horizontal) {
        minimum = -1.0f;
        span = 10.0f;
        timeAxis = true;
        unitState = kUnitSeconds;
    } else {
        minimum = -0.5f;
        span = 3.0f;
        timeAxis = false;
        unitState = kUnitNone;
    }
    unitsChoosable = true;
    UpdateScale();
}

// The setter that repairs bad input: a minimum that is not finite resets the axis, and a span that
// is zero, negative or not finite is replaced. A constant 50 gets span 10 and shows 45 to 55; a
// constant 2 gets the least span, 1, and shows 1.5 to 2.5.
void GraphAxis::SetRange(float newMinimum, float newSpan) {
    if (!std::isfinite(newMinimum)) {
        Reset();
        return;
    }
    if (!std::isfinite(newSpan) || newSpan <= 0) {
        // A constant value (or a collapsed zoom): a span of a fifth of the value, at least 1, around it.
        const float centre = std::isfinite(newSpan) && newSpan < 0 ? newMinimum + newSpan / 2 : newMinimum;
        newSpan = std::max(std::fabs(centre) * 0.2f, 1.0f);
        newMinimum = centre - newSpan / 2;
        if (!std::isfinite(newMinimum) || !std::isfinite(newSpan)) {
            Reset();
            return;
        }
    }
    minimum = newMinimum;
    span = newSpan;
    UpdateScale();
}

void GraphAxis::SetPixels(int16_t start, uint16_t length) {
    pixelStart = start;
    pixelLength = length;
    UpdateScale();
}

// Must follow any change to span or pixelLength, since the mappings use the stored scale. The
// negated comparison also catches NaN, so after this call span is positive and finite.
void GraphAxis::UpdateScale() {
    if (!(span > 0) || !std::isfinite(span)) span = horizontal ? 10.0f : 3.0f;
    scale = float(pixelLength) / span;
}

int GraphAxis::ValueToPixel(float v) const {
    const double offset = std::trunc(double(v - minimum) * double(scale));
    // Clamped while still a double, so a value far outside the axis cannot overflow the conversion
    // to int.
    const double clamped = std::clamp(offset, -30000.0, 30000.0);
    // Vertical pixels count down the screen, so the value is measured up from the bottom. With
    // start 10, length 200 and range 0 to 10, the value 2.5 lies 50 pixels in: x = 60, or y = 160.
    return horizontal ? pixelStart + int(clamped) : pixelStart + int(pixelLength) - int(clamped);
}

// The inverse of ValueToPixel: on the same vertical axis y = 160 gives (210 - 160) * 10 / 200 =
// 2.5. An axis without length has nothing to divide by and returns its minimum.
float GraphAxis::PixelToValue(int p) const {
    if (pixelLength == 0) return minimum;
    if (horizontal) return minimum + float(p - pixelStart) * span / float(pixelLength);
    return minimum + float(pixelStart + int(pixelLength) - p) * span / float(pixelLength);
}

// Estimates a label's room from the digits before and after the point, each part capped at 8.
// Minimum 0 and range 10 give k = 3 and 26 pixels. The range must be positive for the logarithm,
// which UpdateScale ensures for span.
int GraphAxis::LabelWidth(float min, float range) const {
    const int e1 = int(std::floor(std::log10(double(range)))) - 1;
    const int e2 = int(std::floor(std::log10(std::fabs(double(min)) + double(range))));
    int k = 2;
    if (e1 < 0) k = 2 + std::min(-e1, 8);
    if (e2 > 0) k += std::min(e2, 8);
    return 7 * k + 5;
}

// Picks a step of 1, 2 or 5 times a power of ten. For -1 to 9 on 200 pixels, 26-pixel labels give
// n = 7 and raw = 1.43; twice that is 2.86, so m = 2 and the step is 2. Ticks start at -2 and
// count is 6.
void GraphAxis::ComputeTicks() {
    int n = int(pixelLength) / LabelWidth(minimum, span);
    n = std::clamp(n, 2, 10);
    const double raw = double(span) / n;
    const double L = std::log10(2 * raw);
    // Adding 1000 keeps the fraction positive when the logarithm is negative: -1.52 yields 0.48,
    // not -0.52.
    const double f = std::fmod(L + 1000.0, 1.0);
    int m = 5;
    if (f < 0.301)
        m = 1;
    else if (f < 0.699)
        m = 2;
    minorDivisions = m == 2 ? 4 : 5;
    double step = m * std::pow(10.0, std::floor(L));
    // Enough digits to show the step: 2 * raw = 0.03 has L = -1.52, which gives step 0.02 and two
    // decimals.
    decimals = L < 0 ? uint16_t(int(std::floor(-L)) + 1) : 0;
    // Rounded down to a multiple of the step, so the first tick can lie below the minimum with a
    // negative offset; the drawing loops skip such ticks.
    firstTick = float(std::floor(double(minimum) / step) * step);
    int count = int(std::trunc(double(span) / step)) + 1;
    // If the round step gives too many or too few ticks, a tenth or half of the span is used
    // instead; firstTick stays as computed.
    if (count > 10) {
        count = 10;
        step = double(span) * 0.1;
    } else if (count < 2) {
        count = 2;
        step = double(span) * 0.5;
    }
    tickStep = float(step);
    tickCount = uint16_t(count);
    // One offset more than count is stored, because the first tick may lie before the axis; the
    // drawing loops run to the same limit.
    for (int i = 0; i <= count && i < kMaxTicks; ++i)
        tickOffsets[i] = int16_t(std::trunc((double(firstTick) + i * step - double(minimum)) * double(scale)));
}

// Besides returning the text this may switch the axis between seconds and milliseconds, setting
// unitChanged and moving numberFormat by three digits to match the factor of 1000.
WString GraphAxis::TickLabel(float v, bool allowMilliseconds) {
    // Adding up steps leaves small remainders near zero; anything within half a step is written as
    // a plain 0.
    if (std::fabs(v) < tickStep / 2) return WString(u"0");
    if (timeAxis) {
        const bool includesZero = minimum <= 1e-6f && minimum + span >= -1e-6f;
        // Milliseconds need a small step and a range that touches zero, within a small tolerance.
        // With step 0.02 the tick at 0.04 then reads 40.
        if (tickStep < 0.095f && allowMilliseconds && includesZero) {
            if (unitState != kUnitMilliseconds) {
                unitState = kUnitMilliseconds;
                unitChanged = true;
                numberFormat.SetDigits(std::max(0, numberFormat.GetDigits() - 3));
            }
            return WString(double(v) * 1000.0, tickStep >= 0.001f ? 0 : decimals, false);
        }
        if (unitState != kUnitSeconds) {
            if (unitState == kUnitMilliseconds) numberFormat.SetDigits(numberFormat.GetDigits() + 3);
            unitState = kUnitSeconds;
            unitChanged = true;
        }
    }
    return WString(double(v), decimals, false);
}

void GraphAxis::DrawTickLabels(bool frame, bool allowMilliseconds) {
    if (!canvas) return;
    GuiCanvas& c = *canvas;
    c.SetPenColor(3);
    c.SetTextColor(3);
    const bool rightBand = !horizontal && labelBand.x > dataArea.x;
    GuiRect clip = horizontal ? GuiRect{pixelStart, int16_t(labelBand.y + 1), int16_t(pixelLength), rowHeight}
                              : GuiRect{int16_t(labelBand.x + (rightBand ? 1 : 0)), pixelStart, labelBand.width,
                                        int16_t(pixelLength)};
    c.EraseRect(clip);
    c.ToDeviceRect(clip);
    for (int i = 0; i <= tickCount && i < kMaxTicks; ++i) {
        const float v = firstTick + float(i) * tickStep;
        const WString text = TickLabel(v, allowMilliseconds);
        const int w = c.TextWidth(text.c_str());
        if (horizontal) {
            const int centre = pixelStart + tickOffsets[i];
            // A tick outside the band gets no label. One near an end keeps its label, shifted
            // inward by the clamp.
            if (centre < clip.x || centre >= clip.x + clip.width) continue;
            // The inner maximum keeps the upper limit from falling below the lower one when the
            // text is wider than the band, as std::clamp requires.
            const int x = std::clamp(centre - w / 2, int(clip.x), std::max(int(clip.x), clip.x + clip.width - w));
            c.DrawString(text.c_str(), x, labelBand.y + 1, true);
        } else {
            const int centre = pixelStart + int(pixelLength) - tickOffsets[i];
            if (centre < clip.y || centre >= clip.y + clip.height) continue;
            // The text sits on the side of the band facing the data area: the left edge of a
            // right-hand band, the right edge of a left-hand one.
            const int x = rightBand ? labelBand.x : labelBand.x + labelBand.width - rowHeight;
            const GuiRect r{int16_t(x), clip.y, rowHeight, clip.height};
            // Rotated text reads upward: its first character sits at the bottom.
            const int bottom = std::clamp(centre + w / 2, std::min(int(clip.y) + w, clip.y + clip.height - 1),
                                          clip.y + clip.height - 1);
            c.DrawText(text.c_str(), GuiRect{r.x, int16_t(bottom - w), r.width, int16_t(w)},
                       kTextVertical | kTextTransparent);
        }
    }
    c.ResetClip();
    if (frame) c.DrawRect(clip);
}

// Call this on the vertical axis with the horizontal one as other, since this pixelStart is used
// as y and the other's as x. Lines falling exactly on the borders are left out.
void GraphAxis::DrawGrid(const GraphAxis& other, bool originLines) {
    if (!canvas) return;
    GuiCanvas& c = *canvas;
    c.SetPenColor(1);
    const int yTop = pixelStart, yBottom = pixelStart + pixelLength;
    const int xLeft = other.pixelStart, xRight = other.pixelStart + other.pixelLength;
    for (int i = 0; i <= other.tickCount && i < kMaxTicks; ++i) {
        const int x = other.pixelStart + other.tickOffsets[i];
        if (x > xLeft && x < xRight) c.DrawLine(x, yTop, x, yBottom);
    }
    for (int i = 0; i <= tickCount && i < kMaxTicks; ++i) {
        const int y = yBottom - tickOffsets[i];
        if (y > yTop && y < yBottom) c.DrawLine(xLeft, y, xRight, y);
    }
    // Origin lines come after the grid so that the darker pen is not overdrawn by it.
    if (originLines) {
        c.SetPenColor(3);
        const int y = ValueToPixel(origin);
        if (y > yTop && y < yBottom) c.DrawLine(xLeft, y, xRight, y);
        const int x = other.ValueToPixel(other.origin);
        if (x > xLeft && x < xRight) c.DrawLine(x, yTop, x, yBottom);
    }
    c.SetPenColor(3);
}

void GraphAxis::LayoutTitle() {
    const int tw = canvas ? canvas->TextWidth(title.c_str()) + 4 : 4;
    const int uw = units.IsEmpty() ? 0 : (canvas ? canvas->TextWidth(units.c_str()) + 4 : 4);
    titleWidth = uint16_t(tw);
    unitsWidth = uint16_t(uw);
    int start = horizontal ? pixelStart : pixelStart + pixelLength;
    // When title and units do not fit together, the units keep their width and the title gets what
    // is left, down to 0.
    if (int(pixelLength) < tw + uw) {
        titleWidth = uint16_t(std::max(0, int(pixelLength) - uw));
    } else {
        // Otherwise the pair is centred: length 200 with widths 64 and 24 leaves a shift of 56. A
        // vertical title begins at the bottom, so there the shift is subtracted.
        const int shift = (int(pixelLength) - uw - tw) / 2;
        start += horizontal ? shift : -shift;
    }
    titleStart = uint16_t(start);
}

float GraphAxis::DisplayValue(float v, bool raw) const {
    return timeAxis && unitState == kUnitMilliseconds && !raw ? v * 1000.0f : v;
}

// Moves to the next minor tick, working on |v|. With tickStep 2 and 4 divisions d is 0.5: 1.2 goes
// up to 1.5 or down to 1.0, and 1.5, already on a tick, goes to 2.0 or 1.0. For -1.2 up means
// toward zero, giving -1.0.
float GraphAxis::SnapToMinorTick(float v, bool up) const {
    const double d = double(tickStep) / std::max<uint16_t>(minorDivisions, 1);
    if (!(d > 0)) return v;
    const double a = std::fabs(double(v));
    // Moving away from zero on |v| is "up" for positive values and "down" for negative ones.
    const bool away = (v >= 0) == up;
    double k = std::floor(a / d);
    const bool onMultiple = std::fabs(a - k * d) <= 1e-6 || std::fabs(a - (k + 1) * d) <= 1e-6;
    // Rounding can put a multiple just under its own index, so k is raised when the value is
    // practically on the next one.
    if (std::fabs(a - (k + 1) * d) <= 1e-6) k += 1;
    double r;
    if (away)
        r = (k + 1) * d;
    else
        r = onMultiple ? (k - 1) * d : k * d;
    if (v >= 0) return float(r);
    return float(-r);
}

// Only the value range and origin are taken over; the axis keeps its own pixels, so its scale must
// be computed again.
void GraphAxis::CopyRange(const GraphAxis& other) {
    origin = other.origin;
    minimum = other.minimum;
    span = other.span;
    UpdateScale();
}

// Records the range at the start of a drag. DragMove and DragScale work from this record, so
// repeated moves do not add up their errors.
void GraphAxis::BeginDrag(int p) {
    dragPixel = int16_t(p);
    dragZeroPixel = int16_t(std::clamp(-double(minimum) * double(scale), -30000.0, 30000.0));
    dragMinimum = minimum;
    dragSpan = span;
}

void GraphAxis::DragMove(int p) {
    if (pixelLength == 0) return;
    // The range moves against the pointer: with span 10 on 200 pixels, dragging from 100 to 140
    // lowers the minimum by 2.
    SetRange(dragMinimum - float(p - dragPixel) * span / float(pixelLength), span);
}

// Stretches the axis so that the grabbed value follows the pointer, which is measured from the
// axis's low end. The fixed point is the minimum for a positive range, zero if the range contains
// it, and the maximum for a negative range.
void GraphAxis::DragScale(int p) {
    if (p < 2) return;
    const float oldMinimum = minimum, oldSpan = span;
    float newMinimum = minimum, newSpan = span;
    if (dragMinimum > 0) {
        newSpan = dragSpan * float(dragPixel) / float(p);
    } else if (dragMinimum + dragSpan >= 0) {
        const int z = dragZeroPixel;
        const bool sameSide = (dragPixel > z && p > z) || (dragPixel < z && p < z);
        // Crossing zero would turn the axis over, and standing on it would divide by zero, so such
        // positions are ignored.
        if (!sameSide) return;
        // For -5 to 5 on 200 pixels zero is at 100; dragging from 150 to 125 gives k = 50 / 25 = 2
        // and the range -10 to 10.
        const float k = float(dragPixel - z) / float(p - z);
        newMinimum = k * dragMinimum;
        newSpan = k * (dragMinimum + dragSpan) - k * dragMinimum;
    } else {
        const int len = int(pixelLength);
        if (len == p) return;
        // Distances are taken from the high end here: -20 to -10 on 200 pixels, dragged from 100
        // to 150, gets span 20 and runs from -30 to -10.
        newSpan = dragSpan * float(len - dragPixel) / float(len - p);
        newMinimum = dragMinimum + dragSpan - newSpan;
    }
    // A pointer beyond the high end makes the span negative. The old range is put back, because
    // SetRange would otherwise replace the bad span with one of its own.
    if (!std::isfinite(newSpan) || !(newSpan > 0) || !std::isfinite(newMinimum)) {
        SetRange(oldMinimum, oldSpan);
        return;
    }
    SetRange(newMinimum, newSpan);
}

// Direction 2 widens by 1.3, other values narrow to 0.8, with the same fixed points as DragScale.
// Narrowing -1 to 9 gives -0.8 to 7.2; widening 10 to 20 gives 10 to 23.
void GraphAxis::ZoomStep(int direction) {
    const float factor = direction == 2 ? 1.3f : 0.8f;
    const float maximum = minimum + span;
    if (minimum > 0) {
        SetRange(minimum, span * factor);
    } else if (maximum >= 0) {
        SetRange(minimum * factor, maximum * factor - minimum * factor);
    } else {
        const float s = span * factor;
        SetRange(maximum - s, s);
    }
}

void GraphAxis::ZoomToPixels(int p1, int p2) {
    // The box may be drawn in either direction. On -1 to 9 over 200 pixels, positions 40 and 120
    // give the range 1 to 5 in either order.
    if (p1 > p2) std::swap(p1, p2);
    // Positions count from the pixel start (X) or upward from the bottom (Y).
    const float a = minimum + float(p1) * span / float(std::max<uint16_t>(pixelLength, 1));
    const float b = minimum + float(p2) * span / float(std::max<uint16_t>(pixelLength, 1));
    if (!(b > a)) return;  // a collapsed box keeps the old range
    SetRange(a, b - a);
}

}  // namespace fw
