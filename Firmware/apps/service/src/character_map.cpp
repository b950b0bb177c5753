// The character map: consecutive code points in framed 20-pixel cells sharing their frame lines, paged by
// rows (Up, Down), by 128 (Next, Prev) and by Unicode block (the fourth soft key's list).
#include <cstdint>
#include <memory>

#include "fw/apps/service.h"
#include "fw/graphics/canvas.h"
#include "fw/platform/event_queue.h"
#include "fw/string/wstring.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"

namespace fw {

namespace {
// Runs a modal popup whose position is a single 16-bit code point, start, the first character
// drawn. Keys and soft-key commands change start and then repaint, and Draw fills the client area
// from start until no further whole row fits. The block list is built once in OnCreate with the
// first code point of a block as its item id, so the chosen id becomes the new start directly.
// Moving forward wraps past 0xFFFF through the uint16_t casts, while moving back stops at 0.
constexpr int kCharCellWidth = 20;
constexpr int kRowStep = 16;
constexpr int kPageStep = 128;
constexpr GuiRect kBlockListAnchor{300, 220, 0, 0};

struct Block {
    uint16_t first;
    const char16_t* text;
};
// Fixed texts, not language texts.
constexpr Block kBlocks[] = {
    {0x0000, u"0x0000 Latin"},
    {0x0100, u"0x0100 Latin extended-A"},
    {0x0300, u"0x0300 Diac. Marks, Greek"},
    {0x2000, u"0x2000 Punct, Sub/Super"},
    {0x2200, u"0x2200 Math. Operators"},
    {0x2400, u"0x2400 Enclosed alphas +"},
    {0x2500, u"0x2500 Geometric symbols"},
    {0x3000, u"0x3000 Hiragana, Katakana"},
    {0x3100, u"0x3100 Hiragana, Katakana"},
    {0x3200, u"0x3200 Hiragana, Katakana"},
    {0x3300, u"0x3300 Hiragana, Katakana"},
    {0x3400, u"0x3400 CJK Unified (Ext. A)"},
    {0x4E00, u"0x4E00 CJK Unified"},
    {0x4F00, u"0x4F00 CJK Unified"},
    {0x5000, u"0x5000 CJK Unified"},
    {0x5100, u"0x5100 CJK Unified"},
    {0x5200, u"0x5200 CJK Unified"},
    {0xFF00, u"0xFF00 Half/Full Width"},
};

// Steps back without going below 0.
uint16_t Back(uint16_t start, int step) { return start <= step ? 0 : uint16_t(start - step); }
}  // namespace

CharacterBlockChooser::CharacterBlockChooser() : PopupWindow(u"", kPopupFullHeight, kButtonOk) {}

bool CharacterBlockChooser::OnCreate() {
    PopupWindow::OnCreate();
    menu->AddItem(kCharMapNext, u"Next");
    menu->AddItem(kCharMapPrev, u"Prev");
    // The key itself posts its command, which opens the block list.
    menu->AddItem(kCharMapBlocks, u"Page");
    blocks = std::make_unique<GuiMenu>();
    for (const Block& b : kBlocks) blocks->AddItem(b.first, b.text);
    return true;
}

void CharacterBlockChooser::Repaint() { Draw(); }

void CharacterBlockChooser::Draw() {
    WString key;
    key.Format(u"0x%04X", unsigned(start));
    // The Page key doubles as a display of the position, for example 0x2000, so its text is set
    // again on every draw before the menu is handed over.
    menu->SetItemText(kCharMapBlocks, key.c_str());
    App().SetSoftKeyMenu(menu);
    const GuiRect c = GetClientRect();
    canvas.SetBackColor(0);
    canvas.EraseRect(c);
    const GuiRect area{int16_t(c.x + 2), int16_t(c.y + 2), int16_t(c.width - 4), int16_t(c.height - 4)};
    const int height = canvas.GetFontHeight() + 2;
    canvas.SetPenColor(1);
    canvas.SetTextColor(3);
    int x = area.x, y = area.y;
    uint16_t code = start;
    // Only whole rows are drawn: a row that would cross the bottom edge ends the loop.
    while (y + height <= area.y + area.height) {
        const char16_t text[2] = {char16_t(code), 0};
        canvas.DrawText(text, {int16_t(x), int16_t(y), int16_t(kCharCellWidth), int16_t(height)},
                        kTextFrame | kTextCenter | kTextVCenter);
        // Neighbouring cells share their frame lines.
        x += kCharCellWidth - 1;
        // With an area 100 wide starting at 0, cells sit at 0, 19, 38, 57 and 76; the next would
        // start at 95 and reach 115, so the row breaks after five.
        if (x + kCharCellWidth > area.x + area.width) {
            x = area.x;
            y += height - 1;
        }
        ++code;
    }
}

bool CharacterBlockChooser::OnKeyDown(uint16_t key, uint16_t) {
    if (key == kKeyDown)
        start = uint16_t(start + kRowStep);
    else if (key == kKeyUp)
        start = Back(start, kRowStep);
    else
        return false;
    Repaint();
    return true;
}

bool CharacterBlockChooser::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        case kButtonOk: EndModal(kButtonOk); return true;
        case kCharMapNext: start = uint16_t(start + kPageStep); break;
        case kCharMapPrev: start = Back(start, kPageStep); break;
        case kCharMapBlocks: {
            PopupMenuWindow list;
            GuiMenuItem* chosen = list.TrackMenu(blocks.get(), kBlockListAnchor, 0, -1, 0);
            // A list closed without a choice leaves start as it was.
            if (!chosen) return true;
            start = chosen->id;
            // Draw erases only the client area, so the frame has to be redrawn separately after
            // the list.
            DrawFrame();
            break;
        }
        default: return false;
    }
    Repaint();
    return true;
}

void ShowCharacterMap() {
    CharacterBlockChooser screen;
    screen.DoModal();
}

}  // namespace fw
