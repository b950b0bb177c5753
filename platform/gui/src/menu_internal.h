// Internal: the menu's data, shared by the item operations, the tracker and the frames' menu bars.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/menu.h"

namespace platform::gui {

struct Menu::Data {
    struct Item {
        std::u16string text;
        uint32_t id = 0;
        uint32_t flags = 0;  // MF_* state and type bits (never MF_BYPOSITION)
        std::shared_ptr<Data> sub;
    };
    uint32_t handle = 0;
    bool bar = false;
    std::vector<Item> items;
    ~Data();
};

namespace detail {
// The text shown for an item: without "&" (a doubled "&&" is one "&"), and the mnemonic (lower case, 0
// when none). The part after "\t" is returned apart.
struct MenuLabel {
    std::u16string text;
    std::u16string shortcut;
    char16_t mnemonic = 0;
    int underline = -1;  // index in text of the mnemonic character
};
MenuLabel ParseMenuLabel(std::u16string_view raw);
// Tracks a popup for a frame's menu bar: like TrackPopupMenu, but Left/Right ask the bar to move to the
// neighbouring popup (answers -1/+1 in *move).
uint32_t TrackBarPopup(const Menu& popup, int x, int y, Window* owner, int* move);
// Ends every menu being tracked: hidden at once, choosing nothing (a question came up inside its loop).
void DismissMenus();
}  // namespace detail

}  // namespace platform::gui
