// Keeping the legend and the fit box off the data. Each replay notes, per pixel column of the plot, the
// highest and lowest row its lines and points reached; a paint then puts a legend that the user has not
// moved, and a fit box, at the first of the plot's corners (the usual one first) where the box covers no
// drawn point and no other box. With no free corner the legend stays at its usual place and the fit box
// where it is, unless it would cover a legend. A printed page places its own copies by the same rule. The
// notes and the choice of place are FreeGround's (the display framework), which the histogram shares.
#include <vector>

#include "Plotcast.h"

using platform::Point;
using platform::Rect;

bool Plotcast::MeetsDrawn(const Rect& box, const Rect& plot) const {
    for (int i = 0; i < inputCount; ++i) {
        const PlotInput& in = inputs[i];
        if (in.handle && in.drawn.Holds(plot) && in.drawn.Meets(box)) return true;
    }
    return false;
}

Rect Plotcast::FreePlace(const Rect& plot, const std::vector<Rect>& candidates, const std::vector<Rect>& avoid,
                         bool* free) const {
    return FreeGround::FreePlace(
        candidates, avoid, [&](const Rect& r) { return MeetsDrawn(r, plot); }, free);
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
            const Rect to = FreePlace(
                in.plotArea, FreeGround::CornerPlaces(in.plotArea, now.Width(), now.Height(), &now), avoid, &free);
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
            const Rect to =
                FreePlace(area, FreeGround::CornerPlaces(area, now.Width(), now.Height(), &now), avoid, nullptr);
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
        legend.Inflate(FreeGround::kMargin, FreeGround::kMargin);
        if (q.legendFree && q.options.legendShown && legend.left != kNotPlaced && p.x >= legend.left &&
            p.x <= legend.right && p.y >= legend.top && p.y <= legend.bottom) {
            q.legendFree = 0;
            InvalidatePlot(q);
        }
        if (q.fitNoteOnFreeGround && q.fitNote) {
            Rect box = q.fitNote->box;
            box.Inflate(FreeGround::kMargin, FreeGround::kMargin);
            if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) {
                q.fitNoteOnFreeGround = 0;
                InvalidatePlot(q);
            }
        }
    }
}
