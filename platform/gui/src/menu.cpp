// Menu items: built from templates or one by one, addressed by command (searching popups) or position.
#include <algorithm>
#include <map>

#include "menu_internal.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"

namespace platform::gui {
namespace {

// Keeps menus as trees of shared Data nodes, in which an item may hold a popup node, and edits
// them through Menu objects that only refer to a node. A node is listed by number in a map of weak
// pointers, so the map can find it without keeping it alive, and its destructor takes the entry
// out. Item operations locate their target with Find and change it in place, so other Menu objects
// on the same node see the change. Find returns a raw pointer into an item vector, good only until
// that vector changes. Label text stays raw until ParseMenuLabel splits it.
std::map<uint32_t, std::weak_ptr<Menu::Data>>& Handles() {
    static std::map<uint32_t, std::weak_ptr<Menu::Data>> h;
    return h;
}
// Incremented before use, so the first handle is 0x20001. Zero is never the starting point because
// Handle() returns 0 for an empty Menu.
uint32_t g_nextMenu = 0x20000;

std::shared_ptr<Menu::Data> NewData(bool bar) {
    auto d = std::make_shared<Menu::Data>();
    d->handle = ++g_nextMenu;
    d->bar = bar;
    Handles()[d->handle] = d;
    return d;
}

using Item = Menu::Data::Item;

// Calls itself for nested popups, so each submenu gets its own node and handle. Only the outermost
// node can be a bar.
std::shared_ptr<Menu::Data> Build(const std::vector<modules::MenuItem>& items, bool bar) {
    auto d = NewData(bar);
    for (const auto& mi : items) {
        Item it;
        it.text = mi.text;
        it.id = mi.id;
        it.flags = mi.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK |
                               MF_SEPARATOR | MF_HELP);
        // A popup item has no command of its own. Its id is zeroed, and Find descends into it
        // instead of comparing the id.
        if (mi.flags & modules::kMenuPopup) {
            it.sub = Build(mi.children, false);
            it.id = 0;
        }
        d->items.push_back(std::move(it));
    }
    return d;
}

// The item addressed by command (searching popups depth first) or position; owner gets its menu.
Item* Find(Menu::Data* d, uint32_t item, uint32_t flags, Menu::Data** owner, int* pos) {
    // Lets callers pass d_.get() of an empty Menu and simply get "not found".
    if (!d) return nullptr;
    // Positions count within this one menu only; popups are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= d->items.size()) return nullptr;
        if (owner) *owner = d;
        if (pos) *pos = int(item);
        return &d->items[item];
    }
    for (size_t i = 0; i < d->items.size(); ++i) {
        Item& it = d->items[i];
        // A popup item never matches a command itself, only the items below it can. owner and pos
        // are written only on a match, and they name the innermost menu that holds the item.
        if (it.sub) {
            if (Item* f = Find(it.sub.get(), item, flags, owner, pos)) return f;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = d;
            if (pos) *pos = int(i);
            return &it;
        }
    }
    return nullptr;
}

// Together with kStateBits, the bits an item may store. Addressing bits such as MF_BYPOSITION
// arrive in the same argument and must not be kept.
constexpr uint32_t kTypeBits =
    MF_SEPARATOR | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP | MFT_RADIOCHECK | MF_OWNERDRAW;
constexpr uint32_t kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;

Item MakeItem(uint32_t flags, uint32_t id, std::u16string_view text) {
    Item it;
    // MF_POPUP is stripped here because it must go together with a sub pointer; InsertPopup and
    // ModifyMenu set both.
    it.flags = flags & (kTypeBits | kStateBits) & ~MF_POPUP;
    if (!(flags & MF_SEPARATOR)) {
        it.id = id;
        it.text = text;
    }
    return it;
}

}  // namespace

// Destroy may have erased the entry already; erasing a missing key does nothing.
Menu::Data::~Data() { Handles().erase(handle); }

Menu Menu::CreateMenu() { return Menu(NewData(true)); }
Menu Menu::CreatePopupMenu() { return Menu(NewData(false)); }
Menu Menu::FromTemplate(const modules::MenuTemplate& tpl, bool bar) { return Menu(Build(tpl.items, bar)); }
Menu Menu::Load(const modules::Module* module, uint32_t id) {
    modules::MenuTemplate tpl;
    if (!modules::LoadMenu(module, id, &tpl)) return {};
    return FromTemplate(tpl, true);
}
// Gives another reference to the same node, not a copy. An unknown or destroyed handle gives an
// empty Menu.
Menu Menu::FromHandle(uint32_t handle) {
    auto it = Handles().find(handle);
    if (it == Handles().end()) return {};
    return Menu(it->second.lock());
}
uint32_t Menu::Handle() const { return d_ ? d_->handle : 0; }
bool Menu::IsBar() const { return d_ && d_->bar; }

// Empties the whole tree, not just this reference: other Menu objects on these nodes stay valid
// but have no items, and their handles are no longer found.
void Menu::Destroy() {
    if (!d_) return;
    std::vector<std::shared_ptr<Data>> stack{d_};
    while (!stack.empty()) {
        auto d = stack.back();
        stack.pop_back();
        Handles().erase(d->handle);
        // Submenus go on the stack before clear() drops the parent's references, which may be the
        // last ones.
        for (auto& it : d->items)
            if (it.sub) stack.push_back(it.sub);
        d->items.clear();
    }
    d_.reset();
}

bool Menu::AppendMenu(uint32_t flags, uint32_t id, std::u16string_view text) {
    if (!d_ || (flags & MF_POPUP)) return false;
    d_->items.push_back(MakeItem(flags, id, text));
    return true;
}

bool Menu::AppendPopup(uint32_t flags, const Menu& popup, std::u16string_view text) {
    // The largest position is clamped to the item count by InsertPopup, which means append.
    return InsertPopup(uint32_t(-1), flags, popup, text);
}

bool Menu::InsertMenu(uint32_t item, uint32_t flags, uint32_t id, std::u16string_view text) {
    if (!d_ || (flags & MF_POPUP)) return false;
    // Starts out as "append to this menu". A position past the end keeps that, for example 9 in a
    // menu of three items inserts at 3. A command makes Find replace both values, so the new item
    // lands before the match, possibly inside a popup.
    Data* owner = d_.get();
    int pos = int(d_->items.size());
    if (flags & MF_BYPOSITION) {
        if (item < d_->items.size()) pos = int(item);
    } else if (!Find(d_.get(), item, flags, &owner, &pos)) {
        return false;
    }
    owner->items.insert(owner->items.begin() + pos, MakeItem(flags, id, text));
    return true;
}

bool Menu::InsertPopup(uint32_t position, uint32_t flags, const Menu& popup, std::u16string_view text) {
    // A menu inside itself would make the recursive search in Find endless.
    if (!d_ || !popup.d_ || popup.d_ == d_) return false;
    Item it = MakeItem(flags & ~MF_SEPARATOR, 0, text);
    it.flags |= MF_POPUP;
    // The node is shared, so later changes made through the caller's popup show up here too.
    it.sub = popup.d_;
    size_t pos = std::min<size_t>(position, d_->items.size());
    d_->items.insert(d_->items.begin() + long(pos), std::move(it));
    return true;
}

bool Menu::ModifyMenu(uint32_t item, uint32_t flags, uint32_t newId, std::u16string_view text) {
    Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    if (!it) return false;
    // Held in a copy because the assignment below overwrites the item and its reference to the
    // popup.
    auto sub = it->sub;
    uint32_t popupBit = it->flags & MF_POPUP;
    *it = MakeItem(flags, newId, text);
    // A popup item stays a popup and newId is ignored, unless it is turned into a separator, which
    // drops the submenu. State bits not passed in flags are lost either way.
    if (popupBit && !(flags & MF_SEPARATOR)) {
        it->sub = sub;
        it->flags |= MF_POPUP;
        it->id = 0;
    }
    return true;
}

// Only detaches the item. A submenu lives on if another Menu refers to it, unlike with DeleteMenu.
bool Menu::RemoveMenu(uint32_t item, uint32_t flags) {
    Data* owner = nullptr;
    int pos = -1;
    if (!Find(d_.get(), item, flags, &owner, &pos)) return false;
    owner->items.erase(owner->items.begin() + pos);
    return true;
}

bool Menu::DeleteMenu(uint32_t item, uint32_t flags) {
    Data* owner = nullptr;
    int pos = -1;
    if (!Find(d_.get(), item, flags, &owner, &pos)) return false;
    // Destroys the submenu for everyone who shares it. This applies to lookups by position, since
    // a command never resolves to a popup item.
    if (auto sub = owner->items[size_t(pos)].sub) Menu(sub).Destroy();
    owner->items.erase(owner->items.begin() + pos);
    return true;
}

uint32_t Menu::CheckMenuItem(uint32_t item, uint32_t flags) {
    Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    if (!it) return kMenuNoItem;
    uint32_t prev = it->flags & MF_CHECKED;
    // A plain check also removes the radio look, so the item goes back to a tick.
    it->flags = (it->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (flags & MF_CHECKED);
    return prev;
}

uint32_t Menu::EnableMenuItem(uint32_t item, uint32_t flags) {
    Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    if (!it) return kMenuNoItem;
    uint32_t prev = it->flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is zero, so passing it clears both bits. The previous state may be 0 too, which
    // is why a missing item is reported as kMenuNoItem.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return prev;
}

// Marks one item of a range and clears the others. With commands 10 to 12 and check 11, items 10
// and 12 lose their mark, 11 gets the radio mark and the result is true. If check is not met the
// range is still cleared and the result is false.
bool Menu::CheckMenuRadioItem(uint32_t first, uint32_t last, uint32_t check, uint32_t flags) {
    if (!d_) return false;
    bool found = false;
    if (flags & MF_BYPOSITION) {
        for (uint32_t p = first; p <= last && p < d_->items.size(); ++p) {
            Item& it = d_->items[p];
            bool on = p == check;
            found |= on;
            it.flags = (it.flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (on ? MF_CHECKED | MFT_RADIOCHECK : 0);
        }
        return found;
    }
    for (uint32_t id = first; id <= last; ++id) {
        if (Item* it = Find(d_.get(), id, 0, nullptr, nullptr)) {
            bool on = id == check;
            found |= on;
            it->flags = (it->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (on ? MF_CHECKED | MFT_RADIOCHECK : 0);
        }
    }
    return found;
}

uint32_t Menu::GetMenuState(uint32_t item, uint32_t flags) const {
    const Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    if (!it) return kMenuNoItem;
    // For a popup the item count sits above the low flag byte: three items and MF_POPUP (0x10)
    // give 0x310.
    if (it->sub) return (uint32_t(it->sub->items.size()) << 8) | (it->flags & 0xFF);
    return it->flags;
}

int Menu::GetMenuItemCount() const { return d_ ? int(d_->items.size()) : -1; }

uint32_t Menu::GetMenuItemID(int position) const {
    if (!d_ || position < 0 || size_t(position) >= d_->items.size()) return kMenuNoItem;
    const Item& it = d_->items[size_t(position)];
    if (it.sub) return kMenuNoItem;
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

int Menu::GetMenuString(uint32_t item, char16_t* buffer, int room, uint32_t flags) const {
    const Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    if (!it || !buffer || room <= 0) return 0;
    // One place is kept for the terminator: "Open" with room 4 is copied as "Ope" and returns 3.
    int n = int(std::min<size_t>(it->text.size(), size_t(room - 1)));
    std::copy_n(it->text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

std::u16string Menu::GetMenuString(uint32_t item, uint32_t flags) const {
    const Item* it = Find(d_.get(), item, flags, nullptr, nullptr);
    return it ? it->text : std::u16string();
}

Menu Menu::GetSubMenu(int position) const {
    if (!d_ || position < 0 || size_t(position) >= d_->items.size()) return {};
    return Menu(d_->items[size_t(position)].sub);
}

bool Menu::FindCommand(uint32_t id, Menu* owner, int* position) const {
    Data* o = nullptr;
    if (!Find(d_.get(), id, 0, &o, position)) return false;
    // Find yields a raw pointer; going through the handle gives the caller a reference that shares
    // ownership.
    if (owner) *owner = FromHandle(o->handle);
    return true;
}

void MenuCmdUI::Enable(bool on) {
    menu.EnableMenuItem(uint32_t(index), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    enableChanged_ = true;
}
void MenuCmdUI::SetCheck(int check) { menu.CheckMenuItem(uint32_t(index), MF_BYPOSITION | (check ? MF_CHECKED : 0)); }
void MenuCmdUI::SetRadio(bool on) {
    // Sets the bits directly because CheckMenuItem always clears MFT_RADIOCHECK.
    if (Item* it = Find(menu.data().get(), uint32_t(index), MF_BYPOSITION, nullptr, nullptr))
        it->flags = (it->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (on ? MF_CHECKED | MFT_RADIOCHECK : 0);
}
void MenuCmdUI::SetText(std::u16string_view text) {
    if (Item* it = Find(menu.data().get(), uint32_t(index), MF_BYPOSITION, nullptr, nullptr)) it->text = text;
}

namespace detail {
// Splits at the first tab, then drops the "&" marks. "Save &As\tF12" gives text "Save As",
// shortcut "F12", mnemonic 'a' and underline 5.
MenuLabel ParseMenuLabel(std::u16string_view raw) {
    MenuLabel l;
    size_t tab = raw.find(u'\t');
    if (tab != std::u16string_view::npos) {
        l.shortcut = raw.substr(tab + 1);
        raw = raw.substr(0, tab);
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        // A lone "&" at the very end has nothing to mark and stays in the text. Only the first
        // marked character becomes the mnemonic; later marks just vanish.
        if (raw[i] == u'&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != u'&' && !l.mnemonic) {
                char16_t c = raw[i];
                l.mnemonic = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
                l.underline = int(l.text.size());
            }
        }
        l.text += raw[i];
    }
    return l;
}
}  // namespace detail

}  // namespace platform::gui
