// The power-down screens: the countdown popup whose number counts down once a second and which ends
// with OK at zero (or, without a countdown, a plain message with the popup's own word wrap).
#pragma once
#include <cstdint>

#include "fw/string/wstring.h"
#include "fw/ui/popup.h"

namespace fw {

class CountdownPopup : public PopupWindow {
public:
    // A negative count, or one with bit 15 set, shows the format as it stands and counts nothing.
    CountdownPopup(const WString& title, const char16_t* format, int count);
    ~CountdownPopup() override = default;

    void Draw() override;
    void OnIdle() override;
    // Keys, soft keys and the pointer go no further than the popup.
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnCommand(uint16_t id) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;

    WString format;
    int16_t count = -1;
    uint32_t deadline = 0;
    // Where the number stands: x, y, its width and the line's height.
    int16_t numberX = 0, numberY = 0, numberWidth = 0, lineHeight = 0;
    // Full redraws so far (the number alone is redrawn while it fits).
    int fullDraws = 0;

private:
    WString Text() const;
};

}  // namespace fw
