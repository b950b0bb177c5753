// The examine point, the second point with its difference or delta lines, and the tangent: overlays
// drawn over the finished graph. Line parts are drawn with inverting styles and erased by drawing them
// again; labels save the pixels under their box and put them back. Each input keeps a stack of five
// places (kind 5 = empty): drawn from place 4 down to 0, erased from 0 up.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "platform/gui/window.h"

using platform::Point;
using platform::Rect;

namespace {
constexpr int kEmpty = 5;

// All four edges count as inside: (100, 50) lies in {0, 0, 100, 50}.
bool Inside(Point p, const Rect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// Needs left <= right and top <= bottom, as std::clamp requires ordered limits.
Point Clamp(Point p, const Rect& r) { return {std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.top, r.bottom)}; }
}  // namespace

// ---------------------------------------------------------------- the stack

void Plotcast::PushOverlay(PlotInput& in, int kind) {
    // A kind already on the stack keeps its place. A new one goes in at place 0, which is drawn
    // last and so lies on top. With kinds 0 to 4 and no duplicates, a full stack already holds the
    // kind asked for, so nothing falls off the end.
    for (int& place : in.overlayStack)
        if (place == kind) return;
    // Runs from the far end so that each place is read before it is overwritten.
    for (int k = 4; k > 0; --k) in.overlayStack[k] = in.overlayStack[k - 1];
    in.overlayStack[0] = kind;
}

// Closes the gap and keeps the order: {3, 0, 4, 5, 5} without kind 0 becomes {3, 4, 5, 5, 5}.
// Because used places stay at the front, an empty place 0 means an empty stack.
void Plotcast::RemoveOverlay(PlotInput& in, int kind) {
    int out = 0;
    int kept[5] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
    for (int place : in.overlayStack)
        if (place != kind && place != kEmpty) kept[out++] = place;
    std::copy(kept, kept + 5, in.overlayStack);
}

// Changes the stack and draws nothing, so the caller erases the overlays before and draws them
// after. {4, 0, 5, 5, 5} with kind 0 becomes {0, 4, 5, 5, 5}.
void Plotcast::MoveOverlayToTop(PlotInput& in, int kind) {
    RemoveOverlay(in, kind);
    PushOverlay(in, kind);
}

// Derives the stack from the active flags and forgets the earlier order. The second point counts
// only while point 1 is active. Both points, no delta mode and a tangent give {0, 1, 2, 4, 5}.
void Plotcast::RebuildOverlayStack(PlotInput& in) {
    std::fill(in.overlayStack, in.overlayStack + 5, kEmpty);
    int next = 0;
    if (in.examineActive) {
        in.overlayStack[next++] = 0;
        if (in.secondPointActive) {
            if (in.lineSettings.deltaMode == 0) {
                in.overlayStack[next++] = 1;
                in.overlayStack[next++] = 2;
            } else {
                in.overlayStack[next++] = 3;
            }
        }
    }
    if (in.tangentActive) in.overlayStack[next++] = 4;
}

// Starts at the bottom place, so place 0 comes out on top.
void Plotcast::DrawOverlays(PlotInput& in) {
    for (int k = 4; k >= 0; --k)
        if (in.overlayStack[k] != kEmpty) DrawOverlayKind(in, in.overlayStack[k]);
}

// The exact reverse of DrawOverlays: the top place first, and within a place the label before the
// line. A label's saved pixels include whatever lay under it, so another order would bring back
// stale lines. It must run before a point, a flag or the stack changes, since the lines are worked
// out from the current values and have to fall on the same pixels as before.
void Plotcast::EraseOverlays(PlotInput& in) {
    for (int k = 0; k < 5; ++k) {
        SavedBackground* labels[2] = {};
        switch (in.overlayStack[k]) {
            case 0: labels[0] = &in.savedBackgrounds[SavedSlot::Examine]; break;
            case 1: labels[0] = &in.savedBackgrounds[SavedSlot::XDifference]; break;
            case 2: labels[0] = &in.savedBackgrounds[SavedSlot::YDifference]; break;
            case 3: labels[0] = &in.savedBackgrounds[SavedSlot::Delta]; break;
            case 4: labels[0] = &in.savedBackgrounds[SavedSlot::Tangent]; break;
            default: continue;
        }
        if (!dc) return;
        // The same clip as in DrawOverlayKind, so that the second drawing covers what the first
        // one did.
        SetClipRect(OverlayClip(in));
        for (SavedBackground* b : labels)
            if (b) RestoreBackground(*b);
        // The line part drawn again takes itself away.
        switch (in.overlayStack[k]) {
            case 0: DrawCrosshair(in); break;
            case 1: DrawXDifferenceLine(in); break;
            case 2: DrawYDifferenceLine(in); break;
            case 3:
                DrawXDifferenceLine(in);
                DrawYDifferenceLine(in);
                DrawDeltaLine(in);
                break;
            case 4: DrawTangentLine(in); break;
        }
    }
}

// Draws the line first and the label over it. The label's saved background then holds the line,
// which is why EraseOverlays restores the label before it takes the line away.
void Plotcast::DrawOverlayKind(PlotInput& in, int kind) {
    if (!dc) return;
    SetClipRect(OverlayClip(in));
    switch (kind) {
        case 0:
            DrawCrosshair(in);
            DrawExamineLabel(in);
            break;
        case 1:
            DrawXDifferenceLine(in);
            DrawXDifferenceLabel(in);
            break;
        case 2:
            DrawYDifferenceLine(in);
            DrawYDifferenceLabel(in);
            break;
        case 3:
            DrawXDifferenceLine(in);
            DrawYDifferenceLine(in);
            DrawDeltaLine(in);
            DrawDeltaLabel(in);
            break;
        case 4:
            DrawTangentLine(in);
            DrawTangentLabel(in);
            break;
    }
}

// Goes through the order from its end, so the input at order[0] is drawn last. Unused places (-1)
// and numbers beyond inputCount are skipped.
void Plotcast::RedrawAllOverlays() {
    if (inputCount < 1) return;
    for (int k = kMaxPlotInputs - 1; k >= 0; --k) {
        const int id = layout.order[k];
        if (id < 0 || id >= inputCount) continue;
        PlotInput& in = inputs[id];
        const Rect& p = in.plotArea;
        // An unplaced plot is left out, while an unplaced paintArea lets all placed plots through.
        // Touching edges count as meeting: a plot from 0 to 100 and a paint area from 100 to 150
        // meet.
        const bool meets = p.left != kNotPlaced &&
                           (paintArea.left == kNotPlaced || (p.left <= paintArea.right && paintArea.left <= p.right &&
                                                             p.top <= paintArea.bottom && paintArea.top <= p.bottom));
        if (in.overlayStack[0] != kEmpty && meets) DrawOverlays(in);
    }
}

// While painting, the plot is cut down to the area being painted: 50 to 450 with a paint area of
// 100 to 300 gives 100 to 300. Outside painting the whole plot is the clip. RedrawAllOverlays
// checks beforehand that the two meet, as otherwise the result would be turned inside out.
Rect Plotcast::OverlayClip(const PlotInput& in) const {
    const Rect& p = in.plotArea;
    if (!painting || paintArea.left == kNotPlaced) return p;
    return {std::max(p.left, paintArea.left), std::max(p.top, paintArea.top), std::min(p.right, paintArea.right),
            std::min(p.bottom, paintArea.bottom)};
}

Point Plotcast::PointerInClient() {
    const Point screen = platform::gui::GetCursorPos();
    // Without a host window the screen position is returned unchanged.
    return hostWindow ? hostWindow->ScreenToClient(screen) : screen;
}

// Returns true when the pixels under the box are saved. The area is noted even on failure.
// failBackgroundSaves makes that many calls fail before real saving is tried.
bool Plotcast::SaveLabelBackground(SavedBackground& rec, const Rect& box, const PlotInput& in) {
    rec.area = box;
    if (failBackgroundSaves > 0) {
        --failBackgroundSaves;
        return false;
    }
    return SaveBackground(rec, OverlayClip(in)) == 0;
}

// ---------------------------------------------------------------- snapping

bool Plotcast::SnapToSample(PlotInput& in, double& x, double& y, int& index) {
    // x, y and index are both input and result: they change only when the function returns true,
    // so callers can go on using their own values after a miss.
    if (!services || !in.handle) return false;
    const double point[2] = {x, y};
    // Tells the search how the two axis scales compare; 1 stands in when the y scale is 0, which
    // avoids dividing by it.
    const double ratio = in.yAxis.scale != 0 ? in.xAxis.scale / in.yAxis.scale : 1;
    int32_t found = 0;
    SampleRecord s{};
    if (services->FindNearestSample(in.handle, point, ratio, &found, &s, 0) != 0) return false;
    Point a, b;
    ValueToPoint(a, x, y, in);
    ValueToPoint(b, s.values[0], s.values[1], in);
    // The nearest sample is judged by its distance on screen, so the reach looks the same at any
    // zoom. With a tolerance of 5, a sample 3 pixels across and 4 down is exactly 5 away and does
    // not snap.
    const double d = std::hypot(double(a.x - b.x), double(a.y - b.y));
    if (!(d < settings.pickTolerance)) return false;
    x = s.values[0], y = s.values[1];
    index = found;
    return true;
}

// ---------------------------------------------------------------- starting and ending

void Plotcast::StartExamine(PlotInput& in) {
    LockDC();
    Point p = PointerInClient();
    // A pointer outside the plot, for instance over a button, puts the point in the middle of the
    // plot.
    if (!Inside(p, in.plotArea)) p = RectCenter(in.plotArea);
    // Whatever is on the screen has to go before the points change, because erasing uses their
    // current positions.
    EraseOverlays(in);
    in.point1.x = PixelToX(p.x, in), in.point1.y = PixelToY(p.y, in);
    in.point1.px = p.x, in.point1.py = p.y;
    // A new examine point starts without a second one, whose old values are wiped.
    in.point2 = AnalysisPoint{};
    in.examineActive = 1, in.secondPointActive = 0;
    in.point1.snapped = in.point2.snapped = 0;
    in.point1.sampleIndex = in.point2.sampleIndex = 0;
    PushOverlay(in, 0);
    DrawOverlays(in);
    UnlockDC();
}

// Places the second point at the given pixel without snapping. Without delta mode it brings two
// overlays, the x difference and above it the y difference; with it, a single overlay of kind 3.
void Plotcast::StartSecondPoint(PlotInput& in, int px, int py) {
    LockDC();
    EraseOverlays(in);
    in.secondPointActive = 1;
    in.point2.x = PixelToX(px, in), in.point2.y = PixelToY(py, in);
    in.point2.px = px, in.point2.py = py;
    in.point2.snapped = 0;
    if (in.lineSettings.deltaMode == 0) {
        PushOverlay(in, 1);
        PushOverlay(in, 2);
    } else {
        PushOverlay(in, 3);
    }
    DrawOverlays(in);
    UnlockDC();
}

// Erases while the point is still active and on the stack, then removes the kinds StartSecondPoint
// pushed. deltaMode picks them, so it must still have the value it had at that time.
void Plotcast::EndSecondPoint(PlotInput& in) {
    LockDC();
    EraseOverlays(in);
    if (in.lineSettings.deltaMode == 0) {
        RemoveOverlay(in, 1);
        RemoveOverlay(in, 2);
    } else {
        RemoveOverlay(in, 3);
    }
    in.secondPointActive = 0;
    DrawOverlays(in);
    UnlockDC();
}

// Ends both points together, as the second one has no meaning without the first.
void Plotcast::EndExamine(PlotInput& in) {
    LockDC();
    EraseOverlays(in);
    in.examineActive = in.secondPointActive = 0;
    RemoveOverlay(in, 0);
    if (in.lineSettings.deltaMode == 0) {
        RemoveOverlay(in, 1);
        RemoveOverlay(in, 2);
    } else {
        RemoveOverlay(in, 3);
    }
    // Set after the erasing, which still needed the old pixels.
    in.point1.px = in.point2.px = kNotPlaced;
    DrawOverlays(in);
    UnlockDC();
}

void Plotcast::StartTangent(PlotInput& in) {
    // Without samples there is nothing for a tangent to touch.
    if (in.sampleCount <= 0) return;
    LockDC();
    Point p = PointerInClient();
    if (!Inside(p, in.plotArea)) p = RectCenter(in.plotArea);
    EraseOverlays(in);
    // Must be set before MoveTangentTo, which returns at once for an inactive tangent.
    in.tangentActive = 1;
    // Marks the tangent as unplaced, so that MoveTangentTo accepts the nearest sample even if its
    // values equal those left over from an earlier tangent.
    in.tangent.px = kNotPlaced;
    MoveTangentTo(in, p.x, p.y);
    PushOverlay(in, 4);
    DrawOverlays(in);
    RecomputeAxes(in);
    UnlockDC();
}

// The order matters: DrawTangentLine draws nothing for an unplaced tangent, so px may be cleared
// only after the old line has been erased.
void Plotcast::EndTangent(PlotInput& in) {
    LockDC();
    EraseOverlays(in);
    RemoveOverlay(in, 4);
    DrawOverlays(in);
    in.tangentActive = 0;
    in.tangent.px = kNotPlaced;
    UnlockDC();
}

// ---------------------------------------------------------------- moving

void Plotcast::PlacePoint(PlotInput& in, AnalysisPoint& pt, double x, double y) {
    // Places either point by value. The snap may replace x and y, and the pixels are worked out
    // from the result, all between erasing and drawing so that the screen never shows a half-moved
    // point.
    LockDC();
    EraseOverlays(in);
    int index = pt.sampleIndex;
    pt.snapped = SnapToSample(in, x, y, index);
    pt.x = x, pt.y = y, pt.sampleIndex = index;
    pt.px = XToPixel(x, in), pt.py = YToPixel(y, in);
    DrawOverlays(in);
    UnlockDC();
}

void Plotcast::SetPoint1(PlotInput& in, double x, double y) {
    if (in.examineActive) PlacePoint(in, in.point1, x, y);
}

// Hands on the other coordinate unchanged, but a snap in PlacePoint can still alter both.
void Plotcast::SetPoint1X(PlotInput& in, double x) { SetPoint1(in, x, in.point1.y); }
void Plotcast::SetPoint1Y(PlotInput& in, double y) { SetPoint1(in, in.point1.x, y); }

void Plotcast::SetPoint2(PlotInput& in, double x, double y) {
    if (in.secondPointActive) PlacePoint(in, in.point2, x, y);
}

// Serves all examine drags by mouseMode: 12 to 14 move point 1 and 15 to 17 point 2. Mode 16, for
// example, gives (16 - 12) % 3 = 1, so point 2 moves along x. In other modes nothing happens.
void Plotcast::DragExaminePoint(PlotInput& in, int px, int py) {
    if (!in.examineActive) return;
    const int mode = mouseMode;
    if (mode < 12 || mode > 17) return;
    if (mode >= 15 && !in.secondPointActive) return;
    AnalysisPoint& pt = mode <= 14 ? in.point1 : in.point2;
    const int axis = (mode - 12) % 3;  // 0 free, 1 along x only, 2 along y only
    // The locked direction keeps the point's exact value and does not take it from the pixel. A
    // snap below may still change both directions.
    double x = axis == 2 ? pt.x : PixelToX(px, in);
    double y = axis == 1 ? pt.y : PixelToY(py, in);
    LockDC();
    EraseOverlays(in);
    int index = pt.sampleIndex;
    pt.snapped = SnapToSample(in, x, y, index);
    pt.x = x, pt.y = y, pt.sampleIndex = index;
    // A snapped point sits on the sample's pixel. A free one takes the pointer's pixel directly,
    // without going through the value and back, and keeps its old pixel in the locked direction.
    if (pt.snapped) {
        pt.px = XToPixel(x, in), pt.py = YToPixel(y, in);
    } else {
        pt.px = axis == 2 ? pt.px : px;
        pt.py = axis == 1 ? pt.py : py;
    }
    DrawOverlays(in);
    UnlockDC();
    GrowRangesLive(pt.x, pt.y, in);
}

// Holds the position inside the plot and leaves the move to DragExaminePoint, so it moves a point
// only while mouseMode is 12 to 17. With linked graphs FollowExamine runs afterwards.
void Plotcast::TrackExamine(PlotInput& in, int px, int py) {
    if (!in.examineActive) return;
    const Rect& r = in.plotArea;
    DragExaminePoint(in, std::clamp(px, r.left, r.right), std::clamp(py, r.top, r.bottom));
    if (settings.linkGraphs) FollowExamine(in, true, true);
}

// The shared step of both points and the tangent, by n samples along the data and not by distance.
// placed runs after the new values are set and before drawing, so it can finish whatever the
// drawing depends on.
template <class Marker, class Placed>
void Plotcast::StepMarker(PlotInput& in, Marker& m, int n, Placed placed) {
    if (!services || !in.handle || in.sampleCount <= 0) return;
    // Stops at both ends: with 10 samples, index 8 and n = 5 the result is 9, and stepping back
    // past the start gives 0.
    m.sampleIndex = std::clamp(m.sampleIndex + n, 0, in.sampleCount - 1);
    SampleRecord s{};
    // If the sample has the same values as before, as when already at the end, nothing is erased
    // or redrawn.
    if (services->GetSample(in.handle, m.sampleIndex, &s, nullptr) == 0 && (s.values[0] != m.x || s.values[1] != m.y)) {
        LockDC();
        EraseOverlays(in);
        m.x = s.values[0], m.y = s.values[1];
        m.px = XToPixel(m.x, in), m.py = YToPixel(m.y, in);
        placed();
        DrawOverlays(in);
        UnlockDC();
    }
    GrowRangesLive(m.x, m.y, in);
}

void Plotcast::StepPoint1(PlotInput& in, int n) {
    // A step lands on a sample, so the point counts as snapped, and its label takes the input's
    // colour when drawn.
    StepMarker(in, in.point1, n, [&] { in.point1.snapped = 1; });
}

void Plotcast::StepPoint2(PlotInput& in, int n) {
    StepMarker(in, in.point2, n, [&] { in.point2.snapped = 1; });
}

void Plotcast::StepTangent(PlotInput& in, int n) {
    // The slope must be worked out anew before the line is drawn again, so it is done in the
    // callback.
    StepMarker(in, in.tangent, n, [&] { ComputeTangent(in, in.tangent.sampleIndex); });
}

// Puts the tangent on the nearest sample however far away it is; SnapToSample's tolerance does not
// apply here. Moves that stay with the same sample redraw nothing.
void Plotcast::MoveTangentTo(PlotInput& in, int px, int py) {
    if (!in.tangentActive || !services || !in.handle) return;
    TangentPoint& t = in.tangent;
    const double point[2] = {PixelToX(px, in), PixelToY(py, in)};
    const double ratio = in.yAxis.scale != 0 ? in.xAxis.scale / in.yAxis.scale : 1;
    int32_t index = 0;
    SampleRecord s{};
    if (services->FindNearestSample(in.handle, point, ratio, &index, &s, 0) == 0 &&
        (s.values[0] != t.x || s.values[1] != t.y || t.px == kNotPlaced)) {
        LockDC();
        // Decided before t.px changes, so that erasing and drawing are either both done or both
        // skipped. One without the other would leave inverted lines behind or out of step.
        const bool drawn = t.px >= 1;
        if (drawn) EraseOverlays(in);
        t.x = s.values[0], t.y = s.values[1];
        t.px = XToPixel(t.x, in), t.py = YToPixel(t.y, in);
        ComputeTangent(in, index);
        if (drawn) DrawOverlays(in);
        UnlockDC();
    }
    GrowRangesLive(t.x, t.y, in);
}

// Takes the slope from the two samples h places before and after i, with the window cut off at the
// ends of the data. With 100 samples and h = 5, i = 2 uses samples 0 and 7, and i = 98 uses 93 and
// 99. The differences dx and dy are kept for the label.
void Plotcast::ComputeTangent(PlotInput& in, int i) {
    if (!services || !in.handle || in.sampleCount <= 0) return;
    i = std::min(i, in.sampleCount - 1);
    const int h = in.lineSettings.tangentHalfWidth;
    SampleRecord a{}, b{};
    services->GetSample(in.handle, std::max(0, i - h), &a, nullptr);
    services->GetSample(in.handle, std::min(i + h, in.sampleCount - 1), &b, nullptr);
    TangentPoint& t = in.tangent;
    t.dx = b.values[0] - a.values[0];
    t.dy = b.values[1] - a.values[1];
    t.angle = std::atan(t.dy / t.dx);
    t.sampleIndex = i;
}

// ---------------------------------------------------------------- line parts

void Plotcast::DrawCrosshair(PlotInput& in) {
    const Rect& plot = in.plotArea;
    const int px = in.point1.px, py = in.point1.py;
    auto stroke = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    // The corners of a box of 9 pixels each side, grown by one: an L of 4 and 3 pixels each.
    SelectDrawStyle(invertStyle);
    // With the point at 100 the corners lie at 90 and 110.
    const int l = px - 10, t = py - 10, r = px + 10, b = py + 10;
    // The second arm of each corner starts one pixel away from it. If both arms covered the corner
    // pixel, inverting it twice would leave it unchanged.
    stroke(l, t, l + 4, t), stroke(l, t + 1, l, t + 4);
    stroke(r, t, r - 4, t), stroke(r, t + 1, r, t + 4);
    stroke(l, b, l + 4, b), stroke(l, b - 1, l, b - 4);
    stroke(r, b, r - 4, b), stroke(r, b - 1, r, b - 4);
    // The hairs from 3 pixels beside the point to the plot's edges (no further than the paint area).
    const Point c = Clamp({px, py}, plot);
    // The hairs start from the clamped point, so they stay at the plot's edge when the point is
    // outside it. A hair is left out when the point is within 3 pixels of that limit.
    const Rect lim = OverlayClip(in);
    SelectDrawStyle(crosshairStyle);
    if (c.x - 3 > lim.left) stroke(c.x - 3, c.y, lim.left - 1, c.y);
    if (c.x + 3 < lim.right) stroke(c.x + 3, c.y, lim.right + 1, c.y);
    if (c.y - 3 > lim.top) stroke(c.x, c.y - 3, c.x, lim.top - 1);
    if (c.y + 3 < lim.bottom) stroke(c.x, c.y + 3, c.x, lim.bottom + 1);
    SelectDrawStyle(defaultLineStyle);
}

void Plotcast::DrawDifferenceLine(PlotInput& in, bool vertical) {
    // Draws an arrow from point 1's position along the axis to point 2, at point 2's position
    // across it. Working in along and across lets the same code serve the horizontal and the
    // vertical line.
    const Rect& plot = in.plotArea;
    const Point p1 = Clamp({in.point1.px, in.point1.py}, plot), p2 = Clamp({in.point2.px, in.point2.py}, plot);
    // Positions along the line's axis and across it.
    const int a1 = vertical ? p1.y : p1.x, a2 = vertical ? p2.y : p2.x, c2 = vertical ? p2.x : p2.y;
    auto stroke = [&](int fromAlong, int fromAcross, int toAlong, int toAcross) {
        if (vertical)
            dc->MoveTo(fromAcross, fromAlong), dc->LineTo(toAcross, toAlong);
        else
            dc->MoveTo(fromAlong, fromAcross), dc->LineTo(toAlong, toAcross);
    };
    // dir points from point 2 towards point 1, and the line begins 2 pixels from point 2. With a2
    // = 100 and a1 = 150 it runs from 102 to 150; with a1 = 60 it runs from 98 to 60.
    const int dir = a1 >= a2 ? 1 : -1;
    const int start = a2 + 2 * dir;
    SelectDrawStyle(invertStyle);
    // Points 12 pixels apart or less get no arrowhead. Both strokes of the head begin one pixel
    // beside the line and move away from it, so no pixel is inverted twice.
    if (std::abs(a2 - a1) > 12) {
        stroke(start + 2 * dir, c2 - 1, start + 6 * dir, c2 - 3);
        stroke(start + 2 * dir, c2 + 1, start + 6 * dir, c2 + 4);
    }
    // Multiplying by dir makes one comparison work in both directions. With a2 = 100 and a1 = 101
    // the start of 102 is already past the end, and no line is drawn.
    if (start * dir < a1 * dir) stroke(start, c2, a1, c2);
    SelectDrawStyle(defaultLineStyle);
}

void Plotcast::DrawXDifferenceLine(PlotInput& in) { DrawDifferenceLine(in, false); }

void Plotcast::DrawYDifferenceLine(PlotInput& in) { DrawDifferenceLine(in, true); }

void Plotcast::DrawDeltaLine(PlotInput& in) {
    const Rect& plot = in.plotArea;
    // Both ends are held within the plot, so a point outside it gives a line to the nearest edge
    // position.
    const Point p1 = Clamp({in.point1.px, in.point1.py}, plot), p2 = Clamp({in.point2.px, in.point2.py}, plot);
    SelectDrawStyle(deltaLineStyle);
    dc->MoveTo(p2.x, p2.y);
    dc->LineTo(p1.x, p1.y);
    SelectDrawStyle(defaultLineStyle);
}

void Plotcast::DrawTangentLine(PlotInput& in) {
    const TangentPoint& t = in.tangent;
    if (t.px == kNotPlaced) return;
    // The angle in axis values is not the angle on the screen, because the axes have different
    // scales. Two points far out on the tangent, s to either side, are therefore turned into
    // pixels and the screen angle is taken from them. They stay unclamped, as clamping would bend
    // the slope.
    const double s = std::max(in.xAxis.span, in.yAxis.span);
    const double c = std::cos(t.angle), sn = std::sin(t.angle);
    const int ax = XToPixelUnclamped(t.x - s * c, in), ay = YToPixelUnclamped(t.y - s * sn, in);
    const int bx = XToPixelUnclamped(t.x + s * c, in), by = YToPixelUnclamped(t.y + s * sn, in);
    // Points in the same pixel column mean a vertical line; the division is avoided there.
    const double a = bx != ax ? std::atan(double(by - ay) / double(bx - ax)) : M_PI / 2;
    // Each half is an eighth of the plot's width whatever the slope: 400 pixels give 50 to each
    // side of the sample.
    const double L = (in.plotArea.right - in.plotArea.left) * 0.125;
    const int dx = int(std::cos(a) * L), dy = int(std::sin(a) * L);
    SelectDrawStyle(tangentStyle);
    dc->MoveTo(t.px - dx, t.py - dy);
    dc->LineTo(t.px + dx, t.py + dy);
    SelectDrawStyle(defaultLineStyle);
}

// ---------------------------------------------------------------- label parts

void Plotcast::WriteLabelText(int left, int base, const WString& text, const ColorEntry& colour) {
    SelectTextColor(colour);
    // The opaque background puts white behind the letters. The two difference labels depend on it,
    // as they fill no box of their own.
    dc->SetBkMode(platform::gui::OPAQUE);
    dc->SetBkColor(white.color);
    dc->MoveTo(left, base);
    dc->TextOut(left, base, text.View());
}

// Draws a boxed value beside a point and returns false, with nothing drawn, if the pixels under it
// cannot be saved. The caller must then take its overlay off the stack, since the label could not
// be erased later.
bool Plotcast::DrawReadoutLabel(PlotInput& in, const WString& text, int px, int py, int gap, SavedBackground& rec,
                                const ColorEntry& colour) {
    ApplyAppearance(15);
    const Rect& plot = in.plotArea;
    const int w = GetTextWidth(text);
    // The text goes above the point, or below it when it would touch the top of the plot, and is
    // finally lifted to stay above the bottom edge.
    int base = py - 6;
    if (base - GetFontAscent() - 2 <= plot.top) base = py + GetFontHeight() + 6;
    if (base + GetFontDescent() > plot.bottom) base = plot.bottom - GetFontDescent();
    int left = px + gap;
    // With the plot ending at 400, a point at 380, a gap of 15 and a text 60 wide, 395 + 60 is too
    // far right, so the text moves to the left side at 380 - 60 - 15 = 305. It does not start left
    // of the plot.
    if (left + w > plot.right) left = std::max(plot.left, px - w - gap);
    const Rect box{left - 2, base - GetFontAscent() - 2, left + w + 2, base + GetFontDescent() + 2};
    // Saving has to come before the box is filled, otherwise the label itself would be saved.
    if (!SaveLabelBackground(rec, box, in)) {
        ResetSavedBackground(rec);
        return false;
    }
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(box);
    WriteLabelText(left, base, text, colour);
    return true;
}

void Plotcast::DrawExamineLabel(PlotInput& in) {
    WString xText, yText;
    // Times get one decimal more than the axis labels: 2 there means 3 here. Other values use the
    // input's x format.
    if (in.options.timeUnit && in.xAxis.measurement.kind == 1)
        FormatTimeValue(in.point1.x, in.options.timeUnit, in.xAxis.labelDecimals + 1, 0, xText);
    else
        in.xFormat.FormatValue(xText, in.point1.x);
    in.yFormat.FormatValue(yText, in.point1.y);
    const WString text = FormatValuePair(xText, yText);
    // The colour shows whether the value is real data: the input's colour on a sample, black for a
    // free position.
    if (DrawReadoutLabel(in, text, in.point1.px, in.point1.py, 15, in.savedBackgrounds[SavedSlot::Examine],
                         in.point1.snapped ? *in.colour : black))
        return;
    // The crosshair has already been drawn when the label fails. The point is ended, and the plot
    // is invalidated so that a repaint clears the leftover lines.
    in.examineActive = 0;
    in.point1.px = kNotPlaced;
    RemoveOverlay(in, 0);
    InvalidatePlot(in);
}

void Plotcast::DrawDeltaLabel(PlotInput& in) {
    // Differences are point 2 minus point 1, so they are negative when point 2 lies to the left of
    // or below point 1 in value.
    const double dx = in.point2.x - in.point1.x, dy = in.point2.y - in.point1.y;
    const int unit = in.xAxis.measurement.kind == 1 ? in.options.timeUnit : 0;
    const WString text = FormatDeltaText(dx, in.xFormat, dy, in.yFormat, in.lineSettings.deltaTextKind, unit);
    if (DrawReadoutLabel(in, text, in.point2.px, in.point2.py, 6, in.savedBackgrounds[SavedSlot::Delta],
                         in.point1.snapped && in.point2.snapped ? *in.colour : black))
        return;
    in.examineActive = 0;
    in.point1.px = kNotPlaced;
    // Runs after examineActive is cleared, so the points drop out and just an active tangent
    // remains, giving {4, 5, 5, 5, 5}.
    RebuildOverlayStack(in);
    InvalidatePlot(in);
}

void Plotcast::DrawTangentLabel(PlotInput& in) {
    const TangentPoint& t = in.tangent;
    if (t.px == kNotPlaced) return;
    const int unit = in.xAxis.measurement.kind == 1 ? in.options.timeUnit : 0;
    // Shows the differences across the sample window that ComputeTangent used, not the length of
    // the drawn line.
    const WString text = FormatDeltaText(t.dx, in.xFormat, t.dy, in.yFormat, 0, unit);
    if (DrawReadoutLabel(in, text, t.px, t.py, 6, in.savedBackgrounds[SavedSlot::Tangent], *in.colour)) return;
    // The tangent's own pixel goes, not point 1's.
    in.tangentActive = 0;
    in.tangent.px = kNotPlaced;
    RemoveOverlay(in, 4);
    InvalidatePlot(in);
}

namespace {
// Ends the second point when either difference label cannot save its background. Both kinds go
// together, because they belong to the same point and one may already have been drawn and saved.
// Point 1 stays active.
void SecondPointFailed(Plotcast& g, PlotInput& in) {
    in.secondPointActive = 0;
    DisplayBase::ResetSavedBackground(in.savedBackgrounds[SavedSlot::XDifference]);
    DisplayBase::ResetSavedBackground(in.savedBackgrounds[SavedSlot::YDifference]);
    in.point2.px = in.point2.py = kNotPlaced;
    g.RemoveOverlay(in, 1);
    g.RemoveOverlay(in, 2);
    g.InvalidatePlot(in);
}
}  // namespace

void Plotcast::DrawXDifferenceLabel(PlotInput& in) {
    const Rect& plot = in.plotArea;
    // The label stands beside the line at point 2's height, so it is left out when that height is
    // outside the plot.
    if (in.point2.py < plot.top || in.point2.py > plot.bottom) return;
    const double d = in.point2.x - in.point1.x;
    WString text;
    if (in.options.timeUnit && in.xAxis.measurement.kind == 1)
        FormatTimeValue(d, in.options.timeUnit, in.xAxis.labelDecimals + 1, 0, text);
    else
        in.xFormat.FormatValue(text, d);
    ApplyAppearance(15);
    const int w = GetTextWidth(text);
    // Point 1 is clamped so that the text is centred on the visible part of the line. With point 2
    // at 300, point 1 at 100 and a width of 40, left is 200 - 20 = 180.
    const int p1x = std::clamp(in.point1.px, plot.left, plot.right);
    int left = (in.point2.px + p1x) / 2 - w / 2;
    // The inner max keeps the upper limit from falling below the lower one when the text is wider
    // than the plot, which std::clamp does not allow.
    left = std::clamp(left, plot.left, std::max(plot.left, plot.right - w));
    const int y = in.point2.py;
    int base;
    // Prefers the side of the line away from point 1, above it when point 1 is lower on the
    // screen. Without room there, the other side is tried.
    if (in.point1.py >= y) {
        base = y - GetFontDescent();
        if (base - GetFontHeight() < plot.top) base = y + GetFontHeight();
    } else {
        base = y + GetFontHeight();
        if (base + GetFontDescent() >= plot.bottom) base = y - GetFontDescent();
    }
    // If the second choice does not fit either, the line stays without a label.
    if (base + GetFontDescent() >= plot.bottom || base - GetFontHeight() < plot.top) return;
    const Rect box{left, base - GetFontAscent(), left + w, base + GetFontDescent()};
    SavedBackground& rec = in.savedBackgrounds[SavedSlot::XDifference];
    if (!SaveLabelBackground(rec, box, in)) return SecondPointFailed(*this, in);
    WriteLabelText(left, base, text, in.point1.snapped && in.point2.snapped ? *in.colour : black);
}

void Plotcast::DrawYDifferenceLabel(PlotInput& in) {
    const Rect& plot = in.plotArea;
    if (in.point2.px < plot.left || in.point2.px > plot.right) return;
    WString text;
    in.yFormat.FormatValue(text, in.point2.y - in.point1.y);
    ApplyAppearance(15);
    const int w = GetTextWidth(text);
    const int p1y = std::clamp(in.point1.py, plot.top, plot.bottom);
    // Centres the text between the two points. With heights of 100 and 200 and an ascent of 12 the
    // baseline is 156, so the letters reach from 144 to 156 around 150.
    const int base = (in.point2.py + p1y) / 2 + GetFontAscent() / 2;
    if (base - GetFontAscent() < plot.top || base + GetFontDescent() > plot.bottom) return;
    const int x = in.point2.px;
    const int right = x + 6, leftSide = x - 6 - w;
    const bool fitsRight = right + w <= plot.right, fitsLeft = leftSide >= plot.left;
    int left;
    // Here too the side away from point 1 comes first, with 6 pixels between line and text, then
    // the other side. If neither has room, left stays unplaced and no label is drawn.
    if (in.point1.px < x)
        left = fitsRight ? right : fitsLeft ? leftSide : kNotPlaced;
    else
        left = fitsLeft ? leftSide : fitsRight ? right : kNotPlaced;
    if (left == kNotPlaced) return;
    const Rect box{left, base - GetFontAscent(), left + w, base + GetFontDescent()};
    SavedBackground& rec = in.savedBackgrounds[SavedSlot::YDifference];
    if (!SaveLabelBackground(rec, box, in)) return SecondPointFailed(*this, in);
    WriteLabelText(left, base, text, in.point1.snapped && in.point2.snapped ? *in.colour : black);
}
