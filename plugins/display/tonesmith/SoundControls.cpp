// Tonesmith's controls: the table of bitmap buttons, handles and frequency readouts, which of them exist
// and show for the settings, voice selection and count, the layout of the display and its paint.
#include <algorithm>
#include <new>

#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "datamodel/manager/UiServices.h"
#include "display/DisplayBase.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/window.h"

namespace tt = tonesmith_texts;
using platform::Rect;
using namespace soundkit;

namespace {
// Keeps the display's controls in one table indexed by entry number and decides which exist, which
// show and where they lie. CreateControls allocates what the settings ask for, SetUpControls gives
// each its bitmaps, and RefreshControls shows or hides them and calls SetRect, which lays
// everything out; Draw paints the result. SetVoiceCount runs create, set up and refresh in that
// order, because each step works on what the one before left in the table and the settings. An
// entry may be null, meaning that there is no such control, so each use tests for it.
struct ButtonRow {
    uint16_t down, up, hover, disabled;
    bool transparent;
    int mode;
};
// Entries 0..12 and 18..31 (the buttons); 13..17 and 32..35 are not buttons.
const ButtonRow kButtons[Sound::kControls] = {{211, 210, 220, 0, true, 0},
                                              {214, 213, 212, 0, true, 0},
                                              {217, 216, 215, 0, true, 0},
                                              {209, 219, 218, 0, true, 0},
                                              {223, 222, 232, 0, true, 0},
                                              {226, 225, 224, 0, true, 0},
                                              {229, 228, 227, 0, true, 0},
                                              {221, 231, 230, 0, true, 0},
                                              {315, 316, 317, 0, true, 0},
                                              {320, 319, 329, 0, true, 0},
                                              {323, 322, 321, 0, true, 0},
                                              {326, 325, 324, 0, true, 0},
                                              {318, 328, 327, 0, true, 0},
                                              {},
                                              {},
                                              {},
                                              {},
                                              {},
                                              {301, 300, 310, 313, true, 2},
                                              {305, 304, 303, 302, true, 2},
                                              {309, 308, 307, 306, true, 2},
                                              {250, 249, 248, 0, true, 2},
                                              {293, 297, 296, 0, false, 2},
                                              {263, 262, 261, 0, false, 2},
                                              {266, 265, 264, 0, false, 2},
                                              {284, 268, 267, 0, false, 2},
                                              {272, 271, 270, 0, false, 2},
                                              {257, 286, 285, 0, false, 2},
                                              {283, 280, 279, 0, false, 2},
                                              {278, 277, 276, 0, false, 2},
                                              {275, 274, 273, 0, false, 2},
                                              {295, 294, 298, 0, false, 2},
                                              {},
                                              {},
                                              {},
                                              {}};
// One row for each drag handle, read at entry - kFrequencyHandle. The rows must therefore stand in
// the order of the handle entries, and that range must not grow beyond the four rows.
struct HandleRow {
    uint16_t drag, normal, hover;
    int orientation, side, offsetX, offsetY;
};
const HandleRow kHandles[4] = {{256, 252, 251, 0, 0, 10, 3},
                               {245, 254, 253, 0, 0, 10, 3},
                               {247, 246, 255, 1, 2, 35, 5},
                               {299, 314, 312, 0, 0, 3, 17}};
// One picture for each voice, passed as both the normal and the hover picture of its label, so
// hovering does not change how the label looks. The disabled picture, 292, is shared by all four.
const uint16_t kLabelImages[4] = {282, 258, 259, 260};

// These ranges match the filled rows of kButtons. An entry that is moved or added has to be
// changed in both places, or SetUpControls would create a button from an empty row.
bool IsButtonEntry(int e) { return (e >= 0 && e <= 12) || (e >= 18 && e <= 31); }
bool IsHandleEntry(int e) { return e >= Sound::kFrequencyHandle && e <= Sound::kPhaseHandle; }
bool IsLabelEntry(int e) { return e >= Sound::kLabel && e < Sound::kControls; }
}  // namespace

// A bitmap with the selected voice's frequency written on it.
class FrequencyLabel final : public ImageControl {
public:
    // Takes the width from the first two pictures and the height from the first and third, with 10
    // in place of a picture that did not load. The result of LoadImages is handed back to the
    // caller, but the set-up is finished in either case.
    bool Create(uint16_t first, uint16_t second, uint16_t third, bool transparentImages, int offsetX, int offsetY,
                int boxW, int boxH, platform::gui::Window* window) {
        owner = window;
        transparent = transparentImages;
        const uint16_t ids[4] = {first, second, third, 0};
        int w = 10, h = 10;
        const bool missing = LoadImages(ids, images, keys, transparent, &w, &h);
        width = std::max(images[0].IsNull() ? 10 : images[0].Width(), images[1].IsNull() ? 10 : images[1].Width());
        height = std::max(images[0].IsNull() ? 10 : images[0].Height(), images[2].IsNull() ? 10 : images[2].Height());
        offset = {offsetX, offsetY};
        boxWidth = boxW;
        // Must be set before SetPosition, which builds the text box from it. With a box height of
        // 18 and a descent of 4 it becomes 14; for a label at y = 100 and an offset of 6 the box
        // then ends at 120, and Draw puts the text at 117.
        boxHeight = boxH - surface.GetFontDescent();
        SetPosition(10, 10);
        return missing;
    }
    // Picture and text box are computed together from the same corner, so a label has to be moved
    // through here for its text to follow.
    void SetPosition(int x, int y) override {
        area = {x, y, x + width, y + height};
        textBox = {x + offset.x, y + offset.y, x + offset.x + boxWidth, y + offset.y + boxHeight};
    }
    // Answers true only for a press on a shown and enabled label. The press changes no state; it
    // just causes a repaint.
    bool MouseButton(int, int down, int, int x, int y) override {
        if (hidden || !enabled || down != 1 || !HitTest(x, y)) return false;
        Invalidate();
        return true;
    }
    // The right and bottom edges count as inside, so a label 59 wide answers for 60 columns.
    bool HitTest(int x, int y) override {
        return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
    }
    // The hover picture needs both hover and armed, and armed is set again once the pointer is off
    // the label. A repaint is asked for only when hover changes, so moves within the label cost
    // nothing. The answer is false even over the label.
    bool MouseMove(int, int x, int y) override {
        const bool was = hover;
        hover = HitTest(x, y);
        if (!hover) armed = true;
        if (was != hover && armed) Invalidate();
        return false;
    }
    void Draw(platform::gui::DeviceContext& dc) override {
        if (hidden) return;
        // A disabled label shows its third picture and returns before the text, so no frequency is
        // written on it.
        if (!enabled) {
            DrawBitmap(dc, images[2], keys[2], transparent, area.left, area.top);
            return;
        }
        const int which = hover && armed ? 1 : 0;
        DrawBitmap(dc, images[which], keys[which], transparent, area.left, area.top);
        // ApplyAppearance is not passed a device context, so the surface is given this one first.
        // The transparent background mode keeps the picture visible between the letters.
        surface.SetCurrentDC(&dc);
        surface.ApplyAppearance(15);
        dc.SetBkMode(platform::gui::TRANSPARENT);
        dc.SetTextColor(0);
        DrawTextAt(dc, textBox.left, textBox.bottom - 3, text);
    }
    void SetText(const WString& t) {
        text = t;
        Invalidate();
    }
    const WString& Text() const { return text; }
    int Width() const { return width; }
    int Height() const { return height; }

private:
    platform::gui::Bitmap images[4];
    COLORREF keys[4] = {};
    bool transparent = false;
    int width = 10, height = 10, boxWidth = 59, boxHeight = 18;
    platform::Point offset{9, 6};
    Rect textBox{};
    WString text;
};

// The cast is unchecked, so the entry's range is tested first: a handle or label entry gives null
// and not a wrongly typed pointer. Null also comes back for a button that was not made.
ImageButton* Sound::Button(int entry) const {
    return IsButtonEntry(entry) ? static_cast<ImageButton*>(controls[entry]) : nullptr;
}
DragHandle* Sound::Handle(int entry) const {
    return IsHandleEntry(entry) ? static_cast<DragHandle*>(controls[entry]) : nullptr;
}

// Fills only entries that are still null, so it can run again after a change of settings and keeps
// the controls already there. It allocates and nothing more; SetUpControls has to follow before
// the new controls have pictures. The answer is true on failure.
bool Sound::CreateControls() {
    bool failed = false;
    // The entry number alone picks the class, by the same ranges that Button and Handle rely on
    // for their casts. Once failed is set the lambda does nothing, so the loops below need no
    // checks of their own.
    auto make = [&](int e) {
        if (failed || controls[e]) return;
        ImageControl* c = nullptr;
        if (IsHandleEntry(e))
            c = new (std::nothrow) DragHandle;
        else if (IsLabelEntry(e))
            c = new (std::nothrow) FrequencyLabel;
        else
            c = new (std::nothrow) ImageButton;
        if (!c) failed = true;
        controls[e] = c;
    };
    make(kPlay);
    // A voice's entry is the base plus its index: with two voices and both flags on, kSelect,
    // kSelect + 1, kOnOff and kOnOff + 1 are made.
    for (int v = 0; v < settings.voiceCount; ++v) {
        if (settings.showSelectButtons) make(kSelect + v);
        if (settings.showOnOffButtons) make(kOnOff + v);
    }
    if (settings.showRangeButtons)
        for (int i = 0; i < 4; ++i) make(kRange + i);
    // The keys live in keyboardRows and not in the table, so make cannot be used and its two
    // checks, for an earlier failure and for an existing control, are repeated here.
    if (settings.mode == kKeyboard)
        for (KeyboardRow& row : keyboardRows)
            for (ImageButton*& key : row.keys)
                if (!failed && !key) failed = !(key = new (std::nothrow) ImageButton);
    if (settings.mode == kSynthesizer) {
        // One setting governs both handles. Both are made, and RefreshControls shows the one that
        // fits the view.
        if (settings.showFrequencyHandle) make(kFrequencyHandle), make(kDistanceHandle);
        if (settings.showAmplitudeHandle) make(kAmplitudeHandle);
        if (settings.showPhaseHandle) make(kPhaseHandle);
        if (settings.showShapeButtons)
            for (int e = kPureTone; e <= kExport; ++e) make(e);
        if (settings.showFrequencyPanel) {
            if (settings.showOctaveButtons) make(kHalve), make(kDouble);
            if (settings.showStepButtons)
                for (int e = kStep; e < kStep + 8; ++e) make(e);
            for (int v = 0; v < settings.voiceCount; ++v) make(kLabel + v);
        }
    }
    if (failed && services) {
        MessageOptions options{};
        // The counts include the ending zero: two letters and a zero make 3, six letters and a
        // zero make 7.
        std::copy_n(u"OK", 3, options.button1);
        std::copy_n(u"CANCEL", 7, options.button2);
        services->ShowMessage(DisplayBase::LoadText(tt::kTextNoControls).c_str(), 3, &options, 0);
    }
    return failed;
}

// Calls Create on old controls as well as new ones, so state that has to survive must be saved
// round the call, as is done for a button's down state. In keyboard mode, synthesizer controls
// left in the table are passed over and keep the set-up they had.
void Sound::SetUpControls() {
    const bool keyboard = settings.mode == kKeyboard;
    if (keyboard) SetUpKeyboard();
    for (int e = 0; e < kControls; ++e) {
        ImageControl* c = Control(e);
        if (!c) continue;
        // Keyboard mode has the play and range buttons only.
        if (keyboard && e != kPlay && (e < kRange || e >= kRange + 4)) continue;
        if (IsButtonEntry(e)) {
            const ButtonRow& b = kButtons[e];
            // Made again when voices come or go: a button that is down (play, a voice) stays down.
            auto* button = static_cast<ImageButton*>(c);
            const bool wasDown = button->IsDown();
            button->Create(b.down, b.up, b.hover, b.disabled, b.transparent, b.mode, surface.window);
            button->SetDown(wasDown);
        } else if (IsHandleEntry(e)) {
            const HandleRow& h = kHandles[e - kFrequencyHandle];
            static_cast<DragHandle*>(c)->Create(h.drag, h.normal, h.hover, 0, h.orientation, h.side, h.offsetX,
                                                h.offsetY, true, surface.window);
        } else if (IsLabelEntry(e)) {
            static_cast<FrequencyLabel*>(c)->Create(kLabelImages[e - kLabel], kLabelImages[e - kLabel], 292, false, 9,
                                                    6, 59, 18, surface.window);
        }
    }
}

void Sound::DestroyControls() {
    for (int e = 0; e < kControls; ++e) {
        // ClearControlTable leaves out the same entry; the two must agree on which one is not
        // handled as a control.
        if (e == kRangeIndexEntry) continue;
        delete controls[e];
        // Set to null so that CreateControls, which fills only null entries, can make the control
        // again, and so that a second call here deletes nothing twice.
        controls[e] = nullptr;
    }
    for (KeyboardRow& row : keyboardRows)
        for (ImageButton*& key : row.keys) {
            delete key;
            key = nullptr;
        }
}

// Drops the pointers without deleting anything. Run on a table that still owns controls it would
// leak them; DestroyControls is the one that frees.
void Sound::ClearControlTable() {
    for (int e = 0; e < kControls; ++e)
        if (e != kRangeIndexEntry) controls[e] = nullptr;
    for (KeyboardRow& row : keyboardRows)
        for (ImageButton*& key : row.keys) key = nullptr;
}

// Changes settings as well as visibility. The voice panel flag is turned on each time and goes off
// only for a single voice in synthesizer mode outside the spectrum view, and in synthesizer mode
// the select and on/off flags follow from the voice count. Values a caller gave these flags before
// the call do not survive it.
void Sound::RefreshControls() {
    if (ImageControl* c = Control(kPlay)) c->Show();
    settings.showVoicePanel = true;
    if (settings.mode == kKeyboard)
        for (KeyboardRow& row : keyboardRows)
            for (ImageButton* key : row.keys)
                if (key) key->Show();
    if (settings.mode == kSynthesizer) {
        settings.showSelectButtons = settings.showOnOffButtons = true;
        if (settings.voiceCount == 1) {
            settings.showSelectButtons = settings.showOnOffButtons = false;
            if (settings.view != kSpectrumView) settings.showVoicePanel = false;
            // A single voice has no on/off button, so one that was switched off earlier could not
            // be switched on again by the user.
            generator.SetVoiceOn(0, true);
        }
        RefreshVoiceButtons();
        // Works only on controls that exist: a flag turned on without a run of CreateControls
        // shows nothing.
        auto show = [&](int e, bool on) {
            if (ImageControl* c = Control(e)) on ? c->Show() : c->Hide();
        };
        // The distance handle replaces the frequency handle only in the distance view and only if
        // it was made. Otherwise the frequency handle stays, so the two are not shown at once.
        const bool distanceHandle = settings.view == kDistanceView && Control(kDistanceHandle);
        show(kFrequencyHandle, settings.showFrequencyHandle && !distanceHandle);
        show(kDistanceHandle, settings.showFrequencyHandle && distanceHandle);
        show(kAmplitudeHandle, settings.showAmplitudeHandle);
        show(kPhaseHandle, settings.showPhaseHandle);
        for (int e = kPureTone; e <= kExport; ++e) show(e, settings.showShapeButtons);
        show(kHalve, settings.showFrequencyPanel && settings.showOctaveButtons);
        show(kDouble, settings.showFrequencyPanel && settings.showOctaveButtons);
        for (int e = kStep; e < kStep + 8; ++e) show(e, settings.showFrequencyPanel && settings.showStepButtons);
    }
    if (settings.showRangeButtons)
        for (int i = 0; i < 4; ++i)
            if (ImageControl* c = Control(kRange + i)) c->Show();
    RefreshVoiceButtons();
    // The layout comes after all the changes above, because SetRect reads the flags to decide how
    // much room each group gets.
    Rect r = displayRect;
    SetRect(&r);
    Invalidate(displayRect);
}

// The labels of all voices lie on the same spot, so they are all hidden first, then all given
// their text, and at the end only the selected voice's label is shown.
void Sound::RefreshVoiceButtons() {
    for (int v = 0; v < settings.voiceCount; ++v) {
        if (settings.showFrequencyPanel)
            if (ImageControl* c = Control(kLabel + v)) c->Hide();
        if (settings.showSelectButtons)
            if (ImageControl* c = Control(kSelect + v)) c->Hide();
        if (settings.showOnOffButtons)
            if (ImageControl* c = Control(kOnOff + v)) c->Hide();
    }
    for (int v = 0; v < settings.voiceCount; ++v) {
        if (settings.showFrequencyPanel)
            if (auto* l = static_cast<FrequencyLabel*>(Control(kLabel + v))) {
                WString text;
                text.SetDouble(generator.GetFrequency(v), 1, false);
                l->SetText(text + DisplayBase::LoadText(tt::kTextHertz));
            }
        if (settings.showOnOffButtons) {
            if (ImageButton* b = Button(kOnOff + v)) {
                b->SetDown(generator.IsVoiceOn(v));
                b->Show();
            }
            if (ImageControl* c = Control(kSelect + v)) c->Show();
        }
    }
    if (settings.showFrequencyPanel)
        if (ImageControl* c = Control(kLabel + settings.selectedVoice)) c->Show();
}

// Rewrites just the selected voice's text and leaves visibility alone, unlike RefreshVoiceButtons.
// The labels are the last entries of the table, and the clamp to 0..3 keeps the index from running
// past its end.
void Sound::UpdateFrequencyLabel() {
    if (!settings.showFrequencyPanel) return;
    if (auto* l = static_cast<FrequencyLabel*>(Control(kLabel + std::clamp(settings.selectedVoice, 0, 3)))) {
        WString text;
        text.SetDouble(generator.GetFrequency(settings.selectedVoice), 1, false);
        l->SetText(text + DisplayBase::LoadText(tt::kTextHertz));
    }
}

// An index out of range selects voice 0 and is not refused. The buttons act as a group: all are
// released and then one is pressed. The loop covers four voices and not voiceCount, so buttons
// left from voices that have since gone are released too.
void Sound::SelectVoice(int voice) {
    if (voice < 0 || voice >= settings.voiceCount) voice = 0;
    settings.selectedVoice = voice;
    if (settings.mode == kSynthesizer) {
        for (int v = 0; v < 4; ++v) {
            if (ImageControl* c = Control(kLabel + v)) c->Hide();
            if (ImageButton* b = Button(kSelect + v)) b->SetDown(false);
        }
        if (ImageControl* c = Control(kLabel + voice); c && settings.showFrequencyPanel) c->Show();
        if (ImageButton* b = Button(kSelect + voice)) b->SetDown(true);
    }
    Invalidate(voicePanelRect);
    if (settings.autoRange) FollowSelectedVoice();
}

// The count is held to 1..4, so 0 gives 1 and 9 gives 4. Settings and generator get the same
// number, and they get it before CreateControls runs, since its loops end at settings.voiceCount.
void Sound::SetVoiceCount(int n) {
    n = std::clamp(n, 1, 4);
    settings.voiceCount = n;
    generator.SetVoiceCount(n);
    // Buttons of voices that were not there yet.
    if (settings.mode == kSynthesizer) settings.showSelectButtons = settings.showOnOffButtons = n > 1;
    // Going from one voice to three, the flags have just been turned on, so this makes the missing
    // buttons of all three voices. If an allocation fails the set-up is skipped, but the rest of
    // the method still runs.
    if (!CreateControls()) SetUpControls();
    // Passing n - 1 lands on the last remaining voice: with index 3 selected and n = 2, index 1 is
    // taken. The old index would have made SelectVoice fall back to voice 0.
    if (settings.selectedVoice >= n) SelectVoice(n - 1);
    if (settings.mode == kKeyboard) ReleaseAllKeys();
    RefreshControls();
}

// ---- Layout -----------------------------------------------------------------------------------------------

namespace {
int Width(const Rect& r) { return r.right - r.left; }
int Height(const Rect& r) { return r.bottom - r.top; }
// An empty first rectangle counts as nothing. A box that starts as {} thus takes the first
// control's area exactly and is not stretched to the point (0, 0).
Rect Unite(const Rect& a, const Rect& b) {
    if (Width(a) <= 0 && Height(a) <= 0) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
}  // namespace

// Works in two passes. The groups are first placed near the top left corner to learn their sizes,
// the plot is then narrowed by the room they need, and after that each group goes to its final
// place. A null area answers 0 and changes nothing. Any return added after LockDC must unlock
// first.
Sound::HRESULT Sound::SetRect(Rect* area) {
    if (!area) return 0;
    surface.LockDC();
    displayRect = *area;
    const Rect& R = displayRect;
    // Margins of 1.5 percent in whole pixels: a width of 630 gives 9450 / 1000 = 9, a height of
    // 380 gives 5. Multiplying first matters, since 15 / 1000 alone would be 0 in integers.
    const int mx = Width(R) * 15 / 1000, my = Height(R) * 15 / 1000;
    Rect plot{PlotGeometry::FractionToX(0.015, R), PlotGeometry::FractionToY(0.015, R),
              PlotGeometry::FractionToX(0.985, R), PlotGeometry::FractionToY(0.985, R)};
    const int x0 = plot.left, y0 = plot.top, right985 = plot.right, bottom985 = plot.bottom;
    const bool synth = settings.mode == kSynthesizer;
    // Each group once at the origin, to learn its size.
    auto stack = [&](int first, int count, int gap, int x, int y) {
        Rect box{};
        for (int i = 0; i < count; ++i) {
            ImageControl* c = Control(first + i);
            // A missing control takes no room: y stays where it was and the next control closes
            // up.
            if (!c) continue;
            c->SetPosition(x, y);
            box = Unite(box, c->Area());
            y = c->Area().bottom + gap;
        }
        return box;
    };
    selectBox = stack(kSelect, settings.voiceCount, 3, x0, y0);
    // The on/off buttons round the play button: voices 1 and 4 indented above and below it, 2 and 3 beside it.
    auto placeOnOff = [&](int x, int y) {
        Rect box{};
        // With buttons 20 high and y starting at 0, the four tops are 0, 20, 65 and 85; the gap of
        // 25 before the third makes room for the play button.
        const int indents[4] = {35, 0, 0, 35};
        const int gaps[4] = {0, 0, 25, 0};
        for (int v = 0; v < settings.voiceCount; ++v)
            if (ImageControl* c = Control(kOnOff + v)) {
                y += gaps[v];
                c->SetPosition(x + indents[v], y);
                box = Unite(box, c->Area());
                y = c->Area().bottom;
            }
        return box;
    };
    onOffBox = placeOnOff(x0, y0);
    ImageControl* play = Control(kPlay);
    Rect playBox{};
    if (play) {
        play->SetPosition(0, 0);
        playBox = play->Area();
    }
    Rect rangeBox = stack(kRange, 4, 0, x0, y0);
    PlaceKeyboard(x0, y0);
    // The frequency panel, left to right.
    frequencyBox = {};
    {
        int x = x0;
        // Leaves x three pixels past the control just placed. A missing control leaves x alone, so
        // the row has no holes.
        auto place = [&](int e, int down) {
            if (ImageControl* c = Control(e)) {
                c->SetPosition(x, y0 + down);
                frequencyBox = Unite(frequencyBox, c->Area());
                x = c->Area().right + 3;
            }
        };
        if (synth && settings.showFrequencyPanel) {
            place(kHalve, 4);
            for (int i = 0; i < 4; ++i) place(kStep + i, 6);
            const int labelX = x;
            int widest = 0;
            for (int v = 0; v < 4; ++v)
                if (ImageControl* c = Control(kLabel + v)) {
                    // All four labels get the same x because only one shows at a time. The widest
                    // decides where the next button starts, so the row does not move when another
                    // voice is selected.
                    c->SetPosition(labelX, y0);
                    frequencyBox = Unite(frequencyBox, c->Area());
                    widest = std::max(widest, Width(c->Area()));
                }
            x = labelX + widest + 3;
            for (int i = 4; i < 8; ++i) place(kStep + i, 6);
            place(kDouble, 4);
        }
    }
    int shapeWidth = 10;
    for (int e = kPureTone; e <= kExport; ++e)
        if (ImageControl* c = Control(e)) shapeWidth = std::max(shapeWidth, Width(c->Area()));

    // The groups on the left share one strip, so the plot's left edge is the largest of their
    // needs and not the sum. That is why each step below takes a maximum.
    if (synth) {
        if (settings.showFrequencyPanel && Height(frequencyBox) > 0) plot.top = frequencyBox.bottom + my;
        if (settings.showOnOffButtons)
            plot.left = std::max(plot.left, static_cast<decltype(plot.left)>(onOffBox.right + Width(playBox) / 3 + mx));
        if (settings.showSelectButtons) plot.left = std::max(plot.left, selectBox.right + mx);
    }
    plot.left = std::max(plot.left, x0 + Width(playBox) + mx);
    if (settings.showRangeButtons && Height(rangeBox) > 0) {
        plot.left = std::max(plot.left, x0 + Width(rangeBox) + mx);
        plot.bottom = bottom985 - my - Height(rangeBox);
    }
    int H = 0;
    if (settings.showXAxis) {
        // 38 stays in force when no font height can be had. A font height of 12 gives 2 * 12 + 7 =
        // 31.
        H = 38;
        if (DrawSurface::GetAppearanceServices()) {
            int16_t h = 0;
            DrawSurface::GetAppearanceServices()->GetFontHeight(15, &h);
            if (h > 0) H = 2 * h + 7;
        }
        // The range buttons stand to the left of the axis and not above it, so the taller of the
        // two decides where the plot ends.
        plot.bottom = std::min(plot.bottom, bottom985 - H - my);
    }
    if (synth && settings.showShapeButtons) plot.right = right985 - shapeWidth - mx;
    plotRect = voicePanelRect = plot;
    if (settings.showVoicePanel) {
        // The voice panel takes the upper half and the plot the lower, each a margin away from the
        // middle. From top 10 to bottom 210 with a margin of 5, the panel is 10..105 and the plot
        // 115..210.
        const int middle = PlotGeometry::Midpoint(plot.top, plot.bottom);
        voicePanelRect.bottom = middle - my;
        plotRect.top = middle + my;
    }
    const int playMiddle = PlotGeometry::Midpoint(plotRect.top, plotRect.bottom);
    // The play button is centred on the plot's height, just left of it. It has to be placed before
    // the on/off buttons, which take their top from it.
    if (play) play->SetPosition(plotRect.left - mx - Width(playBox), playMiddle - Height(playBox) / 2);
    if (settings.showRangeButtons && Height(rangeBox) > 0)
        stack(kRange, 4, 0, plotRect.left - mx - Width(rangeBox), bottom985 - Height(rangeBox));
    if (synth) {
        if (settings.showOnOffButtons && Height(onOffBox) > 0) {
            const int left = x0 + (plotRect.left - x0 - Width(onOffBox)) / 2;
            // Starts one button height above the play button, so the first on/off button ends
            // where the play button begins. Without a play button the plot's top is the reference.
            const int top =
                (play ? play->Area().top : plotRect.top) - (Control(kOnOff) ? Height(Control(kOnOff)->Area()) : 0);
            onOffBox = placeOnOff(left, top);
        }
        if (settings.showSelectButtons && Height(selectBox) > 0) {
            const int left = x0 + (voicePanelRect.left - x0 - Width(selectBox)) / 2;
            const int top = voicePanelRect.top + (Height(voicePanelRect) - Height(selectBox)) / 2;
            stack(kSelect, settings.voiceCount, 3, left, top);
        }
    }
    // The three axes share one strip five pixels below the plot, as Draw paints only currentXAxis.
    // With the axis turned off H is 0 and the strip has no height.
    for (AxisScale* a : {&timeAxis, &frequencyAxis, &distanceAxis})
        a->rect = {plotRect.left, plotRect.bottom + 5, plotRect.right, plotRect.bottom + 5 + H};
    if (synth && settings.showShapeButtons) {
        shapeBox = {};
        const int middle = plotRect.right + mx + shapeWidth / 2;
        int y = voicePanelRect.top;
        for (int e : {kPureTone, kOddHarmonics, kHarmonics, kExport})
            if (ImageControl* c = Control(e)) {
                c->SetPosition(middle - Width(c->Area()) / 2, y);
                shapeBox = Unite(shapeBox, c->Area());
                y = c->Area().bottom + 3;
            }
    }
    if (synth && settings.showFrequencyPanel && Width(frequencyBox) > 0) {
        // The row is already spaced out, so it is moved as a whole. With the plot's middle at 400
        // and a row 300 wide starting at 100, dx is 400 - 150 - 100 = 150. The box is moved by the
        // same amount so that it still encloses the controls.
        const int dx =
            PlotGeometry::Midpoint(plotRect.left, plotRect.right) - Width(frequencyBox) / 2 - frequencyBox.left;
        for (int e = kHalve; e <= kDouble; ++e)
            if (ImageControl* c = Control(e)) c->SetPosition(c->Area().left + dx, c->Area().top);
        for (int v = 0; v < 4; ++v)
            if (ImageControl* c = Control(kLabel + v)) c->SetPosition(c->Area().left + dx, c->Area().top);
        frequencyBox.left += dx, frequencyBox.right += dx;
    }
    if (settings.mode == kKeyboard) {
        const int w = Width(keyboardRect), h = Height(keyboardRect);
        PlaceKeyboard(PlotGeometry::Midpoint(voicePanelRect.left, voicePanelRect.right) - w / 2,
                      PlotGeometry::Midpoint(voicePanelRect.top, voicePanelRect.bottom) - h / 2);
    }
    // Run last, when the plot, panel and axis rectangles have their final values.
    UpdateAxes();
    PlaceHandles();
    surface.UnlockDC();
    return 0;
}

// ---- Paint ------------------------------------------------------------------------------------------------

void Sound::DrawHandles() {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc || settings.mode != kSynthesizer) return;
    const int saved = dc->SaveDC();
    const Rect& clip = settings.showVoicePanel ? voicePanelRect : plotRect;
    // A clip rectangle leaves out its right and bottom edges, so one pixel is added to let handles
    // and lines reach the last column and row. RestoreDC below takes the clip off again.
    dc->IntersectClipRect({clip.left, clip.top, clip.right + 1, clip.bottom + 1});
    surface.ApplyAppearance(15);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleInvertDotted));
    if (settings.showFrequencyHandle) {
        if (DragHandle* h = Handle(kFrequencyHandle)) h->Draw(*dc);
        if (DragHandle* h = Handle(kDistanceHandle)) h->Draw(*dc);
    }
    if (settings.showAmplitudeHandle)
        if (DragHandle* h = Handle(kAmplitudeHandle)) h->Draw(*dc);
    if (settings.showPhaseHandle)
        if (DragHandle* h = Handle(kPhaseHandle)) {
            // A vertical line joins the phase handle to amplitude 0. It is drawn before the handle
            // so that the handle lies on top.
            platform::Point at{};
            h->GetDragPosition(&at);
            dc->MoveTo(at.x, at.y);
            dc->LineTo(at.x, AxisScale::ValueToY(0, amplitudeAxis));
            h->Draw(*dc);
        }
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    dc->RestoreDC(saved);
}

// Paints into the surface's current device context, clipped to the given area or, for null, to the
// whole display. The background fill comes first, since it would wipe out anything painted before
// it. Both ways out unlock the surface, and the saved context is restored before the buffer is
// copied to the window.
Sound::HRESULT Sound::Draw(Rect* area) {
    const Rect U = area ? *area : displayRect;
    surface.LockDC();
    if (!surface.mappingActive) surface.PaintOffscreenIfNeeded(true, &U);
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) {
        surface.UnlockDC();
        return 0;
    }
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(U);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(DrawSurface::SharedColor(ColorTextBackground));
    surface.FillRectangle(U);
    if (ImageControl* c = Control(kPlay)) c->Draw(*dc);
    DrawPlot();
    if (settings.showRangeButtons)
        for (int i = 0; i < 4; ++i)
            if (ImageControl* c = Control(kRange + i)) c->Draw(*dc);
    if (settings.showXAxis) DrawXAxis(currentXAxis);
    if (settings.showVoicePanel) DrawVoicePanel();
    if (settings.mode == kKeyboard) {
        DrawKeyboard();
        DrawNoteReadout();
    }
    if (settings.mode == kSynthesizer) {
        if (settings.showShapeButtons) {
            // The frame is two pixels larger on each side, so the fill of shapeBox that follows
            // does not cover its outer edge.
            surface.Draw3DFrame({shapeBox.left - 2, shapeBox.top - 2, shapeBox.right + 2, shapeBox.bottom + 2},
                                kEtched);
            surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
            surface.SelectFillColor(backgroundColor);
            surface.FillRectangle(shapeBox);
        }
        for (int v = 0; v < settings.voiceCount; ++v) {
            if (settings.showSelectButtons)
                if (ImageControl* c = Control(kSelect + v)) c->Draw(*dc);
            if (settings.showOnOffButtons)
                if (ImageControl* c = Control(kOnOff + v)) c->Draw(*dc);
        }
        if (settings.showFrequencyPanel) {
            // Only the selected voice's label is painted, because the others lie at the same
            // place.
            if (ImageControl* c = Control(kLabel + std::clamp(settings.selectedVoice, 0, 3))) c->Draw(*dc);
            if (settings.showOctaveButtons)
                for (int e : {kHalve, kDouble})
                    if (ImageControl* c = Control(e)) c->Draw(*dc);
            if (settings.showStepButtons)
                for (int e = kStep; e < kStep + 8; ++e)
                    if (ImageControl* c = Control(e)) c->Draw(*dc);
        }
        if (settings.showShapeButtons)
            for (int e = kPureTone; e <= kExport; ++e)
                if (ImageControl* c = Control(e)) c->Draw(*dc);
        if (settings.showVoicePanel) {
            platform::gui::DeviceContext* d = surface.CurrentDC();
            const int middle = PlotGeometry::Midpoint(voicePanelRect.top, voicePanelRect.bottom);
            surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
            surface.SetPenWidth(1);
            d->MoveTo(voicePanelRect.left, middle);
            d->LineTo(voicePanelRect.right, middle);
            // The upright line marks time 0 on the time axis, whichever axis is shown below the
            // plot.
            const int x0 = AxisScale::ValueToX(0, timeAxis);
            d->MoveTo(x0, voicePanelRect.top);
            d->LineTo(x0, voicePanelRect.bottom);
            for (int v = 0; v < settings.voiceCount; ++v)
                if (v != settings.selectedVoice) DrawVoiceCurve(v);
            // The selected voice is left out of the loop and drawn after it, so its curve lies
            // over the others where they cross.
            DrawVoiceCurve(settings.selectedVoice);
        }
        DrawHandles();
    }
    dc->RestoreDC(saved);
    if (surface.IsBuffering()) {
        surface.PaintOffscreen(false, &U);
        surface.CopyBufferToWindow();
    }
    surface.UnlockDC();
    return 0;
}
