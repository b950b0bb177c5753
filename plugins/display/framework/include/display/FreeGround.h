// Keeping numbers, titles and boxes (legends, fit boxes) off what a display drew. A paint notes, per band of
// a few pixel columns of an area, the highest and lowest row its data reached, and the boxes of the texts it
// wrote (tick numbers, axis titles, legends); a box is then put at the first of its candidate places (its
// usual place, then the area's corners) that covers no noted data and no noted text. The texts noted are
// also where a display's layout can be read back.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "display/DisplayBase.h"

class FreeGround {
public:
    // The room kept between a box and the data or another box, for markers and pen widths.
    static constexpr int kMargin = 4;
    // The ground is noted by bands of this many pixel columns: a long segment costs a quarter of its
    // columns, and the box's margin covers what a band adds beside it.
    static constexpr int kBand = 4;

    // Nothing noted (no data, no texts), over this area.
    void Begin(const platform::Rect& area);
    // Nothing noted and no area: no box is kept off anything until the next Begin.
    void Forget();
    const platform::Rect& Area() const { return area_; }
    // Whether the notes are of this area (placed, and the same rectangle).
    bool Holds(const platform::Rect& area) const { return area_ == area && area_.left != kNotPlaced; }
    // A segment (a point when both ends are one) and a filled box, noted.
    void Mark(int x0, int y0, int x1, int y1);
    void MarkBox(const platform::Rect& box);
    // Whether the box, with the margin, covers anything noted.
    bool Meets(const platform::Rect& box, int margin = kMargin) const;
    // A text written (a tick number, a title, a legend's box), wherever it lies.
    void NoteText(const platform::Rect& box);
    const std::vector<platform::Rect>& Texts() const { return texts_; }
    // The first candidate that covers no noted data and comes near no noted text; false when every one does.
    bool PlaceFree(const std::vector<platform::Rect>& candidates, platform::Rect* out) const;

    // Whether two placed boxes come within the margin of each other.
    static bool BoxesMeet(const platform::Rect& a, const platform::Rect& b);
    // The box of this size at each corner of the area, as far in from the edges as a legend's usual place
    // (a tenth of the area), moved inside it; `first` ahead of them when given; then places across the
    // whole area, row by row from the top and right to left, half a box apart, for data that leaves no
    // corner free.
    static std::vector<platform::Rect> CornerPlaces(const platform::Rect& area, int width, int height,
                                                    const platform::Rect* first);
    // The first candidate that meets no box of `avoid` and no data (`meetsData`); else the first that meets
    // no box; else the first. *free tells whether the place found covers no data.
    static platform::Rect FreePlace(const std::vector<platform::Rect>& candidates,
                                    const std::vector<platform::Rect>& avoid,
                                    const std::function<bool(const platform::Rect&)>& meetsData, bool* free);

private:
    platform::Rect area_{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    // Bands of room past the last, read (never written) by Mark's check of a short segment.
    static constexpr int kRoom = 16;
    int bands_ = 0;
    std::vector<int32_t> top_, bottom_;  // per band: the highest and lowest row (top above bottom: nothing)
    std::vector<platform::Rect> texts_;
};
