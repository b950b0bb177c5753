// Soft-key menus and the bar under the screen that shows the current window's menu: items 0 to 3 are the
// four soft keys F1..F4; an item with a submenu opens a list popup above its key; a released key, a tap on
// a key or a choice in the list becomes a menu-command event for the current window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fw/graphics/canvas.h"

namespace fw {

class GuiMenu;

// Item flags.
enum : uint16_t {
    kItemSubmenu = 0x1,
    kItemCheckStyle = 0x2,
    kItemChecked = 0x4,
    kItemHighlighted = 0x8,
    kItemDisabled = 0x10,
};

struct GuiMenuItem {
    std::u16string text;  // empty: no text
    uint16_t id = 0;      // 0 posts nothing
    uint16_t icon = 0;
    uint16_t flags = 0;
    GuiMenu* submenu = nullptr;     // owned, with kItemSubmenu
    intptr_t words[3] = {0, 0, 0};  // free for the owner
};

class GuiMenu {
public:
    std::vector<GuiMenuItem> items;

    GuiMenu() = default;
    GuiMenu(const GuiMenu&) = delete;
    GuiMenu& operator=(const GuiMenu&) = delete;
    ~GuiMenu() { Clear(); }

    void AddItem(uint16_t id, const char16_t* text, uint16_t icon = 0, intptr_t word0 = 0, intptr_t word1 = 0,
                 intptr_t word2 = 0);
    // The menu takes the submenu over.
    void AddSubmenu(uint16_t id, const char16_t* text, GuiMenu* submenu);
    void Clear();
    void RemoveItemAt(int index);
    GuiMenuItem* FindItem(uint16_t id);
    void SetItemText(uint16_t id, const char16_t* text);
    void SetItemFlags(uint16_t id, uint16_t bits);
    void ClearItemFlags(uint16_t id, uint16_t bits);
    void SetItemValue(uint16_t id, uint16_t iconId);
    uint16_t GetItemValue(uint16_t id);
    intptr_t GetItemWord(uint16_t id, int index);
    GuiMenu* FindSubmenu(uint16_t id);
    int GetCount() const { return int(items.size()); }
};

// Key looks.
enum : int { kKeyNormal = 0, kKeyHighlighted = 1, kKeyPressed = 2 };

class SoftKeyBar {
public:
    GuiMenu* menu = nullptr;  // shown, not owned
    GuiRect rect;
    int openIndex = -1;  // the key whose submenu list is open

    static int GetHeight();
    // The rectangle of key i (0..3) on the screen.
    GuiRect KeyRect(int i) const;

    void SetMenu(GuiMenu* m);
    void Redraw();
    bool PressKey(uint16_t keyCode);
    bool ReleaseKey(uint16_t keyCode);
    bool HitTest(int x, int y) const;
    bool OnPointerDown(int x, int y);
    bool OnPointerUp(int x, int y);
    void Activate(int index);
    void DrawKey(int index, int look);

private:
    void Place();
    int KeyAt(int x, int y) const;  // among the shown menu's items; -1 when none
    GuiCanvas canvas_;
};

}  // namespace fw
