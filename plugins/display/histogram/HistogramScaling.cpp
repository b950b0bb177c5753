// The histogram's scaling and layout: pixel conversions, data extents, automatic scaling, following the
// data, the smallest ranges, zooming and panning, sharing ranges, and where panes and axis bands lie.
#include <algorithm>
#include <climits>
#include <vector>
#include <cfloat>
#include <cmath>

#include "HistogramDisplay.h"
#include "platform/gui/window.h"

using platform::Rect;

namespace {
// Turns the value ranges of each input into pixel scales and back, and chooses those ranges from
// the data, the notes or the user's zooming. The limits xMin to yMax are the source: LayoutInput
// derives the ranges, plot area, ticks and scales from them, so it has to run after a change of
// limits and before the next pixel conversion. Scaling and following work on the pane's main
// input, and ShareRanges then hands the result to the other inputs of the pane. Panes are rows of
// input indexes in paneTable, ended by a negative entry.
constexpr int kOff = 100;  // how far outside the plot the clamped conversions put values beyond the ranges
}  // namespace

int HistogramDisplay::XPixel(const HistogramInput& in, double x) const {
    // Held to a million pixels either way before the cast, because converting a double beyond the
    // range of int is undefined. With xMin 0, a scale of 50 and the plot's left edge at 40, x =
    // 2.5 gives pixel 165.
    const double d = std::trunc((x - in.xMin) * in.xScale);
    return in.plotRect.left + int(std::clamp(d, -1e6, 1e6));
}

int HistogramDisplay::YPixel(const HistogramInput& in, double y) const {
    const double d = std::trunc((y - in.yMin) * in.yScale);
    // Subtracted from the bottom edge, since pixel rows count downwards while values grow upwards.
    return in.plotRect.bottom - int(std::clamp(d, -1e6, 1e6));
}

int HistogramDisplay::XPixelClamped(const HistogramInput& in, double x) const {
    // The maximum itself counts as outside and the minimum as inside. With the plot's right edge
    // at 400, a value at xMax lands at 500, well clear of the plot.
    if (x >= in.xMax) return in.plotRect.right + kOff;
    if (x < in.xMin) return in.plotRect.left - kOff;
    return XPixel(in, x);
}

int HistogramDisplay::YPixelClamped(const HistogramInput& in, double y) const {
    if (y >= in.yMax) return in.plotRect.top - kOff;
    if (y < in.yMin) return in.plotRect.bottom + kOff;
    return YPixel(in, y);
}

double HistogramDisplay::XValue(const HistogramInput& in, int px) const {
    // LayoutInput sets the scale to 0 when the plot has no area; the lower limit is then returned
    // instead of dividing by zero.
    return in.xScale != 0 ? (px - in.plotRect.left) / in.xScale + in.xMin : in.xMin;
}

double HistogramDisplay::YValue(const HistogramInput& in, int py) const {
    return in.yScale != 0 ? (in.plotRect.bottom - py) / in.yScale + in.yMin : in.yMin;
}

// Starts from inverted limits, so the first point widened in sets all four. The data comes first,
// then the tool's points and the notes stretch the result, and last a span that is too small is
// opened up. The result is true when data, the tool or a note contributed; on false, `e` still
// holds a usable default range.
bool HistogramDisplay::InputExtents(HistogramInput& in, Extents& e) {
    e = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool found = false;
    auto widen = [&](double x, double y) {
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
        e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
    };
    if (in.sampleCount > 0 && services && in.dataHandle) {
        DataStatistics xs{}, ys{};
        if (services->GetStatistics(in.dataHandle, 1, in.selectionOnly, &xs) != 0 ||
            services->GetStatistics(in.dataHandle, 0, in.selectionOnly, &ys) != 0) {
            // Failed statistics give a fixed range and leave `found` false; the tool and the notes
            // can still widen it.
            e = {-1, 1, 0, 10};
        } else {
            found = true;
            if (!in.hasBins) {
                // Values that are no numbers, and values so far from the rest that they only fill the
                // outermost bins, set neither the range nor the width taken from it.
                double bulkLow = 0, bulkHigh = 0;
                const bool bulk = StoredBulk(in, bulkLow, bulkHigh);
                e.x0 = bulk ? bulkLow : std::clamp(xs.minimum, -kFarBinValue, kFarBinValue);
                e.x1 = bulk ? bulkHigh : std::clamp(xs.maximum, -kFarBinValue, kFarBinValue);
                // Written as a negated comparison so that it also catches limits that are no
                // numbers. The empty range at 0 is opened to three bins further down.
                if (!(e.x0 <= e.x1)) e.x0 = e.x1 = 0;
                // Without bins there are no counts to measure, so the current count axis is kept.
                e.y0 = in.yMin, e.y1 = in.yMax;
            } else {
                // Every bin in use: far values are counted in the outermost ones, so that the bars the
                // axes show hold every value that is a number.
                int low = -1, high = -1;
                double top = 0;
                for (int i = 0; i <= in.lastBin; ++i) {
                    const double count = BinCount(in, i);
                    top = std::max(top, count);
                    if (count > 0) {
                        if (low < 0) low = i;
                        high = i;
                    }
                }
                // When every bin is empty, the first bin stands for the extent.
                if (low < 0) low = high = 0;
                e.x0 = in.binOrigin + low * in.binWidth;
                // One is added because the range must reach the right edge of the last bin in use.
                // With origin 0 and width 2, bins 3 to 5 give 6 to 12.
                e.x1 = in.binOrigin + (high + 1) * in.binWidth;
                e.y0 = 0, e.y1 = top;
            }
        }
    }
    if (in.toolActive) {
        widen(in.toolPoints[0], in.toolPoints[1]);
        if (in.secondPointSet) widen(in.toolPoints[2], in.toolPoints[3]);
        found = true;
    }
    for (GraphNote* n = in.notes; n; n = n->next) {
        // The anchor is held in data values but the box in pixels, so its corners are converted
        // with the scale of the last layout and depend on it.
        widen(n->anchorX, n->anchorY);
        for (auto [px, py] : {std::pair{n->box.left, n->box.top}, std::pair{n->box.right, n->box.bottom}})
            widen(XValue(in, px), YValue(in, py));
        found = true;
    }
    // The test for DBL_MAX keeps the fixed range set after failed statistics; the quantity's own
    // limits serve when nothing at all has set `e`.
    if (!found && e.x0 == DBL_MAX) e = {in.xInfo.lowerLimit, in.xInfo.upperLimit, 0, 10};
    const double least = 3 * in.binWidth;
    // At least three bins stay visible. With a bin width of 2, an extent of 6 to 8 has its middle
    // at 7 and becomes 4 to 10.
    if (!(e.x1 - e.x0 > 0) || e.x1 - e.x0 < least) {
        const double mid = e.x0 + (e.x1 - e.x0) / 2;
        e.x0 = mid - least / 2, e.x1 = mid + least / 2;
    }
    if (e.y1 - e.y0 == 0) e.y0 -= in.minYRange, e.y1 += in.minYRange;
    return found;
}

// Joins the extents of every input in the pane. An input without data still adds its default
// range, whereas the result tells whether any of them had something to show. If the row lists no
// input, the extents of `in` itself are given and the result is false.
bool HistogramDisplay::PaneExtents(HistogramInput& in, Extents& out) {
    bool found = false, any = false;
    // The pane number is an index into the table, so it is held within its rows.
    const int* pane = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)];
    for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0; ++k) {
        if (pane[k] >= inputCount) break;
        Extents e{};
        found |= InputExtents(inputs[pane[k]], e);
        if (!any) out = e;
        out = {std::min(out.x0, e.x0), std::max(out.x1, e.x1), std::min(out.y0, e.y0), std::max(out.y1, e.y1)};
        any = true;
        HistogramInput& member = inputs[pane[k]];
        // In a stacked pane the axis must reach the height of the pile, which the counts of one
        // input alone do not give.
        if (member.settings.stacked && member.hasBins)
            for (int j = 0; j <= member.lastBin; ++j) out.y1 = std::max(out.y1, StackedHeight(member, j));
    }
    if (!any) InputExtents(in, out);
    return found;
}

// Opens ranges that are empty or too small and derives xRange and yRange from the limits, so
// callers may change the limits alone. An empty x range grows upwards by 10, an empty y range by 5
// each way. Limits in reverse order have a negative difference and are treated as too small: 8 to
// 2 with a smallest range of 1 becomes 4.5 to 5.5.
bool HistogramDisplay::ApplySmallestRanges(HistogramInput& in) {
    bool xClamped = false, yClamped = false;
    if (in.xMax == in.xMin) {
        in.xMax = in.xMin + 10;
        xClamped = true;
    } else if (in.xMax - in.xMin < in.minXRange) {
        const double mid = in.xMin + (in.xMax - in.xMin) / 2;
        in.xMin = mid - in.minXRange / 2, in.xMax = mid + in.minXRange / 2;
        xClamped = true;
    }
    if (in.yMax == in.yMin) {
        const double v = in.yMin;
        in.yMin = v - 5, in.yMax = v + 5;
        yClamped = true;
    } else if (in.yMax - in.yMin < in.minYRange) {
        const double mid = in.yMin + (in.yMax - in.yMin) / 2;
        in.yMin = mid - in.minYRange / 2, in.yMax = mid + in.minYRange / 2;
        yClamped = true;
    }
    in.xRange = in.xMax - in.xMin;
    in.yRange = in.yMax - in.yMin;
    // Both, not either: while one axis is at its smallest range, a zoom can still go on along the
    // other.
    return xClamped && yClamped;
}

// The layout comes before the sharing, because ShareAllPanes copies the scale and ticks it
// produces. An input that is neither the pane's main one nor shows the axes keeps its change to
// itself.
void HistogramDisplay::Recompute(HistogramInput& in) {
    in.widestYLabel = 0;
    LayoutInput(in);
    InvalidateRect({in.paneRect.left, in.paneRect.top, in.paneRect.right + 1, in.paneRect.bottom + 1});
    if (in.isPaneMain || in.showsAxes) ShareAllPanes();
}

void HistogramDisplay::AutoScale(HistogramInput& in) {
    if (in.settings.lockScales) return;
    HistogramInput& main = PaneMain(in);
    // Must precede PaneExtents, which takes the top of the count axis from the bins.
    CountPane(main);
    Extents e{};
    PaneExtents(main, e);
    // A margin of 5 % on each side: extents of 0 to 200 give an axis from -10 to 210.
    const double mx = std::fabs(e.x1 - e.x0) * 0.05, my = std::fabs(e.y1 - e.y0) * 0.05;
    main.xMin = e.x0 - mx, main.xMax = e.x1 + mx;
    main.yMin = e.y0 - my, main.yMax = e.y1 + my;
    LayoutInput(main);
    if (FitNotes(main)) Recompute(main);
    if (linkAxes) SendXRange(main, false);
    // Switching automatic scaling on copies the whole settings of this input, not just the flag,
    // to the others in its pane, or to every input in single-pane mode.
    if (!in.settings.autoscaleOn) {
        in.settings.autoscaleOn = true;
        for (int i = 0; i < inputCount; ++i)
            if (&inputs[i] != &in && (singlePane || inputs[i].paneNumber == in.paneNumber))
                inputs[i].settings = in.settings;
    }
    ShareRanges(main);
    InvalidateRect(main.paneRect);
}

// Bins thrown away (a data set just added, changed data, new bin settings) are counted now, so that the
// count axis is scaled to the bars the next paint draws.
void HistogramDisplay::CountPane(HistogramInput& main) {
    const int* pane = paneTable[std::clamp(main.paneNumber, 0, kMaxHistogramInputs - 1)];
    for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k) {
        HistogramInput& member = inputs[pane[k]];
        // Inputs that already have bins are passed over, so calling this before each scaling does
        // not count again.
        if (!member.hasBins && member.dataHandle && member.sampleCount > 0) CountStored(member);
    }
}

// Adjusts the count axis and leaves x alone. With automatic scaling on, the axis follows the bars
// up and down; otherwise it only grows, once a bar passes the top. With an axis ending at 50 and
// bars from 0 to 60, the margin is 3 and the new top 63. Without data, tool or notes the axis
// stays as it is.
void HistogramDisplay::FitCountAxis(HistogramInput& in) {
    HistogramInput& main = PaneMain(in);
    if (main.settings.lockScales) return;
    CountPane(main);
    Extents e{};
    if (!PaneExtents(main, e)) return;
    const double margin = std::fabs(e.y1 - e.y0) * 0.05;
    if (main.settings.autoscaleOn)
        main.yMin = e.y0 - margin, main.yMax = e.y1 + margin;
    else if (e.y1 > main.yMax)
        main.yMax = e.y1 + margin;
    else
        return;
    LayoutInput(main);
    ShareRanges(main);
    InvalidateRect(main.paneRect);
}

// The shown notes of a pane get room: the axes first reach past their anchors (5 % of the anchors' span),
// then, in at most two rounds, each side a note sticks out on is rescaled so that the note's box, kept at
// its distance from the anchor, fits. True when a range changed.
bool HistogramDisplay::FitNotes(HistogramInput& main) {
    std::vector<GraphNote*> notes;
    const int* pane = paneTable[std::clamp(main.paneNumber, 0, kMaxHistogramInputs - 1)];
    for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k)
        if (inputs[pane[k]].settings.notesShown)
            for (GraphNote* n = inputs[pane[k]].notes; n; n = n->next) notes.push_back(n);
    if (notes.empty()) return false;
    bool changed = false;
    double ax0 = DBL_MAX, ax1 = -DBL_MAX, ay0 = DBL_MAX, ay1 = -DBL_MAX;
    for (const GraphNote* n : notes) {
        ax0 = std::min(ax0, n->anchorX), ax1 = std::max(ax1, n->anchorX);
        ay0 = std::min(ay0, n->anchorY), ay1 = std::max(ay1, n->anchorY);
    }
    // The margins have a floor because a single note has an anchor span of 0, which would leave
    // its anchor exactly on the edge.
    const double mx = std::max((ax1 - ax0) * 0.05, main.xInfo.resolution), my = std::max((ay1 - ay0) * 0.05, 1.0);
    if (ax1 > main.xMax) main.xMax = ax1 + mx, changed = true;
    if (ax0 < main.xMin) main.xMin = ax0 - mx, changed = true;
    if (ay1 > main.yMax) main.yMax = ay1 + my, changed = true;
    if (ay0 < main.yMin) main.yMin = ay0 - my, changed = true;
    // The rounds below measure in pixels, so the new limits must reach the scale first.
    if (changed) LayoutInput(main);

    // Sides in their order: top, bottom, left, right; the opposite of side s is s ^ 1.
    struct Decider {
        bool out = false, any = false;
        int reach = INT_MIN;  // pixels beyond the side (negative: inside)
        int distance = 0;     // from the anchor to the box's edge on that side
        double anchor = 0;    // the anchor's value along the side's axis
    };
    bool fitted[4] = {};
    for (int round = 0; round < 2; ++round) {
        Decider side[4];
        // A reference, so the size used for each side follows the LayoutInput done for the side
        // before it.
        const Rect& plot = main.plotRect;
        for (const GraphNote* n : notes) {
            // The box is placed from the anchor's present pixel and its offset; just its width and
            // height are taken from the stored box, as these do not change with the scale.
            const int ax = XPixel(main, n->anchorX), ay = YPixel(main, n->anchorY);
            const int left = ax + n->offset[0], top = ay + n->offset[1];
            const int right = left + RectWidth(n->box), bottom = top + RectHeight(n->box);
            const int reach[4] = {plot.top - top, bottom - plot.bottom, plot.left - left, right - plot.right};
            const int distance[4] = {ay - top, bottom - ay, ax - left, right - ax};
            // For each side the note reaching furthest decides; on a tie the earlier one stays.
            // With the plot's right edge at 400, a box ending at 430 has a reach of 30 there.
            for (int k = 0; k < 4; ++k)
                if (reach[k] > side[k].reach) {
                    side[k] = {reach[k] > 0, true, reach[k], distance[k], k < 2 ? n->anchorY : n->anchorX};
                }
        }
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            if (!side[k].out) continue;
            any = true;
            const bool vertical = k < 2;
            const int size = vertical ? plot.bottom - plot.top : plot.right - plot.left;
            double& low = vertical ? main.yMin : main.xMin;
            double& high = vertical ? main.yMax : main.xMax;
            const bool upper = k == 0 || k == 3;  // the side of the axis's maximum
            const Decider& me = side[k];
            const Decider& other = side[k ^ 1];
            // The opposite side is already fitted, so both limits are solved together to keep its
            // note inside. On 400 pixels, with anchors at 2 and 8 and distances of 40 and 60, 300
            // pixels remain for a span of 6: the scale is 50 and the limits become 1.2 and 9.2.
            if (fitted[k ^ 1] && other.any) {
                const double span = upper ? me.anchor - other.anchor : other.anchor - me.anchor;
                const double scale = span > 0 ? (size - me.distance - other.distance) / span : 0;
                if (!(scale > 0)) continue;
                const double hi = upper ? me.anchor : other.anchor, lo = upper ? other.anchor : me.anchor;
                const int dHi = upper ? me.distance : other.distance, dLo = upper ? other.distance : me.distance;
                high = hi + dHi / scale, low = lo - dLo / scale;
            } else {
                // The opposite limit stays fixed. With a low limit of 0, an anchor at 8 and a
                // distance of 80 on 400 pixels, the scale is 320 / 8 = 40 and the high limit
                // becomes 10.
                const double span = upper ? me.anchor - low : high - me.anchor;
                const double scale = span > 0 ? (size - me.distance) / span : 0;
                // No positive scale exists when the box needs more pixels than the plot has; the
                // limits are then left alone.
                if (!(scale > 0)) continue;
                if (upper)
                    high = low + size / scale;
                else
                    low = high - size / scale;
            }
            fitted[k] = true;
            changed = true;
            ApplySmallestRanges(main);
            // The next side reads these limits and the plot's size. The reaches were measured
            // before the change, which is why a second round measures again.
            LayoutInput(main);
        }
        if (!any) break;
    }
    return changed;
}

// Brings a new value into view, `v` along x and `h` along y. The axis either grows past the value
// by a third of its range or moves on with its range unchanged. For an axis of 0 to 10 and a value
// of 12, growing gives 0 to 15.3 and moving gives 8 to 18.
void HistogramDisplay::FollowData(HistogramInput& in, double v, double h) {
    HistogramInput& m = PaneMain(in);
    bool changed = false;
    auto follow = [&](double value, double& low, double& high, double range) {
        // An infinite value would otherwise become a limit and spoil the scale.
        if (!std::isfinite(value)) return;
        if (value > high) {
            if (m.settings.growAxes) {
                high = value + range / 3;
            } else {
                low = high - 0.2 * range;
                high = low + range;
            }
            changed = true;
        } else if (value < low) {
            if (m.settings.growAxes) {
                low = value - range / 3;
            } else {
                high = value + 0.1 * range;
                low = high - range;
            }
            changed = true;
        }
    };
    follow(v, m.xMin, m.xMax, m.xRange);
    follow(h, m.yMin, m.yMax, m.yRange);
    if (!changed) return;
    LayoutInput(m);
    InvalidateRect(m.paneRect);
    // Follows the layout, since the scale and ticks of the main input are copied here.
    ShareRanges(m);
}

void HistogramDisplay::LayoutPanes() {
    const int n = singlePane == 1 ? 1 : std::max(1, paneCount);
    const int w = innerRect.right - innerRect.left, h = innerRect.bottom - innerRect.top;
    for (int p = 0; p < paneCount; ++p) {
        Rect r = innerRect;
        const int k = singlePane == 1 ? 0 : p;
        if (paneArrangement == 0) {
            // The gaps of 10 pixels lie between panes, so n panes have n - 1 of them. A height of
            // 320 with three panes gives 100 each, at offsets 0, 110 and 220. In single-pane mode
            // n is 1 and each pane gets the full area.
            const int each = (h - 10 * n + 10) / n;
            r.top = innerRect.top + k * (each + 10);
            r.bottom = r.top + each;
        } else if (paneArrangement == 1) {
            const int each = (w - 10 * n + 10) / n;
            r.left = innerRect.left + k * (each + 10);
            r.right = r.left + each;
        }
        for (int j = 0; j < kMaxHistogramInputs && paneTable[p][j] >= 0; ++j) {
            if (paneTable[p][j] >= inputCount) break;
            // All inputs of a pane share one rectangle, so their bars are drawn over the same
            // area.
            inputs[paneTable[p][j]].paneRect = r;
            LayoutInput(inputs[paneTable[p][j]]);
        }
    }
}

// The pane's axis bands lie beside its plot area, the y band at its left and the x band below it, and the
// legend's column (when it needs one) at its right: tick numbers and titles never cover a bar. The axis
// lines are the plot area's left and bottom edges; zero gets a line of its own across the plot.
void HistogramDisplay::LayoutInput(HistogramInput& in) {
    in.xLabelCount = in.yLabelCount = 0;
    // Comes first because xRange and yRange, which the scales divide by, are set there.
    ApplySmallestRanges(in);
    const Rect pane = in.paneRect;
    const HistogramSettings& s = in.settings;
    // The numbers are measured in the window's font whoever asks (the lock is counted).
    LockDC();
    ApplyAppearance(15);
    const int fontHeightNow = GetFontHeight();
    const bool xTitled = s.xNames || s.xUnit, yTitled = s.yName || s.yUnit;
    // With a font height of 16, numbers and a title take 25 + 16 = 41 pixels; with neither, 7
    // remain.
    const int xBand = (s.xTickLabels ? fontHeightNow + 9 : 7) + (xTitled ? fontHeightNow : 0);
    const HistogramInput& main = PaneMain(in);
    Rect& plot = in.plotRect;
    // The legend's room is read from the main input, so that every input of the pane leaves the
    // same space for it.
    plot = {pane.left, pane.top + main.legendBand, pane.right - main.legendColumn, pane.bottom - xBand};
    // The height is settled before the width: the y ticks need the height, the y band needs the
    // widest y number, and the x ticks need the width that band leaves.
    const int height = plot.bottom - plot.top;
    if (height > 0)
        ComputeAxisTicks(height, in.yRange, in.yMin, s.horizontalYLabels, in.yTicks.count, in.yTicks.minor,
                         in.yTicks.first, in.yTicks.step, in.yTicks.digits, true, 15, 0);
    // The y band is as wide as its widest number (from zero up: no numbers below it), the gap to the line
    // and the title turned beside them.
    int widest = 0;
    if (s.yTickLabels && height > 0 && in.yTicks.step > 0)
        for (int k = 0; k <= in.yTicks.count + 1 && k < HistogramInput::kLabelCache; ++k) {
            const double v = std::max(in.yTicks.first, 0.0) + k * in.yTicks.step;
            if (v > in.yMax) break;
            const WString t =
                NumberText(std::fabs(v) <= in.minYRange / std::max(1, in.yTicks.count) ? 0.0 : v, in.yTicks);
            // Numbers that are not horizontal are turned, so they take the font's height as their
            // width.
            widest = std::max(widest, s.horizontalYLabels ? GetTextWidth(t) : fontHeightNow);
        }
    in.widestYLabel = widest;
    const int titleRoom = yTitled ? std::max(GetFontDescent() + in.markerHeight, fontHeightNow) + 2 : 0;
    const int yBand = (s.yTickLabels ? widest + 10 : 7) + titleRoom;
    // Held at the right edge, so a pane too narrow for its band gets a width of 0 and takes the
    // early exit below.
    plot.left = std::min(pane.left + yBand, plot.right);
    const int width = plot.right - plot.left;
    in.yAxisRect = {pane.left, plot.top, plot.left, plot.bottom};
    in.xAxisRect = {plot.left, plot.bottom, plot.right, pane.bottom};
    in.yLabelsRight = in.xLabelsAbove = false;
    if (width <= 0 || height <= 0) {
        // Zero scales mark a plot without area: XValue and YValue then return the lower limits,
        // and Pan does nothing. The lock has to be released on this path too.
        in.xScale = in.yScale = 0;
        UnlockDC();
        return;
    }
    ComputeAxisTicks(width, in.xRange, in.xMin, false, in.xTicks.count, in.xTicks.minor, in.xTicks.first,
                     in.xTicks.step, in.xTicks.digits, false, 15, 0);
    UnlockDC();
    // Pixels per unit: a plot 400 pixels wide over a range of 10 gives 40.
    in.xScale = width / in.xRange;
    in.yScale = height / in.yRange;
    // Zero inside a range: its line is drawn across the plot.
    in.yAxisOnZero = in.xMin < 0 && in.xMax > 0;
    // Strict comparisons, because a zero lying on a limit already coincides with an edge of the
    // plot.
    in.xAxisOnZero = in.yMin < 0 && in.yMax > 0;
    // Needs the scales just set; anchors keep their values, and only their pixel places move.
    for (GraphNote* n = in.notes; n; n = n->next) SetNoteAnchorPx(n, XPixel(in, n->anchorX), YPixel(in, n->anchorY));
}

// Gives the pane's other inputs the limits of `main` and lays each out again with its own
// settings. It calls LayoutInput and not Recompute, because Recompute can call ShareAllPanes,
// which leads back here.
void HistogramDisplay::ShareRanges(HistogramInput& main) {
    const int* pane = paneTable[std::clamp(main.paneNumber, 0, kMaxHistogramInputs - 1)];
    for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0; ++k) {
        if (pane[k] >= inputCount) break;
        HistogramInput& in = inputs[pane[k]];
        if (&in == &main) continue;
        in.xMin = main.xMin, in.xMax = main.xMax, in.xRange = main.xRange, in.xScale = main.xScale;
        in.yMin = main.yMin, in.yMax = main.yMax, in.yRange = main.yRange, in.yScale = main.yScale;
        in.xTicks = main.xTicks, in.yTicks = main.yTicks;
        in.paneRect = main.paneRect;
        LayoutInput(in);
    }
}

// The first input in each row is the source for its pane.
void HistogramDisplay::ShareAllPanes() {
    for (int p = 0; p < paneCount; ++p)
        if (paneTable[p][0] >= 0 && paneTable[p][0] < inputCount) ShareRanges(inputs[paneTable[p][0]]);
}

// Gives every other input the x limits of `from`, whatever pane it is in. The y limits go along
// just on request and where both inputs show the same y quantity.
void HistogramDisplay::SendXRange(HistogramInput& from, bool withY) {
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& in = inputs[i];
        if (&in == &from) continue;
        in.xMin = from.xMin, in.xMax = from.xMax, in.xRange = from.xRange;
        if (withY && SameYQuantity(from, in)) in.yMin = from.yMin, in.yMax = from.yMax, in.yRange = from.yRange;
        Recompute(in);
    }
}

void HistogramDisplay::Beep() {
    ++beeps;
    platform::gui::MessageBeep(uint32_t(-1));
}

// One step of a zoom: the smallest ranges, the layout and the plot painted at once; false (with a beep)
// when both axes were clamped, which ends the zoom.
bool HistogramDisplay::ZoomStep(HistogramInput& in) {
    // The answer is taken before Recompute, whose layout applies the smallest ranges again and
    // drops the result.
    const bool clamped = ApplySmallestRanges(in);
    Recompute(in);
    if (hostWindow) hostWindow->Update();
    if (clamped) Beep();
    return !clamped;
}

// `percent` is the new range as a share of the old, so 50 halves it and 200 doubles it. The centre
// is the tool's point, or the middle of its two points; failing that, the middle of the selection
// along x; failing that, the middle of the present range.
void HistogramDisplay::Zoom(HistogramInput& target, double percent) {
    HistogramInput& in = PaneMain(target);
    double cx = in.xMin + (in.xMax - in.xMin) / 2, cy = in.yMin + (in.yMax - in.yMin) / 2;
    if (in.toolActive) {
        cx = in.toolPoints[0], cy = in.toolPoints[1];
        if (in.secondPointSet) cx = (cx + in.toolPoints[2]) / 2, cy = (cy + in.toolPoints[3]) / 2;
    } else if (in.selectionOnly) {
        cx = (in.selectionLow.values[1] + in.selectionHigh.values[1]) / 2;
    }
    // Moves the range to its centre first, so that the steps need only change its size.
    in.xMin = cx - in.xRange / 2, in.xMax = cx + in.xRange / 2;
    in.yMin = cy - in.yRange / 2, in.yMax = cy + in.yRange / 2;
    const int steps = quickRedraw ? 1 : 10;
    // The change per step and side. A range of 100 at 50 % in ten steps gives -2.5, so each step
    // takes 2.5 off both ends and the last leaves 50.
    const double dx = (in.xRange * percent / 100 - in.xRange) / steps / 2;
    const double dy = (in.yRange * percent / 100 - in.yRange) / steps / 2;
    for (int s = 0; s < steps; ++s) {
        in.xMin -= dx, in.xMax += dx;
        in.yMin -= dy, in.yMax += dy;
        if (!ZoomStep(in)) break;
    }
    if (linkAxes) SendXRange(in, true);
}

void HistogramDisplay::ZoomToBox(HistogramInput& in, const Rect& box) {
    // A box of 5 pixels or less in either direction is ignored, so a click with a slight movement
    // does not zoom.
    if (box.right - box.left <= 5 || box.bottom - box.top <= 5) return;
    // The corners are turned into values before the first step, because each step changes the
    // scale they depend on.
    const double x0 = XValue(in, box.left), x1 = XValue(in, box.right);
    const double y0 = YValue(in, box.bottom), y1 = YValue(in, box.top);
    const int steps = quickRedraw ? 1 : 10;
    const double sx0 = in.xMin, sx1 = in.xMax, sy0 = in.yMin, sy1 = in.yMax;
    for (int s = 1; s <= steps; ++s) {
        const double f = double(s) / steps;
        // Each step is worked out from the starting limits, so rounding does not add up. At step 5
        // of 10, a limit going from 0 to 4 stands at 2.
        in.xMin = sx0 + (x0 - sx0) * f, in.xMax = sx1 + (x1 - sx1) * f;
        in.yMin = sy0 + (y0 - sy0) * f, in.yMax = sy1 + (y1 - sy1) * f;
        if (!ZoomStep(in)) break;
    }
    if (linkAxes) SendXRange(in, false);
}

void HistogramDisplay::Pan(HistogramInput& in, int dx, int dy) {
    if (in.xScale == 0 || in.yScale == 0) return;
    // Moving the content right brings lower values into view, so the x limits fall: 80 pixels at a
    // scale of 40 lower both by 2. The y limits take the opposite sign, as pixel rows count
    // downwards.
    in.xMin -= dx / in.xScale, in.xMax -= dx / in.xScale;
    in.yMin += dy / in.yScale, in.yMax += dy / in.yScale;
    Recompute(in);
    if (!linkAxes) return;
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& other = inputs[i];
        if (&other == &in || !SharesPane(in, other) || other.xScale == 0) continue;
        const double f = in.xScale / other.xScale;
        other.xMin *= f, other.xMax *= f;
        Recompute(other);
    }
}
