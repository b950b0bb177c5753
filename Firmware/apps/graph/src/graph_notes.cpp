// Note markers on the graph: bound to the notes of each pane's run, placed on their points while plotting,
// drawn on the notes layer, hit-tested, and the anchor of a new note at the data cursor.
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

constexpr int kFlagWidth = 7, kFlagHeight = 9;

}  // namespace

// The four values are edges, not a corner with width and height as in GuiRect. A marker at (50,
// 40) gives left 50, top 31, right 57 and bottom 41.
MarkerRect GraphNoteMarker::Rect() const {
    return {x, int16_t(y - kFlagHeight), int16_t(x + kFlagWidth), int16_t(y + 1)};
}

void GraphNoteMarker::Draw(GuiCanvas& c) const {
    if (!visible) return;
    // A staff from the point up and a pennant at its top; the selected marker's pennant is filled black.
    c.SetPenColor(3);
    c.DrawLine(x, y, x, y - kFlagHeight);
    const GuiRect pennant{int16_t(x + 1), int16_t(y - kFlagHeight), kFlagWidth - 1, 5};
    if (state == 3) {
        c.FillRect(pennant);
    } else {
        // Filling with the background colour first keeps the curve under the flag from showing
        // through the outlined pennant.
        c.SetPenColor(0);
        c.FillRect(pennant);
        c.SetPenColor(3);
        c.DrawRect(pennant);
    }
}

// Attaches the pane to its run's notes. It always detaches first, so binding twice does not
// register the listeners twice. If the source has no such run and gives none back, the pane stays
// without notes.
void GraphView::BindRunNotes(int pane, bool create) {
    UnbindRunNotes(pane);
    GraphPane& p = panes[pane];
    if (!p.source || !p.run) return;
    RunData* run = p.source->GetRun(p.run, create);
    if (!run) return;
    p.runNotes = run;
    run->addedListeners.Add(this, OnNoteAdded);
    run->removedListeners.Add(this, OnNoteRemoved);
    // Gives each existing note a marker at its point but does not make it visible; MarkRow does
    // that when plotting reaches the note's row.
    for (DataNote* n : run->Notes()) PlaceNoteMarker(n, pane);
    if (&p == active && showDataCursor)
        if (DataNote* n = run->FindNote(p.cursorA.index))
            SelectNoteMarker(FindNoteMarker(NoteMarkerKey(pane, n->number())));
}

void GraphView::UnbindRunNotes(int pane) {
    GraphPane& p = panes[pane];
    // A source that went away took its runs (and their listener lists) with it.
    if (p.runNotes && p.source && LoggerDataSource::IsListed(p.source)) {
        p.runNotes->addedListeners.Remove(this, OnNoteAdded);
        p.runNotes->removedListeners.Remove(this, OnNoteRemoved);
    }
    p.runNotes = nullptr;
    // Has to come before the clear: it reads the key of the selected marker, which the clear
    // destroys if it belongs to this pane.
    if (selectedMarker && p.noteMarkers.count(selectedMarker->key)) selectedMarker = nullptr;
    p.noteMarkers.clear();
}

// X comes from the active pane's axis and Y from the given pane's own axis. A pane number outside
// 0 and 1 falls back to the active pane.
void GraphView::PlaceNoteMarker(DataNote* note, int pane) {
    if (!note) return;
    const GraphAxis& x = *active->xAxis;
    const GraphAxis& y = *(pane >= 0 && pane < 2 ? panes[pane].yAxis : active->yAxis);
    UpsertNoteMarker(note, x.ValueToPixel(note->x()), y.ValueToPixel(note->y()), pane);
}

// Updates the marker in place if the key is already known, so its state and visibility survive and
// pointers to it stay valid. A new one is made only for an empty slot.
GraphNoteMarker* GraphView::UpsertNoteMarker(DataNote* note, int x, int y, int pane) {
    GraphPane& p = panes[pane < 0 || pane > 1 ? active->index : pane];
    const uint16_t key = NoteMarkerKey(p.index, note->number());
    std::unique_ptr<GraphNoteMarker>& slot = p.noteMarkers[key];
    if (!slot) {
        slot = std::make_unique<GraphNoteMarker>();
        slot->key = key;
    }
    slot->note = note;
    slot->x = int16_t(x);
    slot->y = int16_t(y);
    return slot.get();
}

GraphNoteMarker* GraphView::FindNoteMarker(uint16_t key) {
    for (GraphPane& p : panes) {
        auto it = p.noteMarkers.find(key);
        if (it != p.noteMarkers.end()) return it->second.get();
    }
    return nullptr;
}

// Tests pane 0 before pane 1 and returns the first hit. Hidden markers cannot be hit, and
// kNoNoteMarker means that nothing lies under the pixel.
uint16_t GraphView::NoteMarkerAt(int x, int y) {
    for (GraphPane& p : panes)
        for (auto& [key, m] : p.noteMarkers)
            if (m->visible && m->Rect().Contains(int16_t(x), int16_t(y))) return key;
    return kNoNoteMarker;
}

// Resets the markers of both panes first, so one marker at most is highlighted. A null marker just
// clears the selection.
void GraphView::SelectNoteMarker(GraphNoteMarker* marker) {
    for (GraphPane& p : panes)
        for (auto& [key, m] : p.noteMarkers) m->state = 0;
    if (marker) marker->state = 3;
    selectedMarker = marker;
}

int GraphView::CountNoteMarkers() const { return int(panes[0].noteMarkers.size() + panes[1].noteMarkers.size()); }

// Replot calls this before the data is read again; markers whose rows are not reached then stay
// off the screen.
void GraphView::HideNoteMarkers() {
    for (GraphPane& p : panes)
        for (auto& [key, m] : p.noteMarkers) m->visible = false;
}

// The selected marker is drawn last so that its flag lies on top where flags overlap.
void GraphView::DrawNoteMarkers() {
    if (!canvas) return;
    for (GraphPane& p : panes)
        for (auto& [key, m] : p.noteMarkers)
            if (m.get() != selectedMarker) m->Draw(*canvas);
    if (selectedMarker) selectedMarker->Draw(*canvas);
}

// Called for plotted rows: if the row carries a note, its marker moves to the pixel just worked
// out. With show false the marker moves but its visibility is left as it was.
void GraphView::MarkRow(GraphPane& p, uint32_t row, int px, int py, bool show) {
    if (!p.runNotes) return;
    DataNote* note = p.runNotes->FindNote(row);
    if (!note) return;
    GraphNoteMarker* m = UpsertNoteMarker(note, px, py, p.index);
    if (show) m->visible = true;
}

// Finds or makes the note at cursor A. An existing note returns true with isNew false, a new one
// true with isNew true, and every failure returns false with the note null. Both out pointers may
// be null.
bool GraphView::GetNoteAnchor(DataNote** note, bool* isNew) {
    if (note) *note = nullptr;
    if (isNew) *isNew = false;
    if (!showDataCursor) {
        ShowMessageOkF(GetUiText(texts::kTextPleaseDisplayAndPosition));
        return false;
    }
    GraphPane& p = *active;
    if (!p.source || !p.run) return false;
    // Passing true asks the source to create the run if needed, so a first note can be attached.
    if (!p.runNotes) BindRunNotes(p.index, true);
    if (!p.runNotes) return false;
    if (DataNote* existing = p.runNotes->FindNote(p.cursorA.index)) {
        if (note) *note = existing;
        return true;
    }
    auto* made = new DataNote(p.cursorA.index, p.cursorA.x, p.cursorA.y);
    p.runNotes->AddNote(p.cursorA.index, made);
    // A note that the run took over has the run as its owner. If it was refused it still belongs
    // to this method and is deleted here.
    if (made->owner() != p.runNotes) {
        delete made;
        return false;
    }
    if (note) *note = made;
    if (isNew) *isNew = true;
    return true;
}

void GraphView::OnNoteRecorded(DataNote* note, int32_t kind) {
    if (!note) return;
    // If both panes show the same run, the note counts as pane 0's; pane 1 is chosen only when the
    // run is its alone.
    const int pane = note->owner() == panes[1].runNotes && note->owner() != panes[0].runNotes ? 1 : 0;
    const uint16_t key = NoteMarkerKey(pane, note->number());
    if (kind == 1) {
        Kernel().events.Post(kEventCommand, key, 0);
        return;
    }
    if (showDataCursor && active->cursorA.index == note->key()) SelectNoteMarker(FindNoteMarker(key));
}

// The same run may be bound in both panes, so the loop does not stop at the first match and each
// pane gets its own marker. It is made visible at once, because no new plotting pass is started
// that would do so.
void GraphView::OnNoteAdded(void* object, void* run, void* note) {
    auto* view = static_cast<GraphView*>(object);
    for (GraphPane& p : view->panes)
        if (p.runNotes == run) {
            view->PlaceNoteMarker(static_cast<DataNote*>(note), p.index);
            if (GraphNoteMarker* m =
                    view->FindNoteMarker(NoteMarkerKey(p.index, static_cast<DataNote*>(note)->number())))
                m->visible = true;
        }
    view->notesRequest = true;
    view->InvalidateNotes();
}

void GraphView::OnNoteRemoved(void* object, void* run, void* note) {
    auto* view = static_cast<GraphView*>(object);
    for (GraphPane& p : view->panes) {
        if (p.runNotes != run) continue;
        // The note's number is needed to build the key, so the run must call this while the note
        // still exists.
        const uint16_t key = NoteMarkerKey(p.index, static_cast<DataNote*>(note)->number());
        // The selection is released before the erase, which destroys the marker it points to.
        if (view->selectedMarker && view->selectedMarker->key == key) view->selectedMarker = nullptr;
        p.noteMarkers.erase(key);
    }
    view->notesRequest = true;
    view->InvalidateNotes();
}

}  // namespace fw
