// Help requests: the help index names the page and anchor, which go to the desktop's opener as a file: URL; tray icons
// to Qt's system tray where there is one, and are recorded either way so that programs and tests can see them.
#include "platform/gui/shell.h"

#include <QIcon>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "mime_internal.h"
#include "platform/helpindex.h"
#include "platform/process.h"
#include "platform/gui/window.h"
#include "platform/text.h"

namespace platform::gui {

namespace {

// Every WinHelp call leaves an entry here, including calls that fail; an entry whose url is empty
// never got as far as an opener.
std::vector<HelpRequest> g_help;
// While this is empty, WinHelp hands its URLs to DesktopOpen; SetHelpOpener with an empty function
// restores that.
std::function<bool(const std::string&)> g_opener;
std::vector<Process> g_openerRuns;  // reaped as later requests come

// VX_HELP_OPENER names another program (a path, or a name looked up on PATH); else the desktop's
// xdg-open on PATH.
std::filesystem::path FindOpener() {
    // An unset or empty variable keeps xdg-open. A name with a slash, such as ./viewer, is
    // returned as it stands with no PATH search and no check that it exists; a bare name is
    // searched for on PATH.
    std::string name = "xdg-open";
    if (const char* env = std::getenv("VX_HELP_OPENER"); env && *env) name = env;
    if (name.find('/') != std::string::npos) return name;
    return platform::FindProgramOnPath(name);
}

// Success means only that the opener process was started. Its exit status is not looked at, so a
// page the opener fails to show still counts as opened.
bool DesktopOpen(const std::string& url) {
    // Finished openers are dropped before a new one starts, so the list holds just those still
    // running since the last request.
    std::erase_if(g_openerRuns, [](Process& p) { return p.Wait(0); });
    const std::filesystem::path opener = FindOpener();
    if (opener.empty()) return false;
    std::optional<Process> run = Process::Start(opener, {url});
    if (!run) return false;
    g_openerRuns.push_back(std::move(*run));
    return true;
}

// The page (file: URL with the anchor) that the help index beside the pages gives for the request;
// empty when the index or the page is missing or damaged.
std::string HelpPageUrl(const std::filesystem::path& indexFile, uint32_t command, uintptr_t data) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(indexFile, ec)) return {};
    const auto size = std::filesystem::file_size(indexFile, ec);
    // The size is bounded before the buffer is allocated, so an oversized index costs no memory.
    if (ec || size > kMaxHelpIndexBytes) return {};
    std::ifstream in(indexFile, std::ios::binary);
    std::string text(size, '\0');
    // The read must deliver the whole size found above; a file that shrank in between fails here
    // rather than being parsed with trailing zero bytes.
    if (!in.read(text.data(), std::streamsize(size))) return {};
    const std::optional<HelpIndex> index = ParseHelpIndex(text);
    if (!index) return {};
    // Context numbers above 0x7FFFFFFF are looked up as 0 instead of being cut to 32 bits, where
    // they could match an unrelated topic. Any command other than HELP_CONTEXT and HELP_FINDER
    // gets the contents page.
    const std::string& target = command == HELP_CONTEXT  ? index->ForContext(data <= 0x7FFFFFFF ? uint32_t(data) : 0)
                                : command == HELP_FINDER ? index->ForSearch()
                                                         : index->contents;
    // A target such as topics/print.html#margins splits into the page topics/print.html and the
    // anchor margins. Without a '#', substr takes the whole target and the anchor is empty.
    const size_t hash = target.find('#');
    // The index path is made absolute first because the result goes into a file: URL, which cannot
    // depend on the working directory.
    const std::filesystem::path page = std::filesystem::absolute(indexFile, ec).parent_path() / target.substr(0, hash);
    if (ec || !std::filesystem::is_regular_file(page, ec)) return {};
    return FileUrl(page.string(),
                   hash == std::string::npos ? std::string_view() : std::string_view(target).substr(hash + 1));
}

// The recorded state exists with or without a system tray; qt stays null where Qt reported none
// when the icon was added. Erasing the entry destroys the Qt icon with it.
struct TrayEntry {
    TrayIconState state;
    std::unique_ptr<QSystemTrayIcon> qt;
};
// Keyed by window handle and icon id, so two windows may use the same id.
std::map<std::pair<uint32_t, uint32_t>, TrayEntry> g_tray;

// Changes just the fields whose flag is set, so NIM_MODIFY can replace the tip and keep the icon.
// The Qt icon is then refreshed from the merged state, not from d.
void Apply(TrayEntry& e, const NotifyIconData& d) {
    if (d.flags & NIF_MESSAGE) e.state.callbackMessage = d.callbackMessage;
    if (d.flags & NIF_ICON) e.state.icon = d.icon;
    if (d.flags & NIF_TIP) e.state.tip = d.tip.substr(0, kMaxTrayTip);
    if (e.qt) {
        e.qt->setIcon(detail::ToQIcon(e.state.icon));
        e.qt->setToolTip(QString::fromStdU16String(e.state.tip));
    }
}

}  // namespace

bool WinHelp(Window* owner, std::u16string_view file, uint32_t command, uintptr_t data) {
    // The request is recorded before any check, so refused ones show up in HelpRequests too.
    HelpRequest& request =
        g_help.emplace_back(HelpRequest{owner ? owner->Handle() : 0, std::u16string(file), command, data, {}});
    if (command != HELP_CONTEXT && command != HELP_CONTENTS && command != HELP_FINDER) return false;
    const std::string path = Utf16ToUtf8(file);
    if (path.empty()) return false;
    std::string url = HelpPageUrl(path, command, data);
    if (url.empty()) return false;
    // request refers into g_help, so it is filled in before the opener runs: an opener that calls
    // WinHelp or ClearHelpRequests would leave the reference dangling.
    request.url = url;
    return g_opener ? g_opener(url) : DesktopOpen(url);
}

// The reference is to the live list, which later WinHelp and ClearHelpRequests calls change.
const std::vector<HelpRequest>& HelpRequests() { return g_help; }
void ClearHelpRequests() { g_help.clear(); }
void SetHelpOpener(std::function<bool(const std::string& url)> opener) { g_opener = std::move(opener); }

bool Shell_NotifyIcon(uint32_t message, const NotifyIconData& d) {
    // The window must still exist for every message, NIM_DELETE included, so remove an icon before
    // destroying its window.
    if (!d.window || !d.window->IsWindow()) return false;
    auto key = std::make_pair(d.window->Handle(), d.id);
    auto it = g_tray.find(key);
    switch (message) {
        case NIM_ADD: {
            // Adding the same window and id twice fails and leaves the first icon as it was.
            if (it != g_tray.end()) return false;
            TrayEntry& e = g_tray[key];
            e.state.window = key.first;
            e.state.id = key.second;
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                e.qt = std::make_unique<QSystemTrayIcon>();
                // The handler captures the two numbers rather than the entry or window, so each
                // click looks both up afresh and does nothing once either is gone.
                uint32_t hwnd = key.first, id = key.second;
                QObject::connect(e.qt.get(), &QSystemTrayIcon::activated,
                                 [hwnd, id](QSystemTrayIcon::ActivationReason r) {
                                     // Qt reports a click as one activation, while the window
                                     // expects separate button messages, so a trigger is posted as
                                     // a press followed by a release.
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
            // The icon and tip are set before show(), so the tray icon does not appear without an
            // image.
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

// Posts the icon's callback message with the id in WPARAM and the mouse message in LPARAM. Returns
// false for an unknown icon, one without a callback message, or a window that no longer exists.
bool ClickTrayIcon(uint32_t window, uint32_t id, uint32_t mouseMessage) {
    auto it = g_tray.find({window, id});
    if (it == g_tray.end() || !it->second.state.callbackMessage) return false;
    Window* w = Window::FromHandle(window);
    return w && w->Post(it->second.state.callbackMessage, WPARAM(id), LPARAM(mouseMessage));
}

}  // namespace platform::gui
