#include "datamodel/ProgressWnd.h"

#include <algorithm>

#include "platform/gui/controls.h"
#include "platform/gui/loop.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

WindowClass& ProgressClass() {
    static WindowClass cls{u"VeltrixProgress", 0, Cursor(), GetSysColorBrush(COLOR_BTNFACE), Icon()};
    return cls;
}

}  // namespace

CProgressWnd::CProgressWnd(Window* mainWindow) : main_(mainWindow ? mainWindow->Handle() : 0) {}

CProgressWnd::~CProgressWnd() {
    if (IsWindow()) Destroy();
}

Window* CProgressWnd::MainWindow() const { return main_ ? Window::FromHandle(main_) : nullptr; }
Window* CProgressWnd::Bar() const { return GetDlgItem(kProgressBarId); }
Window* CProgressWnd::CancelButton() const { return GetDlgItem(kProgressCancelId); }

bool CProgressWnd::CreateWindowNow(bool smoothBar) {
    const int w = kProgressWidth, h = kProgressHeight;
    Window* main = MainWindow();
    Rect area = main ? main->GetWindowRect() : Rect{0, 0, GetScreenSize().cx, GetScreenSize().cy};
    const int x = area.left + (area.Width() - w) / 2, y = area.top + (area.Height() - h) / 2;
    CreateParams cp;
    cp.windowClass = &ProgressClass();
    cp.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    cp.exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    cp.title = caption_.View();
    cp.rect = {x, y, x + w, y + h};
    cp.owner = main;
    if (!Create(cp)) return false;
    const Rect client = GetClientRect();
    const int cw = client.Width();
    CreateControl(u"Static", this, kProgressTextId, u"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                  {12, 10, cw - 12, 42});
    CreateControl(u"msctls_progress32", this, kProgressBarId, u"", WS_VISIBLE | (smoothBar ? PBS_SMOOTH : 0), 0,
                  {12, 48, cw - 12, 66});
    const int bw = 80, bh = 24, by = std::max(72, client.Height() - bh - 10);
    CreateControl(u"Button", this, kProgressCancelId, u"Cancel", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                  {(cw - bw) / 2, by, (cw + bw) / 2, by + bh});
    return IsWindow();
}

int CProgressWnd::BeginModalState(const WString& caption, bool smoothBar) {
    caption_ = caption;
    if (!IsWindow() && !CreateWindowNow(smoothBar)) return 0;
    if (Window* main = MainWindow()) main->Enable(false);
    Enable(true);
    modal_ = true;
    Show(SW_SHOW);
    SetCapture();
    platform::gui::SetCursor(Cursor::System(IDC_APPSTARTING));
    return 1;
}

void CProgressWnd::EndModalState() {
    if (modal_)
        if (Window* main = MainWindow()) main->Enable(true);
    if (Window::GetCapture() == this) Window::ReleaseCapture();
    modal_ = false;
}

void CProgressWnd::SetRange(int low, int high, int step) {
    if (!IsWindow()) return;
    low_ = low;
    high_ = high;
    step_ = step;
    if (Window* bar = Bar()) {
        bar->Send(PBM_SETRANGE32, WPARAM(low), LPARAM(high));
        bar->Send(PBM_SETSTEP, WPARAM(step), 0);
    }
}

void CProgressWnd::SetText(const WString& text) {
    if (!IsWindow()) return;
    std::u16string_view v = text.View();
    if (v.size() > size_t(kProgressTextRoom)) v = v.substr(0, size_t(kProgressTextRoom));
    if (Window* t = GetDlgItem(kProgressTextId)) t->SetText(v);
}

int CProgressWnd::UpdateCaption(int position) {
    if (!IsWindow()) return 0;
    if (!IsVisible()) Show(SW_SHOW);
    int percent = 0;
    if (low_ < high_) {
        // In 64 bits: a wide range must not overflow; a position outside the range shows its end.
        const int64_t p = (int64_t(position) - low_) * 100 / (int64_t(high_) - low_);
        percent = int(std::clamp<int64_t>(p, 0, 100));
    }
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        WString title;
        title.Format(u"%s [%d%%]", caption_.c_str(), percent);
        Window::SetText(title.View());
        if (Window* bar = Bar()) bar->Send(PBM_SETPOS, WPARAM(position), 0);
    }
    return percent;
}

bool CProgressWnd::IsCancelMessage(const Msg& m, bool escAllowed) const {
    Window* cancel = CancelButton();
    if (!cancel || !cancel->IsVisible()) return false;
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) return escAllowed;
    if (m.message == WM_LBUTTONUP && modal_) {
        Window* target = m.window();
        if (!target) return false;
        const Point screen = target->ClientToScreen(Point{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
        return cancel->GetWindowRect().Contains(screen);
    }
    return false;
}

void CProgressWnd::PumpMessages(bool escAllowed) {
    if (modal_ && IsWindow()) SetFocus();
    for (int n = 0; n < kProgressPumpLimit && !cancelled_; ++n) {
        Msg m;
        if (!PeekMessage(&m, 0, 0, PM_NOREMOVE)) break;
        if (m.message == WM_QUIT) {
            // Leave it for the loop that owns it.
            PeekMessage(&m, 0, 0, PM_REMOVE);
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (IsCancelMessage(m, escAllowed)) {
            PeekMessage(&m, 0, 0, PM_REMOVE);
            Cancel();
            break;
        }
        // Handles exactly the message looked at (with the program's pre-translation).
        PumpWaitingMessages(1);
    }
}

void CProgressWnd::Cancel() {
    cancelled_ = true;
    if (IsWindow()) Show(SW_HIDE);
    if (Window* main = MainWindow()) main->SetActive();
}

void CProgressWnd::HideForMessage() {
    if (!IsWindow()) return;
    Show(SW_HIDE);
    if (Window::GetCapture() == this) Window::ReleaseCapture();
}

void CProgressWnd::ShowAfterMessage() {
    if (!IsWindow()) return;
    Show(SW_SHOW);
    if (modal_) {
        // The message box gave the main window back; the operation still holds it.
        if (Window* main = MainWindow()) main->Enable(false);
        SetCapture();
    }
}

LRESULT CProgressWnd::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == int(kProgressCancelId) && HIWORD(wParam) == int(BN_CLICKED)) {
                Cancel();
                return 0;
            }
            break;
        case WM_CLOSE: Cancel(); return 0;
        case WM_DESTROY: EndModalState(); break;
        default: break;
    }
    return Window::WindowProc(msg, wParam, lParam);
}
