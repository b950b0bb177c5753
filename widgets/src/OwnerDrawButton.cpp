#include "widgets/OwnerDrawButton.h"

using namespace platform::gui;
using platform::Point;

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
    if (pushed_ == on) return;
    pushed_ = on;
    Invalidate(true);
}

void OwnerDrawButton::CancelPress() {
    tracking_ = false;
    SetPushed(false);
}

void OwnerDrawButton::Clicked() { NotifyCommand(BN_CLICKED); }

LRESULT OwnerDrawButton::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    const Point pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (GetFocus() != this) SetFocus();
            SetCapture();
            tracking_ = true;
            SetPushed(true);
            return 0;
        case WM_MOUSEMOVE:
            if (tracking_) SetPushed(GetClientRect().Contains(pt));
            return 0;
        case WM_LBUTTONUP:
            if (tracking_) {
                tracking_ = false;
                const bool inside = GetClientRect().Contains(pt);
                ReleaseCapture();
                SetPushed(false);
                if (inside) Clicked();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (tracking_ && GetCapture() != this) CancelPress();
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE) {
                SetPushed(true);
                return 0;
            }
            break;
        case WM_KEYUP:
            if (wp == VK_SPACE && pushed_) {
                SetPushed(false);
                Clicked();
            }
            return 0;
        case WM_CHAR: return 0;
        case BM_GETSTATE: return LRESULT((pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0));
        case BM_SETSTATE: SetPushed(wp != 0); return 0;
        case BM_CLICK:
            if (IsEnabled()) Clicked();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: Invalidate(true); return 0;
        default: break;
    }
    return Control::WindowProc(msg, wp, lp);
}
