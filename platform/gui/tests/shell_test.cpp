// The help launcher and the tray icon (recorded, as the offscreen platform has no tray).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/shell.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "testsupport/TempFolder.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;

namespace {

class ShellHost : public Window {
public:
    std::vector<std::pair<WPARAM, LPARAM>> calls;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_APP + 7) calls.emplace_back(wp, lp);
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED;
        return Create(cp);
    }
};

}  // namespace

TEST(GuiHelp, RecordsEveryRequestAndOpensOnlyExistingFiles) {
    namespace fs = std::filesystem;
    testsupport::TempFolder folder("vx-help");
    const fs::path file = folder / "vx_help_test.hlp";
    std::ofstream(file) << "help";
    std::vector<std::string> opened;
    SetHelpOpener([&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    ClearHelpRequests();
    ShellHost w;
    ASSERT_TRUE(w.Make());
    EXPECT_TRUE(WinHelp(&w, file.u16string(), HELP_CONTEXT, 4711));
    EXPECT_TRUE(WinHelp(&w, file.u16string(), HELP_FINDER, 0));
    EXPECT_FALSE(WinHelp(&w, file.u16string(), 2, 0));  // a command the launcher does not serve
    EXPECT_FALSE(WinHelp(nullptr, u"/nonexistent/Veltrix.hlp", HELP_CONTENTS, 0));
    EXPECT_FALSE(WinHelp(nullptr, folder.path().u16string(), HELP_CONTENTS, 0));  // a folder
    ASSERT_EQ(HelpRequests().size(), 5u);
    EXPECT_EQ(HelpRequests()[0].owner, w.Handle());
    EXPECT_EQ(HelpRequests()[0].command, HELP_CONTEXT);
    EXPECT_EQ(HelpRequests()[0].data, 4711u);
    EXPECT_EQ(HelpRequests()[3].file, u"/nonexistent/Veltrix.hlp");
    EXPECT_EQ(opened, (std::vector<std::string>{file.string(), file.string()}));
    SetHelpOpener(nullptr);
    w.Destroy();
}

TEST(GuiTray, AddModifyDeleteAndClicksAsTheCallbackMessage) {
    ShellHost w;
    ASSERT_TRUE(w.Make());
    NotifyIconData d;
    d.window = &w;
    d.id = 3;
    d.flags = NIF_MESSAGE | NIF_TIP;
    d.callbackMessage = WM_APP + 7;
    d.tip = std::u16string(200, u'x');
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, d));  // the same id again
    auto icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip.size(), kMaxTrayTip);
    EXPECT_FALSE(icons[0].shown);  // no tray offscreen: recorded only
    d.flags = NIF_TIP;
    d.tip = u"Logging: 12 points";
    d.callbackMessage = 0;  // not counted without NIF_MESSAGE
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, d));
    EXPECT_EQ(TrayIcons()[0].tip, u"Logging: 12 points");
    EXPECT_EQ(TrayIcons()[0].callbackMessage, WM_APP + 7);
    ASSERT_TRUE(ClickTrayIcon(w.Handle(), 3, WM_LBUTTONUP));
    gt::RunUntilIdle();
    ASSERT_EQ(w.calls.size(), 1u);
    EXPECT_EQ(w.calls[0], (std::pair<WPARAM, LPARAM>{3, WM_LBUTTONUP}));
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, d));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, d));
    EXPECT_FALSE(ClickTrayIcon(w.Handle(), 3, WM_LBUTTONUP));
    w.Destroy();
}
