// An MDI application: two templates found by name, a menu bar, a bitmap-strip tool bar, a dialog bar and a
// status bar; command routing, idle updates of items, buttons and dialog-bar controls, accelerators,
// status messages, the close protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "frames_support.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/tooltip.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

class App : public WinApp {
public:
    App() : WinApp(u"FrameTest") {
        OnCommand(kAsk, [] { Log().push_back("app:ask"); });
    }
};

struct Scripted final : CommonDialogProvider {
    std::vector<int> answers;
    std::vector<std::u16string> texts;
    int MessageBox(const MessageBoxRequest& r) override {
        texts.push_back(r.text);
        int a = answers.empty() ? IDCANCEL : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    }
    bool FileDialog(const FileDialogRequest&, FileDialogResult* res) override {
        res->paths = {u"/tmp/chosen.crv"};
        return true;
    }
    bool BrowseForFolder(const FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const ColorDialogRequest&, COLORREF*) override { return false; }
    bool PrintDialog(const PrintDialogRequest&, PrintSetup*) override { return false; }
};

// A tool bar that notes the position changes it is told about.
class WatchedBar : public ToolBar {
public:
    std::vector<uint32_t> posFlags;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_WINDOWPOSCHANGED && lp) posFlags.push_back(reinterpret_cast<const WindowPos*>(lp)->flags);
        return ToolBar::WindowProc(msg, wp, lp);
    }
};

class MdiApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Res(), nullptr);
        Log().clear();
        app = std::make_unique<App>();
        app->SetResourceModule(Res());
        main = new MDIFrameWnd;
        main->SetAutoDelete(true);
        ASSERT_TRUE(main->LoadFrame(Res(), 128, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        app->SetMainWnd(main);
        main->Move({0, 0, 760, 560});
        ASSERT_TRUE(tools.Create(main, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY));
        ASSERT_TRUE(tools.LoadBitmap(Res(), 205));
        const uint32_t ids[] = {kStart, kStop, ID_SEPARATOR, kAsk, kNothing, kEmpty, ID_SEPARATOR, ID_FILE_SAVE};
        tools.SetButtons(ids);
        tools.EnableDocking(CBRS_ALIGN_ANY);
        ASSERT_TRUE(bar.Create(main, Res(), 104, WS_VISIBLE | CBRS_LEFT, AFX_IDW_DIALOGBAR));
        ASSERT_TRUE(status.Create(main));
        const uint32_t panes[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
        status.SetIndicators(panes);
        auto newFrame = [] { return new MDIChildWnd; };
        app->AddDocTemplate(new DocTemplate(
            Res(), 129, [] { return new LogDoc; }, newFrame, [] { return new LogView; }, true));
        app->AddDocTemplate(new DocTemplate(
            Res(), 131, [] { return new LogDoc; }, newFrame, [] { return new LogView; }, true));
        main->Show(SW_SHOW);
        main->RecalcLayout();
        SetIdleHandler([this](long n) { return app->OnIdle(n); });
        SetPreTranslateHandler([this](Msg& m) { return app->PreTranslateMessage(m); });
    }
    void TearDown() override {
        SetCommonDialogProvider(nullptr);
        ResetLoop();
        if (Window* w = Window::FromHandle(mainHandle())) w->Destroy();
        ResetLoop();
        app.reset();
    }
    uint32_t mainHandle() const { return handle_ ? handle_ : (main ? main->Handle() : 0); }
    void Command(uint32_t id) { main->Send(WM_COMMAND, MAKEWPARAM(int(id), 0), 0); }

    std::unique_ptr<App> app;
    MDIFrameWnd* main = nullptr;
    uint32_t handle_ = 0;
    WatchedBar tools;
    DialogBar bar;
    StatusBar status;
};

TEST_F(MdiApp, TemplatesAreFoundByDocumentNameAndChildMenusReplaceTheFrames) {
    EXPECT_EQ(app->FindTemplate(u"Setup")->ResourceId(), 129u);
    EXPECT_EQ(app->FindTemplate(u"Curve")->ResourceId(), 131u);
    EXPECT_EQ(app->FindTemplate(u"setup"), nullptr);  // matched exactly
    EXPECT_EQ(app->FindTemplate(u"Curve")->GetDocString(DocString::FilterExt), u".crv");

    Document* setup = app->FindTemplate(u"Setup")->OpenDocumentFile(nullptr, true);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetTitle(), u"Setup1");
    ASSERT_EQ(setup->Views().size(), 1u);
    View* v = setup->Views()[0];
    auto* child = dynamic_cast<MDIChildWnd*>(v->GetParentFrame());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(main->MDIGetActive(), child);
    EXPECT_EQ(main->GetMenu(), app->FindTemplate(u"Setup")->SharedMenu());
    EXPECT_EQ(main->GetText(), u"Frame Test - Setup1");

    Document* curve = app->FindTemplate(u"Curve")->OpenDocumentFile(nullptr, true);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(main->GetMenu(), app->FindTemplate(u"Curve")->SharedMenu());
    EXPECT_EQ(main->GetMenu().GetMenuString(1, MF_BYPOSITION), u"&Curve");
    main->MDIActivate(child);
    EXPECT_EQ(main->GetMenu(), app->FindTemplate(u"Setup")->SharedMenu());
    // The last child gone, the frame's own menu comes back.
    curve->OnCloseDocument();
    setup->OnCloseDocument();
    EXPECT_EQ(main->MDIGetActive(), nullptr);
    EXPECT_EQ(main->GetMenu(), main->DefaultMenu());
    EXPECT_EQ(main->GetText(), u"Frame Test");
}

TEST_F(MdiApp, CommandsRouteViewDocumentChildFrameMainFrameApplication) {
    Document* doc = app->FindTemplate(u"Setup")->OpenDocumentFile(nullptr, true);
    ASSERT_NE(doc, nullptr);
    View* view = doc->Views()[0];
    FrameWnd* child = view->GetParentFrame();
    // Command 40000 + n has handlers from level n down to the application: level n must take it.
    CommandTarget* levels[] = {view, doc, child, main, app.get()};
    const char* names[] = {"view", "doc", "child", "main", "app"};
    for (int n = 0; n < 5; ++n)
        for (int l = n; l < 5; ++l) {
            std::string name = names[l];
            levels[l]->OnCommand(40000 + uint32_t(n), [name] { Log().push_back(name); });
        }
    for (int n = 0; n < 5; ++n) {
        Log().clear();
        Command(40000 + uint32_t(n));
        EXPECT_EQ(Log(), std::vector<std::string>{names[n]}) << "level " << n;
    }
    // Notices carry their sender: a dialog-bar button reaches the view's notice handler.
    Window* sender = nullptr;
    view->OnNotice(32800, BN_CLICKED, [&](Window* s) { sender = s; });
    Window* button = bar.GetDlgItem(32800);
    ASSERT_NE(button, nullptr);
    button->Send(BM_CLICK);
    EXPECT_EQ(sender, button);
    // A tool-bar click and an accelerator arrive as the same command.
    Log().clear();
    Rect r = tools.GetItemRect(tools.CommandToIndex(kStart));
    gt::InjectMouse(&tools, WM_LBUTTONDOWN, {r.left + 4, r.top + 4});
    gt::InjectMouse(&tools, WM_LBUTTONUP, {r.left + 4, r.top + 4});
    gt::RunUntilIdle();
    view->SetFocus();
    gt::InjectKey(VK_F1 + 4, true);
    gt::InjectKey(VK_F1 + 4, false);
    gt::RunUntilIdle();
    EXPECT_EQ(Log(), (std::vector<std::string>{"view:start", "view:start"}));
}

TEST_F(MdiApp, IdleUpdatesFollowTheEnableRuleAndLeaveEmptyHandlersAlone) {
    Document* doc = app->FindTemplate(u"Setup")->OpenDocumentFile(nullptr, true);
    ASSERT_NE(doc, nullptr);
    View* view = doc->Views()[0];
    // kStart: a handler (enabled). kNothing: neither (disabled). kEmpty: an update handler that does
    // nothing (left as the program set it). kStop: an update handler that disables and checks.
    view->OnUpdateCommand(kEmpty, [](CmdUI&) {});
    main->OnUpdateCommand(kStop, [](CmdUI& ui) {
        ui.Enable(false);
        ui.SetCheck(1);
    });
    Window* empty = bar.GetDlgItem(kEmpty);
    empty->Enable(false);
    tools.SetButtonStyle(tools.CommandToIndex(kEmpty), TBBS_DISABLED);
    gt::RunUntilIdle();

    auto toolEnabled = [&](uint32_t id) { return !(tools.GetButtonStyle(tools.CommandToIndex(id)) & TBBS_DISABLED); };
    EXPECT_TRUE(toolEnabled(kStart));
    EXPECT_TRUE(toolEnabled(kAsk));  // handled by the application
    EXPECT_FALSE(toolEnabled(kNothing));
    EXPECT_FALSE(toolEnabled(kStop));
    EXPECT_TRUE(tools.GetButtonStyle(tools.CommandToIndex(kStop)) & TBBS_CHECKED);
    EXPECT_FALSE(toolEnabled(kEmpty));
    EXPECT_TRUE(toolEnabled(ID_FILE_SAVE));  // the document's own command

    EXPECT_TRUE(bar.GetDlgItem(kStart)->IsEnabled());
    EXPECT_FALSE(bar.GetDlgItem(kNothing)->IsEnabled());
    EXPECT_FALSE(bar.GetDlgItem(kStop)->IsEnabled());
    EXPECT_FALSE(empty->IsEnabled());
    EXPECT_TRUE(bar.GetDlgItem(0xFFFF)->IsEnabled());  // labels are no commands
    // The program enables the control: the empty handler keeps it so.
    empty->Enable(true);
    tools.SetButtonStyle(tools.CommandToIndex(kEmpty), 0);
    main->Post(WM_NULL);
    gt::RunUntilIdle();
    EXPECT_TRUE(empty->IsEnabled());
    EXPECT_TRUE(toolEnabled(kEmpty));

    // Menu items are updated when their popup opens; the hook looks at them there.
    uint32_t grey = 0, stop = 0, start = 0;
    SetTrackMenuHook([&](MenuTracker& t) {
        Menu m = t.Current();
        start = m.GetMenuState(kStart, MF_BYCOMMAND);
        stop = m.GetMenuState(kStop, MF_BYCOMMAND);
        grey = m.GetMenuState(kNothing, MF_BYCOMMAND);
        t.Cancel();
    });
    // The frame's own Run popup, tracked for the frame while the child is active: the view's handler counts.
    Point at = main->ClientToScreen(Point{40, 40});
    TrackPopupMenu(main->DefaultMenu().GetSubMenu(1), TPM_RETURNCMD, at.x, at.y, main);
    EXPECT_EQ(start & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(stop & (MF_GRAYED | MF_CHECKED), MF_GRAYED | MF_CHECKED);
    EXPECT_EQ(grey & MF_GRAYED, MF_GRAYED);
}

TEST_F(MdiApp, StatusBarShowsTheHighlightedCommandsTextThenReady) {
    std::u16string during;
    SetTrackMenuHook([&](MenuTracker& t) {
        gt::InjectKey(VK_DOWN, true);  // first item: Start
        gt::InjectKey(VK_DOWN, false);
        gt::RunUntilIdle();
        during = status.GetPaneText(0);
        t.Cancel();
    });
    main->OpenMenuBarPopup(1);
    EXPECT_EQ(during, u"Start the run");
    EXPECT_EQ(status.GetPaneText(0), u"Ready");
    // Indicators show while their key is toggled on.
    bool capsOn = GetKeyState(VK_CAPITAL) & 1;
    gt::RunUntilIdle();
    EXPECT_EQ(bool(status.GetPaneStyle(1) & SBPS_DISABLED), !capsOn);
    gt::InjectKey(VK_CAPITAL, true);
    gt::InjectKey(VK_CAPITAL, false);
    gt::RunUntilIdle();
    EXPECT_EQ(bool(status.GetPaneStyle(1) & SBPS_DISABLED), capsOn);
    EXPECT_EQ(status.GetPaneText(1), u"CAP");
    gt::InjectKey(VK_CAPITAL, true);
    gt::InjectKey(VK_CAPITAL, false);
    gt::RunUntilIdle();
}

TEST_F(MdiApp, AltAndAMnemonicOpenTheMenuBarsPopupAfterWmInitMenu) {
    std::vector<uint32_t> seen;
    main->SetMessageFilter([&](uint32_t msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_INITMENU || msg == WM_INITMENUPOPUP) seen.push_back(msg);
        return false;
    });
    std::u16string opened, next;
    int calls = 0;
    SetTrackMenuHook([&](MenuTracker& t) {
        if (++calls > 1) {
            next = t.Current().GetMenuString(0, MF_BYPOSITION);
            t.Cancel();
            return;
        }
        opened = t.Current().GetMenuString(0, MF_BYPOSITION);
        // Right moves on to the bar's next popup.
        gt::InjectKey(VK_RIGHT, true);
        gt::InjectKey(VK_RIGHT, false);
        gt::RunUntilIdle();
    });
    main->SetFocus();
    gt::InjectKey(VK_LMENU, true);
    gt::InjectChar(u'r');
    gt::RunUntilIdle();
    gt::InjectKey(VK_LMENU, false);
    gt::RunUntilIdle();
    EXPECT_EQ(opened, u"&Start\tF5");  // the Run popup's first item
    EXPECT_EQ(next, u"&Cascade");      // then the Window popup's
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], uint32_t(WM_INITMENU));
    EXPECT_EQ(seen[1], uint32_t(WM_INITMENUPOPUP));
    EXPECT_EQ(seen[2], uint32_t(WM_INITMENUPOPUP));  // the Window popup after Right
    main->SetMessageFilter(nullptr);
}

TEST_F(MdiApp, ClosingAModifiedDocumentAsksAndCancelKeepsIt) {
    Scripted dlg;
    SetCommonDialogProvider(&dlg);
    Document* doc = app->FindTemplate(u"Curve")->OpenDocumentFile(nullptr, true);
    auto* ldoc = static_cast<LogDoc*>(doc);
    doc->SetModifiedFlag();
    FrameWnd* child = doc->Views()[0]->GetParentFrame();
    uint32_t childHandle = child->Handle();
    dlg.answers = {IDCANCEL};
    child->Send(WM_CLOSE);
    ASSERT_NE(Window::FromHandle(childHandle), nullptr);
    EXPECT_EQ(dlg.texts.back(), u"Save changes to Curve1?");
    // Yes saves through Save As (no path yet), then the frame goes.
    dlg.answers = {IDYES};
    child->Send(WM_CLOSE);
    EXPECT_EQ(Window::FromHandle(childHandle), nullptr);
    ASSERT_EQ(ldoc == nullptr, false);
    EXPECT_EQ(app->GetRecentFileList(), nullptr);  // no recent-file list was asked for

    // A failed save keeps everything open.
    doc = app->FindTemplate(u"Curve")->OpenDocumentFile(nullptr, true);
    static_cast<LogDoc*>(doc)->failSave = true;
    doc->SetModifiedFlag();
    childHandle = doc->Views()[0]->GetParentFrame()->Handle();
    dlg.answers = {IDYES};
    Window::FromHandle(childHandle)->Send(WM_CLOSE);
    EXPECT_NE(Window::FromHandle(childHandle), nullptr);
    EXPECT_TRUE(doc->IsModified());
    // No discards.
    dlg.answers = {IDNO};
    Window::FromHandle(childHandle)->Send(WM_CLOSE);
    EXPECT_EQ(Window::FromHandle(childHandle), nullptr);
}

TEST_F(MdiApp, ToolBarFloatsAndDocksBackAndHidingItFloatingIsAPositionChange) {
    Rect docked = tools.GetWindowRect();
    Rect pane = main->GetPaneRect();
    ASSERT_TRUE(tools.Float({300, 300}));
    EXPECT_TRUE(tools.IsFloating());
    EXPECT_NE(tools.GetParent(), main);
    EXPECT_LT(main->GetPaneRect().top, pane.top);  // the pane took the bar's room
    // Hiding the floating bar tells it with WM_WINDOWPOSCHANGED (SWP_HIDEWINDOW).
    main->ShowControlBar(&tools, false);
    EXPECT_FALSE(tools.FloatingFrame()->IsVisible());
    ASSERT_EQ(tools.posFlags.size(), 1u);
    EXPECT_TRUE(tools.posFlags[0] & SWP_HIDEWINDOW);
    main->ShowControlBar(&tools, true);
    EXPECT_TRUE(tools.Dock(CBRS_ALIGN_TOP));
    EXPECT_FALSE(tools.IsFloating());
    EXPECT_EQ(tools.GetParent(), main);
    EXPECT_EQ(tools.GetWindowRect(), docked);
    EXPECT_EQ(main->GetPaneRect(), pane);
}

TEST_F(MdiApp, ScreenshotOfTheFrameWithBars) {
    Document* doc = app->FindTemplate(u"Setup")->OpenDocumentFile(nullptr, true);
    ASSERT_NE(doc, nullptr);
    app->FindTemplate(u"Curve")->OpenDocumentFile(nullptr, true);
    main->MDICascade();
    gt::RunUntilIdle();
    EXPECT_TRUE(gt::SaveWindowPng(main, std::string(VX_GUI_TEST_OUT) + "/mdi_frame.png"));
    // The tool bar shows its strip: the first button's image centre is the strip's first colour.
    Rect r = tools.GetItemRect(0);
    Bitmap shot = tools.Capture();
    EXPECT_EQ(shot.GetPixel(r.left + r.Width() / 2, r.top + r.Height() / 2), RGB(255, 0, 0));
}

// A bar's answer to the tip's text request: wide or 8-bit (the ANSI code page), cut to 79 characters and
// a zero; any other notice is left alone and the bar's text is not asked for.
TEST(BarTips, TheTextRequestIsAnsweredInItsOwnWidthCutAndWhole) {
    const std::u16string longText(100, u'w');
    struct Case {
        std::u16string text;
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"Start", u"Start", "Start"},
        {u"21.5 \u00b0C", u"21.5 \u00b0C",
         "21.5 \xb0"
         "C"},
        {longText, longText.substr(0, 79), std::string(79, 'w')},
        {u"", u"", ""},
    };
    for (const Case& c : cases) {
        NmTtDispInfoW w;
        w.hdr.code = TTN_NEEDTEXTW;
        std::fill(std::begin(w.szText), std::end(w.szText), u'x');
        EXPECT_TRUE(AnswerBarTip(reinterpret_cast<LPARAM>(&w), [&] { return c.text; }));
        EXPECT_EQ(std::u16string(w.szText), c.wide);
        // The tip itself reads the whole text, however long.
        EXPECT_EQ(std::u16string(w.lpszText ? w.lpszText : w.szText), c.text);
        NmTtDispInfoA a;
        a.hdr.code = TTN_NEEDTEXTA;
        std::fill(std::begin(a.szText), std::end(a.szText), 'x');
        EXPECT_TRUE(AnswerBarTip(reinterpret_cast<LPARAM>(&a), [&] { return c.text; }));
        EXPECT_EQ(std::string(a.szText), c.narrow);
        EXPECT_EQ(std::string(a.lpszText ? a.lpszText : a.szText).size(), c.text == longText ? 100u : c.narrow.size());
    }
    NmTtDispInfoW other;
    other.hdr.code = TTN_SHOW;
    int asked = 0;
    EXPECT_FALSE(AnswerBarTip(reinterpret_cast<LPARAM>(&other), [&] { return ++asked, std::u16string(u"no"); }));
    EXPECT_FALSE(AnswerBarTip(0, [&] { return ++asked, std::u16string(u"no"); }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(other.szText[0], 0);
}

// A bar of two buttons (x 0-49 and 60-109, a gap between) under one tip tool covering the whole bar, as
// the program's own bars keep their tips: the relay gives the button under the pointer, the bar answers
// with that button's text.
class ButtonRowBar : public Window {
public:
    std::unique_ptr<ToolTipCtrl> tips = std::make_unique<ToolTipCtrl>();
    Point last{};
    int asked = 0;
    static int ButtonAt(Point p) {
        if (p.y < 0 || p.y >= 20) return -1;
        return p.x >= 0 && p.x < 50 ? 0 : p.x >= 60 && p.x < 110 ? 1 : -1;
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        RelayBarMouse(tips.get(), *this, msg, wp, lp, ButtonAt);
        if (msg == WM_MOUSEMOVE) last = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (msg == WM_NOTIFYFORMAT) return NFR_UNICODE;
        if (msg == WM_NOTIFY && AnswerBarTip(lp, [this] {
                ++asked;
                const int i = ButtonAt(last);
                return std::u16string(i == 0 ? u"Start the run" : i == 1 ? u"Stop the run" : u"");
            }))
            return 0;
        return Window::WindowProc(msg, wp, lp);
    }
};

TEST(BarTips, EachButtonUnderOneToolShowsItsOwnTipAsThePointerMovesAcross) {
    platform::ManualClock clock(10000);
    platform::SetClock(&clock);
    ButtonRowBar row;
    CreateParams cp;
    cp.style = WS_OVERLAPPED | WS_VISIBLE;
    cp.rect = {100, 100, 220, 120};
    ASSERT_TRUE(row.Create(cp));
    ASSERT_TRUE(row.tips->Create(&row, TTS_ALWAYSTIP));
    ToolInfo whole;
    whole.window = &row;
    whole.id = 1;
    whole.rect = {0, 0, 32767, 32767};
    whole.text = LPSTR_TEXTCALLBACK;
    ASSERT_TRUE(row.tips->AddTool(whole));
    row.tips->SetDelayTime(TTDT_INITIAL, 200);
    row.tips->SetDelayTime(TTDT_RESHOW, 200);
    row.tips->SetDelayTime(TTDT_AUTOPOP, 32767);
    ToolTipCtrl& tips = *row.tips;
    struct Step {
        Point at;
        std::u16string shown;  // after the bars' delay; empty: no tip
    };
    const Step steps[] = {
        {{10, 5}, u"Start the run"},
        {{20, 8}, u"Start the run"},  // within the same button: the tip stays
        {{70, 5}, u"Stop the run"},   // on to the next button: its own tip
        {{55, 5}, u""},               // the gap between them
        {{10, 5}, u"Start the run"},  // and back again
    };
    for (const Step& s : steps) {
        gt::InjectMouse(&row, WM_MOUSEMOVE, s.at);
        gt::RunFor(200);
        EXPECT_EQ(tips.IsShowing() ? tips.ShownText() : u"", s.shown) << s.at.x;
    }
    EXPECT_EQ(row.asked, 3);  // asked once per button shown, not per move
    // A click ends the tip; the next button brings one back without leaving the bar.
    gt::InjectMouse(&row, WM_LBUTTONDOWN, {10, 5});
    gt::InjectMouse(&row, WM_LBUTTONUP, {10, 5});
    gt::RunUntilIdle();
    EXPECT_FALSE(tips.IsShowing());
    gt::InjectMouse(&row, WM_MOUSEMOVE, {70, 5});
    gt::RunFor(200);
    EXPECT_EQ(tips.ShownText(), u"Stop the run");
    tips.Destroy();
    row.Destroy();
    ResetLoop();
}

}  // namespace
