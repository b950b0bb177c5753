// Pictures of the language resource module by number, ready to draw: bitmaps, icons (16-pixel image)
// and pointers. Null objects when the module lacks the number or its bytes are damaged.
#pragma once
#include <cstdint>

#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

platform::gui::Bitmap LoadLanguageBitmap(unsigned id);
platform::gui::Icon LoadLanguageIcon(unsigned id, int size = 16);
platform::gui::Cursor LoadLanguageCursor(unsigned id);
