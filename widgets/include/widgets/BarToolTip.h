// The tip control of a tool bar: one tool over the given area whose text the bar gives when asked
// (LPSTR_TEXTCALLBACK), always shown, wide, with the bars' delays; the bar relays its mouse with the button
// under the pointer (RelayBarMouse) so that each button shows its own tip. Null when it cannot be made: a
// bar works without its tips.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/geometry.h"
#include "platform/gui/tooltip.h"

std::unique_ptr<platform::gui::ToolTipCtrl> CreateBarToolTip(platform::gui::Window* bar, uint32_t toolId,
                                                             const platform::Rect& area);
