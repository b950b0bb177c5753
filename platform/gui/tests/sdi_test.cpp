// A single-document application: a 1 x 2 static splitter (tree view | list view), tooltips with text by
// callback on the simulated clock, a recent-file list that survives a restart, and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "frames_support.h"
#include "platform/gui/listview.h"
#include "platform/gui/splitter.h"
#include "platform/gui/tooltip.h"
#include "platform/gui/treeview.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

// Runs a single-document application against a private settings store: a frame whose view area is
// a two-pane splitter, tooltips that fetch their text from the owner, and a recent-file list that
// a second application object reads back. Opening a document through the template builds the
// frame, which creates both panes for that document and reports the left one as its view. The
// tooltip tests put a manual clock in place first and then step time to the edges of the delays.
// The command-line test needs no window and compares a table of arguments with the parsed results.
class ProbeFrame : public FrameWnd {
public:
    SplitterWnd split;

protected:
    // Replaces the single view by a splitter with two panes on the same document, which is why the
    // document later counts two views and the template's LogView is not among them. The pane
    // returned becomes the frame's active view.
    View* CreateView(CreateContext* ctx) override {
        if (!split.CreateStatic(this, 1, 2)) return nullptr;
        split.CreateView(
            0, 0, [] { return new TreeViewPane(TVS_HASBUTTONS | TVS_HASLINES); }, {125, 100}, ctx->document);
        split.CreateView(
            0, 1, [] { return new ListViewPane(LVS_REPORT); }, {100, 100}, ctx->document);
        return static_cast<View*>(split.GetPane(0, 0));
    }
};

// Builds a fresh application in the same way each time, so calling it twice stands for a restart.
// The registry key is set before the profile settings are loaded, since it decides where the
// recent-file list is read from.
std::unique_ptr<WinApp> MakeApp() {
    auto app = std::make_unique<WinApp>(u"Probeview");
    app->SetResourceModule(Res());
    app->SetRegistryKey(u"Zarvo Scientific");
    app->LoadStdProfileSettings(4);
    app->AddDocTemplate(new DocTemplate(
        Res(), 140, [] { return new LogDoc; }, [] { return new ProbeFrame; }, [] { return new LogView; }, false));
    return app;
}

// GoogleTest makes a new fixture for each test, so each starts with its own settings store. The
// store lives through the test body and TearDown, so a restart inside one test still finds its
// data.
class SdiTest : public ::testing::Test {
protected:
    void TearDown() override { ResetLoop(); }
    testsupport::SettingsSandbox settings;  // a private settings store for the profile
};

TEST_F(SdiTest, SplitterPanesAndDraggableBar) {
    auto app = MakeApp();
    Document* doc = app->DocTemplates()[0]->OpenDocumentFile(nullptr, true);
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<ProbeFrame*>(app->MainWnd());
    ASSERT_NE(frame, nullptr);
    frame->Move({0, 0, 600, 400});
    SplitterWnd& split = frame->split;
    EXPECT_EQ(split.GetRowCount(), 1);
    EXPECT_EQ(split.GetColumnCount(), 2);
    auto* tree = dynamic_cast<TreeViewPane*>(split.GetPane(0, 0));
    auto* list = dynamic_cast<ListViewPane*>(split.GetPane(0, 1));
    ASSERT_TRUE(tree && list);
    EXPECT_EQ(tree->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(list->GetDlgCtrlID(), AFX_IDW_PANE_FIRST + 1);
    EXPECT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(frame->GetActiveView(), tree);
    Rect inSplit = split.ScreenToClient(tree->GetWindowRect());
    EXPECT_EQ(inSplit, (Rect{0, 0, 125, split.GetClientRect().bottom}));
    Rect right = split.ScreenToClient(list->GetWindowRect());
    EXPECT_EQ(right.left, 125 + SplitterWnd::kBarSize);
    EXPECT_EQ(right.right, split.GetClientRect().right);
    // The controls fill their views.
    EXPECT_EQ(tree->GetTreeCtrl().GetWindowRect(), tree->GetWindowRect());
    list->GetListCtrl().InsertColumn(0, u"Name", 0, 100);
    EXPECT_EQ(list->GetListCtrl().InsertItem(0, u"row"), 0);

    // Dragging the bar to x = 200 gives the tree 200 pixels.
    // (The loop runs between the events: the press takes the capture that the others go to.)
    gt::InjectMouse(&split, WM_LBUTTONDOWN, {128, 50});
    gt::RunUntilIdle();
    // The press at 128 was 3 pixels into the bar, whose left edge is at 125. Keeping that offset,
    // 203 puts the edge at 200.
    gt::InjectMouse(&split, WM_MOUSEMOVE, {203, 50});
    gt::RunUntilIdle();
    gt::InjectMouse(&split, WM_LBUTTONUP, {203, 50});
    gt::RunUntilIdle();
    int cur = 0, min = 0;
    split.GetColumnInfo(0, &cur, &min);
    EXPECT_EQ(cur, 200);
    EXPECT_EQ(split.ScreenToClient(list->GetWindowRect()).left, 200 + SplitterWnd::kBarSize);
    // The tracking band drew and removed itself exactly (inverted twice).
    Bitmap img = split.GetBackingImage();
    EXPECT_EQ(img.GetPixel(160, 5), GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(gt::SaveWindowPng(frame, std::string(VX_GUI_TEST_OUT) + "/sdi_splitter.png"));
    frame->Destroy();
}

// A window that answers tooltip text requests, wide or 8-bit.
class TipOwner : public Window {
public:
    // Decides the answer to WM_NOTIFYFORMAT and with it whether the tooltip asks by TTN_NEEDTEXTA
    // or TTN_NEEDTEXTW.
    bool ansi = false;
    std::string text8;
    std::u16string text16;
    int asked = 0;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_NOTIFYFORMAT) return ansi ? NFR_ANSI : NFR_UNICODE;
        if (msg == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (hdr->code == TTN_NEEDTEXTW) {
                ++asked;
                auto* di = reinterpret_cast<NmTtDispInfoW*>(lp);
                // At most 79 units are copied, which leaves the last of the 80 for the terminator
                // written below.
                size_t n = std::min<size_t>(text16.size(), 79);
                std::copy_n(text16.data(), n, di->szText);
                di->szText[n] = 0;
            } else if (hdr->code == TTN_NEEDTEXTA) {
                ++asked;
                auto* di = reinterpret_cast<NmTtDispInfoA*>(lp);
                // A sloppy owner fills all 80 bytes: only 79 are text.
                std::memset(di->szText, 'y', sizeof di->szText);
                // A short text brings its own zero, and the 'y' bytes after it must not show. With
                // 100 characters, 80 are copied and no zero fits, so the reader has to stop at 79
                // by itself.
                std::memcpy(di->szText, text8.c_str(), std::min<size_t>(text8.size() + 1, 80));
            }
            return 0;
        }
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make(Rect rc) {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = rc;
        return Create(cp);
    }
};

// Builds a mouse message with client coordinates to hand to RelayEvent; nothing is queued here.
Msg Move(Window* w, Point p) {
    Msg m;
    m.hwnd = w->Handle();
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(p.x, p.y);
    return m;
}

TEST_F(SdiTest, CallbackTooltipsFollowTheDelaysOnTheSimulatedClock) {
    platform::ManualClock clock(10000);
    platform::SetClock(&clock);
    TipOwner wide, narrow;
    ASSERT_TRUE(wide.Make({100, 100, 300, 200}));
    ASSERT_TRUE(narrow.Make({400, 100, 600, 200}));
    wide.text16 = u"Zoom in\nand out";
    narrow.ansi = true;
    narrow.text8 =
        "Gr\xfc"
        "n";
    ToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&wide, TTS_ALWAYSTIP));
    tips.AddTool(&wide, LPSTR_TEXTCALLBACK);
    Rect half{0, 0, 100, 100};
    tips.AddTool(&narrow, LPSTR_TEXTCALLBACK, &half, 5);
    // In Win32 tooltips a maximum width also turns on line breaks; one this large leaves the
    // newline in the text as the sole break.
    tips.SetMaxTipWidth(32767);
    tips.SetDelayTime(TTDT_AUTOPOP, 32767);
    tips.SetDelayTime(TTDT_INITIAL, 200);
    tips.SetDelayTime(TTDT_RESHOW, 200);

    tips.RelayEvent(Move(&wide, {10, 10}));
    // One millisecond short of the 200 set as the initial delay; the RunFor(1) below completes it.
    gt::RunFor(199);
    EXPECT_FALSE(tips.IsShowing());
    tips.RelayEvent(Move(&wide, {12, 10}));  // moving within the tool does not restart the delay
    gt::RunFor(1);
    ASSERT_TRUE(tips.IsShowing());
    EXPECT_EQ(tips.ShownText(), u"Zoom in\nand out");
    // One request for one showing: the two mouse moves did not each ask for the text.
    EXPECT_EQ(wide.asked, 1);
    EXPECT_GT(tips.GetClientRect().Height(), 20);  // two lines
    // A click ends the tip until the pointer leaves the tool.
    Msg click = Move(&wide, {12, 10});
    click.message = WM_LBUTTONDOWN;
    tips.RelayEvent(click);
    EXPECT_FALSE(tips.IsShowing());
    gt::RunFor(500);
    EXPECT_FALSE(tips.IsShowing());

    // Another tool, 8-bit: the text is the buffer's first 79 bytes in the ANSI code page.
    narrow.text8 = std::string(100, 'x');
    tips.RelayEvent(Move(&narrow, {10, 10}));
    gt::RunFor(200);
    ASSERT_TRUE(tips.IsShowing());
    EXPECT_EQ(tips.ShownText(), std::u16string(79, u'x'));
    narrow.text8 = "Gr\xfcn";
    tips.RelayEvent(Move(&narrow, {150, 10}));  // outside its rectangle: gone
    EXPECT_FALSE(tips.IsShowing());
    // Coming back starts a new delay and a new request, so the tip shows the replaced text, with
    // byte 0xFC as U+00FC.
    tips.RelayEvent(Move(&narrow, {20, 20}));
    gt::RunFor(200);
    EXPECT_EQ(tips.ShownText(), u"Gr\u00fcn");
    // The auto-pop delay ends it.
    gt::RunFor(32767);
    EXPECT_FALSE(tips.IsShowing());
    tips.Destroy();
    wide.Destroy();
    narrow.Destroy();
}

TEST_F(SdiTest, ToolBarTipsAndStatusMessagesComeFromTheCommandText) {
    platform::ManualClock clock(10000);
    platform::SetClock(&clock);
    auto app = MakeApp();
    app->DocTemplates()[0]->OpenDocumentFile(nullptr, true);
    FrameWnd* frame = app->MainWnd();
    ToolBar tb;
    ASSERT_TRUE(tb.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY));
    ASSERT_TRUE(tb.LoadBitmap(Res(), 205));
    const uint32_t ids[] = {kStart, kStop};
    tb.SetButtons(ids);
    StatusBar sb;
    ASSERT_TRUE(sb.Create(frame));
    const uint32_t panes[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
    sb.SetIndicators(panes);
    frame->RecalcLayout();
    Rect r = tb.GetItemRect(1);
    gt::InjectMouse(&tb, WM_MOUSEMOVE, {r.left + 5, r.top + 5});
    gt::RunUntilIdle();
    // The status text appears at once, before time is advanced; the tip waits for the toolbar's
    // own initial delay.
    EXPECT_EQ(sb.GetPaneText(0), u"Stop the run");
    gt::RunFor(tb.GetToolTips()->GetDelayTime(TTDT_INITIAL));
    ASSERT_TRUE(tb.GetToolTips()->IsShowing());
    EXPECT_EQ(tb.GetToolTips()->ShownText(), u"Stop");
    frame->Destroy();
}

TEST_F(SdiTest, RecentFilesSurviveARestart) {
    {
        // The block ends the first application before the second is made, so what the second knows
        // must come from the settings store.
        auto app = MakeApp();
        EXPECT_EQ(app->ProfileKeyPath(), u"Software\\Zarvo Scientific\\Probeview");
        DocTemplate* t = app->DocTemplates()[0].get();
        ASSERT_NE(t->OpenDocumentFile(u"/data/one.vx", true), nullptr);
        ASSERT_NE(t->OpenDocumentFile(u"/data/two.vx", true), nullptr);  // the single document is reused
        ASSERT_NE(t->OpenDocumentFile(u"/data/one.vx", true), nullptr);  // moves to the front
        EXPECT_EQ(app->MainWnd()->GetText(), u"one.vx - Probe");
        // The File popup lists them as "&1 <path>".
        std::vector<std::u16string> items;
        // Reads the popup's items while it is being tracked and then cancels it, so that no choice
        // is needed to end the menu.
        SetTrackMenuHook([&](MenuTracker& tr) {
            Menu m = tr.Current();
            for (int i = 0; i < m.GetMenuItemCount(); ++i) items.push_back(m.GetMenuString(uint32_t(i), MF_BYPOSITION));
            tr.Cancel();
        });
        app->MainWnd()->OpenMenuBarPopup(0);
        EXPECT_EQ(items, (std::vector<std::u16string>{u"&Open", u"&1 /data/one.vx", u"&2 /data/two.vx"}));
        app->WriteProfileInt(u"Settings", u"Width", 640);
        app->MainWnd()->Destroy();
        app->ExitInstance();
    }
    auto again = MakeApp();
    ASSERT_NE(again->GetRecentFileList(), nullptr);
    ASSERT_EQ(again->GetRecentFileList()->Count(), 2u);
    EXPECT_EQ((*again->GetRecentFileList())[0], u"/data/one.vx");
    EXPECT_EQ((*again->GetRecentFileList())[1], u"/data/two.vx");
    EXPECT_EQ(again->GetProfileInt(u"Settings", u"Width", 0), 640u);
    // Entries are numbered from 1, so index 0 of the list is stored as File1.
    EXPECT_EQ(again->GetProfileString(u"Recent File List", u"File1"), u"/data/one.vx");
    EXPECT_EQ(again->GetProfileInt(u"Settings", u"Missing", 7), 7u);
}

TEST(GuiCommandLine, StandardParse) {
    struct Case {
        std::vector<std::u16string> args;
        CommandLineInfo::ShellCommand command;
        std::u16string file;
        bool splash;
    };
    // The rows show that -Embedding, /automation and /dde turn the splash off, that / and - both
    // start a switch, and that an unknown switch is skipped while the next parameter still counts
    // as a file.
    const Case cases[] = {
        {{}, CommandLineInfo::FileNew, u"", true},
        {{u"/data/run.vx"}, CommandLineInfo::FileOpen, u"/data/run.vx", true},
        {{u"-Embedding"}, CommandLineInfo::FileNew, u"", false},
        {{u"/automation"}, CommandLineInfo::FileNew, u"", false},
        {{u"/p", u"a.vx"}, CommandLineInfo::FilePrint, u"a.vx", true},
        {{u"/pt", u"a.vx", u"Printer", u"Driver", u"Port"}, CommandLineInfo::FilePrintTo, u"a.vx", true},
        {{u"/dde"}, CommandLineInfo::FileDDE, u"", false},
        {{u"/Unregister"}, CommandLineInfo::AppUnregister, u"", true},
        {{u"-unregserver"}, CommandLineInfo::AppUnregister, u"", true},
        {{u"/unknown", u"b.vx"}, CommandLineInfo::FileOpen, u"b.vx", true},
    };
    WinApp app(u"Cmd");
    for (const Case& c : cases) {
        // A new object for each row, because parsing fills in its fields and values would carry
        // over.
        CommandLineInfo info;
        app.ParseCommandLine(info, c.args);
        EXPECT_EQ(info.shellCommand, c.command) << c.args.size();
        EXPECT_EQ(info.fileName, c.file);
        EXPECT_EQ(info.showSplash, c.splash);
    }
    CommandLineInfo pt;
    app.ParseCommandLine(pt, {u"/pt", u"a.vx", u"Printer", u"Driver", u"Port"});
    EXPECT_EQ(pt.printerName + u"|" + pt.driverName + u"|" + pt.portName, u"Printer|Driver|Port");
    // A program's own parser sees the switch flag and which parameter is last.
    struct Own : CommandLineInfo {
        // Each entry records one call: a leading / marks a switch, a trailing ! the last
        // parameter. The switch arrives without its prefix, so -newexp is stored as /newexp.
        std::vector<std::u16string> seen;
        void ParseParam(std::u16string_view p, bool flag, bool last) override {
            seen.push_back((flag ? u"/" : u"") + std::u16string(p) + (last ? u"!" : u""));
            // Passes the parameter on, so that the standard parsing still takes place.
            CommandLineInfo::ParseParam(p, flag, last);
        }
    } own;
    app.ParseCommandLine(own, {u"-newexp", u"x.vx"});
    EXPECT_EQ(own.seen, (std::vector<std::u16string>{u"/newexp", u"x.vx!"}));
}

}  // namespace
