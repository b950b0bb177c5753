// The main tool bar on a frame: creation and layout of the groups, the run buttons through a run, the
// tips, the start command's update, the clock's double click, and the saved record's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/MainToolbar.h"
#include "base/DrawUtilities.h"
#include "base/TaggedFile.h"
#include "shell_test_frame.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

// The data manager's tool-bar calls, as the main frame passes them on.
class ToolbarHost : public DataManagerHost {
public:
    explicit ToolbarHost(MainToolbar& bar) : bar_(bar) {}
    void SetClockMode(int mode) override { bar_.SetClockMode(mode); }
    void SetClockTime(double seconds) override { bar_.SetClockTime(seconds); }
    void ShowRunState(int state) override { bar_.ShowRunState(state); }

private:
    MainToolbar& bar_;
};

class MainToolbarTest : public shell_test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_EQ(bar.Create(&frame), 0);
        gt::RunUntilIdle();
    }
    void TearDown() override {
        bar.Destroy();
        ShellFixture::TearDown();
    }
    // Where a window sits in the bar's client area.
    Rect Place(const Window& w) const { return bar.ScreenToClient(w.GetWindowRect()); }
    bool Shown(const Window& w) const { return (w.GetStyle() & WS_VISIBLE) != 0; }
    void SetFlags(std::vector<uint8_t> flags) { bar.SetGroupFlags(flags.data()); }
    std::u16string WideTip() {
        NmTtDispInfoW info;
        info.hdr.code = TTN_NEEDTEXTW;
        bar.Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&info));
        return info.szText;
    }
    std::string Tip(bool wide) {
        if (wide) return WString(WideTip().c_str()).ToUtf8();
        NmTtDispInfoA info;
        info.hdr.code = TTN_NEEDTEXTA;
        bar.Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&info));
        return info.szText;
    }
    void PointAt(const Window& w) {
        const Rect r = w.GetWindowRect();
        SetCursorPos(r.left + 3, r.top + 3);
    }

    MainToolbar bar;
};

TEST_F(MainToolbarTest, CreationSizesAndDefaultLayout) {
    EXPECT_EQ(bar.GetDlgCtrlID(), kMainToolbarTemplate);
    EXPECT_EQ(bar.clock.GetDlgCtrlID(), kRunClockId);
    EXPECT_EQ(bar.barHeight, bar.clock.GetWindowRect().Height() + 6);
    EXPECT_EQ(bar.GetBarSize(), (platform::Size{32767, bar.barHeight}));
    // The bar spans the frame at its top; the rest is the frame's pane.
    EXPECT_EQ(Place(bar.clock).top, (bar.barHeight - bar.clock.GetWindowRect().Height()) / 2);
    EXPECT_EQ(bar.GetWindowRect().Width(), frame.GetInsideRect().Width());
    EXPECT_EQ(frame.GetPaneRect().top, frame.GetInsideRect().top + bar.barHeight);

    // Captions measured in the buttons' font: height of 10564 (at least 20) + 4, width + 32.
    Font font;
    GetAppearanceManager().GetFont(3, &font);
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectFont(font);
    const int height = std::max(TextHeight(LoadResString(veltrix_texts::kTextExperimentButton), dc), 20) + 4;
    for (int i = 0; i < kMainToolbarButtonCount; ++i) {
        const MainToolbarButtonInfo& info = kMainToolbarButtons[i];
        EXPECT_EQ(bar.buttons[i].GetDlgCtrlID(), info.command) << i;
        EXPECT_EQ(bar.buttons[i].GetWindowRect().Height(), height) << i;
        const int width = info.caption ? TextWidth(LoadResString(info.caption), dc) + 32 : 21;
        EXPECT_EQ(bar.buttons[i].GetWindowRect().Width(), width) << i;
        EXPECT_FALSE(bar.buttons[i].bitmaps[0].IsNull()) << i;
    }
    EXPECT_FALSE(bar.buttons[MainToolbar::kStartButton].bitmaps[3].IsNull());  // 315, its disabled look
    EXPECT_EQ(bar.buttons[MainToolbar::kExperimentButton].type, 2);
    EXPECT_EQ(bar.buttons[MainToolbar::kExperimentButton].state, 1);

    uint8_t flags[8];
    bar.GetGroupFlags(flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{1, 1, 1, 0, 0, 1, 0, 1}));

    // From the left: experiment (x 3), setup (+12), start (+9), clock (+9), calculator (+9).
    const ToolBarButton* b = bar.buttons;
    const int y = (bar.barHeight - b[1].GetClientRect().Height()) / 2;
    EXPECT_EQ(Place(b[0]).TopLeft(), (Point{3, y}));
    const int setupX = b[0].GetWindowRect().Width() + 12;
    EXPECT_EQ(Place(b[1]).TopLeft(), (Point{setupX, y}));
    const int startX = setupX + b[1].GetWindowRect().Width() + 9;
    EXPECT_EQ(Place(b[2]).TopLeft(), (Point{startX, y}));
    EXPECT_EQ(Place(b[5]).TopLeft(), (Point{startX, y}));
    EXPECT_EQ(Place(b[6]).TopLeft(), (Point{startX, y}));
    EXPECT_EQ(Place(b[7]).TopLeft(), (Point{startX + b[6].GetWindowRect().Width(), y}));
    const int runWidth = std::max({b[2].GetWindowRect().Width(), b[5].GetWindowRect().Width(),
                                   b[6].GetWindowRect().Width() + b[7].GetWindowRect().Width()});
    const int clockX = startX + 9 + runWidth;
    EXPECT_EQ(Place(bar.clock).left, clockX);
    EXPECT_EQ(Place(b[3]).left, clockX + bar.clock.GetWindowRect().Width() + 9);
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(Shown(b[i])) << i;
    for (int i : {4, 5, 6, 7, 8, 9}) EXPECT_FALSE(Shown(b[i])) << i;
    EXPECT_TRUE(Shown(bar.clock));
    gt::SaveWindowPng(&frame, VX_APP_TEST_OUT "/main_toolbar.png");
}

TEST_F(MainToolbarTest, GroupFlagsDecideWhatShows) {
    // Only the clock: it stands at x 3.
    SetFlags({0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(Place(bar.clock).left, 3);
    EXPECT_TRUE(Shown(bar));
    for (const ToolBarButton& b : bar.buttons) EXPECT_FALSE(Shown(b));

    // Data entry, import and curve fit follow one another in that order (calculator off).
    SetFlags({0, 0, 0, 1, 1, 0, 1, 0});
    const ToolBarButton* b = bar.buttons;
    EXPECT_EQ(Place(b[8]).left, 3);
    EXPECT_EQ(Place(b[9]).left, 3 + b[8].GetWindowRect().Width() + 9);
    EXPECT_EQ(Place(b[4]).left, Place(b[9]).left + b[9].GetWindowRect().Width() + 9);
    EXPECT_FALSE(Shown(bar.clock));
    EXPECT_FALSE(Shown(b[3]));

    // Nothing: the bar goes and the frame's pane takes its height.
    const int paneTop = frame.GetPaneRect().top;
    SetFlags({0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(Shown(bar));
    EXPECT_EQ(frame.GetPaneRect().top, paneTop - bar.barHeight);
    SetFlags({1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Shown(bar));
    EXPECT_EQ(frame.GetPaneRect().top, paneTop);

    uint8_t flags[8];
    SetFlags({1, 0, 1, 0, 1, 0, 1, 0});
    bar.GetGroupFlags(flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(MainToolbarTest, RunButtonsFollowTheRun) {
    ToolbarHost host(bar);
    dm.SetHost(&host);
    Publisher* sensor = LiveSensor();
    ToolBarButton* b = bar.buttons;
    // The stop button says what it does.
    EXPECT_EQ(WString(std::u16string_view(b[5].GetText())).ToUtf8(), "Stop");

    // A run in keep mode: keep and the second stop stand where start was.
    dm.SetKeepMode(true, false, sensor);
    ASSERT_EQ(dm.StartRun(false), 0);
    EXPECT_NE(dm.GetRunState(), 0);
    EXPECT_TRUE(Shown(b[6]));
    EXPECT_TRUE(Shown(b[7]));
    EXPECT_FALSE(Shown(b[2]));
    EXPECT_FALSE(Shown(b[5]));
    EXPECT_EQ(Place(b[6]).left, Place(b[2]).left);
    EXPECT_EQ(Place(b[7]).left, Place(b[2]).left + b[6].GetWindowRect().Width());
    dm.StopRun();
    EXPECT_TRUE(Shown(b[2]));
    for (int i : {5, 6, 7}) EXPECT_FALSE(Shown(b[i])) << i;

    // A plain run shows stop only.
    dm.SetKeepMode(false, false, nullptr);
    ASSERT_EQ(dm.StartRun(false), 0);
    EXPECT_TRUE(Shown(b[5]));
    for (int i : {2, 6, 7}) EXPECT_FALSE(Shown(b[i])) << i;
    dm.StopRun();
    EXPECT_TRUE(Shown(b[2]));
    EXPECT_FALSE(Shown(b[5]));

    // The setup view heard every change.
    EXPECT_EQ(frame.setupRunStates, (std::vector<int>{1, 0, 1, 0}));
    dm.SetHost(nullptr);
}

TEST_F(MainToolbarTest, TipsNameTheButtonUnderThePointer) {
    namespace vt = veltrix_texts;
    PointAt(bar.buttons[MainToolbar::kSetupButton]);
    EXPECT_EQ(Tip(true), LoadResString(vt::kTextSetupButtonTip).ToUtf8());
    EXPECT_EQ(Tip(false), LoadResString(vt::kTextSetupButtonTip).ToUtf8());
    EXPECT_EQ(bar.Send(WM_NOTIFYFORMAT, 0, 3), NFR_UNICODE);

    // Start: its own tip while stopped or idle, 10561 while a run records or waits.
    PointAt(bar.buttons[MainToolbar::kStartButton]);
    for (bool stopped : {true, false}) {
        dm.ResetRunState(stopped);
        EXPECT_EQ(Tip(true), LoadResString(vt::kTextStartButtonTip).ToUtf8()) << stopped;
    }
    Publisher* sensor = LiveSensor();
    (void)sensor;
    ASSERT_EQ(dm.StartRun(false), 0);  // no host: the buttons stay as they are
    EXPECT_EQ(Tip(true), LoadResString(vt::kTextStartButtonRunTip).ToUtf8());
    EXPECT_EQ(Tip(false), LoadResString(vt::kTextStartButtonRunTip).ToUtf8());
    dm.StopRun();

    // A hidden button is not looked at; a long text is cut to 79 characters and its zero.
    bar.ShowButton(MainToolbar::kStartButton, false);
    EXPECT_EQ(Tip(true), "");
    PointAt(bar.buttons[MainToolbar::kCalculatorButton]);
    bar.buttons[MainToolbar::kCalculatorButton].toolTipText = WString(std::u16string(100, u'é').c_str());
    EXPECT_EQ(WideTip(), std::u16string(79, u'é'));
    EXPECT_EQ(Tip(false), std::string(79, '\xE9'));  // in the ANSI code page
    // Resting on a button shows its tip after 200 ms: the buttons pass their moves to the bar, which
    // relays them to the tip control.
    ToolBarButton& setup = bar.buttons[MainToolbar::kSetupButton];
    gt::InjectMouse(&setup, WM_MOUSEMOVE, {5, 5});
    gt::RunUntilIdle();
    gt::RunFor(250);
    ASSERT_TRUE(bar.tooltip);
    EXPECT_TRUE(bar.tooltip->IsShowing());
    EXPECT_EQ(WString(bar.tooltip->ShownText().c_str()).ToUtf8(), LoadResString(vt::kTextSetupButtonTip).ToUtf8());
    // The tip control covers the whole bar and asks the bar for its text.
    ASSERT_TRUE(bar.tooltip);
    EXPECT_EQ(bar.tooltip->GetToolCount(), 1);
    EXPECT_EQ(bar.tooltip->GetDelayTime(TTDT_AUTOPOP), 32767);
    EXPECT_EQ(bar.tooltip->GetDelayTime(TTDT_INITIAL), 200);
    EXPECT_EQ(bar.tooltip->GetDelayTime(TTDT_RESHOW), 200);
}

TEST_F(MainToolbarTest, StartIsEnabledOnlyWithLiveSensors) {
    ToolBarButton& start = bar.buttons[MainToolbar::kStartButton];
    bar.OnUpdateCmdUI(&frame, true);
    EXPECT_FALSE(start.IsEnabled());
    LiveSensor();
    bar.OnUpdateCmdUI(&frame, true);
    EXPECT_TRUE(start.IsEnabled());
    // The other commands are the frame's: it has no handlers here, so they are disabled.
    EXPECT_FALSE(bar.buttons[MainToolbar::kSetupButton].IsEnabled());
    frame.OnUpdateCommand(MainToolbar::kSetupCommand, [](CmdUI& ui) { ui.Enable(true); });
    bar.OnUpdateCmdUI(&frame, true);
    EXPECT_TRUE(bar.buttons[MainToolbar::kSetupButton].IsEnabled());
}

TEST_F(MainToolbarTest, DoubleClickOnTheClockOpensTheSamplingOptionsWhenNotRunning) {
    const Point onClock = Point{bar.clock.GetClientRect().Width() / 2, bar.clock.GetClientRect().Height() / 2};
    const struct {
        int runState;
        int sheets;
    } cases[] = {{0, 1}, {3, 1}};
    for (const auto& c : cases) {
        dialogs.samplingOptions = 0;
        dm.ResetRunState(c.runState == 0);
        gt::InjectMouse(&bar.clock, WM_LBUTTONDBLCLK, onClock);
        gt::RunUntilIdle();
        EXPECT_EQ(dialogs.samplingOptions, c.sheets) << c.runState;
    }
    // Beside the clock nothing opens; nor on the clock during a run.
    dialogs.samplingOptions = 0;
    gt::InjectMouse(&bar, WM_LBUTTONDBLCLK, {bar.GetClientRect().right - 2, 2});
    gt::RunUntilIdle();
    LiveSensor();
    ASSERT_EQ(dm.StartRun(false), 0);
    gt::InjectMouse(&bar.clock, WM_LBUTTONDBLCLK, onClock);
    gt::RunUntilIdle();
    dm.StopRun();
    EXPECT_EQ(dialogs.samplingOptions, 0);
}

TEST_F(MainToolbarTest, SavedRecordBytesAndLoading) {
    SetFlags({1, 0, 1, 0, 1, 0, 1, 0});  // experiment, run, import, curve fit
    TaggedFile out;
    ASSERT_EQ(out.Create(9, false), 0);
    ASSERT_EQ(bar.Save(&out), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    ASSERT_TRUE(bytes);
    // Header (u32 size, u8 kind), then per tag 0..7: u32 4, u16 type 0, u16 tag, the bool as 4 bytes.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 9};
    const uint8_t values[8] = {1, 0, 1, 0, 1, 0, 1, 0};  // experiment, setup, run, calc, fit, entry, import, clock
    for (uint8_t tag = 0; tag < 8; ++tag)
        for (uint8_t v : {4, 0, 0, 0, 0, 0, int(tag), 0, int(values[tag]), 0, 0, 0}) expected.push_back(v);
    const uint32_t total = uint32_t(expected.size());
    std::memcpy(expected.data(), &total, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + size), expected);

    // Loading restores the flags and lays the bar out again.
    SetFlags({0, 1, 0, 1, 0, 1, 0, 1});
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);
    EXPECT_EQ(bar.Load(&in), 0);
    uint8_t flags[8];
    bar.GetGroupFlags(flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_TRUE(Shown(bar.buttons[MainToolbar::kCurveFitButton]));
    EXPECT_FALSE(Shown(bar.clock));

    // A record without tags 5 to 7 leaves data entry, import and clock as they were.
    TaggedFile older;
    ASSERT_EQ(older.Create(9, false), 0);
    for (uint16_t tag = 0; tag < 5; ++tag) older.WriteBool(tag, true);
    SetFlags({0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(bar.Load(&older), 0);
    bar.GetGroupFlags(flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{1, 1, 1, 1, 0, 1, 1, 1}));

    // A field of another type is a sticky error, answered; the flag stays.
    TaggedFile wrong;
    ASSERT_EQ(wrong.Create(9, false), 0);
    wrong.WriteInt(0, 0);
    EXPECT_EQ(bar.Load(&wrong), 3);
    EXPECT_TRUE(bar.showExperimentButton);
}

}  // namespace
