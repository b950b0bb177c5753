// Grouping of inputs into graphs and Y axes, the panels, plot rectangles and axis strips, tick layout,
// and the ranges shared between the members of an axis or graph.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "display/DisplayCore.h"

namespace pt = plotcast_texts;
using platform::Rect;

namespace {
// Case-sensitive comparison of fixed-size texts.
std::u16string_view Text(const char16_t* s, size_t n) {
    // The length stops at n, so a field filled to its last character needs no terminator.
    size_t len = 0;
    while (len < n && s[len]) ++len;
    return {s, len};
}
bool SameField(const char16_t* a, const char16_t* b, size_t n) { return Text(a, n) == Text(b, n); }

void SetAxisFlags(PlotInput& in, uint8_t yPrimary, uint8_t yShown, uint8_t xPrimary, uint8_t xShown) {
    in.yAxis.primary = yPrimary, in.yAxis.shown = yShown, in.xAxis.primary = xPrimary, in.xAxis.shown = xShown;
}
}  // namespace

bool Plotcast::SameSourceName(const PlotInput& a, const PlotInput& b) {
    return SameField(a.source.name, b.source.name, 128);
}

// Units must match in all modes; the measurement's name counts only with axisSharing 1.
bool Plotcast::SameXQuantity(const PlotInput& a, const PlotInput& b) const {
    if (!SameField(a.xAxis.measurement.units, b.xAxis.measurement.units, 128)) return false;
    return settings.axisSharing != 1 || SameField(a.xAxis.measurement.name, b.xAxis.measurement.name, 128);
}

// Sharing mode 1 asks for equal units and the same source name, mode 2 for equal units alone. In
// any other mode no two inputs match, so each gets an axis of its own.
bool Plotcast::SameYQuantity(const PlotInput& a, const PlotInput& b) const {
    int mode = settings.axisSharing;
    // Mode 0 counts as mode 1 here unless inputs are added alongside.
    if (mode == 0 && settings.addAlongside == 0) mode = 1;
    const bool units = SameField(a.yAxis.measurement.units, b.yAxis.measurement.units, 128);
    if (mode == 1) return units && SameSourceName(a, b);
    return mode == 2 && units;
}

bool Plotcast::CanShareGraph(const PlotInput& a, const PlotInput& b) const {
    return SameXQuantity(a, b) && SameYQuantity(a, b);
}

// Slot 0 of a member list is the axis's primary, whose range and strip the other members follow.
// An empty list (-1) or an id not below inputCount gives null.
PlotInput* Plotcast::Primary(const PlotInput& in) {
    int id = layout.members[in.graph][in.axisIndex][0];
    return id >= 0 && id < inputCount ? &inputs[id] : nullptr;
}

// The -1 written here ends every member list, and the loops over members stop at it. All elements
// of inputs are reset, not only the first inputCount.
void Plotcast::ResetLayout() {
    for (auto& graph : layout.members)
        for (auto& axis : graph)
            for (int& m : axis) m = -1;
    for (int& n : layout.axesPerGraph) n = 0;
    graphCount = 0;
    for (PlotInput& in : inputs) {
        SetAxisFlags(in, 0, 0, 0, 0);
        in.yAxis.second = in.xAxis.second = 0;
        in.graph = in.axisIndex = 0;
    }
}

void Plotcast::ClearTickLabels(TickLabel* labels) {
    for (int i = 0; i < kTickLabels; ++i) labels[i] = TickLabel{};
}

// Rebuilds the layout from nothing in two passes: ordinary inputs open or join graphs and axes in
// index order, then curve fits join the axis of the input they fit. With axisSharing 2, equal x
// units and y units C, kPa, C, the axes of graph 0 get the members {0, 2} and {1}.
void Plotcast::AssignAxes() {
    ResetLayout();
    const uint8_t linked = settings.layoutMode == 1;
    // With no source on input 0 the layout still holds one graph with one axis, so the later steps
    // have a plot to place.
    if (!inputs[0].handle) {
        layout.members[0][0][0] = 0;
        graphCount = 1;
        layout.axesPerGraph[0] = 1;
        SetAxisFlags(inputs[0], 1, 1, 1, 1);
        inputs[0].lineSettings.axisShown = 1;
        inputs[0].xAxis.second = linked;
        inputs[0].colour = &inputs[0].runPens;
        return;
    }
    // Enters an input in the first free slot after the primary. It shows no axis of its own, so
    // its flags and labels are cleared, and the primary's yAxis.second records that the axis now
    // has several members.
    auto join = [&](PlotInput& in, int g, int a) {
        int* members = layout.members[g][a];
        for (int k = 1; k < kMaxPlotInputs; ++k)
            if (members[k] < 0) {
                members[k] = in.index;
                break;
            }
        in.graph = g, in.axisIndex = a;
        SetAxisFlags(in, 0, 0, 0, 0);
        in.xAxis.second = 0;
        ClearTickLabels(in.xAxis.labels);
        ClearTickLabels(in.yAxis.labels);
        inputs[members[0]].yAxis.second = 1;
    };
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& in = inputs[i];
        if (IsCurveFitWithData(in)) continue;
        int g = 0;
        while (g < graphCount && !SameXQuantity(inputs[layout.members[g][0][0]], in)) ++g;
        if (g < graphCount) {
            int a = 0;
            if (settings.axisSharing != 0)
                while (a < layout.axesPerGraph[g] && !SameYQuantity(inputs[layout.members[g][a][0]], in)) ++a;
            else
                a = layout.axesPerGraph[g];
            if (a < layout.axesPerGraph[g]) {
                join(in, g, a);
                continue;
            }
            if (a >= kMaxPlotInputs) continue;
            layout.members[g][a][0] = i;
            layout.axesPerGraph[g] = a + 1;
            in.graph = g, in.axisIndex = a;
            in.yAxis.primary = 1, in.yAxis.second = 0, in.xAxis.second = 0;
            // In layout mode 1 the axes of a graph share one x axis, so only the graph's first
            // axis carries the shown flags; otherwise each axis shows both of its own.
            if (settings.layoutMode != 1) {
                in.yAxis.shown = in.xAxis.primary = in.xAxis.shown = 1;
                in.lineSettings.axisShown = 1;
            } else {
                in.yAxis.shown = in.xAxis.primary = in.xAxis.shown = 0;
            }
            continue;
        }
        if (graphCount >= kMaxPlotInputs) continue;
        g = graphCount++;
        layout.members[g][0][0] = i;
        layout.axesPerGraph[g] = 1;
        in.graph = g, in.axisIndex = 0;
        SetAxisFlags(in, 1, 1, 1, 1);
        in.lineSettings.axisShown = 1;
        in.yAxis.second = 0;
        in.xAxis.second = linked;
    }
    // Fits come last because the input they follow may have a higher index and must have its graph
    // and axis by now.
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& in = inputs[i];
        if (!IsCurveFitWithData(in)) continue;
        const PlotInput& fitted = inputs[in.fitInput];
        join(in, fitted.graph, fitted.axisIndex);
        in.plotArea = fitted.plotArea;
    }
}

// Measures the labels currently set, as text width when they lie horizontally and as font height
// otherwise. The strip width therefore changes with the labels.
int Plotcast::YLabelWidth(PlotInput& in) {
    ApplyAppearance(15);
    int widest = 0;
    bool any = false;
    for (const TickLabel& l : in.yAxis.labels) {
        if (!l.visible || !l.text[0] || l.left < 0) continue;
        any = true;
        widest = std::max(widest, in.options.yLabelsHorizontal ? GetTextWidth(WString(l.text)) : GetFontHeight());
    }
    // Right after the labels are cleared there is nothing to measure, so the texts of the range's
    // two ends stand in for them.
    if (!any) {
        for (double v : {in.yAxis.min, in.yAxis.max}) {
            const WString t = AxisValueText(v, in.yAxis.labelDecimals, in.yAxis.tickStep);
            widest = std::max(widest, in.options.yLabelsHorizontal ? GetTextWidth(t) : GetFontHeight());
        }
    }
    return widest;
}

int Plotcast::XLabelHeight(PlotInput&) {
    ApplyAppearance(15);
    return GetFontHeight();
}

// Font heights are those of the appearance applied last, hence the switch before each measurement.
// With heights 12 and 10 and a widest label of 30, the strip is 12 + 10 + 30 + 10 = 62 wide.
int Plotcast::YStripWidth(PlotInput& in) {
    const int labels = YLabelWidth(in);
    ApplyAppearance(15);
    const int title = GetFontHeight();
    ApplyAppearance(21);
    const int key = GetFontHeight();
    return title + key + labels + 10;
}

int Plotcast::XAxisHeight(PlotInput& in) {
    const int labels = XLabelHeight(in);
    ApplyAppearance(15);
    return GetFontHeight() + labels + 9;
}

// Needs the graphs and axes from AssignAxes. It divides plotFrame into plots, gives every member
// of an axis the same rectangles, and then recomputes the ticks, which depend on the plot size.
// Layout modes 1 and 2 have one plot per graph, the others one per axis.
void Plotcast::LayoutGraphs() {
    plotCount = 0;
    if (settings.layoutMode == 1 || settings.layoutMode == 2)
        plotCount = graphCount;
    else
        for (int g = 0; g < graphCount; ++g) plotCount += layout.axesPerGraph[g];
    if (graphCount == 0) return;
    const Rect frame = plotFrame;
    const int innerH = frame.bottom - frame.top, innerW = frame.right - frame.left;
    auto forMembers = [&](int g, int a, auto fn) {
        for (int k = 0; k < kMaxPlotInputs && layout.members[g][a][k] >= 0; ++k) fn(inputs[layout.members[g][a][k]]);
    };
    auto primaryOf = [&](int g, int a) -> PlotInput& { return inputs[layout.members[g][a][0]]; };

    // Axes outside the plots with panels stacked: each graph gets a row of equal height, divided
    // further below.
    if (settings.axesAtEdges && settings.panelArrangement == 0) {
        const int graphH = innerH / graphCount;
        for (int g = 0; g < graphCount; ++g) {
            // The last row takes what the division leaves over: 500 pixels for 3 graphs give rows
            // of 166, 166 and 168.
            Rect area{frame.left, frame.top + g * graphH, frame.right,
                      g == graphCount - 1 ? frame.bottom : frame.top + (g + 1) * graphH};
            const int axes = layout.axesPerGraph[g];
            int xHeight = 0;
            for (int a = 0; a < axes; ++a) xHeight = std::max(xHeight, XAxisHeight(primaryOf(g, a)));
            if (settings.layoutMode == 1 || settings.layoutMode == 2) {
                // The strips stand side by side to the left of the common plot, 12 pixels apart:
                // two of 62 move the plot 136 pixels in. Each yAxis.axisRect covers that whole
                // margin until PlaceAxisStrips separates them.
                int left = area.left;
                for (int a = 0; a < axes; ++a) left += YStripWidth(primaryOf(g, a)) + (a > 0 ? 12 : 0);
                Rect plot{left, area.top, area.right, area.bottom - xHeight};
                for (int a = 0; a < axes; ++a)
                    forMembers(g, a, [&](PlotInput& in) {
                        in.plotArea = plot;
                        in.graphArea = area;
                        in.xAxis.axisRect = {plot.left, plot.bottom, plot.right, area.bottom};
                        in.yAxis.axisRect = {area.left, plot.top, plot.left, plot.bottom};
                    });
            } else {
                int height = area.bottom - area.top - 10 * (axes - 1);
                // With linked graphs only the lowest plot has an x axis. Its height is taken off
                // before dividing and given back to the last slot: 400 pixels, 2 axes and xHeight
                // 33 give slices of (400 - 10 - 33) / 2 = 178, and the last slot runs from 188 to
                // 400.
                if (settings.linkGraphs) height -= xHeight;
                const int slice = axes > 0 ? height / axes : height;
                for (int a = 0; a < axes; ++a) {
                    PlotInput& p = primaryOf(g, a);
                    const int top = area.top + a * (slice + 10);
                    int bottom = top + slice;
                    const bool last = a == axes - 1;
                    if (last && settings.linkGraphs) bottom = area.bottom;
                    const int ownX = (settings.linkGraphs && !last) ? 0 : XAxisHeight(p);
                    Rect slot{area.left, top, area.right, bottom};
                    Rect plot{area.left + YStripWidth(p), top, area.right, bottom - ownX};
                    forMembers(g, a, [&](PlotInput& in) {
                        in.plotArea = plot;
                        in.graphArea = slot;
                        in.xAxis.axisRect = {plot.left, plot.bottom, plot.right, bottom};
                        in.yAxis.axisRect = {slot.left, plot.top, plot.left, plot.bottom};
                    });
                }
            }
        }
    } else {
        // At least 1 here, since there is a graph and each graph has an axis, so the divisions
        // below are defined.
        const int panels = plotCount;
        int panel = 0;
        for (int g = 0; g < graphCount; ++g) {
            const int axes = layout.axesPerGraph[g];
            const bool perAxis = !(settings.layoutMode == 1 || settings.layoutMode == 2);
            int widest = 0, sum = 0;
            for (int a = 0; a < axes; ++a) {
                int w = YStripWidth(primaryOf(g, a));
                widest = std::max(widest, w);
                sum += w + (a > 0 ? 12 : 0);
            }
            for (int a = 0; a < (perAxis ? axes : 1); ++a, ++panel) {
                Rect r = frame;
                if (settings.panelArrangement == 0) {
                    // Equal panels with gaps of 10 between them: 320 pixels for 3 panels give a
                    // height of 100 and tops at 0, 110 and 220. An arrangement other than 0 and 1
                    // leaves each panel the whole frame.
                    const int h = (innerH - 10 * panels + 10) / panels;
                    r.top = frame.top + panel * (h + 10);
                    r.bottom = r.top + h;
                } else if (settings.panelArrangement == 1) {
                    const int w = (innerW - 10 * panels + 10) / panels;
                    r.left = frame.left + panel * (w + 10);
                    r.right = r.left + w;
                }
                Rect plot = r;
                if (settings.axesAtEdges) {
                    plot.bottom -= XAxisHeight(primaryOf(g, a));
                    // Mode 1 puts the strips next to each other and needs their sum; otherwise the
                    // widest strip sets one left margin for all panels of the graph.
                    plot.left += settings.layoutMode == 1 ? sum : widest;
                }
                // The strips lie outside the plot with axesAtEdges and within it otherwise, where
                // they cover part of the plot instead of shrinking it.
                auto place = [&](PlotInput& in) {
                    in.plotArea = plot;
                    in.graphArea = r;
                    const int xh = XAxisHeight(in), yw = YStripWidth(in);
                    if (settings.axesAtEdges) {
                        in.xAxis.axisRect = {plot.left, plot.bottom, plot.right, plot.bottom + xh};
                        in.yAxis.axisRect = {plot.left - yw, plot.top, plot.left, plot.bottom};
                    } else {
                        in.xAxis.axisRect = {plot.left, plot.bottom - xh, plot.right, plot.bottom};
                        in.yAxis.axisRect = {plot.left, plot.top, plot.left + yw, plot.bottom};
                    }
                };
                if (perAxis)
                    forMembers(g, a, place);
                else
                    for (int b = 0; b < axes; ++b) forMembers(g, b, place);
            }
        }
    }
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& in = inputs[i];
        if (in.options.equalScale) EqualizeScales(in);
        RecomputeTicks(in);
        ResetPreviousPoint(in);
    }
}

// Must run after RecomputeTicks, which can set a strip back against its plot. First each strip
// gets its basic place, then the strips of axes sharing one plot are spread out.
void Plotcast::PlaceAxisStrips() {
    for (int g = 0; g < graphCount; ++g) {
        const int axes = layout.axesPerGraph[g];
        for (int a = 0; a < axes; ++a) {
            PlotInput& p = inputs[layout.members[g][a][0]];
            for (int k = 0; k < kMaxPlotInputs && layout.members[g][a][k] >= 0; ++k) {
                PlotInput& in = inputs[layout.members[g][a][k]];
                if (settings.axesAtEdges) {
                    const int w = YStripWidth(in);
                    in.yAxis.axisRect = {in.plotArea.left - w, in.plotArea.top, in.plotArea.left, in.plotArea.bottom};
                } else if (&in != &p) {
                    in.yAxis.axisRect = p.yAxis.axisRect;
                }
            }
        }
        // In the other cases the strips stay where they were just put.
        if (!(settings.layoutMode == 1 || (settings.layoutMode == 2 && settings.axesAtEdges))) continue;
        int shiftLeft = 0, shiftRight = 0;
        bool right = false;
        for (int a = 1; a < axes; ++a) {
            PlotInput& prev = inputs[layout.members[g][a - 1][0]];
            const int prevWidth = prev.yAxis.axisRect.right - prev.yAxis.axisRect.left;
            // Axis 0 stays in place and each further strip moves left by the widths before it plus
            // gaps of 12: with strips of 60 the shifts are 72 and 144.
            shiftLeft += prevWidth + 12;
            PlotInput& p = inputs[layout.members[g][a][0]];
            Rect strip = p.yAxis.axisRect;
            const int width = strip.right - strip.left;
            // Strips inside the plots move left only while they stay within plotFrame. With the
            // strips at 100 and the frame at 0, a shift of 72 fits but 144 does not, so that strip
            // goes to the right of the plot, and all later ones follow it there.
            if (!right && (settings.axesAtEdges || strip.left - shiftLeft >= plotFrame.left)) {
                strip.left -= shiftLeft, strip.right -= shiftLeft;
            } else {
                if (!right) shiftRight = 0;
                right = true;
                strip.left = p.plotArea.right + shiftRight;
                strip.right = std::min(strip.left + width, plotFrame.right);
                shiftRight += width + 12;
            }
            for (int k = 0; k < kMaxPlotInputs && layout.members[g][a][k] >= 0; ++k)
                inputs[layout.members[g][a][k]].yAxis.axisRect = strip;
        }
    }
}

// Brings everything that depends on an input's range or plot size up to date: ticks, scales,
// strips, and the pixel positions of points and notes. It changes this input only; LinkAxes does
// it for all.
void Plotcast::RecomputeTicks(PlotInput& in) {
    // CheckRanges stands first so that it runs on every call, even when no message is due.
    // Clearing zoomLimited keeps the message from repeating on the next call.
    if (CheckRanges(in) && limitBeepPending && zoomLimited) {
        ShowLimitMessage(pt::kTextZoomLimit, 1);
        zoomLimited = 0;
        Beep();
    }
    const Rect& plot = in.plotArea;
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    // An input without a placed plot has no pixels to compute with, but its ranges have been
    // checked by now.
    if (plot.left == kNotPlaced || width <= 0 || height <= 0) return;
    auto ticks = [&](AxisState& a, int length, bool stacked, int unit) {
        ComputeAxisTicks(length, a.span, a.min, stacked, a.tickCount, a.minorPerTick, a.firstTick, a.tickStep,
                         a.labelDecimals, false, 15, unit);
    };
    ticks(in.xAxis, width, false, in.options.timeUnit);
    ticks(in.yAxis, height, in.options.yLabelsHorizontal != 0, 0);
    // Only the thickness of the old strips is kept; their position follows from the plot again.
    // This undoes the spreading done by PlaceAxisStrips, which therefore has to follow.
    const int xh = in.xAxis.axisRect.bottom - in.xAxis.axisRect.top;
    const int yw = in.yAxis.axisRect.right - in.yAxis.axisRect.left;
    if (!settings.axesAtEdges) {
        in.xAxis.axisRect = {plot.left, plot.bottom - xh, plot.right, plot.bottom};
        in.yAxis.axisRect = {plot.left, plot.top, plot.left + yw, plot.bottom};
    } else if (settings.panelArrangement != 0) {
        in.xAxis.axisRect = {plot.left, plot.bottom, plot.right, plot.bottom + xh};
    } else {
        in.yAxis.axisRect = {plot.left - yw, plot.top, plot.left, plot.bottom};
    }
    in.xAxis.scale = PixelsPerUnit(width, in.xAxis);
    in.yAxis.scale = PixelsPerUnit(height, in.yAxis);
    // Equalizing changes the ranges, so they are checked again and the ticks computed a second
    // time.
    if (in.options.equalScale && in.xAxis.scale != in.yAxis.scale) {
        EqualizeScales(in);
        CheckRanges(in);
        ticks(in.xAxis, width, false, 0);
        ticks(in.yAxis, height, in.options.yLabelsHorizontal != 0, 0);
    }
    AxisState& x = in.xAxis;
    AxisState& y = in.yAxis;
    if (settings.axesAtEdges) {
        // The y axis crosses the x axis at x = 0, so its zero line depends on the x range, and the
        // other way round.
        y.zeroLine = x.max >= 0 && x.min <= 0;
        x.zeroLine = y.max >= 0 && y.min <= 0;
        x.opposite = y.opposite = 0;
    } else {
        // Inside the plot the y strip follows x = 0: at the right edge when all x are negative, at
        // the left edge when all are positive, and next to the zero line otherwise.
        Rect& ys = y.axisRect;
        const int w = ys.right - ys.left;
        if (x.max < 0) {
            ys.right = plot.right, ys.left = plot.right - w, y.zeroLine = y.opposite = 0;
        } else if (x.min > 0) {
            y.zeroLine = 0, y.opposite = 1;
        } else {
            y.zeroLine = 1;
            const int zero = XToPixel(0, in);
            // The strip goes left of zero if it fits there. With plot.left 100 and width 40, zero
            // at 180 gives 140 to 180; zero at 120 would give 80, so the strip runs from 119 to
            // 159 and opposite is set.
            if (zero - w >= plot.left) {
                ys.right = zero, ys.left = zero - w, y.opposite = 0;
            } else {
                ys.left = zero - 1, ys.right = ys.left + w, y.opposite = 1;
            }
        }
        // The same for the x strip and y = 0: below the line if it fits, otherwise above it. With
        // plot.bottom 300, height 33 and zero at 290, it runs from 258 to 291.
        Rect& xs = x.axisRect;
        const int h = xs.bottom - xs.top;
        if (y.max < 0) {
            xs.top = plot.top, xs.bottom = plot.top + h, x.zeroLine = x.opposite = 0;
        } else if (y.min > 0) {
            x.zeroLine = 0, x.opposite = 1;
        } else {
            x.zeroLine = 1;
            const int zero = YToPixel(0, in);
            if (zero + h <= plot.bottom) {
                xs.top = zero, xs.bottom = zero + h, x.opposite = 0;
            } else {
                xs.bottom = zero + 1, xs.top = xs.bottom - h, x.opposite = 1;
            }
        }
        MoveRectInside(ys, plot);
        MoveRectInside(xs, plot);
    }
    for (TickLabel& l : x.labels) l.visible = 1, l.highlighted = 0;
    for (TickLabel& l : y.labels) l.visible = 1, l.highlighted = 0;
    for (int k = SavedSlot::Examine; k <= SavedSlot::Tangent; ++k) ResetSavedBackground(in.savedBackgrounds[k]);
    // The data coordinates are what is kept; the pixels are derived from them again whenever the
    // scale or plot changes.
    in.point1.px = XToPixel(in.point1.x, in), in.point1.py = YToPixel(in.point1.y, in);
    in.point2.px = XToPixel(in.point2.x, in), in.point2.py = YToPixel(in.point2.y, in);
    if (in.tangentActive) in.tangent.px = XToPixel(in.tangent.x, in), in.tangent.py = YToPixel(in.tangent.y, in);
    for (GraphNote* n = in.notes; n; n = n->next) {
        SetNoteAnchorPx(n, XToPixelUnclamped(n->anchorX, in), YToPixelUnclamped(n->anchorY, in));
        UpdateNotePosition(n);
    }
    InvalidateInHost(x.axisRect, false);
    InvalidateInHost(y.axisRect, false);
}

// A primary's change reaches its whole axis through LinkAxes, after which the strips must be
// placed again. Another member is recomputed alone, and the next LinkAxes overwrites its range
// with the primary's.
void Plotcast::RecomputeAxes(PlotInput& in) {
    ClearTickLabels(in.xAxis.labels);
    ClearTickLabels(in.yAxis.labels);
    if (in.yAxis.primary || in.xAxis.primary) {
        LinkAxes();
        PlaceAxisStrips();
    } else {
        RecomputeTicks(in);
    }
    ResetPreviousPoint(in);
    InvalidatePlot(in);
}

// Adds the column at plotArea.right and the row at plotArea.bottom to the area repainted. An input
// not placed yet has no area to invalidate.
void Plotcast::InvalidatePlot(const PlotInput& in) {
    if (in.plotArea.left == kNotPlaced) return;
    Rect r = in.plotArea;
    ++r.right, ++r.bottom;
    InvalidateInHost(r, false);
}

namespace {
// Copies the range with its ticks and scale, but not the labels, strip, flags or zeroLine. The
// scale fits only a plot of the same size, so a target in another plot needs RecomputeTicks
// afterwards.
void CopyRange(const AxisState& f, AxisState& t) {
    t.min = f.min, t.max = f.max, t.span = f.span, t.scale = f.scale;
    t.tickCount = f.tickCount, t.minorPerTick = f.minorPerTick, t.firstTick = f.firstTick, t.tickStep = f.tickStep;
    t.labelDecimals = f.labelDecimals, t.opposite = f.opposite;
}
}  // namespace

void Plotcast::CopyXRange(const PlotInput& from, PlotInput& to) { CopyRange(from.xAxis, to.xAxis); }
void Plotcast::CopyYRange(const PlotInput& from, PlotInput& to) { CopyRange(from.yAxis, to.yAxis); }

void Plotcast::LinkAxes() {
    for (int g = 0; g < graphCount; ++g)
        for (int a = 0; a < layout.axesPerGraph[g]; ++a) {
            PlotInput& p = inputs[layout.members[g][a][0]];
            // Axis 0 comes first, so in mode 1 its x range reaches each further primary before
            // that primary hands it to its members.
            if (settings.layoutMode == 1 && a > 0) CopyXRange(inputs[layout.members[g][0][0]], p);
            for (int k = 1; k < kMaxPlotInputs && layout.members[g][a][k] >= 0; ++k) {
                CopyYRange(p, inputs[layout.members[g][a][k]]);
                CopyXRange(p, inputs[layout.members[g][a][k]]);
            }
        }
    // Runs after all copying, since each input derives its scale from its own plot.
    for (int i = 0; i < inputCount; ++i) RecomputeTicks(inputs[i]);
}

void Plotcast::ShareOptions(PlotInput& in) {
    const int* members = layout.members[in.graph][in.axisIndex];
    for (int k = 0; k < kMaxPlotInputs && members[k] >= 0; ++k)
        if (members[k] != in.index) inputs[members[k]].options = in.options;
}

// The ranges can come from any member, not only the primary. Nothing is recomputed or invalidated
// here.
void Plotcast::SyncRangesOnAxis(PlotInput& in) {
    for (int a = 0; a < layout.axesPerGraph[in.graph]; ++a) {
        if (settings.layoutMode != 1 && a != in.axisIndex) continue;
        const int* members = layout.members[in.graph][a];
        for (int k = 0; k < kMaxPlotInputs && members[k] >= 0; ++k)
            if (members[k] != in.index) CopyXRange(in, inputs[members[k]]), CopyYRange(in, inputs[members[k]]);
    }
}

// Inputs in the same graph take the x range whatever their y quantity, but the y range only if
// SameYQuantity holds; with axisSharing 0 and inputs added alongside, that is never the case.
void Plotcast::LinkGraphRanges(PlotInput& in, bool x, bool y) {
    if (!settings.linkGraphs) return;
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& other = inputs[i];
        if (&other == &in || other.graph != in.graph) continue;
        if (x) CopyXRange(in, other);
        if (y && SameYQuantity(in, other)) CopyYRange(in, other);
        // Strips inside the plots follow the zero lines, so a new range moves them; the call after
        // the loop then spreads them again.
        if (!settings.axesAtEdges) RecomputeTicks(other);
        InvalidatePlot(other);
    }
    if (!settings.axesAtEdges) PlaceAxisStrips();
}

// The data value is copied and the pixel computed with the other input's own scale, as its plot
// may have another place and size.
void Plotcast::FollowExamine(PlotInput& in, bool x, bool y) {
    if (!in.examineActive) return;
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& other = inputs[i];
        if (&other == &in || other.graph != in.graph || !other.examineActive) continue;
        if (x) other.point1.x = in.point1.x, other.point1.px = XToPixel(in.point1.x, other);
        if (y && SameYQuantity(in, other)) other.point1.y = in.point1.y, other.point1.py = YToPixel(in.point1.y, other);
    }
}

void Plotcast::ShiftOtherAxes(PlotInput& in, int dy, bool copyX, bool shiftY) {
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& other = inputs[i];
        if (&other == &in || other.graph != in.graph || other.axisIndex == in.axisIndex) continue;
        if (copyX) CopyXRange(in, other);
        // The shift is given in pixels and converted by each axis's own scale: dy 20 at 4 pixels
        // per unit moves min and max by 5 and leaves the span alone. A scale of 0, as before the
        // first tick layout, cannot be converted.
        if (shiftY && other.yAxis.scale != 0) {
            const double d = dy / other.yAxis.scale;
            other.yAxis.min += d, other.yAxis.max += d;
        }
        if (!settings.axesAtEdges) RecomputeTicks(other);
        InvalidatePlot(other);
    }
}

// Applies new settings in a fixed order: AssignAxes forms the groups, LayoutGraphs places them,
// LinkAxes spreads the primaries' ranges, and PlaceAxisStrips comes last because LinkAxes
// recomputes the ticks and with them the strips.
void Plotcast::SetArrangement(int panelArrangement, int layoutMode, int addAlongside, int axisSharing,
                              uint8_t axesAtEdges) {
    const GraphSettings old = settings;
    settings.panelArrangement = panelArrangement, settings.layoutMode = layoutMode;
    settings.addAlongside = addAlongside, settings.axisSharing = axisSharing, settings.axesAtEdges = axesAtEdges;
    // Remembers the last mode that did share axes, so it is still known after sharing is turned
    // off.
    if (old.axisSharing != 0) lastAxisSharing = old.axisSharing;
    // Only entering mode 2 turns the grids off, and not during a restore, which would otherwise
    // lose the restored grid options.
    if (layoutMode == 2 && old.layoutMode != 2 && !restoring)
        for (int i = 0; i < inputCount; ++i) inputs[i].options.grid = 0;
    AssignAxes();
    LayoutGraphs();
    // Entering mode 1 scales every input before LinkAxes gives the graph a common x range; a
    // restore keeps its own ranges.
    if (layoutMode == 1 && old.layoutMode != 1 && !restoring)
        for (int g = 0; g < graphCount; ++g)
            for (int a = 0; a < layout.axesPerGraph[g]; ++a)
                for (int k = 0; k < kMaxPlotInputs && layout.members[g][a][k] >= 0; ++k)
                    AutoScale(inputs[layout.members[g][a][k]]);
    LinkAxes();
    PlaceAxisStrips();
    if (layoutMode == 1 || layoutMode == 2) {
        SelectActiveInput(*activeInput);
    } else {
        for (int g = 0; g < graphCount; ++g)
            for (int a = 0; a < layout.axesPerGraph[g]; ++a) SelectActiveInput(inputs[layout.members[g][a][0]]);
    }
    // A change of addAlongside or axesAtEdges alone leaves the notes where they are.
    const bool changed =
        old.panelArrangement != panelArrangement || old.layoutMode != layoutMode || old.axisSharing != axisSharing;
    if (!restoring && changed)
        for (int i = 0; i < inputCount; ++i)
            for (GraphNote* n = inputs[i].notes; n; n = n->next) {
                Rect box = GetNoteRect(n);
                // Moving comes before clamping, so a box that fits into the plot keeps its size.
                MoveRectInside(box, inputs[i].plotArea);
                ClampRectCorners(inputs[i].plotArea, box);
                SetNoteRect(n, box);
            }
}
