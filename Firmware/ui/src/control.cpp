// The control base and the text field: colours by state, the text flags, keys and pointer.
#include "fw/ui/control.h"

#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"

namespace fw {

GuiControl::GuiControl(const GuiRect& r, uint16_t i, int16_t k, GuiCanvas* c) : rect(r), id(i), kind(k), canvas(c) {}

GuiControl::GuiControl(uint16_t i) : id(i), state(kStatePlain) {}

// Values outside 0 to 4 are ignored and the old state stays. Nothing is repainted here, so the
// callers in this class follow it with a draw when the change should show.
void GuiControl::SetState(int32_t s) {
    if (s >= 0 && s <= 4) state = s;
}

// The canvas is bound on first use: a control made without one takes the current window's and
// keeps that pointer until SetCanvas replaces it. With no current window the result is null even
// if a canvas is set, which is how Draw knows to paint nothing.
GuiCanvas* GuiControl::DrawingCanvas() {
    GuiWindow* w = CurrentWindow();
    if (!w) return nullptr;
    if (!canvas) canvas = &w->canvas;
    return canvas;
}

// A null text becomes an empty string, so Draw and OpenEditor can use the text without a check.
TextField::TextField(const GuiRect& r, uint16_t i, int16_t v, const char16_t* t, uint16_t style, GuiCanvas* c)
    : GuiControl(r, i, kKindTextField, c), text(t ? t : u""), variant(v) {
    styleBit0 = style & 0x1;
    styleBit1 = (style & kFieldHorizontal) != 0;
    styleBit2 = (style & kFieldEditable) != 0;
    focusable = (style & kFieldFocusable) != 0;
    styleBit4 = (style & kFieldRight) != 0;
    plainTextColor = (style & kFieldGreyText) ? 2 : 3;
    styleBit6 = (style & kFieldNoMultiTap) != 0;
    styleBit7 = (style & 0x80) != 0;
}

TextField::~TextField() { DeleteTextEdit(editor); }

// Variant 2 returns early, so neither the state nor the right and centre rules affect it. For the
// others a horizontal field that is not editable is centred: in the plain state that gives 0x1110
// plus kTextCenter, or 0x5110 plus kTextCenter in any other state.
uint32_t TextField::TextFlags() const {
    if (variant == 2) return 0x5114 | (styleBit1 ? 0u : uint32_t(kTextVertical));
    uint32_t flags = state == kStatePlain ? 0x1110 : 0x5110;
    if (!styleBit1)
        flags |= kTextVertical;
    else if (!styleBit2)
        flags |= kTextCenter;
    if (styleBit4) flags |= kTextRightFixed;
    if (variant == 4) flags = (flags & ~uint32_t(kTextCenter)) | kTextDropDown;
    return flags;
}

void TextField::Draw() {
    GuiCanvas* c = DrawingCanvas();
    if (!c) return;
    // While an editor is open it paints in place of the field, so none of the colours below apply.
    if (editor) {
        editor->Draw();
        return;
    }
    int textColor = 3, back = 1, pen = 2;
    if (state == kStatePlain) {
        textColor = plainTextColor, back = 0, pen = 2;
    } else if (state == kStateFocused) {
        textColor = 0, back = 2, pen = 3;
    } else if (state == kStatePressed) {
        textColor = 0, back = 3, pen = 3;
    }
    c->SetTextColor(textColor);
    c->SetBackColor(back);
    c->SetPenColor(pen);
    GuiRect r = rect;
    if (variant == 2) {
        // Variant 2 leaves 20 pixels free on the left and keeps its right edge: x 10, width 100
        // becomes x 30, width 80.
        r.x = int16_t(r.x + 20);
        r.width = int16_t(r.width - 20);
    }
    // A text longer than the field ends in "..." rather than at the field's edge: the frame keeps 2 pixels
    // each side and a drop-down its arrow.
    const uint32_t flags = TextFlags();
    // Vertical text runs along the height, so that side limits it. A framed drop-down 100 wide has
    // 100 - 4 - 16 = 80 pixels for its text.
    int room = (flags & kTextVertical) ? r.height : r.width;
    if (flags & kTextFrame) room -= 4;
    if (flags & kTextDropDown) room -= 16;
    c->DrawText(c->Shortened(text.c_str(), room).c_str(), r, flags, 0, 3);
}

bool TextField::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (editor) return editor->OnKeyDown(key, repeat);
    // Enter only shows the pressed state here; the editor or the command waits for OnKeyUp.
    if (key != kKeyEnter || !focusable || !CurrentWindow()) return false;
    SetState(kStatePressed);
    Draw();
    return true;
}

bool TextField::OnKeyUp(uint16_t key) {
    if (editor) {
        // The Enter that opened the editor cannot close it, because opening happens on the
        // release. The next release of Enter commits, and Esc drops the edit.
        if (key == kKeyEnter) return CloseEditor(true);
        if (key == kKeyEsc) return CloseEditor(false);
        return editor->OnKeyUp(key);
    }
    if (key != kKeyEnter || !CurrentWindow()) return false;
    if (styleBit2 && variant != 4) {
        OpenEditor();
    } else if (focusable) {
        SetState(kStateFocused);
        Draw();
        Kernel().events.Post(kEventCommand, id, 0);
    }
    return true;
}

bool TextField::OnChar(char16_t ch, bool replace) { return editor ? editor->OnChar(ch, replace) : false; }

bool TextField::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    if (editor) return editor->OnPointerDown(x, y, flag);
    // Editing starts on the press, so the matching release already goes to the editor. Variant 4
    // has no editor and falls through to the press and command path.
    if (styleBit2 && variant != 4) {
        OpenEditor();
        return true;
    }
    pressPoint[0] = x;
    pressPoint[1] = y;
    if (focusable) SetState(kStatePressed);
    Draw();
    return true;
}

bool TextField::OnPointerUp(int16_t x, int16_t y) {
    if (editor) return editor->OnPointerUp(x, y);
    // The command needs both the press and the release inside the field. Sliding off before
    // letting go posts nothing, though the field still takes the focused state.
    if (Contains(x, y) && Contains(pressPoint[0], pressPoint[1])) Kernel().events.Post(kEventCommand, id, 0);
    pressPoint[0] = pressPoint[1] = 0;
    if (focusable) SetState(kStateFocused);
    Draw();
    return true;
}

bool TextField::OnPointerMove(int16_t x, int16_t y) { return editor ? editor->OnPointerMove(x, y) : true; }

void TextField::SetCanvas(GuiCanvas* c) {
    canvas = c;
    if (editor) editor->SetCanvas(c);
}

bool TextField::OpenEditor() {
    // A second call keeps the running editor and what has been typed into it.
    if (editor) return true;
    SetActiveTextEdit(nullptr);
    LoggerApp& app = App();
    uint16_t style = kEditStyleText;
    // The input modes belong to the application, not to the field, so both branches set
    // digitsFirst and multiTapEnabled; otherwise a text field would inherit the modes of a number
    // field edited before it.
    if (styleBit4) {
        app.digitsFirst = true;
        app.multiTapEnabled = !styleBit6;
        style = kEditStyleNumber;
    } else {
        app.digitsFirst = false;
        app.multiTapEnabled = true;
        app.SetShiftMode(0);
    }
    editor = new TextEditControl(rect, 0, text.c_str(), style, 1, false, canvas);
    SetState(kStatePressed);
    editor->SetState(kStatePressed);
    SetActiveTextEdit(editor);
    editor->SetText(text.c_str(), true, true, false);
    editor->Draw();
    return true;
}

bool TextField::CloseEditor(bool commit) {
    if (!editor) {
        Draw();
        return true;
    }
    // The edited text is taken from the editor, so it must be offered before the editor is
    // deleted. A rejected edit leaves the old text in place, and the editor closes either way.
    if (commit) OfferChange(editor->GetText());
    DeleteTextEdit(editor);
    // Cleared before Draw, which would otherwise call the deleted editor.
    editor = nullptr;
    SetState(kStateFocused);
    Draw();
    return true;
}

// A free slot is reused first. When there is none, the table is rebuilt with the used slots, the
// new one and one spare: an empty table grows to 2, the second handler fills the spare, and the
// third makes it 4.
void TextField::AddChangeHandler(FieldChangeHandler callback, void* context) {
    for (ChangeSlot& slot : changeHandlers)
        if (!slot.callback) {
            slot = {context, callback};
            return;
        }
    std::vector<ChangeSlot> grown;
    for (const ChangeSlot& slot : changeHandlers)
        if (slot.callback) grown.push_back(slot);
    grown.push_back({context, callback});
    grown.push_back({});
    changeHandlers.swap(grown);
}

// The handlers share one change, so a later one sees text altered by an earlier one, and a
// rejection does not stop the rest from being called. What is stored is the text as they leave it;
// null counts as empty.
bool TextField::OfferChange(const char16_t* edited) {
    FieldChange change{edited ? edited : u"", false};
    // By index: a handler may add another one, which can move the table.
    for (size_t i = 0; i < changeHandlers.size(); ++i) {
        const ChangeSlot slot = changeHandlers[i];
        if (!slot.callback) continue;
        handlerCursor = &changeHandlers[i];
        slot.callback(slot.context, this, &change);
    }
    handlerCursor = nullptr;
    if (change.reject) return false;
    SetText(change.text.c_str());
    return true;
}

}  // namespace fw
