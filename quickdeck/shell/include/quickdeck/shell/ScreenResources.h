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

// Picture `number` of the language module; null when there is none or it does not read.
platform::gui::Bitmap LoadScreenPicture(unsigned number);

// Text `id` of the language module (empty when it has none).
WString ScreenText(unsigned id);
