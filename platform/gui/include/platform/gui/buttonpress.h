// How a push button is pressed, for the window layer's buttons and a program's own owner-drawn ones: the
// press takes the focus and the mouse, the button looks pushed while the pointer stays on it, and a
// release on it, or Space down and then up, clicks it. The button's window procedure hands its messages
// to Handle first.
#pragma once
#include <cstdint>

#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace platform::gui {

class ButtonPress {
public:
    // True when the message was the press's (the window procedure answers 0). `pushed` is how the button
    // looks now, `show(bool)` changes it, `click()` is the click.
    template <class Show, class Click>
    bool Handle(Window& button, uint32_t msg, WPARAM wp, LPARAM lp, bool pushed, Show show, Click click) {
        switch (msg) {
            case WM_LBUTTONDOWN:
                if (Window::GetFocus() != &button) button.SetFocus();
                button.SetCapture();
                tracking_ = true;
                show(true);
                return true;
            case WM_MOUSEMOVE:
                if (tracking_) show(button.GetClientRect().Contains({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
                return true;
            case WM_LBUTTONUP:
                if (tracking_) {
                    tracking_ = false;
                    const bool inside = button.GetClientRect().Contains({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                    Window::ReleaseCapture();
                    show(false);
                    if (inside) click();
                }
                return true;
            case WM_CAPTURECHANGED:
                if (tracking_ && Window::GetCapture() != &button) {
                    tracking_ = false;
                    show(false);
                }
                return true;
            case WM_KEYDOWN:
                if (wp != VK_SPACE) return false;
                show(true);
                return true;
            case WM_KEYUP:
                if (wp == VK_SPACE && pushed) {
                    show(false);
                    click();
                }
                return true;
            case WM_CHAR: return true;
            default: return false;
        }
    }
    // Ends a press without a click.
    void Cancel() { tracking_ = false; }

private:
    bool tracking_ = false;
};

}  // namespace platform::gui
