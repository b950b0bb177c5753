// Menus and the soft-key bar: the keys' geometry and looks, and what a released key does.
#include "fw/ui/menu.h"

#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/window.h"

namespace fw {

// ---- GuiMenu

void GuiMenu::AddItem(uint16_t id, const char16_t* text, uint16_t icon, intptr_t word0, intptr_t word1,
                      intptr_t word2) {
    GuiMenuItem item;
    item.text = text ? text : u"";
    item.id = id;
    item.icon = icon;
    item.words[0] = word0, item.words[1] = word1, item.words[2] = word2;
    items.push_back(std::move(item));
}

// The submenu is kept as a raw pointer, and Clear deletes it through the item, so a menu handed
// over here must come from new and must not be deleted by the caller as well.
void GuiMenu::AddSubmenu(uint16_t id, const char16_t* text, GuiMenu* submenu) {
    GuiMenuItem item;
    item.text = text ? text : u"";
    item.id = id;
    item.flags = kItemSubmenu;
    item.submenu = submenu;
    items.push_back(std::move(item));
}

// The submenus have to be deleted before items.clear() drops the only pointers this menu holds to
// them. Deleting a null submenu does nothing.
void GuiMenu::Clear() {
    for (GuiMenuItem& item : items)
        if (item.flags & kItemSubmenu) delete item.submenu;
    items.clear();
}

void GuiMenu::RemoveItemAt(int index) {
    if (index < 0 || index >= int(items.size())) return;
    items.erase(items.begin() + index);
}

// Searches depth first in item order and tests a submenu's own id before its contents. With
// duplicate ids the first one met wins. The result points into items, so don't keep it across
// AddItem, RemoveItemAt or Clear.
GuiMenuItem* GuiMenu::FindItem(uint16_t id) {
    for (GuiMenuItem& item : items) {
        if (item.id == id) return &item;
        if ((item.flags & kItemSubmenu) && item.submenu)
            if (GuiMenuItem* inner = item.submenu->FindItem(id)) return inner;
    }
    return nullptr;
}

void GuiMenu::SetItemText(uint16_t id, const char16_t* text) {
    if (GuiMenuItem* item = FindItem(id)) item->text = text ? text : u"";
}
// Only adds bits. To replace a state, call ClearItemFlags first, as the radio items of the note
// editor do.
void GuiMenu::SetItemFlags(uint16_t id, uint16_t bits) {
    if (GuiMenuItem* item = FindItem(id)) item->flags |= bits;
}
void GuiMenu::ClearItemFlags(uint16_t id, uint16_t bits) {
    if (GuiMenuItem* item = FindItem(id)) item->flags &= uint16_t(~bits);
}
void GuiMenu::SetItemValue(uint16_t id, uint16_t iconId) {
    if (GuiMenuItem* item = FindItem(id)) item->icon = iconId;
}
// The value is the item's icon. 0 means either that the id was not found or that the item has no
// icon.
uint16_t GuiMenu::GetItemValue(uint16_t id) {
    const GuiMenuItem* item = FindItem(id);
    return item ? item->icon : 0;
}
intptr_t GuiMenu::GetItemWord(uint16_t id, int index) {
    if (index < 0 || index > 2) return 0;
    const GuiMenuItem* item = FindItem(id);
    return item ? item->words[index] : 0;
}

// Unlike FindItem, this skips plain items, so an ordinary item that shares the id can't hide the
// submenu.
GuiMenu* GuiMenu::FindSubmenu(uint16_t id) {
    for (GuiMenuItem& item : items) {
        if (!(item.flags & kItemSubmenu) || !item.submenu) continue;
        if (item.id == id) return item.submenu;
        if (GuiMenu* inner = item.submenu->FindSubmenu(id)) return inner;
    }
    return nullptr;
}

// ---- SoftKeyBar

int SoftKeyBar::GetHeight() { return ScreenCanvas().GetFontHeight() + 1; }

void SoftKeyBar::Place() {
    GuiCanvas& screen = ScreenCanvas();
    const int h = GetHeight();
    rect = {0, int16_t(kLcdHeight - h), kLcdWidth, int16_t(h)};
    canvas_.ShareBuffer(screen);
    canvas_.font = screen.font;
    // The clip covers the whole screen and not just the bar, because KeyRect gives its rectangles
    // in screen coordinates.
    canvas_.SetClipRect({0, 0, kLcdWidth, kLcdHeight});
}

// Neighbouring keys share one pixel column, so their frames meet in a single line, and the
// outermost edges fall just off the bar. With a width of 240, key 0 covers -1 to 59, key 1 starts
// at 59, and key 3 starts at 179 with width 62, ending at 240.
GuiRect SoftKeyBar::KeyRect(int i) const {
    const int w = rect.width;
    return {int16_t(i * w / 4 - 1), rect.y, int16_t(w / 4 + (i == 3 ? 2 : 1)), rect.height};
}

// The bar only borrows the menu. Whoever owns it must clear or replace the pointer before
// destroying it.
void SoftKeyBar::SetMenu(GuiMenu* m) {
    openIndex = -1;
    menu = m;
    Place();
    Redraw();
}

void SoftKeyBar::Redraw() {
    for (int i = 0; i < 4; ++i) DrawKey(i, kKeyNormal);
}

namespace {
bool WindowHasMenu() {
    const GuiWindow* w = CurrentWindow();
    return w && w->menu;
}
}  // namespace

bool SoftKeyBar::PressKey(uint16_t keyCode) {
    if (WindowHasMenu()) DrawKey(keyCode - kKeyMenu1, kKeyPressed);
    return true;
}

// A key with an item behind it acts on release. A key without one only gets its normal look back,
// and DrawKey ignores an index outside 0 to 3.
bool SoftKeyBar::ReleaseKey(uint16_t keyCode) {
    const int index = keyCode - kKeyMenu1;
    if (menu && index >= 0 && index < menu->GetCount())
        Activate(index);
    else if (WindowHasMenu())
        DrawKey(index, kKeyNormal);
    return true;
}

bool SoftKeyBar::HitTest(int x, int y) const {
    const int h = GetHeight();
    return x >= 0 && x < kLcdWidth && y >= kLcdHeight - h && y < kLcdHeight;
}

// Returns -1 for a key position that has no menu item. In the column shared by two keys, the left
// one wins because the loop stops at the first match.
int SoftKeyBar::KeyAt(int x, int y) const {
    if (!menu || !HitTest(x, y)) return -1;
    for (int i = 0; i < 4 && i < menu->GetCount(); ++i) {
        const GuiRect k = KeyRect(i);
        if (x >= k.x && x < k.x + k.width) return i;
    }
    return -1;
}

bool SoftKeyBar::OnPointerDown(int x, int y) {
    const int i = KeyAt(x, y);
    if (i < 0) return false;
    if (WindowHasMenu()) {
        CurrentWindow()->OnSoftKeyDown(uint16_t(kKeyMenu1 + i));
        DrawKey(i, kKeyPressed);
    }
    // The press counts as handled once it hits a key, even if the current window has no menu and
    // nothing is drawn.
    return true;
}

bool SoftKeyBar::OnPointerUp(int x, int y) {
    const int i = KeyAt(x, y);
    if (i < 0) return false;
    // The window hears of the release first, since Activate may run a whole popup list before it
    // returns.
    if (GuiWindow* w = CurrentWindow()) w->OnSoftKeyUp(uint16_t(kKeyMenu1 + i));
    Activate(i);
    return true;
}

void SoftKeyBar::Activate(int index) {
    GuiWindow* w = CurrentWindow();
    EventQueue& q = Kernel().events;
    GuiMenuItem* item = menu && index >= 0 && index < menu->GetCount() ? &menu->items[size_t(index)] : nullptr;
    // openIndex differs from -1 only while TrackMenu below is running, so this branch serves a key
    // released during an open list. The same key sends the item's command to the list, and another
    // key sends Esc down and up instead of opening a second list.
    if (w && w->modal && openIndex != -1) {
        if (index == openIndex) {
            // The open list answers a menu command by moving its selection down one row.
            if (item) q.Post(kEventMenuCommand, item->id, item->flags & kItemChecked);
        } else {
            q.Post(kEventKeyDown, kKeyEsc, 0);
            q.Post(kEventKeyUp, kKeyEsc, 0);
        }
    } else if (item && (item->flags & kItemSubmenu)) {
        // KeyRect is built from rect, so the bar needs its geometry before the anchor is computed.
        if (rect.height == 0) Place();
        openIndex = index;
        GuiRect anchor = KeyRect(index);
        // The anchor goes from screen to client coordinates of the window the list opens over.
        if (w) w->ScreenToClient(anchor.x, anchor.y);
        PopupMenuWindow popup;
        const GuiMenuItem* chosen = popup.TrackMenu(item->submenu, anchor, 0, -1, kFocusTimeoutMs);
        // Reset before the command is posted, so that later key releases are treated as ordinary
        // ones again. With nothing chosen, no command is posted.
        openIndex = -1;
        if (chosen) q.Post(kEventMenuCommand, chosen->id, chosen->flags & kItemChecked);
        DrawKey(index, kKeyNormal);
        return;
    } else if (item && item->id != 0 && !(item->flags & kItemDisabled)) {
        // Items with id 0 are fillers and post nothing. The command carries the checked state as
        // it was at the release; toggling it is left to the receiver.
        q.Post(kEventMenuCommand, item->id, item->flags & kItemChecked);
    }
    if (WindowHasMenu()) DrawKey(index, item && (item->flags & kItemChecked) ? kKeyHighlighted : kKeyNormal);
}

void SoftKeyBar::DrawKey(int index, int look) {
    if (index < 0 || index > 3) return;
    if (rect.height == 0 || !canvas_.data) Place();
    const GuiMenuItem* item = menu && index < menu->GetCount() ? &menu->items[size_t(index)] : nullptr;
    // This promotion comes before the colours are picked, so the disabled text colour below
    // applies only to keys that still have the normal look.
    if (item && (item->flags & kItemHighlighted) && look == kKeyNormal) look = kKeyHighlighted;
    int pen = 2, back = 1, text = 3;
    if (look == kKeyHighlighted) {
        back = 2, text = 0;
    } else if (look == kKeyPressed) {
        pen = 3, back = 2, text = 0;
    }
    if (item && (item->flags & kItemDisabled) && look == kKeyNormal) text = 2;
    GuiCanvas& c = canvas_;
    c.SetPenColor(pen);
    c.SetBackColor(back);
    c.SetTextColor(text);
    GuiRect r = KeyRect(index);
    uint32_t flags = 0x5112;
    uint16_t icon = item ? item->icon : 0;
    // An empty or missing submenu doesn't count here; such a key is drawn like a plain item, with
    // or without an icon.
    if (item && (item->flags & kItemSubmenu) && item->submenu && item->submenu->GetCount() > 0)
        flags = 0xD110;
    else if (icon)
        flags = 0x5110;
    // These two icons are drawn in two parts: 1040 and then 1057, or 1114 and then 1115. The first
    // call has an empty text, and the item's text comes with the second part.
    if (icon == 1057 || icon == 1115) {
        c.DrawText(u"", r, flags, icon == 1057 ? 1040 : 1114, 3);
        // The second part beside the first, on the key's leading side: the right one when mirrored, where
        // moving the rectangle would put it over the first.
        if (LanguageId() != kArabicLanguage) r.x = int16_t(r.x + 17);
        r.width = int16_t(r.width - (LanguageId() != kArabicLanguage ? 16 : 17));
        r.y = int16_t(r.y + 1);
        r.height = int16_t(r.height - 2);
        // The first call has already drawn the frame around the full key; a second one would
        // outline the shrunken rectangle inside it.
        flags &= ~uint32_t(kTextFrame);
    }
    c.DrawText(item ? item->text.c_str() : u"", r, flags, icon, 3);
}

}  // namespace fw
