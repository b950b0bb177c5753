// Value and pixel conversions, the data extents of inputs and axes, range classification about zero,
// and equal scaling of both axes.
#include <cfloat>
#include <cmath>
#include <vector>

#include "Plotcast.h"
#include "PlotcastTexts.h"

namespace {
// A pixel without the clamp still has to fit an int.
int Unclamped(double p) {
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(p)) return INT32_MIN;
    // Casting a double beyond the int range is undefined, so the limits are returned instead: 3e9
    // gives INT32_MAX. Smaller values are truncated towards zero, 12.9 to 12.
    if (p >= double(INT32_MAX)) return INT32_MAX;
    if (p <= double(INT32_MIN)) return INT32_MIN;
    return int(p);
}
}  // namespace

// A value outside the axis range gives a pixel outside the plot. FitNotes relies on this to
// measure by how many pixels a note's box overhangs an edge.
int Plotcast::XToPixelUnclamped(double x, const PlotInput& in) const {
    return Unclamped(Offset(x, in.xAxis) + in.plotArea.left);
}

// Pixels grow downwards and values upwards, so the offset is taken off the bottom edge.
int Plotcast::YToPixelUnclamped(double y, const PlotInput& in) const {
    return Unclamped(in.plotArea.bottom - Offset(y, in.yAxis));
}

// Pixels on or beyond an edge give that end of the range. Inside, with left 100, scale 2 and min
// 5, pixel 120 gives 20 / 2 + 5 = 15.
double Plotcast::PixelToX(int px, const PlotInput& in) const {
    if (px >= in.plotArea.right) return in.xAxis.max;
    // A zero scale gives the minimum, as the line below would divide by it.
    if (px <= in.plotArea.left || in.xAxis.scale == 0) return in.xAxis.min;
    return (px - in.plotArea.left) / in.xAxis.scale + in.xAxis.min;
}

// The mirror of PixelToX: the top edge is the maximum, and the distance is counted up from the
// bottom.
double Plotcast::PixelToY(int py, const PlotInput& in) const {
    if (py <= in.plotArea.top) return in.yAxis.max;
    if (py >= in.plotArea.bottom || in.yAxis.scale == 0) return in.yAxis.min;
    return (in.plotArea.bottom - py) / in.yAxis.scale + in.yAxis.min;
}

// Scans the samples and writes the smallest and largest finite values into sx and sy; their counts
// stay as they were. With pointsOnly, a row needs both values finite. False means that no row did,
// and sx and sy are then untouched, so InputExtent can still try the scan by separate columns.
bool Plotcast::FiniteExtent(PlotInput& in, DataStatistics& sx, DataStatistics& sy, bool pointsOnly) {
    const bool selected = in.selection.exists != 0;
    const SelectionBox& box = in.selection;
    // An empty cell leaves the row's other value to the box.
    const auto within = [](double v, double lo, double hi) { return std::isnan(v) || (lo <= v && v <= hi); };
    // The ranges start inverted, so the first finite value replaces both ends. A column without
    // one stays inverted, which InputExtent reads as having no values.
    double x0 = DBL_MAX, x1 = -DBL_MAX, y0 = DBL_MAX, y1 = -DBL_MAX;
    for (int32_t i = 0; i < in.sampleCount; ++i) {
        SampleRecord s{};
        // A sample that cannot be read ends the scan, and the extent covers the rows before it.
        if (services->GetSample(in.handle, i, &s, nullptr) != 0) break;
        const double x = s.values[0], y = s.values[1];
        if (selected && !(within(x, box.xLow, box.xHigh) && within(y, box.yLow, box.yHigh))) continue;
        if (pointsOnly && !(std::isfinite(x) && std::isfinite(y))) continue;
        // Without pointsOnly the columns are independent: a row with 3 and an empty cell widens x
        // and leaves y alone.
        if (std::isfinite(x)) x0 = std::fmin(x0, x), x1 = std::fmax(x1, x);
        if (std::isfinite(y)) y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
    }
    // With pointsOnly both columns are updated by the same rows, so testing x answers for y too.
    if (pointsOnly && x0 > x1) return false;
    sx.minimum = x0, sx.maximum = x1, sy.minimum = y0, sy.maximum = y1;
    return true;
}

// Fills e with the range one input needs: its statistics, the examined points, the tangent point,
// then default limits for an axis that got no value. Returns true if a real value took part, so
// AxisExtent can ignore mere defaults. A curve fit with data returns false and leaves e alone.
// With notes, the call also changes the input's own axes.
bool Plotcast::InputExtent(PlotInput& in, Extent& e) {
    if (IsCurveFitWithData(in)) return false;
    // Starting from 0 keeps the origin inside as the ends are widened: data from 3 to 8 gives 0 to
    // 8. Otherwise the start is inverted and the data alone sets the range.
    if (in.options.rangeIncludesOrigin)
        e = {0, 0, 0, 0};
    else
        e = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool contributed = false;
    // Each axis is taken from the values it has: a column of empty cells leaves its axis to the default
    // while the other axis follows its values.
    bool hasX = false, hasY = false;
    if (in.sampleCount > 0 && services && in.handle) {
        DataStatistics sx{}, sy{};
        const int selected = in.selection.exists ? 1 : 0;
        if (services->GetStatistics(in.handle, 0, selected, &sx) != 0 ||
            services->GetStatistics(in.handle, 1, selected, &sy) != 0) {
            // hasX and hasY stay false here, so this range lasts only if a point is merged below;
            // otherwise the default limits replace it.
            e = {-1, 1, -1, 1};
        } else {
            // An infinite value has no place on an axis: an axis whose statistics reach one is taken from
            // the finite values alone.
            // A row with one value missing draws no point: where both columns have values but not on the
            // same rows, the axes are taken from the rows that draw points.
            const bool gaps =
                sx.count > 0 && sy.count > 0 && (sx.count != sy.count || int64_t(sx.count) < in.sampleCount);
            // Equal counts are not enough to rule out gaps: 8 values in each column of 10 samples
            // may sit on different rows. The scan by points comes first, and the scan by columns
            // runs only if that one was not needed or found no row, and a statistic is not finite.
            if (!(gaps && FiniteExtent(in, sx, sy, true)) &&
                (!std::isfinite(sx.minimum) || !std::isfinite(sx.maximum) || !std::isfinite(sy.minimum) ||
                 !std::isfinite(sy.maximum)))
                FiniteExtent(in, sx, sy, false);
            // A dimension without a number counts none; without a finite one its minimum stays above its maximum.
            hasX = sx.count > 0 && sx.minimum <= sx.maximum, hasY = sy.count > 0 && sy.minimum <= sy.maximum;
            if (hasX) e.x0 = std::fmin(e.x0, sx.minimum), e.x1 = std::fmax(e.x1, sx.maximum);
            if (hasY) e.y0 = std::fmin(e.y0, sy.minimum), e.y1 = std::fmax(e.y1, sy.maximum);
            contributed = hasX || hasY;
        }
    }
    // A merged point has a value on both axes, so neither falls back to its default limits
    // afterwards.
    auto merge = [&](double x, double y) {
        e.x0 = std::fmin(e.x0, x), e.x1 = std::fmax(e.x1, x);
        e.y0 = std::fmin(e.y0, y), e.y1 = std::fmax(e.y1, y);
        contributed = hasX = hasY = true;
    };
    if (in.examineActive) {
        merge(in.point1.x, in.point1.y);
        if (in.secondPointActive) merge(in.point2.x, in.point2.y);
    }
    if (in.tangentActive) merge(in.tangent.x, in.tangent.y);
    // The defaults replace whatever e held for this axis, including the origin start.
    if (!hasX) {
        if (in.xAxis.measurement.kind == 1)
            e.x0 = -2, e.x1 = 10;
        else
            e.x0 = in.xAxis.measurement.lowerLimit, e.x1 = in.xAxis.measurement.upperLimit;
    }
    if (!hasY) e.y0 = in.yAxis.measurement.lowerLimit, e.y1 = in.yAxis.measurement.upperLimit;
    // An area is filled to zero, so values from 5 to 9 need 0 to 9. Default limits are left as
    // they are when nothing contributed.
    if (contributed && in.areaFill) e.y0 = std::fmin(e.y0, 0), e.y1 = std::fmax(e.y1, 0);
    if (in.notes) {
        // Notes need room: the extent goes to the axes now and grows until they fit.
        in.xAxis.min = e.x0, in.xAxis.max = e.x1, in.yAxis.min = e.y0, in.yAxis.max = e.y1;
        // FitNotes works in pixels, so the ranges and then the scales must be set from this extent
        // before it runs. The ranges it leaves are read back into e.
        CheckRanges(in);
        ScalesFromPlot(in);
        FitNotes(in);
        e = {in.xAxis.min, in.xAxis.max, in.yAxis.min, in.yAxis.max};
    }
    return contributed;
}

// Joins the extents of the inputs that share this input's axis. The member list ends at the first
// index that is negative or beyond inputCount. False means no member had values, and e is then
// still inverted.
bool Plotcast::AxisExtent(PlotInput& in, Extent& e) {
    e = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool any = false;
    const int* members = layout.members[in.graph][in.axisIndex];
    for (int k = 0; k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount; ++k) {
        Extent m{};
        // A member with nothing but default limits must not widen the axis: values from 0 to 4
        // beside a default of -2 to 10 stay 0 to 4.
        if (!InputExtent(inputs[members[k]], m)) continue;
        any = true;
        e.x0 = std::fmin(e.x0, m.x0), e.x1 = std::fmax(e.x1, m.x1);
        e.y0 = std::fmin(e.y0, m.y0), e.y1 = std::fmax(e.y1, m.y1);
    }
    return any;
}

namespace {
// The first number is the class: 0 for a range from zero upwards, 2 or 3 for one that spans zero
// with the positive or the negative side larger, 1 for the rest. Classes 0 and 1 carry the ratio
// of the far end to the near end, classes 2 and 3 the share of each side.
Plotcast::RangeClass Classify(double min, double max) {
    const double half = HalfSpan(min, max);
    if (min >= 0 && max > 0) return {0, min == 0 ? 1 : max / min, 0};
    if (min < 0 && max > 0) {
        // With 4 as the half span of -2 to 6, the shares are 1 / 4 = 0.25 negative and 3 / 4 =
        // 0.75 positive, so the class is 2. Equal shares also give 2.
        double neg = std::fabs((min * 0.5) / half), pos = (max * 0.5) / half;
        return {pos >= neg ? 2 : 3, pos, neg};
    }
    // A range from 0 to 0 ends up here too, and gets the ratio 1 instead of 0 / 0. A range from -8
    // to -2 gets 4.
    return {1, 0, max == 0 ? 1 : min / max};
}
}  // namespace

// Stores the joint extent in this input's axes before classifying it, so the call changes the
// ranges as well as answering. Scales are not updated here.
void Plotcast::ClassifyRanges(PlotInput& in, RangeClass& x, RangeClass& y) {
    Extent e{};
    if (!AxisExtent(in, e)) InputExtent(in, e);
    // The difference can overflow to infinity, as for ±1e308; EqualizeScales tests for that.
    in.xAxis.min = e.x0, in.xAxis.max = e.x1, in.xAxis.span = e.x1 - e.x0;
    in.yAxis.min = e.y0, in.yAxis.max = e.y1, in.yAxis.span = e.y1 - e.y0;
    x = Classify(e.x0, e.x1);
    y = Classify(e.y0, e.y1);
}

// Gives both axes the same pixels per unit by lowering the larger scale to the smaller, so the
// changed axis shows more and loses nothing. Its middle stays put. With a width of 400, x from 0
// to 100 at scale 4 and y at scale 2, x gets a span of 200 and runs from -50 to 150.
void Plotcast::EqualizeScales(PlotInput& in) {
    if (!in.options.equalScale) return;
    const int w = in.plotArea.right - in.plotArea.left, h = in.plotArea.bottom - in.plotArea.top;
    if (in.xAxis.scale <= 0 || in.yAxis.scale <= 0) return;
    if (in.xAxis.scale >= in.yAxis.scale) {
        // The middle must be taken before scale, span and ends are overwritten. Half of an
        // infinite span would spoil it, so Middle works from the two ends in that case.
        const double centre =
            std::isfinite(in.xAxis.span) ? in.xAxis.min + in.xAxis.span / 2 : Middle(in.xAxis.min, in.xAxis.max);
        in.xAxis.scale = in.yAxis.scale;
        in.xAxis.span = w / in.xAxis.scale;
        in.xAxis.min = centre - in.xAxis.span / 2, in.xAxis.max = centre + in.xAxis.span / 2;
    } else {
        const double centre =
            std::isfinite(in.yAxis.span) ? in.yAxis.min + in.yAxis.span / 2 : Middle(in.yAxis.min, in.yAxis.max);
        in.yAxis.scale = in.xAxis.scale;
        in.yAxis.span = h / in.yAxis.scale;
        in.yAxis.min = centre - in.yAxis.span / 2, in.yAxis.max = centre + in.yAxis.span / 2;
    }
    CheckRanges(in);
}

// Needed after each change of a range, because the pixel conversions use the stored scale. The
// spans are renewed before PixelsPerUnit is handed the axis.
void Plotcast::ScalesFromPlot(PlotInput& in) {
    const int w = in.plotArea.right - in.plotArea.left, h = in.plotArea.bottom - in.plotArea.top;
    in.xAxis.span = in.xAxis.max - in.xAxis.min, in.yAxis.span = in.yAxis.max - in.yAxis.min;
    in.xAxis.scale = PixelsPerUnit(w, in.xAxis);
    in.yAxis.scale = PixelsPerUnit(h, in.yAxis);
}

// Collects the notes of all members of the axis, not just this input's, since they share one
// range. The pointers still belong to the inputs' lists and must not outlive them.
std::vector<GraphNote*> Plotcast::ShownAxisNotes(const PlotInput& in) {
    std::vector<GraphNote*> notes;
    const int* members = layout.members[in.graph][in.axisIndex];
    for (int k = 0; k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount; ++k) {
        const PlotInput& m = inputs[members[k]];
        if (m.options.notesShown)
            for (GraphNote* n = m.notes; n; n = n->next) notes.push_back(n);
    }
    return notes;
}

namespace {
// One plot edge while notes are fitted: the note that overhangs it most (or reaches nearest to it),
// the anchor's value and the pixels from the anchor to the box's far edge.
struct EdgeNote {
    GraphNote* note = nullptr;
    double anchor = 0;
    int distance = 0;
    // Any real overhang is larger, so the first note measured is recorded even when it lies
    // inside, where its overhang is negative or zero.
    int overhang = INT32_MIN;
};
// The order carries meaning: values below 2 belong to the Y axis, and e ^ 1 gives the opposite
// edge. The arrays in FitNotes follow the same order.
enum { kTop, kBottom, kLeft, kRight };

// The smallest and largest anchor of the notes on each axis.
Plotcast::Extent AnchorBounds(const std::vector<GraphNote*>& notes) {
    Plotcast::Extent e{DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    for (const GraphNote* n : notes) {
        e.x0 = std::fmin(e.x0, n->anchorX), e.x1 = std::fmax(e.x1, n->anchorX);
        e.y0 = std::fmin(e.y0, n->anchorY), e.y1 = std::fmax(e.y1, n->anchorY);
    }
    return e;
}
}  // namespace

// Widens the ranges until the notes' boxes fit, as far as two passes manage, and returns whether
// an end of either range changed. Boxes have a fixed size in pixels while their anchors move with
// the scale, so each correction is worked out in pixels and turned back into values.
bool Plotcast::FitNotes(PlotInput& in) {
    const std::vector<GraphNote*> notes = ShownAxisNotes(in);
    if (notes.empty()) return false;
    const AxisState before[2] = {in.xAxis, in.yAxis};
    const platform::Rect& plot = in.plotArea;
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    if (width <= 1 || height <= 1) return false;
    auto rescale = [&] { ScalesFromPlot(in); };
    // 1. The anchors themselves inside the ranges.
    const auto [ax0, ax1, ay0, ay1] = AnchorBounds(notes);
    for (AxisState* a : {&in.yAxis, &in.xAxis}) {
        const bool y = a == &in.yAxis;
        const double lo = y ? ay0 : ax0, hi = y ? ay1 : ax1;
        // Anchors from 20 to 80 get a margin of 3, so a maximum of 70 becomes 83. A single note
        // has no spread, and the resolution serves as its margin.
        const double m = std::fmax(std::fabs(hi - lo) * 0.05, a->measurement.resolution);
        if (hi > a->max) a->max = hi + m;
        if (lo < a->min) a->min = lo - m;
        CheckRanges(in);
        rescale();
    }
    // 2. The boxes at their anchors' unclamped pixels.
    EdgeNote edges[4];
    // The first call lays out the notes and picks the worst one for each edge. Later calls refresh
    // the figures of those picked notes alone, so the passes keep working on the same anchors.
    auto measure = [&](bool remember) {
        bool any = false;
        for (GraphNote* n : notes) {
            SetNoteAnchorPx(n, XToPixelUnclamped(n->anchorX, in), YToPixelUnclamped(n->anchorY, in));
            if (remember) LayoutNote(n, plot);
            UpdateNotePosition(n);
            const platform::Rect b = n->box;
            // Positive means pixels beyond the edge: a plot top of 50 and a box top of 42 give 8.
            const int over[4] = {plot.top - b.top, b.bottom - plot.bottom, plot.left - b.left, b.right - plot.right};
            const int dist[4] = {n->anchorPx.y - b.top, b.bottom - n->anchorPx.y, n->anchorPx.x - b.left,
                                 b.right - n->anchorPx.x};
            for (int e = 0; e < 4; ++e) {
                if (!remember) {
                    if (edges[e].note == n) edges[e].overhang = over[e], edges[e].distance = dist[e];
                } else if (over[e] > edges[e].overhang) {
                    edges[e] = {n, e < 2 ? n->anchorY : n->anchorX, dist[e], over[e]};
                }
            }
        }
        for (const EdgeNote& e : edges) any |= e.note && e.overhang > 0;
        return any;
    };
    bool overhangs = measure(true);
    // 3. Two passes over the edges.
    for (int pass = 0; pass < 2 && overhangs; ++pass) {
        bool handled[4] = {};
        for (int e = 0; e < 4; ++e) {
            EdgeNote& en = edges[e];
            if (!en.note || en.overhang <= 0) continue;
            const bool y = e < 2;
            AxisState& a = y ? in.yAxis : in.xAxis;
            const int size = y ? height : width;
            // Leaves at least one pixel for the rest of the range, so size - distance stays
            // positive.
            en.distance = std::min(en.distance, size - 1);
            const int opposite = e ^ 1;
            const EdgeNote& on = edges[opposite];
            const bool high = e == kTop || e == kRight;
            // Once the opposite edge was handled, both notes must fit together. In 200 pixels,
            // anchors 10 and 40 with distances 20 and 30 leave 150 pixels for 30 units: scale 5,
            // range 6 to 46. If the distances do not fit side by side, this edge is fitted on its
            // own below.
            if (handled[opposite] && en.distance + on.distance < size) {
                const double gap = std::fabs(en.anchor - on.anchor);
                const bool ordered = high ? en.anchor >= on.anchor : en.anchor <= on.anchor;
                if (gap > 0 && ordered) {
                    const double scale = (size - en.distance - on.distance) / gap;
                    const EdgeNote& hi = high ? en : on;
                    const EdgeNote& lo = high ? on : en;
                    a.min = lo.anchor - lo.distance / scale;
                    a.max = hi.anchor + hi.distance / scale;
                }
            } else {
                // The other end of the range stays fixed. With minimum 0, anchor 90, distance 40
                // and 400 pixels, the scale is 360 / 90 = 4, the span 100 and the new maximum 100.
                const double bound = high ? a.min : a.max;
                const double gap = std::fabs(bound - en.anchor);
                if (gap > 0 && size - en.distance > 0) {
                    const double scale = (size - en.distance) / gap;
                    const double span = size / scale;
                    if (high)
                        a.max = bound + span;
                    else
                        a.min = bound - span;
                }
            }
            handled[e] = true;
            CheckRanges(in);
            rescale();
        }
        overhangs = measure(false);
    }
    return in.xAxis.min != before[0].min || in.xAxis.max != before[0].max || in.yAxis.min != before[1].min ||
           in.yAxis.max != before[1].max;
}

// Like FitNotes, but both ends of an axis are multiplied by one factor, so zero keeps its relative
// place in the plot. Returns whether a range changed.
bool Plotcast::FitNotesAboutZero(PlotInput& in) {
    const std::vector<GraphNote*> notes = ShownAxisNotes(in);
    if (notes.empty()) return false;
    const AxisState bx = in.xAxis, by = in.yAxis;
    const platform::Rect& plot = in.plotArea;
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    if (width <= 1 || height <= 1) return false;
    auto rescale = [&] { ScalesFromPlot(in); };
    const auto [ax0, ax1, ay0, ay1] = AnchorBounds(notes);
    // The factor that brings the anchors inside: a range of -10 to 20 with an anchor at 30 gives
    // 1.5, and so -15 to 30. An end at zero is skipped, as no factor moves it.
    auto ratio = [](double hi, double lo, const AxisState& a) {
        double r = 0;
        if (a.max != 0) r = std::fmax(r, hi / a.max);
        if (a.min != 0) r = std::fmax(r, lo / a.min);
        return r;
    };
    const double rx = ratio(ax1, ax0, in.xAxis), ry = ratio(ay1, ay0, in.yAxis);
    if (rx > 1) in.xAxis.min *= rx, in.xAxis.max *= rx;
    if (ry > 1) in.yAxis.min *= ry, in.yAxis.max *= ry;
    CheckRanges(in);
    rescale();
    // Moves the notes to the current scale, then finds the one furthest past the edge. The
    // distance has a use for the top and bottom edges; the check of all four at the end discards
    // it.
    auto overhang = [&](int edge, int& distance) {
        int most = INT32_MIN;
        for (GraphNote* n : notes) {
            SetNoteAnchorPx(n, XToPixelUnclamped(n->anchorX, in), YToPixelUnclamped(n->anchorY, in));
            UpdateNotePosition(n);
            const platform::Rect b = n->box;
            const int over = edge == kTop      ? plot.top - b.top
                             : edge == kBottom ? b.bottom - plot.bottom
                             : edge == kLeft   ? plot.left - b.left
                                               : b.right - plot.right;
            if (over > most) {
                most = over;
                distance = edge == kTop ? n->anchorPx.y - b.top : b.bottom - n->anchorPx.y;
            }
        }
        return most > 0;
    };
    for (GraphNote* n : notes) LayoutNote(n, plot);
    int distance = 0;
    for (int edge : {kTop, kBottom}) {
        if (!overhang(edge, distance)) continue;
        distance = std::min(distance, height - 1);
        // The room is counted from the zero line to the edge, which needs zero within the range.
        if (!(in.yAxis.min <= 0 && 0 <= in.yAxis.max)) continue;
        const int zero = YToPixelUnclamped(0, in);
        const int room = edge == kTop ? zero - plot.top : plot.bottom - zero;
        if (distance < room && room > 0) {
            // With 200 pixels of room and a distance of 50, f is 0.75 and a range of -30 to 60
            // becomes -40 to 80. An anchor that stood at the edge then stands 150 pixels from
            // zero, with 50 left for its box. The test above keeps f above zero.
            const double f = 1 - double(distance) / room;
            in.yAxis.min /= f, in.yAxis.max /= f;
            CheckRanges(in);
            rescale();
        }
    }
    int unused = 0;
    bool still = false;
    for (int edge : {kTop, kBottom, kLeft, kRight}) still |= overhang(edge, unused);
    if (still && limitBeepPending) {
        // Cleared before the message, so further calls stay silent until the flag is set again.
        limitBeepPending = 0;
        Beep();
        ShowLimitMessage(plotcast_texts::kTextNotesDoNotFit, 1);
    }
    return in.xAxis.min != bx.min || in.xAxis.max != bx.max || in.yAxis.min != by.min || in.yAxis.max != by.max;
}
