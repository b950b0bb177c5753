// The set of note markers: views in three orders, hit test and focus.
#include "fw/measurement/note_markers.h"

#include <algorithm>

namespace fw {

// Keeps the markers of notes and hands out views that list them in insertion order, by note key or
// by second key. The set owns both the markers and the views, while a view is given plain pointers
// to markers, so the markers have to outlive it. A snapshot captures a marker's displayed values,
// and a later comparison tells field by field what has changed since. Searches by position and by
// focus go through the markers in insertion order and stop at the first match.
void MarkerSnapshot::Take(const NoteMarker& m) {
    *this = MarkerSnapshot{};
    state = m.ControlState();
    rect = m.Rect();
    flag = m.Flag();
    if (const DataNote* note = m.Note()) text = note->text();
    second = m.SecondRect();
}

MarkerSnapshot::Changes MarkerSnapshot::Compare(const NoteMarker& m) const {
    Changes c;
    c.state = state != m.ControlState();
    c.rect = !(rect == m.Rect());
    c.flag = flag != m.Flag();
    const DataNote* note = m.Note();
    // A marker without a note compares as empty text, the counterpart of Take leaving the text
    // unset in that case.
    c.text = !(text == (note ? note->text() : WString()));
    // A moved second rectangle counts as a change only while the marker's present flag is 0.
    c.second = !(second == m.SecondRect()) && m.Flag() == 0;
    return c;
}

NoteMarkerSet::~NoteMarkerSet() {
    views_.clear();  // the views first, then the markers
    markers_.clear();
}

void NoteMarkerSet::Add(std::unique_ptr<NoteMarker> marker) {
    if (marker) markers_.push_back(std::move(marker));
}

void NoteMarkerSet::Remove(NoteMarker* marker) {
    auto it = std::find_if(markers_.begin(), markers_.end(), [&](const auto& m) { return m.get() == marker; });
    if (it != markers_.end()) markers_.erase(it);
}

NoteMarkerView* NoteMarkerSet::BuildView(int type) {
    if (type < 1 || type > 3) return nullptr;
    std::vector<NoteMarker*> list;
    for (const auto& m : markers_) list.push_back(m.get());
    if (type == 2) {
        // Markers without a note get key 0 and so come to the front; the stable sort keeps
        // insertion order among equal keys.
        auto row = [](const NoteMarker* m) { return m->Note() ? m->Note()->key() : 0u; };
        std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) { return row(a) < row(b); });
    } else if (type == 3) {
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->SecondKey() < b->SecondKey(); });
    }
    views_.push_back(std::make_unique<NoteMarkerView>(std::move(list)));
    return views_.back().get();
}

void NoteMarkerSet::RemoveView(NoteMarkerView* view) {
    auto it = std::find_if(views_.begin(), views_.end(), [&](const auto& v) { return v.get() == view; });
    if (it != views_.end()) views_.erase(it);
}

NoteMarker* NoteMarkerSet::HitTest(int16_t x, int16_t y) const {
    for (const auto& m : markers_)
        if (m->Rect().Contains(x, y)) return m.get();
    return nullptr;
}

NoteMarker* NoteMarkerSet::GetFocused() const {
    for (const auto& m : markers_)
        if (m->ControlState() > 2) return m.get();
    return nullptr;
}

}  // namespace fw
