// The progress display: when the window appears, how its caption follows the steps, the bounded message
// pump (timers run, Esc and Cancel cancel, a quit message survives), the modal state and the wait cursor
// of nested operations.
#include <gtest/gtest.h>

#include <string>

#include "datamodel/UiServicesImpl.h"
#include "dmui_shell.h"
#include "dmui_test_support.h"
#include "platform/clock.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

std::string U8(std::u16string_view s) { return WString(s).ToUtf8(); }

class CountingWindow : public Window {
public:
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_USER + 7) ++count;
        return Window::WindowProc(msg, wParam, lParam);
    }
    int count = 0;
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        gt::RunUntilIdle();
        platform::SetClock(&clock);
        SetUiServices(&ui);
        SetCursor(Cursor::System(IDC_ARROW));
    }
    void TearDown() override {
        while (ui.ProgressDepth() > 0) ui.EndProgress();
        SetModalDialogHook(nullptr);
        SetUiServices(nullptr);
        gt::RunUntilIdle();
        platform::SetClock(nullptr);
    }
    std::string Caption() const { return ui.ProgressWindow() ? U8(ui.ProgressWindow()->GetText()) : "(none)"; }
    // Opens the window of an operation 0..100 with a first step.
    void OpenWindow(const char16_t* text = u"Reading") {
        ui.BeginProgress(WString(text), 0, 100, nullptr);
        clock.Advance(400);
        ASSERT_EQ(ui.StepProgress(10, 0), 0);
        ASSERT_NE(ui.ProgressWindow(), nullptr);
    }

    dmui_test::SettingsFolder settings;
    platform::ManualClock clock{5000};
    dmui_test::FakeShell shell;
    UiServicesImpl ui{&shell};
};

TEST_F(ProgressTest, WindowOnlyForSlowOperations) {
    struct Case {
        int low, high, position;
        uint32_t elapsed;
        bool window;
    };
    const Case cases[] = {
        {0, 100, 30, 1000, false},  // a quarter within 3 s: soon done
        {0, 100, 20, 400, true},
        {0, 100, 50, 3500, true},
        {0, 100, 80, 5000, false},  // three quarters: soon done
        {0, 100, 0, 333, false},    // never before 333 ms
        {0, 100, 0, 334, true},
        {5, 5, 6, 400, false},  // empty range, position above: done
        {5, 5, 5, 400, true},   // empty range, position at low: no number, so a window
        {-2000000000, 2000000000, 2000000000, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " after " + std::to_string(c.elapsed));
        ui.BeginProgress(WString(u"x"), c.low, c.high, nullptr);
        clock.Advance(c.elapsed);
        EXPECT_EQ(ui.StepProgress(c.position, 0), 0);
        EXPECT_EQ(ui.ProgressWindow() != nullptr, c.window);
        ui.EndProgress();
        EXPECT_EQ(ui.ProgressWindow(), nullptr);
    }
}

TEST_F(ProgressTest, CaptionFollowsTheSteps) {
    OpenWindow(u"Copying 100% of %s");  // shown literally
    CProgressWnd* w = ui.ProgressWindow();
    EXPECT_EQ(w->Message().ToUtf8(), "Copying 100% of %s");
    EXPECT_EQ(Caption(), "Working...");  // the first percentage comes with the next step
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(w->GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(w->GetStyle() & WS_POPUP);
    EXPECT_TRUE(w->Bar()->GetStyle() & PBS_SMOOTH);
    EXPECT_EQ(w->Bar()->GetDlgCtrlID(), 12u);
    EXPECT_EQ(w->CancelButton()->GetDlgCtrlID(), 10u);
    EXPECT_EQ(U8(w->CancelButton()->GetText()), "Stop");  // the run's stop button says the same

    clock.Advance(300);
    ui.StepProgress(40, 0);
    EXPECT_EQ(Caption(), "Working... [40%]");
    EXPECT_EQ(w->Bar()->Send(PBM_GETPOS), 40);
    clock.Advance(100);  // within 300 ms: only the pump
    ui.StepProgress(60, 0);
    EXPECT_EQ(Caption(), "Working... [40%]");
    clock.Advance(300);  // not above the last position shown
    ui.StepProgress(30, 0);
    EXPECT_EQ(Caption(), "Working... [40%]");
    clock.Advance(300);
    ui.StepProgress(70, 1);  // pump only
    EXPECT_EQ(Caption(), "Working... [40%]");
    ui.StepProgress(70, 0);
    EXPECT_EQ(Caption(), "Working... [70%]");
    EXPECT_EQ(w->Bar()->Send(PBM_GETPOS), 70);
    gt::RunUntilIdle();
    EXPECT_TRUE(gt::SaveWindowPng(w, std::string(VX_DMUI_TEST_OUT) + "/progress.png"));
}

TEST_F(ProgressTest, ModalStateHoldsTheMainWindow) {
    EXPECT_TRUE(shell.main.IsEnabled());
    OpenWindow();
    EXPECT_FALSE(shell.main.IsEnabled());
    EXPECT_EQ(Window::GetCapture(), ui.ProgressWindow());
    EXPECT_EQ(ui.ProgressWindow()->GetOwner(), &shell.main);
    ui.EndProgress();
    EXPECT_EQ(ui.ProgressWindow(), nullptr);
    EXPECT_TRUE(shell.main.IsEnabled());
    EXPECT_EQ(Window::GetCapture(), nullptr);
}

TEST_F(ProgressTest, PumpRunsTimersAndAtMostTenMessages) {
    int ticks = 0;
    uintptr_t timer = SetTimer(50, [&](uintptr_t) { ++ticks; });
    OpenWindow();
    clock.Advance(100);
    EXPECT_EQ(ui.StepProgress(20, 1), 0);
    EXPECT_GE(ticks, 1);
    KillTimer(timer);

    CountingWindow counter;
    CreateParams cp;
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(counter.Create(cp));
    gt::RunUntilIdle();
    for (int i = 0; i < 15; ++i) counter.Post(WM_USER + 7);
    ui.StepProgress(20, 1);
    EXPECT_EQ(counter.count, kProgressPumpLimit);
    ui.StepProgress(20, 1);
    EXPECT_EQ(counter.count, 15);
}

TEST_F(ProgressTest, QuitMessageSurvivesThePump) {
    OpenWindow();
    PostQuitMessage(3);
    EXPECT_EQ(ui.StepProgress(20, 1), 0);
    Msg m;
    ASSERT_TRUE(PeekMessage(&m, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(ProgressTest, EscapeCancels) {
    OpenWindow();
    gt::InjectKey(VK_ESCAPE, true);
    EXPECT_EQ(ui.StepProgress(20, 1), -1);
    EXPECT_TRUE(ui.ProgressWindow()->IsCancelled());
    EXPECT_FALSE(ui.ProgressWindow()->IsVisible());
    EXPECT_EQ(ui.StepProgress(30, 0), -1);  // stays cancelled
    gt::InjectKey(VK_ESCAPE, false);
}

TEST_F(ProgressTest, ReleasingTheButtonOnCancelCancels) {
    OpenWindow();
    CProgressWnd* w = ui.ProgressWindow();
    // A release elsewhere does nothing.
    gt::InjectMouse(w, WM_LBUTTONUP, Point{2, 2});
    EXPECT_EQ(ui.StepProgress(20, 1), 0);
    const Rect cancel = w->ScreenToClient(w->CancelButton()->GetWindowRect());
    const Point middle{(cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2};
    gt::InjectMouse(w, WM_LBUTTONDOWN, middle);
    gt::InjectMouse(w, WM_LBUTTONUP, middle);
    EXPECT_EQ(ui.StepProgress(20, 1), -1);
}

TEST_F(ProgressTest, NestedOperationsKeepRangeTextAndWaitCursor) {
    int depth = -1;
    ui.BeginProgress(WString(u"outer"), 0, 100, &depth);
    EXPECT_EQ(depth, 0);
    ui.BeginProgress(WString(u"inner"), 0, 10, &depth);
    EXPECT_EQ(depth, 1);
    ui.StepProgress(5, 0);  // early: no window, but the wait cursor
    EXPECT_EQ(GetCursor().SystemId(), IDC_WAIT);
    clock.Advance(400);
    ui.StepProgress(5, 0);  // 5 of the outer 100: a window
    ASSERT_NE(ui.ProgressWindow(), nullptr);
    EXPECT_EQ(ui.ProgressWindow()->Message().ToUtf8(), "outer");
    EXPECT_EQ(ui.ProgressWindow()->Bar()->Send(PBM_GETRANGE, 0, 0), 100);
    ui.EndProgress();
    EXPECT_NE(ui.ProgressWindow(), nullptr);
    EXPECT_NE(GetCursor().SystemId(), IDC_ARROW);
    ui.EndProgress();
    EXPECT_EQ(ui.ProgressWindow(), nullptr);
    EXPECT_EQ(GetCursor().SystemId(), IDC_ARROW);
    EXPECT_EQ(ui.ProgressDepth(), 0);
    ui.EndProgress();  // at depth 0: the same clean-up, harmless
    EXPECT_EQ(ui.ProgressDepth(), 0);
}

TEST_F(ProgressTest, MessageBoxHidesTheProgressWindow) {
    OpenWindow();
    bool visibleDuring = true;
    SetModalDialogHook([&](Dialog& d) {
        visibleDuring = ui.ProgressWindow()->IsVisible();
        d.Send(WM_COMMAND, MAKEWPARAM(1, int(BN_CLICKED)), 0);
    });
    MessageOptions o{};
    o.button1[0] = u'O';
    // The modal loop waits in real time for the script's turn.
    platform::SetClock(nullptr);
    EXPECT_EQ(ui.ShowMessage(WString(u"Disk full."), kMessageError, &o, nullptr), 1);
    platform::SetClock(&clock);
    EXPECT_FALSE(visibleDuring);
    EXPECT_TRUE(ui.ProgressWindow()->IsVisible());
    EXPECT_FALSE(shell.main.IsEnabled());  // the operation still holds the main window
    EXPECT_EQ(Window::GetCapture(), ui.ProgressWindow());
}

}  // namespace

TEST_F(ProgressTest, CaptionPercentFromTheRangeAndLayoutForFourLines) {
    CProgressWnd w(&shell.main);
    ASSERT_TRUE(w.Create(nullptr, WString(u"Saving"), true));
    w.SetRange(0, 200, 1);
    EXPECT_EQ(w.SetPos(50), 25);
    EXPECT_EQ(U8(w.GetText()), "Saving [25%]");
    EXPECT_EQ(w.SetPos(51), 25);
    EXPECT_EQ(U8(w.GetText()), "Saving [25%]");
    // From the lower end of the range.
    w.SetRange(100, 300, 1);
    EXPECT_EQ(w.SetPos(150), 25);
    EXPECT_EQ(w.SetPos(300), 100);

    // Text room for four lines of "M"; Cancel right-aligned 10 below it, sized from the edges; the bar
    // beside it; the client area 20 wider and 30 higher than what it holds.
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    Rect four{0, 0, 300, 0};
    dc.DrawText(u"M\nM\nM\nM", &four, DT_CALCRECT | DT_NOPREFIX);
    const Rect text = w.TextRect();
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.top, 10);
    EXPECT_EQ(text.Height(), four.Height());
    const Rect cancel = w.ScreenToClient(w.CancelButton()->GetWindowRect());
    const platform::Size caption = dc.GetTextExtent(u"Stop  ");
    EXPECT_EQ(cancel.right, text.right);
    EXPECT_EQ(cancel.top, text.bottom + 10);
    EXPECT_EQ(cancel.Width(), caption.cx + 4 * GetSystemMetrics(SM_CXEDGE));
    EXPECT_EQ(cancel.Height(), caption.cy + 3 * GetSystemMetrics(SM_CYEDGE));
    const Rect bar = w.ScreenToClient(w.Bar()->GetWindowRect());
    EXPECT_EQ(bar.left, text.left);
    EXPECT_EQ(bar.right, cancel.left - 10);
    EXPECT_EQ(bar.top, cancel.top + GetSystemMetrics(SM_CYEDGE));
    EXPECT_EQ(w.GetClientRect().Width(), text.Width() + 20);
    EXPECT_EQ(w.GetClientRect().Height(), cancel.bottom - text.top + 30);
    // The light yellow background with picture 218 at the top left.
    gt::RunUntilIdle();
    const Bitmap shown = w.GetBackingImage();
    EXPECT_EQ(shown.GetPixel(w.GetClientRect().right - 3, 3), RGB(255, 255, 206));
}

TEST_F(ProgressTest, EscapeWithTheCancelButtonHiddenDoesNotCancel) {
    OpenWindow();
    ui.ProgressWindow()->CancelButton()->Show(SW_HIDE);
    gt::InjectKey(VK_ESCAPE, true);
    gt::InjectKey(VK_ESCAPE, false);
    EXPECT_EQ(ui.StepProgress(20, 1), 0);
    EXPECT_FALSE(ui.ProgressWindow()->IsCancelled());
}
