// The pointer over the FFT display: the hit test, the pointer shapes, panning and stretching the axes,
// the zoom box and its animated zoom, the rate arrows and the legend's offset controls.
#include <algorithm>
#include <cmath>

#include "FFTDisplay.h"
#include "platform/gui/window.h"

using platform::Point;
using platform::Rect;

namespace {
// Turns pointer events over the display into axis pans, stretches, zooms, marker drags and small
// steps of rate or offset. HitTest sorts a point into hitKind, hitShape, hitRect and hitInput; a
// left press copies hitKind into dragMode, MouseMove acts on dragMode, and the release finishes
// the gesture and sets it back to 0. The axis drags change the limits in frequency and amplitude,
// then call Layout and invalidate what shows them. The three event handlers do this between LockDC
// and UnlockDC.
bool Holds(const Rect& r, int x, int y) {
    // A rectangle whose left is kNotPlaced holds no point, so parts that were not laid out cannot
    // be hit. All four edges count as inside.
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
}  // namespace

// The first match wins, so the order is the priority: markers lie over the plot, and the axis
// edges and labels lie within or across larger areas that are tested after them. Outside the
// display area the result is false with kind 0 and shape 21; inside it is true even where nothing
// special is hit.
bool FFTDisplay::HitTest(int, int x, int y) {
    hitRect = {displayArea.left + 2, displayArea.top + 2, displayArea.right - 2, displayArea.bottom - 2};
    hitInput = nullptr;
    hitShape = 21;
    hitKind = 0;
    if (!Holds(displayArea, x, y)) return false;
    auto hit = [&](int kind, int shape, const Rect& r) {
        hitKind = kind, hitShape = shape, hitRect = r;
        return true;
    };
    if (Holds(plotArea, x, y) && HitMarkers(x, y)) return true;
    // The edge between plot and axis is a band of 5 pixels to both sides: with the frequency
    // area's top at 300, y from 295 to 305 gives kind 1. Half the band lies outside the axis area,
    // so it has to be tested before the plot.
    const Rect& fa = frequency.area;
    const Rect& aa = amplitude.area;
    if (xAxisVisible && !frequency.flags[4] && fa.left != kNotPlaced && std::abs(y - fa.top) <= 5 && x >= fa.left &&
        x <= fa.right)
        return hit(1, 14, {fa.left, fa.top - 5, fa.right, fa.top + 5});
    if (yAxisVisible && !amplitude.flags[4] && aa.left != kNotPlaced && std::abs(x - aa.right) <= 5 && y >= aa.top &&
        y <= aa.bottom)
        return hit(2, 16, {aa.right - 5, aa.top, aa.right + 5, aa.bottom});
    if (xAxisVisible && !frequency.flags[3] && Holds(fa, x, y))
        for (const FFTLabel& l : frequency.labels)
            if (l.shown && Holds(l.rect, x, y)) return hit(3, 14, l.rect);
    if (yAxisVisible && !amplitude.flags[3] && Holds(aa, x, y))
        for (const FFTLabel& l : amplitude.labels)
            if (l.shown && Holds(l.rect, x, y)) return hit(4, 16, l.rect);
    // The arrows react while this display drives the sampling, or whatever drives it when runState
    // is 0.
    if (showSampleRate && (drivesSampling || runState == 0)) {
        if (Holds(rateUp, x, y)) return hit(12, 7, rateUp);
        if (Holds(rateDown, x, y)) return hit(12, 8, rateDown);
    }
    // The rest of an axis has kind 0, so a press starts no drag; the double click still tells it
    // apart by shapes 15 and 17.
    if (yAxisVisible && Holds(aa, x, y)) return hit(0, 17, aa);
    if (xAxisVisible && Holds(fa, x, y)) return hit(0, 15, fa);
    if (legendVisible)
        for (int i = 0; i < legendEntries; ++i) {
            FFTInput& in = inputs[i];
            if (!Holds(in.legend, x, y)) continue;
            // Set before the small controls are tested, so a press anywhere on the entry also
            // makes its input the active one. The entry itself gives shape 0, which steps no
            // offset.
            hitInput = &in;
            if (Holds(in.legendUp, x, y)) return hit(13, 3, in.legendUp);
            if (Holds(in.legendDown, x, y)) return hit(13, 4, in.legendDown);
            if (Holds(in.legendBox, x, y)) return hit(13, 5, in.legendBox);
            return hit(13, 0, in.legend);
        }
    if (Holds(plotArea, x, y)) return hit(5, 20, plotArea);
    hitShape = 20;
    return true;
}

// ---------------------------------------------------------------- axis drags

void FFTDisplay::BeepOncePerDrag() {
    // MouseButton arms this on a left press; later moves of the same drag against a limit stay
    // silent.
    if (!beepArmed) return;
    beepArmed = false;
    Beep();
}

// Moves both limits by delta, or with expand moves them apart by delta at both ends. A limit that
// is passed puts the axis against it with the width it had before: 100..600 moved by -150 becomes
// 0..500, not 0..450.
void FFTDisplay::ScrollFrequency(double delta, bool expand) {
    const double range = frequency.maximum - frequency.minimum;
    const double limit = MaxFrequency();
    frequency.minimum += expand ? -delta : delta;
    frequency.maximum += delta;
    if (frequency.minimum < 0) {
        frequency.minimum = 0;
        frequency.maximum = range;
        BeepOncePerDrag();
    }
    if (frequency.maximum > limit) {
        frequency.maximum = limit;
        // An axis wider than the limit would get a negative minimum here; it shows 0 to the limit
        // instead.
        frequency.minimum = std::max(0.0, limit - range);
        BeepOncePerDrag();
    }
    Layout();
    Invalidate(plotArea);
    Invalidate(frequency.area);
}

// Works like ScrollFrequency, but amplitudes have a floor at 0 and no ceiling.
void FFTDisplay::ScrollAmplitude(double delta, bool expand) {
    const double range = amplitude.maximum - amplitude.minimum;
    amplitude.minimum += expand ? -delta : delta;
    amplitude.maximum += delta;
    if (amplitude.minimum < 0) {
        amplitude.minimum = 0;
        amplitude.maximum = range;
        BeepOncePerDrag();
    }
    Layout();
    Invalidate(amplitude.area);
    Invalidate(plotArea);
}

// The scale is pixels per unit, so dividing a pixel step by it gives the axis step. The signs make
// the content follow the pointer: 20 pixels to the right at 0.5 pixels per unit moves the limits
// by -40. The step counts from lastPoint, which MouseMove sets after this call.
void FFTDisplay::PanDrag(int x, int y) {
    if (dragMode == 1 && frequency.scale > 0) ScrollFrequency((lastPoint.x - x) / frequency.scale, false);
    if (dragMode == 2 && amplitude.scale > 0) ScrollAmplitude((y - lastPoint.y) / amplitude.scale, false);
    Invalidate(plotArea);
}

// The value pressed on follows the pointer while the minimum stays; pressed on the minimum itself, the
// axis cannot be stretched and stays as it is.
void FFTDisplay::StretchDrag(int x, int y) {
    const int width = plotArea.right - plotArea.left, height = plotArea.bottom - plotArea.top;
    if (dragMode == 3 && pressFrequency != frequency.minimum) {
        // The scale that puts the pressed value under the pointer, at least one pixel from the
        // axis start so that it cannot be zero. With a width of 500, a minimum of 0 and 400
        // pressed, a pointer 250 pixels in gives 0.625 and a new maximum of 800.
        const double scale = (std::max(x, plotArea.left + 1) - plotArea.left) / (pressFrequency - frequency.minimum);
        // A value pressed below the minimum gives a negative scale, which leaves the limits alone.
        if (scale > 0 && std::isfinite(scale)) {
            frequency.maximum = frequency.minimum + width / scale;
            if (frequency.maximum > sampleRate / 2) {
                frequency.maximum = sampleRate / 2;
                BeepOncePerDrag();
            }
        }
        Invalidate(frequency.area);
    } else if (dragMode == 4 && pressAmplitude != amplitude.minimum) {
        // The same from the bottom up, as y grows downwards.
        const double scale =
            (plotArea.bottom - std::min(y, plotArea.bottom - 1)) / (pressAmplitude - amplitude.minimum);
        if (scale > 0 && std::isfinite(scale)) amplitude.maximum = amplitude.minimum + height / scale;
        Invalidate(amplitude.area);
    }
    Layout();
    Invalidate(plotArea);
}

// ---------------------------------------------------------------- zoom box

void FFTDisplay::DrawZoomBox() {
    // Does nothing unless zoomShown is set, so callers must set it before the first drawing and
    // clear it after the last.
    if (!dc || !zoomShown) return;
    ClipTo(plotArea);
    // Solid and inverting: drawn twice, it is gone.
    SelectDrawStyle(invertStyle);
    // The empty brush keeps the inside of the box untouched. Rectangle leaves out its right and
    // bottom edge, hence the added 1.
    dc->SelectBrush(platform::gui::Brush::Stock(platform::gui::NULL_BRUSH));
    dc->Rectangle(zoomBox.left, zoomBox.top, zoomBox.right + 1, zoomBox.bottom + 1);
}

void FFTDisplay::BeginZoomBox(int x, int y) {
    Point p{x, y};
    ClampPointToRect(plotArea, p);
    zoomAnchor = p;
    zoomBox = {p.x, p.y, p.x, p.y};
    zoomShown = true;
    DrawZoomBox();
}

void FFTDisplay::UpdateZoomBox(int x, int y) {
    DrawZoomBox();  // erased by drawing it again
    Point p{x, y};
    ClampPointToRect(plotArea, p);
    // Keeps the clamped point; MouseMove leaves lastPoint alone in mode 5 for this reason.
    lastPoint = p;
    // Sorted, so the box is valid for a drag in any direction: anchor (200,150) and pointer
    // (120,180) give 120,150,200,180.
    zoomBox = {std::min(zoomAnchor.x, p.x), std::min(zoomAnchor.y, p.y), std::max(zoomAnchor.x, p.x),
               std::max(zoomAnchor.y, p.y)};
    DrawZoomBox();
}

void FFTDisplay::EndZoomBox() {
    // Erases the box while zoomShown still lets it draw. The coordinates in zoomBox stay for the
    // caller.
    DrawZoomBox();
    zoomShown = false;
}

// Moves all four limits to their targets in ten equal steps and draws the whole display at each
// one, before it returns.
void FFTDisplay::AnimatedZoom(double f0, double f1, double a0, double a1) {
    dragMode = 0;
    const double start[4] = {frequency.minimum, frequency.maximum, amplitude.minimum, amplitude.maximum};
    const double target[4] = {f0, f1, a0, a1};
    for (int step = 1; step <= 10; ++step) {
        double* limits[4] = {&frequency.minimum, &frequency.maximum, &amplitude.minimum, &amplitude.maximum};
        // Counted from the start values, not from the previous step, so rounding does not add up:
        // a maximum going from 1000 to 400 is 940 after step 1, 700 after step 5 and 400 at the
        // end.
        for (int i = 0; i < 4; ++i) *limits[i] = start[i] + (target[i] - start[i]) * step / 10;
        Layout();
        Rect all = displayArea;
        Draw(&all);
    }
}

void FFTDisplay::StepOffset(FFTInput& in, int step) {
    const double tenth = 0.1 * (amplitude.maximum - amplitude.minimum);
    // A positive step adds a tenth of the visible amplitude range, a negative one takes it away
    // down to 0, and 0 resets the offset. With a range of 0..2 the step is 0.2, so 0.1 stepped
    // down gives 0.
    in.offset = step > 0 ? in.offset + tenth : step < 0 ? std::max(0.0, in.offset - tenth) : 0.0;
    Invalidate(plotArea);
    Invalidate(in.legend);
}

// ---------------------------------------------------------------- slots

FFTDisplay::HRESULT FFTDisplay::MouseMove(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (dragMode == 1 || dragMode == 2) {
        PanDrag(x, y);
    } else if (dragMode == 3 || dragMode == 4) {
        StretchDrag(x, y);
    } else if (dragMode == 5) {
        UpdateZoomBox(x, y);
    } else if (dragMode >= 6 && dragMode <= 11) {
        // No hit test runs during a marker drag, so hitInput is still the input that was pressed.
        if (hitInput) DragMarker(*hitInput, x, y);
    } else {
        // With no such drag going on, the hit test picks the pointer shape, and the early return
        // leaves lastPoint as it is.
        int cursor = 30021;
        if (HitTest(flags, x, y)) {
            if (hitKind == 3)
                cursor = 30023;
            else if (hitKind == 4)
                cursor = 30024;
            else if (hitKind == 5)
                cursor = 30018;
            else if (hitKind >= 9 && hitKind <= 11)
                cursor = 30020;
            else if (hitKind == 1 || hitKind == 2 || (hitKind >= 6 && hitKind <= 8))
                cursor = 30026;
        }
        SetCursorShape(cursor);
        UnlockDC();
        return 0;
    }
    if (dragMode != 5) lastPoint = {x, y};
    UnlockDC();
    return 0;
}

// A left press starts what was hit, a left release ends it, and other buttons just make the input
// under the pointer active.
FFTDisplay::HRESULT FFTDisplay::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (button == 1 && down) {
        beepArmed = true;
        if (HitTest(flags, x, y)) {
            if (hitInput && hitInput != activeInput) SetActiveInput(*hitInput);
            dragMode = hitKind;
            if (hitKind == 1 || hitKind == 2) {
                pressPoint = lastPoint = {x, y};
            } else if (hitKind == 3 || hitKind == 4) {
                // Taken once at the press: the stretch changes the scale, so converting the same
                // pixel later would give another value.
                pressAmplitude = YToAmplitude(y);
                pressFrequency = XToFrequency(x);
            } else if (hitKind == 5) {
                BeginZoomBox(x, y);
            } else if (hitKind >= 6 && hitKind <= 8 && hitInput) {
                if (hitInput->markerOrder[0] != 0) {
                    EraseMarkers(*hitInput);
                    BringMarkerToFront(0, *hitInput);
                    DrawMarkers(*hitInput);
                }
                if (hitKind == 6) platform::gui::ShowCursor(false);  // the cross-hair is the pointer
            } else if (hitKind >= 9 && hitKind <= 11 && hitInput) {
                if (hitKind == 9) platform::gui::ShowCursor(false);
                if (!hitInput->secondMarker) PlaceSecondMarker(*hitInput, x, y);
                // Kinds 10 and 11 bring segments 2 and 1 to the front; kind 9 gives -1 and leaves
                // the order alone. The markers are erased before the order changes and drawn after
                // it.
                const int segment = hitKind == 10 ? 2 : hitKind == 11 ? 1 : -1;
                if (segment >= 0 && hitInput->markerOrder[0] != segment) {
                    EraseMarkers(*hitInput);
                    BringMarkerToFront(segment, *hitInput);
                    DrawMarkers(*hitInput);
                }
            }
        }
    } else if (button == 1) {
        if (dragMode == 5) {
            EndZoomBox();
            const Rect box = zoomBox;
            // Both sides must exceed 10 pixels, so a plain click in the plot does not zoom. The
            // box's bottom gives the lower amplitude.
            if (box.right - box.left > 10 && box.bottom - box.top > 10)
                AnimatedZoom(XToFrequency(box.left), XToFrequency(box.right), YToAmplitude(box.bottom),
                             YToAmplitude(box.top));
        } else if (dragMode >= 9 && dragMode <= 11 && hitInput) {
            // Let go on the cross-hair: the second point goes again.
            const Point p = hitInput->markerPixels[0];
            if (std::abs(x - p.x) <= 11 && std::abs(y - p.y) <= 11) FinishSecondMarker(*hitInput);
            if (dragMode == 9) {
                // Asked again because FinishSecondMarker may just have run. The pointer hidden by
                // the press is shown again in either case.
                if (hitInput->secondMarker) RestoreCursor(hitInput->markerPixels[1].x, hitInput->markerPixels[1].y);
                platform::gui::ShowCursor(true);
            }
        } else if (dragMode == 6 && hitInput) {
            RestoreCursor(hitInput->markerPixels[0].x, hitInput->markerPixels[0].y);
            platform::gui::ShowCursor(true);
        } else if (dragMode == 12) {
            StepRate(hitShape == 7 ? 1 : -1);
        } else if (dragMode == 13 && activeInput && hitShape >= 3 && hitShape <= 5) {
            StepOffset(*activeInput, hitShape == 3 ? 1 : hitShape == 4 ? -1 : 0);
        }
        dragMode = 0;
    } else if (HitTest(flags, x, y) && hitInput && hitInput != activeInput) {
        SetActiveInput(*hitInput);
    }
    UnlockDC();
    return 0;
}

// A double click (flag 0x40 on the second click) on the rate arrows or the offset controls steps once
// more; elsewhere the first click opens the settings dialog at the page of what was hit.
FFTDisplay::HRESULT FFTDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    const bool second = (flags & 0x40) != 0;
    // -1 means that no dialog opens.
    int page = -1;
    if (HitTest(flags, x, y)) {
        if (hitInput && hitInput != activeInput) SetActiveInput(*hitInput);
        if (hitKind == 12 && (hitShape == 7 || hitShape == 8)) {
            StepRate(hitShape == 7 ? 1 : -1);
        } else if (hitKind == 13 && activeInput && hitShape >= 3 && hitShape <= 5) {
            StepOffset(*activeInput, hitShape == 3 ? 1 : hitShape == 4 ? -1 : 0);
        } else if (!second) {
            // Axis parts lead to page 1, markers to the tool-bar page 2, and everything else to
            // the data page 0.
            if (hitKind >= 1 && hitKind <= 4)
                page = 1;
            else if (hitKind >= 6 && hitKind <= 11)
                page = 2;
            else if (hitKind == 12 || hitKind == 13)
                page = 0;
            else
                page = hitShape == 15 || hitShape == 17 ? 1 : 0;
        }
    } else if (!second) {
        page = 0;
    }
    // Released before the dialog runs, as EditSettings takes the lock itself when it applies the
    // result.
    UnlockDC();
    if (page >= 0) EditSettings(page);
    return 0;
}
