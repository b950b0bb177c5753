// The application object and the bundled fonts.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QScreen>
#include <cstdlib>

#include "loop_internal.h"
#include "platform/gui/application.h"
#include "screen.h"

namespace platform::gui {

namespace {
bool g_fontsLoaded = false;
Application* g_app = nullptr;
}  // namespace

struct Application::Impl {
    QApplication* own = nullptr;
};

Application::Application(int& argc, char** argv) : impl_(new Impl) {
    g_app = this;
    // Without any display (a headless run) the offscreen platform still works.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QApplication::instance()) impl_->own = new QApplication(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Fonts from the bundled files, so text pixels are the same on every machine.
    QString dir = QString::fromUtf8(VX_FONT_DIR);
    if (const char* env = std::getenv("VX_FONT_DIR"); env && *env) dir = QString::fromUtf8(env);
    int loaded = 0;
    for (const QString& f : QDir(dir).entryList({"Liberation*.ttf"}, QDir::Files))
        if (QFontDatabase::addApplicationFont(dir + "/" + f) >= 0) ++loaded;
    g_fontsLoaded = loaded > 0;
    detail::StartLoopDriver();
}

Application::~Application() {
    detail::StopLoopDriver();
    delete impl_->own;
    delete impl_;
    g_app = nullptr;
}

bool Application::Exists() { return g_app != nullptr; }
bool Application::FontsLoaded() { return g_fontsLoaded; }

namespace detail {
Size ScreenSize() {
    if (QGuiApplication::instance())
        if (QScreen* s = QGuiApplication::primaryScreen()) return {s->geometry().width(), s->geometry().height()};
    return {1024, 768};
}
}  // namespace detail

}  // namespace platform::gui
