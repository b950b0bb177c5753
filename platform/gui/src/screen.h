// Internal: screen metrics shared by device contexts and windows.
#pragma once
#include "platform/geometry.h"

namespace platform::gui::detail {
inline constexpr int kLogPixels = 96;
// The primary screen's size in pixels (1024 × 768 before the application object exists).
Size ScreenSize();
}  // namespace platform::gui::detail
