// How ranges change: autoscaling to the data, growing while recording, animated zoom, pan, and the
// range check every change passes.
#include <cfloat>
#include <cmath>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "platform/gui/window.h"

namespace pt = plotcast_texts;

// Changes the value ranges of a graph's axes by autoscaling, live growth, zooming, panning and
// stretching. Most paths work on the bounds of the primary input, bring scales and ticks up to
// date from them, and then pass the result on to the other axes and linked graphs. CheckRanges
// repairs bounds that are empty, too close or beyond a double. A stretch takes two steps:
// TakeStretchPress records the axes and the pointer, and StretchAxis derives each new range from
// that record. The members limitBeepPending and zoomLimited are shared by these paths and decide
// whether a limit is enforced and announced.
void Plotcast::Beep() {
    ++beepCount;
    platform::gui::MessageBeep(uint32_t(-1));
}

void Plotcast::ShowLimitMessage(unsigned textId, int kind) { ShowMessageById(textId, kind, nullptr, 0); }

namespace {
// One axis of the range check; answers (changed, overflow).
void CheckAxis(AxisState& a, bool zoomLimited, bool isY, bool& changed, bool& overflow) {
    // Both bounds are made finite before they are compared, so two infinite bounds of one sign end
    // up equal and take the empty-range path below.
    for (double* v : {&a.max, &a.min}) {
        if (std::isnan(*v)) {
            // A lost bound cannot be repaired from the other one: treat it as an overflow.
            *v = 0;
            overflow = true;
        } else if (*v > DBL_MAX || *v < -DBL_MAX) {
            *v = *v > 0 ? DBL_MAX : -DBL_MAX;
            overflow = true;
        }
    }
    if (a.min != a.max) {
        // A span beyond the largest double (bounds near -DBL_MAX and DBL_MAX) keeps its bounds: the scale and
        // the pixels are taken through halves, so the axis holds every value it was given.
        a.span = a.max - a.min;
        // The absolute span is tested, so reversed bounds are caught too and come out in ascending
        // order. With minSpan 1, a range of 4.9 to 5.1 has its centre at 5 and becomes 4.5 to 5.5.
        if (zoomLimited && std::fabs(a.span) < a.minSpan) {
            const double centre = a.min + a.span / 2;
            a.span = a.minSpan;
            a.min = centre - a.span / 2, a.max = centre + a.span / 2;
            changed = true;
        }
        return;
    }
    if (std::fabs(a.min) >= DBL_MAX) {
        // The range reaches a tenth of the way in from the largest double on the value's own side.
        if (a.min > 0)
            a.max = DBL_MAX, a.min = DBL_MAX / 10;
        else
            a.min = -DBL_MAX, a.max = -DBL_MAX / 10;
        a.span = 0.9 * DBL_MAX;
        overflow = true;
        return;
    }
    // An empty range opens to twice minSpan. With value 3 and minSpan 0.5, Y becomes 2.5 to 3.5
    // with the value in the middle, while X keeps its start and becomes 3 to 4.
    const double value = a.min;
    if (a.minSpan != 0) {
        if (isY)
            a.min = value - a.minSpan, a.max = value + a.minSpan;
        else
            a.max = value + 2 * a.minSpan;
    } else if (isY) {
        a.min = value - 1, a.max = value + 1;  // an empty Y range keeps its value in the middle
    } else {
        a.min = -1, a.max = 1;
    }
    a.span = a.max - a.min;
    changed = true;
}
}  // namespace

// Checks both axes of one input and answers true if a bound or a span had to be altered; Zoom
// stops its animation on that answer. While restoring, nothing is checked and the bounds stay as
// they are.
bool Plotcast::CheckRanges(PlotInput& in) {
    if (restoring) return false;
    bool changed = false, overflow = false;
    CheckAxis(in.xAxis, zoomLimited, false, changed, overflow);
    CheckAxis(in.yAxis, zoomLimited, true, changed, overflow);
    // Clearing limitBeepPending before the message keeps the overflow notice from repeating until
    // the flag is set again.
    if (overflow && limitBeepPending) {
        limitBeepPending = 0;
        Beep();
        ShowLimitMessage(pt::kTextRangeOverflow, 3);
    }
    return changed || overflow;
}

// Fits the primary input's axes to the data, or the input's own axes if it has no primary. Outside
// layoutMode 1, or with a single axis, X and Y are fitted directly. With several axes in
// layoutMode 1, Y is shaped by the ratios of all of them so that their zeros can line up. Locked
// axes and a restore in progress leave everything unchanged.
void Plotcast::AutoScale(PlotInput& in) {
    if (in.options.axesLocked || restoring) return;
    PlotInput* p = Primary(in);
    if (!p) p = &in;
    const int axes = layout.axesPerGraph[in.graph];
    auto margins = [](AxisState& a, double lo, double hi) {
        if (lo > hi) {
            double m = std::fmax(0.05 * std::fabs(hi - lo), a.measurement.resolution);
            a.min = lo - m, a.max = hi + m;
            return;
        }
        // 5 % of the span through its half (data from -1e308 to 1e308 spans more than a double holds); the
        // margin ends at the largest doubles.
        const double m = std::fmax(0.1 * HalfSpan(lo, hi), a.measurement.resolution);
        a.min = Saturated(lo - m), a.max = Saturated(hi + m);
    };
    // With a selection box InputExtent is asked directly; without one AxisExtent comes first and
    // InputExtent steps in when it answers false.
    auto extentOf = [&](PlotInput& i, Extent& e) {
        if (i.selection.exists) {
            InputExtent(i, e);
        } else if (!AxisExtent(i, e)) {
            InputExtent(i, e);
        }
    };
    if (settings.layoutMode != 1 || axes <= 1) {
        Extent e{};
        extentOf(in, e);
        // Linked graphs share one time axis (LinkGraphRanges below): it spans every graph's data, not only
        // this input's (a pulse's first seconds before the first rate point).
        if (settings.linkGraphs && !in.selection.exists)
            for (int i = 0; i < inputCount; ++i) {
                Extent o{};
                if (&inputs[i] == &in || inputs[i].graph != in.graph || !InputExtent(inputs[i], o)) continue;
                e.x0 = std::fmin(e.x0, o.x0), e.x1 = std::fmax(e.x1, o.x1);
            }
        margins(p->xAxis, e.x0, e.x1);
        margins(p->yAxis, e.y0, e.y1);
        // The check has to precede the scales: equal bounds would give a scale of 0, and the label
        // room below is worked out by dividing by the scale.
        CheckRanges(*p);
        ScalesFromPlot(*p);
        // Room for the run label drawn on a sample at the edge.
        if (p->xAxis.scale > 0) {
            // Converts pixels to axis units: a half width of 20 pixels at 4 pixels per unit adds 5
            // units at each end.
            const double dx = p->labelHalfWidth / p->xAxis.scale;
            p->xAxis.min = Saturated(p->xAxis.min - dx), p->xAxis.max = Saturated(p->xAxis.max + dx);
        }
        if (p->yAxis.scale > 0) {
            const double dy = p->labelHalfWidth / p->yAxis.scale;
            p->yAxis.min = Saturated(p->yAxis.min - dy), p->yAxis.max = Saturated(p->yAxis.max + dy);
        }
        // The label room widened the range, so the scales taken above no longer fit it and are
        // computed again before the axes.
        ScalesFromPlot(*p);
        RecomputeAxes(*p);
        if (!in.selection.exists && FitNotes(*p)) RecomputeAxes(*p);
    } else if (in.xAxis.shown || in.xAxis.second) {
        Extent e{};
        extentOf(in, e);
        RangeClass cx{}, cy[kMaxPlotInputs]{};
        bool some0 = false, some1 = false, cross = false;
        for (int a = 0; a < axes; ++a) {
            PlotInput& q = inputs[layout.members[in.graph][a][0]];
            Extent qe{};
            // Only the X extents of the other axes are merged into e; its Y extent remains that of
            // the input being scaled, and the others count through their ratios.
            if (&q != p) {
                extentOf(q, qe);
                e.x0 = std::fmin(e.x0, qe.x0), e.x1 = std::fmax(e.x1, qe.x1);
            }
            // ClassifyRanges gets the input itself, so both axis states are put back afterwards
            // and classifying leaves the ranges of q as they were.
            const AxisState savedX = q.xAxis, savedY = q.yAxis;
            ClassifyRanges(q, cx, cy[a]);
            q.xAxis = savedX, q.yAxis = savedY;
            some0 |= cy[a].kind == 0, some1 |= cy[a].kind == 1, cross |= cy[a].kind >= 2;
        }
        double P = 0, N = 0;
        // Collects the largest ratios. As soon as one axis has kind 2 or more, only axes of such a
        // kind count.
        for (int a = 0; a < axes; ++a)
            if (!cross || cy[a].kind >= 2) P = std::fmax(P, cy[a].pos), N = std::fmax(N, cy[a].neg);
        const double M = std::fmax(std::fabs(e.y0), e.y1), c = Middle(e.y0, e.y1);
        double y0 = e.y0, y1 = e.y1;
        // Kinds 0 and 1 together get a symmetric range, which puts zero in the middle: y0 = -3 and
        // y1 = 5 give M = 5 and the range -5 to 5.
        if (some0 && some1) {
            y0 = -M, y1 = M;
        } else if (some0 && !cross) {
            // Keeps the centre c and makes y1 / y0 equal P: c = 6 and P = 2 give y1 = 8 and y0 =
            // 4. The branch after it mirrors this for N, where c = -6 and N = 2 give -8 to -4.
            y1 = c * P * 2 / (P + 1), y0 = P != 0 ? y1 / P : 0;
        } else if (some1 && !cross) {
            y0 = c * N * 2 / (N + 1), y1 = N != 0 ? y0 / N : 0;
        } else if (cross) {
            // The larger side gets M and the other its share by the ratio of N to P: N = 3, P = 1
            // and M = 6 give -6 to 2, with zero three quarters of the way up. If an axis of kind 0
            // or 1 needs the shorter side, that side gets the full M as well.
            const double S = N + P;
            if (N > P) {
                y0 = -M, y1 = some0 ? M : M / (N / S) * (P / S);
            } else {
                y1 = M, y0 = some1 ? -M : -(M / (P / S) * (N / S));
            }
        }
        margins(p->xAxis, e.x0, e.x1);
        margins(p->yAxis, y0, y1);
        RecomputeAxes(*p);
        if (FitNotesAboutZero(*p)) RecomputeAxes(*p);
        for (int a = 0; a < axes; ++a) {
            PlotInput& q = inputs[layout.members[in.graph][a][0]];
            if (&q == p) continue;
            FitNotesAboutZero(q);
            RecomputeAxes(q);
        }
    } else {
        FitNotesAboutZero(*p);
    }
    LinkAxes();
    PlaceAxisStrips();
    // Scaling to the data switches autoscale back on, and ShareOptions is called only when the
    // flag really changed.
    if (!in.options.autoscale) {
        in.options.autoscale = 1;
        ShareOptions(in);
    }
    if (settings.linkGraphs) LinkGraphRanges(in, true, false);
    if (settings.axesAtEdges) {
        platform::Rect area = displayArea;
        SetRect(&area);
        InvalidateInHost(displayArea, false);
    }
}

// Called with a live sample; moves the range only if the sample lies outside it. The options come
// from the sample's own input, the bounds are those of its primary. A NaN fails both comparisons
// and moves nothing.
void Plotcast::GrowRangesLive(double x, double y, PlotInput& in) {
    if (!in.options.growRanges || restoring) return;
    PlotInput& p = Primary(in) ? *Primary(in) : in;
    const bool grow = in.options.growByExtending;
    bool changed = false;
    // New bounds stop at the largest doubles: the value itself always fits.
    auto along = [&](AxisState& a, double v) {
        const double span = a.max - a.min;
        if (v > a.max) {
            // Extending keeps the other bound and leaves a third of the span free: 0 to 9 with a
            // sample at 10 becomes 0 to 13. Shifting keeps the span instead: 0 to 10 with a sample
            // at 11 becomes 8 to 18.
            if (grow) {
                a.max = Saturated(v + span / 3);
            } else {
                a.min = Saturated(a.max - 0.2 * span);
                a.max = Saturated(a.min + span);
            }
            changed = true;
        } else if (v < a.min) {
            if (grow) {
                a.min = Saturated(v - span / 3);
            } else {
                // Downward, the sample ends up a tenth of the span below the top: 0 to 10 with a
                // sample at -2 becomes -11 to -1.
                a.max = Saturated(v + 0.1 * span);
                a.min = Saturated(a.max - span);
            }
            changed = true;
        }
        a.span = a.max - a.min;
    };
    along(p.xAxis, x);
    along(p.yAxis, y);
    // A sample inside both ranges ends here, without new ticks or a repaint.
    if (!changed) return;
    RecomputeTicks(p);
    ResetPreviousPoint(p);
    InvalidatePlot(p);
    LinkAxes();
    PlaceAxisStrips();
    if (settings.linkGraphs) LinkGraphRanges(p, true, false);
}

// Scales both spans to the given percentage, so 50 halves them and 200 doubles them. The centre is
// the examined point, or the middle between it and the second point, else the selection's centre,
// else the middle of the range. Answers true if a limit stopped it.
bool Plotcast::Zoom(PlotInput& in, double percent) {
    PlotInput& p = Primary(in) ? *Primary(in) : in;
    double cx = Middle(p.xAxis.min, p.xAxis.max), cy = Middle(p.yAxis.min, p.yAxis.max);
    if (in.examineActive) {
        cx = in.point1.x, cy = in.point1.y;
        if (in.secondPointActive) cx = (cx + in.point2.x) / 2, cy = (cy + in.point2.y) / 2;
    } else if (in.selection.exists) {
        cx = (in.selection.xLow + in.selection.xHigh) / 2, cy = (in.selection.yLow + in.selection.yHigh) / 2;
    }
    // Half spans: a range across more than the largest double zooms too.
    const double xs = HalfSpan(p.xAxis.min, p.xAxis.max), ys = HalfSpan(p.yAxis.min, p.yAxis.max);
    // The view jumps to the new centre at its old size first; the steps below then change only the
    // size.
    p.xAxis.min = cx - xs, p.xAxis.max = cx + xs;
    p.yAxis.min = cy - ys, p.yAxis.max = cy + ys;
    // Taken after the recentring, so the factors for the other axes further down compare bounds
    // around the same centre.
    const double y0Before = p.yAxis.min, y1Before = p.yAxis.max;
    const int steps = settings.fastDrawing ? 1 : 10;
    // The change per step and side. A half span of 50 at 50 percent in 10 steps gives -2.5, which
    // moves each bound inward by 2.5 until the half span is 25.
    const double dx = (xs * percent / 100 - xs) / steps, dy = (ys * percent / 100 - ys) / steps;
    bool limit = false;
    for (int s = 0; s < steps && !limit; ++s) {
        p.xAxis.min -= dx, p.xAxis.max += dx;
        p.yAxis.min -= dy, p.yAxis.max += dy;
        if (CheckRanges(p)) {
            limit = true;
            // If CheckRanges has just reported an overflow, it has cleared limitBeepPending and no
            // second message follows. Otherwise the zoom limit is announced and then switched off,
            // so later zooms may go below minSpan.
            if (limitBeepPending && zoomLimited) {
                ShowLimitMessage(pt::kTextZoomLimit, 1);
                zoomLimited = 0;
            }
        }
        RecomputeAxes(p);
        platform::Rect r = p.plotArea;
        Draw(&r);
    }
    if (settings.layoutMode == 1 && p.xAxis.primary) {
        // The other axes are multiplied by the same factors, which keeps their zeros in line: if
        // this axis goes from -20 to 20 down to -10 to 10, one of -4 to 4 becomes -2 to 2. A bound
        // that was 0 has no factor and counts as 1.
        const double f0 = y0Before != 0 ? p.yAxis.min / y0Before : 1, f1 = y1Before != 0 ? p.yAxis.max / y1Before : 1;
        for (int a = 0; a < layout.axesPerGraph[p.graph]; ++a) {
            PlotInput& q = inputs[layout.members[p.graph][a][0]];
            if (&q == &p) continue;
            q.yAxis.min *= f0, q.yAxis.max *= f1;
            RecomputeAxes(q);
        }
        LinkAxes();
        PlaceAxisStrips();
    }
    if (limit) Beep();
    if (settings.linkGraphs) LinkGraphRanges(p, true, true);
    return limit;
}

// Shifts the range by a pointer movement in pixels so that the plot follows the pointer: 20 pixels
// to the right at 4 pixels per unit lower both X bounds by 5. Y has the opposite sign because
// pixels count downward. It moves the axes of the input it is given and does not look up the
// primary. The result tells which axis snapped to zero: 0 for Y, 1 for X, 3 for both, 2 for
// neither.
int Plotcast::Pan(int dx, int dy, PlotInput& in) {
    PlotInput& p = in;
    if (p.xAxis.scale != 0) p.xAxis.min -= dx / p.xAxis.scale, p.xAxis.max -= dx / p.xAxis.scale;
    if (p.yAxis.scale != 0) p.yAxis.min += dy / p.yAxis.scale, p.yAxis.max += dy / p.yAxis.scale;
    int result = 2;
    auto snap = [&](PlotInput& q) {
        bool sx = false, sy = false;
        auto one = [&](AxisState& a, bool& snapped) {
            if (a.scale == 0) return;
            // The tolerance is in pixels and is turned into units here. With 10 pixels at 5 per
            // unit, a bound within 2 of zero snaps: -1.5 to 8.5 becomes 0 to 10. Both bounds move
            // together, so the span is kept.
            const double t = settings.pickTolerance / a.scale;
            if (std::fabs(a.max) < t) {
                a.min -= a.max, a.max = 0, snapped = true;
            } else if (std::fabs(a.min) < t) {
                a.max -= a.min, a.min = 0, snapped = true;
            }
        };
        one(q.xAxis, sx);
        one(q.yAxis, sy);
        return sx && sy ? 3 : sx ? 1 : sy ? 0 : 2;
    };
    if (settings.axesAtEdges) result = snap(p);
    RecomputeTicks(p);
    RecomputeAxes(p);
    if (settings.layoutMode == 1) {
        ShiftOtherAxes(p, dy, true, true);
        if (settings.axesAtEdges)
            for (int a = 0; a < layout.axesPerGraph[p.graph]; ++a) {
                PlotInput& q = inputs[layout.members[p.graph][a][0]];
                if (&q == &p) continue;
                // The other axes snap on their own, after they have been shifted; their answers
                // are dropped, and the result speaks for the panned input only.
                snap(q);
                RecomputeTicks(q);
            }
        PlaceAxisStrips();
    } else if (settings.linkGraphs) {
        ShiftOtherAxes(p, dy, true, false);
    }
    return result;
}

// Tells where zero lies for each axis: 0 if the range starts at or above zero, 1 if it ends at or
// below it, otherwise 2 or 3 for a pointer on the positive or negative side. On an axis from -5 to
// 10, a pointer left of zero gives 3. Either result pointer may be null.
void Plotcast::AxisQuadrant(int x, int y, const PlotInput& in, int* xKind, int* yKind) const {
    auto kind = [](const AxisState& a, bool positiveSide) {
        if (a.min >= 0) return 0;
        if (a.max <= 0) return 1;
        return positiveSide ? 2 : 3;
    };
    if (xKind) *xKind = kind(in.xAxis, x >= XToPixelUnclamped(0, in));
    if (yKind) *yKind = kind(in.yAxis, y <= YToPixelUnclamped(0, in));
}

// Records what StretchAxis works from: both axis states, the values under the pointer, the pixels
// of zero and the kinds. It has to run before the first StretchAxis of a drag.
void Plotcast::TakeStretchPress(int x, int y, PlotInput& in) {
    scratchInput.xAxis = in.xAxis;
    scratchInput.yAxis = in.yAxis;
    scratchInput.plotArea = in.plotArea;
    stretchAnchorX = PixelToX(x, in);
    stretchAnchorY = PixelToY(y, in);
    stretchZeroX = XToPixelUnclamped(0, in);
    stretchZeroY = YToPixelUnclamped(0, in);
    AxisQuadrant(x, y, in, &stretchKindX, &stretchKindY);
}

// Rescales one axis so that the value grabbed at the press stays under the pointer. Each call
// starts from the recorded press and not from the current range, so the moves of a drag do not add
// up.
void Plotcast::StretchAxis(int x, int y, PlotInput& in) {
    auto inside = [](const platform::Rect& r, int px, int py) {
        return px >= r.left && px <= r.right && py >= r.top && py <= r.bottom;
    };
    if (settings.axesAtEdges ? !(inside(in.xAxis.axisRect, x, y) || inside(in.yAxis.axisRect, x, y))
                             : !inside(in.plotArea, x, y))
        return;
    if (in.options.equalScale) {
        int kx = 0, ky = 0;
        AxisQuadrant(x, y, in, &kx, &ky);
        // When the pointer enters another quadrant the old anchor no longer suits the kind, so the
        // press is taken afresh from the current axes.
        if (kx != stretchKindX || ky != stretchKindY) TakeStretchPress(x, y, in);
    }
    const platform::Rect& plot = in.plotArea;
    const bool xMode = mouseMode == 8;
    const AxisState& press = xMode ? scratchInput.xAxis : scratchInput.yAxis;
    AxisState& axis = xMode ? in.xAxis : in.yAxis;
    const int kind = xMode ? stretchKindX : stretchKindY;
    const double anchor = xMode ? stretchAnchorX : stretchAnchorY;
    const int zero = xMode ? stretchZeroX : stretchZeroY;
    const int pointer = xMode ? x : y;
    // With zero inside the range the scale is the distance from zero over the anchor, and a
    // pointer exactly on zero would make it 0.
    if (pointer == zero && kind >= 2) return;
    // Pixels from the kept edge (or zero) to the pointer, counted toward larger values.
    const int length = xMode ? plot.right - plot.left : plot.bottom - plot.top;
    double lo = press.min, hi = press.max;
    bool computed = false;
    // The lower bound stays. On a 400 pixel plot showing 0 to 100 with 50 grabbed, a pointer 100
    // pixels from the edge gives a scale of 2 and a new upper bound of 200.
    if (kind == 0) {
        const int d = xMode ? pointer - plot.left : plot.bottom - pointer;
        if (d != 0 && anchor != press.min) {
            const double scale = d / (anchor - press.min);
            lo = press.min, hi = press.min + length / scale;
            computed = scale > 0;
        }
    } else if (kind == 1) {
        const int d = xMode ? plot.right - pointer : pointer - plot.top;
        if (d != 0 && anchor != press.max) {
            const double scale = d / (press.max - anchor);
            hi = press.max, lo = press.max - length / scale;
            // In layoutMode 1 the Y bounds keep their ratio: with -100 to -20 at the press, a new
            // lower bound of -150 takes the upper one to -30.
            if (!xMode && settings.layoutMode == 1 && press.min != 0) hi = lo * (press.max / press.min);
            computed = scale > 0;
        }
    } else if (anchor != 0) {
        const int d = xMode ? pointer - zero : zero - pointer;
        const double scale = d / anchor;
        // The scale is positive only while the pointer is on the anchor's side of zero. Zero keeps
        // its pixel: a plot from 100 to 500 with zero at 200 and a scale of 4 shows -25 to 75.
        if (scale > 0) {
            lo = xMode ? (plot.left - zero) / scale : (zero - plot.bottom) / scale;
            hi = xMode ? (plot.right - zero) / scale : (zero - plot.top) / scale;
            computed = true;
        }
    }
    if (!computed) return;
    // Written as a negated comparison so that a NaN span is refused too. The first refusal
    // announces the limit and switches it off, so the next move can go further; the axis itself is
    // still untouched here.
    if (zoomLimited && !(hi - lo > axis.minSpan)) {
        if (limitBeepPending) {
            limitBeepPending = 0;
            zoomLimited = 0;
            Beep();
            ShowLimitMessage(pt::kTextZoomLimit, 1);
        }
        return;
    }
    axis.min = lo, axis.max = hi, axis.span = hi - lo;
    // The new bounds need their scales before the axes are recomputed, and only then are they
    // handed on to other inputs and linked graphs.
    ScalesFromPlot(in);
    RecomputeAxes(in);
    if (in.options.equalScale) SyncRangesOnAxis(in);
    if (xMode && settings.layoutMode != 1 && settings.linkGraphs) LinkGraphRanges(in, true, false);
}
