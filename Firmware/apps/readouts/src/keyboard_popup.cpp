// The on-screen keyboard popup: its three layouts, the highlight's moves, typing into the field, and the
// hook through which every editable text box opens it.
#include "fw/apps/keyboard_popup.h"

#include <algorithm>
#include <memory>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {

// The width of a key and its offset from the row's indent; the constructor fills in the offsets.
struct KeyGeometry {
    uint16_t width;
    uint16_t x;
};
// Must be at least the longest row, now 12 keys, because GetKeyRect indexes the table with a
// column limited only by the row's count.
constexpr int kMaxKeys = 16;
constexpr uint16_t kKeyWidth = 20;
// One geometry for every row: the offsets are running sums of the widths.
KeyGeometry g_keyGeometry[kMaxKeys] = {{kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0},
                                       {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0},
                                       {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0},
                                       {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0}, {kKeyWidth, 0}};

// The count must match the length of the string and be at least 1: it is the sole bound on
// indexing, and ClampColumn subtracts one from it.
struct KeyRow {
    uint16_t indent;
    uint16_t count;
    const char16_t* keys;
};
struct KeyboardLayout {
    uint16_t rowCount;
    KeyRow rows[3];
};

// A single key carries this ligature, but OnKeyDown types it as the two plain letters below, lam
// first.
constexpr char16_t kLamAlef = 0xFEFB;
constexpr char16_t kLam = 0x0644, kAlef = 0x0627;

// The order matters: the constructor starts at index 0 or 2, and the Select command steps through
// 0, 1, 2 and back to 0.
const KeyboardLayout kLayouts[KeyboardPopup::kLayoutCount] = {
    {3, {{20, 10, u"qwertyuiop"}, {25, 10, u"asdfghjkl;"}, {30, 10, u"zxcvbnm,./"}}},
    {3, {{20, 10, u"QWERTYUIOP"}, {25, 10, u"ASDFGHJKL;"}, {30, 10, u"ZXCVBNM,./"}}},
    {3,
     {{20, 12, u"\u0636\u0635\u062B\u0642\u0641\u063A\u0639\u0647\u062E\u062D\u062C\u062F"},
      {25, 11, u"\u0634\u0633\u064A\u0628\u0644\u0627\u062A\u0646\u0645\u0643\u0637"},
      {30, 10, u"\u0626\u0621\u0624\u0631\uFEFB\u0649\u0629\u0648\u0632\u0638"}}},
};

// Just this one language id opens the popup on the Arabic layout; others start on the lower-case
// Latin one.
constexpr uint16_t kArabicLcid = 3073;
constexpr char16_t kTitle[] = u"Keyboard";
constexpr char16_t kSelect[] = u"Select";

const KeyRow& RowOf(const KeyboardLayout& l, uint32_t row) { return l.rows[std::min<uint32_t>(row, l.rowCount - 1u)]; }
// A column that wrapped below zero is a huge unsigned number and so ends up on the last key, not
// the first.
uint32_t ClampColumn(const KeyRow& r, uint32_t column) { return std::min<uint32_t>(column, r.count - 1u); }

}  // namespace

KeyboardPopup::KeyboardPopup() : PopupWindow(kTitle, kPopupDefaultHeight, kButtonOk) {
    // The popup's canvas takes the screen's font when it is created.
    const int fontHeight = ScreenCanvas().GetFontHeight();
    rowHeight = fontHeight + 2;
    textAreaHeight = 3 * fontHeight + 4;
    // Replaces the default height passed to the base class. With a font 10 high, a row is 12, the
    // text area 34 and the popup 104.
    height = uint16_t(fontHeight + 5 * rowHeight + textAreaHeight);
    layout = LanguageId() == kArabicLcid ? 2 : 0;
    uint16_t x = 0;
    // The table is shared by all popups; each construction writes the same sums 0, 20, 40 and so
    // on.
    for (KeyGeometry& g : g_keyGeometry) {
        g.x = x;
        x = uint16_t(x + g.width);
    }
}

char16_t KeyboardPopup::CharAt(uint32_t row, uint32_t column) const {
    const KeyRow& r = RowOf(kLayouts[layout], row);
    return r.keys[ClampColumn(r, column)];
}

// Takes out-of-range positions too and returns the nearest key on the layout. With a font 10 high,
// row 1 and column 2 of the first layout give x = 25 + 40 = 65 and y = 12 + 34 + 5 = 51.
GuiRect KeyboardPopup::GetKeyRect(uint32_t row, uint32_t column, char16_t* ch) const {
    const KeyboardLayout& l = kLayouts[layout];
    row = std::min<uint32_t>(row, l.rowCount - 1u);
    const KeyRow& r = l.rows[row];
    column = ClampColumn(r, column);
    if (ch) *ch = r.keys[column];
    const KeyGeometry& g = g_keyGeometry[column];
    return {int16_t(r.indent + g.x), int16_t(int32_t(row) * rowHeight + textAreaHeight + 5), int16_t(g.width),
            int16_t(rowHeight)};
}

bool KeyboardPopup::OnCreate() {
    menu = new GuiMenu;
    menu->AddItem(kButtonOk, GetUiText(texts::kTextOk));
    menu->AddItem(kButtonCancel, GetUiText(texts::kTextCancel));
    // An empty entry that puts Select in the fourth place.
    menu->AddItem(0, u"");
    menu->AddItem(kCommandSelect, kSelect);
    // The band above the keys, inside the client area.
    const GuiRect r = {6, 2, int16_t(client.width - 12), int16_t(textAreaHeight)};
    field = new TextEditControl(r, kFieldId, text.c_str(), kEditStyleText, 1, false, &canvas);
    AddControl(field);
    return true;
}

bool KeyboardPopup::OnActivate() {
    if (field) {
        SetFocus(kFieldId);
        field->SetState(kStatePressed);
        SetActiveTextEdit(field);
    }
    return true;
}

void KeyboardPopup::Draw() {
    canvas.SetPenColor(0);
    canvas.FillRect(GetClientRect());
    GuiWindow::Draw();
    const KeyboardLayout& l = kLayouts[layout];
    for (uint32_t row = 0; row < l.rowCount; ++row)
        for (uint32_t column = 0; column < l.rows[row].count; ++column) DrawKey(row, column, false);
    // Drawn again last, over its plain version from the loop.
    DrawKey(currentRow, currentColumn, true);
}

void KeyboardPopup::DrawKey(uint32_t row, uint32_t column, bool highlighted) {
    char16_t ch = 0;
    const GuiRect r = GetKeyRect(row, column, &ch);
    // A zero character marks an empty place, which OnKeyDown also refuses to move to.
    if (ch == 0) return;
    canvas.SetPenColor(3);
    // The text is drawn with erasing, so redrawing a key with highlighted false is enough to
    // remove its highlight.
    canvas.SetBackColor(highlighted ? 2 : 0);
    canvas.SetTextColor(3);
    canvas.DrawRect(r);
    const char16_t label[2] = {ch, 0};
    canvas.DrawText(label, {int16_t(r.x + 1), int16_t(r.y + 1), int16_t(r.width - 2), int16_t(r.height - 2)},
                    kTextCenter | kTextVCenter | kTextErase, 0, 3);
}

// With keyboardMode on, the arrows move the highlight; with it off, they go to the window and its
// field. The switch changes the position freely, and the checks below it take back what is not
// allowed and redraw the two keys concerned.
bool KeyboardPopup::OnKeyDown(uint16_t key, uint16_t repeat) {
    const uint32_t r0 = currentRow, c0 = currentColumn;
    switch (key) {
        case kKeyLeft:
            if (keyboardMode)
                --currentColumn;
            else
                GuiWindow::OnKeyDown(key, repeat);
            break;
        case kKeyRight:
            if (keyboardMode)
                ++currentColumn;
            else
                GuiWindow::OnKeyDown(key, repeat);
            break;
        case kKeyUp:
            // Up from the top row leaves the keys: the highlight goes out and the same key press
            // is passed on to the window.
            if (keyboardMode && currentRow > 0) {
                --currentRow;
            } else {
                if (keyboardMode) {
                    keyboardMode = false;
                    DrawKey(r0, c0, false);
                }
                GuiWindow::OnKeyDown(key, repeat);
            }
            break;
        case kKeyDown:
            if (keyboardMode) {
                ++currentRow;
            } else {
                // The first Down just enters the keys at the remembered position without moving.
                keyboardMode = true;
                DrawKey(r0, c0, true);
            }
            break;
        case kKeyEnter:
            if (field) {
                // Types the current key in either mode, even while the arrows belong to the field.
                const char16_t ch = CharAt(currentRow, currentColumn);
                if (ch == kLamAlef) {
                    field->InsertChar(kLam);
                    field->InsertChar(kAlef);
                } else {
                    field->InsertChar(ch);
                }
            }
            break;
        // Ends with a result other than kButtonOk, so RunKeyboardPopup leaves the caller's text
        // alone.
        case kKeyEsc: EndModal(0); break;
        case kKeyBackspace: GuiWindow::OnKeyDown(key, repeat); break;
        default:
            // While the keys are in use, other keys are dropped; Backspace has its own case so
            // that it still reaches the field.
            if (!keyboardMode) GuiWindow::OnKeyDown(key, repeat);
            break;
    }
    if (currentRow == r0 && currentColumn == c0) return true;
    // Moves off the layout (the column compared unsigned, so one left of the first key is far right) or onto
    // an empty key are taken back.
    const KeyboardLayout& l = kLayouts[layout];
    if (currentRow >= l.rowCount) currentRow = r0;
    // After a move to a shorter row the old column may stay beyond its end: from column 11 of the
    // 12-key Arabic row, Down lands on a row of 11. CharAt and DrawKey then use its last key, and
    // Up returns to column 11.
    if (currentColumn >= RowOf(l, currentRow).count) currentColumn = c0;
    if (CharAt(currentRow, currentColumn) == 0) {
        currentRow = r0;
        currentColumn = c0;
    }
    if (currentRow != r0 || currentColumn != c0) {
        DrawKey(r0, c0, false);
        DrawKey(currentRow, currentColumn, true);
    }
    return true;
}

// Swallows key releases so that the base window does not act on them.
bool KeyboardPopup::OnKeyUp(uint16_t) { return true; }

bool KeyboardPopup::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        case kButtonOk:
            // The text must be copied before the popup ends, since GetText is read after DoModal
            // returns.
            if (field) text = field->text;
            EndModal(kButtonOk);
            return true;
        case kButtonCancel: EndModal(kButtonCancel); return true;
        case kCommandSelect:
            // The highlight's position is kept; if the new layout has a shorter row, the clamping
            // in CharAt and GetKeyRect covers it.
            layout = (layout + 1) % kLayoutCount;
            Draw();
            return true;
        default: return false;
    }
}

// Writes to out on OK alone. The text is taken while the popup still exists, as it is destroyed on
// return.
int RunKeyboardPopup(WString& out) {
    auto popup = std::make_unique<KeyboardPopup>();
    const int result = popup->DoModal();
    if (result == kButtonOk) out = popup->GetText();
    return result;
}

void RegisterKeyboardPopup() { SetKeyboardPopup(&RunKeyboardPopup); }

}  // namespace fw
