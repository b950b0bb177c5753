// The application object and the bundled fonts.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <cstdlib>
#include <filesystem>

#include "loop_internal.h"
#include "platform/gui/application.h"
#include "platform/path.h"
#include "screen.h"

namespace platform::gui {

namespace {
bool g_fontsLoaded = false;
bool g_symbolFontLoaded = false;
Application* g_app = nullptr;

// The symbol font is made by the build into the installation's fonts/ folder beside bin/; programs run
// from elsewhere (tests) find the build's own.
bool LoadSymbolFont() {
    const std::filesystem::path exeFonts = platform::ExecutablePath().parent_path().parent_path() / "fonts";
    for (const std::filesystem::path& dir : {exeFonts, std::filesystem::path(VX_STAGE_FONT_DIR)}) {
        const QString file = QString::fromStdString((dir / "VeltrixSymbol.ttf").string());
        if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0) return true;
    }
    return false;
}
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
    g_symbolFontLoaded = LoadSymbolFont();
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
bool Application::SymbolFontLoaded() { return g_symbolFontLoaded; }

namespace detail {
Size ScreenSize() {
    if (QGuiApplication::instance())
        if (QScreen* s = QGuiApplication::primaryScreen()) return {s->geometry().width(), s->geometry().height()};
    return {1024, 768};
}
}  // namespace detail

}  // namespace platform::gui
