// The caret the edit control and the rich edit share: a double-click takes the word under it (each
// control with its own separators), Shift keeps the anchor, and a drag moves only the caret.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/richedit.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;

namespace {

class CaretHost : public Window {
public:
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {10, 10, 410, 160};
        return Create(cp);
    }
};

std::pair<uint32_t, uint32_t> Selection(Window* w) {
    uint32_t a = 0, b = 0;
    w->Send(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
}

TEST(GuiTextCaret, DoubleClickTakesTheWordShiftKeepsTheAnchorADragMovesTheCaret) {
    const struct {
        const char16_t* className;
        uint32_t word;  // where the first word ends: the edit control reads a tab as part of a word
    } cases[] = {{u"Edit", 10}, {RICHEDIT_CLASS, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        CaretHost host;
        ASSERT_TRUE(host.Make());
        Window* w = CreateControl(c.className, &host, 1601, u"", WS_VISIBLE, 0, {5, 5, 395, 35});
        ASSERT_NE(w, nullptr);
        w->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"alpha\tbeta gamma"));
        gt::InjectMouse(w, WM_LBUTTONDOWN, {1, 10});
        gt::InjectMouse(w, WM_LBUTTONUP, {1, 10});
        gt::InjectMouse(w, WM_LBUTTONDBLCLK, {1, 10});
        gt::InjectMouse(w, WM_LBUTTONUP, {1, 10});
        gt::RunUntilIdle();
        EXPECT_EQ(Selection(w), std::make_pair(0u, c.word));
        EXPECT_EQ(Window::GetFocus(), w);
        // Shift and a click past the end: the anchor stays where the word began.
        gt::InjectKey(VK_SHIFT, true);
        w->Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(380, 10));
        w->Send(WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(380, 10));
        gt::InjectKey(VK_SHIFT, false);
        EXPECT_EQ(Selection(w), std::make_pair(0u, 16u));
        // A press at the end and a drag back to the start: the anchor stays at the end.
        w->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(380, 10));
        w->Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, 10));
        w->Send(WM_LBUTTONUP, 0, MAKELPARAM(1, 10));
        EXPECT_EQ(Selection(w), std::make_pair(0u, 16u));
        EXPECT_EQ(Window::GetCapture(), nullptr);
    }
}

}  // namespace
