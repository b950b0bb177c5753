// Held keys on an X display: repeats as presses only.
// X sends each repeat of a held key as a release and a press with one time stamp; Qt tells such a pair from
// a real release by looking ahead in its event queue, which misses whenever the press has not been read yet.
// A missed pair reaches the program as the key let go and pressed again (a chord held on Esc in the
// simulator ended at every repeat). Asked this way, the server sends a held key's repeats as presses only
// and the release once, when the key is let go. On its own file: the X headers' names would collide with
// the layer's in a unity batch.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "loop_internal.h"

#ifdef VX_HAVE_XKBLIB
#include <X11/XKBlib.h>
#endif

namespace platform::gui::detail {

bool AskForPressOnlyRepeats() {
#ifdef VX_HAVE_XKBLIB
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return false;
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(x11->display(), True, &supported) && supported;
#else
    return false;
#endif
}

}  // namespace platform::gui::detail
