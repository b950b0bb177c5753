// What the layer asks of an X display beyond what Qt does. On its own file: the X headers' names would
// collide with the layer's in a unity batch.
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include "loop_internal.h"

#ifdef VX_HAVE_XLIB
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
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

}  // namespace platform::gui::detail
