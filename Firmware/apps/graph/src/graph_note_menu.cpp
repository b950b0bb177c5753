// What the graph page adds to a note marker's menu (move, show or hide every text, delete every note of a
// run) and how it carries the commands out, moving a note to another data point with cursor C, and the
// Coordinate Marker dialog.
#include <cstdint>

#include "fw/apps/graph_dialogs.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// These ids share one switch with kNoteEdit and the control's other commands, so a new one must
// not repeat any of their values.
enum : int { kNoteMove = 77, kNoteShowAll = 78, kNoteHideAll = 79, kNoteDeleteAll = 80 };
constexpr int kMarkerFocused = 3;
constexpr uint16_t kCoordinateListId = 3;
enum : uint16_t { kRowX = 1, kRowY = 2 };

// The pane is kept in the key from bit 12 up: key 0x1005 gives pane 1. The result can exceed 1, so
// callers check it before they index panes with it.
int PaneOf(const GraphNoteMarker* m) { return m->key >> 12; }

// The marker's own menu run for a graph marker: the page's rows and commands through the owner calls.
class GraphMarkerOwner : public NoteMarkerOwner {
public:
    GraphMarkerOwner(GraphView& view, GraphNoteMarker& marker) : view_(view), marker_(marker) {}
    void Changed(NoteMarkerControl*, const MarkerSnapshot::Changes&) override {}
    void AddMenuItems(NoteMarkerControl*, GuiStringList& rows) override { view_.AddNoteMenuItems(&marker_, rows); }
    bool HandleMenuResult(NoteMarkerControl*, int command, int) override {
        // The command goes on with chosen fixed at true, and the answer tells the control whether
        // the page has dealt with it. This runs while the control is alive, which is why deleting
        // every note is only noted down here.
        return view_.OnNoteMenuCommand(&marker_, command, true);
    }

private:
    GraphView& view_;
    GraphNoteMarker& marker_;
};

// While a marker's menu runs its control watches the note: deleting every note waits until it is gone.
int g_deleteAllPane = -1;
// True just for the length of RunMenu; OnNoteMenuCommand reads it to choose between deleting at
// once and leaving the pane number in g_deleteAllPane.
bool g_menuRunning = false;

void DeleteAllNotes(GraphView& view, int pane) {
    GraphPane& p = view.panes[pane];
    if (p.runNotes)
        for (DataNote* n : p.runNotes->Notes()) p.runNotes->RemoveNote(n->key());
    // The map owns its markers, so clearing it destroys them all, the one whose menu was used
    // included. A caller must not touch its marker pointer afterwards, and selectedMarker is
    // dropped for the same reason.
    p.noteMarkers.clear();
    view.selectedMarker = nullptr;
    view.notesRequest = true;
    view.InvalidateNotes();
}

}  // namespace

// The hide and show rows depend on what the pane's notes look like now. With two texts open and
// one collapsed both rows appear; with all three open only the hide row does. Move and delete are
// offered in every case.
void GraphView::AddNoteMenuItems(GraphNoteMarker* marker, GuiStringList& rows) {
    bool anyShown = false, anyCollapsed = false;
    const int pane = PaneOf(marker);
    if (shown && pane < 2)
        for (auto& [key, m] : panes[pane].noteMarkers) {
            // A marker can be without a note, and such a marker counts neither as open nor as
            // collapsed.
            if (!m->note) continue;
            (m->note->flag() ? anyShown : anyCollapsed) = true;
        }
    rows.AddRow(GetUiText(texts::kTextMove606), 1086, 0, kNoteMove);
    if (anyShown) rows.AddRow(GetUiText(texts::kTextHideAllText), 1091, 0, kNoteHideAll);
    if (anyCollapsed) rows.AddRow(GetUiText(texts::kTextShowAllText), 1090, 0, kNoteShowAll);
    rows.AddRow(GetUiText(texts::kTextDelAllNotes), 1093, 0, kNoteDeleteAll);
}

// Returns true for a command the page has completed itself. For kNoteEdit it only prepares the
// screen and returns false, so that the caller still opens the editor.
bool GraphView::OnNoteMenuCommand(GraphNoteMarker* marker, int id, bool chosen) {
    if (!chosen || !marker || PaneOf(marker) > 1) return false;
    const int pane = PaneOf(marker);
    bool handled = true;
    switch (id) {
        case kNoteEdit:
            // The editor opens over a complete graph.
            Refresh();
            // Plotting advances one step per OnIdle, so the steps are driven by hand here until
            // the graph is no longer busy. The limit of 10000 ends the wait if it stays busy, and
            // the extra call after the loop gives the later stages one more turn.
            for (int i = 0; i < 10000 && IsBusy(); ++i) OnIdle();
            OnIdle();
            handled = false;
            break;
        case kNoteMove: BeginMoveNote(marker); break;
        case kNoteShowAll:
        case kNoteHideAll:
            if (shown)
                for (auto& [key, m] : panes[pane].noteMarkers)
                    if (m->note) m->note->SetFlag(id == kNoteShowAll ? 1 : 0);
            break;
        case kNoteDeleteAll:
            if (ShowMessageYesNoF(u"%s", GetUiText(texts::kTextAreYouSureYou610)) == kButtonYes) {
                // With the menu open the control still holds one of these notes, so only the pane
                // is stored; RunNoteCommand deletes the notes once the control is gone.
                if (g_menuRunning)
                    g_deleteAllPane = pane;
                else
                    DeleteAllNotes(*this, pane);
            }
            // Leaves before the code below the switch, since DeleteAllNotes may just have
            // destroyed the marker which that code reads.
            return true;
        default: handled = false; break;
    }
    // The marker ends up highlighted only if its note lies on the data point under a visible
    // cursor A; otherwise its pennant goes back to plain.
    const GraphCursor& a = active->cursorA;
    const bool onPoint = a.visible && marker->note && a.index == marker->note->key();
    marker->state = onPoint ? kMarkerFocused : 0;
    notesRequest = true;
    InvalidateNotes();
    return handled;
}

bool GraphView::RunNoteCommand(uint16_t key) {
    GraphNoteMarker* marker = FindNoteMarker(key);
    if (!marker || !marker->note || PaneOf(marker) > 1) return false;
    // The note pointer is fetched before the menu runs and is used for the commands carried out
    // here after it.
    DataNote* note = marker->note;
    GraphMarkerOwner owner(*this, *marker);
    g_deleteAllPane = -1;
    {
        // The braces limit the control's life: it has to be destroyed before the deferred deletion
        // below takes its note away.
        NoteMarkerControl control(&owner, key, uint16_t(marker->x), uint16_t(marker->y), note);
        g_menuRunning = true;
        const int16_t command = control.RunMenu();
        g_menuRunning = false;
        // A negative result or kNoteOwnerHandled leaves nothing to do. Other commands first go
        // through the page's handler, then through the switch for those that need the control or
        // the note.
        if (command >= 0 && command != kNoteOwnerHandled) {
            OnNoteMenuCommand(marker, command, true);
            switch (command) {
                case kNoteEdit: control.Edit(); break;
                case kNoteDelete: control.DeleteNote(); break;
                case kNoteAlwaysShow: note->SetFlag(note->flag() ? 0 : 1); break;
                case kNotePlay:
                    if (SignalGenerator* g = CurrentSignalGenerator())
                        if (!note->soundFile().IsEmpty())
                            g->PlayWave(NoteSoundPath(note->soundFile()).c_str(), nullptr);
                    break;
                case kNoteStop:
                    if (SignalGenerator* g = CurrentSignalGenerator()) g->StopSound();
                    break;
                default: break;
            }
        }
    }
    // A pane number of 0 or more means the deletion was confirmed while the menu was open. It is
    // reset afterwards so that the next menu starts without a leftover request.
    if (g_deleteAllPane >= 0) DeleteAllNotes(*this, g_deleteAllPane);
    g_deleteAllPane = -1;
    Refresh();
    return true;
}

// Starts the move with the note cursor on the note's present point and both data cursors hidden.
// The note itself is not changed until EndMoveNote, so cancelling has nothing to undo.
void GraphView::BeginMoveNote(GraphNoteMarker* marker) {
    if (!marker || !marker->note) return;
    if (SignalGenerator* g = CurrentSignalGenerator()) g->StopSound();
    GraphPane& p = *active;
    p.cursorA.hiddenWhileDragging = p.cursorB.hiddenWhileDragging = true;
    p.noteCursor.index = marker->note->key();
    p.noteCursor.x = marker->note->x();
    p.noteCursor.y = marker->note->y();
    p.noteCursor.visible = true;
    movingMarker = marker;
    InvalidateTools(false);
    SetInteractionMode(kModeMoveNote, true);
}

// Cancelled and completed moves share the clean-up at the end, so the data cursors come back and
// movingMarker is cleared on every path, also after a refused target.
void GraphView::EndMoveNote(bool cancel) {
    GraphPane& p = *active;
    p.noteCursor.visible = false;
    GraphNoteMarker* m = movingMarker;
    if (!cancel && m && m->note) {
        const int pane = PaneOf(m);
        RunData* run = pane < 2 ? panes[pane].runNotes : nullptr;
        // Dropping the note on its own point is no move; without this test FindNote would find the
        // note itself and report the place as taken.
        if (run && p.noteCursor.index != m->note->key()) {
            if (run->FindNote(p.noteCursor.index)) {
                ShowMessageOkF(u"%s", GetUiText(texts::kTextTwoNotesCannotOccupy));
            } else {
                const float point[2] = {p.noteCursor.x, p.noteCursor.y};
                run->MoveNote(m->note, p.noteCursor.index, point);
                // Works out the marker's pixels again from the note's values, on the scales now in
                // use.
                PlaceNoteMarker(m->note, pane);
            }
        }
    }
    movingMarker = nullptr;
    InvalidateTools(false);
    p.cursorA.hiddenWhileDragging = p.cursorB.hiddenWhileDragging = false;
    notesRequest = true;
    InvalidateNotes();
}

// ---- the Coordinate Marker dialog

CoordinateMarkerDialog::CoordinateMarkerDialog(double px, double py, LoggerDataSource* s)
    : GraphFormPopup(GetUiText(texts::kTextCoordinateMarker), kPopupDefaultHeight, kCoordinateListId),
      x(px),
      y(py),
      source(s) {}

// Without a source the rows keep the general X and Y labels and the formats the dialog was made
// with. With one, column 0 names and formats the X row and column 1 the Y row, for the source's
// current run.
bool CoordinateMarkerDialog::OnCreate() {
    AddList();
    WString xLabel(GetUiText(texts::kTextX55)), yLabel(GetUiText(texts::kTextY));
    if (source) {
        xFormat = source->GetNumberFormat(0);
        yFormat = source->GetNumberFormat(1);
        const uint16_t run = source->GetCurrentRun();
        xLabel = source->GetColumnName(0, run);
        yLabel = source->GetColumnName(1, run);
    }
    auto* xRow = new FormItem(kRowX, xLabel.c_str());
    // The row is given the address of the dialog's own x, so the dialog must outlive its rows.
    xRow->BindDouble(&x, ToFormFormat(xFormat), 0, 0, 1.0, false);
    list->AddItem(xRow);
    auto* yRow = new FormItem(kRowY, yLabel.c_str());
    yRow->BindDouble(&y, ToFormFormat(yFormat), 0, 0, 1.0, false);
    list->AddItem(yRow);
    return PopupWindow::OnCreate();
}

}  // namespace fw
