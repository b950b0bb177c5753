// The service screens opened by the hidden key chords: the character map, which pages through the display
// font's characters as a grid of framed cells, 16 code points a row.
#pragma once
#include <cstdint>
#include <memory>

#include "fw/ui/menu.h"
#include "fw/ui/popup.h"

namespace fw {

// Soft-key items of the character map beside OK (1).
enum : uint16_t { kCharMapNext = 0x8000, kCharMapPrev = 0x8001, kCharMapBlocks = 0x8002 };

class CharacterBlockChooser : public PopupWindow {
public:
    uint16_t start = 0;  // the first code point shown; wraps at 16 bits
    std::unique_ptr<GuiMenu> blocks;

    CharacterBlockChooser();
    bool OnCreate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;

private:
    void Repaint();
};

// Runs the character map modally.
void ShowCharacterMap();

}  // namespace fw
