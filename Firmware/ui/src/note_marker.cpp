// The note marker: its place on the data point, its looks by state, the bubble with the note's text, its
// keys, pointer and menu, and the edit that applies the note editor's text and sound to the note.
#include <algorithm>
#include <memory>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/hooks.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/volume.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

constexpr int kBubbleMaxLetters = 20;
constexpr int kBubbleLines = 3;
constexpr uint16_t kBubbleStyle = kEditFramed | kEditReadOnly;
constexpr int16_t kBubbleFont = 1;
constexpr const char16_t* kTemporaryPrefix = u"TEMP_";

// The file part of a qualified sound name.
const char16_t* FilePart(const WString& name) {
    // p moves past each backslash, so a name without one comes back whole and "a\b\c.wav" gives
    // "c.wav". The result points into name's own buffer and is valid only as long as that string
    // lives unchanged.
    const char16_t* p = name.c_str();
    for (const char16_t* q = p; *q; ++q)
        if (*q == u'\\') p = q + 1;
    return p;
}

}  // namespace

// Tests the file part alone, so a folder that starts with the prefix does not make a sound
// temporary. An empty name is not temporary, which lets Edit use a true result as proof that there
// is a file to delete or rename.
bool IsTemporaryNoteSound(const WString& name) {
    return !name.IsEmpty() && StartsWithName(FilePart(name), kTemporaryPrefix);
}

// An empty name would give the bare prefix, so callers check for a name before they open, play or
// delete the path.
WString NoteSoundPath(const WString& qualified) {
    WString path(u"\\\\__ram\\");
    path += qualified;
    return path;
}

// Both hooks run a modal popup and return when it has closed.
void InstallSignalGeneratorPopups() {
    MeasurementHooks& hooks = Hooks();
    hooks.runList = [](GuiStringList& rows, int preselected, uint32_t timeoutMs) -> int {
        PopupMenuWindow list;
        const GuiRect middle{kLcdWidth / 2, kLcdHeight / 2, 0, 0};
        return list.RunList(&rows, middle, 0, preselected, timeoutMs);
    };
    hooks.askNumber = [](const char16_t* prompt, int32_t min, int32_t max, int32_t& value) {
        NumberInputPopup popup(prompt, value, 0, kButtonOk | kButtonCancel, kEditStyleNumber, 1);
        if (popup.DoModal() != kButtonOk) return false;
        const double v = popup.GetValue();
        // The range is checked on the double, before the cast, so a huge entry is refused instead
        // of overflowing int32_t. The cast drops a fraction: 7.9 becomes 7, while 10.5 with a max
        // of 10 is refused. On refusal or cancel, value keeps what it had.
        if (v < min || v > max) return false;
        value = int32_t(v);
        return true;
    };
}

// Report runs last, so the first snapshot is taken of a marker that already has its place. The
// owner can therefore be called back while the marker is still being constructed.
NoteMarkerControl::NoteMarkerControl(NoteMarkerOwner* owner, uint16_t id, uint16_t x, uint16_t y, DataNote* note)
    : GuiControl(id), owner_(owner), note_(note), anchorX_(x), anchorY_(y) {
    focusable = 1;
    state = 0;
    if (note_) note_->changeListeners.Add(this, &NoteMarkerControl::NoteChanged);
    Place();
    Report();
}

// The flag goes up first, so a Draw during teardown does nothing. The listener must come off
// because the note can outlive the marker and would call a dead object. After DeleteNote note_ is
// null and the listener is already gone.
NoteMarkerControl::~NoteMarkerControl() {
    destroying_ = true;
    if (note_) note_->changeListeners.Remove(this, &NoteMarkerControl::NoteChanged);
    if (bubble_) DeleteTextEdit(bubble_.release());
}

// The bubble gets its new text, then a new size, since another text may need more or fewer lines.
// Draw follows because the change may also have been the flag, which decides whether the bubble
// shows at all.
void NoteMarkerControl::NoteChanged(void* self, void*, void*) {
    auto* m = static_cast<NoteMarkerControl*>(self);
    if (m->bubble_) {
        m->bubble_->SetText(m->GetShownText().c_str(), false, false, false);
        m->PlaceBubble();
        m->bubble_->SetRect(m->bubbleRect_);
    }
    m->Draw();
    m->Report();
}

// Right and bottom lie one past the last pixel: x 10 with width 16 gives 26.
MarkerRect NoteMarkerControl::Rect() const {
    return {rect.x, rect.y, int16_t(rect.x + rect.width), int16_t(rect.y + rect.height)};
}

// PlaceBubble keeps bubbleRect_ up to date even when no bubble exists, so this is also the place
// where one would appear.
MarkerRect NoteMarkerControl::SecondRect() const {
    const GuiRect& b = bubbleRect_;
    return {b.x, b.y, int16_t(b.x + b.width), int16_t(b.y + b.height)};
}

// The marker's rectangle must be set first, because PlaceBubble measures the room to its left and
// right.
void NoteMarkerControl::Place() {
    rect = {int16_t(anchorX_ - kLeftOffset), int16_t(anchorY_ - kTail - kFrame), kWidth, kHeight};
    PlaceBubble();
}

// The widest run of up to 20 letters "A" that fits on the wider side, three lines high, shrunk to the
// text; right of the marker when it fits there, else left; raised to stay inside the window.
void NoteMarkerControl::PlaceBubble() {
    const GuiWindow* w = CurrentWindow();
    const int clientWidth = w ? w->client.width : kLcdWidth;
    const int clientHeight = w ? w->client.height : kLcdHeight;
    const int right = clientWidth - (rect.x + rect.width) - kFrame;
    const int left = rect.x - kFrame;
    const int room = std::max(left, right);
    GuiCanvas measure;
    measure.SelectFont(kBubbleFont);
    const int inset = TextEditControl::DefaultInsetX(), topInset = TextEditControl::DefaultInsetY();
    // With letters 6 wide, an inset of 2 and a room of 100, n letters need 6n + 4: 16 letters give
    // 100 and fit, 17 give 106 and end the loop, so width is 100. If not even one letter fits,
    // width stays 0.
    int width = 0;
    std::u16string letters;
    for (int n = 1; n <= kBubbleMaxLetters; ++n) {
        letters.push_back(u'A');
        const int needed = measure.TextWidth(letters.c_str()) + 2 * inset;
        if (needed > room) break;
        width = needed;
    }
    const int height = kBubbleLines * measure.GetFontHeight() + 2 * kFrame + 2 * topInset;
    GuiRect r = FitTextRect({0, 0, int16_t(width), int16_t(height)}, GetShownText().c_str(), kBubbleFont);
    // The fitted text gains its frame here, and a text of more than three lines is cut to the
    // three-line height.
    r.height = int16_t(std::min<int>(height, r.height + 2 * kFrame));
    const int rightX = rect.x + rect.width;
    // In a client area 320 wide, a bubble of 80 fits right of a marker that ends at 200. For one
    // that ends at 260 it would reach 340, so it goes to the left, its right edge touching the
    // marker.
    r.x = int16_t(rightX + r.width <= clientWidth ? rightX : rect.x - r.width);
    r.y = rect.y;
    if (r.y + r.height > clientHeight) r.y = int16_t(clientHeight - r.height);
    bubbleRect_ = r;
}

// Compare alone only looks; the snapshot is renewed by Report at the end. A move that leaves
// nothing changed against the last report costs no drawing and no call to the owner.
void NoteMarkerControl::MoveTo(uint16_t x, uint16_t y) {
    if (x == anchorX_ && y == anchorY_) return;
    anchorX_ = x;
    anchorY_ = y;
    Place();
    if (bubble_) bubble_->SetRect(bubbleRect_);
    if (!reported_.Compare(*this).Any()) return;
    Draw();
    Report();
}

// The note's flag keeps the text up in every state; without it the text shows in states 3 and 4
// only.
bool NoteMarkerControl::TextShown() const { return state == 3 || state == 4 || (note_ && note_->flag()); }

// Draw also creates and deletes the bubble, through ShowBubble and HideBubble. SetState does not
// draw, so the key and pointer handlers call Draw after it to bring the bubble in line with the
// new state.
void NoteMarkerControl::Draw() {
    if (destroying_ || !CurrentWindow()) return;
    GuiCanvas* c = DrawingCanvas();
    if (!c) return;
    c->SetBackColor(0);
    c->EraseRect(rect);
    const uint16_t bitmap = state >= 3 ? kSelectedBitmap : kNormalBitmap;
    if (state == 2) {
        c->SetPenColor(3);
        c->DrawRect(rect);
        c->SetPenColor(1);
        c->FillRect({int16_t(rect.x + 1), int16_t(rect.y + 1), int16_t(rect.width - 2), int16_t(rect.height - 2)});
    }
    const uint8_t* record = FindBitmap(bitmap);
    // The bitmap's height is stored low byte first: 24 and 0 mean 24, and 16 stands in if the
    // record is missing. It centres the bitmap: 16 high in a rectangle of 24 starts 4 pixels down.
    const int h = record ? record[8] | (record[9] << 8) : 16;
    c->DrawBitmap(bitmap, rect.x, rect.y + (rect.height - h) / 2, state == 4, false, 3);
    if (TextShown())
        ShowBubble(*c);
    else
        HideBubble();
}

// The bubble is made on first showing, placed afresh for the text of that moment. One that exists
// is just redrawn; NoteChanged and Edit keep its text current.
void NoteMarkerControl::ShowBubble(GuiCanvas& c) {
    textHidden_ = 0;
    if (!bubble_) {
        PlaceBubble();
        bubble_ = std::make_unique<TextEditControl>(bubbleRect_, 0, GetShownText().c_str(), kBubbleStyle, kBubbleFont,
                                                    false, &c);
        bubble_->frameKind = 2;
        bubble_->state = kStateNormal;
    }
    bubble_->Draw();
}

// The pixels are cleared while a canvas is at hand, but the edit control is deleted either way.
// Its pointer is released to DeleteTextEdit, so the unique_ptr does not delete it a second time.
void NoteMarkerControl::HideBubble() {
    textHidden_ = 1;
    if (!bubble_) return;
    if (GuiCanvas* c = DrawingCanvas()) {
        c->SetBackColor(0);
        c->EraseRect(bubbleRect_);
    }
    DeleteTextEdit(bubble_.release());
}

// Text wins over sound. A missing note reads the same as one with neither.
WString NoteMarkerControl::GetShownText() const {
    if (note_ && !note_->text().IsEmpty()) return note_->text();
    const bool sound = note_ && !note_->soundFile().IsEmpty();
    return WString(GetUiText(sound ? texts::kTextAudioOnly : texts::kTextEmpty));
}

// Compare must come before Take, or there would never be a difference. Take comes before the owner
// is told, so a Report caused by the owner's reaction does not announce the same change again.
void NoteMarkerControl::Report() {
    const MarkerSnapshot::Changes what = reported_.Compare(*this);
    reported_.Take(*this);
    if (owner_ && what.Any()) owner_->Changed(this, what);
}

// Asks the generator alone and does not check that the sound it plays is this note's.
bool NoteMarkerControl::Playing() const {
    const SignalGenerator* g = CurrentSignalGenerator();
    return g && g->IsPlaying();
}

// The inactivity timeout is set to 0 for the playback; OnPlaying sets the focus timeout when
// playing ends with the marker still in state 3.
void NoteMarkerControl::Play() {
    SignalGenerator* g = CurrentSignalGenerator();
    if (!g || !note_ || note_->soundFile().IsEmpty()) return;
    App().SetInactivityTimeout(0);
    g->PlayWave(NoteSoundPath(note_->soundFile()).c_str(), this);
}

void NoteMarkerControl::OnPlaying(bool started) {
    if (!started && state == 3) App().SetInactivityTimeout(kFocusTimeoutMs);
}

// Both sound checks need the old state, so they run before the base class takes the new one. Going
// from 0 to 3 plays the note's sound; 4 to 3, as after a pointer release, does not. Leaving 3
// stops a playing sound. Playing() is also the null check for the generator used after it.
void NoteMarkerControl::SetState(int32_t s) {
    if (s == state) return;
    previousState_ = state;
    if (s == 3 && state == 0 && note_ && !note_->soundFile().IsEmpty()) Play();
    if (state == 3 && s != 3 && Playing()) CurrentSignalGenerator()->StopSound();
    GuiControl::SetState(s);
    Report();
}

bool NoteMarkerControl::OnKeyDown(uint16_t key, uint16_t) {
    SignalGenerator* g = CurrentSignalGenerator();
    switch (key) {
        case kKeyNote:
            SetState(3);
            Draw();
            // The command is posted, not run here, so the menu's own event loop does not start
            // inside the key handler.
            Kernel().events.Post(kEventCommand, id, 0);
            return true;
        case kKeyPlus:
        case kKeyMinus:
            // When nothing plays, plus and minus are left unhandled for others to use.
            if (!g || !Playing()) return false;
            g->SetVolume(g->volume() + (key == kKeyPlus ? 1 : -1));
            return true;
        case kKeyBackspace: DeleteNote(); return true;
        default: return false;
    }
}

bool NoteMarkerControl::OnKeyUp(uint16_t key) {
    if (key != kKeyNote) return false;
    SetState(4);
    Draw();
    return true;
}

bool NoteMarkerControl::OnPointerDown(int16_t, int16_t, uint16_t) {
    SetState(4);
    Draw();
    return true;
}

// State 4 is what OnPointerDown sets, so a release in another state is not taken as a click.
bool NoteMarkerControl::OnPointerUp(int16_t, int16_t) {
    if (state != 4) return false;
    SetState(3);
    Draw();
    Kernel().events.Post(kEventCommand, id, 0);
    return true;
}

// The marker's rectangle is relative to the window's client area, while the menu is placed on the
// screen.
GuiRect NoteMarkerControl::ScreenRect() const {
    GuiRect r = rect;
    if (const GuiWindow* w = CurrentWindow()) {
        r.x = int16_t(r.x + w->client.x);
        r.y = int16_t(r.y + w->client.y);
    }
    return r;
}

int16_t NoteMarkerControl::RunMenu() {
    GuiStringList rows;
    rows.AddRow(GetUiText(texts::kTextEditNote), 1087, 0, kNoteEdit);
    rows.AddRow(GetUiText(texts::kTextAlwaysShowText), 1088, 0, kNoteAlwaysShow,
                kRowCheckStyle | (note_ && note_->flag() ? intptr_t(kRowChecked) : intptr_t(0)));
    if (note_ && !note_->soundFile().IsEmpty()) {
        if (Playing())
            rows.AddRow(GetUiText(texts::kTextStopAudioNote), 1098, 0, kNoteStop);
        else
            rows.AddRow(GetUiText(texts::kTextPlayAudioNote), 1096, 0, kNotePlay);
    }
    rows.AddRow(GetUiText(texts::kTextDeleteNote), 1092, 0, kNoteDelete);
    // Rows from this index on are the owner's. With a sound the marker has 4 rows of its own, so
    // row 4 is the owner's first; without one it is row 3.
    const int own = rows.GetCount();
    if (owner_) owner_->AddMenuItems(this, rows);
    PopupMenuWindow list;
    const int16_t row = list.RunList(&rows, ScreenRect(), kListIcons | kListChecks, 0, kMenuTimeoutMs);
    if (row < 0 || row >= rows.GetCount()) return -1;
    const auto command = int16_t(rows.GetRowValue(row, 1));
    // If the owner declines its row, the command goes back to OnCommand like one of the marker's
    // own.
    if (row >= own && owner_ && owner_->HandleMenuResult(this, command, row)) return kNoteOwnerHandled;
    return command;
}

bool NoteMarkerControl::OnCommand() {
    switch (RunMenu()) {
        case kNoteEdit: Edit(); break;
        case kNoteDelete: DeleteNote(); break;
        case kNoteAlwaysShow:
            if (note_) note_->SetFlag(note_->flag() ? 0 : 1);
            break;
        case kNotePlay: Play(); break;
        case kNoteStop:
            if (Playing()) CurrentSignalGenerator()->StopSound();
            break;
        default: break;
    }
    return true;
}

void NoteMarkerControl::DeleteNote() {
    if (!note_ || !note_->owner()) return;
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    if (ShowMessageYesNoF(u"%s", GetUiText(texts::kTextAreYouSureYou616)) != kButtonYes) return;
    DataNote* note = note_;
    // The marker lets go of the note before RemoveNote, since its destructor would otherwise reach
    // for a note that is already deleted. The local pointer keeps the note in reach for the call.
    note_->changeListeners.Remove(this, &NoteMarkerControl::NoteChanged);
    note_ = nullptr;  // the run deletes it
    note->owner()->RemoveNote(note->key());
}

// The editor works on its own text and sound name, and the note changes only after OK.
void NoteMarkerControl::Edit() {
    if (!note_) return;
    NoteEditorPopup editor(note_->text(), note_->soundFile());
    editor.noteNumber = note_->number();
    const int16_t answer = editor.DoModal();
    const bool soundChanged = !SameName(editor.soundFile.c_str(), note_->soundFile().c_str());
    if (answer != kButtonOk) {
        // A recording made in the cancelled editor would be left behind with no note using it. An
        // unchanged sound is kept even if its name is temporary.
        if (soundChanged && IsTemporaryNoteSound(editor.soundFile)) DeletePath(NoteSoundPath(editor.soundFile).c_str());
        return;
    }
    if (soundChanged) {
        // If the editor's sound was removed, its name is empty: the old file is deleted here, the
        // temporary test fails, and the note is given the empty name.
        if (!note_->soundFile().IsEmpty()) DeletePath(NoteSoundPath(note_->soundFile()).c_str());
        WString taken = editor.soundFile;
        if (IsTemporaryNoteSound(taken)) {
            const WString final = MakeNoteSoundName(note_->number(), false);
            FileStream file;
            // If the file cannot be opened or renamed, taken keeps the temporary name, so the note
            // still points at the recording.
            if (file.Open(NoteSoundPath(taken).c_str()) && file.Rename(final.c_str()))
                taken = QualifyNoteSoundName(final);
        }
        note_->SetSoundFile(taken);
    }
    const WString text = editor.GetText();
    if (!(text == note_->text())) note_->SetText(text);
    if (bubble_) {
        bubble_->SetText(GetShownText().c_str(), false, false, false);
        PlaceBubble();
        bubble_->SetRect(bubbleRect_);
    }
    Draw();
    Report();
}

}  // namespace fw
