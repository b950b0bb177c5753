// Windows on Qt widgets. Each window's widget only shows the window's backing image; geometry, z-order,
// focus, capture, activation and the update region are kept here, so behaviour does not depend on the
// window system (tests run on the offscreen platform).
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "controls_internal.h"
#include "dc_internal.h"
#include "loop_internal.h"
#include "menu_internal.h"
#include "mime_internal.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"
#include "screen.h"
#include "window_internal.h"

namespace platform::gui {
using namespace detail;

// Ties numeric window handles to objects and widgets, and moves messages between Qt and the window
// procedures. Qt input enters through HostWidget, and RouteMouse or RouteKey picks the receiving
// window and queues a message; Send and Deliver run a window's filter and procedure at once.
// Drawing goes into a Surface held by each window, whose change callback makes the widget repaint,
// while invalidated areas gather in an update region until BeginPaint takes it. Capture, focus,
// activation and hover are kept as handles, so a destroyed window simply reads back as null. A
// message handler may destroy its window, which is why methods look the handle up again after
// sending.
Window* const HWND_BOTTOM = reinterpret_cast<Window*>(uintptr_t(1));
// These markers are made-up addresses: they may be compared but not dereferenced. SetPos therefore
// tests for them before it asks the window it is given for its parent.
Window* const HWND_TOPMOST = reinterpret_cast<Window*>(~uintptr_t(0));
Window* const HWND_NOTOPMOST = reinterpret_cast<Window*>(~uintptr_t(1));

namespace {

// Handle to live object. Create adds the entry and Destroy erases it; the map does not own the
// objects.
std::unordered_map<uint32_t, Window*> g_windows;
// Handles count upwards and are not reused, so a stale handle finds nothing instead of a newer
// window, short of the 32-bit counter wrapping. WindowFromPoint and TopLevelWindows also read a
// higher handle as a newer window.
uint32_t g_nextHandle = 0x10000;
// 0 means none. g_hover is the last window a mouse message was routed to; SetCursor falls back on
// it when nothing holds the capture.
uint32_t g_capture = 0, g_focus = 0, g_active = 0, g_hover = 0;
Cursor g_cursor;
// The pointer is hidden while this is below 0; see ShowCursor.
int g_cursorCount = 0;

// Rect's right and bottom lie one past the last pixel, whereas QRect::right() is the last pixel
// itself, so the edges are built from the width and height. A QRect at (10, 5) of 20 by 8 becomes
// {10, 5, 30, 13}.
Rect FromQ(const QRect& q) { return {q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }
Window* W(uint32_t h) { return h ? Window::FromHandle(h) : nullptr; }

// Gives 0 for a key it does not name, which Key then either treats as plain text or drops. Digits
// and letters have the same codes on both sides and pass through, but a keypad digit moves to its
// own range: keypad 5 becomes VK_NUMPAD0 + 5.
uint32_t QtKeyToVk(int key, Qt::KeyboardModifiers mods, quint32 nativeVk) {
    bool keypad = mods & Qt::KeypadModifier;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + uint32_t(key - Qt::Key_0) : uint32_t(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + uint32_t(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Escape: return VK_ESCAPE;
        // Qt reports Tab with Shift as a key of its own; both are the same physical key, and the
        // Shift state tells them apart later.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return keypad && nativeVk == 0xffae ? VK_DECIMAL : VK_DELETE;
        case Qt::Key_Pause: return VK_PAUSE;
        case Qt::Key_Print: return VK_SNAPSHOT;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        // Qt has one code for both Shift keys, so the side comes from the native key. A platform
        // that reports another native value gets the left key, and the same goes for Control and
        // Alt below.
        case Qt::Key_Shift: return nativeVk == 0xffe2 ? VK_RSHIFT : VK_LSHIFT;
        case Qt::Key_Control: return nativeVk == 0xffe4 ? VK_RCONTROL : VK_LCONTROL;
        case Qt::Key_Alt: return nativeVk == 0xffea ? VK_RMENU : VK_LMENU;
        case Qt::Key_CapsLock: return VK_CAPITAL;
        case Qt::Key_NumLock: return VK_NUMLOCK;
        case Qt::Key_ScrollLock: return VK_SCROLL;
        case Qt::Key_Help: return VK_HELP;
        case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : '8';
        case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
        case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
        case Qt::Key_Comma: return VK_OEM_COMMA;
        case Qt::Key_Equal: return VK_OEM_PLUS;
        case Qt::Key_Semicolon: return VK_OEM_1;
        case Qt::Key_QuoteLeft: return VK_OEM_3;
        case Qt::Key_BracketLeft: return VK_OEM_4;
        case Qt::Key_Backslash: return VK_OEM_5;
        case Qt::Key_BracketRight: return VK_OEM_6;
        case Qt::Key_Apostrophe: return VK_OEM_7;
        // Shifted punctuation: the key it is typed on (a US layout), its text the character.
        case Qt::Key_Exclam: return '1';
        case Qt::Key_At: return '2';
        case Qt::Key_NumberSign: return '3';
        case Qt::Key_Dollar: return '4';
        case Qt::Key_Percent: return '5';
        case Qt::Key_AsciiCircum: return '6';
        case Qt::Key_Ampersand: return '7';
        case Qt::Key_ParenLeft: return '9';
        case Qt::Key_ParenRight: return '0';
        case Qt::Key_Underscore: return VK_OEM_MINUS;
        case Qt::Key_Colon: return VK_OEM_1;
        case Qt::Key_Less: return VK_OEM_COMMA;
        case Qt::Key_Greater: return VK_OEM_PERIOD;
        case Qt::Key_Question: return VK_OEM_2;
        case Qt::Key_AsciiTilde: return VK_OEM_3;
        case Qt::Key_BraceLeft: return VK_OEM_4;
        case Qt::Key_Bar: return VK_OEM_5;
        case Qt::Key_BraceRight: return VK_OEM_6;
        case Qt::Key_QuoteDbl: return VK_OEM_7;
        default: return 0;
    }
}

// The keyboard's modifiers as a window-system event carries them: Shift, Ctrl or Alt remembered as down
// whose release went elsewhere (to a Qt dialog of the layer's, or another program's window) is up again, and
// one pressed there is down, before the event is handled. The event's own key is left to the event.
void TakeModifiers(Qt::KeyboardModifiers mods, uint32_t eventVk) {
    struct Modifier {
        Qt::KeyboardModifier flag;
        uint32_t generic, left, right;
    };
    for (const Modifier& m : {Modifier{Qt::ShiftModifier, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                              Modifier{Qt::ControlModifier, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                              Modifier{Qt::AltModifier, VK_MENU, VK_LMENU, VK_RMENU}}) {
        // RouteKey compares this key with its state before the event. Changing it here could make
        // the first press of Shift look like a repeat.
        if (eventVk == m.generic || eventVk == m.left || eventVk == m.right) continue;
        const bool down = mods.testFlag(m.flag);
        // When the state already agrees nothing is touched, so a right Shift that is held is not
        // recorded as a left one.
        if (down == (GetKeyState(m.generic) < 0)) continue;
        // Qt's flag does not name a side: a press is booked on the left key, and a release has to
        // clear both.
        SetKeyDown(m.left, down);
        if (!down) SetKeyDown(m.right, false);
    }
}

// The widget behind a window: shows the backing image and turns input into messages.
class HostWidget final : public QWidget {
public:
    HostWidget(uint32_t handle, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), handle_(handle) {
        // paintEvent covers what it is asked to paint from the backing image, so Qt need not clear
        // the background first, which would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, Qt reports moves only while a button is held, and hovering would
        // produce no WM_MOUSEMOVE or WM_SETCURSOR.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }
    // The window is looked up by handle at each event, so an event that arrives when the window is
    // gone finds null.
    uint32_t handle_;
    // A question shown beneath another program's question: the keyboard stays with that one until the person
    // comes to this one.
    bool beneathOthers_ = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override {
        beneathOthers_ = false;
        Mouse(e, 0);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, 2); }
    // Moves bypass Mouse: Qt names no button for a move, and Mouse returns early unless the event
    // names one of its three buttons.
    void mouseMoveEvent(QMouseEvent* e) override {
        QPoint g = e->globalPosition().toPoint();
        RouteMouse(W(handle_), WM_MOUSEMOVE, {g.x(), g.y()}, 0);
        e->accept();
    }
    void wheelEvent(QWheelEvent* e) override {
        QPoint g = e->globalPosition().toPoint();
        // Qt counts 120 for one notch of an ordinary wheel, the same unit WM_MOUSEWHEEL uses, so
        // the figure is passed on unscaled.
        RouteMouse(W(handle_), WM_MOUSEWHEEL, {g.x(), g.y()}, e->angleDelta().y());
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
    // Files from the desktop; drags inside the program run their own loop and never come this way.
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (ExternalDropWanted(W(handle_), e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (ExternalDropWanted(W(handle_), e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        QPoint g = mapToGlobal(e->position().toPoint());
        if (ExternalDrop(W(handle_), e->mimeData(), {g.x(), g.y()}))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void closeEvent(QCloseEvent* e) override {
        // Accepting would let Qt hide the widget by itself. The event is refused and WM_CLOSE
        // posted, so the window decides; DefWindowProc answers that message with Destroy.
        e->ignore();
        if (Window* w = W(handle_)) w->Post(WM_CLOSE);
    }
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    // SetActive stores the active window before it asks Qt to activate the widget, so the event
    // caused by that request finds the window already active and goes no further.
    void changeEvent(QEvent* e) override {
        // The window system activated a top-level window (a click on a real display).
        if (e->type() == QEvent::ActivationChange && isWindow() && isActiveWindow())
            if (Window* w = W(handle_); w && Window::GetActive() != w && !(w->GetExStyle() & WS_EX_NOACTIVATE))
                w->SetActive();
        QWidget::changeEvent(e);
    }
    bool focusNextPrevChild(bool) override { return false; }  // Tab is an ordinary key here
    void showEvent(QShowEvent* e) override {
        // Sent before the window is mapped: a question takes its place in the display's stacking first.
        if (isWindow()) {
            UseScreenColormap(this);
            if (auto* d = dynamic_cast<Dialog*>(W(handle_)); d && d->IsModal()) beneathOthers_ = ShowAsQuestion(this);
        }
        QWidget::showEvent(e);
    }

private:
    // kind is 0 for a press, 1 for a release and 2 for a double click. It is added to the button's
    // down message, which relies on the up and double-click messages directly following it in
    // number.
    void Mouse(QMouseEvent* e, int kind) {
        uint32_t base;
        uint32_t vk;
        switch (e->button()) {
            case Qt::LeftButton:
                base = WM_LBUTTONDOWN;
                vk = VK_LBUTTON;
                break;
            case Qt::RightButton:
                base = WM_RBUTTONDOWN;
                vk = VK_RBUTTON;
                break;
            case Qt::MiddleButton:
                base = WM_MBUTTONDOWN;
                vk = VK_MBUTTON;
                break;
            default: return;
        }
        Window* w = W(handle_);
        if (!w) return;
        uint32_t msg = base + uint32_t(kind);
        // A class without CS_DBLCLKS gets the second press of a double click as an ordinary press.
        if (kind == 2 && !(w->GetClass().style & CS_DBLCLKS)) msg = base;
        // No modifier has the code 0, so Shift, Ctrl and Alt are all brought up to date here.
        TakeModifiers(e->modifiers(), 0);
        // Must precede RouteMouse, which reads the key flags for the message. A double click
        // counts as a press.
        SetKeyDown(vk, kind != 1);
        QPoint g = e->globalPosition().toPoint();
        RouteMouse(w, msg, {g.x(), g.y()}, 0);
        e->accept();
    }
    void Key(QKeyEvent* e, bool down) {
        uint32_t vk = QtKeyToVk(e->key(), e->modifiers(), e->nativeVirtualKey());
        // A key the table does not name still types its character ("°", "ë" of a layout or a compose).
        if (!vk && !e->text().isEmpty() && e->text()[0].unicode() >= 0x20) vk = VK_PACKET;
        if (!vk) return;
        // A held key's repeats are presses only, as on Windows: the window system's release that comes
        // before each repeated press is no release (a chord held on Esc would end at the first repeat).
        if (!down && e->isAutoRepeat()) {
            e->accept();
            return;
        }
        // The window system gives Delete the DEL character as its text; the key types nothing (its key
        // message alone erases), so no control character reaches the text being edited.
        if (down && !e->text().isEmpty()) {
            std::u16string t(reinterpret_cast<const char16_t*>(e->text().utf16()), size_t(e->text().size()));
            // Of the control characters only backspace, tab, return and escape are kept. A chord
            // whose text is U+0001 types nothing, while "a" passes; the first code unit decides
            // for the whole text.
            if ((t[0] >= 0x20 && t[0] != 0x7F) || t[0] == 8 || t[0] == 9 || t[0] == 13 || t[0] == 27)
                RememberKeyText(vk, t);
        }
        // RouteKey reads the Alt and Ctrl states to choose between a system key message and an
        // ordinary one, so they have to be right before it is called.
        TakeModifiers(e->modifiers(), vk);
        RouteKey(vk, down, e->isAutoRepeat(), e->nativeScanCode());
        e->accept();
    }
};

}  // namespace

struct Window::Impl {
    Window* self = nullptr;
    HostWidget* widget = nullptr;
    std::shared_ptr<Surface> surface;
    // Client area still to be painted. It grows through invalidation and resizing, and BeginPaint
    // takes it whole; the erase flag below applies to the region as a whole, not to parts of it.
    QRegion update;
    bool erase = false;
    Rect rect{};        // parent client coordinates (children) or screen (top-level)
    // Follows rect while the window is in its normal state and is left alone while it is maximized
    // or minimized, so that restoring has a position to return to.
    Rect normalRect{};  // restored position
    // A child has a parent and no owner; a top-level window has no parent and may have an owner.
    // Create never sets both.
    uint32_t parent = 0, owner = 0;
    std::vector<uint32_t> children;  // z-order, top first
    std::vector<uint32_t> owned;
    bool redraw = true;
    // inDestroy spans the whole of Destroy and stops a second call from a handler. destroying
    // covers the last stage only, where the handle is still in the map but IsWindow already has to
    // answer false.
    bool destroying = false;
    bool inDestroy = false;
    std::optional<DcAttrs> ownDc;      // attributes kept between uses for CS_OWNDC/CS_CLASSDC classes
    Window::MessageFilter filter;      // subclassing
    std::shared_ptr<Surface> overlay;  // black (all bits 0) where nothing is drawn
    QWidget* overlayWidget = nullptr;  // a child of widget, above every child window's widget

    // Fills new parts of the backing image. A brush that is not solid has no single colour, so
    // white stands in until the window erases itself.
    uint32_t BackgroundPixel() const {
        const Brush& b = self->class_.background;
        return b.Style() == BS_SOLID ? ToPixel(b.Color()) : kWhite;
    }
};

namespace {

void HostWidget::paintEvent(QPaintEvent* e) {
    Window* w = W(handle_);
    if (!w || !w->impl()->surface) return;
    const Surface& s = *w->impl()->surface;
    // The QImage wraps the surface's own pixels without copying them, so it must not outlive this
    // call. The row length is given as width * 4 because the surface has no padding between rows.
    QImage img(reinterpret_cast<const uchar*>(s.px.data()), s.width, s.height, s.width * 4, QImage::Format_RGB32);
    QPainter p(this);
    p.drawImage(e->rect(), img, e->rect());
}

void HostWidget::resizeEvent(QResizeEvent*) {
    // The window system changed the size (user resizing a frame): follow it.
    Window* w = W(handle_);
    if (!w) return;
    // SetPos and Show store the new rectangle before they call setGeometry, so an event they
    // caused finds equal sizes here and ends. Without that order the two would keep calling each
    // other.
    Rect r = w->GetClientRect();
    if (r.Width() != width() || r.Height() != height()) {
        Rect wr = w->GetWindowRect();
        w->SetPos(nullptr, wr.left, wr.top, width(), height(), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
}

void HostWidget::moveEvent(QMoveEvent*) {
    // Only top-level windows are moved by the window system; children move through SetPos.
    Window* w = W(handle_);
    if (!w || !isWindow()) return;
    Rect wr = w->GetWindowRect();
    // geometry() leaves out the frame the window system draws, and the stored rectangle of a
    // top-level window is what was given to setGeometry, so the two can be compared directly.
    QPoint p = geometry().topLeft();
    if (p.x() != wr.left || p.y() != wr.top)
        w->SetPos(nullptr, p.x(), p.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------------------------------

Window::Window() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

// During destruction a virtual call no longer reaches a derived class. A subclass that has to see
// WM_DESTROY or WM_NCDESTROY must be destroyed before its own destructor has finished.
Window::~Window() {
    if (IsWindow()) Destroy();
}

Window* Window::FromHandle(uint32_t handle) {
    auto it = g_windows.find(handle);
    return it == g_windows.end() ? nullptr : it->second;
}

// False before Create, after Destroy and in Destroy's last stage. It stays true while WM_DESTROY
// is handled, so a handler can still use the window.
bool Window::IsWindow() const { return handle_ != 0 && g_windows.count(handle_) && !impl_->destroying; }

// Registers the handle, builds the surface and widget and links the window into the tree, and only
// then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE and shows it. Handlers may thus use the
// window fully, and may also destroy it, so the result is false unless it still exists at the end.
bool Window::Create(const CreateParams& p) {
    // An object whose window has been destroyed may be created again and then gets a new handle.
    if (IsWindow()) return false;
    Window* parent = (p.style & WS_CHILD) ? p.parent : nullptr;
    if ((p.style & WS_CHILD) && (!parent || !parent->IsWindow())) return false;
    // For a window without WS_CHILD the given parent serves as owner when no owner is named. The
    // owner is then raised to its top-level window, so a control passed in makes its dialog the
    // owner.
    Window* owner = parent ? nullptr : (p.owner ? p.owner : p.parent);
    if (owner) owner = owner->GetTopLevel();
    handle_ = g_nextHandle++;
    g_windows[handle_] = this;
    if (p.windowClass)
        class_ = *p.windowClass;
    else
        class_ = WindowClass{};
    if (class_.cursor.IsNull()) class_.cursor = Cursor::System(IDC_ARROW);
    // WS_VISIBLE is held back until the end. Show acts on the change from hidden to visible and
    // would otherwise take the window as shown already.
    style_ = p.style & ~WS_VISIBLE;
    exStyle_ = p.exStyle;
    id_ = p.id;
    text_ = p.title;
    impl_->parent = parent ? parent->handle_ : 0;
    impl_->owner = owner ? owner->handle_ : 0;
    // A negative width or height becomes 0, so the surface is never asked for a negative size.
    impl_->rect = {p.rect.left, p.rect.top, p.rect.left + std::max(0, p.rect.Width()),
                   p.rect.top + std::max(0, p.rect.Height())};
    impl_->normalRect = impl_->rect;
    int w = impl_->rect.Width(), h = impl_->rect.Height();
    impl_->surface = std::make_shared<Surface>(w, h, false, impl_->BackgroundPixel());
    impl_->surface->window = this;
    uint32_t hnd = handle_;
    // Captures the handle and not the object, because a device context can keep the surface alive
    // longer than the window.
    impl_->surface->changed = [hnd](const Rect& r) {
        if (Window* win = Window::FromHandle(hnd); win && win->impl()->widget) win->impl()->widget->update(ToQ(r));
    };
    // Without a Qt application there is no widget, and the window works on its backing image
    // alone. This is why widget is tested for null throughout.
    if (QGuiApplication::instance()) {
        Qt::WindowFlags flags;
        QWidget* qparent = nullptr;
        if (parent) {
            qparent = parent->impl_->widget;
        } else {
            flags = Qt::Window;
            if (owner) qparent = owner->impl_->widget;
            if ((p.style & WS_POPUP) && !(p.style & WS_CAPTION)) flags |= Qt::FramelessWindowHint;
            if (p.exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
            if (p.exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
        }
        impl_->widget = new HostWidget(handle_, qparent, flags);
        // Hidden until Show: Qt would otherwise show every child not hidden explicitly along with its
        // parent, and a window without WS_VISIBLE would cover its siblings and take their clicks.
        impl_->widget->hide();
        impl_->widget->setGeometry(ToQ(impl_->rect));
        if (!parent) {
            impl_->widget->setWindowTitle(QString::fromUtf16(text_.data(), qsizetype(text_.size())));
            if (!class_.icon.IsNull()) impl_->widget->setWindowIcon(ToQIcon(class_.icon));
        }
    }
    // A new child starts at the top of the z-order, as Qt places a new child widget above its
    // siblings.
    if (parent) parent->impl_->children.insert(parent->impl_->children.begin(), handle_);
    if (owner) owner->impl_->owned.push_back(handle_);
    // Handlers receive a pointer to a copy, so what they change in it affects neither the caller's
    // parameters nor the style tests further down.
    CreateParams copy = p;
    // The creation messages go straight to WindowProc and bypass the message filter. A 0 here
    // refuses the window; if the handler has destroyed it already, the next test ends the
    // creation.
    if (WindowProc(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&copy)) == 0 && IsWindow()) {
        Destroy();
        return false;
    }
    if (!IsWindow() || WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&copy)) == -1) {
        if (IsWindow()) Destroy();
        return false;
    }
    if (!IsWindow()) return false;
    // Sent although nothing has changed size, so that layout code in a WM_SIZE handler runs once
    // before the window appears.
    Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
    Send(WM_MOVE, 0, MAKELPARAM(impl_->rect.left, impl_->rect.top));
    if (p.style & WS_DISABLED) style_ |= WS_DISABLED;
    if (p.style & WS_VISIBLE) Show((p.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return IsWindow();
}

// Takes the window down from the outside in: owned windows, WM_DESTROY, children, links and
// widget, and finally WM_NCDESTROY. Children still exist while WM_DESTROY is handled. A second
// call from a handler returns false.
bool Window::Destroy() {
    if (!IsWindow() || impl_->inDestroy) return false;
    impl_->inDestroy = true;
    uint32_t h = handle_;
    // Owned windows go first, as with the window system.
    for (uint32_t o : std::vector<uint32_t>(impl_->owned))
        if (Window* ow = W(o)) ow->Destroy();
    if (!W(h)) return true;  // an owned window's handler destroyed this one
    if (IsVisible() && impl_->widget) impl_->widget->hide();
    style_ &= ~WS_VISIBLE;
    // Released while the window still exists, so that the holder, this window or one inside it,
    // can receive WM_CAPTURECHANGED.
    if (g_capture == h || (W(g_capture) && IsChild(W(g_capture)))) ReleaseCapture();
    WindowProc(WM_DESTROY, 0, 0);
    for (uint32_t c : std::vector<uint32_t>(impl_->children))
        if (Window* cw = W(c)) cw->Destroy();
    // Cleared without WM_KILLFOCUS or WM_ACTIVATE; a handler that needs to react has WM_DESTROY
    // for it.
    if (g_focus == h) g_focus = 0;
    if (g_active == h) g_active = 0;
    if (g_hover == h) g_hover = 0;
    KillWindowTimers(h);
    if (Window* p = W(impl_->parent)) std::erase(p->impl_->children, h);
    if (Window* o = W(impl_->owner)) std::erase(o->impl_->owned, h);
    // From here IsWindow is false and Send drops what is sent to this window, although its map
    // entry lasts a little longer.
    impl_->destroying = true;
    ClearOverlay();
    // Child and owned windows have widgets that are Qt children of this one, and deleting a widget
    // deletes its children too. They went first through their own Destroy, so none is left holding
    // a pointer to a deleted widget.
    if (impl_->widget) {
        impl_->widget->hide();
        impl_->widget->setParent(nullptr);
        delete impl_->widget;
        impl_->widget = nullptr;
    }
    // Device contexts and others may still share the surface. Cutting the callback and the back
    // pointer keeps later drawing from reaching this window.
    impl_->surface->changed = nullptr;
    impl_->surface->window = nullptr;
    g_windows.erase(h);
    impl_->destroying = false;
    impl_->inDestroy = false;
    // WM_NCDESTROY arrives with the handle already 0, and with both flags reset the object is
    // ready for another Create.
    handle_ = 0;
    // Last: a handler may delete the object here.
    WindowProc(WM_NCDESTROY, 0, 0);
    return true;
}

// ---- Messages ---------------------------------------------------------------------------------------

LRESULT Window::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) { return DefWindowProc(msg, wp, lp); }

// What a message does when no subclass handles it. Messages not listed are answered with 0.
LRESULT Window::DefWindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE: return 1;
        // The result tells BeginPaint whether the background was drawn. With no device context or
        // no brush it is 0, and the painter learns from PaintStruct::erase that the job is still
        // open.
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<DeviceContext*>(wp);
            const Brush& b = class_.background;
            if (!dc || b.IsNull() || b.Style() == BS_NULL) return 0;
            Rect box;
            dc->GetClipBox(&box);
            dc->FillRect(box, b);
            return 1;
        }
        // Even with nothing to draw, BeginPaint has to run: it empties the update region and
        // erases the background. Otherwise the window would stay due for painting.
        case WM_PAINT: {
            PaintStruct ps;
            BeginPaint(&ps);
            EndPaint(ps);
            return 0;
        }
        case WM_CLOSE: Destroy(); return 0;
        case WM_SETCURSOR: {
            if (Window* p = GetParent(); p && p->Send(WM_SETCURSOR, wp, lp)) return 1;
            // A parent asked on behalf of a child leaves the child's own cursor alone.
            if (LOWORD(uintptr_t(lp)) == HTCLIENT && wp == handle_ && !class_.cursor.IsNull()) {
                SetCursor(class_.cursor);
                return 1;
            }
            return 0;
        }
        // Passed from parent to parent by each one's default handling until one deals with it; a
        // top-level window ends the climb with 0.
        case WM_MOUSEWHEEL:
        case WM_CONTEXTMENU:
            if (Window* p = GetParent()) return p->Send(msg, wp, lp);
            return 0;
        // When this window or one of its parents is a Dialog, no WM_HELP is sent from here.
        case detail::kMsgKeyF1: {
            // F1 asks for help: the window, then its parents and owner, may answer.
            for (Window* w = this; w; w = w->GetParent())
                if (dynamic_cast<Dialog*>(w)) return 0;
            HelpInfo info;
            info.iCtrlId = int(GetDlgCtrlID());
            info.hItemHandle = handle_;
            info.MousePos = GetCursorPos();
            // lParam points to a local, which works because Send returns only after the handlers
            // have run; a posted message would outlive it.
            return Send(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        // Climbs through parents first and from a top-level window to its owner, so a question can
        // leave help to the window that opened it.
        case WM_HELP:
            if (Window* up = GetParent() ? GetParent() : GetOwner()) return up->Send(msg, wp, lp);
            return 0;
        case WM_NOTIFYFORMAT: return NFR_UNICODE;
        case WM_MOUSEACTIVATE:
            // The parent decides first (an MDI child frame activates itself when one of its views is clicked).
            if (Window* p = GetParent())
                if (LRESULT r = p->Send(WM_MOUSEACTIVATE, wp, lp)) return r;
            return 1;
        // Takes the focus only when it is not already on this window or inside it, so a control
        // that has the focus keeps it when its window is activated again.
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && !(W(g_focus) && (W(g_focus) == this || IsChild(W(g_focus))))) SetFocus();
            return 0;
        case WM_SETTEXT:
            if (lp) SetText(reinterpret_cast<const char16_t*>(lp));
            return 1;
        case WM_GETTEXTLENGTH: return LRESULT(text_.size());
        // wp is the buffer size in code units, terminator included. With wp = 4 and the text
        // "Hello", "Hel" and a 0 are written and the result is 3.
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<char16_t*>(lp);
            if (!buf || wp == 0) return 0;
            size_t n = std::min<size_t>(text_.size(), wp - 1);
            std::copy_n(text_.data(), n, buf);
            buf[n] = 0;
            return LRESULT(n);
        }
        case WM_SETREDRAW: SetRedraw(wp != 0); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off before the comparison, so 0xF063 closes the window
            // just as 0xF060 does.
            if ((wp & 0xFFF0) == 0xF060) Send(WM_CLOSE);
            return 0;
        default: return 0;
    }
}

// Runs the handlers before it returns, unlike Post, which queues. A window that no longer exists
// gives 0.
LRESULT Window::Send(uint32_t msg, WPARAM wp, LPARAM lp) {
    if (!IsWindow()) return 0;
    return Deliver(msg, wp, lp);
}

// Hands back the previous filter so that the new one can call it or put it back later.
Window::MessageFilter Window::SetMessageFilter(MessageFilter filter) {
    MessageFilter old = std::move(impl_->filter);
    impl_->filter = std::move(filter);
    return old;
}

// The filter comes first. If it returns true its result stands and WindowProc is not called; if it
// returns false the message goes on, unless the filter has destroyed the window.
LRESULT Window::Deliver(uint32_t msg, WPARAM wp, LPARAM lp) {
    if (impl_->filter) {
        MessageFilter f = impl_->filter;  // the filter may remove itself
        LRESULT r = 0;
        if (f(msg, wp, lp, &r)) return r;
        if (!IsWindow()) return r;
    }
    return WindowProc(msg, wp, lp);
}

bool Window::Post(uint32_t msg, WPARAM wp, LPARAM lp) { return PostMessage(this, msg, wp, lp); }

// ---- Tree -------------------------------------------------------------------------------------------

Window* Window::GetParent() const { return W(impl_->parent); }
// Returns the old parent, or null when refused. The new parent may not be the window itself or lie
// inside it, since such a cycle would make the loops over GetParent endless. The rectangle keeps
// its numbers, now relative to the new parent.
Window* Window::SetParent(Window* np) {
    if (!IsWindow() || !np || !np->IsWindow() || !(style_ & WS_CHILD) || np == this || IsChild(np)) return nullptr;
    Window* old = GetParent();
    if (old) std::erase(old->impl_->children, handle_);
    impl_->parent = np->handle_;
    np->impl_->children.insert(np->impl_->children.begin(), handle_);
    if (impl_->widget) {
        // Qt hides a widget when its parent changes, so it has to be shown again if the window is
        // visible.
        impl_->widget->setParent(np->impl_->widget);
        impl_->widget->setGeometry(ToQ(impl_->rect));
        if (style_ & WS_VISIBLE) impl_->widget->show();
    }
    InvalidateRect(nullptr, true);
    return old;
}
Window* Window::GetOwner() const { return W(impl_->owner); }
// Follows parents and not owners, so an owned popup is its own top-level window.
Window* Window::GetTopLevel() {
    Window* w = this;
    while (Window* p = w->GetParent()) w = p;
    return w;
}
// A copy, top of the z-order first, so the caller's loop is not upset when a handler changes the
// real list.
std::vector<Window*> Window::GetChildren() const {
    std::vector<Window*> out;
    for (uint32_t c : impl_->children)
        if (Window* w = W(c)) out.push_back(w);
    return out;
}
// GW_HWNDNEXT goes down the z-order and GW_HWNDPREV up. Siblings are known only through a parent's
// list, so for a top-level window the sibling relations give null.
Window* Window::GetWindow(int rel) const {
    switch (rel) {
        case GW_CHILD: return impl_->children.empty() ? nullptr : W(impl_->children.front());
        case GW_OWNER: return GetOwner();
        default: break;
    }
    Window* p = GetParent();
    if (!p) return nullptr;
    auto& sib = p->impl_->children;
    auto it = std::find(sib.begin(), sib.end(), handle_);
    if (it == sib.end()) return nullptr;
    switch (rel) {
        case GW_HWNDFIRST: return W(sib.front());
        case GW_HWNDLAST: return W(sib.back());
        case GW_HWNDNEXT: return it + 1 == sib.end() ? nullptr : W(*(it + 1));
        case GW_HWNDPREV: return it == sib.begin() ? nullptr : W(*(it - 1));
        default: return nullptr;
    }
}
// Looks at direct children only; when two share an id, the one higher in the z-order is returned.
Window* Window::GetDlgItem(uint32_t id) const {
    for (uint32_t c : impl_->children)
        if (Window* w = W(c); w && w->id_ == id) return w;
    return nullptr;
}
// A window is not its own child, and null gives false.
bool Window::IsChild(const Window* w) const {
    for (const Window* p = w ? w->GetParent() : nullptr; p; p = p->GetParent())
        if (p == this) return true;
    return false;
}
void Window::ModifyStyle(uint32_t remove, uint32_t add) {
    bool wasVisible = style_ & WS_VISIBLE;
    style_ = (style_ & ~remove) | add;
    if (bool(style_ & WS_VISIBLE) != wasVisible) {
        // Show does its work only when the visible bit changes, so the bit is first put back.
        // Adding WS_VISIBLE to a hidden window clears it again here, and Show(SW_SHOWNA) then sets
        // it and shows the widget without activating it.
        style_ ^= WS_VISIBLE;
        Show(wasVisible ? SW_HIDE : SW_SHOWNA);
    }
}
void Window::ModifyStyleEx(uint32_t remove, uint32_t add) { exStyle_ = (exStyle_ & ~remove) | add; }
void Window::SetText(std::u16string_view text) {
    // Compared before text_ is overwritten; afterwards the two would be equal and a child would
    // never repaint.
    const bool changed = text_ != text;
    text_ = text;
    if (impl_->widget && !GetParent())
        impl_->widget->setWindowTitle(QString::fromUtf16(text.data(), qsizetype(text.size())));
    // A child shows its text itself (a label, a button): a new text is drawn at once, as after WM_SETTEXT.
    else if (changed && GetParent())
        Invalidate(true);
}

void Window::SetClassIcon(const Icon& icon) {
    class_.icon = icon;
    if (impl_->widget && !GetParent()) impl_->widget->setWindowIcon(ToQIcon(icon));
}

// ---- Visibility -------------------------------------------------------------------------------------

bool Window::IsVisible() const {
    // The window and each of its parents must have WS_VISIBLE: a control in a hidden dialog is not
    // visible although its own bit is set. Owners do not count.
    for (const Window* w = this; w; w = w->GetParent())
        if (!(w->style_ & WS_VISIBLE)) return false;
    return IsWindow();
}

// The result is whether the window was visible before the call, not whether the call succeeded.
bool Window::Show(int cmd) {
    if (!IsWindow()) return false;
    bool was = style_ & WS_VISIBLE;
    uint32_t h = handle_;
    if (cmd == SW_HIDE) {
        if (!was) return false;
        style_ &= ~WS_VISIBLE;
        if (impl_->widget) impl_->widget->hide();
        // The focus passes to the parent, or to nobody, without WM_KILLFOCUS or WM_SETFOCUS.
        if (W(g_focus) && (W(g_focus) == this || IsChild(W(g_focus)))) g_focus = GetParent() ? GetParent()->handle_ : 0;
        if (W(g_capture) && (W(g_capture) == this || IsChild(W(g_capture)))) ReleaseCapture();
        Send(WM_SHOWWINDOW, 0, 0);
        if (W(h))
            if (auto* d = dynamic_cast<Dialog*>(GetParent())) d->ControlShown(this, false);
        return true;
    }
    // A maximized child fills its parent's client area, a maximized top-level window the screen.
    Rect parentArea = GetParent() ? GetParent()->GetClientRect() : Rect{0, 0, ScreenSize().cx, ScreenSize().cy};
    switch (cmd) {
        case SW_SHOWMAXIMIZED:
            // Saved only when leaving the normal state. If a maximized window is minimized, saving
            // again would replace the restored position with the maximized one.
            if (showState_ == SW_SHOWNORMAL) impl_->normalRect = impl_->rect;
            showState_ = SW_SHOWMAXIMIZED;
            impl_->rect = parentArea;
            if (impl_->widget) impl_->widget->setGeometry(ToQ(parentArea));
            SetSizeInternal(parentArea.Width(), parentArea.Height(), SIZE_MAXIMIZED);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            if (showState_ == SW_SHOWNORMAL) impl_->normalRect = impl_->rect;
            showState_ = SW_SHOWMINIMIZED;
            // Minimizing changes the state and informs the window; its rectangle, widget and
            // surface stay as they are.
            Send(WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            if (showState_ != SW_SHOWNORMAL) {
                showState_ = SW_SHOWNORMAL;
                impl_->rect = impl_->normalRect;
                if (impl_->widget) impl_->widget->setGeometry(ToQ(impl_->rect));
                SetSizeInternal(impl_->rect.Width(), impl_->rect.Height(), SIZE_RESTORED);
            }
            break;
        default: break;
    }
    if (!IsWindow()) return was;
    if (!was) {
        // Set before the message, so a WM_SHOWWINDOW handler sees the window as shown and can
        // arrange it before the widget appears.
        style_ |= WS_VISIBLE;
        Send(WM_SHOWWINDOW, 1, 0);
        if (!W(h)) return was;
        if (impl_->widget) impl_->widget->show();
        InvalidateRect(nullptr, true);
        if (auto* d = dynamic_cast<Dialog*>(GetParent())) d->ControlShown(this, true);
    }
    // SW_SHOWMINIMIZED still activates; the four commands listed here do not. A child is never
    // activated from here.
    bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE;
    if (activate && !GetParent()) SetActive();
    return was;
}

// Returns whether the window was disabled before. WM_ENABLE is sent only on a real change.
// Disabling gives up the window's own capture but leaves the focus where it is.
bool Window::Enable(bool enable) {
    bool wasDisabled = style_ & WS_DISABLED;
    if (enable == !wasDisabled) return wasDisabled;
    if (enable)
        style_ &= ~WS_DISABLED;
    else
        style_ |= WS_DISABLED;
    if (!enable) {
        if (g_capture == handle_) ReleaseCapture();
    }
    Send(WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

// ---- Geometry ---------------------------------------------------------------------------------------

Rect Window::GetClientRect() const { return {0, 0, impl_->rect.Width(), impl_->rect.Height()}; }

// Each level adds its own offset and hands the point to its parent. For a child at (10, 20) in a
// top-level window at (100, 50), the point (1, 2) becomes (11, 22) and then (111, 72).
Point Window::ClientToScreen(Point p) const {
    Point q{p.x + impl_->rect.left, p.y + impl_->rect.top};
    if (Window* par = GetParent()) return par->ClientToScreen(q);
    return q;
}
// Subtracts the screen position of the client origin; in the example above (111, 72) minus (110,
// 70) gives (1, 2) again.
Point Window::ScreenToClient(Point p) const {
    Point o = ClientToScreen(Point{0, 0});
    return {p.x - o.x, p.y - o.y};
}
Rect Window::ClientToScreen(const Rect& r) const {
    Point a = ClientToScreen(r.TopLeft());
    return {a.x, a.y, a.x + r.Width(), a.y + r.Height()};
}
Rect Window::ScreenToClient(const Rect& r) const {
    Point a = ScreenToClient(r.TopLeft());
    return {a.x, a.y, a.x + r.Width(), a.y + r.Height()};
}
// There is no separate frame area here: the window rectangle is the client rectangle in screen
// coordinates.
Rect Window::GetWindowRect() const { return ClientToScreen(GetClientRect()); }

// Converts through screen coordinates, and a null window on either side means the screen itself.
void Window::MapPoints(const Window* from, const Window* to, std::span<Point> pts) {
    for (Point& p : pts) {
        Point s = from ? from->ClientToScreen(p) : p;
        p = to ? to->ScreenToClient(s) : s;
    }
}

// Apart from the screen entries the sizes are fixed figures, so layouts come out the same on each
// platform. An index not listed gives 0.
int GetSystemMetrics(int index) {
    Size scr = ScreenSize();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXMAXIMIZED: return scr.cx;
        case SM_CYSCREEN:
        case SM_CYMAXIMIZED: return scr.cy;
        case SM_CYFULLSCREEN: return scr.cy - 20;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 16;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CYMENU: return 19;
        case SM_CXMIN: return 112;
        case SM_CYMIN: return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CXDRAG:
        case SM_CYDRAG: return 4;
        case SM_MOUSEPRESENT: return 1;
        default: return 0;
    }
}

// Brings the surface, the update region and the scroll bars to the new size before WM_SIZE, so the
// handler can draw at once. WM_SIZE is sent even when the size stays the same, since the kind may
// have changed.
void Window::SetSizeInternal(int w, int h, int kind, bool redraw) {
    Surface& s = *impl_->surface;
    if (s.width != w || s.height != h) {
        int ow = s.width, oh = s.height;
        s.Resize(w, h, impl_->BackgroundPixel());
        if (!redraw) {
            // SWP_NOREDRAW: the caller repaints itself.
        } else if (class_.style & (CS_HREDRAW | CS_VREDRAW)) {
            // A class with either style lays its content out to the size, so the old picture is of
            // no use and everything is repainted.
            InvalidateRect(nullptr, true);
        } else {
            // Only the newly uncovered strips need painting.
            QRegion fresh(0, 0, w, h);
            // Growing from 100 by 50 to 120 by 60 leaves a strip 20 wide on the right and one 10
            // high at the bottom. Shrinking leaves nothing, and no paint is requested.
            fresh -= QRegion(0, 0, ow, oh);
            if (!fresh.isEmpty()) {
                impl_->update += fresh;
                impl_->erase = true;
                NotePaintPending(handle_);
            }
        }
        // After shrinking, drops pending areas that now lie outside the window.
        impl_->update &= QRegion(0, 0, w, h);
        if (style_ & (WS_HSCROLL | WS_VSCROLL)) detail::PlaceWindowScrollBars(this);
    }
    Send(WM_SIZE, WPARAM(kind), MAKELPARAM(w, h));
}

// Coordinates are the parent's client coordinates for a child and screen coordinates for a
// top-level window. Rectangle, widget and z-order are settled first and the messages follow. True
// is returned even if a handler destroys the window on the way.
bool Window::SetPos(Window* after, int x, int y, int cx, int cy, uint32_t flags) {
    if (!IsWindow()) return false;
    Rect r = impl_->rect;
    bool moved = false, sized = false;
    if (!(flags & SWP_NOMOVE) && (x != r.left || y != r.top)) {
        r = {x, y, x + r.Width(), y + r.Height()};
        moved = true;
    }
    if (!(flags & SWP_NOSIZE)) {
        cx = std::max(0, cx);
        cy = std::max(0, cy);
        // Top-level windows and captioned children (MDI children) keep their tracking limits.
        if (!GetParent() || (style_ & WS_CAPTION) == WS_CAPTION) {
            MinMaxInfo mmi;
            Size scr = ScreenSize();
            mmi.maxSize = mmi.maxTrackSize = {scr.cx, scr.cy};
            // Sent before the new rectangle is stored, so the handler still sees the old size when
            // it asks for it.
            Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            // Only a limit the window set itself caps the size (the default one is the screen's).
            if (mmi.maxTrackSize.x > 0 && mmi.maxTrackSize.x != scr.cx) cx = std::min(cx, mmi.maxTrackSize.x);
            if (mmi.maxTrackSize.y > 0 && mmi.maxTrackSize.y != scr.cy) cy = std::min(cy, mmi.maxTrackSize.y);
            // Minimums are applied after maximums and win over them: with a maximum of 200 and a
            // minimum of 300 the width becomes 300.
            if (mmi.minTrackSize.x > 0) cx = std::max(cx, mmi.minTrackSize.x);
            if (mmi.minTrackSize.y > 0) cy = std::max(cy, mmi.minTrackSize.y);
        }
        if (cx != r.Width() || cy != r.Height()) {
            r.right = r.left + cx;
            r.bottom = r.top + cy;
            sized = true;
        }
    }
    // Stored before setGeometry, as resizeEvent and moveEvent rely on.
    impl_->rect = r;
    if (showState_ == SW_SHOWNORMAL) impl_->normalRect = r;
    if (impl_->widget && (moved || sized)) impl_->widget->setGeometry(ToQ(r));
    if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST)
            exStyle_ |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST)
            exStyle_ &= ~WS_EX_TOPMOST;
        if (Window* p = GetParent()) {
            auto& sib = p->impl_->children;
            // Taken out first so that the window is not listed twice. With siblings A, B, C from
            // the top, placing C after A gives A, C, B. A null window, the topmost markers and a
            // window with another parent all lead to the top.
            std::erase(sib, handle_);
            if (after == HWND_BOTTOM) {
                sib.push_back(handle_);
                if (impl_->widget) impl_->widget->lower();
            } else if (after && after != HWND_TOPMOST && after != HWND_NOTOPMOST && after->GetParent() == p) {
                auto it = std::find(sib.begin(), sib.end(), after->handle_);
                sib.insert(it == sib.end() ? sib.end() : it + 1, handle_);
                if (impl_->widget && after->impl_->widget) impl_->widget->stackUnder(after->impl_->widget);
            } else {
                sib.insert(sib.begin(), handle_);
                if (impl_->widget) impl_->widget->raise();
            }
        } else if (impl_->widget) {
            if (after == HWND_BOTTOM)
                impl_->widget->lower();
            else
                impl_->widget->raise();
        }
    }
    // Kept in a local, because a handler may delete the object; W(h) then answers without touching
    // a member.
    uint32_t h = handle_;
    if (sized)
        SetSizeInternal(r.Width(), r.Height(), showState_ == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                        !(flags & SWP_NOREDRAW));
    if (!W(h)) return true;
    if (moved) Send(WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (!W(h)) return true;
    if (flags & SWP_SHOWWINDOW) Show((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) Show(SW_HIDE);
    if ((flags & SWP_FRAMECHANGED) && !(flags & SWP_NOREDRAW)) InvalidateRect(nullptr, true);
    return true;
}

bool Window::Move(const Rect& r, bool repaint) {
    bool ok = SetPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && repaint && IsWindow()) InvalidateRect(nullptr, true);
    return ok;
}

// Reports the restored position even while the window is maximized or minimized. A hidden window
// reports SW_HIDE, whatever its size state.
bool Window::GetPlacement(WindowPlacement* wp) const {
    if (!wp || !IsWindow()) return false;
    wp->flags = 0;
    wp->showCmd = uint32_t(!(style_ & WS_VISIBLE) ? SW_HIDE : showState_);
    wp->normalPosition = showState_ == SW_SHOWNORMAL ? impl_->rect : impl_->normalRect;
    return true;
}

bool Window::SetPlacement(const WindowPlacement& wp) {
    if (!IsWindow()) return false;
    const Rect& n = wp.normalPosition;
    // A window in its normal state moves at once. Otherwise the rectangle is only remembered, and
    // restoring uses it later.
    if (showState_ == SW_SHOWNORMAL)
        SetPos(nullptr, n.left, n.top, n.Width(), n.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    else
        impl_->normalRect = n;
    if (!IsWindow()) return true;
    switch (wp.showCmd) {
        case SW_HIDE: Show(SW_HIDE); break;
        case SW_SHOWMAXIMIZED: Show(SW_SHOWMAXIMIZED); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: Show(SW_SHOWMINIMIZED); break;
        default:
            if (showState_ != SW_SHOWNORMAL) Show(SW_RESTORE);
            impl_->normalRect = n;
            if (IsWindow()) SetPos(nullptr, n.left, n.top, n.Width(), n.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            if (IsWindow() && !(style_ & WS_VISIBLE)) Show(int(wp.showCmd));
            break;
    }
    return true;
}

bool Window::BringToTop() { return SetPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Walks the children from the top of the z-order and descends into the first visible one that
// contains the point, shifting the point into its coordinates. Disabled children count too. With
// no match the window itself is the answer.
Window* Window::ChildFromPoint(Point client) {
    for (uint32_t c : impl_->children) {
        Window* w = W(c);
        if (!w || !(w->style_ & WS_VISIBLE) || !w->impl_->rect.Contains(client)) continue;
        return w->ChildFromPoint({client.x - w->impl_->rect.left, client.y - w->impl_->rect.top});
    }
    return this;
}

namespace {
// The questions the program has up (modal dialogs and the layer's Qt dialogs), innermost last.
std::vector<QPointer<QWidget>> g_questions;

// Whether a window lies beneath the innermost question that is up: neither inside it nor in a window it
// owns (a list or menu the question opened).
bool BeneathQuestion(Window* w) {
    // The last visible entry wins; hidden questions stay in the list but are passed over. A
    // QPointer turns null when its widget is deleted, so stale entries are skipped.
    QWidget* innermost = nullptr;
    for (const QPointer<QWidget>& q : g_questions)
        if (q && q->isVisible()) innermost = q.data();
    if (!innermost || !w) return false;
    auto* host = dynamic_cast<HostWidget*>(innermost);
    // Null when the question is one of Qt's own dialogs. No window then matches in the loop below,
    // and the program's windows all count as beneath it.
    Window* question = host ? W(host->handle_) : nullptr;
    for (Window* top = w->GetTopLevel(); top; top = top->GetOwner())
        if (top == question) return false;
    return true;
}

// The window is raised before those it owns, so that they end up above it. The list is copied in
// case it changes during the walk.
void RaiseWithOwned(Window* w) {
    if (QWidget* widget = WidgetOf(w); widget && w->IsVisible()) widget->raise();
    for (uint32_t o : std::vector<uint32_t>(w->impl()->owned))
        if (Window* ow = W(o); ow && ow->IsVisible()) RaiseWithOwned(ow);
}
}  // namespace

namespace detail {
QWidget* WidgetOf(Window* w) { return w && w->IsWindow() ? w->impl()->widget : nullptr; }
bool IsWindowWidget(const QWidget* widget) { return dynamic_cast<const HostWidget*>(widget) != nullptr; }

// To be paired with QuestionDown, which takes the entry out again; until then windows beneath do
// not hold the mouse.
void QuestionUp(QWidget* window) {
    if (!window) return;
    g_questions.emplace_back(window);
    // The modes of the windows beneath end, so that the mouse reaches the question: a menu being tracked
    // (the question may come up inside its loop) closes, and a window holding the mouse lets it go.
    DismissMenus();
    if (Window::GetCapture()) Window::ReleaseCapture();
}
// Also clears out entries whose widget has been deleted in the meantime.
void QuestionDown(QWidget* window) {
    std::erase_if(g_questions, [&](const QPointer<QWidget>& q) { return q.isNull() || q.data() == window; });
}

// Raises the window with those it owns and then the questions from the outermost to the innermost,
// so that the innermost ends on top.
void BringForward(Window* top) {
    if (top) RaiseWithOwned(top);
    QWidget* innermost = nullptr;
    for (const QPointer<QWidget>& q : std::vector<QPointer<QWidget>>(g_questions))
        if (q && q->isVisible()) {
            q->raise();
            innermost = q.data();
        }
    // The keyboard goes to the question (the windows beneath it wait for its answer), else to the window; the
    // window system is asked too: another program may have taken the keyboard meanwhile.
    auto* host = dynamic_cast<HostWidget*>(innermost);
    if (host) host->beneathOthers_ = false;
    if (Window* active = innermost ? (host ? W(host->handle_) : nullptr) : top) active->SetActive();
    if (QWidget* keyboard = innermost ? innermost : WidgetOf(top); keyboard && keyboard->isVisible())
        keyboard->activateWindow();
}
}  // namespace detail

Window* WindowFromPoint(Point screen) {
    // The active window first, then the newest visible top-level window containing the point.
    Window* best = nullptr;
    if (Window* a = W(g_active); a && a->IsVisible() && a->GetWindowRect().Contains(screen)) best = a;
    if (!best) {
        // The map has no useful order, so the highest handle decides, which is the window created
        // last. This is not the z-order on the screen.
        for (auto& [h, w] : g_windows) {
            if (w->GetParent() || !w->IsVisible() || w->impl()->destroying) continue;
            if (!w->GetWindowRect().Contains(screen)) continue;
            if (!best || h > best->Handle()) best = w;
        }
    }
    return best ? best->ChildFromPoint(best->ScreenToClient(screen)) : nullptr;
}

std::vector<Window*> TopLevelWindows() {
    std::vector<Window*> out;
    for (auto& [h, w] : g_windows)
        if (!w->GetParent() && !w->impl()->destroying) out.push_back(w);
    // Sorted into creation order; the map's own order could differ from run to run.
    std::sort(out.begin(), out.end(), [](Window* a, Window* b) { return a->Handle() < b->Handle(); });
    return out;
}

// ---- Painting ---------------------------------------------------------------------------------------

bool Window::InvalidateRect(const Rect* rc, bool erase) {
    if (!IsWindow()) return false;
    if (!impl_->redraw) return true;  // WM_SETREDRAW off: nothing collects
    // Clipped to the client area: (-10, 0, 30, 20) in a window of 100 by 50 adds (0, 0, 30, 20).
    // An area wholly outside adds nothing, but the erase request below is still noted.
    Rect r = rc ? Rect::Intersect(*rc, GetClientRect()) : GetClientRect();
    if (!r.IsEmpty()) {
        impl_->update += ToQ(r);
        NotePaintPending(handle_);
    }
    if (erase) impl_->erase = true;
    return true;
}

bool Window::Invalidate(bool erase) { return InvalidateRect(nullptr, erase); }

bool Window::InvalidateRgn(const Region& rgn, bool erase) {
    if (!IsWindow()) return false;
    if (!impl_->redraw) return true;
    impl_->update += rgn.data().r & QRegion(ToQ(GetClientRect()));
    if (erase) impl_->erase = true;
    if (!impl_->update.isEmpty()) NotePaintPending(handle_);
    return true;
}

// Null validates the whole window. A pending erase is dropped only once nothing is left to paint.
bool Window::ValidateRect(const Rect* rc) {
    if (!IsWindow()) return false;
    if (rc)
        impl_->update -= ToQ(*rc);
    else
        impl_->update = QRegion();
    if (impl_->update.isEmpty()) impl_->erase = false;
    return true;
}

// Gives the bounding box, which may cover parts that are valid: invalid squares (0, 0, 10, 10) and
// (90, 40, 100, 50) are reported as (0, 0, 100, 50).
bool Window::GetUpdateRect(Rect* rc) const {
    QRect b = impl_->update.boundingRect();
    if (rc) *rc = impl_->update.isEmpty() ? Rect{} : FromQ(b);
    return !impl_->update.isEmpty();
}

bool Window::HasUpdate() const { return !impl_->update.isEmpty(); }

// Paints now instead of waiting for the loop. A hidden window keeps its region for later, and the
// result is still true.
bool Window::Update() {
    if (!IsWindow()) return false;
    if (HasUpdate() && IsVisible()) Send(WM_PAINT);
    return true;
}

// Only this window's pending paint is carried out first; its children appear as their backing
// images stand.
bool Window::ShowPictureNow() {
    if (!Update()) return false;
    QWidget* top = impl_->widget ? impl_->widget->window() : nullptr;
    if (!top || !top->isVisible()) return false;
    // Painted from the retained backing images and sent to the window system before this returns.
    top->repaint();
    QGuiApplication::sync();
    return true;
}

bool Window::RedrawWindow(const Rect* rc, uint32_t flags) {
    if (!IsWindow()) return false;
    uint32_t h = handle_;
    if (flags & RDW_INVALIDATE) InvalidateRect(rc, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) ValidateRect(rc);
    // Children get the flags without the immediate ones, so the whole tree is marked before
    // painting starts. They are treated as whole windows, whatever rectangle was given.
    if (flags & RDW_ALLCHILDREN)
        for (Window* c : GetChildren()) c->RedrawWindow(nullptr, flags & ~RDW_UPDATENOW & ~RDW_ERASENOW);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        Update();
        if (W(h) && (flags & RDW_ALLCHILDREN))
            for (Window* c : GetChildren()) c->Update();
    }
    return true;
}

// The context shares the surface with the window, so drawing lands directly in the backing image,
// whether or not a paint is pending.
DeviceContext Window::GetDC() {
    if (!IsWindow()) return {};
    auto st = std::make_unique<DcState>();
    st->surface = impl_->surface;
    st->window = handle_;
    if (exStyle_ & WS_EX_LAYOUTRTL) st->a.layout = LAYOUT_RTL;
    if (class_.style & (CS_OWNDC | CS_CLASSDC)) {
        // For these classes the attributes of the last released context carry over, such as a
        // selected pen; on first use there are none and the defaults stand.
        if (impl_->ownDc) st->a = *impl_->ownDc;
        uint32_t h = handle_;
        st->onRelease = [h](const DcAttrs& a) {
            if (Window* w = Window::FromHandle(h)) w->impl()->ownDc = a;
        };
    }
    return DeviceContext(std::move(st));
}

// Takes over the update region and clips the context to it. The region is emptied before
// WM_ERASEBKGND is sent, so what a handler invalidates meanwhile is kept for the next paint.
DeviceContext Window::BeginPaint(PaintStruct* ps) {
    if (!IsWindow()) return {};
    QRegion region = impl_->update;
    bool erase = impl_->erase;
    impl_->update = QRegion();
    impl_->erase = false;
    DeviceContext dc = GetDC();
    dc.state()->system = region;
    dc.state()->ClipChanged();
    bool erased = false;
    // The address of the local context travels in wParam and is good only while Send runs.
    if (erase && !region.isEmpty()) erased = Send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0) != 0;
    if (ps) {
        ps->rcPaint = region.isEmpty() ? Rect{} : FromQ(region.boundingRect());
        // True when erasing was asked for and no handler did it, which leaves the background to
        // the caller.
        ps->erase = erase && !erased;
    }
    return dc;
}

// Returns a separate copy of the pixels. Without the callback and window pointer, drawing on the
// copy does not repaint the window.
Bitmap Window::GetBackingImage() const {
    if (!impl_->surface) return {};
    auto s = std::make_shared<Surface>(*impl_->surface);
    s->changed = nullptr;
    s->window = nullptr;
    return Bitmap(std::move(s));
}

namespace {
// Shows a window's overlay: its pixels are xor-ed into whatever the window and its children show.
class OverlayWidget final : public QWidget {
public:
    OverlayWidget(QWidget* parent, std::shared_ptr<Surface> s) : QWidget(parent), s_(std::move(s)) {
        // Clicks fall through to the widgets beneath, so the overlay does not change which window
        // gets the mouse.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QImage img(s_->width, s_->height, QImage::Format_RGB32);
        for (int y = 0; y < s_->height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
            const uint32_t* in = s_->Row(y);
            // Only the colour bits take part; the alpha byte stays as it is beneath.
            for (int x = 0; x < s_->width; ++x) out[x] = in[x] & 0x00FFFFFFu;
        }
        QPainter p(this);
        // Black leaves the picture beneath as it is, and white inverts it: 0xFFFFFF over 0x102030
        // shows 0xEFDFCF. Removing the drawing brings the original back without repainting the
        // windows.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(e->rect(), img, e->rect());
    }

private:
    std::shared_ptr<Surface> s_;
};
}  // namespace

DeviceContext Window::GetOverlayDC() {
    if (!IsWindow()) return {};
    Rect c = GetClientRect();
    auto& ov = impl_->overlay;
    // The overlay is reused while the client size stays the same; after a resize a new black one
    // replaces it and the earlier drawing is lost.
    if (!ov || ov->width != c.Width() || ov->height != c.Height()) {
        ov = std::make_shared<Surface>(c.Width(), c.Height(), false, kBlack);
        delete impl_->overlayWidget;
        impl_->overlayWidget = nullptr;
        if (impl_->widget) {
            impl_->overlayWidget = new OverlayWidget(impl_->widget, ov);
            impl_->overlayWidget->setGeometry(0, 0, c.Width(), c.Height());
            impl_->overlayWidget->show();
        }
        QWidget* w = impl_->overlayWidget;
        ov->changed = [w](const Rect& r) {
            if (!w) return;
            w->raise();  // children made since stay beneath
            w->update(ToQ(r));
        };
    }
    auto st = std::make_unique<DcState>();
    st->surface = ov;
    st->window = handle_;
    return DeviceContext(std::move(st));
}

void Window::ClearOverlay() {
    if (!impl_->overlay) return;
    // A device context may still hold the surface, and its callback points to the widget about to
    // be deleted, so the callback goes first.
    impl_->overlay->changed = nullptr;
    impl_->overlay.reset();
    delete impl_->overlayWidget;
    impl_->overlayWidget = nullptr;
}

// With a widget the picture includes child windows and the overlay, as Qt renders the whole widget
// tree. Without one it is this window's backing image alone.
Bitmap Window::Capture() const {
    if (!impl_->widget) return GetBackingImage();
    // Converted to 32 bits a pixel so that the rows can be copied straight into the bitmap.
    QImage img = impl_->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Bitmap b = Bitmap::Create(img.width(), img.height(), 32);
    if (b.IsNull()) return b;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        std::copy_n(line, img.width(), b.surface()->Row(y));
    }
    return b;
}

// While off, invalidations are discarded and not saved up, so the caller has to invalidate what it
// changed once drawing is on again.
bool Window::SetRedraw(bool on) {
    impl_->redraw = on;
    if (impl_->widget) impl_->widget->setUpdatesEnabled(on);
    return true;
}

// ---- Capture, focus, activation ---------------------------------------------------------------------

Window* Window::SetCapture() {
    Window* old = W(g_capture);
    if (old == this) return old;
    // Stored before the old holder is told, so its handler already sees the new one through
    // GetCapture.
    g_capture = handle_;
    if (old) old->Send(WM_CAPTURECHANGED, 0, 0);
    // Only on X11 is the pointer really grabbed; elsewhere RouteMouse alone directs what reaches
    // the program's widgets to the holder.
    if (impl_->widget && impl_->widget->isVisible() && QGuiApplication::platformName() == QLatin1String("xcb"))
        impl_->widget->grabMouse();
    return old;
}

bool Window::ReleaseCapture() {
    Window* old = W(g_capture);
    // Cleared before WM_CAPTURECHANGED is sent, so a handler that releases the capture again finds
    // none and does not recurse.
    g_capture = 0;
    if (old) {
        if (old->impl_->widget && QWidget::mouseGrabber() == old->impl_->widget) old->impl_->widget->releaseMouse();
        old->Send(WM_CAPTURECHANGED, 0, 0);
    }
    return true;
}

Window* Window::GetCapture() { return W(g_capture); }

Window* Window::SetFocus() {
    if (!IsWindow()) return nullptr;
    Window* old = W(g_focus);
    if (old == this) return old;
    g_focus = handle_;
    if (old) old->Send(WM_KILLFOCUS, handle_, 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; this window is then not told
    // that it has it.
    if (g_focus == handle_) Send(WM_SETFOCUS, old ? old->handle_ : 0, 0);
    if (impl_->widget && impl_->widget->isVisible()) impl_->widget->setFocus(Qt::OtherFocusReason);
    return old;
}

Window* Window::GetFocus() { return W(g_focus); }

Window* Window::SetActive() {
    // Activation belongs to top-level windows, so calling this on a control activates the window
    // it sits in. The focus follows through the default handling of WM_ACTIVATE.
    Window* top = GetTopLevel();
    Window* old = W(g_active);
    if (old == top) return old;
    g_active = top->handle_;
    if (old) old->Send(WM_ACTIVATE, WA_INACTIVE, LPARAM(top->handle_));
    if (top->IsWindow()) top->Send(WM_ACTIVATE, WA_ACTIVE, LPARAM(old ? old->handle_ : 0));
    // Not when the window system already has it active: re-requesting would queue another activation,
    // and two windows activated in one turn would then hand the activation back and forth for ever.
    if (top->impl_->widget && top->impl_->widget->isVisible() && !top->impl_->widget->isActiveWindow() &&
        !top->impl_->widget->beneathOthers_)
        top->impl_->widget->activateWindow();
    return old;
}

Window* Window::GetActive() { return W(g_active); }

uintptr_t Window::SetTimer(uintptr_t id, uint32_t ms) {
    if (!IsWindow()) return 0;
    return SetWindowTimer(handle_, id, ms);
}

bool Window::KillTimer(uintptr_t id) { return IsWindow() && KillWindowTimer(handle_, id); }

// ---- Input routing ----------------------------------------------------------------------------------

namespace detail {

// Chooses the receiver, lets it activate and set the cursor through sent messages, and finally
// queues the mouse message itself. The pointer position is stored first, even if the event is then
// dropped.
void RouteMouse(Window* target, uint32_t msg, Point screen, int wheelDelta) {
    CursorPos() = screen;
    Window* cap = Window::GetCapture();
    // A window beneath a question does not hold the mouse while the question waits for its answer.
    if (cap && BeneathQuestion(cap)) cap = nullptr;
    Window* to = cap ? cap : target;
    if (!to || !to->IsWindow()) return;
    if (!cap) {
        // One disabled window in the chain is enough to drop the event, so controls in a disabled
        // dialog do not react. The holder of the capture is not checked.
        for (Window* w = to; w; w = w->GetParent())
            if (!w->IsEnabled()) return;  // disabled windows get no mouse input
    }
    g_hover = to->Handle();
    // The sends below can destroy the receiver, so its handle is checked after each of them.
    uint32_t h = to->Handle();
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        // A click activates its window, except one that never takes the activation (a menu): the window
        // active before it stays so, and a dialog the menu's command opens has it as its owner.
        Window* top = to->GetTopLevel();
        if (Window::GetActive() != top && !(top->GetExStyle() & WS_EX_NOACTIVATE)) top->SetActive();
        if (!Window::FromHandle(h)) return;
        if (to != top) to->Send(WM_MOUSEACTIVATE, top->Handle(), MAKELPARAM(HTCLIENT, int(msg)));
        if (!Window::FromHandle(h)) return;
    }
    // During capture no WM_SETCURSOR is sent, so the holder's cursor lasts through a drag.
    if (!cap && msg != WM_MOUSEWHEEL) {
        to->Send(WM_SETCURSOR, to->Handle(), MAKELPARAM(HTCLIENT, int(msg)));
        if (!Window::FromHandle(h)) return;
    }
    Msg m;
    m.hwnd = h;
    m.message = msg;
    m.time = LoopTick();
    m.pt = screen;
    // Wheel messages carry screen coordinates and the turn in the high word of wParam; the others
    // carry client coordinates.
    if (msg == WM_MOUSEWHEEL) {
        m.wParam = MAKEWPARAM(int(MouseKeyFlags()), wheelDelta);
        m.lParam = MAKELPARAM(screen.x, screen.y);
    } else {
        // With capture the point may lie outside the window and be negative. MAKELPARAM keeps 16
        // bits, so -5 travels as 0xFFFB and has to be read back as a signed value.
        Point c = to->ScreenToClient(screen);
        m.wParam = MouseKeyFlags();
        m.lParam = MAKELPARAM(c.x, c.y);
    }
    Enqueue(m);
}

// The key state is kept by side, while the message names plain Shift, Ctrl or Alt. The state is
// updated even when no window is there to receive the message.
void RouteKey(uint32_t vk, bool down, bool repeat, uint32_t scan) {
    uint32_t msgVk = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) msgVk = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) msgVk = VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) msgVk = VK_MENU;
    // Read before SetKeyDown overwrites it; bit 30 below depends on the old state.
    bool wasDown = GetKeyState(vk) < 0;
    SetKeyDown(vk, down);
    Window* to = Window::GetFocus();
    if (!to) to = Window::GetActive();
    if (!to) return;
    // Alt makes a system key only without Ctrl, so Ctrl and Alt together give ordinary key
    // messages.
    bool alt = GetKeyState(VK_MENU) < 0 && GetKeyState(VK_CONTROL) >= 0;
    // When Alt itself is released its state is already up and alt is false, hence the separate
    // test for VK_MENU.
    uint32_t msg = down ? (alt || msgVk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN)
                        : (alt || msgVk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP);
    // Packs the repeat count 1 and the scan code. An unshifted letter with scan code 0x1E gives
    // 0x001E0001 on its first press and 0xC01E0001 on release, where bits 30 and 31 are set.
    uint32_t lp = 1 | ((scan & 0xFF) << 16);
    // Bit 24 marks the extended keys. The range from VK_PRIOR to VK_DOWN takes in Page Up, Page
    // Down, End, Home and the four arrows.
    if (vk == VK_RCONTROL || vk == VK_RMENU || (msgVk >= VK_PRIOR && msgVk <= VK_DOWN) || msgVk == VK_INSERT ||
        msgVk == VK_DELETE)
        lp |= 1u << 24;
    if (alt) lp |= 1u << 29;
    if ((down && (repeat || wasDown)) || !down) lp |= 1u << 30;
    if (!down) lp |= 1u << 31;
    Msg m;
    m.hwnd = to->Handle();
    m.message = msg;
    m.wParam = msgVk;
    m.lParam = LPARAM(int32_t(lp));
    m.time = LoopTick();
    m.pt = CursorPos();
    Enqueue(m);
}

}  // namespace detail

// ---- Cursors ----------------------------------------------------------------------------------------

struct Cursor::Data {
    // Not 0 for a system cursor; with 0 the image and hot spot describe the cursor.
    int id = 0;
    Icon image;
    Point hot{};
};

Cursor Cursor::System(int id) {
    // One Data object for each id, shared by the cursors handed out for it.
    static std::unordered_map<int, Cursor> cache;
    auto it = cache.find(id);
    if (it != cache.end()) return it->second;
    auto d = std::make_shared<Data>();
    d->id = id;
    Cursor c;
    c.d_ = d;
    cache[id] = c;
    return c;
}

Cursor Cursor::FromImage(const Icon& image, Point hotSpot) {
    if (image.IsNull()) return {};
    auto d = std::make_shared<Data>();
    d->image = image;
    d->hot = hotSpot;
    Cursor c;
    c.d_ = d;
    return c;
}

int Cursor::SystemId() const { return d_ ? d_->id : 0; }

namespace {

// Null cursors and ids not listed become the arrow. An id of 0 means an image cursor, which is
// built pixel by pixel below.
QCursor ToQCursor(const Cursor& c) {
    if (c.IsNull()) return QCursor(Qt::ArrowCursor);
    if (int id = c.SystemId()) {
        switch (id) {
            case IDC_IBEAM: return QCursor(Qt::IBeamCursor);
            case IDC_WAIT: return QCursor(Qt::WaitCursor);
            case IDC_CROSS: return QCursor(Qt::CrossCursor);
            case IDC_UPARROW: return QCursor(Qt::UpArrowCursor);
            case IDC_SIZENWSE: return QCursor(Qt::SizeFDiagCursor);
            case IDC_SIZENESW: return QCursor(Qt::SizeBDiagCursor);
            case IDC_SIZEWE: return QCursor(Qt::SizeHorCursor);
            case IDC_SIZENS: return QCursor(Qt::SizeVerCursor);
            case IDC_SIZEALL: return QCursor(Qt::SizeAllCursor);
            case IDC_NO: return QCursor(Qt::ForbiddenCursor);
            case IDC_HAND: return QCursor(Qt::PointingHandCursor);
            case IDC_APPSTARTING: return QCursor(Qt::BusyCursor);
            default: return QCursor(Qt::ArrowCursor);
        }
    }
    const Icon& icon = c.data()->image;
    const Surface& col = *icon.color().surface();
    QImage img(col.width, col.height, QImage::Format_ARGB32);
    for (int y = 0; y < col.height; ++y)
        for (int x = 0; x < col.width; ++x) {
            // A mask pixel that is not black makes the cursor pixel fully transparent; elsewhere
            // the colour pixel is used with its own alpha byte.
            bool transparent = !icon.mask().IsNull() && (icon.mask().GetPixel(x, y) & 0xFFFFFF) != 0;
            img.setPixel(x, y, transparent ? 0u : col.Row(y)[x]);
        }
    return QCursor(QPixmap::fromImage(img), c.data()->hot.x, c.data()->hot.y);
}

}  // namespace

Cursor SetCursor(const Cursor& c) {
    Cursor old = g_cursor;
    g_cursor = c;
    // The cursor is set on the widget of the capture holder, or else of the window last under the
    // mouse. With neither it is only remembered for GetCursor.
    Window* w = Window::GetCapture();
    if (!w) w = W(g_hover);
    if (w && w->impl()->widget) w->impl()->widget->setCursor(ToQCursor(c));
    return old;
}

Cursor GetCursor() { return g_cursor; }

// Qt stacks override cursors, so one is pushed only when the count goes from 0 to -1 and popped
// when it returns to 0. Two hides followed by two shows count -1, -2, -1, 0 and make one push and
// one pop.
int ShowCursor(bool show) {
    int before = g_cursorCount;
    g_cursorCount += show ? 1 : -1;
    if (QGuiApplication::instance()) {
        if (before >= 0 && g_cursorCount < 0)
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        else if (before < 0 && g_cursorCount >= 0)
            QGuiApplication::restoreOverrideCursor();
    }
    return g_cursorCount;
}

Point GetCursorPos() {
    // On X11 the real pointer is asked and the stored position follows it. Elsewhere the answer is
    // the position of the last routed mouse event or SetCursorPos.
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QPoint p = QCursor::pos();
        CursorPos() = {p.x(), p.y()};
    }
    return CursorPos();
}

bool SetCursorPos(int x, int y) {
    CursorPos() = {x, y};
    // Only X11 lets a program move the pointer; other platforms keep the reported position only.
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb")) QCursor::setPos(x, y);
    return true;
}

void MessageBeep(uint32_t) {
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb")) QApplication::beep();
}

Size GetScreenSize() { return ScreenSize(); }

}  // namespace platform::gui
