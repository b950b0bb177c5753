// The modal choice list: a framed list of rows next to a control, a soft key or a point, worked with Up,
// Down, Enter, Esc, the digits 1 to 9 or the pointer, answering the chosen row. Rows may carry an icon, a
// check mark and a sub-list that opens as a second list beside the row.
#pragma once
#include <cstdint>

#include "fw/graphics/uitext.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace fw {

// List flags.
enum : uint32_t { kListChecks = 0x1, kListNumbers = 0x2, kListArrows = 0x4, kListIcons = 0x8 };
// Row flags (value 2 of a row).
enum : intptr_t { kRowSubList = 0x1, kRowCheckStyle = 0x2, kRowChecked = 0x4, kRowDisabled = 0x10 };
// Row looks.
enum : int { kRowLookDisabled = 1, kRowLookNormal = 2, kRowLookSelected = 3, kRowLookPressed = 4 };

inline constexpr int kArabicLanguage = 3073;

class PopupMenuWindow : public GuiWindow {
public:
    uint16_t rowHeight = 0;
    uint16_t firstRow = 0;
    uint16_t visibleRows = 0;
    uint16_t rowCount = 0;
    int16_t selectedRow = 0;
    int16_t pressedRow = -1;  // -2 scroll-up arrow, -3 scroll-down arrow
    uint32_t listFlags = 0;
    GuiStringList* list = nullptr;
    GuiMenu* trackedMenu = nullptr;
    uint8_t closedByPointer = 0;
    uint8_t scrollMode = 0;
    uint8_t savedDigitsFirst = 0;

    PopupMenuWindow();
    ~PopupMenuWindow() override;

    // The chosen row; a sub-list's choice as its row | ((parent row | 0x80) << 8); -1 for none.
    int16_t RunList(GuiStringList* rows, const GuiRect& anchor, uint32_t flags, int preselected, uint32_t timeoutMs);
    GuiMenuItem* TrackMenu(GuiMenu* m, const GuiRect& anchor, uint32_t flags, int preselected, uint32_t timeoutMs);
    int16_t TrackAtControl(GuiStringList* rows, uint16_t controlId, uint32_t flags, int preselected,
                           uint32_t timeoutMs);
    void Choose(int row);
    // The rectangle of a control of the current window; without it, a field-sized anchor at the window's
    // bottom edge.
    static GuiRect ControlAnchor(uint16_t controlId);

    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;

    void DrawRow(int row, int look);

private:
    bool RowDisabled(int row) const;
    void MoveSelection(int step);
    void Select(int row);
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < client.width && y < client.height; }
};

}  // namespace fw
