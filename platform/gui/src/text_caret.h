// Internal: what the edit control and the rich edit share: the caret and its anchor, the word a
// double-click selects, and the left button that places and drags the caret.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/gui/controls.h"
#include "platform/gui/messages.h"

namespace platform::gui::detail {

class CaretTextControl : public Control {
protected:
    // The text position under a client point.
    virtual size_t HitTest(Point p) = 0;
    virtual void SelectWord() = 0;
    virtual void ScrollToCaret() = 0;
    virtual void OnChar(char16_t ch) = 0;
    virtual bool OnKey(uint32_t vk) = 0;  // false: the key goes on to the dialog

    // The left button as above; characters and keys to the control's own handling; keys it leaves, and
    // every other message, to the control base.
    LRESULT CaretTextDefault(uint32_t msg, WPARAM wp, LPARAM lp) {
        if (OnCaretMouse(msg, wp, lp)) return 0;
        switch (msg) {
            case WM_CHAR: OnChar(char16_t(wp)); return 0;
            case WM_KEYDOWN:
                if (OnKey(uint32_t(wp))) return 0;
                return Control::WindowProc(msg, wp, lp);
            default: return Control::WindowProc(msg, wp, lp);
        }
    }

    // Selections, characters and arrows; Enter too in a multi-line control that asks for it.
    uint32_t DialogCode(uint32_t vk) const override {
        uint32_t c = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
        if ((GetStyle() & ES_MULTILINE) && vk == VK_RETURN && (GetStyle() & ES_WANTRETURN)) c |= DLGC_WANTALLKEYS;
        return c;
    }

    // The left button: a press or double-click focuses the control and puts the caret at the point (the
    // anchor too unless Shift is held), a double-click selects the word, and the mouse is captured while
    // the button is down; a move while captured drags the caret. False for other messages.
    bool OnCaretMouse(uint32_t msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                if (GetFocus() != this) SetFocus();
                const size_t at = HitTest({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                caret_ = at;
                if (!(wp & MK_SHIFT)) anchor_ = at;
                if (msg == WM_LBUTTONDBLCLK) SelectWord();
                SetCapture();
                Invalidate(true);
                return true;
            }
            case WM_MOUSEMOVE:
                if (GetCapture() == this) {
                    caret_ = HitTest({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                    ScrollToCaret();
                    Invalidate(true);
                }
                return true;
            case WM_LBUTTONUP:
                if (GetCapture() == this) ReleaseCapture();
                return true;
            default: return false;
        }
    }

    // The word around the caret: the run of characters that are not separators, the anchor at its start
    // and the caret at its end.
    void SelectWordIn(std::u16string_view text, std::u16string_view separators) {
        auto isWord = [&](size_t i) {
            return i < text.size() && separators.find(text[i]) == std::u16string_view::npos;
        };
        size_t a = caret_, b = caret_;
        while (a > 0 && isWord(a - 1)) --a;
        while (isWord(b)) ++b;
        anchor_ = a;
        caret_ = b;
    }

    size_t anchor_ = 0, caret_ = 0;
};

}  // namespace platform::gui::detail
