// The full-screen widgets' fonts and pictures, both from the language module.
#pragma once
#include "base/WString.h"
#include "platform/gui/gdi.h"

namespace platform::gui {
class DeviceContext;
}

// A font of `tenths` tenths of a point for dc (the display's dots per inch without one), its face the
// text `faceTextId`, in the character set of the user's language.
platform::gui::Font CreateScreenFont(const platform::gui::DeviceContext* dc, int tenths, unsigned faceTextId);

// CreateScreenFont for several sizes of one face on one dc: the resolution, the face and the character set
// (a look-up in the settings store) are taken once, where fitting a text tries size after size.
class ScreenFonts {
public:
    ScreenFonts(const platform::gui::DeviceContext* dc, unsigned faceTextId);
    platform::gui::Font Make(int tenths) const;

private:
    platform::gui::LogFont base_;
    int dpi_ = 96;
};

// Picture `number` of the language module; null when there is none or it does not read.
platform::gui::Bitmap LoadScreenPicture(unsigned number);

// Text `id` of the language module (empty when it has none).
WString ScreenText(unsigned id);
