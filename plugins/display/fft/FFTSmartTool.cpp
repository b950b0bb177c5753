// The smart tool: a cross-hair on the active spectrum with a box of its frequency and amplitude, and a
// second point with the differences to it; every element drawn inverting (drawing it twice erases it),
// the text boxes over saved backgrounds.
#include <algorithm>
#include <cmath>

#include "FFTDisplay.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {
// Keeps, draws, erases, moves and hit-tests the measuring points of an input. Each point is held
// twice, as values in markerValues and as pixels in markerPixels, and markerOrder lists the drawn
// elements from front to back: 0 the first point, 1 the horizontal difference, 2 the vertical one.
// DrawMarkers walks that list from the back and EraseMarkers from the front, so overlapping
// backgrounds come back in reverse order. A state change therefore calls EraseMarkers first, while
// flags, pixels and order still match the screen, and redraws only after its changes.
constexpr int kEmptySlot = 3;

// All four edges count as inside, so a strip whose two ends coincide can still be hit.
bool Inside(const Rect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }
}  // namespace

// ---------------------------------------------------------------- element order

void FFTDisplay::ResetSmartToolOrder(FFTInput& in) {
    // The order is rebuilt from the two flags, so they must be set before the call: the first
    // point alone gives {0,3,3,3,3}, both points give {0,1,2,3,3}.
    std::fill(std::begin(in.markerOrder), std::end(in.markerOrder), kEmptySlot);
    if (!in.firstMarker) return;
    in.markerOrder[0] = 0;
    if (in.secondMarker) in.markerOrder[1] = 1, in.markerOrder[2] = 2;
}

// Moves the entries after e one slot forward: removing 1 from {0,1,2,3,3} gives {0,2,3,3,3}. An
// element that is not listed changes nothing.
void FFTDisplay::RemoveSmartToolElement(int e, FFTInput& in) {
    bool met = false;
    for (int i = 0; i < 5 && in.markerOrder[i] != kEmptySlot; ++i) {
        met |= in.markerOrder[i] == e;
        if (met) in.markerOrder[i] = i < 4 ? in.markerOrder[i + 1] : kEmptySlot;
    }
}

// Shifts the entries before e one slot back: {0,1,3,3,3} with e = 1 becomes {1,0,3,3,3}. e must
// already be listed, since a failed search ends at slot 0 and e then replaces the front entry.
void FFTDisplay::BringMarkerToFront(int e, FFTInput& in) {
    int at = 4;
    while (at > 0 && in.markerOrder[at] != e) --at;
    for (int i = at; i > 0; --i) in.markerOrder[i] = in.markerOrder[i - 1];
    in.markerOrder[0] = e;
}

// Takes the first free slot, then moves e to the front; a full list stays as it is. An e already
// listed is not looked for, so callers add an element once.
void FFTDisplay::AddSmartToolElement(int e, FFTInput& in) {
    for (int i = 0; i < 5; ++i)
        if (in.markerOrder[i] == kEmptySlot) {
            in.markerOrder[i] = e;
            BringMarkerToFront(e, in);
            return;
        }
}

// ---------------------------------------------------------------- drawing

// A text box of the tool at (x, baseline y): its background saved first; false when it could not be.
bool FFTDisplay::DrawToolText(FFTInput& in, SavedBackground& box, int x, int y, const WString& text) {
    const int w = GetTextWidth(text);
    // The box is the text's extent and 2 pixels around it, measured from the baseline: x = 100, y
    // = 50, width 40, height 14 and descent 3 give {98, 37, 142, 55}.
    box.area = {x - 2, y + GetFontDescent() - GetFontHeight() - 2, x + w + 2, y + GetFontDescent() + 2};
    if (SaveBackground(box, plotArea) != 0) return false;
    dc->SetBkMode(gui::OPAQUE);
    dc->SetBkColor(white.color);
    SelectTextColor(in.colour);
    const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_BASELINE);
    dc->TextOut(x, y, text.View());
    dc->SetTextAlign(align);
    return true;
}

void FFTDisplay::DrawCrossHair(const FFTInput& in) {
    const Point p = in.markerPixels[0];
    const Rect r{p.x - 7, p.y - 7, p.x + 7, p.y + 7};
    auto stroke = [&](std::initializer_list<Point> pts) {
        const Point* a = pts.begin();
        dc->MoveTo(a[0].x, a[0].y);
        for (size_t i = 1; i < pts.size(); ++i) dc->LineTo(a[i].x, a[i].y);
    };
    // The corner brackets lie 7 pixels from the point and so pass the plot's edge when the point
    // is on it; they are clipped to the display, the long lines below to the plot.
    SetClipRect(displayArea);
    SelectDrawStyle(invertStyle);
    stroke({{r.left, r.top + 3}, {r.left, r.top}, {r.left + 4, r.top}});
    stroke({{r.right - 3, r.top}, {r.right, r.top}, {r.right, r.top + 4}});
    stroke({{r.right, r.bottom - 3}, {r.right, r.bottom}, {r.right - 4, r.bottom}});
    stroke({{r.left + 3, r.bottom}, {r.left, r.bottom}, {r.left, r.bottom - 4}});
    SetClipRect(plotArea);
    SelectDrawStyle(trackDotStyle);
    // The four lines start 3 pixels from the point, which leaves the curve visible where it is
    // measured.
    stroke({{p.x - 3, p.y}, {plotArea.left, p.y}});
    stroke({{p.x + 3, p.y}, {plotArea.right - 1, p.y}});
    stroke({{p.x, p.y - 3}, {p.x, plotArea.top}});
    stroke({{p.x, p.y + 3}, {p.x, plotArea.bottom - 1}});
    SelectDrawStyle(blackLineStyle);
}

void FFTDisplay::DrawCoordinateBox(FFTInput& in) {
    const Point p = in.markerPixels[0];
    WString text;
    FormatCoordinatePair(in.markerValues[0], int(frequency.ticks.decimals), in.markerValues[1],
                         int(amplitude.ticks.decimals), false, text);
    const int w = GetTextWidth(text);
    int y = p.y - 6, x = p.x + 12;
    // The box goes above and right of the point unless it would touch the plot's top: with top 10,
    // height 14 and p.y = 25 the baseline 19 is too high, so it moves below the point to 45.
    if (y - GetFontHeight() <= plotArea.top) {
        y = p.y + GetFontHeight() + 6;
        if (y + GetFontDescent() > plotArea.bottom) y = plotArea.bottom - GetFontDescent();
    }
    // Too wide for the right side, the text goes left of the point, but not past the plot's left
    // edge.
    if (x + w > plotArea.right) x = std::max(plotArea.left, p.x - w - 12);
    if (!DrawToolText(in, in.backgrounds[0], x, y, text)) {
        // Without a saved background the tool cannot be erased again: it goes.
        in.firstMarker = false;
        ResetSavedBackground(in.backgrounds[0]);
        in.markerPixels[0].x = kNotPlaced;
        Invalidate(plotArea);
    }
}

// Draws one leg from the second point to the level of the first: horizontal at d.y as far as p.x,
// or vertical at d.x as far as p.y. The arrowhead is at the second point.
void FFTDisplay::DrawDifferenceLine(const FFTInput& in, bool horizontal) {
    const Point d = in.markerPixels[1], p = in.markerPixels[0];
    SetClipRect(plotArea);
    SelectDrawStyle(invertStyle);
    if (horizontal) {
        const int sign = p.x < d.x ? -1 : 1;
        // The arrowhead reaches 8 pixels along the leg, so a leg of 12 pixels or less goes without
        // it. For p.x = 100 and d.x = 160 the sign is -1 and the barbs run from 156 to 152.
        if (std::abs(d.x - p.x) > 12) {
            const int e = d.x + 4 * sign, t = d.x + 8 * sign;
            dc->MoveTo(e, d.y - 1), dc->LineTo(t, d.y - 3);
            dc->MoveTo(e, d.y + 1), dc->LineTo(t, d.y + 4);
        }
        SelectDrawStyle(trackDotStyle);
        dc->MoveTo(d.x + 2 * sign, d.y);
        dc->LineTo(p.x, d.y);
    } else {
        const int sign = p.y < d.y ? -1 : 1;
        if (std::abs(d.y - p.y) > 12) {
            const int e = d.y + 4 * sign, t = d.y + 8 * sign;
            dc->MoveTo(d.x - 1, e), dc->LineTo(d.x - 3, t);
            dc->MoveTo(d.x + 1, e), dc->LineTo(d.x + 4, t);
        }
        SelectDrawStyle(trackDotStyle);
        dc->MoveTo(d.x, d.y + 2 * sign);
        dc->LineTo(d.x, p.y);
    }
    SelectDrawStyle(blackLineStyle);
}

void FFTDisplay::DrawDifferenceText(FFTInput& in, bool horizontal) {
    const Point d = in.markerPixels[1];
    Point p = in.markerPixels[0];
    // Only this copy is clamped, to centre the text on the part of the leg inside the plot; the
    // distance tests use the real pixels.
    ClampPointToRect(plotArea, p);
    SavedBackground& box = in.backgrounds[horizontal ? 1 : 2];
    const int height = GetFontHeight(), ascent = GetFontAscent(), descent = GetFontDescent();
    bool ok = true;
    if (horizontal) {
        const WString text = FormatNumber(in.markerValues[2] - in.markerValues[0], frequency.ticks.decimals);
        const int w = GetTextWidth(text);
        // The number is left out when the leg is hardly longer than its text or lies outside the
        // plot.
        if (std::abs(in.markerPixels[0].x - d.x) <= w + 6 || d.y < plotArea.top || d.y > plotArea.bottom) return;
        int x = (d.x + p.x) / 2 - w / 2;
        if (x + w > plotArea.right) x = std::max(plotArea.left, plotArea.right - w);
        int y = 0;
        // Pixel y grows downwards: a second point below the first has its text under the leg,
        // otherwise above it, away from the first point. The other side is tried when that one
        // does not fit.
        if (d.y > in.markerPixels[0].y) {
            y = d.y + height;
            if (y + descent >= plotArea.bottom) y = d.y - descent;
        } else {
            y = d.y - descent;
            if (y - height < plotArea.top) y = d.y + height;
        }
        if (y + descent > plotArea.bottom || y + height <= plotArea.top) {
            ResetSavedBackground(box);
            return;
        }
        ok = DrawToolText(in, box, x, y, text);
    } else {
        const WString text = FormatNumber(in.markerValues[3] - in.markerValues[1], amplitude.ticks.decimals);
        const int w = GetTextWidth(text);
        if (std::abs(in.markerPixels[0].y - d.y) <= height + 4 || d.x < plotArea.left || d.x > plotArea.right) return;
        // Half the ascent below the middle of the leg centres the digits on it: d.y = 50, p.y =
        // 150 and ascent 12 give the baseline 106.
        const int y = d.y + (p.y - d.y) / 2 + ascent / 2;
        int x = p.x < d.x ? d.x + 6 : d.x - w - 6;
        // A text that does not fit on the side away from the first point tries the left and then
        // the right; if it still does not fit, no number is drawn.
        if (x + w > plotArea.right) x = d.x - w - 6;
        if (x < plotArea.left) x = d.x + 6;
        if (x < plotArea.left || x + w > plotArea.right || y - ascent < plotArea.top || y + descent > plotArea.bottom) {
            ResetSavedBackground(box);
            return;
        }
        ok = DrawToolText(in, box, x, y, text);
    }
    // Both difference boxes go together when one background cannot be saved; the first point
    // stays.
    if (!ok) {
        in.secondMarker = false;
        ResetSavedBackground(in.backgrounds[1]), ResetSavedBackground(in.backgrounds[2]);
        in.markerPixels[1].x = kNotPlaced;
        Invalidate(plotArea);
    }
}

void FFTDisplay::DrawMarkers(FFTInput& in) {
    if (!dc || !in.firstMarker) return;
    ApplyAppearance(15);
    for (int i = 4; i >= 0; --i) {
        if (in.markerOrder[i] == 0 && in.firstMarker) {
            // The text comes before the inverted lines, so the saved background holds none of
            // their pixels. EraseMarkers relies on this: it inverts the lines back first and then
            // restores the box.
            DrawCoordinateBox(in);
            // DrawCoordinateBox clears the flag when it fails, and a cross-hair drawn after that
            // would not be erased.
            if (in.firstMarker) DrawCrossHair(in);
        } else if ((in.markerOrder[i] == 1 || in.markerOrder[i] == 2) && in.secondMarker) {
            DrawDifferenceText(in, in.markerOrder[i] == 1);
            if (in.secondMarker) DrawDifferenceLine(in, in.markerOrder[i] == 1);
        }
    }
    SetClipRect(displayArea);
}

void FFTDisplay::EraseMarkers(FFTInput& in) {
    if (!dc || !in.firstMarker) return;
    for (int i = 0; i < 5; ++i) {
        const int e = in.markerOrder[i];
        if (e == 0) {
            DrawCrossHair(in);
            if (in.backgrounds[0].saved) RestoreBackground(in.backgrounds[0]);
        } else if ((e == 1 || e == 2) && in.secondMarker) {
            DrawDifferenceLine(in, e == 1);
            SavedBackground& box = in.backgrounds[e];
            if (box.saved) RestoreBackground(box);
        }
    }
    SetClipRect(displayArea);
}

// ---------------------------------------------------------------- state changes

void FFTDisplay::SmartToolOn(FFTInput& in) {
    Point p = gui::GetCursorPos();
    if (hostWindow) p = hostWindow->ScreenToClient(p);
    // A cursor outside the plot, as after a click on the tool bar, puts the point on the nearest
    // edge.
    ClampPointToRect(plotArea, p);
    EraseMarkers(in);
    in.markerValues[0] = XToFrequency(p.x), in.markerValues[1] = YToAmplitude(p.y);
    in.markerValues[2] = in.markerValues[3] = 0;
    in.markerPixels[0] = p;
    in.markerPixels[1] = {kNotPlaced, kNotPlaced};
    in.firstMarker = true, in.secondMarker = false;
    ResetSmartToolOrder(in);
    DrawMarkers(in);
}

void FFTDisplay::SmartToolOff(FFTInput& in) {
    // EraseMarkers does nothing once firstMarker is false, so it must run before the flags are
    // cleared.
    EraseMarkers(in);
    in.firstMarker = in.secondMarker = false;
    ResetSmartToolOrder(in);
    in.markerPixels[0].x = in.markerPixels[1].x = kNotPlaced;
}

void FFTDisplay::PlaceSecondMarker(FFTInput& in, int x, int y) {
    EraseMarkers(in);
    Point p{x, y};
    ClampPointToRect(plotArea, p);
    in.secondMarker = true;
    in.markerValues[2] = XToFrequency(p.x), in.markerValues[3] = YToAmplitude(p.y);
    in.markerPixels[1] = p;
    // Each element goes to the front in turn, so a lone first point, {0,3,3,3,3}, becomes
    // {1,0,3,3,3} and then {2,1,0,3,3}.
    AddSmartToolElement(1, in);
    AddSmartToolElement(2, in);
    DrawMarkers(in);
}

void FFTDisplay::FinishSecondMarker(FFTInput& in) {
    // The two difference elements must still be listed here, or their lines and texts would stay
    // on the screen.
    EraseMarkers(in);
    RemoveSmartToolElement(1, in);
    RemoveSmartToolElement(2, in);
    in.secondMarker = false;
    in.markerPixels[1].x = kNotPlaced;
    DrawMarkers(in);
}

void FFTDisplay::DragMarker(FFTInput& in, int x, int y) {
    // Modes 7 and 10 move a point in frequency only, 8 and 11 in amplitude only, while 6 and 9
    // leave both free. The numbers match the kinds HitMarkers reports.
    if (dragMode == 7) y = in.markerPixels[0].y;
    if (dragMode == 8) x = in.markerPixels[0].x;
    if (dragMode == 10) y = in.markerPixels[1].y;
    if (dragMode == 11) x = in.markerPixels[1].x;
    if (!in.firstMarker) return;
    EraseMarkers(in);
    Point p{x, y};
    ClampPointToRect(plotArea, p);
    const int which = dragMode >= 9 ? 1 : 0;
    in.markerPixels[which] = p;
    // The first point owns values 0 and 1, the second 2 and 3. They come from the clamped pixel,
    // so the readout agrees with what is drawn.
    in.markerValues[2 * which] = XToFrequency(p.x), in.markerValues[2 * which + 1] = YToAmplitude(p.y);
    DrawMarkers(in);
}

// The hit test of the markers of every legend entry whose tool is on (step 2 of the hit test).
bool FFTDisplay::HitMarkers(int x, int y) {
    for (int i = 0; i < legendEntries; ++i) {
        FFTInput& in = inputs[i];
        if (!in.firstMarker) continue;
        const Point p = in.markerPixels[0], d = in.markerPixels[1];
        const Rect first{p.x - 11, p.y - 11, p.x + 11, p.y + 11};
        auto found = [&](int kind, int shape, const Rect& r) {
            hitKind = kind, hitShape = shape, hitRect = r, hitInput = &in;
            return true;
        };
        // The second point and its legs are tested before the first point's lines, which run
        // across the whole plot and would otherwise take the hit where they cross.
        if (in.secondMarker) {
            const Rect point{d.x - 5, d.y - 5, d.x + 5, d.y + 5};
            if (Inside(point, x, y)) return found(9, 19, point);
            const Rect vertical{d.x - 5, std::min(d.y, p.y), d.x + 5, std::max(d.y, p.y)};
            // A leg moves across its own direction: the vertical one reports 10, which changes
            // frequency, the horizontal one 11, which changes amplitude.
            if (Inside(vertical, x, y)) return found(10, 19, vertical);
            const Rect horizontal{std::min(d.x, p.x), d.y - 5, std::max(d.x, p.x), d.y + 5};
            if (Inside(horizontal, x, y)) return found(11, 19, horizontal);
        } else {
            // With no second point yet, a hit on the edge of the box around the first one is
            // reported as kind 9, the kind of the second point.
            const int edge = HitTestRectEdge(first, 5, x, y);
            if (edge >= 2 && edge <= 5) return found(9, 19, first);
        }
        const bool nearH = std::abs(y - p.y) <= 5, nearV = std::abs(x - p.x) <= 5;
        if (nearH && nearV) return found(6, 18, first);
        // Near one line only, the hit covers that line's full length; dragging the horizontal line
        // changes amplitude, dragging the vertical one frequency.
        if (nearH) return found(8, 18, {plotArea.left, p.y - 5, plotArea.right, p.y + 5});
        if (nearV) return found(7, 18, {p.x - 5, plotArea.top, p.x + 5, plotArea.bottom});
    }
    return false;
}
