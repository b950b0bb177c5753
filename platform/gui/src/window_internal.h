// Internal: input routing shared by the Qt widgets and the test helpers.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/geometry.h"

class QMimeData;
class QWidget;

namespace platform::gui {
class Window;
}

namespace platform::gui::detail {

// A mouse message at a screen point: to the capture window if any, else to target (WM_SETCURSOR first
// for moves). wheelDelta only for WM_MOUSEWHEEL.
void RouteMouse(Window* target, uint32_t msg, Point screen, int wheelDelta);
// A key message (WM_KEYDOWN/UP, or the SYS forms when Alt is down) to the focus window.
void RouteKey(uint32_t vk, bool down, bool repeat, uint32_t scan);
// A drop from another program over window w (dragdrop.cpp): whether a window there takes files, and the
// drop itself (WM_DROPFILES to the nearest window with WS_EX_ACCEPTFILES).
bool ExternalDropWanted(Window* w, const QMimeData* mime);
bool ExternalDrop(Window* w, const QMimeData* mime, Point screen);
// The Qt widget that shows a window (tests deliver window-system events to it).
QWidget* WidgetOf(Window* w);
// Whether a Qt widget shows one of the layer's windows (not a Qt dialog of the layer's own).
bool IsWindowWidget(const QWidget* widget);
// What a test has the person do in the next Qt dialog of the layer's own once it is up (taken when used).
std::function<void()>& LayerDialogAct();
// A question of the program's came up or went (a modal dialog, or a Qt dialog of the layer's own).
void QuestionUp(QWidget* window);
void QuestionDown(QWidget* window);
// Brings a top-level window's owned windows above it (as the window system keeps them on Windows), then the
// program's questions in the order they came; the innermost question is activated and takes the keyboard, or
// without one the window itself.
void BringForward(Window* top);

}  // namespace platform::gui::detail
