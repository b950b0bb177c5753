// What the layer asks of an X display beyond what Qt does. On its own file: the X headers' names would
// collide with the layer's in a unity batch.
#include <QGuiApplication>
#include <QRect>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include "loop_internal.h"

#ifdef VX_HAVE_XLIB
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#endif

namespace platform::gui::detail {

namespace {
#ifdef VX_HAVE_XLIB
Display* XDisplay() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// A 32-bit number a window carries in `property`; 0 when it has none (or the window is gone: Qt's error
// handler lets a failed request answer nothing).
long CardinalOf(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
}

// The program whose window has the keyboard's focus (the top-level window that holds it, by its process
// number); 0 when the focus is on no program's window (the root, or none after the focused window went).
long ProgramWithFocus(Display* display, ::Window root, Atom pidAtom) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus != None && focus != PointerRoot && focus != root) {
        if (const long pid = CardinalOf(display, focus, pidAtom)) return pid;
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        focus = parent;
    }
    return 0;
}

// Whether a window manager looks after the display (it names its own window on the root).
bool HasWindowManager(Display* display, ::Window root) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && count == 1) {
        XWindowAttributes a;
        found = XGetWindowAttributes(display, *reinterpret_cast<::Window*>(data), &a) != 0;
    }
    if (data) XFree(data);
    return found;
}
#endif
}  // namespace

// X sends each repeat of a held key as a release and a press with one time stamp; Qt tells such a pair from
// a real release by looking ahead in its event queue, which misses whenever the press has not been read yet.
// A missed pair reaches the program as the key let go and pressed again (a chord held on Esc in the
// simulator ended at every repeat). Asked this way, the server sends a held key's repeats as presses only
// and the release once, when the key is let go.
bool AskForPressOnlyRepeats() {
#ifdef VX_HAVE_XLIB
    Display* display = XDisplay();
    if (!display) return false;
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
#else
    return false;
#endif
}

// Qt gives every window a colour map of its own, even on the screen's default visual. A picture of the whole
// screen (xwd -root) then reads such windows as areas of their own, and a window that lies wholly inside
// another one of the program (a message box over the main window) is read from the lower window, where the
// box covers it: a black rectangle. The screen's own colour map is the same colours on a true-colour visual.
void UseScreenColormap(QWidget* window) {
#ifdef VX_HAVE_XLIB
    Display* display = XDisplay();
    if (!display || !window || !window->isWindow()) return;
    const auto id = ::Window(window->winId());
    XWindowAttributes a;
    if (!id || !XGetWindowAttributes(display, id, &a) || !a.screen) return;
    const int screen = XScreenNumberOfScreen(a.screen);
    if (a.visual != DefaultVisual(display, screen) || a.colormap == DefaultColormap(display, screen)) return;
    XSetWindowColormap(display, id, DefaultColormap(display, screen));
    XFlush(display);
#else
    (void)window;
#endif
}

// Without a window manager the server maps every new window on top of all others: a program's question that
// comes while another program asks the person something (a full-screen program saying that Veltrix is busy
// with the question it brought forward) would lie over that question and hide it. Each program marks its
// questions with its process number; a new question goes beneath the other programs' questions that lie above
// every window of its own, and is answered after them, placed beside the question it would cover so that both
// are read whole; that is while the keyboard is with another program: a question that follows the person's
// own answer here comes on top. With a window manager the manager stacks the windows.
bool ShowAsQuestion(QWidget* window) {
#ifdef VX_HAVE_XLIB
    Display* display = XDisplay();
    if (!display || !window || !window->isWindow()) return false;
    const auto id = ::Window(window->winId());
    if (!id) return false;
    const Atom question = XInternAtom(display, "_VX_QUESTION", False);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const long self = long(::getpid());
    XChangeProperty(display, id, question, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XWindowAttributes own;
    if (!XGetWindowAttributes(display, id, &own) || !own.root || HasWindowManager(display, own.root)) {
        XFlush(display);
        return false;
    }
    // A question that follows what the person did in this program (the chooser after an answer here) comes on
    // top with the keyboard: only while the keyboard is with another program does it wait beneath.
    const long focused = ProgramWithFocus(display, own.root, pidAtom);
    if (focused == 0 || focused == self) {
        XFlush(display);
        return false;
    }
    ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window beneath = 0;
    if (XQueryTree(display, own.root, &rootReturn, &parentReturn, &children, &count)) {
        // The server lists the root's children bottom first.
        for (unsigned int i = count; i-- > 0;) {
            const ::Window other = children[i];
            XWindowAttributes a;
            if (other == id || !XGetWindowAttributes(display, other, &a) || a.map_state != IsViewable) continue;
            if (CardinalOf(display, other, pidAtom) == self) break;
            if (CardinalOf(display, other, question) != 0) beneath = other;
        }
        if (children) XFree(children);
    }
    if (beneath) {
        XWindowChanges changes{};
        changes.sibling = beneath;
        changes.stack_mode = Below;
        XConfigureWindow(display, id, CWSibling | CWStackMode, &changes);
        // Read whole beside it: below the other question where the screen has room, else above it.
        XWindowAttributes other;
        const QRect mine = window->geometry();
        if (XGetWindowAttributes(display, beneath, &other) &&
            mine.intersects(QRect(other.x, other.y, other.width, other.height))) {
            constexpr int kGap = 8;
            const int below = other.y + other.height + kGap, above = other.y - kGap - mine.height();
            if (below + mine.height() <= HeightOfScreen(own.screen))
                window->move(mine.x(), below);
            else if (above >= 0)
                window->move(mine.x(), above);
        }
    }
    XFlush(display);
    return beneath != 0;
#else
    (void)window;
    return false;
#endif
}

}  // namespace platform::gui::detail
