// A drawn push button of the full-screen programs: its face is part of the background picture; hovered,
// pressed or latched it glows, the glow laid over the face by a screen blend.
#pragma once
#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class PBitmap;
class ScreenCanvas;

// Per colour component: back + (255 - back) × glow / 255, the product truncated.
platform::gui::COLORREF ScreenBlend(platform::gui::COLORREF back, platform::gui::COLORREF glow);

class ScreenButton {
public:
    enum : int { kNormal = 0, kHover = 2, kPressed = 3 };

    ScreenButton(ScreenCanvas* canvas, const platform::Rect& rect, const WString& label, int action);
    ~ScreenButton();

    void Draw();
    // Picture `number` of the language module at (x, y) in window coordinates (0: none); redraws.
    void SetPicture(int number, int x, int y);

    const platform::Rect& GetRect() const { return rect_; }
    int Action() const { return action_; }
    const WString& Label() const { return label_; }
    int state = kNormal;  // other values draw as normal
    int32_t latching = 0;
    int32_t latched = 0;

private:
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    WString label_;
    int action_;
    int pictureNumber_ = 0;
    std::unique_ptr<PBitmap> picture_;
    int pictureX_ = 0;
    int pictureY_ = 0;
};
