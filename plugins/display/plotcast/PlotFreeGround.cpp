// Keeping the legend and the fit box off the data. Each replay notes, per pixel column of the plot, the
// highest and lowest row its lines and points reached; a paint then puts a legend that the user has not
// moved, and a fit box, at the first of the plot's corners (the usual one first) where the box covers no
// drawn point and no other box. With no free corner the legend stays at its usual place and the fit box
// where it is, unless it would cover a legend. A printed page places its own copies by the same rule.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Plotcast.h"

using platform::Point;
using platform::Rect;

namespace {
// The room kept between a box and the data or another box, for markers and pen widths.
constexpr int kFreeMargin = 4;

bool SameArea(const Rect& a, const Rect& b) { return a == b && a.left != kNotPlaced; }

// The ground is noted by bands of this many pixel columns: a long segment costs a quarter of its columns,
// and the box's margin covers what a band adds beside it.
constexpr int kBand = 4;

// The band of a column counted from the plot's left edge (columns left of it in negative bands).
int BandOf(int dx) { return dx >= 0 ? dx / kBand : -((kBand - 1 - dx) / kBand); }
}  // namespace

void Plotcast::BeginDrawn(PlotInput& in) {
    in.drawnArea = in.plotArea;
    const size_t w = size_t(std::max(0, in.plotArea.right - in.plotArea.left + kBand) / kBand);
    in.drawnTop.assign(w, INT32_MAX);
    in.drawnBottom.assign(w, INT32_MIN);
}

void Plotcast::MarkDrawn(PlotInput& in, int x0, int y0, int x1, int y1) {
    const Rect& a = in.drawnArea;
    if (in.drawnTop.empty() || a.left == kNotPlaced) return;
    if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
    int32_t* top = in.drawnTop.data();
    int32_t* bottom = in.drawnBottom.data();
    const int last = int(in.drawnTop.size()) - 1;
    const int first = BandOf(x0 - a.left), lastBand = BandOf(x1 - a.left);
    // A dense run draws most of its segments within one band: no arithmetic beyond the ends.
    if (first == lastBand) {
        if (first < 0 || first > last) return;
        top[first] = std::min(top[first], std::min(y0, y1));
        bottom[first] = std::max(bottom[first], std::max(y0, y1));
        return;
    }
    const int from = std::max(first, 0), to = std::min(lastBand, last);
    if (from > to) return;
    // The rows the segment crosses within a band lie between its row at the band's left edge and its row at
    // the right edge (half a pixel left of each band's first column); its end bands reach its ends. The edge
    // row is stepped along in fixed point (16 bits of fraction).
    constexpr int kFraction = 16;
    constexpr int64_t kOne = int64_t(1) << kFraction;
    const int64_t perColumn = (int64_t(y1 - y0) * kOne) / int64_t(x1 - x0), step = perColumn * kBand;
    const auto mark = [&](int b, int64_t ya, int64_t yb) {
        const int64_t low = std::min(ya, yb), high = std::max(ya, yb);
        top[b] = std::min(top[b], int32_t(low >> kFraction));
        bottom[b] = std::max(bottom[b], int32_t((high + kOne - 1) >> kFraction));
    };
    // The row at band b's left edge.
    const auto edgeAt = [&](int b) {
        return int64_t(y0) * kOne + (int64_t(a.left + b * kBand - x0) * 2 - 1) * perColumn / 2;
    };
    int b = from;
    if (b == first) {
        mark(b, int64_t(y0) * kOne, edgeAt(b + 1));
        ++b;
    }
    const int end = std::min(to, lastBand - 1);
    int64_t edge = edgeAt(b);
    for (; b <= end; ++b, edge += step) mark(b, edge, edge + step);
    if (b == lastBand && b <= to) mark(b, edgeAt(b), int64_t(y1) * kOne);
}

bool Plotcast::MeetsDrawn(const Rect& box, const Rect& plot) const {
    for (int i = 0; i < inputCount; ++i) {
        const PlotInput& in = inputs[i];
        if (!in.handle || !SameArea(in.drawnArea, plot) || in.drawnTop.empty()) continue;
        const int last = int(in.drawnTop.size()) - 1;
        const int from = std::max(BandOf(box.left - kFreeMargin - plot.left), 0);
        const int to = std::min(BandOf(box.right + kFreeMargin - plot.left), last);
        for (int c = from; c <= to; ++c)
            if (in.drawnTop[size_t(c)] <= box.bottom + kFreeMargin &&
                in.drawnBottom[size_t(c)] >= box.top - kFreeMargin)
                return true;
    }
    return false;
}

bool Plotcast::BoxesMeet(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right + kFreeMargin &&
           b.left <= a.right + kFreeMargin && a.top <= b.bottom + kFreeMargin && b.top <= a.bottom + kFreeMargin;
}

Rect Plotcast::FreePlace(const Rect& plot, const std::vector<Rect>& candidates, const std::vector<Rect>& avoid,
                         bool* free) const {
    auto meetsBox = [&](const Rect& r) {
        return std::any_of(avoid.begin(), avoid.end(), [&](const Rect& b) { return BoxesMeet(r, b); });
    };
    if (free) *free = false;
    if (candidates.empty()) return Rect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    for (const Rect& r : candidates)
        if (!meetsBox(r) && !MeetsDrawn(r, plot)) {
            if (free) *free = true;
            return r;
        }
    for (const Rect& r : candidates)
        if (!meetsBox(r)) return r;
    return candidates.front();
}

// The box of this size at each corner of the plot, as far in from the edges as the legend's usual place
// (a tenth of the plot), moved inside it; `first` ahead of them when given.
std::vector<Rect> Plotcast::CornerPlaces(const Rect& plot, int width, int height, const Rect* first) const {
    std::vector<Rect> out;
    if (first) out.push_back(*first);
    const int dx = int(0.1 * (plot.right - plot.left)), dy = int(0.1 * (plot.bottom - plot.top));
    const int left = plot.left + dx, right = plot.right - dx, top = plot.top + dy, bottom = plot.bottom - dy;
    const Rect corners[4] = {{right - width, top, right, top + height},
                             {left, top, left + width, top + height},
                             {right - width, bottom - height, right, bottom},
                             {left, bottom - height, left + width, bottom}};
    for (Rect r : corners) {
        MoveRectInside(r, plot);
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    return out;
}

// Before the notes are drawn: each fit box sized for its current values, then, while the user has not
// moved it, put where it covers no data and no legend.
void Plotcast::PlaceFitNotes() {
    std::vector<Rect> placedNotes;
    if (rendering) pageFitNotes.clear();
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& in = inputs[i];
        GraphNote* n = in.fitNote;
        if (!n || !in.options.notesShown || in.plotArea.left == kNotPlaced) in.fitNoteOnFreeGround = 0;
        // A page lays out its own copy of each note.
        if (!n || !in.options.notesShown || in.plotArea.left == kNotPlaced || rendering) continue;
        const Rect before = n->box;
        LayoutNote(n, in.plotArea);
        // Laid out again at the same size, the box stays where it was (the layout's padding would otherwise
        // walk it a few pixels at every paint, each paint asking for the next).
        if (before.left != kNotPlaced && n->box.Width() == before.Width() && n->box.Height() == before.Height())
            SetNoteRect(n, before);
        std::vector<Rect> avoid = placedNotes;
        for (const auto& [owner, box] : placedLegends)
            if (owner->plotArea == in.plotArea) avoid.push_back(box);
        // Only a paint of the whole plot holds the whole record of what was drawn: the part painted again
        // after a box moved keeps the box where it is, so that two places never take turns at each paint.
        const Rect& plot = in.plotArea;
        const bool wholePlot = !painting || (paintArea.left <= plot.left && paintArea.top <= plot.top &&
                                             paintArea.right >= plot.right && paintArea.bottom >= plot.bottom);
        if (in.fitNoteFree && wholePlot) {
            const Rect now = n->box;
            bool free = false;
            const Rect to =
                FreePlace(in.plotArea, CornerPlaces(in.plotArea, now.Width(), now.Height(), &now), avoid, &free);
            if (!(to == now)) SetNoteRect(n, to);
            in.fitNoteOnFreeGround = uint8_t(free);
        }
        placedNotes.push_back(n->box);
        if (!(n->box == before) && painting && before.left != kNotPlaced) {
            Rect both = Rect::Union(before, n->box);
            both.Inflate(2, 2);
            InvalidateInHost(both, false);
        }
    }
}

// On a page, a fit box the user has not moved is placed again at the page's scale, where it covers no data
// the page drew and no legend or fit box placed on the page before it: scaling its place on screen to the
// page could put it over the page's legend, whose text keeps its size in points.
void Plotcast::PlacePageFitNote(const GraphNote& stored, GraphNote& copy, const Rect& area) {
    if (!rendering) return;
    for (int i = 0; i < inputCount; ++i) {
        const PlotInput& in = inputs[i];
        if (in.fitNote != &stored) continue;
        if (in.fitNoteFree) {
            std::vector<Rect> avoid = pageFitNotes;
            for (const auto& [owner, box] : placedLegends)
                if (owner->plotArea == area) avoid.push_back(box);
            const Rect now = copy.box;
            const Rect to = FreePlace(area, CornerPlaces(area, now.Width(), now.Height(), &now), avoid, nullptr);
            if (!(to == now)) SetNoteRect(&copy, to);
        }
        pageFitNotes.push_back(copy.box);
        return;
    }
}

// A live sample that lands on a box put on free ground: the next paint finds the box another place.
void Plotcast::WatchFreeBoxes(PlotInput& in, Point p) {
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& q = inputs[i];
        if (!(q.plotArea == in.plotArea)) continue;
        Rect legend = q.options.legendBox;
        legend.Inflate(kFreeMargin, kFreeMargin);
        if (q.legendFree && q.options.legendShown && legend.left != kNotPlaced && p.x >= legend.left &&
            p.x <= legend.right && p.y >= legend.top && p.y <= legend.bottom) {
            q.legendFree = 0;
            InvalidatePlot(q);
        }
        if (q.fitNoteOnFreeGround && q.fitNote) {
            Rect box = q.fitNote->box;
            box.Inflate(kFreeMargin, kFreeMargin);
            if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) {
                q.fitNoteOnFreeGround = 0;
                InvalidatePlot(q);
            }
        }
    }
}
