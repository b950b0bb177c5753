// Internal: input routing shared by the Qt widgets and the test helpers.
#pragma once
#include <cstdint>

#include "platform/geometry.h"

namespace platform::gui {
class Window;
}

namespace platform::gui::detail {

// A mouse message at a screen point: to the capture window if any, else to target (WM_SETCURSOR first
// for moves). wheelDelta only for WM_MOUSEWHEEL.
void RouteMouse(Window* target, uint32_t msg, Point screen, int wheelDelta);
// A key message (WM_KEYDOWN/UP, or the SYS forms when Alt is down) to the focus window.
void RouteKey(uint32_t vk, bool down, bool repeat, uint32_t scan);

}  // namespace platform::gui::detail
