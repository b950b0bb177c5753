// What lies under the pointer (analysis handles, notes, tick labels, titles, axis lines, legends, plot
// areas and borders), the rubber-band box that selects samples at the host or zooms, the dropping of
// a dragged legend, and unselecting and deleting notes over all inputs.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Plotcast.h"
#include "PlotcastTexts.h"

namespace pt = plotcast_texts;
using platform::Point;
using platform::Rect;

namespace {
constexpr Rect kNoHitRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// A rectangle whose left edge is kNotPlaced holds no point at all. Otherwise the four edges belong
// to the rectangle, so Square(100, 50, 6) holds x from 94 to 106, which is 13 pixels.
bool In(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
Rect Square(int cx, int cy, int half) { return {cx - half, cy - half, cx + half, cy + half}; }
Rect Grown(Rect r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }
}  // namespace

// The steps run from the most specific target to the least, and the first match ends the search,
// so moving a step changes what wins where targets overlap. The answer is left in hitKind,
// hitInput, hitRect, hitNote, hitEdge and cursorIndex; the return value tells whether anything was
// found.
bool Plotcast::HitTest(bool press, int x, int y) {
    // Cleared first, so that a test that finds nothing leaves no result of an earlier one behind.
    hitKind = 0, hitEdge = 0;
    hitInput = nullptr, hitNote = nullptr;
    cursorIndex = 15;
    hitRect = kNoHitRect;
    // Returns true so that a caller can return its result directly. It does not touch hitNote or
    // hitEdge, so the note branches set those after calling it.
    auto hit = [&](int kind, PlotInput* in, const Rect& r, int cursor) {
        hitKind = kind;
        hitInput = in;
        hitRect = r;
        cursorIndex = cursor;
        return true;
    };
    // Entries of layout.order outside 0 to inputCount - 1 are skipped. Where inputs overlap, the
    // one earlier in this order wins within a loop.
    std::vector<PlotInput*> order;
    for (int k = 0; k < kMaxPlotInputs; ++k)
        if (layout.order[k] >= 0 && layout.order[k] < inputCount) order.push_back(&inputs[layout.order[k]]);
    // Fit curves are passed over in most steps, but their legend entries, title key boxes and
    // notes can still be hit.
    auto isFit = [&](const PlotInput& in) { return IsCurveFitWithData(in); };
    const int half = settings.pickTolerance / 2;

    // 1. The note and sketch tools: a sample under the pointer, else a plot area.
    if (noteTool || sketchTool) {
        // With both tools on, the note tool decides the kind and the cursor.
        const int kind = noteTool ? 20 : 24, cursor = noteTool ? 12 : 15;
        if (settings.layoutMode != 1)
            for (PlotInput* in : order) {
                if (isFit(*in)) continue;
                // The search works in axis values, so the pointer is converted to them and the
                // result back to pixels for the hit rectangle.
                double vx = PixelToX(x, *in), vy = PixelToY(y, *in);
                int index = 0;
                if (SnapToSample(*in, vx, vy, index))
                    return hit(kind, in, Square(XToPixel(vx, *in), YToPixel(vy, *in), half), cursor);
            }
        // Reached when no sample was near, and at once in layout mode 1. A pointer outside these
        // plots goes on to the ordinary steps below.
        for (PlotInput* in : order)
            if (!isFit(*in) && HitTestRectEdge(in->plotArea, 6, x, y) == RectHit::Inside)
                return hit(kind, in, in->plotArea, cursor);
    }
    // 2. Legend entries and the key boxes of the Y titles choose an input.
    if (activeInput) {
        for (PlotInput* in : order) {
            // The active input's legendShown decides for the entries of all inputs, not each
            // input's own option.
            if (activeInput->options.legendShown && In(in->legendEntry, x, y)) return hit(3, in, in->legendEntry, 11);
            if (In(in->yAxis.titleRect2, x, y)) return hit(3, in, in->yAxis.titleRect2, 11);
        }
    }
    // 3. Per input whose graph area or X band holds the pointer.
    for (PlotInput* in : order) {
        if (!In(in->graphArea, x, y) && !In(in->xAxis.axisRect, x, y)) continue;
        const Rect& plot = in->plotArea;
        if (!isFit(*in) && in->examineActive) {
            const AnalysisPoint& p1 = in->point1;
            const AnalysisPoint& p2 = in->point2;
            // With one point set, the target is a square reaching 15 pixels to each side of it,
            // and only edge codes 2 to 14 count. Other codes go on to the cross-hair tests below.
            if (!in->secondPointActive) {
                const Rect ring = Square(p1.px, p1.py, 15);
                const int code = HitTestRectEdge(ring, 6, x, y);
                if (code >= 2 && code <= 14) return hit(15, in, ring, 1);
            } else {
                // Tested before the two strips, which both run through this square: otherwise the
                // second point itself would be taken for one of its lines.
                const Rect sq = Square(p2.px, p2.py, 12);
                if (In(sq, x, y)) return hit(15, in, sq, 1);
                // The strip runs between the heights of the two points, at the second point's
                // column. With p1.py = 40 and p2 at (200, 100) it spans x 188 to 212 and y 40 to
                // 100. The min and max keep top above bottom whichever point is higher, as In
                // needs.
                const Rect v{p2.px - 12, std::min(p1.py, p2.py), p2.px + 12, std::max(p1.py, p2.py)};
                if (In(v, x, y)) return hit(16, in, v, 1);
                const Rect h{std::min(p1.px, p2.px), p2.py - 12, std::max(p1.px, p2.px), p2.py + 12};
                if (In(h, x, y)) return hit(17, in, h, 1);
            }
            const bool nearY = std::abs(y - p1.py) <= 6, nearX = std::abs(x - p1.px) <= 6;
            // The crossing comes before the single lines, since a pointer there is near both.
            if (nearY && nearX) return hit(12, in, Square(p1.px, p1.py, 15), 0);
            if (nearY) return hit(14, in, Rect{plot.left, p1.py - 6, plot.right, p1.py + 6}, 0);
            if (nearX) return hit(13, in, Rect{p1.px - 6, plot.top, p1.px + 6, plot.bottom}, 0);
        }
        if (!isFit(*in) && in->tangentActive && in->tangent.px != kNotPlaced) {
            const Rect sq = Square(in->tangent.px, in->tangent.py, 12);
            if (In(sq, x, y)) return hit(18, in, sq, 2);
        }
        if (in->notes && in->options.notesShown) {
            for (GraphNote* n = in->notes; n; n = n->next) {
                // The anchor end is tried before the note's own box, so it can still be picked
                // where the two overlap.
                if (n->attachMode != 0) {  // a note with a pointer line: its anchor end
                    const Rect sq = Square(n->anchorPx.x, n->anchorPx.y, 12);
                    if (In(sq, x, y)) {
                        hit(22, in, sq, 12);
                        hitNote = n;
                        return true;
                    }
                }
                const int code = HitTestRectEdge(n->box, 6, x, y);
                if (code == RectHit::Outside) continue;
                // Only a selected note can be sized. Edge code 3 gives kind 21 with hitEdge 3 on a
                // selected note, but kind 23 with hitEdge 0 on one that is not selected.
                const bool sizing = (code >= 2 && code <= 5) || (code >= 11 && code <= 14);
                hit(sizing && n->selected ? 21 : 23, in, n->box, 12);
                hitNote = n;
                if (hitKind == 21) hitEdge = code;
                return true;
            }
        }
        // This stands after the notes and not at the top of the loop, so that the notes of a fit
        // curve can be hit.
        if (isFit(*in)) continue;
        if (!in->options.axesLocked) {
            // Tick labels share one row (X) or column (rotated Y): the second label tells where it lies.
            const AxisState& xa = in->xAxis;
            if (xa.shown && xa.tickCount >= 1 && y >= xa.labels[1].top && y <= xa.labels[1].bottom)
                for (int t = 0; t <= xa.tickCount && t < kTickLabels; ++t) {
                    const TickLabel& l = xa.labels[t];
                    if (l.visible && l.left >= 0 && x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)
                        return hit(8, in, Rect{l.left, l.top, l.right, l.bottom}, 5);
                }
            const AxisState& ya = in->yAxis;
            const bool rotated = !in->options.yLabelsHorizontal;
            // The shared column is a quick way out for rotated labels only; horizontal ones are
            // each tested by their own rectangle.
            if (ya.tickCount >= 1 && (!rotated || (x >= ya.labels[1].left && x <= ya.labels[1].right)))
                for (int t = 0; t <= ya.tickCount && t < kTickLabels; ++t) {
                    const TickLabel& l = ya.labels[t];
                    if (l.visible && l.left >= 0 && x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)
                        return hit(9, in, Rect{l.left, l.top, l.right, l.bottom}, 8);
                }
            // Titles report kind 0, the same value as after the reset, so only the return value,
            // hitInput and hitRect tell a title from no hit.
            if (In(ya.titleRect, x, y)) return hit(0, in, ya.titleRect, 7);
            if (In(xa.titleRect, x, y)) return hit(0, in, xa.titleRect, 4);
        }
        // The plot is grown by 6 pixels so that an axis line on its edge can also be caught from
        // just outside.
        if (!in->options.axisLinesFixed && In(Grown(plot, 6), x, y)) {
            const AxisState& xa = in->xAxis;
            const AxisState& ya = in->yAxis;
            if (settings.axisSharing == 0 || xa.shown) {
                const int line = xa.opposite ? xa.axisRect.bottom : xa.axisRect.top;
                if (std::abs(y - line) <= 6) return hit(4, in, Rect{plot.left, line - 6, plot.right, line + 6}, 3);
            }
            if (settings.axesAtEdges) {
                const int zx = XToPixel(0, *in), zy = YToPixel(0, *in);
                // The crossing of the two zero lines is tested first, or the vertical line would
                // take it with the other cursor.
                if (In(Square(zx, zy, 6), x, y)) return hit(4, in, Square(zx, zy, 6), 3);
                if (std::abs(x - zx) <= 6) return hit(4, in, Rect{zx - 6, plot.top, zx + 6, plot.bottom}, 6);
                if (std::abs(y - zy) <= 6) return hit(4, in, Rect{plot.left, zy - 6, plot.right, zy + 6}, 3);
            }
            if (settings.axisSharing == 0 || ya.shown) {
                const int line = ya.opposite ? ya.axisRect.left : ya.axisRect.right;
                // In whole pixels, less than 7 is the same reach of 6 as for the other lines.
                if (std::abs(x - line) < 7) return hit(4, in, Rect{line - 6, plot.top, line + 6, plot.bottom}, 6);
            }
        }
    }
    // 4. Inside a plot or on its border.
    const bool several = graphCount > 1 || (graphCount == 1 && layout.axesPerGraph[0] > 1);
    for (PlotInput* in : order) {
        if (isFit(*in)) continue;
        const int code = HitTestRectEdge(in->plotArea, 6, x, y);
        if (code == RectHit::Inside) {
            // Comes before the legend and the samples, so that a box can be started on top of
            // either.
            if (boxTool) return hit(11, in, in->plotArea, 15);
            if (in->options.legendShown && HitTestRectEdge(in->options.legendBox, 6, x, y) != RectHit::Outside &&
                in->options.legendBox.left != kNotPlaced)
                return hit(19, in, in->options.legendBox, 10);
            // Samples are searched for only on a press, so a pointer that merely moves gets the
            // plain plot from step 5. The hit has the same kind as a legend entry.
            if (press) {
                double vx = PixelToX(x, *in), vy = PixelToY(y, *in);
                int index = 0;
                if (SnapToSample(*in, vx, vy, index))
                    return hit(3, in, Square(XToPixel(vx, *in), YToPixel(vy, *in), half), 14);
            }
        } else if (code != RectHit::Outside && several) {
            return hit(1, in, in->plotArea, 15);
        }
    }
    // 5. The first plot that holds the pointer.
    for (PlotInput* in : order)
        if (!isFit(*in) && In(in->plotArea, x, y)) return hit(boxTool ? 11 : 2, in, in->plotArea, 15);
    return false;
}

// ---------------------------------------------------------------- selection box

namespace {
SampleRecord Corner(double x, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = x, s.values[1] = y;
    return s;
}
}  // namespace

// Clears the previous selection, at the host too, unless drawing is fast, and then starts an empty
// frame at the press point. The early return comes before LockDC, so each lock has its unlock.
void Plotcast::BeginSelectionBox(PlotInput& in, int x, int y) {
    if (in.sampleCount <= 0 || hitKind != 10) return;
    LockDC();
    const bool fill = activeInput && activeInput->areaFill;
    if (!settings.fastDrawing && (in.selection.exists || fill)) {
        // The old pixels must be read before the limits are reset below, since they tell which
        // area to repaint.
        const Rect old = SelectionPixels(in);
        // Low above high makes a range that holds no value.
        in.selection.xLow = in.selection.yLow = DBL_MAX;
        in.selection.xHigh = in.selection.yHigh = -DBL_MAX;
        in.selection.exists = 0;
        SampleRecord lo = Corner(DBL_MAX, DBL_MAX), hi = Corner(DBL_MAX, -DBL_MAX);
        if (services) services->SelectByValue(in.handle, &lo, &hi, 3);
        if (fill)
            InvalidatePlot(in);
        else
            InvalidateInHost(Grown(old, markerGlyphHalfWidth * 2), false);
    }
    boxPress = boxLast = {x, y};
    // The frame starts with no size, so a press without a drag stays below the smallest size that
    // ApplySelectionBox and ZoomToBox accept.
    boxFrame = {x, y, x, y};
    boxFrameShown = false;
    SetClipRect(in.plotArea);
    UnlockDC();
}

// Keeps the frame inside the plot and then either moves only the outline (fast drawing) or selects
// the samples at every move.
void Plotcast::DragSelectionBox(PlotInput& in, int x, int y) {
    const Rect& plot = in.plotArea;
    x = std::clamp(x, plot.left, plot.right), y = std::clamp(y, plot.top, plot.bottom);
    if (x == boxPress.x && y == boxPress.y) return;
    LockDC();
    // Drawing a shown frame once more takes it off, as in EndSelectionBox, so this must happen
    // while boxFrame still holds the old place.
    if (settings.fastDrawing && boxFrameShown) DrawSelectionFrame(in);
    // Sorted, so that a drag in any direction gives a proper rectangle: a press at (100, 80) and a
    // pointer at (60, 120) give 60, 80, 100, 120.
    boxFrame = {std::min(boxPress.x, x), std::min(boxPress.y, y), std::max(boxPress.x, x), std::max(boxPress.y, y)};
    // The step since the last move must be taken before boxLast is overwritten; ApplySelectionBox
    // sizes its repaint by it.
    const int dx = x - boxLast.x, dy = y - boxLast.y;
    boxLast = {x, y};
    if (settings.fastDrawing) {
        DrawSelectionFrame(in);
        boxFrameShown = true;
    } else {
        ApplySelectionBox(in, dx, dy, 2);
    }
    UnlockDC();
}

void Plotcast::ApplySelectionBox(PlotInput& in, int dx, int dy, int reason) {
    // The limits are converted with the axes of the input that was hit, while the selection is
    // stored in the input passed in.
    PlotInput& axes = hitInput ? *hitInput : in;
    const Rect b = boxFrame;
    SelectionBox& s = in.selection;
    // Both sides must be longer than 5 pixels: 6 by 6 selects, 5 by 40 does not.
    if (b.right - b.left > 5 && b.bottom - b.top > 5) {
        s.xLow = PixelToX(b.left, axes), s.xHigh = PixelToX(b.right, axes);
        // Pixel rows count downwards, so the bottom of the frame gives the low Y value.
        s.yLow = PixelToY(b.bottom, axes), s.yHigh = PixelToY(b.top, axes);
        s.rect = b;
        s.exists = 1;
        // A filled area needs the whole plot painted again. Otherwise the box is grown by the
        // larger part of the step, so that a strip it has just left is covered, plus room for
        // markers: a step of (8, -3) adds 8 pixels and twice the marker's half width.
        if (activeInput && activeInput->areaFill)
            InvalidatePlot(in);
        else
            InvalidateInHost(Grown(b, std::max(std::abs(dx), std::abs(dy)) + markerGlyphHalfWidth * 2), false);
        SampleRecord lo = Corner(s.xLow, s.yLow), hi = Corner(s.xHigh, s.yHigh);
        if (services) services->SelectByValue(in.handle, &lo, &hi, reason);
    } else if (s.exists) {
        // The frame has shrunk below the smallest size, so the host gets a reversed range that no
        // sample can meet. Clearing exists afterwards makes this happen once and not at every
        // small move.
        SampleRecord lo = Corner(DBL_MAX, DBL_MAX), hi = Corner(-DBL_MAX, -DBL_MAX);
        if (services) services->SelectByValue(in.handle, &lo, &hi, reason);
        s.exists = 0;
    }
}

// Takes off the outline and repaints, but sends no selection. boxFrame keeps its last place.
void Plotcast::EndSelectionBox(PlotInput& in) {
    LockDC();
    if (settings.fastDrawing && boxFrameShown) DrawSelectionFrame(in);
    boxFrameShown = false;
    InvalidatePlot(in);
    UnlockDC();
}

// ---------------------------------------------------------------- zoom box

void Plotcast::ZoomToBox(PlotInput& in) {
    const Rect b = boxFrame;
    // The same smallest size as for a selection: 6 pixels each way is enough.
    if (b.left == kNotPlaced || b.right - b.left < 6 || b.bottom - b.top < 6) return;
    // In layout mode 1 the first input of the graph's first axes leads the zoom; otherwise it is
    // the input's primary, or the input itself if it has none.
    PlotInput* pp = settings.layoutMode == 1 ? &inputs[layout.members[in.graph][0][0]] : Primary(in);
    PlotInput& p = pp ? *pp : in;
    // All four limits are read before any range changes, because the conversion from pixels
    // depends on the current axes.
    const double xLow = PixelToX(b.left, p), xHigh = PixelToX(b.right, p);
    const double yLow = PixelToY(b.bottom, p), yHigh = PixelToY(b.top, p);
    LockDC();
    bool limit = false;
    // Runs fn on the first input of each other set of axes in the graph; outside layout mode 1 it
    // does nothing.
    auto others = [&](auto fn) {
        if (settings.layoutMode != 1) return;
        for (int a = 0; a < layout.axesPerGraph[p.graph]; ++a) {
            PlotInput& q = inputs[layout.members[p.graph][a][0]];
            if (&q != &p) fn(q);
        }
    };
    if (settings.fastDrawing) {
        const double y0 = p.yAxis.min, y1 = p.yAxis.max;
        p.xAxis.min = xLow, p.xAxis.max = xHigh, p.yAxis.min = yLow, p.yAxis.max = yHigh;
        limit = CheckRanges(p);
        RecomputeAxes(p);
        // Taken after CheckRanges, so the other axes follow the range that P really got. If P's
        // minimum goes from 10 to 20 the factor is 2, and another axis's minimum of 3 becomes 6. A
        // limit that was 0 has no ratio, so its factor is 1.
        const double f0 = y0 != 0 ? p.yAxis.min / y0 : 1, f1 = y1 != 0 ? p.yAxis.max / y1 : 1;
        others([&](PlotInput& q) {
            CopyXRange(p, q);
            q.yAxis.min *= f0, q.yAxis.max *= f1;
            CheckRanges(q);
            RecomputeAxes(q);
        });
    } else {
        // Remember the Y ranges first: the other axes follow P's ratios to them.
        double rememberedMin[kMaxPlotInputs], rememberedMax[kMaxPlotInputs];
        for (int i = 0; i < inputCount; ++i)
            rememberedMin[i] = inputs[i].yAxis.min, rememberedMax[i] = inputs[i].yAxis.max;
        const double p0 = p.yAxis.min, p1 = p.yAxis.max;
        // Each step covers a tenth of the distance still left, so the steps get smaller: from 0
        // towards 100 the limit goes 10, 19, 27.1 and is near 65 after ten steps. A step that
        // meets a limit is still drawn, then the loop ends.
        for (int step = 0; step < 10 && !limit; ++step) {
            p.xAxis.min += 0.1 * (xLow - p.xAxis.min);
            p.xAxis.max += 0.1 * (xHigh - p.xAxis.max);
            p.yAxis.min += 0.1 * (yLow - p.yAxis.min);
            p.yAxis.max += 0.1 * (yHigh - p.yAxis.max);
            limit = CheckRanges(p);
            RecomputeAxes(p);
            const double f0 = p0 != 0 ? p.yAxis.min / p0 : 1, f1 = p1 != 0 ? p.yAxis.max / p1 : 1;
            others([&](PlotInput& q) {
                CopyXRange(p, q);
                // The factors are measured from the start of the zoom, so they must multiply the
                // remembered ranges; applied to the current ones they would pile up from step to
                // step. q.index has to be the input's position in inputs.
                q.yAxis.min = rememberedMin[q.index] * f0, q.yAxis.max = rememberedMax[q.index] * f1;
                CheckRanges(q);
                RecomputeAxes(q);
            });
            Rect r = p.plotArea;
            Draw(&r);
        }
    }
    // Both flags are cleared once used, so the message and the beep do not repeat until the flags
    // are set again.
    if (limit && limitBeepPending) {
        if (zoomLimited) {
            ShowLimitMessage(pt::kTextZoomLimit, 1);
            zoomLimited = 0;
        }
        Beep();
        limitBeepPending = 0;
    }
    UnlockDC();
    if (settings.linkGraphs) LinkGraphRanges(p, true, true);
}

// ---------------------------------------------------------------- legends and notes

void Plotcast::DropLegend(PlotInput& in) {
    PlotInput& p = Primary(in) ? *Primary(in) : in;
    const Rect& plot = in.plotArea;
    const Rect& t = trackRect;
    const double w = plot.right - plot.left, h = plot.bottom - plot.top;
    // The place is kept as a fraction of the plot, so it holds when the plot changes size. Y is
    // measured to the legend's top and X to its right edge: in a plot from x 100 to 500, a right
    // edge at 400 gives 0.75. A plot with no width or height gives 1 or 0 instead of a division by
    // zero.
    p.options.legendY = t.top < plot.top || h <= 0 ? 0 : (t.top - plot.top) / h;
    p.options.legendX = t.right > plot.right || w <= 0 ? 1 : (t.right - plot.left) / w;
    ShareOptions(p);
    InvalidatePlot(p);
}

// Goes through every input even after a find, and repaints only the plots where a selection was
// removed.
bool Plotcast::UnselectAllNotes() {
    bool any = false;
    for (int i = inputCount - 1; i >= 0; --i)
        if (UnselectNotes(inputs[i].notes)) {
            InvalidatePlot(inputs[i]);
            any = true;
        }
    return any;
}

bool Plotcast::DeleteSelectedNotes() {
    bool any = false;
    for (int i = inputCount - 1; i >= 0; --i) {
        PlotInput& in = inputs[i];
        // The pointer is dropped before the call below deletes the selected notes; otherwise it
        // would be left pointing at a deleted one.
        if (in.fitNote && in.fitNote->selected) in.fitNote = nullptr;
        if (DisplayBase::DeleteSelectedNotes(&in.notes)) {
            InvalidatePlot(in);
            any = true;
        }
    }
    return any;
}
