/*
 * Shows a centred picture window, used as a splash that can close on a timer and as an about box
 * that stays until a key or click. Show creates an owner window first, then the picture window,
 * and paints at once. Both Close and an outside destruction end in WM_NCDESTROY, where the object
 * deletes itself, so it must be allocated with new. The deleting_ flag keeps that from happening
 * again when the destructor destroys the window.
 */
#include "app/SplashWnd.h"

#include "widgets/LanguagePictures.h"
#include "app/ModuleVersion.h"
#include "datamodel/AppearanceManager.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Rect;
using platform::Size;

namespace {
// The window shown last. A closing window clears it only if it still points to itself, because
// Ctrl+D has by then stored the second one here.
CSplashWnd* current = nullptr;
constexpr uint32_t kKeyD = 'D';
}  // namespace

CSplashWnd::CSplashWnd(int bitmap, int timeout) : bitmapId(bitmap), timeoutMs(timeout) {}

CSplashWnd::~CSplashWnd() {
    if (current == this) current = nullptr;
    // Set before Destroy, because WM_NCDESTROY arrives during that call and would otherwise delete
    // the object a second time.
    deleting_ = true;
    if (IsWindow()) Destroy();
    if (owner && owner->IsWindow()) owner->Destroy();
}

CSplashWnd* CSplashWnd::Current() { return current; }

bool CSplashWnd::Show() {
    bitmap = LoadLanguageBitmap(unsigned(bitmapId));
    if (bitmap.IsNull()) return false;
    const Size size = bitmap.GetSize();
    class_ = WindowClass{u"VeltrixSplash", CS_CLASSDC, Cursor::System(IDC_ARROW), Brush(),
                         captionMode ? LoadLanguageIcon(kProgramIcon, 32) : Icon()};
    // The owner is not made visible here. An owned window gets no taskbar button of its own.
    owner = std::make_unique<Window>();
    CreateParams op;
    op.windowClass = &class_;
    op.style = WS_POPUP;
    op.exStyle = WS_EX_TOPMOST;
    op.rect = {0, 0, size.cx, size.cy};
    if (!owner->Create(op)) return false;
    CreateParams cp;
    cp.windowClass = &class_;
    cp.style = WS_POPUP;
    cp.exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    cp.rect = {0, 0, size.cx, size.cy};
    cp.owner = owner.get();
    if (captionMode) cp.title = caption.View();
    if (!Create(cp)) return false;
    // Centred on the screen, shown and painted at once.
    const Size screen = GetScreenSize();
    const Rect wr = GetWindowRect();
    // A window 400 wide on a screen of 1024 goes to x = 312.
    SetPos(nullptr, (screen.cx - wr.Width()) / 2, (screen.cy - wr.Height()) / 2, 0, 0,
           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Window::Show(SW_SHOW);
    SetActive();
    SetFocus();
    Paint();
    // A timeout of 0 sets no timer, and the window stays until a key or click.
    timerId = timeoutMs ? SetTimer(1, uint32_t(timeoutMs)) : 0;
    current = this;
    return true;
}

CSplashWnd* CSplashWnd::ShowAboutBox() {
    auto* about = new CSplashWnd(kSplashBitmap, 0);
    about->captionMode = true;
    about->caption.LoadString(veltrix_texts::kTextAboutCaption);
    if (!about->Show()) {
        delete about;
        return nullptr;
    }
    return about;
}

void CSplashWnd::Paint() {
    DeviceContext dc = GetDC();
    const Rect wr = GetWindowRect();
    DeviceContext mem = DeviceContext::CreateMemory();
    mem.SelectBitmap(bitmap);
    dc.BitBlt(0, 0, wr.Width(), wr.Height(), &mem, 0, 0, SRCCOPY);
    // The second picture is shown without the product name.
    if (bitmapId == kSplashSecondBitmap) return;
    CModuleVersion version;
    version.GetFileVersionInfo();
    const WString product = version.GetValue(WString(u"ProductName"));
    Font font;
    GetAppearanceManager().GetFont(11, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_RIGHT | TA_TOP);
    // With TA_RIGHT the x value is the text's right edge, so the name ends 10 pixels before the
    // border.
    dc.TextOut(GetClientRect().right - 10, 10, product.View());
    // The window class uses CS_CLASSDC, whose device context keeps its settings between uses, so
    // the alignment is set back.
    dc.SetTextAlign(TA_LEFT | TA_TOP);
}

void CSplashWnd::Close() {
    // Messages sent during Destroy could lead back here; the flag makes a second call harmless.
    if (closing_) return;
    closing_ = true;
    if (timerId) {
        KillTimer(timerId);
        timerId = 0;
    }
    // The window goes first (its last message deletes the object), then the owner.
    std::unique_ptr<Window> o = std::move(owner);
    // The object may be gone after this line, so only the local o is used from here on.
    Destroy();
    if (o && o->IsWindow()) o->Destroy();
}

// Keys and clicks close the window; Ctrl+D swaps it for the second picture.
bool CSplashWnd::HandleInput(uint32_t msg, WPARAM wp) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (msg == WM_KEYDOWN && ctrl && wp == kKeyD) {
        auto* second = new CSplashWnd(kSplashSecondBitmap, 0);
        second->captionMode = true;
        second->caption.LoadString(veltrix_texts::kTextAboutCaption);
        // The second window is shown before this one closes, so current already points to it.
        if (!second->Show()) delete second;
        Close();
        return true;
    }
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // Pressing Ctrl is itself a key message. Ignoring input while it is down keeps the
            // window open until D follows.
            if (ctrl) return false;
            Close();
            return true;
        default: return false;
    }
}

LRESULT CSplashWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PaintStruct ps;
            // BeginPaint and EndPaint mark the window as painted; without them WM_PAINT would keep
            // coming. Paint then draws the whole picture through its own device context.
            BeginPaint(&ps);
            EndPaint(ps);
            Paint();
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_NCDESTROY: {
            // Read first, since a destructor already at work must finish the deletion itself.
            // After delete this, no member is touched.
            const bool del = !deleting_;
            Window::WindowProc(msg, wp, lp);
            if (current == this) current = nullptr;
            if (del) {
                deleting_ = true;
                delete this;
            }
            return 0;
        }
        case WM_TIMER:
            // A timer message with another id goes on to the base class.
            if (timerId && wp == timerId) {
                Close();
                return 0;
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (HandleInput(msg, wp)) return 0;
            break;
        default: break;
    }
    return Window::WindowProc(msg, wp, lp);
}
