// The help launcher (WinHelp calls) and the notification-area (tray) icon.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/gdi.h"

namespace platform::gui {

class Window;

// ---- Help ----
inline constexpr uint32_t HELP_CONTEXT = 1, HELP_CONTENTS = 3, HELP_FINDER = 11;

struct HelpRequest {
    uint32_t owner = 0;  // window handle
    std::u16string file;
    uint32_t command = 0;
    uintptr_t data = 0;
    std::string url;  // the page handed to the opener; empty when none was found
};

// Records the request. `file` is a help index (platform/helpindex.h) beside the help's HTML pages: for
// the commands above, the page and anchor it names for the contents (HELP_CONTENTS), the search
// (HELP_FINDER) or the context number `data` (HELP_CONTEXT; a number without a topic shows the contents)
// goes as a file: URL to the opener: the program VX_HELP_OPENER names (a path, or a name on PATH), else
// the desktop's xdg-open, started with an argument vector, never a shell. False for another command, a
// missing or damaged index, a missing page, or when no opener could be started.
bool WinHelp(Window* owner, std::u16string_view file, uint32_t command, uintptr_t data);
const std::vector<HelpRequest>& HelpRequests();
void ClearHelpRequests();
// Replaces the opener (tests): it gets the URL; an empty function restores the program's.
void SetHelpOpener(std::function<bool(const std::string& url)> opener);

// ---- Tray icon ----
inline constexpr uint32_t NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
inline constexpr uint32_t NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;
inline constexpr size_t kMaxTrayTip = 127;

// Clicks arrive at window as callbackMessage with wParam = id and lParam = the mouse message
// (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP).
struct NotifyIconData {
    Window* window = nullptr;
    uint32_t id = 0;
    uint32_t flags = 0;  // NIF_*: which of the fields below count
    uint32_t callbackMessage = 0;
    Icon icon;
    std::u16string tip;  // cut to kMaxTrayTip characters
};
bool Shell_NotifyIcon(uint32_t message, const NotifyIconData& data);

// What the tray shows; where the desktop has no tray, icons are only recorded here.
struct TrayIconState {
    uint32_t window = 0;
    uint32_t id = 0;
    uint32_t callbackMessage = 0;
    Icon icon;
    std::u16string tip;
    bool shown = false;  // on a real tray
};
std::vector<TrayIconState> TrayIcons();
// A click on an icon, as the tray reports it (tests and the real tray both come this way).
bool ClickTrayIcon(uint32_t window, uint32_t id, uint32_t mouseMessage);

}  // namespace platform::gui
