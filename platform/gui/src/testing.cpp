// Test helpers: input injection and PNG output. The loop helpers live in loop.cpp.
#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>
#include <QMimeData>

#include <algorithm>

#include "loop_internal.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "surface.h"
#include "window_internal.h"

namespace platform::gui::testing {

// The point is in w's client coordinates, though the message goes to whichever child lies under
// it. It therefore travels as a screen point, which holds for either window.
void InjectMouse(Window* w, uint32_t msg, Point client, int wheelDelta) {
    if (!w || !w->IsWindow()) return;
    switch (msg) {
        // The button state is changed before the message is routed, so a handler that asks for it
        // already sees the new state. A double click counts as a press and needs its own button-up
        // afterwards.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: detail::SetKeyDown(VK_LBUTTON, true); break;
        case WM_LBUTTONUP: detail::SetKeyDown(VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: detail::SetKeyDown(VK_RBUTTON, true); break;
        case WM_RBUTTONUP: detail::SetKeyDown(VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: detail::SetKeyDown(VK_MBUTTON, true); break;
        case WM_MBUTTONUP: detail::SetKeyDown(VK_MBUTTON, false); break;
        default: break;
    }
    Window* target = w->ChildFromPoint(client);
    // A double click only reaches windows whose class asks for double clicks.
    uint32_t m = msg;
    // Each button's down message lies two below its double-click message, for example 0x203 to
    // 0x201 for the left button, so subtracting 2 turns the event into an ordinary press.
    if ((m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK) &&
        !(target->GetClass().style & CS_DBLCLKS))
        m -= 2;
    detail::RouteMouse(target, m, w->ClientToScreen(client), wheelDelta);
}

// Injects a single transition without text; the caller pairs each press with a release.
void InjectKey(uint32_t vk, bool down) { detail::RouteKey(vk, down, false, 0); }

// Sends a full press and release straight to the key router, bypassing Qt. Characters without a
// key in this table go as VK_PACKET.
void InjectChar(char16_t ch) {
    uint32_t vk = 0;
    if (ch >= u'a' && ch <= u'z')
        vk = uint32_t(ch - 32);
    else if ((ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9'))
        vk = uint32_t(ch);
    else if (ch == u' ')
        vk = VK_SPACE;
    else if (ch == 13)
        vk = VK_RETURN;
    else if (ch == 27)
        vk = VK_ESCAPE;
    else if (ch == 8)
        vk = VK_BACK;
    else if (ch == 9)
        vk = VK_TAB;
    else
        vk = VK_PACKET;
    // The key code alone loses the character: 'a' and 'A' both become 0x41, and no Shift is
    // injected. The text is therefore stored before the press that needs it.
    detail::RememberKeyText(vk, std::u16string(1, ch));
    detail::RouteKey(vk, true, false, 0);
    detail::RouteKey(vk, false, false, 0);
}

// Unlike InjectChar, this delivers Qt key events to the widget, so the character passes through
// the widget's own key handling. Without a focus window the active window receives it, and with
// neither nothing happens.
void InjectTypedChar(char16_t ch) {
    Window* to = Window::GetFocus();
    if (!to) to = Window::GetActive();
    QWidget* widget = detail::WidgetOf(to);
    if (!widget) return;
    // The window system names a printable key by its character, a letter by its capital.
    const int key = ch >= u'a' && ch <= u'z' ? int(ch - 32) : int(ch);
    Qt::KeyboardModifiers mods;
    // A negative GetKeyState result means the key is down. The modifiers thus come from the
    // layer's key state and not from g_keyboardHeld.
    if (GetKeyState(VK_SHIFT) < 0) mods |= Qt::ShiftModifier;
    if (GetKeyState(VK_CONTROL) < 0) mods |= Qt::ControlModifier;
    if (GetKeyState(VK_MENU) < 0) mods |= Qt::AltModifier;
    const QString text = QString(QChar(ch));
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(widget, &release);
}

namespace {

// The modifiers held on the person's keyboard.
Qt::KeyboardModifiers g_keyboardHeld;

// Left, right and generic variants share one flag, so releasing either Shift key clears Shift.
Qt::KeyboardModifier ModifierOfKey(uint32_t vk) {
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: return Qt::ShiftModifier;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: return Qt::ControlModifier;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: return Qt::AltModifier;
        default: return Qt::NoModifier;
    }
}

// The window system's key and the text it carries for a key of that keyboard.
int QtKeyOf(uint32_t vk) {
    // For capitals and digits the virtual-key code, the character code and Qt's key code are the
    // same number.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return int(vk);
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: return Qt::Key_Shift;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: return Qt::Key_Control;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: return Qt::Key_Alt;
        case VK_ESCAPE: return Qt::Key_Escape;
        case VK_RETURN: return Qt::Key_Return;
        case VK_TAB: return Qt::Key_Tab;
        case VK_BACK: return Qt::Key_Backspace;
        case VK_SPACE: return Qt::Key_Space;
        case VK_OEM_PERIOD: return Qt::Key_Period;
        case VK_OEM_2: return Qt::Key_Slash;
        case VK_OEM_MINUS: return Qt::Key_Minus;
        // Zero marks a key this keyboard does not have; KeyboardKey then drops the event.
        default: return 0;
    }
}

QString KeyText(uint32_t vk, Qt::KeyboardModifiers held) {
    const bool shift = held.testFlag(Qt::ShiftModifier);
    if (vk >= 'A' && vk <= 'Z') {
        // With Ctrl held the window system types the letter's control character (Ctrl+S is 19).
        if (held.testFlag(Qt::ControlModifier)) return QString(QChar(char16_t(vk - 'A' + 1)));
        return QString(QChar(char16_t(shift ? vk : vk + 32)));
    }
    // Digits ignore Shift; no shifted symbols are produced for them.
    if (vk >= '0' && vk <= '9') return QString(QChar(char16_t(vk)));
    switch (vk) {
        case VK_ESCAPE: return QString(QChar(27));
        case VK_RETURN: return QString(QChar(13));
        case VK_TAB: return QString(QChar(9));
        case VK_BACK: return QString(QChar(8));
        case VK_SPACE: return QStringLiteral(" ");
        case VK_OEM_PERIOD: return QStringLiteral(".");
        case VK_OEM_2: return QStringLiteral("/");
        case VK_OEM_MINUS: return shift ? QStringLiteral("_") : QStringLiteral("-");
        default: return QString();
    }
}

// Where the keyboard's focus is: a Qt dialog of the layer's own while one is up, else the focus window.
QWidget* KeyboardFocus() {
    // Inside such a dialog the key goes to its focused child, or to the dialog itself if no child
    // has the focus.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !detail::IsWindowWidget(modal))
        return modal->focusWidget() ? modal->focusWidget() : modal;
    Window* to = Window::GetFocus();
    if (!to) to = Window::GetActive();
    return detail::WidgetOf(to);
}

}  // namespace

// Plays one key transition on the simulated keyboard, whose held modifiers persist between calls.
// A modifier pressed here therefore stays in force until it is released here.
void KeyboardKey(uint32_t vk, bool down) {
    const int key = QtKeyOf(vk);
    if (!key) return;
    // As the window system reports it: a modifier's press carries the state before it, its release the
    // state with it.
    const Qt::KeyboardModifiers held = g_keyboardHeld;
    // The state is updated even if no widget can take the event, so presses and releases stay
    // balanced. For Shift+A, the Shift press reports no modifier, the A reports Shift and types
    // "A", and the Shift release still reports Shift.
    if (const Qt::KeyboardModifier m = ModifierOfKey(vk); m != Qt::NoModifier) g_keyboardHeld.setFlag(m, down);
    QWidget* to = KeyboardFocus();
    if (!to) return;
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, held, KeyText(vk, held));
    QCoreApplication::sendEvent(to, &event);
}

// Types through KeyboardKey, so the text follows the focus even if it moves between characters. A
// Shift already held by the caller turns lower-case letters into capitals.
void KeyboardType(std::u16string_view text) {
    for (const char16_t ch : text) {
        uint32_t vk = 0;
        bool shift = false;
        if (ch >= u'a' && ch <= u'z')
            vk = uint32_t(ch - 32);
        else if (ch >= u'A' && ch <= u'Z')
            vk = uint32_t(ch), shift = true;
        else if (ch >= u'0' && ch <= u'9')
            vk = uint32_t(ch);
        else if (ch == u' ')
            vk = VK_SPACE;
        else if (ch == u'.')
            vk = VK_OEM_PERIOD;
        else if (ch == u'/')
            vk = VK_OEM_2;
        else if (ch == u'-' || ch == u'_')
            vk = VK_OEM_MINUS, shift = ch == u'_';
        // Characters outside the table, line breaks among them, are skipped silently.
        if (!vk) continue;
        // KeyText reads the held modifiers, so Shift has to go down before the key and come up
        // after it: '_' is Shift down, minus down, minus up, Shift up.
        if (shift) KeyboardKey(VK_LSHIFT, true);
        KeyboardKey(vk, true);
        KeyboardKey(vk, false);
        if (shift) KeyboardKey(VK_LSHIFT, false);
    }
}

// Only stores the action, replacing any stored earlier; nothing runs during this call.
void WhileLayerDialogUp(std::function<void()> act) { detail::LayerDialogAct() = std::move(act); }

// Sends an editing or navigation key as Qt events, without modifiers whatever is held. A key
// missing from the table is ignored.
void InjectSystemKey(uint32_t vk) {
    struct SystemKey {
        uint32_t vk;
        int key;
        char16_t text;
    };
    // A text of 0 means the key carries no character, as with the arrows, Home and End.
    static constexpr SystemKey kKeys[] = {
        {VK_DELETE, Qt::Key_Delete, 0x7F}, {VK_BACK, Qt::Key_Backspace, 8}, {VK_RETURN, Qt::Key_Return, 13},
        {VK_ESCAPE, Qt::Key_Escape, 27},   {VK_HOME, Qt::Key_Home, 0},      {VK_END, Qt::Key_End, 0},
        {VK_LEFT, Qt::Key_Left, 0},        {VK_RIGHT, Qt::Key_Right, 0},
    };
    const auto* k = std::find_if(std::begin(kKeys), std::end(kKeys), [vk](const SystemKey& s) { return s.vk == vk; });
    Window* to = Window::GetFocus();
    if (!to) to = Window::GetActive();
    QWidget* widget = detail::WidgetOf(to);
    if (!widget || k == std::end(kKeys)) return;
    const QString text = k->text ? QString(QChar(k->text)) : QString();
    QKeyEvent press(QEvent::KeyPress, k->key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, k->key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

void InjectExternalDrop(Window* w, Point client, const std::map<std::string, std::string>& mime) {
    QWidget* widget = detail::WidgetOf(w);
    if (!widget) return;
    // Lives on the stack and is shared by the three events, so a drop handler must copy what it
    // wants to keep.
    QMimeData data;
    // The explicit length keeps zero bytes within binary formats.
    for (auto& [type, bytes] : mime)
        data.setData(QString::fromStdString(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
    Point screen = w->ClientToScreen(client);
    // The client area need not start at the widget's origin, so the point is converted through
    // screen coordinates.
    QPoint at = widget->mapFromGlobal(QPoint(screen.x, screen.y));
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    // As in a real drag, a widget that refuses the enter event gets neither move nor drop. The
    // answer to the move event is not examined.
    if (!enter.isAccepted()) return;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
}

bool SaveBitmapPng(const Bitmap& b, const std::string& path) { return b.SavePng(path); }

// Hashes the pixels row by row, clipped to the bitmap, so that pictures can be compared by one
// number. A rowStep of 4 over rows 0 to 9 reads rows 0, 4 and 8; zero or less reads every row. An
// area with no pixels gives the starting value, and the area's shape is not hashed.
uint64_t PicturePrint(const Bitmap& b, const Rect& area, int rowStep) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the pixel values
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, b.Height()); y += std::max(rowStep, 1))
        for (int x = std::max(area.left, 0); x < std::min(area.right, b.Width()); ++x)
            h = (h ^ b.GetPixel(x, y)) * 1099511628211ull;
    return h;
}

Bitmap ReadPng(const std::string& path) {
    QImage img(QString::fromStdString(path), "PNG");
    if (img.isNull()) return Bitmap();
    // This format matches the surface's 0xFFRRGGBB pixels, so they can be copied unchanged below.
    // Transparency in the file is lost.
    img = img.convertToFormat(QImage::Format_RGB32);
    Bitmap out = Bitmap::Create(img.width(), img.height(), 32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) out.surface()->px[size_t(y) * size_t(img.width()) + size_t(x)] = row[x];
    }
    return out;
}

bool ShownByWindowSystem(Window* w) {
    QWidget* widget = detail::WidgetOf(w);
    // Qt reports a widget as visible only if its ancestors are too, but one covered by other
    // windows still counts.
    return widget && widget->isVisible();
}

Icon ShownWindowIcon(Window* w, int size) {
    QWidget* widget = detail::WidgetOf(w);
    if (!widget || !widget->isWindow() || widget->windowIcon().isNull()) return Icon();
    // Qt may deliver a smaller picture than asked for, so the loops and bitmaps take their size
    // from the image itself.
    const QImage img = widget->windowIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    Bitmap color = Bitmap::Create(img.width(), img.height(), 32), mask = Bitmap::Create(img.width(), img.height(), 1);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Only fully transparent pixels are masked out; partly transparent ones become opaque
            // in their plain colour.
            const bool clear = qAlpha(c) == 0;
            // A clear pixel is black in the colour bitmap and white in the mask, the usual icon
            // pairing that leaves the background untouched.
            color.SetPixel(x, y, clear ? 0 : RGB(qRed(c), qGreen(c), qBlue(c)));
            mask.SetPixel(x, y, clear ? RGB(255, 255, 255) : 0);
        }
    return Icon::FromBitmaps(color, mask);
}

// Compares what would be seen: the colour under pixels clear in both icons is ignored, and an icon
// without a mask counts as opaque throughout. A null icon equals nothing, not even another null
// one.
bool SameIcon(const Icon& a, const Icon& b) {
    if (a.IsNull() || b.IsNull() || a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.GetSize().cy; ++y)
        for (int x = 0; x < a.GetSize().cx; ++x) {
            const bool clearA = !a.mask().IsNull() && a.mask().GetPixel(x, y) != 0;
            const bool clearB = !b.mask().IsNull() && b.mask().GetPixel(x, y) != 0;
            if (clearA != clearB || (!clearA && a.color().GetPixel(x, y) != b.color().GetPixel(x, y))) return false;
        }
    return true;
}

bool SaveWindowPng(const Window* w, const std::string& path) {
    if (!w) return false;
    return w->Capture().SavePng(path);
}

// Runs the command's update against a throwaway one-item menu and reads the result back from the
// item. The item starts out enabled, and only MF_GRAYED counts as disabled.
bool CommandEnabled(CommandTarget* target, uint32_t id) {
    Menu menu = Menu::CreatePopupMenu();
    menu.AppendMenu(MF_STRING, id, u"command");
    MenuCmdUI ui(menu, 0, id);
    ui.DoUpdate(target, true);
    return !(menu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED);
}

}  // namespace platform::gui::testing
