// The histogram under the pointer: what a point hits, the cursor it shows, presses, drags and releases,
// double clicks and data dropped on the display.
#include <algorithm>
#include <cstdlib>

#include "HistogramDisplay.h"
#include "platform/gui/window.h"

using platform::Point;
using platform::Rect;
namespace gui = platform::gui;

namespace {
// The right and bottom edges count as inside, and an unplaced rectangle contains no point.
bool Inside(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }
// Within tolerance of the segment from (x, y0) to (x, y1), or of (x0, y) to (x1, y).
bool NearVertical(int px, int py, int x, int y0, int y1, int tol) {
    return Near(px, x, tol) && py >= std::min(y0, y1) - tol && py <= std::max(y0, y1) + tol;
}
bool NearHorizontal(int px, int py, int y, int x0, int x1, int tol) {
    return Near(py, y, tol) && px >= std::min(x0, x1) - tol && px <= std::max(x0, x1) + tol;
}
// A negative amount shrinks the rectangle, as used when a pane drag begins.
Rect Grown(const Rect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Pixels. The second tool point and its lines are caught from twice as far as other lines.
constexpr int kToolTolerance = 12, kLineTolerance = 6;
}  // namespace

// Runs through four groups of targets, and an earlier group wins over a later one even if its
// input lies further back. Within a group the z-order decides. Without a hit the returned input is
// the default of Hit, so callers test it before use.
HistogramDisplay::Hit HistogramDisplay::HitTest(int x, int y) {
    Hit hit;
    auto found = [&](int kind, HistogramInput& in, int area) {
        hit.kind = kind, hit.input = &in, hit.area = area;
        return hit;
    };
    auto frontToBack = [&](auto test) -> bool {
        // Free cells are -1, and indices past inputCount are skipped as well.
        for (int z : zOrder)
            if (z >= 0 && z < inputCount && test(inputs[z])) return true;
        return false;
    };
    // 1. Legend rows and marker boxes.
    if (activeInput && frontToBack([&](HistogramInput& in) {
            // Legend rows count while the active input shows its legend; marker boxes count
            // regardless of it.
            if ((activeInput->settings.legendShown && Inside(in.legendRow, x, y)) || Inside(in.markerRect, x, y)) {
                found(2, in, 10);
                return true;
            }
            return false;
        }))
        return hit;
    // 2. Inside a pane: the tool (on the plot), the titles, the notes and the tick labels (in the bands
    // beside the plot).
    if (frontToBack([&](HistogramInput& in) {
            if (!Inside(in.paneRect, x, y)) return false;
            const Point a = in.toolPx[0], b = in.toolPx[1];
            if (!Inside(in.plotRect, x, y)) {
                // Beside the plot: only the titles and the numbers.
            } else if (in.toolActive && in.secondPointSet) {
                // The point is tested before the two lines that meet it or its corner, since it
                // lies on one of them. The vertical line runs at the second point's x, the
                // horizontal one at the first point's y.
                if (Near(x, b.x, kToolTolerance) && Near(y, b.y, kToolTolerance)) return found(13, in, 1), true;
                if (NearVertical(x, y, b.x, a.y, b.y, kToolTolerance)) return found(14, in, 1), true;
                if (NearHorizontal(x, y, a.y, a.x, b.x, kToolTolerance)) return found(15, in, 1), true;
            } else if (in.toolActive) {
                // Before a second point exists, four spots 12 pixels diagonally off the first
                // point stand in for it. With the first point at 100, 100, a press at 110, 90 is
                // within 6 of 112, 88 and gives kind 13, from which the press creates the second
                // point.
                for (int cx : {a.x - 12, a.x + 12})
                    for (int cy : {a.y - 12, a.y + 12})
                        if (Near(x, cx, kLineTolerance) && Near(y, cy, kLineTolerance)) return found(13, in, 1), true;
            }
            if (in.toolActive && Inside(in.plotRect, x, y)) {
                // The lines of the first point are hit along the whole plot: both at once give 10,
                // the vertical one 11 and the horizontal one 12.
                const bool h = Near(y, a.y, kLineTolerance), v = Near(x, a.x, kLineTolerance);
                if (h && v) return found(10, in, 0), true;
                if (h) return found(12, in, 0), true;
                if (v) return found(11, in, 0), true;
            }
            // Locked scales take the titles, and further down the tick labels, out of the hit
            // test, so they cannot start a stretch.
            if (!in.settings.lockScales) {
                if (Inside(in.yTitleRect, x, y)) return found(8, in, 6), true;
                if (Inside(in.xTitleRect, x, y)) return found(7, in, 3), true;
            }
            if (in.settings.notesShown)
                for (GraphNote* n = in.notes; n; n = n->next) {
                    // The anchor is tested before the box, so it can still be gripped where the
                    // two overlap.
                    if (Near(x, n->anchorPx.x, kToolTolerance) && Near(y, n->anchorPx.y, kToolTolerance)) {
                        hit.note = n;
                        return found(19, in, 11), true;
                    }
                    const int edge = HitTestRectEdge(n->box, kLineTolerance, x, y);
                    if (edge == RectHit::Outside) continue;
                    hit.note = n, hit.edge = edge;
                    // A handle resizes only a note that is selected. On other notes the same place
                    // moves the note, which gives kind 20 instead of 18.
                    const bool handle = (edge >= 2 && edge <= 5) || edge >= 11;
                    return found(handle && IsNoteSelected(n) ? 18 : 20, in, 11), true;
                }
            if (!in.settings.lockScales) {
                for (int k = 0; in.settings.xTickLabels && k < in.xLabelCount; ++k)
                    if (Inside(in.xLabels[k], x, y)) return found(7, in, 4), true;
                for (int k = 0; in.settings.yTickLabels && k < in.yLabelCount; ++k)
                    if (Inside(in.yLabels[k], x, y)) return found(8, in, 7), true;
            }
            return false;
        }))
        return hit;
    // 3. The axis lines.
    if (frontToBack([&](HistogramInput& in) {
            // The axis lines lie at the rim of the plot, so the area is grown to catch them from
            // outside too.
            if (in.settings.lockAxisLines || !Inside(Grown(in.plotRect, kLineTolerance), x, y)) return false;
            // An overlay uses the axes of its pane's main input and has none of its own to grip.
            if (!in.showsAxes && overlayMode != 0) return false;
            // Picks the edge of the axis band that faces the plot: with labels above the plot this
            // is the bottom edge of the band, otherwise its top. The y axis works likewise.
            const int xLine = in.xLabelsAbove ? in.xAxisRect.bottom : in.xAxisRect.top;
            const int yLine = in.yLabelsRight ? in.yAxisRect.left : in.yAxisRect.right;
            if (Near(y, xLine, kLineTolerance)) return found(3, in, 2), true;
            if (Near(x, yLine, kLineTolerance)) return found(3, in, 5), true;
            return false;
        }))
        return hit;
    // 4. The plot area itself, its legend and its edges.
    frontToBack([&](HistogramInput& in) {
        const int edge = HitTestRectEdge(in.plotRect, kLineTolerance, x, y);
        if (edge == RectHit::Outside) return false;
        // Zoom mode comes before note mode, and both before the legend, so a press in either mode
        // works over the legend as well.
        if (edge == RectHit::Inside) {
            if (zoomBoxMode) return found(9, in, 0), true;
            if (noteMode) return found(17, in, 11), true;
            if (in.settings.legendShown && Inside(Grown(in.settings.legendRect, kLineTolerance), x, y))
                return found(16, in, 9), true;
            return found(0, in, 14), true;
        }
        // The border starts moving an input to another position, which needs a second input.
        // Returning false lets the search go on to inputs further back.
        if (inputCount > 1) return found(1, in, 14), true;
        return false;
    });
    return hit;
}

// Maps the kind of a hit to a cursor; kinds not listed get the initial one.
void HistogramDisplay::ShowCursorFor(const Hit& hit) {
    int cursor = 30021;
    switch (hit.kind) {
        case 7: cursor = 30023; break;
        case 8: cursor = 30024; break;
        case 9: cursor = 30018; break;
        case 10: cursor = 30033; break;
        case 13:
        case 14:
        case 15: cursor = 30020; break;
        case 17: cursor = 30019; break;
        // Handles share a cursor in pairs. For other edge values the cursor is left as it is.
        case 18:
            if (hit.edge == 2 || hit.edge == 4)
                cursor = 30029;
            else if (hit.edge == 3 || hit.edge == 5)
                cursor = 30030;
            else if (hit.edge == 11 || hit.edge == 12)
                cursor = 30027;
            else if (hit.edge == 13 || hit.edge == 14)
                cursor = 30028;
            else
                return;
            break;
        case 19: cursor = 30022; break;
        case 1:
        case 3:
        case 11:
        case 12:
        case 16:
        case 20: cursor = 30026; break;
        default: break;
    }
    SetCursorShape(cursor);
}

// On the press the hit is stored and the drag prepared; on the release the stored dragMode and
// hitInput decide what is finished, not what lies under the pointer then. Buttons other than 1
// just activate the input they hit.
HistogramDisplay::HRESULT HistogramDisplay::MouseButton(int32_t button, int32_t down, int32_t, int32_t x, int32_t y) {
    LockDC();
    if (button != 1) {
        if (down) {
            const Hit hit = HitTest(x, y);
            if (hit.input && hit.input != activeInput) MakeActive(*hit.input);
        }
        UnlockDC();
        return 0;
    }
    if (down) {
        Hit hit = HitTest(x, y);
        HistogramInput* in = hit.input;
        const int kind = hit.kind;
        // Taking hold of a scale, a zoom box or the tool turns automatic scaling off, so that the
        // next data does not undo what the user sets. The pane's other inputs are given the same
        // settings.
        if (in && (kind == 6 || kind == 7 || (kind >= 9 && kind <= 15))) {
            in->settings.autoscaleOn = false;
            SendSettingsToPane(*in);
            UpdateButtonStates();
        }
        if (in && in != activeInput) {
            // Axis lines and x labels can be dragged without changing the active input. The y
            // labels activate it only if it is in another pane.
            const bool activate =
                kind <= 2 || kind >= 9 || (kind == 8 && activeInput && in->paneNumber != activeInput->paneNumber);
            if (activate) {
                MakeActive(*in);
                UpdateButtonStates();
                // Pressing the legend row or marker of an input that shows a selection just
                // activates it and starts no drag.
                if (in->selectionOnly && kind == 2) {
                    UnlockDC();
                    return 0;
                }
            }
        }
        // Copied before the switch, which can change hit. MouseMove and the release read the note
        // from this copy.
        pressHit = hit;
        hitInput = in;
        pressPoint = lastPoint = {x, y};
        dragOrigin = {x, y};
        if (in) {
            switch (kind) {
                case 0:
                    if (UnselectNotes(in->notes)) InvalidateRect(in->paneRect);
                    break;
                case 1: BeginTracking(Grown(in->plotRect, -2), innerRect); break;
                case 9: bandRect = {x, y, x, y}; break;
                case 10:
                case 11:
                case 12:
                    BringPartToTop(*in, 0);
                    // Distance from the pointer to the tool, kept so that the tool does not jump
                    // to the pointer. Pressing at x 103 with the tool at 100 gives 3, which
                    // MouseMove subtracts. A direction in which the line cannot move gets 0.
                    toolOffset = {kind != 12 ? x - in->toolPx[0].x : 0, kind != 11 ? y - in->toolPx[0].y : 0};
                    // The pointer is hidden while the point moves. The release for this kind shows
                    // it again, and the two calls must stay paired.
                    if (kind == 10) gui::ShowCursor(false);
                    break;
                case 13:
                case 14:
                case 15:
                    // The second point has to exist before its pixels are read for the offset
                    // below.
                    if (!in->secondPointSet) SetSecondPoint(*in, x, y);
                    BringPartToTop(*in, in->toolKind == 1 ? 3 : kind == 15 ? 2 : 1);
                    toolOffset = {0, 0};
                    if (kind != 15) toolOffset.x = x - in->toolPx[1].x;
                    if (kind == 15) toolOffset.y = y - in->toolPx[1].y;
                    if (kind == 13) gui::ShowCursor(false);
                    InvalidateRect(in->paneRect);
                    break;
                case 16: BeginTracking(in->settings.legendRect, in->plotRect); break;
                case 17: {
                    const double vx = XValue(*in, x), vy = YValue(*in, y);
                    CreateNote(&in->notes, vx, vy, x, y, in->plotRect, WString(), true);
                    in->settings.notesShown = true;
                    // Note mode ends after one note.
                    noteMode = false;
                    UpdateButtonStates();
                    InvalidateRect(in->paneRect);
                    // Makes dragMode 0 below, so that placing a note is not followed by a drag.
                    hit.kind = 0;
                    break;
                }
                case 18:
                    if (hit.note) BeginNoteResize(hit.note, hit.edge, in->plotRect);
                    break;
                case 19:
                case 20:
                    UnselectNotes(in->notes);
                    if (kind == 19) gui::ShowCursor(false);
                    if (hit.note) BeginNoteDrag(hit.note, in->plotRect, kind == 19);
                    break;
                default: break;
            }
        }
        if (in) {
            // The axes belong to the pane's main input, so pixels are converted with its ranges
            // even when an overlay was hit.
            HistogramInput& main = PaneMain(*in);
            stretchValue[0] = XValue(main, x), stretchValue[1] = YValue(main, y);
            // Chooses what stays in place during a stretch: the low end (0) for an axis from 0 to
            // 10, the high end (1) for -10 to 0. An axis from -5 to 5 keeps zero, with 2 for a
            // press at 3 and 3 for a press at -2.
            auto fixedPoint = [](double low, double high, double value) {
                if (low >= 0) return 0;
                if (high <= 0) return 1;
                return value >= 0 ? 2 : 3;
            };
            stretchFixed[0] = fixedPoint(main.xMin, main.xMax, stretchValue[0]);
            stretchFixed[1] = fixedPoint(main.yMin, main.yMax, stretchValue[1]);
            // The pixels of zero are taken once at the press, because the ranges change during the
            // stretch.
            stretchZero = {XPixel(main, 0), YPixel(main, 0)};
        }
        // Uses hit.kind and not kind, as the switch may have cleared it.
        dragMode = in ? hit.kind : 0;
        UnlockDC();
        return 0;
    }
    // The release.
    HistogramInput* in = hitInput;
    // Without a pressed input there is nothing to finish.
    switch (in ? dragMode : 0) {
        case 1: {
            DrawTrackingRect();
            HistogramInput* target = nullptr;
            // The drop counts only on the plot of another input that shows axes; elsewhere the
            // order stays as it was.
            for (int i = 0; i < inputCount; ++i)
                if (&inputs[i] != in && inputs[i].showsAxes && Inside(inputs[i].plotRect, x, y)) target = &inputs[i];
            if (target && activeInput) {
                // The dragged input takes the target's position; the records between shift by one.
                const int from = activeInput->index, to = target->index;
                HistogramInput moved = std::move(inputs[from]);
                // Moving A from 0 to 2 in A, B, C gives B, C, A. The loop runs away from the
                // vacated slot, so no record is overwritten before it has moved.
                if (from < to)
                    for (int i = from; i < to; ++i) inputs[i] = std::move(inputs[i + 1]);
                else
                    for (int i = from; i > to; --i) inputs[i] = std::move(inputs[i - 1]);
                inputs[to] = std::move(moved);
                // The position is the input's id, so record and host both get the new number.
                for (int i = 0; i < inputCount; ++i) {
                    inputs[i].index = i;
                    if (services && inputs[i].dataHandle) services->SetInputID(inputs[i].dataHandle, i);
                }
                // The z-order holds indices and is mapped in the same way as the records: for a
                // move from 0 to 2, 0 becomes 2, 1 becomes 0 and 2 becomes 1.
                for (int& z : zOrder)
                    if (z == from)
                        z = to;
                    else if (from < to && z > from && z <= to)
                        --z;
                    else if (from > to && z >= to && z < from)
                        ++z;
                activeInput = &inputs[to];
                // The slot now holds another input, so the pointer from the press no longer means
                // the dragged one.
                hitInput = nullptr;
                GroupPanes();
                LayoutPanes();
                ShareAllPanes();
                InvalidateRect(displayRect);
            }
            break;
        }
        case 9:
            if (bandRect.left != kNotPlaced) {
                // The box may have been drawn leftwards or upwards, so its corners are put in
                // order.
                const Rect band{std::min(bandRect.left, bandRect.right), std::min(bandRect.top, bandRect.bottom),
                                std::max(bandRect.left, bandRect.right), std::max(bandRect.top, bandRect.bottom)};
                // Marks the box as gone before the repaint is requested.
                bandRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
                ZoomToBox(PaneMain(*in), band);
                ShareAllPanes();
                InvalidateRect(in->paneRect);
            }
            // The mode ends with the release, whether or not a box was drawn.
            zoomBoxMode = false;
            UpdateButtonStates();
            break;
        case 10:
            // The pointer reappears at the tool point, from which it may have drifted while
            // hidden.
            SetPointerPos(in->toolPx[0].x, in->toolPx[0].y);
            gui::ShowCursor(true);
            break;
        case 13:
        case 14:
        case 15:
            // Bringing the second point back to the first removes it. With the first at 100, 100,
            // a second at 108, 95 goes, while one at 115, 100 stays, being 15 pixels away in x.
            if (in->secondPointSet && Near(in->toolPx[1].x, in->toolPx[0].x, kToolTolerance) &&
                Near(in->toolPx[1].y, in->toolPx[0].y, kToolTolerance))
                RemoveSecondPoint(*in);
            if (dragMode == 13) {
                // The point may just have been removed, in which case the pointer stays where it
                // is.
                if (in->secondPointSet) SetPointerPos(in->toolPx[1].x, in->toolPx[1].y);
                gui::ShowCursor(true);
            }
            break;
        case 16: {
            DrawTrackingRect();
            const Rect& plot = in->plotRect;
            const double w = RectWidth(plot), h = RectHeight(plot);
            HistogramSettings& g = in->settings;
            // The legend position is stored as a fraction of the plot, so it holds when the
            // display is resized. In a plot from 20 to 220, a top of 60 gives 40 / 200 = 0.2. A
            // plot without height or width gives the top and right edge instead of a division by
            // zero.
            g.legendTop = trackRect.top < plot.top || h <= 0 ? 0 : (trackRect.top - plot.top) / h;
            g.legendRight = trackRect.right > plot.right || w <= 0 ? 1 : (trackRect.right - plot.left) / w;
            g.legendTop = std::clamp(g.legendTop, 0.0, 1.0), g.legendRight = std::clamp(g.legendRight, 0.0, 1.0);
            SendSettingsToPane(*in);
            InvalidateRect(plot);
            break;
        }
        case 18:
        case 19:
        case 20:
            if (pressHit.note) {
                EndNoteDrag(pressHit.note);
                if (dragMode == 19) {
                    // The hidden pointer is put on the anchor before it is shown again.
                    SetPointerPos(pressHit.note->anchorPx.x, pressHit.note->anchorPx.y);
                    gui::ShowCursor(true);
                }
            }
            InvalidateRect(in->paneRect);
            break;
        default: break;
    }
    // Kept for the test below, since dragMode must be 0 before the next mouse move.
    const int ended = dragMode;
    dragMode = 0;
    // With quickRedraw a finished drag is followed by a full repaint; linked axes extend it to the
    // other panes.
    if (quickRedraw && ended != 0) InvalidateRect(linkAxes || !activeInput ? displayRect : activeInput->paneRect);
    UnlockDC();
    return 0;
}

// One axis stretched by its tick labels to pixel p (x, or y with top and bottom exchanged): the fixed point
// of the press stays, the value under the press follows the pointer.
void HistogramDisplay::Stretch(HistogramInput& in, bool xAxis, int p) {
    const Rect& plot = in.plotRect;
    const double a = stretchValue[xAxis ? 0 : 1];
    double& low = xAxis ? in.xMin : in.yMin;
    double& high = xAxis ? in.xMax : in.yMax;
    // Pixels along the axis, growing with the values.
    const int start = xAxis ? plot.left : -plot.bottom, end = xAxis ? plot.right : -plot.top;
    const int at = xAxis ? p : -p, zero = xAxis ? stretchZero.x : -stretchZero.y;
    const int size = end - start;
    switch (stretchFixed[xAxis ? 0 : 1]) {
        case 0:
            // The low end stays. With low 0, a width of 400 pixels and value 5 dragged to 200
            // pixels from the start, the scale is 40 pixels per unit and high becomes 10. A
            // pointer at the start or beyond it leaves the range unchanged.
            if (at != start && a != low) {
                const double scale = double(at - start) / (a - low);
                if (scale > 0) high = low + size / scale;
            }
            break;
        case 1:
            // The mirror case: the high end stays and distances are measured from the end of the
            // plot.
            if (at != end && high != a) {
                const double scale = double(end - at) / (high - a);
                if (scale > 0) low = high - size / scale;
            }
            break;
        default: {
            const bool positive = stretchFixed[xAxis ? 0 : 1] == 2;
            // Zero stays and both ends change. With zero 200 pixels into a plot of 400 and value 2
            // dragged 100 pixels past it, the scale is 50 and the range -4 to 4. On the wrong side
            // of zero the axis would flip, so such moves are ignored.
            if ((positive ? at > zero : at < zero) && a != 0) {
                const double scale = double(at - zero) / a;
                if (scale > 0) low = (start - zero) / scale, high = (end - zero) / scale;
            }
            break;
        }
    }
}

HistogramDisplay::HRESULT HistogramDisplay::MouseMove(int32_t, int32_t x, int32_t y) {
    LockDC();
    HistogramInput* in = hitInput;
    // Without a drag the move just sets the cursor for what lies under the pointer.
    if (dragMode == 0 || !in) {
        ShowCursorFor(HitTest(x, y));
        UnlockDC();
        return 0;
    }
    switch (dragMode) {
        case 1:
            // The tracking rectangle follows the pointer along one direction, chosen by the
            // arrangement of the panes; for the other it is given the previous coordinate.
            dragOrigin = lastPoint;
            if (paneArrangement == 1)
                MoveTrackingRect(x, lastPoint.y);
            else
                MoveTrackingRect(lastPoint.x, y);
            break;
        case 16:
            dragOrigin = lastPoint;
            MoveTrackingRect(x, y);
            break;
        case 3:
        case 4:
        case 5:
            // The steps are differences from the last move, so lastPoint must not be updated
            // before this.
            Pan(PaneMain(*in), x - lastPoint.x, y - lastPoint.y);
            ShareAllPanes();
            InvalidateRect(linkAxes ? displayRect : in->paneRect);
            break;
        case 6:
        case 7:
        case 8: {
            HistogramInput& main = PaneMain(*in);
            const double oldMin = main.xMin, oldMax = main.xMax;
            // Kind 7 stretches x alone, 8 y alone and 6 both.
            if (dragMode != 8) Stretch(main, true, x);
            if (dragMode != 7) Stretch(main, false, y);
            // Stretch changes just the ends of the axes, so what depends on them is worked out
            // again before it is shared.
            Recompute(main);
            // The other panes are told only if x really changed, which a stretch of y alone does
            // not do.
            if (linkAxes && (main.xMin != oldMin || main.xMax != oldMax)) SendXRange(main, false);
            ShareAllPanes();
            InvalidateRect(linkAxes ? displayRect : main.paneRect);
            break;
        }
        case 9: {
            Point p{x, y};
            // Keeps the box inside the plot even when the pointer leaves it.
            ClampPointToRect(in->plotRect, p);
            bandRect.right = p.x, bandRect.bottom = p.y;
            InvalidateRect(in->paneRect);
            break;
        }
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: MoveToolPoint(*in, dragMode, x - toolOffset.x, y - toolOffset.y); break;
        case 18:
            dragOrigin = lastPoint;
            if (pressHit.note) ResizeNote(pressHit.note, x, y);
            break;
        case 19:
        case 20:
            dragOrigin = lastPoint;
            if (pressHit.note) DragNote(pressHit.note, x, y, XValue(*in, x), YValue(*in, y));
            break;
        default: break;
    }
    // Comes after the switch, whose cases still need the previous point.
    lastPoint = {x, y};
    UnlockDC();
    return 0;
}

// A note opens for editing. Elsewhere the settings open at a page chosen by the hit: 5 for the
// legend, 3 for axes and scales, 4 for the tool and 0 otherwise. Flag 0x40 suppresses the settings
// but not the note.
HistogramDisplay::HRESULT HistogramDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    const Hit hit = HitTest(x, y);
    if (hit.kind >= 18 && hit.kind <= 20 && hit.note) {
        EditNote(hit.note);
        InvalidateRect(hit.input->paneRect);
    } else if (!(flags & 0x40)) {
        int page = 0;
        if (hit.kind == 2 || hit.kind == 16)
            page = 5;
        else if (hit.kind >= 3 && hit.kind <= 8)
            page = 3;
        else if (hit.kind >= 10 && hit.kind <= 15)
            page = 4;
        // The clicked input is made active before the settings open.
        if (hit.input && hit.input != activeInput) MakeActive(*hit.input);
        EditSettings(page);
    }
    UnlockDC();
    return 0;
}

// Data dragged over the display: the marker shows the x or y axis band under the pointer, else the whole
// display; dropped on the x band the data set becomes the independent data, on the y band it replaces the
// pane's data, anywhere else it is added.
HistogramDisplay::HRESULT HistogramDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    Hit hit;
    // Without data in slot 0 no hit test is made, so a drop anywhere adds the data.
    if (inputs[0].dataHandle) hit = HitTest(x, y);
    Rect target = innerRect;
    // Areas 2 to 4 are the line, title and labels of the x axis, 5 to 7 those of the y axis.
    const bool onX = hit.input && hit.area >= 2 && hit.area <= 4, onY = hit.input && hit.area >= 5 && hit.area <= 7;
    if (onX) target = hit.input->xAxisRect;
    if (onY) target = hit.input->yAxisRect;
    if (phase == DragPhase::Enter || phase == DragPhase::Over) {
        MoveMarker(target);
    } else {
        // The marker goes both on a drop and when the drag leaves without one.
        EraseMarker();
        if (phase == DragPhase::Drop && record && services) {
            if (onX) {
                services->SetIndependentData(hit.input->dataHandle, *record);
                // New independent data can change the x units, and with them which inputs share a
                // pane.
                GroupPanes();
                LayoutPanes();
            } else if (onY) {
                const int* pane = paneTable[hit.input->paneNumber];
                // The handles are copied out first, because removing an input rebuilds paneTable
                // and moves the records.
                DataHandle* handles[kMaxHistogramInputs] = {};
                int n = 0;
                for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k)
                    handles[n++] = inputs[pane[k]].dataHandle;
                // The first input is kept to have its data replaced below; the other inputs of the
                // pane are removed.
                for (int k = 1; k < n; ++k)
                    if (handles[k]) services->RemoveInputData(handles[k]);
                // A pane without data has nothing to replace, so the data is added.
                if (n > 0 && handles[0])
                    services->ReplaceInputData(handles[0], *record);
                else
                    services->AddInputData(*record);
            } else {
                services->AddInputData(*record);
            }
        }
    }
    UnlockDC();
    return 0;
}
