// The data path and the paint slot: samples arrive one at a time (live, or replayed by the host while
// Draw runs) and are drawn at once as a segment from the input's previous point with their fill,
// marker, run label and error bars. Also Render, SelectionHasChanged and the legend with statistics.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"

namespace pt = plotcast_texts;
using platform::Point;
using platform::Rect;
namespace gui = platform::gui;

namespace {
bool Meets(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}

Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Rect Inflate(Rect r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// The cell of a pixel among the nine that a rectangle's edges make: 0..2 by column, 0..2 by row.
int Column(int x, const Rect& r) { return x < r.left ? 0 : x < r.right ? 1 : 2; }
int Row(int y, const Rect& r) { return y < r.top ? 0 : y < r.bottom ? 1 : 2; }
}  // namespace

// ---------------------------------------------------------------- the data path

Plotcast::HRESULT Plotcast::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (!IsValidInputId(id)) {
        ShowMessage(WString(u"Plotcast::ReceiveData, bad inputID"), 5, nullptr, 0);
        return -1;
    }
    PlotInput& in = inputs[id];
    if (!in.handle) {
        ShowMessage(WString(u"Plotcast::ReceiveData, No longer a valid inputID."), 5, nullptr, 0);
        return -1;
    }
    if (!sample) return -1;
    LockDC();
    TakeSample(sample->values[0], sample->values[1], index, in);
    UnlockDC();
    return 0;
}

void Plotcast::TakeSample(double x, double y, int32_t index, PlotInput& in) {
    if (!painting) segmentStyle = nullptr, sampleFontSet = false;
    if (!in.run.isModel && uint32_t(index) >= uint32_t(in.sampleCount)) in.sampleCount = index + 1;
    if (live && in.options.autoscale && in.options.growRanges && std::isfinite(x) && std::isfinite(y)) {
        GrowRangesLive(x, y, in);
        in.grewLive = true;
    }
    PlotSample(x, y, in);
    if (live && in.options.flag16 && in.options.legendBox.left != kNotPlaced)
        InvalidateInHost(in.options.legendBox, false);
}

namespace {
struct ReplayRun {
    Plotcast* graph;
    PlotInput* input;
};
}  // namespace

// A run of a replay: each sample as ReceiveData takes it (a one-value sample's Y is 0, as in its record).
void Plotcast::ReceiveRun(void* context, const uint32_t* indexes, const double* values, uint32_t count, int32_t dims) {
    auto* r = static_cast<ReplayRun*>(context);
    Plotcast& g = *r->graph;
    PlotInput& in = *r->input;
    g.LockDC();
    for (uint32_t k = 0; k < count;) {
        // Once the line's pen is chosen, plain lines take the rest of the run in one loop.
        if (g.PlainLinesOnly(in)) {
            g.PlotPlainLines(indexes + k, values + size_t(k) * size_t(dims), count - k, dims, in);
            break;
        }
        g.TakeSample(values[size_t(k) * size_t(dims)], dims >= 2 ? values[size_t(k) * size_t(dims) + 1] : 0.0,
                     int32_t(indexes[k]), in);
        ++k;
    }
    g.UnlockDC();
}

// Whether TakeSample would do no more for this input than PlotPlainLines does: a painted replay of
// lines only, nothing selected, the joined pen in place.
bool Plotcast::PlainLinesOnly(const PlotInput& in) const {
    const LineSettings& ls = in.lineSettings;
    return painting && !live && !fillPass && dc && ls.linesShown && !ls.markersShown && !ls.errorBarsShown &&
           !ls.valueLabelsShown && !in.selection.exists && segmentsJoinable && segmentStyle == &in.lineStyle;
}

// The pixels [*lo, *hi) between two ends, without a branch: which end is the lower is the data's (a noisy
// run's segments go either way), which no branch predictor learns. Pixels lie far from the int's limits.
inline void Plotcast::CoverCheck::SpanOf(int v0, int v1, int* lo, int* hi) {
    const int d = v1 - v0, negative = d >> 31;  // all ones when v1 lies below v0
    *lo = v0 + (d & negative);
    *hi = *lo + (d ^ negative) - negative + 1;
}

// Where a segment's small box lies in the map of known pixels; false when it is larger than the check
// takes or leaves the area.
inline bool Plotcast::CoverCheck::BoxOf(const Map& m, int x0, int y0, int x1, int y1, Box* out) {
    const Rect& a = m.area;
    int l, r, t, b;
    SpanOf(x0, x1, &l, &r);
    SpanOf(y0, y1, &t, &b);
    if (r - l > kLargest || b - t > kLargest) return false;
    if (l < a.left || t < a.top || r > a.right || b > a.bottom) return false;
    // A row of the box is one masked piece of 32 bits: at most 16 pixels from up to 7 bits into a byte.
    const size_t column = size_t(l - a.left);
    out->mask = ((1u << (r - l)) - 1) << uint32_t(column & 7);
    out->first = m.known + size_t(t - a.top) * m.rowBytes + (column >> 3);
    out->rows = b - t;
    out->pixels = {l, t, r, b};
    return true;
}

// Whether every pixel of a longer segment's box (at most kWidest each way) is known of the line's colour,
// row by row until one is not. Such a box is not looked for on the surface (most are not wholly drawn):
// its pixels become known through the small boxes'.
inline bool Plotcast::CoverCheck::WideKnown(const Map& m, int x0, int y0, int x1, int y1) {
    const Rect& a = m.area;
    int l, r, t, b;
    SpanOf(x0, x1, &l, &r);
    SpanOf(y0, y1, &t, &b);
    if (r - l > kWidest || b - t > kWidest) return false;
    if (l < a.left || t < a.top || r > a.right || b > a.bottom) return false;
    const size_t column = size_t(l - a.left);
    const uint64_t mask = ((uint64_t(1) << (r - l)) - 1) << (column & 7);
    const uint8_t* p = m.known + size_t(t - a.top) * m.rowBytes + (column >> 3);
    for (int k = t; k < b; ++k, p += m.rowBytes) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
        if ((v & mask) != mask) return false;
    }
    return true;
}

// Whether every pixel of the box is known of the line's colour. Four rows at a time, rows past the box
// read as known (the map has four rows of room below its last): a branch per four rows, not one per row
// whose outcome the data decides.
inline bool Plotcast::CoverCheck::AllKnown(const Box& box, size_t stride) {
    const uint8_t* p = box.first;
    uint32_t known = ~0u;
    for (int k = 0; k < box.rows; k += 4, p += 4 * stride) {
        const int left = box.rows - k;  // at least 1: the first of the four is in the box
        known &= Bits(p) & (Bits(p + stride) | (0u - uint32_t(left <= 1))) &
                 (Bits(p + 2 * stride) | (0u - uint32_t(left <= 2))) &
                 (Bits(p + 3 * stride) | (0u - uint32_t(left <= 3)));
    }
    return (box.mask & ~known) == 0;
}

// A segment added to the polyline, which goes on from its end (a new one begins where it does not join).
inline void Plotcast::JoinPoints(int x0, int y0, int x1, int y1) {
    if (!pendingLine.empty() && (pendingLine.back().x != x0 || pendingLine.back().y != y0)) FlushLine();
    if (pendingLine.empty()) pendingLine.push_back({x0, y0});
    // A segment inside one pixel draws nothing: the run goes on from the same point.
    if (x1 != x0 || y1 != y0) pendingLine.push_back({x1, y1});
    if (pendingLine.size() >= 4096) {
        FlushLine();
        pendingLine.push_back({x1, y1});
    }
}

// A segment of a joined run: left out where its pixels are known drawn, else added to the polyline.
inline void Plotcast::JoinSegment(int x0, int y0, int x1, int y1) {
    // LineTo would leave the position at the end: set when the run is drawn.
    owedPosition = {x1, y1};
    positionOwed = true;
    if (cover.on && CoverCheck::KnownDrawn(cover.TheMap(), x0, y0, x1, y1)) {
        if (!pendingLine.empty()) FlushLine();
        ++cover.skipped;
        return;
    }
    JoinUncovered(x0, y0, x1, y1);
}

// TakeSample for each sample of the run while PlainLinesOnly holds (nothing in here changes it).
void Plotcast::PlotPlainLines(const uint32_t* indexes, const double* values, uint32_t count, int32_t dims,
                              PlotInput& in) {
    PreviousPoint& prev = in.previous;
    const bool counts = !in.run.isModel;
    // The points of a piece of the run first, in a loop that calls and stores nothing else (the axes
    // stay in registers), then the segments between them.
    constexpr uint32_t kPiece = 256;
    int xs[kPiece], ys[kPiece];  // the points' pixels
    uint8_t shown[kPiece];       // bit 0: both values finite, bit 1: inside the ranges
    // The previous point, the map of known pixels and the joined run's state in locals while no call is
    // made: written back before each call out of the loop and at its end.
    int px = prev.x, py = prev.y;
    bool has = prev.has, prevIn = prev.inRange, taken = false;
    const bool coverOn = cover.on;
    const CoverCheck::Map map = cover.TheMap();
    bool pendingEmpty = pendingLine.empty();
    uint64_t skipped = 0, skippedWide = 0;
    for (uint32_t start = 0; start < count; start += kPiece) {
        const uint32_t n = std::min(kPiece, count - start);
        const double* v = values + size_t(start) * size_t(dims);
        for (uint32_t k = 0; k < n; ++k) {
            const double x = v[size_t(k) * size_t(dims)], y = dims >= 2 ? v[size_t(k) * size_t(dims) + 1] : 0.0;
            const bool finite = int(std::isfinite(x)) & int(std::isfinite(y));
            const bool inRange = (x >= in.xAxis.min) & (x <= in.xAxis.max) & (y >= in.yAxis.min) & (y <= in.yAxis.max);
            xs[k] = XToPixel(x, in);
            ys[k] = YToPixel(y, in);
            shown[k] = uint8_t(finite | inRange << 1);
        }
        // A run comes in index order: its piece's last sample is its highest.
        const uint32_t highest = indexes[start + n - 1];
        if (counts && highest >= uint32_t(in.sampleCount)) in.sampleCount = int32_t(highest + 1);
        for (uint32_t k = 0; k < n; ++k) {
            if (!(shown[k] & 1)) {
                has = false;
                prev.labelAnchorSet = 0;
                continue;
            }
            const Point p{xs[k], ys[k]};
            const bool inRange = shown[k] >> 1;
            if (!inRange && in.options.autoscale)
                NoteBeyond(v[size_t(k) * size_t(dims)], dims >= 2 ? v[size_t(k) * size_t(dims) + 1] : 0.0, p.x, in);
            if (has && SegmentMayShow(px, py, prevIn, p, inRange)) {
                // JoinSegment and JoinUncovered, with the map and the run's state from the locals and the
                // segment's box in the map found once.
                owedPosition = p;
                positionOwed = true;
                CoverCheck::Box box;
                const bool boxed = coverOn && CoverCheck::BoxOf(map, px, py, p.x, p.y, &box);
                bool covered = boxed && CoverCheck::AllKnown(box, map.rowBytes);
                if (!covered) {
                    // Only a segment that adds pixels adds to the ground the boxes keep off: a covered one's
                    // pixels were noted with the segments that drew them. A longer one is noted as ever,
                    // and left out when the small ones found its whole box drawn.
                    in.drawn.Mark(px, py, p.x, p.y);
                    covered = boxed ? CoveredOnSurface(box) : coverOn && CoverCheck::WideKnown(map, px, py, p.x, p.y);
                    if (!covered) {
                        JoinPoints(px, py, p.x, p.y);
                        pendingEmpty = false;
                    }
                }
                if (covered) {
                    ++skipped;
                    skippedWide += !boxed;
                    if (!pendingEmpty) {
                        FlushLine();
                        pendingEmpty = true;
                    }
                }
            }
            has = true;
            taken = true;
            px = p.x, py = p.y;
            prevIn = inRange;
        }
    }
    prev.has = has;
    prev.x = px, prev.y = py;
    prev.inRange = prevIn;
    if (taken) prev.selected = false, prev.labelled = false;
    cover.skipped += skipped;
    cover.skippedWide += skippedWide;
}

// Whether the segment from the previous point may cross the plot: an end inside the ranges, or ends
// on either side of the frame.
inline bool Plotcast::SegmentMayShow(int x0, int y0, bool in0, Point p, bool inRange) const {
    if (in0 || inRange) return true;
    const Rect& f = plotFrame;
    const int c0 = Column(x0, f), r0 = Row(y0, f), c1 = Column(p.x, f), r1 = Row(p.y, f);
    return (c0 == 1 && r0 == 1) || (c1 == 1 && r1 == 1) ||
           (c0 == 1 && c1 == 1 && ((r0 == 0 && r1 == 2) || (r0 == 2 && r1 == 0))) ||
           (r0 == 1 && r1 == 1 && ((c0 == 0 && c1 == 2) || (c0 == 2 && c1 == 0)));
}

void Plotcast::PlotSample(double x, double y, PlotInput& in) {
    if (!dc) return;
    PreviousPoint& prev = in.previous;
    // A sample that is not a finite number draws nothing and ends the stroke.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        prev.has = 0;
        prev.labelAnchorSet = 0;
        return;
    }
    // A replay clips once for all its samples (ReplayInput); live samples clip each.
    if (!painting) SetClipRect(in.plotArea);
    if (runState == 2 && live) {
        SavedBackground& mark = in.savedBackgrounds[SavedSlot::WaitingMarker];
        RestoreBackground(mark);
        Point p;
        ValueToPoint(p, x, y, in);
        mark.area = {p.x - 10, p.y - 10, p.x + 10, p.y + 10};
        SaveBackground(mark, in.plotArea);
        // The label stays inside the saved square, so that restoring it leaves no trace.
        SetClipRect(Intersect(mark.area, in.plotArea));
        DrawRunLabel(p.x, p.y, false, in);
        SetClipRect(in.plotArea);
        return;
    }
    Point p;
    ValueToPoint(p, x, y, in);
    const bool inRange = x >= in.xAxis.min && x <= in.xAxis.max && y >= in.yAxis.min && y <= in.yAxis.max;
    if (!inRange && painting && !fillPass && in.options.autoscale) NoteBeyond(x, y, p.x, in);
    const SelectionBox& box = in.selection;
    const bool selected = box.exists && x >= box.xLow && x <= box.xHigh && y >= box.yLow && y <= box.yHigh;
    const LineSettings& ls = in.lineSettings;
    if ((fillPass || live) && in.areaFill) {
        DrawFillSlice(p.x, p.y, selected, in);
        if (live && prev.has) {
            if (ls.markersShown) DrawMarker(prev.x, prev.y, prev.selected, in);
            if (prev.labelled) DrawRunLabel(prev.x, prev.y, prev.selected, in);
        }
    }
    if (!fillPass && ls.linesShown && prev.has && SegmentMayShow(prev, p, inRange)) {
        DrawSegment(prev.x, prev.y, p.x, p.y, in, selected && prev.selected);
        if (in.drawn.Holds(in.plotArea)) in.drawn.Mark(prev.x, prev.y, p.x, p.y);
    }
    const bool pointDrawn = ls.linesShown || ls.markersShown || ls.errorBarsShown || ls.valueLabelsShown;
    if (!fillPass && inRange && pointDrawn && in.drawn.Holds(in.plotArea)) {
        in.drawn.Mark(p.x, p.y, p.x, p.y);
        if (live) WatchFreeBoxes(in, p);
    }
    bool labelled = false;
    if (!fillPass && (ls.errorBarsShown || ls.markersShown || ls.valueLabelsShown)) {
        segmentStyle = nullptr;
        if (ls.errorBarsShown) DrawErrorBars(x, y, p.x, p.y, in);
        if (ls.markersShown) DrawMarker(p.x, p.y, selected, in);
        if (ls.valueLabelsShown) {
            const double reach = 0.2 * (in.plotArea.right - in.plotArea.left);
            if (!prev.labelAnchorSet) {
                prev.labelAnchorSet = 1;
                prev.labelX = p.x, prev.labelY = p.y;
                DrawRunLabel(p.x, p.y, selected, in);
                labelled = true;
            } else if (std::hypot(double(p.x - prev.labelX), double(p.y - prev.labelY)) > reach) {
                DrawRunLabel(p.x, p.y, selected, in);
                prev.labelX = p.x, prev.labelY = p.y;
                labelled = true;
            }
        }
    }
    prev.has = 1;
    prev.x = p.x, prev.y = p.y;
    prev.inRange = inRange;
    prev.selected = selected;
    prev.labelled = labelled;
}

void Plotcast::NoteBeyond(double x, double y, int px, PlotInput& in) {
    if (!painting || fillPass || x < in.xAxis.min || x > in.xAxis.max) return;
    std::vector<int>* columns = y > in.yAxis.max ? &in.beyondTop : y < in.yAxis.min ? &in.beyondBottom : nullptr;
    if (columns && (columns->empty() || columns->back() != px)) columns->push_back(px);
}

void Plotcast::DrawBeyondMarks(PlotInput& in) {
    if (!dc || (in.beyondTop.empty() && in.beyondBottom.empty())) return;
    SetClipRect(Intersect(in.plotArea, paintArea));
    SelectLineColor(in.runPens);
    SelectFillColor(in.runPens);
    SetPenWidth(1);
    const int left = in.plotArea.left + 6, right = std::max(left, in.plotArea.right - 6);
    for (const int x : in.beyondTop) DrawEdgeMark(*dc, std::clamp(x, left, right), in.plotArea.top + 1, true);
    for (const int x : in.beyondBottom) DrawEdgeMark(*dc, std::clamp(x, left, right), in.plotArea.bottom - 1, false);
    segmentStyle = nullptr;
}

void Plotcast::DrawSegment(int x0, int y0, int x1, int y1, PlotInput& in, bool selected) {
    if (selected) {
        FlushLine();
        segmentStyle = nullptr;
        SelectDrawStyle(highlightStyle);
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
        if (in.lineSettings.markersShown) DrawMarker(x0, y0, true, in);
        if (in.previous.labelled) DrawRunLabel(x0, y0, true, in);
    }
    const int width = in.lineSettings.lineWidth;
    if (segmentStyle != &in.lineStyle) {
        // Between the markers of a one-colour replay the pen is selected again, the same one.
        if (!oneColourReplay) FlushLine();
        SelectDrawStyle(in.lineStyle);
        if (width >= 2) dc->SelectPen(in.colour->pens[std::min(width, 3) - 1]);
        segmentStyle = &in.lineStyle;
        // A polyline of a thin solid pen sets the pixels of its segments drawn one by one (a dashed
        // pattern would run on across the joins; wide pens join their pieces).
        if (joinSegments && pendingLine.empty()) {
            joinedPen = dc->CurrentPen();
            segmentsJoinable = !joinedPen.IsNull() && joinedPen.Width() <= 1 &&
                               (joinedPen.Style() & (gui::PS_STYLE_MASK | gui::PS_TYPE_MASK)) == gui::PS_SOLID;
            if (segmentsJoinable && !cover.on) BeginCover(in);
        }
    }
    if (segmentsJoinable) {
        JoinSegment(x0, y0, x1, y1);
        return;
    }
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// The rest of JoinSegment: a segment not known covered, checked on the surface, else added to the
// polyline.
void Plotcast::JoinUncovered(int x0, int y0, int x1, int y1) {
    CoverCheck::Box box;
    if (cover.on && CoverCheck::BoxOf(cover.TheMap(), x0, y0, x1, y1, &box) && CoveredOnSurface(box)) {
        if (!pendingLine.empty()) FlushLine();
        ++cover.skipped;
        return;
    }
    JoinPoints(x0, y0, x1, y1);
}

// Whether every pixel of the box is of the line's colour on the surface (those of the run still
// waiting to be drawn are not there yet: such a segment is drawn, which changes nothing). Pixels found
// so are remembered: nothing but the line is drawn while the check is on.
bool Plotcast::CoveredOnSurface(const CoverCheck::Box& box) {
    if (!dc->AllPixelsAre(box.pixels, cover.colour)) return false;
    uint8_t* const end = box.first + size_t(box.rows) * cover.rowBytes;
    for (uint8_t* row = box.first; row < end; row += cover.rowBytes) {
        const uint32_t v = CoverCheck::Bits(row) | box.mask;
        row[0] = uint8_t(v), row[1] = uint8_t(v >> 8), row[2] = uint8_t(v >> 16), row[3] = uint8_t(v >> 24);
    }
    return true;
}

// The check of drawn pixels over the replay's clip, when the input draws lines only with a copying pen
// into plain pixels.
void Plotcast::BeginCover(const PlotInput& in) {
    cover.on = false;
    const LineSettings& ls = in.lineSettings;
    if (ls.markersShown || in.lineStyle.rasterOp != gui::R2_COPYPEN || dc->GetMapMode() != gui::MM_TEXT ||
        dc->GetLayout() != 0 || mappedOutput)
        return;
    const Rect a = painting ? Intersect(in.plotArea, paintArea) : in.plotArea;
    if (a.right <= a.left || a.bottom <= a.top) return;
    cover.area = a;
    // Eight bytes past the last pixel's byte, so that every row piece (of 32 or 64 bits) can be read whole,
    // and four rows past the last, read for boxes that end near it.
    cover.rowBytes = (size_t(a.right - a.left) >> 3) + 8;
    cover.known.assign(cover.rowBytes * (size_t(a.bottom - a.top) + 4), 0);
    cover.colour = joinedPen.Color() & 0xFFFFFF;
    cover.on = true;
}

// Draws the waiting run of segments (a polyline leaves the current position as it is).
void Plotcast::FlushLine() {
    if (positionOwed && dc) dc->MoveTo(owedPosition.x, owedPosition.y);
    positionOwed = false;
    if (pendingLine.size() >= 2 && dc) {
        if (oneColourReplay) {
            // Markers came between: the segments' pen and mode again.
            dc->SelectPen(joinedPen);
            dc->SetROP2(gui::R2_COPYPEN);
            segmentStyle = nullptr;
        }
        dc->Polyline(pendingLine);
    }
    pendingLine.clear();
}

void Plotcast::DrawFillSlice(int px, int py, bool selected, PlotInput& in) {
    FlushLine();
    const PreviousPoint& prev = in.previous;
    if (!prev.has || prev.x == px) return;
    if (in.selection.exists && (!selected || !prev.selected)) return;
    const int zero = YToPixel(0, in);
    const Point pts[4] = {{prev.x, zero}, {prev.x, prev.y}, {px, py}, {px, zero}};
    segmentStyle = nullptr;
    dc->SetROP2(gui::R2_COPYPEN);
    dc->SelectPen(shadeGray.pens[0]);
    dc->SelectBrush(shadeGray.brush);
    dc->Polygon(pts);
}

void Plotcast::DrawErrorBars(double x, double y, int px, int py, PlotInput& in) {
    const ErrorBars& e = in.errorBars;
    FlushLine();
    SelectDrawStyle(defaultLineStyle);
    auto ends = [](double v, int kind, double minus, double plus) {
        return kind == 1 ? std::pair{v + v * minus * 0.01, v + v * plus * 0.01} : std::pair{v + minus, v + plus};
    };
    auto line = [&](int a, int b, int c, int d) {
        dc->MoveTo(a, b);
        dc->LineTo(c, d);
    };
    if (e.xErrorBars) {
        const auto [lo, hi] = ends(x, e.xErrorKind, e.xMinus, e.xPlus);
        const int l = XToPixel(lo, in), r = XToPixel(hi, in);
        line(l, py, r + 1, py);
        line(l, py - 2, l, py + 3);
        line(r, py - 2, r, py + 3);
    }
    if (e.yErrorBars) {
        const auto [lo, hi] = ends(y, e.yErrorKind, e.yMinus, e.yPlus);
        const int b = YToPixel(lo, in), t = YToPixel(hi, in);
        line(px, t, px, b + 1);
        line(px - 2, t, px + 3, t);
        line(px - 2, b, px + 3, b);
    }
}

void Plotcast::DrawMarker(int px, int py, bool selected, PlotInput& in) {
    if (!oneColourReplay) FlushLine();
    positionOwed = false;  // the marker moves the position itself
    if (!sampleFontSet) ApplyAppearance(21), sampleFontSet = true;
    SelectTextColor(*in.colour);
    if (selected) {
        dc->SetBkMode(gui::OPAQUE);
        dc->SetBkColor(yellow.color);
    } else {
        dc->SetBkMode(gui::TRANSPARENT);
    }
    const int left = px - markerGlyphHalfWidth;
    dc->MoveTo(left, py);
    const MarkerStamp* s = MarkerStampFor(selected);
    bool again = false;
    if (oneColourReplay) {
        if (s && s->oneColour && !selected && (s->text & 0xFFFFFF) == (in.colour->color & 0xFFFFFF)) {
            const Rect& a = stampArea;
            if (px >= a.left && px < a.right && py >= a.top && py < a.bottom) {
                uint8_t& at = stampedMarkers[size_t(py - a.top) * size_t(a.right - a.left) + size_t(px - a.left)];
                again = at != 0;
                at = 1;
            }
        } else {
            // The glyph is not one colour after all: from here on everything is drawn in order.
            oneColourReplay = false;
            joinSegments = segmentsJoinable = false;
            FlushLine();
        }
    }
    if (s) {
        const Rect& ink = s->ink;
        if (ink.right > ink.left && !again)
            dc->TransparentBlt(left + ink.left, py + ink.top, ink.right - ink.left, ink.bottom - ink.top, &s->source,
                               ink.left + s->margin, ink.top + s->margin, ink.right - ink.left, ink.bottom - ink.top,
                               s->key);
        // The text draw moves the current position past the text when it starts there.
        if (dc->GetTextAlign() & gui::TA_UPDATECP) {
            const uint32_t h = s->align & gui::TA_CENTER;
            if (h != gui::TA_CENTER) dc->MoveTo(left + (h == gui::TA_RIGHT ? -s->advance : s->advance), py);
        }
        return;
    }
    dc->TextOut(left, py, markerGlyph.View());
}

// The stamp of the marker glyph in the context's font and colours, made on first use. None where the
// context's mapping, layout, a monochrome surface or a turned font would place text other than a plain
// copy does.
const Plotcast::MarkerStamp* Plotcast::MarkerStampFor(bool opaque) {
    if (markerStampsOff || dc->GetMapMode() != gui::MM_TEXT || dc->GetLayout() != 0 ||
        dc->GetDeviceCaps(gui::BITSPIXEL) != 32)
        return nullptr;
    const uint32_t align = dc->GetTextAlign() & ~gui::TA_UPDATECP;
    const gui::Font font = dc->CurrentFont();
    const COLORREF text = dc->GetTextColor(), back = dc->GetBkColor();
    const std::u16string_view glyph = markerGlyph.View();
    for (const MarkerStamp& s : markerStamps)
        if (s.opaque == opaque && s.text == text && (!opaque || s.back == back) && s.align == align && s.font == font &&
            s.glyph == glyph)
            return &s;
    if (font.IsNull() || font.GetLogFont().escapement != 0) return nullptr;
    if (markerStamps.size() >= 32) markerStamps.clear();
    MarkerStamp s;
    s.glyph = glyph;
    s.font = font;
    s.text = text, s.back = back, s.opaque = opaque, s.align = align;
    // A key colour that is neither of the text's colours.
    for (COLORREF k : {COLORREF(0x010203), COLORREF(0x030201), COLORREF(0x020301)})
        if ((k & 0xFFFFFF) != (text & 0xFFFFFF) && (k & 0xFFFFFF) != (back & 0xFFFFFF)) {
            s.key = k;
            break;
        }
    // Room on every side for what a text draw may touch around its box (overhangs of slanted faces).
    const platform::Size ext = dc->GetTextExtent(glyph);
    s.margin = ext.cx + ext.cy + 4;
    s.advance = ext.cx;
    const int w = ext.cx + 2 * s.margin, h = ext.cy + 2 * s.margin;
    s.bitmap = gui::Bitmap::Create(w, h, 32);
    if (s.bitmap.IsNull()) return nullptr;
    s.source = gui::DeviceContext::ForBitmap(s.bitmap);
    if (!s.source) return nullptr;
    s.source.FillRect({0, 0, w, h}, gui::Brush::CreateSolid(s.key));
    s.source.SelectFont(font);
    s.source.SetTextColor(text);
    s.source.SetBkColor(back);
    s.source.SetBkMode(opaque ? gui::OPAQUE : gui::TRANSPARENT);
    s.source.SetTextAlign(align);
    s.source.TextOut(s.margin, s.margin, glyph);
    Rect ink{w, h, 0, 0};
    s.oneColour = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const COLORREF c = s.source.GetPixel(x, y) & 0xFFFFFF; c != (s.key & 0xFFFFFF)) {
                ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                       std::max(ink.bottom, y + 1)};
                s.oneColour = s.oneColour && c == (text & 0xFFFFFF);
            }
    s.ink = ink.right > ink.left
                ? Rect{ink.left - s.margin, ink.top - s.margin, ink.right - s.margin, ink.bottom - s.margin}
                : Rect{0, 0, 0, 0};
    markerStamps.push_back(std::move(s));
    return &markerStamps.back();
}

void Plotcast::DrawRunLabel(int px, int py, bool highlight, PlotInput& in) {
    FlushLine();
    if (in.label.IsEmpty()) return;
    if (!sampleFontSet) ApplyAppearance(21), sampleFontSet = true;
    SelectLineColor(in.runPens);
    SelectTextColor(in.runPens);
    if (highlight) {
        dc->SetBkMode(gui::OPAQUE);
        dc->SetBkColor(yellow.color);
    } else {
        dc->SetBkMode(gui::TRANSPARENT);
    }
    const int left = px - in.labelHalfWidth;
    dc->MoveTo(left, py);
    dc->TextOut(left, py, in.label.View());
}

// Whether the replay of an input may join its segments and stamp each marker pixel once: lines only,
// or lines and markers all in the input's colour; nothing highlighted, labelled or with error bars.
void Plotcast::BeginStrokes(PlotInput& in, int pass) {
    const LineSettings& ls = in.lineSettings;
    pendingLine.clear();
    segmentsJoinable = oneColourReplay = cover.on = false;
    const bool plain = !plainReplay && pass == 0 && !in.selection.exists && !ls.errorBarsShown && !ls.valueLabelsShown;
    if (plain && ls.markersShown) {
        const int width = ls.lineWidth;
        const gui::Pen& pen = width >= 2 ? in.colour->pens[std::min(width, 3) - 1] : in.lineStyle.pen;
        oneColourReplay = !ls.linesShown || (in.lineStyle.rasterOp == gui::R2_COPYPEN && !pen.IsNull() &&
                                             (pen.Color() & 0xFFFFFF) == (in.colour->color & 0xFFFFFF));
    }
    joinSegments = plain && (!ls.markersShown || oneColourReplay);
    if (oneColourReplay) {
        stampArea = Inflate(in.plotArea, 16);
        stampedMarkers.assign(size_t(std::max(0, stampArea.right - stampArea.left)) *
                                  size_t(std::max(0, stampArea.bottom - stampArea.top)),
                              0);
    }
}

void Plotcast::ReplayInput(PlotInput& in, int pass) {
    if (pass == 1 && !in.areaFill) return;
    if (!services || !in.handle) return;
    fillPass = uint8_t(pass);
    ResetPreviousPoint(in);
    segmentStyle = nullptr;
    sampleFontSet = false;
    SetClipRect(painting ? Intersect(in.plotArea, paintArea) : in.plotArea);
    const AxisState& xa = in.xAxis;
    const AxisState& ya = in.yAxis;
    int w = xa.axisRect.right - xa.axisRect.left, h = ya.axisRect.bottom - ya.axisRect.top;
    if (xa.axisRect.left == kNotPlaced || w <= 0) w = std::max(1, in.plotArea.right - in.plotArea.left);
    if (ya.axisRect.left == kNotPlaced || h <= 0) h = std::max(1, in.plotArea.bottom - in.plotArea.top);
    const double yLow = in.areaFill ? -DBL_MAX : ya.min, yHigh = in.areaFill ? DBL_MAX : ya.max;
    BeginStrokes(in, pass);
    if (pass == 0) in.drawn.Begin(in.plotArea);
    if (pass == 0) in.beyondTop.clear(), in.beyondBottom.clear();
    const double xStep = (xa.max - xa.min) / w, yTolerance = (ya.max - ya.min) / h;
    // In runs where the host offers them (not for the test seam that draws everything on its own).
    IZarvoResendRuns* runs = nullptr;
    if (!plainReplay &&
        services->QueryInterface(IID_IZarvoResendRuns, reinterpret_cast<void**>(&runs)) != platform::com::S_OK)
        runs = nullptr;
    ReplayRun run{this, &in};
    const HRESULT hr = runs ? runs->ResendRangeInRuns(in.handle, xa.min, xa.max, xStep, yLow, yHigh, yTolerance,
                                                      &Plotcast::ReceiveRun, &run)
                            : platform::com::E_NOTIMPL;
    if (runs) runs->Release();
    if (hr == platform::com::E_NOTIMPL)
        services->ResendRange(in.handle, xa.min, xa.max, xStep, yLow, yHigh, yTolerance);
    FlushLine();
    joinSegments = segmentsJoinable = oneColourReplay = cover.on = false;
    fillPass = 0;
    segmentStyle = nullptr;
    sampleFontSet = false;
}

// ---------------------------------------------------------------- paint

Plotcast::HRESULT Plotcast::Draw(Rect* invalid) {
    if (addingInput) return 0;
    LockDC();
    const Rect area = invalid ? *invalid : displayArea;
    if (!rendering) PaintOffscreenIfNeeded(true, &area);
    SetClipRect(area);
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(area);
    paintArea = Intersect(area, plotFrame);
    painting = 1;
    written.Begin(displayArea);
    auto backToFront = [&](auto fn) {
        for (int k = kMaxPlotInputs - 1; k >= 0; --k)
            if (layout.order[k] >= 0 && layout.order[k] < inputCount) fn(inputs[layout.order[k]]);
    };
    if (services && dc) {
        const uint8_t wasLive = live;
        live = 0;
        const bool replays = !((mouseMode == 4 || mouseMode == 8 || mouseMode == 9) && settings.fastDrawing);
        if (replays)
            backToFront([&](PlotInput& in) {
                if (!Meets(in.plotArea, paintArea)) return;
                ResetPreviousPoint(in);
                ReplayInput(in, 1);
            });
        SetClipRect(paintArea);
        backToFront([&](PlotInput& in) {
            if (in.xAxis.shown && in.yAxis.shown && Meets(in.plotArea, paintArea)) DrawGrid(in);
        });
        backToFront([&](PlotInput& in) {
            if (in.xAxis.primary) DrawXAxis(in);
            if (in.yAxis.primary) DrawYAxis(in);
        });
        if (replays)
            backToFront([&](PlotInput& in) {
                if (!Meets(in.plotArea, paintArea)) return;
                ReplayInput(in, 0);
                DrawBeyondMarks(in);
            });
        // The legends, then the fit boxes, placed before any is drawn: a fit box keeps off every legend.
        placedLegends.clear();
        if (replays) {
            auto place = [&](PlotInput& in) {
                if (Primary(in) && Primary(in) != &in) return;
                LegendLayout measured;
                MeasureLegend(in, measured);
            };
            if (settings.layoutMode == 2) {
                const int front = layout.order[0];
                if (front >= 0 && front < inputCount && inputs[front].options.legendShown) place(inputs[front]);
            } else {
                backToFront([&](PlotInput& in) {
                    if (in.xAxis.shown && in.options.legendShown && Meets(in.plotArea, paintArea)) place(in);
                });
            }
            PlaceFitNotes();
        }
        backToFront([&](PlotInput& in) {
            if (in.options.notesShown && in.notes && Meets(in.plotArea, paintArea)) {
                ApplyAppearance(15);
                SelectTextColor(black);
                for (GraphNote* n = in.notes; n; n = n->next) {
                    DrawNote(n, in.plotArea);
                    if (n->isFitNote && !rendering)
                        written.NoteText({n->box.left, n->box.top, n->box.right + 1, n->box.bottom + 1});
                }
            }
        });
        if (rendering)
            for (const Rect& note : pageFitNotes)
                written.NoteText({note.left, note.top, note.right + 1, note.bottom + 1});
        if (replays) {
            if (settings.layoutMode == 2) {
                const int front = layout.order[0];
                if (front >= 0 && front < inputCount && inputs[front].options.legendShown) DrawLegend(inputs[front]);
            } else {
                backToFront([&](PlotInput& in) {
                    if (in.xAxis.shown && in.options.legendShown && Meets(in.plotArea, paintArea)) DrawLegend(in);
                });
            }
        }
        if ((mouseMode == 10 || mouseMode == 11) && activeInput) DrawSelectionFrame(*activeInput);
        for (int i = 0; i < inputCount; ++i) {
            PlotInput& in = inputs[i];
            auto forget = [&](int slot, bool on) {
                if (on && Meets(in.savedBackgrounds[slot].area, paintArea))
                    ResetSavedBackground(in.savedBackgrounds[slot]);
            };
            forget(SavedSlot::Examine, in.examineActive);
            forget(SavedSlot::XDifference, in.secondPointActive && in.lineSettings.deltaMode == 0);
            forget(SavedSlot::YDifference, in.secondPointActive && in.lineSettings.deltaMode == 0);
            forget(SavedSlot::Delta, in.secondPointActive && in.lineSettings.deltaMode == 1);
            forget(SavedSlot::Tangent, in.tangentActive);
            ResetSavedBackground(in.savedBackgrounds[SavedSlot::WaitingMarker]);
        }
        if (replays) RedrawAllOverlays();
        live = wasLive;
    }
    if (plotCount >= 2 && activeInput && Meets(Inflate(activeInput->plotArea, 3), paintArea))
        DrawActiveFrame(activeInput->graphArea, true);
    if (IsOffscreenActive()) CopyBufferToWindow();
    if (!rendering) PaintOffscreenIfNeeded(false, &area);
    painting = 0;
    paintArea = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    UnlockDC();
    return 0;
}

Plotcast::HRESULT Plotcast::Render(gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) {
    if (!target) return 0;  // nothing to draw into
    rendering = 1;
    LockDC();
    gui::DeviceContext* own = dc;
    const Rect saved = displayArea;
    // A foreign context may be mapped (a printer page in points): clips go through its mapping.
    const bool wasMapped = mappedOutput;
    mappedOutput = true;
    dc = target;
    dc->SetTextAlign(gui::TA_BASELINE | gui::TA_UPDATECP);
    // Markers and run labels are centred by half their width: measured again in the output's font.
    const int screenMarkerHalf = markerGlyphHalfWidth;
    int screenLabelHalf[kMaxPlotInputs];
    ApplyAppearance(21);
    markerGlyphHalfWidth = GetTextWidth(WString(u"@")) / 2;
    for (int i = 0; i < kMaxPlotInputs; ++i) {
        screenLabelHalf[i] = inputs[i].labelHalfWidth;
        if (i < inputCount) inputs[i].labelHalfWidth = GetTextWidth(inputs[i].label) / 2;
    }
    Rect area{left, top, right, bottom};
    SetRect(&area);
    Draw(&area);
    dc = own;
    markerGlyphHalfWidth = screenMarkerHalf;
    for (int i = 0; i < kMaxPlotInputs; ++i) inputs[i].labelHalfWidth = screenLabelHalf[i];
    mappedOutput = wasMapped;
    rendering = 0;
    Rect back = saved;
    SetRect(&back);
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- selection

Rect Plotcast::SelectionPixels(const PlotInput& in) const {
    const SelectionBox& b = in.selection;
    return {XToPixel(b.xLow, in), YToPixel(b.yHigh, in), XToPixel(b.xHigh, in), YToPixel(b.yLow, in)};
}

Plotcast::HRESULT Plotcast::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high, int32_t, int32_t,
                                                int32_t hasSelection, int32_t reason) {
    if (settings.fastDrawing && reason != 3) return 0;
    if (!IsValidInputId(id)) {
        ShowMessage(WString(u"Graph::SelectionHasChanged, bad inputID"), 5, nullptr, 0);
        return -1;
    }
    PlotInput& in = inputs[id];
    if (!in.handle) {
        ShowMessage(WString(u"Graph::SelectionHasChanged, No longer a valid inputID."), 5, nullptr, 0);
        return -1;
    }
    LockDC();
    int16_t h = 0;
    if (appearance) appearance->GetFontHeight(21, &h);
    SelectionBox& box = in.selection;
    Rect old{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    if (mouseMode != 10 && box.exists) old = Inflate(SelectionPixels(in), 2 * h);
    const double xl = low ? low->values[0] : 0, yl = low ? low->values[1] : 0;
    const double xh = high ? high->values[0] : 0, yh = high ? high->values[1] : 0;
    const bool changed = xl != box.xLow || yl != box.yLow || xh != box.xHigh || yh != box.yHigh ||
                         uint8_t(hasSelection != 0) != box.exists;
    box.xLow = xl, box.yLow = yl, box.xHigh = xh, box.yHigh = yh;
    box.exists = hasSelection != 0;
    if (changed && mouseMode != 10) {
        if (in.areaFill) {
            InvalidatePlot(in);
        } else {
            if (old.left != kNotPlaced) InvalidateInHost(old, false);
            if (box.exists) InvalidateInHost(Inflate(SelectionPixels(in), 7), false);
        }
    }
    if (in.options.flag16 && in.options.legendBox.left != kNotPlaced) InvalidateInHost(in.options.legendBox, false);
    UnlockDC();
    return 0;
}

void Plotcast::DrawSelectionFrame(PlotInput& in) {
    if (boxFrame.left == kNotPlaced || !dc) return;
    SetClipRect(in.plotArea);
    SelectDrawStyle(invertStyle);
    FrameRectangle(boxFrame);
    SelectDrawStyle(defaultLineStyle);
}

// ---------------------------------------------------------------- legend

namespace {
// The headings of the statistics columns: minimum, maximum, mean, deviation, count, area.
constexpr unsigned kLegendHeadings[6] = {pt::kTextStatisticMinimum, pt::kTextStatisticMaximum,
                                         pt::kTextStatisticMean,    pt::kTextStatisticDeviation,
                                         pt::kTextStatisticCount,   pt::kTextStatisticArea};
// The symbol of the run header an input without a data set of its own is given.
constexpr char16_t kNoRunSymbol = u'@';
}  // namespace

std::vector<PlotInput*> Plotcast::LegendInputs(PlotInput& in) {
    std::vector<PlotInput*> out;
    for (int a = 0; a < layout.axesPerGraph[in.graph]; ++a) {
        if (settings.layoutMode == 0 && a != in.axisIndex) continue;
        for (int k = 0; k < kMaxPlotInputs; ++k) {
            const int m = layout.members[in.graph][a][k];
            if (m < 0 || m >= inputCount) break;
            // An input of the whole source with nothing in it (a monitor run not kept) names no run.
            const bool runGone = inputs[m].run.symbol == kNoRunSymbol && inputs[m].sampleCount == 0;
            if (!IsCurveFitWithData(inputs[m]) && inputs[m].handle && !runGone) out.push_back(&inputs[m]);
        }
    }
    return out;
}

bool Plotcast::MeasureLegend(PlotInput& in, LegendLayout& out) {
    out = LegendLayout{};
    PlotInput& p = Primary(in) ? *Primary(in) : in;
    const std::vector<PlotInput*> members = LegendInputs(p);
    if (members.empty() || !dc) return false;
    // The legend's gaps go with its text, which a page keeps at the screen's size in points.
    out.scale = TextScale();
    auto S = [&](int v) { return int(v * out.scale); };
    const PlotOptions& o = p.options;
    ApplyAppearance(15);
    const int T = GetFontHeight(), L = T + S(2);
    out.textHeight = T, out.lineHeight = L;
    // Which statistics: the five drawFlags, then the area with area fill.
    if (o.flag16) {
        for (int k = 0; k < 5; ++k) out.shownStat[k] = p.drawFlags[k] != 0;
        out.shownStat[5] = p.areaFill != 0;
        for (bool b : out.shownStat) out.statColumns += b;
    }
    for (int k = 0; k < 6; ++k)
        if (out.shownStat[k]) out.widestStat = std::max(out.widestStat, GetTextWidth(LoadText(kLegendHeadings[k])));
    for (PlotInput* q : members) {
        LegendLayout::Line l;
        l.input = q, l.axis = q->axisIndex;
        if (o.legendFlags[3]) l.source = WString(q->source.name);
        if (o.legendFlags[5]) {
            WString units;
            DecorateLabel(WString(q->yAxis.measurement.units), units);
            l.measurement = WString(q->yAxis.measurement.name);
            if (!units.IsEmpty()) l.measurement = l.measurement + WString(u" ") + units;
        }
        if (o.legendFlags[4]) l.run = WString(q->run.name);
        int w = 0;
        for (const WString* t : {&l.source, &l.measurement, &l.run})
            if (!t->IsEmpty()) w += GetTextWidth(*t) + S(3);
        out.widestLine = std::max(out.widestLine, w);
        if (out.statColumns > 0) {
            DataStatistics st{};
            const bool ok = services && services->GetStatistics(q->handle, 1, q->selection.exists, &st) == 0;
            const double values[5] = {st.minimum, st.maximum, st.mean, st.standardDeviation, double(st.count)};
            for (int k = 0; k < 6; ++k) {
                if (!out.shownStat[k]) continue;
                if (!ok) {
                    l.stats[k] = LoadText(pt::kTextStatisticMissing);
                } else if (k == 4) {
                    l.stats[k].Format(u"%u", st.count);
                } else if (k == 5) {
                    q->yFormat.FormatValue(l.stats[k], st.area);
                    l.stats[k] = l.stats[k] + WString(u" ") + WString(q->yAxis.measurement.units) + WString(u" ") +
                                 WString(q->xAxis.measurement.units);
                } else {
                    q->yFormat.FormatValue(l.stats[k], values[k]);
                }
                out.widestStat = std::max(out.widestStat, GetTextWidth(l.stats[k]));
            }
        }
        out.lines.push_back(std::move(l));
    }
    const int m = out.statColumns;
    const int u = m > 0 ? m * (out.widestStat + S(7)) - S(7) : 0;
    const int w = S(24) + out.widestLine + u;
    const bool titled = o.legendFlags[0] != 0;
    const int t = titled ? GetTextWidth(o.title) + S(3) : 0;
    const int width = w < t ? t + S(3) : w + S(12);
    int h = titled ? T + 2 * L + 1 : L;
    for (size_t k = 1; k < out.lines.size(); ++k) {
        h += L;
        if (settings.axisSharing != 0 && out.lines[k].axis != out.lines[k - 1].axis) h += S(2);
    }
    if (m > 0) h += S(2);
    const int height = h + T + S(2) + 1;
    // The box's top right corner at the two fractions of the plot, moved inside it.
    const Rect& plot = p.plotArea;
    const int right = plot.left + int(o.legendX * (plot.right - plot.left));
    const int top = plot.top + int(o.legendY * (plot.bottom - plot.top));
    Rect box{right - width, top, right, top + height};
    MoveRectInside(box, plot);
    // A legend the user has not moved goes to a corner where it covers no data and no legend placed before
    // it by this paint.
    const bool usualPlace = std::fabs(o.legendX - 0.9) < 1e-9 && std::fabs(o.legendY - 0.1) < 1e-9;
    auto own = std::find_if(placedLegends.begin(), placedLegends.end(), [&](const auto& e) { return e.first == &p; });
    std::vector<Rect> before;
    for (auto e = placedLegends.begin(); e != own; ++e)
        if (e->first->plotArea == plot) before.push_back(e->second);
    bool free = false;
    if (usualPlace) box = FreePlace(plot, FreeGround::CornerPlaces(plot, width, height, &box), before, &free);
    if (own != placedLegends.end())
        own->second = box;
    else if (painting)
        placedLegends.emplace_back(&p, box);
    const Rect old = p.options.legendBox;
    p.options.legendBox = box;
    p.legendFree = uint8_t(usualPlace && free);
    ShareOptions(p);
    // Moved by a paint that may not cover the old place: the plot is painted again.
    if (painting && !rendering && old.left != kNotPlaced && !(old == box)) InvalidatePlot(p);
    return true;
}

void Plotcast::DrawLegend(PlotInput& in) {
    PlotInput& p = Primary(in) ? *Primary(in) : in;
    if (&p != &in) return;  // each axis draws one legend, its primary input's
    LegendLayout layout;
    if (!MeasureLegend(p, layout)) return;
    int16_t rtl = 0;
    if (appearance) appearance->GetRightToLeft(&rtl);
    auto S = [&](int v) { return int(v * layout.scale); };
    const PlotOptions& o = p.options;
    const Rect& plot = p.plotArea;
    const Rect box = o.legendBox;
    written.NoteText({box.left, box.top, box.right + 1, box.bottom + 1});
    const bool titled = o.legendFlags[0] != 0;
    const int L = layout.lineHeight, m = layout.statColumns;
    const int widestLine = layout.widestLine, widestStat = layout.widestStat;
    const bool* shownStat = layout.shownStat;
    std::vector<LegendLayout::Line>& lines = layout.lines;
    // Painting.
    SetClipRect(painting ? Intersect(plot, paintArea) : plot);
    dc->SetBkMode(gui::TRANSPARENT);
    if (o.legendFlags[1]) {
        SelectLineColor(white);
        SelectFillColor(white);
        FillRectangle(box);
    }
    if (o.legendFlags[2]) {
        SelectDrawStyle(blackLineStyle);
        FrameRectangle(box);
    }
    ApplyAppearance(15);
    int y = box.top + S(1);
    auto rule = [&](const ColorEntry& c, int at) {
        SelectLineColor(c);
        dc->SelectPen(c.pens[0]);
        dc->SetROP2(gui::R2_COPYPEN);
        dc->MoveTo(box.left + S(3), at);
        dc->LineTo(box.right - S(2), at);
    };
    auto text = [&](int x, int base, const WString& s, const ColorEntry& c) {
        SelectTextColor(c);
        dc->SetBkMode(gui::TRANSPARENT);
        dc->MoveTo(x, base);
        dc->TextOut(x, base, s.View());
    };
    if (titled) {
        const int tw = GetTextWidth(o.title);
        text(box.left + (box.right - box.left - tw) / 2, y + GetFontAscent(), o.title, black);
        y += L;
        if (o.legendFlags[2]) rule(black, y);
        y += S(2);
    }
    // Columns: symbol, names, then the statistics.
    const int statsLeft = box.left + S(24) + widestLine;
    auto columnX = [&](int x, int wText) { return rtl ? box.left + box.right - x - wText : x; };
    if (m > 0) {
        int x = statsLeft;
        for (int k = 0; k < 6; ++k) {
            if (!shownStat[k]) continue;
            const WString head = LoadText(kLegendHeadings[k]);
            text(columnX(x, GetTextWidth(head)), y + GetFontAscent(), head, darkGray);
            x += widestStat + S(7);
        }
        y += L;
        rule(lightGray, y - S(1));
        y += S(2);
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        LegendLayout::Line& l = lines[k];
        if (k > 0 && settings.axisSharing != 0 && l.axis != lines[k - 1].axis) {
            rule(lightGray, y);
            y += S(2);
        }
        PlotInput& q = *l.input;
        q.legendEntry = {box.left + 3, y, box.right - 3, y + L - 1};
        if (inputCount > 1 && &q == activeInput && !rendering) {
            SelectLineColor(yellow);
            SelectFillColor(yellow);
            FillRectangle(q.legendEntry);
        }
        const int base = y + GetFontAscent() + S(1);
        // The run symbol.
        ApplyAppearance(21);
        text(columnX(box.left + S(6), GetTextWidth(q.label)), base, q.label, *q.colour);
        ApplyAppearance(15);
        int x = box.left + S(20);
        for (const WString* part : {&l.source, &l.measurement, &l.run}) {
            if (part->IsEmpty()) continue;
            const int tw = GetTextWidth(*part);
            text(columnX(x, tw), base, *part, *q.colour);
            x += tw + S(3);
        }
        x = statsLeft;
        for (int s = 0; s < 6; ++s) {
            if (!shownStat[s]) continue;
            text(columnX(x, GetTextWidth(l.stats[s])), base, l.stats[s], black);
            x += widestStat + S(7);
        }
        y += L;
    }
    SetClipRect(painting ? paintArea : displayArea);
}
