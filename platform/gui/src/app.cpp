// The application object and the bundled fonts.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "loop_internal.h"
#include "platform/gui/application.h"
#include "platform/path.h"
#include "screen.h"

namespace platform::gui {

namespace {
bool g_fontsLoaded = false;
bool g_symbolFontLoaded = false;
Application* g_app = nullptr;
std::filesystem::path g_screenConfig;         // the offscreen platform's screen list, read when the application is made
std::optional<std::string> g_platformBefore;  // QT_QPA_PLATFORM as it was, for the programs this one starts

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

// The suite's file types lie in the installation's share/ folder beside bin/ (programs run from elsewhere,
// tests, take the build's stage tree): it is put first among the data folders, so that the file choosers
// name the suite's files wherever it is installed, registered with the desktop or not.
void UseOwnFileTypes() {
    const std::filesystem::path exeShare = platform::ExecutablePath().parent_path().parent_path() / "share";
    for (const std::filesystem::path& share : {exeShare, std::filesystem::path(VX_STAGE_SHARE_DIR)}) {
        std::error_code ec;
        if (!std::filesystem::exists(share / "mime" / "packages" / "veltrix-files.xml", ec)) continue;
        const std::string folder = share.lexically_normal().string();
        const char* now = std::getenv("XDG_DATA_DIRS");
        // The folders meant when the variable is unset or empty.
        const std::string dirs = now && *now ? now : "/usr/local/share:/usr/share";
        if ((":" + dirs + ":").find(":" + folder + ":") == std::string::npos)
            setenv("XDG_DATA_DIRS", (folder + ":" + dirs).c_str(), 1);
        return;
    }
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
    UseOwnFileTypes();
    if (!QApplication::instance()) impl_->own = new QApplication(argc, argv);
    if (!g_screenConfig.empty()) {
        std::error_code ec;
        std::filesystem::remove(g_screenConfig, ec);
        g_screenConfig.clear();
        if (g_platformBefore)
            setenv("QT_QPA_PLATFORM", g_platformBefore->c_str(), 1);
        else
            unsetenv("QT_QPA_PLATFORM");
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Fonts from the bundled files, so text pixels are the same on every machine.
    QString dir = QString::fromUtf8(VX_FONT_DIR);
    if (const char* env = std::getenv("VX_FONT_DIR"); env && *env) dir = QString::fromUtf8(env);
    int loaded = 0;
    for (const QString& f : QDir(dir).entryList({"Liberation*.ttf"}, QDir::Files))
        if (QFontDatabase::addApplicationFont(dir + "/" + f) >= 0) ++loaded;
    g_fontsLoaded = loaded > 0;
    g_symbolFontLoaded = LoadSymbolFont();
    detail::AskForPressOnlyRepeats();
    detail::StartLoopDriver();
}

Application::~Application() {
    detail::StopLoopDriver();
    delete impl_->own;
    delete impl_;
    g_app = nullptr;
}

bool Application::UseOffscreenScreen(int width, int height) {
    if (QApplication::instance() || width <= 0 || height <= 0) return false;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vx-screen-" + std::to_string(::getpid()) + ".json");
    QFile out(QString::fromStdString(file.string()));
    const QByteArray config = QStringLiteral(R"({"screens":[{"name":"offscreen","x":0,"y":0,"width":%1,)"
                                             R"("height":%2,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                                  .arg(width)
                                  .arg(height)
                                  .toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(config) != config.size()) return false;
    out.close();
    g_screenConfig = file;
    if (const char* before = std::getenv("QT_QPA_PLATFORM")) g_platformBefore = before;
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
    return true;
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
