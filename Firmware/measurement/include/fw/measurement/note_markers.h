// The note markers a data screen keeps: the markers themselves are the toolkit's controls, seen here
// through what the set asks of them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/measurement/data_source.h"

namespace fw {

struct MarkerRect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int16_t x, int16_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const MarkerRect&) const = default;
};

class NoteMarker {
public:
    virtual ~NoteMarker() = default;
    virtual int ControlState() const = 0;  // above 2: focused
    virtual MarkerRect Rect() const = 0;
    virtual MarkerRect SecondRect() const = 0;
    virtual uint8_t Flag() const = 0;
    virtual DataNote* Note() const = 0;
    virtual uint32_t SecondKey() const = 0;
};

// What a marker last reported, and the five flags of what changed since.
struct MarkerSnapshot {
    int state = 0;
    MarkerRect rect;
    uint8_t flag = 0;
    WString text;
    MarkerRect second;

    struct Changes {
        bool state = false, rect = false, flag = false, text = false, second = false;
        bool Any() const { return state || rect || flag || text || second; }
    };
    void Take(const NoteMarker& marker);
    Changes Compare(const NoteMarker& marker) const;
};

// One walk over the markers in a chosen order.
class NoteMarkerView {
public:
    explicit NoteMarkerView(std::vector<NoteMarker*> markers) : markers_(std::move(markers)) {}
    NoteMarker* Next() { return cursor_ < markers_.size() ? markers_[cursor_++] : nullptr; }
    void Reset() { cursor_ = 0; }
    size_t GetCount() const { return markers_.size(); }

private:
    std::vector<NoteMarker*> markers_;
    size_t cursor_ = 0;
};

class NoteMarkerSet {
public:
    NoteMarkerSet() = default;
    ~NoteMarkerSet();
    NoteMarkerSet(const NoteMarkerSet&) = delete;
    NoteMarkerSet& operator=(const NoteMarkerSet&) = delete;

    // Takes the marker over.
    void Add(std::unique_ptr<NoteMarker> marker);
    void Remove(NoteMarker* marker);
    int GetCount() const { return int(markers_.size()); }
    // Type 1 in set order, 2 by the note's row, 3 by the marker's second key; other types null. The set
    // keeps the view until RemoveView.
    NoteMarkerView* BuildView(int type);
    void RemoveView(NoteMarkerView* view);
    NoteMarker* HitTest(int16_t x, int16_t y) const;
    NoteMarker* GetFocused() const;

private:
    std::vector<std::unique_ptr<NoteMarkerView>> views_;
    std::vector<std::unique_ptr<NoteMarker>> markers_;
};

}  // namespace fw
