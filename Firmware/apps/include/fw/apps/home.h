// The launcher and the screen shown while a computer drives the unit.
//
// `HomeApp` lays twelve app icons out in four columns and three rows; the arrows (wrapping within a row
// or a column) or the pointer select one, Enter or a pointer release opens it, and the bottom row's four
// apps are also on the soft keys. `ConnectedScreen` shows a picture and "Connected" and swallows every key.
#pragma once
#include <cstdint>

#include "fw/graphics/canvas.h"
#include "fw/ui/window.h"

namespace fw {

struct HomeIcon {
    uint16_t appType;
    uint16_t bitmapId;
    uint16_t textId;
};
inline constexpr int kHomeIconCount = 12;
inline constexpr int kHomeColumns = 4;
// Grid order, row by row; the bottom row (8..11) has no labels on the screen.
extern const HomeIcon HomeIconTable[kHomeIconCount];

class HomeApp : public GuiWindow {
public:
    uint16_t selected = 0;
    uint16_t iconHeight = 48;
    uint16_t labelHeight = 0;

    bool OnCreate() override;
    bool OnActivate() override { return true; }
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnMenuCommand(uint16_t, bool) override { return true; }
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;

    void Select(uint16_t index);

    // The icon cells in client coordinates, shared by the program (the last layout made).
    static GuiRect cells[kHomeIconCount];

private:
    // The first cell in table order that holds the point; -1 when none.
    static int CellAt(int x, int y);
};

class ConnectedScreen : public GuiWindow {
public:
    bool OnCreate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t, uint16_t) override { return true; }
    bool OnKeyUp(uint16_t) override { return true; }
    bool OnKeyHeld(uint16_t, uint16_t) override { return true; }
    bool OnChar(char16_t, bool) override { return true; }
    bool OnMenuCommand(uint16_t, bool) override { return true; }
};

// Registers Home and the Connected screen with the application core's factory.
void RegisterHomeApps();

}  // namespace fw
