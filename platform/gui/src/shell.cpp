// Help requests go to the desktop's opener; tray icons to Qt's system tray where there is one, and are
// recorded either way so that programs and tests can see them.
#include "platform/gui/shell.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <filesystem>
#include <map>
#include <memory>

#include "mime_internal.h"
#include "platform/process.h"
#include "platform/gui/window.h"
#include "platform/text.h"

namespace platform::gui {

namespace {

std::vector<HelpRequest> g_help;
std::function<bool(const std::string&)> g_opener;

bool DesktopOpen(const std::string& path) {
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        if (!std::filesystem::exists(opener)) continue;
        return Process::Start(opener, {path}).has_value();
    }
    return false;
}

struct TrayEntry {
    TrayIconState state;
    std::unique_ptr<QSystemTrayIcon> qt;
};
std::map<std::pair<uint32_t, uint32_t>, TrayEntry> g_tray;

QIcon ToQIcon(const Icon& icon) {
    if (icon.IsNull()) return {};
    QImage img = detail::ToQImage(icon.color()).convertToFormat(QImage::Format_ARGB32);
    if (!icon.mask().IsNull()) {
        for (int y = 0; y < img.height() && y < icon.mask().Height(); ++y)
            for (int x = 0; x < img.width() && x < icon.mask().Width(); ++x)
                if (icon.mask().GetPixel(x, y) != 0) img.setPixel(x, y, 0);  // white in the AND mask: see-through
    }
    return QIcon(QPixmap::fromImage(img));
}

void Apply(TrayEntry& e, const NotifyIconData& d) {
    if (d.flags & NIF_MESSAGE) e.state.callbackMessage = d.callbackMessage;
    if (d.flags & NIF_ICON) e.state.icon = d.icon;
    if (d.flags & NIF_TIP) e.state.tip = d.tip.substr(0, kMaxTrayTip);
    if (e.qt) {
        e.qt->setIcon(ToQIcon(e.state.icon));
        e.qt->setToolTip(QString::fromStdU16String(e.state.tip));
    }
}

}  // namespace

bool WinHelp(Window* owner, std::u16string_view file, uint32_t command, uintptr_t data) {
    g_help.push_back({owner ? owner->Handle() : 0, std::u16string(file), command, data});
    if (command != HELP_CONTEXT && command != HELP_CONTENTS && command != HELP_FINDER) return false;
    std::string path = Utf16ToUtf8(file);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    return g_opener ? g_opener(path) : DesktopOpen(path);
}

const std::vector<HelpRequest>& HelpRequests() { return g_help; }
void ClearHelpRequests() { g_help.clear(); }
void SetHelpOpener(std::function<bool(const std::string& path)> opener) { g_opener = std::move(opener); }

bool Shell_NotifyIcon(uint32_t message, const NotifyIconData& d) {
    if (!d.window || !d.window->IsWindow()) return false;
    auto key = std::make_pair(d.window->Handle(), d.id);
    auto it = g_tray.find(key);
    switch (message) {
        case NIM_ADD: {
            if (it != g_tray.end()) return false;
            TrayEntry& e = g_tray[key];
            e.state.window = key.first;
            e.state.id = key.second;
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                e.qt = std::make_unique<QSystemTrayIcon>();
                uint32_t hwnd = key.first, id = key.second;
                QObject::connect(e.qt.get(), &QSystemTrayIcon::activated,
                                 [hwnd, id](QSystemTrayIcon::ActivationReason r) {
                                     if (r == QSystemTrayIcon::Trigger) {
                                         ClickTrayIcon(hwnd, id, WM_LBUTTONDOWN);
                                         ClickTrayIcon(hwnd, id, WM_LBUTTONUP);
                                     } else if (r == QSystemTrayIcon::DoubleClick) {
                                         ClickTrayIcon(hwnd, id, WM_LBUTTONDBLCLK);
                                     } else if (r == QSystemTrayIcon::Context) {
                                         ClickTrayIcon(hwnd, id, WM_RBUTTONUP);
                                     }
                                 });
            }
            Apply(e, d);
            if (e.qt) {
                e.qt->show();
                e.state.shown = true;
            }
            return true;
        }
        case NIM_MODIFY:
            if (it == g_tray.end()) return false;
            Apply(it->second, d);
            return true;
        case NIM_DELETE:
            if (it == g_tray.end()) return false;
            g_tray.erase(it);
            return true;
        default: return false;
    }
}

std::vector<TrayIconState> TrayIcons() {
    std::vector<TrayIconState> out;
    for (auto& [k, e] : g_tray) out.push_back(e.state);
    return out;
}

bool ClickTrayIcon(uint32_t window, uint32_t id, uint32_t mouseMessage) {
    auto it = g_tray.find({window, id});
    if (it == g_tray.end() || !it->second.state.callbackMessage) return false;
    Window* w = Window::FromHandle(window);
    return w && w->Post(it->second.state.callbackMessage, WPARAM(id), LPARAM(mouseMessage));
}

}  // namespace platform::gui
