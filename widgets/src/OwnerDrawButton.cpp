/*
 * Gives owner-drawn buttons their shared behaviour: Paint turns the current state into a
 * DrawItemStruct for the derived DrawItem, and WindowProc feeds mouse and key messages to a press
 * tracker that reports back through SetPushed and Clicked.
 */
#include "widgets/OwnerDrawButton.h"

using namespace platform::gui;

void OwnerDrawButton::Paint(DeviceContext& dc) {
    DrawItemStruct di;
    di.ctlType = ODT_BUTTON;
    di.ctlID = GetDlgCtrlID();
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState =
        (pushed_ ? ODS_SELECTED : 0) | (GetFocus() == this ? ODS_FOCUS : 0) | (IsEnabled() ? 0 : ODS_DISABLED);
    di.hwndItem = Handle();
    di.dc = &dc;
    di.rcItem = GetClientRect();
    DrawItem(di);
}

uint32_t OwnerDrawButton::DialogCode(uint32_t) const { return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON; }

void OwnerDrawButton::SetPushed(bool on) {
    // Moves during a press can report the same state repeatedly; only a change repaints.
    if (pushed_ == on) return;
    pushed_ = on;
    Invalidate(true);
}

void OwnerDrawButton::CancelPress() {
    // Ends the tracking as well as the look, so that no click follows.
    press_.Cancel();
    SetPushed(false);
}

void OwnerDrawButton::Clicked() { NotifyCommand(BN_CLICKED); }

LRESULT OwnerDrawButton::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            // A double click counts as a second press, so quick clicking loses none.
            if (press_.Handle(
                    *this, msg == WM_LBUTTONDBLCLK ? uint32_t(WM_LBUTTONDOWN) : msg, wp, lp, pushed_,
                    [this](bool on) { SetPushed(on); }, [this] { Clicked(); }))
                return 0;
            break;
        case BM_GETSTATE: return LRESULT((pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0));
        case BM_SETSTATE: SetPushed(wp != 0); return 0;
        case BM_CLICK:
            // A disabled button swallows the message without a click.
            if (IsEnabled()) Clicked();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: Invalidate(true); return 0;
        default: break;
    }
    return Control::WindowProc(msg, wp, lp);
}
