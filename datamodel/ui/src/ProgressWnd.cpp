/*
 * Shows a small topmost window with a message, a progress bar and a Cancel button while a long
 * operation runs. BeginModalState creates it if needed, disables the main window and captures the
 * mouse; the operation then alternates SetPos, which updates caption and bar, with PumpMessages,
 * which lets the window repaint and notices a cancel. Cancelling sets a flag for the operation to
 * read and hides the window. Destroying the window ends the modal state, so the main window is
 * enabled again.
 */
#include "datamodel/ProgressWnd.h"

#include <algorithm>

#include "base/DrawUtilities.h"
#include "base/LanguageResources.h"
#include "platform/gui/controls.h"
#include "platform/gui/loop.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr COLORREF kProgressBackground = RGB(255, 255, 206);
constexpr COLORREF kProgressWhite = RGB(255, 255, 255);
constexpr int kProgressMargin = 10;
constexpr int kMessageLeft = 83;
constexpr int kMessageTop = 10;
constexpr int kMessageBottom = 30;

WindowClass& ProgressClass() {
    static WindowClass cls{u"VeltrixProgress", CS_OWNDC | CS_HREDRAW | CS_VREDRAW, Cursor::System(IDC_APPSTARTING),
                           GetSysColorBrush(COLOR_BTNFACE), Icon()};
    return cls;
}

}  // namespace

CProgressWnd::CProgressWnd(Window* mainWindow) : main_(mainWindow ? mainWindow->Handle() : 0) {
    title_.LoadString(veltrix_texts::kTextWorking);
    cancelCaption_.LoadString(veltrix_texts::kTextStop);
}

// Destroyed here, while the object is still a CProgressWnd, so that WM_DESTROY reaches its
// WindowProc and with it EndModalState.
CProgressWnd::~CProgressWnd() {
    if (IsWindow()) Destroy();
}

Window* CProgressWnd::MainWindow() const { return main_ ? Window::FromHandle(main_) : nullptr; }
Window* CProgressWnd::Bar() const { return GetDlgItem(kProgressBarId); }
Window* CProgressWnd::CancelButton() const { return GetDlgItem(kProgressCancelId); }

bool CProgressWnd::Create(Window* parent, const WString& title, bool smooth) {
    title_ = title;
    // The message font of the system (the classic look's GUI font).
    font_ = Font::Stock(DEFAULT_GUI_FONT);
    Window* owner = parent ? parent : MainWindow();
    CreateParams cp;
    cp.windowClass = &ProgressClass();
    cp.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    cp.exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    cp.title = title_.View();
    cp.rect = {0, 0, kProgressWidth, kProgressHeight};
    cp.owner = owner;
    if (!Window::Create(cp)) return false;
    // Both controls start at 10 by 10 pixels; Layout moves them to places worked out from the
    // font.
    Control* bar = CreateControl(u"msctls_progress32", this, kProgressBarId, u"",
                                 WS_VISIBLE | (smooth ? PBS_SMOOTH : 0), 0, {0, 0, 10, 10});
    Control* cancel = CreateControl(u"Button", this, kProgressCancelId, cancelCaption_.View(),
                                    WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, {0, 0, 10, 10});
    if (!bar || !cancel) return false;
    cancel->SetFont(font_, false);
    // Done before centring, because Layout changes the window's size.
    Layout(messageLines_, GetClientRect().Width() - 2 * kProgressMargin);
    // Centred on the screen.
    const Size screen = GetScreenSize();
    const Rect wr = GetWindowRect();
    SetPos(nullptr, (screen.cx - wr.Width()) / 2, (screen.cy - wr.Height()) / 2, 0, 0,
           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Window::Show(SW_SHOW);
    return true;
}

// Works downwards: the measured text height, then the button below it, then the bar to the
// button's left, and last the window around them. Create passes the client width less both
// margins, so a client 300 wide gives a text 280 wide from 10 to 290, and the new client width is
// 280 + 20 = 300 again; just the height adapts.
void CProgressWnd::Layout(int lines, int width) {
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(font_);
    // The text: room for n lines of "M".
    std::u16string ems;
    for (int i = 0; i < lines; ++i) ems += i ? u"\nM" : u"M";
    Rect measured{0, 0, width, 0};
    dc.DrawText(ems, &measured, DT_CALCRECT | DT_NOPREFIX);
    textRect_ = {kProgressMargin, kProgressMargin, kProgressMargin + width, kProgressMargin + measured.Height()};
    // The Cancel button: its caption with two blanks, plus the edges; right-aligned under the text.
    std::u16string caption(cancelCaption_.View());
    caption += u"  ";
    const Size text = dc.GetTextExtent(caption);
    const int bw = text.cx + 4 * GetSystemMetrics(SM_CXEDGE), bh = text.cy + 3 * GetSystemMetrics(SM_CYEDGE);
    const Rect button{textRect_.right - bw, textRect_.bottom + kProgressMargin, textRect_.right,
                      textRect_.bottom + kProgressMargin + bh};
    if (Window* c = CancelButton()) c->Move(button);
    // The bar: from the text's left to 10 pixels before the button, inset by the edge height.
    const int edge = GetSystemMetrics(SM_CYEDGE);
    if (Window* b = Bar())
        b->Move({textRect_.left, button.top + edge, button.left - kProgressMargin, button.bottom - edge});
    // The client area holds them with 20 pixels to spare across and 30 down.
    const Rect client = GetClientRect(), wr = GetWindowRect();
    const int cw = textRect_.Width() + 2 * kProgressMargin, ch = button.bottom - textRect_.top + 3 * kProgressMargin;
    // Window size less client size is the frame and caption, which is added to the wanted client
    // size.
    SetPos(nullptr, 0, 0, wr.Width() - client.Width() + cw, wr.Height() - client.Height() + ch,
           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CProgressWnd::BeginModalState(const WString& title, bool smooth) {
    if (!IsWindow() && !Create(nullptr, title, smooth)) return false;
    // The main window is disabled only once the progress window exists; if creating it fails, the
    // main window stays as it was.
    if (Window* main = MainWindow()) main->Enable(false);
    Enable(true);
    modal_ = true;
    Window::Show(SW_SHOW);
    SetCapture();
    platform::gui::SetCursor(Cursor::System(IDC_APPSTARTING));
    return true;
}

// Can run more than once: the main window is enabled only while modal_ is set, and the capture is
// released only if this window holds it.
void CProgressWnd::EndModalState() {
    if (modal_)
        if (Window* main = MainWindow()) main->Enable(true);
    if (Window::GetCapture() == this) Window::ReleaseCapture();
    modal_ = false;
}

void CProgressWnd::SetRange(int lower, int upper, int step) {
    if (Window* bar = Bar()) {
        bar->Send(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper));
        bar->Send(PBM_SETSTEP, WPARAM(step), 0);
    }
    lower_ = lower;
    upper_ = upper;
    step_ = step;
}

void CProgressWnd::SetText(const WString& text) {
    std::u16string_view v = text.View();
    if (v.size() > size_t(kProgressTextRoom)) v = v.substr(0, size_t(kProgressTextRoom));
    message_ = WString(v);
    if (IsWindow()) Invalidate(true);
}

// Returns the percentage shown. With a range of 200 to 600, position 300 gives 100 * 100 / 400 =
// 25; positions outside the range are clamped to 0 or 100, and an empty or reversed range gives 0.
int CProgressWnd::SetPos(int position) {
    if (!IsWindow()) return 0;
    Show();
    position_ = position;
    int percent = 0;
    if (upper_ > lower_) {
        // From the lower end, in 64 bits: a wide range must not overflow.
        const int64_t p = (int64_t(position) - lower_) * 100 / (int64_t(upper_) - lower_);
        percent = int(std::clamp<int64_t>(p, 0, 100));
    }
    // Caption and bar change only with the whole percentage, which saves redrawing when many small
    // steps fall within one percent.
    if (percent != percent_) {
        percent_ = percent;
        WString caption;
        caption.Format(u"%s [%d%%]", title_.c_str(), percent);
        Window::SetText(caption.View());
        if (Window* bar = Bar()) bar->Send(PBM_SETPOS, WPARAM(position), 0);
    }
    return percent_;
}

bool CProgressWnd::IsCancelMessage(const Msg& m, bool escAllowed) const {
    Window* cancel = CancelButton();
    if (!cancel || !cancel->IsVisible()) return false;
    if (m.message == WM_CHAR && m.wParam == 27) return escAllowed;
    // While modal the mouse is captured, so a click over the button arrives at this window rather
    // than at the button; the point is therefore compared in screen coordinates.
    if (m.message == WM_LBUTTONUP && modal_) {
        Window* target = m.window();
        if (!target) return false;
        const Point screen = target->ClientToScreen(Point{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
        return cancel->GetWindowRect().Contains(screen);
    }
    return false;
}

void CProgressWnd::PumpMessages(bool escAllowed) {
    if (modal_ && IsWindow() && Window::GetFocus() != this) SetFocus();
    // The count is limited so that a steady stream of messages cannot hold up the operation.
    for (int n = 0; n < kProgressPumpLimit && !cancelled_; ++n) {
        Msg m;
        // Looked at first and left in the queue, so that an ordinary message is still there for
        // PumpWaitingMessages.
        if (!PeekMessage(&m, 0, 0, PM_NOREMOVE)) break;
        if (IsCancelMessage(m, escAllowed)) {
            PeekMessage(&m, 0, 0, PM_REMOVE);
            Cancel();
            break;
        }
        if (m.message == WM_QUIT) {
            // Posted again for the loop that owns it; pumping stops.
            PeekMessage(&m, 0, 0, PM_REMOVE);
            PostQuitMessage(int(m.wParam));
            break;
        }
        // Handles exactly the message looked at (with the program's pre-translation).
        PumpWaitingMessages(1);
    }
}

// The window is hidden, not destroyed: the flag can still be read, and the modal state lasts until
// EndModalState.
void CProgressWnd::Cancel() {
    cancelled_ = true;
    if (IsWindow()) Window::Show(SW_HIDE);
    if (Window* main = MainWindow()) main->SetActive();
}

void CProgressWnd::Hide() {
    if (IsWindow() && (GetStyle() & WS_VISIBLE)) Window::Show(SW_HIDE);
}

// Shown without activation, so an update does not take the focus; an already visible window
// returns early and is not redrawn.
void CProgressWnd::Show() {
    if (!IsWindow() || (GetStyle() & WS_VISIBLE)) return;
    Window::Show(SW_SHOWNOACTIVATE);
    RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// The capture has to go too, or mouse input would keep coming here instead of to the message.
void CProgressWnd::HideForMessage() {
    Hide();
    if (Window::GetCapture() == this) Window::ReleaseCapture();
}

void CProgressWnd::ShowAfterMessage() {
    if (!IsWindow() || cancelled_) return;
    Show();
    if (modal_) {
        // The message box gave the main window back; the operation still holds it.
        if (Window* main = MainWindow()) main->Enable(false);
        SetCapture();
    }
}

// The message is drawn beside the picture; it gets the room the layout left for its lines (the window
// is sized for four), not just the first line's.
void CProgressWnd::Paint() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    const Rect client = GetClientRect();
    dc.FillRect(client, Brush::CreateSolid(kProgressBackground));
    const Bitmap picture =
        Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(kProgressPicture), "progress picture");
    if (!picture.IsNull()) DrawTransparentBitmap(dc, picture, 0, 0, kProgressWhite);
    dc.SelectFont(font_);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    Rect r{kMessageLeft, kMessageTop, client.right, std::max(kMessageBottom, textRect_.bottom)};
    dc.DrawText(message_.View(), &r, DT_WORDBREAK | DT_NOPREFIX);
    EndPaint(ps);
}

LRESULT CProgressWnd::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // Paint fills the whole client area itself; reporting the erase as done avoids flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: Paint(); return 0;
        case WM_COMMAND:
            // Reached when the button itself is pressed, for example by keyboard; captured mouse
            // clicks go through IsCancelMessage.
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
