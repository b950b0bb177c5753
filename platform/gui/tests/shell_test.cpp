// The help launcher and the tray icon (recorded, as the offscreen platform has no tray).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gui/dialog.h"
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

TEST(GuiHelp, IndexGivesPageAndAnchorOfEachCommand) {
    namespace fs = std::filesystem;
    testsupport::TempFolder folder("vx-help");
    const fs::path file = folder / "Book.hlp";
    std::ofstream(file) << "; contexts\ncontents index.html\nsearch index.html#index\n83 pages/workbook.html#items\n"
                           "7 gone.html#x\n";
    std::ofstream(folder / "index.html") << "<html></html>";
    fs::create_directory(folder / "pages");
    std::ofstream(folder / "pages" / "workbook.html") << "<html></html>";
    std::vector<std::string> opened;
    SetHelpOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ClearHelpRequests();
    ShellHost w;
    ASSERT_TRUE(w.Make());
    const std::string base = "file://" + folder.path().string() + "/";
    struct Case {
        uint32_t command;
        uintptr_t data;
        bool shown;
        std::string url;
    } cases[] = {
        {HELP_CONTEXT, 83, true, base + "pages/workbook.html#items"},
        {HELP_CONTENTS, 0, true, base + "index.html"},
        {HELP_FINDER, 0, true, base + "index.html#index"},
        {HELP_CONTEXT, 4711, true, base + "index.html"},  // a context without a topic: the contents
        {HELP_CONTEXT, 7, false, ""},                     // its page is missing
        {2, 0, false, ""},                                // a command the launcher does not serve
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinHelp(&w, file.u16string(), c.command, c.data), c.shown) << c.command << " " << c.data;
        EXPECT_EQ(HelpRequests().back().url, c.url) << c.command << " " << c.data;
    }
    EXPECT_FALSE(WinHelp(nullptr, u"/nonexistent/Veltrix.hlp", HELP_CONTENTS, 0));
    EXPECT_FALSE(WinHelp(nullptr, folder.path().u16string(), HELP_CONTENTS, 0));  // a folder
    ASSERT_EQ(HelpRequests().size(), 8u);
    EXPECT_EQ(HelpRequests()[0].owner, w.Handle());
    EXPECT_EQ(HelpRequests()[0].command, HELP_CONTEXT);
    EXPECT_EQ(HelpRequests()[0].data, 83u);
    EXPECT_EQ(HelpRequests()[6].file, u"/nonexistent/Veltrix.hlp");
    EXPECT_EQ(opened, (std::vector<std::string>{cases[0].url, cases[1].url, cases[2].url, cases[3].url}));
    SetHelpOpener(nullptr);
    w.Destroy();
}

// Without an injected function the opener is a program: VX_HELP_OPENER's, started with the URL as its
// one argument; where none can be started, the help is not shown.
TEST(GuiHelp, OpenerProgramGetsTheUrl) {
    namespace fs = std::filesystem;
    testsupport::TempFolder folder("vx-help-opener");
    std::ofstream(folder / "Book.hlp") << "contents index.html\n";
    std::ofstream(folder / "index.html") << "<html></html>";
    // The opener writes its arguments into a pipe, which the test reads once it has run.
    const fs::path opener = folder / "opener.sh", log = folder / "asked";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << log.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("VX_HELP_OPENER", opener.c_str(), 1);
    ASSERT_TRUE(WinHelp(nullptr, (folder / "Book.hlp").u16string(), HELP_CONTENTS, 0));
    ::setenv("VX_HELP_OPENER", (folder / "missing").c_str(), 1);
    EXPECT_FALSE(WinHelp(nullptr, (folder / "Book.hlp").u16string(), HELP_CONTENTS, 0));
    ::unsetenv("VX_HELP_OPENER");
    std::string asked;
    std::getline(std::ifstream(log), asked);
    EXPECT_EQ(asked, "1|file://" + (folder / "index.html").string());
}

// F1 outside dialogs becomes one help request, which travels from the focused window up to the first
// window that answers it.
TEST(GuiHelp, F1AsksTheFocusedWindowAndItsParents) {
    struct HelpHost : Window {
        std::vector<uint32_t> asked;  // the item handle of each request
        LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
            if (msg == WM_HELP) {
                asked.push_back(reinterpret_cast<const HelpInfo*>(lp)->hItemHandle);
                return 1;
            }
            return Window::WindowProc(msg, wp, lp);
        }
    } top;
    CreateParams cp;
    cp.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    cp.rect = {0, 0, 300, 200};
    ASSERT_TRUE(top.Create(cp));
    Window middle, inner;
    cp.style = WS_CHILD | WS_VISIBLE;
    cp.parent = &top;
    cp.rect = {10, 10, 200, 150};
    ASSERT_TRUE(middle.Create(cp));
    cp.parent = &middle;
    cp.rect = {10, 10, 100, 100};
    ASSERT_TRUE(inner.Create(cp));
    top.SetActive();
    inner.SetFocus();
    gt::RunUntilIdle();
    gt::InjectKey(VK_F1, true);
    gt::InjectKey(VK_F1, true);  // held: the repeat asks nothing more
    gt::InjectKey(VK_F1, false);
    gt::RunUntilIdle();
    EXPECT_EQ(top.asked, std::vector<uint32_t>{inner.Handle()});
    top.Destroy();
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
