// The shell's controls on a test bar: the tool-bar button's looks, toggling and drop-down menu, the run
// clock's texts and repaint rule, the header button's menu, hot tracking and grip drag, the pop-up
// button, and the numeric edit's filter in two locales. The bar is saved as toolbar.png.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/BtnMenu.h"
#include "widgets/NumberEdit.h"
#include "widgets/ToolBarButton.h"
#include "widgets/ToolbarTimer.h"
#include "datamodel/AppearanceManager.h"
#include "dmui_test_support.h"
#include "platform/clock.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "platform/locale.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

std::string U8(std::u16string_view s) { return WString(s).ToUtf8(); }

// A bar that records the commands and mouse messages its buttons send it, and the header moves.
class Bar : public Window, public HeaderMoveTarget {
public:
    // Records first and then passes every message on, so the bar still behaves as a plain window.
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_COMMAND) commands.push_back(uint32_t(LOWORD(wp)));
        if (msg == WM_LBUTTONDOWN || msg == WM_MOUSEMOVE) mouse.push_back({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (msg == WM_KEYDOWN) keys.push_back(uint32_t(wp));
        return Window::WindowProc(msg, wp, lp);
    }
    void MoveDisplayHeader(uint32_t id, Point screen) override { moves.push_back({id, screen}); }
    std::vector<uint32_t> commands;
    std::vector<Point> mouse;
    std::vector<uint32_t> keys;
    struct Move {
        uint32_t id;
        Point screen;
    };
    std::vector<Move> moves;
};

// Gives each test a fresh bar, 680 by 220, and a manual clock that starts at 1000. Controls are
// locals of the test body, so they are gone before TearDown destroys the bar.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        GetAppearanceManager().Initialize();
        platform::SetClock(&clock);
        CreateParams cp;
        cp.style = WS_POPUP | WS_VISIBLE;
        cp.rect = {40, 40, 720, 260};
        bar.Create(cp);
        gt::RunUntilIdle();
    }
    void TearDown() override {
        // The hook goes first: the tests' lambdas can hold references to locals that no longer
        // exist here. The bar is destroyed and its last messages run while the clock is still set.
        // The locales are reset because the number edit test changes the user locale, which later
        // tests would inherit.
        SetTrackMenuHook(nullptr);
        bar.Destroy();
        gt::RunUntilIdle();
        platform::SetClock(nullptr);
        platform::ResetLocales();
    }
    // Takes the point in w's client coordinates and runs the queue after each half, so the press
    // is fully handled before the release arrives.
    void Click(Window* w, Point p) {
        gt::InjectMouse(w, WM_LBUTTONDOWN, p);
        gt::RunUntilIdle();
        gt::InjectMouse(w, WM_LBUTTONUP, p);
        gt::RunUntilIdle();
    }
    // Reads the pixel from a picture of the whole bar: a button at (8, 8) asked for (0, 5) is read
    // at (8, 13). Each call takes a new picture.
    COLORREF Pixel(Window* child, int x, int y) {
        Bitmap shot = bar.Capture();
        const Point p = bar.ScreenToClient(child->ClientToScreen(Point{x, y}));
        return shot.GetPixel(p.x, p.y);
    }

    // Members are destroyed in reverse order, so the settings and the clock outlive the bar.
    dmui_test::SettingsFolder settings;
    platform::ManualClock clock{1000};
    Bar bar;
};

TEST_F(ControlsTest, TestBarScreenshot) {
    ToolBarButton raised, pressed, toggled, disabled, dropDown;
    ASSERT_TRUE(raised.Create(WString(u"Start"), WS_VISIBLE, {8, 8, 96, 34}, &bar, 101, 0, 0));
    ASSERT_TRUE(raised.SetBitmaps(169, 0, 0, 0));
    ASSERT_TRUE(pressed.Create(WString(u"Mark"), WS_VISIBLE, {104, 8, 192, 34}, &bar, 102, 0, 0));
    pressed.SetBitmaps(170, 0, 0, 0);
    pressed.Send(BM_SETSTATE, 1);
    ASSERT_TRUE(toggled.Create(WString(u"Hold"), WS_VISIBLE, {200, 8, 288, 34}, &bar, 103, 2, 0));
    toggled.SetBitmaps(172, 0, 0, 0);
    toggled.SetState(1, WString(u"Held"), true);
    ASSERT_TRUE(disabled.Create(WString(u"Remote"), WS_VISIBLE, {296, 8, 384, 34}, &bar, 104, 0, 0));
    ASSERT_TRUE(disabled.SetBitmaps(171, 0, 0, 315));
    disabled.Enable(false);
    ASSERT_TRUE(dropDown.Create(WString(u"Data"), WS_VISIBLE, {392, 8, 480, 34}, &bar, 105, 3, 0));
    dropDown.SetBitmaps(173, 0, 0, 0);
    dropDown.AddMenuItem(WString(u"Time"), 2001, 1, true);
    dropDown.AddMenuItem(WString(u""), 0, -1, false);
    dropDown.AddMenuItem(WString(u"Voltage"), 2002, 2, false);
    CalcPopupButton popup;
    ASSERT_TRUE(popup.CreateControl(&bar, 106, u"f(x)", WS_VISIBLE | BS_OWNERDRAW, 0, {488, 10, 548, 32}));
    CBtnMenu header;
    ASSERT_TRUE(header.Create(WString(u"Displays"), WS_VISIBLE | BS_OWNERDRAW, {556, 8, 676, 28}, &bar, 107));
    header.SetBitmaps(165, 0, 0, 0);
    header.AddMenuItem(WString(u"Large icons"), 1035, false, 1);

    // The run clock in every mode, two rows.
    std::vector<std::unique_ptr<ToolbarTimer>> clocks;
    // One time for each mode, indexed by it. Modes 2 and 6 show the hour form: 3725 is 01:02:05
    // and 7199.9 is 01:59:59, its fraction cut off.
    const double times[] = {0.0, 65.34, 3725.0, 59.96, 12.5, 601.2, 7199.9};
    int x = 8, y = 60;
    for (int mode = 0; mode <= 6; ++mode) {
        auto c = std::make_unique<ToolbarTimer>();
        ASSERT_TRUE(c->CreateControl(&bar, 200 + uint32_t(mode), u"", WS_VISIBLE, 0, {x, y, x + 10, y + 10}));
        const platform::Size s = c->SizeToFit();
        EXPECT_GT(s.cx, 40);
        EXPECT_EQ(c->GetClientRect().Width(), s.cx);
        c->SetMode(mode);
        c->SetTime(times[mode]);
        x += s.cx + 8;
        // Four panels in the first row, three in the second. The size does not depend on the mode,
        // so the last panel's height serves for the whole row.
        if (mode == 3) {
            x = 8;
            y += s.cy + 8;
        }
        clocks.push_back(std::move(c));
    }
    gt::RunUntilIdle();
    ASSERT_TRUE(gt::SaveWindowPng(&bar, std::string(VX_WIDGETS_TEST_OUT) + "/toolbar.png"));

    // Raised: highlight at the top left; pressed and toggled: dark shadow there.
    EXPECT_EQ(Pixel(&raised, 0, 5), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(Pixel(&pressed, 0, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(Pixel(&toggled, 0, 5), GetSysColor(COLOR_3DDKSHADOW));
    // The disabled button shows the disabled bitmap (a grey disc) at x = 2, centred.
    const int by = (disabled.GetClientRect().Height() - 16) / 2;
    EXPECT_EQ(Pixel(&disabled, 2 + 8, by + 8), RGB(128, 128, 128));
    // The toggled button shows its alternate caption; the clocks their mode's text colour.
    EXPECT_EQ(U8(toggled.alternateText), "Held");
    // Each clock is captured alone. The search covers the left half, where the labels begin, and
    // one pixel of the exact colour is enough, so blended letter edges do not matter.
    Bitmap shot = clocks[0]->Capture();
    bool red = false, green = false;
    for (int yy = 0; yy < shot.Height(); ++yy)
        for (int xx = 0; xx < shot.Width() / 2; ++xx) red |= shot.GetPixel(xx, yy) == RGB(255, 0, 0);
    shot = clocks[6]->Capture();
    for (int yy = 0; yy < shot.Height(); ++yy)
        for (int xx = 0; xx < shot.Width() / 2; ++xx) green |= shot.GetPixel(xx, yy) == RGB(58, 255, 58);
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
}

TEST_F(ControlsTest, RunClockTextsAndRepaintRule) {
    struct Case {
        double seconds;
        const char* shown;
    };
    // 65.34 is 1 minute and 5.34 seconds, rounded to 05.3. 3599.0 still has the minute form; from
    // 3600 on the hours show and the fraction of a second is cut off, so 36000.5 gives 10:00:00.
    const Case cases[] = {{65.34, "01:05.3"}, {3725.0, "01:02:05"}, {59.96, "00:60.0"},
                          {0.0, "00:00.0"},   {3599.0, "59:59.0"},  {36000.5, "10:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(FormatRunTime(c.seconds).ToUtf8(), c.shown) << c.seconds;

    ToolbarTimer clockPanel;
    ASSERT_TRUE(clockPanel.CreateControl(&bar, 200, u"", WS_VISIBLE, 0, {8, 8, 160, 40}));
    // Lets the first paint pass, so that HasUpdate starts out false.
    gt::RunUntilIdle();
    // While a run goes (mode 1) small steps wait; stopped (mode 0), the clock shows the time it is given.
    struct Step {
        int mode;
        double set;
        bool repaint;
        double stored;
    };
    // Each step is measured against the stored time: 9.92 is 0.08 from 10.0 and waits, while 10.1
    // is 0.1 away and is taken. 4.33 is only 0.08 from 4.25 and waits in mode 1, is stored in mode
    // 0, and set again there changes nothing.
    const Step steps[] = {
        {1, 10.0, true, 10.0},   {1, 10.05, false, 10.0}, {1, 9.92, false, 10.0}, {1, 10.1, true, 10.1},
        {1, 10.15, false, 10.1}, {1, 0.0, true, 0.0},     {1, 0.0, true, 0.0},    {1, 0.05, false, 0.0},
        {1, 4.25, true, 4.25},   {1, 4.33, false, 4.25},  {0, 4.33, true, 4.33},  {0, 4.33, false, 4.33},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        // Assigned directly, because SetMode invalidates the panel itself and every step would
        // then report an update.
        clockPanel.mode = s.mode;
        clockPanel.SetTime(s.set);
        EXPECT_EQ(clockPanel.HasUpdate(), s.repaint);
        EXPECT_DOUBLE_EQ(clockPanel.time, s.stored);
        // Paints what is pending and so clears the update before the next step; the checks above
        // must come first.
        gt::RunUntilIdle();
    }
}

TEST_F(ControlsTest, ToolBarButtonMenuAndToggle) {
    ToolBarButton button;
    ASSERT_TRUE(button.Create(WString(u"Data"), WS_VISIBLE, {8, 8, 108, 34}, &bar, 301, 2, 0));
    EXPECT_EQ(button.notifyId, 301u);
    // Slot i gets command 5000 + i and key i + 1, except slot 3, whose key -1 makes it a
    // separator. The loop fills every slot, so the next item is refused.
    for (int i = 0; i < kToolBarMenuSlots; ++i)
        EXPECT_TRUE(button.AddMenuItem(WString(u"Item"), 5000 + i, i == 3 ? -1 : i + 1, i == 0));
    EXPECT_FALSE(button.AddMenuItem(WString(u"One too many"), 6000, 30, false));
    EXPECT_EQ(button.FindMenuItem(5005).key, 6);
    EXPECT_EQ(button.FindMenuItem(5005).index, 5);
    EXPECT_EQ(button.FindMenuItem(-1).index, 3);  // the separator carries its key as command
    // Key -1 alone does not mean absent, since the separator has it too; the index one past the
    // last slot tells that nothing was found.
    EXPECT_EQ(button.FindMenuItem(7777).key, -1);
    EXPECT_EQ(button.FindMenuItem(7777).index, kToolBarMenuSlots);
    // Takes the item's key, not its command: key 2 is slot 1.
    EXPECT_TRUE(button.CheckMenuItem(2, true));
    EXPECT_TRUE(button.menuItems[1]->checked);
    EXPECT_FALSE(button.CheckMenuItem(99, true));

    // A release in the rightmost 15 pixels opens the menu and sends no command.
    std::vector<std::string> seen;
    bool openLook = false;
    // The hook acts as the user while the menu is up: it notes the entries and menuOpen, which
    // must be false again afterwards, and then cancels so that the click can end.
    SetTrackMenuHook([&](MenuTracker& t) {
        const Menu m = t.Current();
        for (int i = 0; i < m.GetMenuItemCount(); ++i) seen.push_back(U8(m.GetMenuString(uint32_t(i), MF_BYPOSITION)));
        openLook = button.menuOpen;
        t.Cancel();
    });
    // The button is 100 wide and starts at x 8, so bar x 103 is its own x 95, inside the last 15
    // pixels, which start at 85.
    gt::InjectMouse(&bar, WM_LBUTTONDOWN, {8 + 95, 20});
    gt::RunUntilIdle();
    gt::InjectMouse(&bar, WM_LBUTTONUP, {8 + 95, 20});
    gt::RunUntilIdle();
    EXPECT_EQ(seen.size(), size_t(kToolBarMenuSlots));
    EXPECT_TRUE(openLook);
    EXPECT_FALSE(button.menuOpen);
    EXPECT_TRUE(bar.commands.empty());
    EXPECT_EQ(button.state, 0);
    EXPECT_EQ(Window::GetCapture(), nullptr);
    // The press reached the bar in its own coordinates.
    ASSERT_FALSE(bar.mouse.empty());
    EXPECT_EQ(bar.mouse.front(), (Point{103, 20}));

    // Choosing an item sends its command to the bar, still without the button's click.
    SetTrackMenuHook([](MenuTracker& t) { t.Choose(5005); });
    Click(&bar, {8 + 90, 20});
    ASSERT_EQ(bar.commands.size(), 1u);
    EXPECT_EQ(bar.commands[0], 5005u);
    bar.commands.clear();

    // A click elsewhere toggles once and is sent; holding and repainting does not toggle again.
    Click(&bar, {20, 20});
    EXPECT_EQ(button.state, 1);
    ASSERT_EQ(bar.commands.size(), 1u);
    EXPECT_EQ(bar.commands[0], 301u);
    // Holds the press across three forced repaints. State stays 1 until the release, which changes
    // it to 0: the toggle belongs to the release, not to the press or to painting.
    gt::InjectMouse(&bar, WM_LBUTTONDOWN, {20, 20});
    gt::RunUntilIdle();
    for (int i = 0; i < 3; ++i) {
        button.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        gt::RunUntilIdle();
    }
    EXPECT_EQ(button.state, 1);
    EXPECT_EQ(Pixel(&button, 0, 5), GetSysColor(COLOR_3DDKSHADOW));  // still the pressed look
    gt::InjectMouse(&bar, WM_LBUTTONUP, {20, 20});
    gt::RunUntilIdle();
    EXPECT_EQ(button.state, 0);  // two clicks: raised again
    EXPECT_EQ(Pixel(&button, 0, 5), GetSysColor(COLOR_3DHILIGHT));

    // Keys go to the bar first.
    button.SetFocus();
    gt::InjectKey('A', true);
    gt::InjectKey('A', false);
    gt::RunUntilIdle();
    ASSERT_FALSE(bar.keys.empty());
    EXPECT_EQ(bar.keys.back(), uint32_t('A'));
}

// A bar that is a dialog, as the display windows' tool bars are: what its keys made it answer.
class DialogKeyBar : public Dialog {
public:
    DialogKeyBar() : Dialog(Bare()) {}
    bool OnHelp(const HelpInfo&) override {
        ++helps;
        return true;
    }
    bool OnCommand(uint32_t id, uint32_t, Window*) override {
        commands.push_back(id);
        return true;
    }
    int helps = 0;
    std::vector<uint32_t> commands;

private:
    // Static, because it runs before the base class is constructed, when the object's own members
    // do not exist yet. The template has no controls, so the test's button is the only one.
    static platform::modules::DialogTemplate Bare() {
        platform::modules::DialogTemplate t;
        t.style = WS_POPUP | WS_VISIBLE;
        t.cx = 200, t.cy = 40;
        return t;
    }
};

// The button has the focus and its parent is a dialog. A key answered both by way of the button
// and by the dialog itself would count 2.
TEST_F(ControlsTest, KeyOnAButtonOfADialogBarIsAnsweredOnce) {
    struct Case {
        const char* name;
        uint32_t vk;
        int helps;        // help requests the key made
        size_t commands;  // commands it sent the bar
    } cases[] = {
        {"F1", VK_F1, 1, 0},
        {"Escape", VK_ESCAPE, 0, 1},
        {"Enter", VK_RETURN, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogKeyBar dialogBar;
        ASSERT_TRUE(dialogBar.CreateModeless(&bar));
        ToolBarButton button;
        ASSERT_TRUE(button.Create(WString(u"Data"), WS_VISIBLE, {4, 4, 104, 30}, &dialogBar, 301, 2, 0));
        button.SetFocus();
        gt::RunUntilIdle();
        gt::InjectKey(c.vk, true);
        gt::InjectKey(c.vk, false);
        gt::RunUntilIdle();
        EXPECT_EQ(dialogBar.helps, c.helps);
        EXPECT_EQ(dialogBar.commands.size(), c.commands);
        // The button goes before its parent dialog, and the queue is emptied before both objects
        // leave scope.
        button.Destroy();
        dialogBar.Destroy();
        gt::RunUntilIdle();
    }
}

TEST_F(ControlsTest, CaptionThatDoesNotFitIsNotDrawn) {
    ToolBarButton narrow, wide;
    ASSERT_TRUE(narrow.Create(WString(u"A caption far too wide"), WS_VISIBLE, {8, 8, 60, 34}, &bar, 1, 0, 0));
    narrow.SetBitmaps(169, 0, 0, 0);
    ASSERT_TRUE(wide.Create(WString(u"Ok"), WS_VISIBLE, {70, 8, 160, 34}, &bar, 2, 0, 0));
    gt::RunUntilIdle();
    // Counts pixels of exactly the button text colour, leaving out 3 pixels at the edges for the
    // border. The narrow button is searched from x 20, past its bitmap, which takes x 2 to 17; the
    // wide one has no bitmap and is searched from 3.
    auto textPixels = [](Window& w, int fromX) {
        Bitmap b = w.Capture();
        int n = 0;
        for (int y = 3; y < b.Height() - 3; ++y)
            for (int x = fromX; x < b.Width() - 3; ++x) n += b.GetPixel(x, y) == GetSysColor(COLOR_BTNTEXT);
        return n;
    };
    EXPECT_EQ(textPixels(narrow, 20), 0);
    EXPECT_GT(textPixels(wide, 3), 0);
    // The bitmap is drawn all the same.
    EXPECT_EQ(Pixel(&narrow, 2 + 8, (narrow.GetClientRect().Height() - 16) / 2 + 7), RGB(0, 160, 0));
}

// Reading right to left, the bitmap stands at the right edge (x mirrored), the right way round.
TEST_F(ControlsTest, BitmapMirroredForRightToLeft) {
    // Set before the button is created, so its first paint is already mirrored, and put back once
    // painted, because the setting is shared and TearDown does not restore it.
    GetAppearanceManager().SetRightToLeft(true);
    ToolBarButton button;
    ASSERT_TRUE(button.Create(WString(u""), WS_VISIBLE, {8, 8, 108, 34}, &bar, 1, 0, 0));
    ASSERT_TRUE(button.SetBitmaps(169, 0, 0, 0));
    gt::RunUntilIdle();
    GetAppearanceManager().SetRightToLeft(false);
    // For a width of 100 the bitmap starts at x 82, so its columns 8 and 11 are read at 90 and 93.
    // Flipping the image would move the tip from column 11 to 4. Bar-left x 10, where column 8
    // stands when reading left to right, must not be green.
    const int w = button.GetClientRect().Width();
    const int top = (button.GetClientRect().Height() - 16) / 2;
    // The triangle points right: its tip (bitmap x 11) is green, its far left column (x 3) is not.
    EXPECT_EQ(Pixel(&button, w - 16 - 2 + 8, top + 7), RGB(0, 160, 0));
    EXPECT_EQ(Pixel(&button, w - 16 - 2 + 11, top + 7), RGB(0, 160, 0));
    EXPECT_NE(Pixel(&button, 2 + 8, top + 7), RGB(0, 160, 0));
}

TEST_F(ControlsTest, HeaderButtonMenuGroupsAndClicks) {
    CBtnMenu header;
    ASSERT_TRUE(header.Create(WString(u"Data"), WS_VISIBLE | BS_OWNERDRAW, {10, 10, 210, 30}, &bar, 1010));
    header.draggable = 0;
    // The last two arguments are the check mark and the group. Items of one group exclude each
    // other; the groups do not affect one another.
    EXPECT_TRUE(header.AddMenuItem(WString(u"By source"), 1031, true, 0));
    EXPECT_TRUE(header.AddMenuItem(WString(u"By run"), 1032, false, 0));
    EXPECT_TRUE(header.AddMenuItem(WString(u""), kMenuEntrySeparator, false, 0));
    EXPECT_TRUE(header.AddMenuItem(WString(u"Large"), 1038, true, 1));
    EXPECT_TRUE(header.AddMenuItem(WString(u"Small"), 1039, false, 1));
    for (int i = 5; i < kBtnMenuSlots; ++i) EXPECT_TRUE(header.AddMenuItem(WString(u"More"), 1100 + i, false, 2));
    EXPECT_FALSE(header.AddMenuItem(WString(u"Eleventh"), 1200, false, 2));

    // Takes the command here, not a key. Checking 1032 unchecks 1031, the other item of group 0;
    // 1039 then does the same to 1038 in group 1 and leaves 1032 checked.
    header.CheckMenuItem(1032);
    EXPECT_FALSE(header.menuItems[0]->checked);
    EXPECT_TRUE(header.menuItems[1]->checked);
    EXPECT_TRUE(header.menuItems[3]->checked);  // group 1 keeps its state
    header.CheckMenuItem(1039);
    EXPECT_FALSE(header.menuItems[3]->checked);
    EXPECT_TRUE(header.menuItems[4]->checked);
    EXPECT_TRUE(header.menuItems[1]->checked);

    // Over the arrow: the menu (separator for 2048, checks), no click.
    std::vector<uint32_t> states;
    int separators = 0;
    SetTrackMenuHook([&](MenuTracker& t) {
        const Menu m = t.Current();
        for (int i = 0; i < m.GetMenuItemCount(); ++i) {
            if (m.GetMenuItemID(i) == 0) ++separators;
            states.push_back(m.GetMenuState(uint32_t(i), MF_BYPOSITION) & MF_CHECKED);
        }
        t.Cancel();
    });
    // The header starts at x 10 and is 200 wide, so this is its own x 195; the later click at 60
    // is well clear of the arrow.
    Click(&bar, {10 + 195, 20});
    EXPECT_EQ(states.size(), size_t(kBtnMenuSlots));
    EXPECT_EQ(separators, 1);
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[1], MF_CHECKED);
    EXPECT_EQ(states[4], MF_CHECKED);
    EXPECT_TRUE(bar.commands.empty());
    // On the main part: a click.
    Click(&bar, {10 + 60, 20});
    ASSERT_EQ(bar.commands.size(), 1u);
    EXPECT_EQ(bar.commands[0], 1010u);
}

TEST_F(ControlsTest, HeaderBordersFlattenAfterThePointerLeaves) {
    CBtnMenu header;
    ASSERT_TRUE(header.Create(WString(u"Displays"), WS_VISIBLE | BS_OWNERDRAW, {10, 10, 210, 30}, &bar, 1011));
    header.AddMenuItem(WString(u"Large"), 1035, false, 1);
    gt::RunUntilIdle();
    // The border is sampled in row 1, two pixels into the main part, from the window's backing
    // image.
    const int mainLeft = header.MainStart();
    auto border = [&] { return header.GetBackingImage().GetPixel(mainLeft + 2, 1); };
    const COLORREF flat = border();
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {10 + 60, 20});
    gt::RunUntilIdle();
    EXPECT_EQ(border(), GetSysColor(COLOR_3DHILIGHT));
    // The pointer leaves; within one tick of 55 ms the border is flat again.
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {400, 150});
    gt::RunUntilIdle();
    // Leaving alone changes nothing yet: the border is still raised here and goes flat once the
    // tracking interval has run.
    EXPECT_EQ(border(), GetSysColor(COLOR_3DHILIGHT));
    gt::RunFor(kHotTrackMs);
    EXPECT_EQ(border(), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(flat, GetSysColor(COLOR_3DHILIGHT));
}

TEST_F(ControlsTest, GripDragDrawsXorLinesAndReportsTheRelease) {
    // The experiment bar holds the frame window, which holds the header above a tree.
    Bar frame;
    // The frame is the header's parent, so it, not the outer bar, records the move and any
    // command.
    CreateParams cp;
    cp.style = WS_CHILD | WS_VISIBLE;
    cp.parent = &bar;
    cp.rect = {0, 0, 300, 220};
    ASSERT_TRUE(frame.Create(cp));
    Control* tree = CreateControl(u"SysTreeView32", &frame, 1006, u"", WS_VISIBLE | WS_BORDER, 0, {0, 40, 300, 220});
    ASSERT_NE(tree, nullptr);
    CBtnMenu header;
    ASSERT_TRUE(header.Create(WString(u"Displays"), WS_VISIBLE | BS_OWNERDRAW, {0, 20, 300, 40}, &frame, 1011));
    ASSERT_TRUE(header.SetBitmaps(165, 0, 0, 0));
    gt::RunUntilIdle();
    const Bitmap before = bar.Capture();
    const Bitmap backing = bar.GetBackingImage();

    // Frame (8, 30) is (8, 10) in the header, on the grip at its left.
    gt::InjectMouse(&frame, WM_LBUTTONDOWN, {8, 30});
    gt::RunUntilIdle();
    EXPECT_TRUE(header.IsDragging());
    // The first move draws lines at 120 and 140, the second at 140 and 160. Drawing the same XOR
    // line twice restores what was there, so the old pair has to be drawn once more when the new
    // one appears; at 140 the two pairs meet.
    gt::InjectMouse(&frame, WM_MOUSEMOVE, {8, 120});
    gt::RunUntilIdle();
    gt::InjectMouse(&frame, WM_MOUSEMOVE, {8, 140});
    gt::RunUntilIdle();
    // Two lines at the pointer's y and 20 below, from x 4 to the bar's width - 6, over the tree.
    const Bitmap during = bar.Capture();
    const int y = 140;  // the frame sits at the bar's origin
    int changed = 0;
    for (int x = 4; x < bar.GetClientRect().Width() - 6; ++x) changed += during.GetPixel(x, y) != before.GetPixel(x, y);
    EXPECT_GT(changed, 200);
    EXPECT_NE(during.GetPixel(100, y + kHeaderLineGap), before.GetPixel(100, y + kHeaderLineGap));
    // Halfway between the lines nothing may change: they are two lines, not a filled band.
    EXPECT_EQ(during.GetPixel(100, y + 10), before.GetPixel(100, y + 10));
    const Point releaseScreen = frame.ClientToScreen(Point{8, 150});
    gt::InjectMouse(&frame, WM_LBUTTONUP, {8, 150});
    gt::RunUntilIdle();
    EXPECT_FALSE(header.IsDragging());
    ASSERT_EQ(frame.moves.size(), 1u);
    EXPECT_EQ(frame.moves[0].id, 1011u);
    EXPECT_EQ(frame.moves[0].screen, releaseScreen);
    EXPECT_TRUE(frame.commands.empty());  // no click
    // Nothing is left: the bar shows and holds exactly what it did before.
    const Bitmap after = bar.Capture();
    const Bitmap backingAfter = bar.GetBackingImage();
    ASSERT_EQ(after.GetSize(), before.GetSize());
    int diff = 0, backingDiff = 0;
    for (int yy = 0; yy < after.Height(); ++yy)
        for (int xx = 0; xx < after.Width(); ++xx) {
            diff += after.GetPixel(xx, yy) != before.GetPixel(xx, yy);
            // A line left only in the backing image could come back with a later repaint, so it is
            // counted apart from the shown picture.
            backingDiff += backingAfter.GetPixel(xx, yy) != backing.GetPixel(xx, yy);
        }
    EXPECT_EQ(backingDiff, 0);
    EXPECT_EQ(diff, 0);
}

TEST_F(ControlsTest, NumberEditFiltersTypedCharacters) {
    struct Case {
        const char* decimal;
        const char16_t* typed;
        bool noNegative;
        const char* result;
    };
    // With a comma as separator, 1.5,2,5 loses the point and the second comma: 15,25. In 1e5E6x-
    // the second exponent letter and the x are dropped, while the minus passes even at the end.
    // With noNegative both minus signs of -3- go. Backspace passes the filter and deletes the 3 of
    // 12,3 before the 4 arrives.
    const Case cases[] = {
        {",", u"1.5,2,5", false, "15,25"}, {".", u"1.5,2.5", false, "1.525"}, {".", u"1e5E6x-", false, "1e56-"},
        {".", u"--3", false, "--3"},       {".", u"-3-", true, "3"},          {",", u"12,3\b4", false, "12,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.typed));
        platform::LocaleInfo loc;
        loc.decimalSeparator = WString(c.decimal).ToU16();
        platform::SetUserLocale(loc);
        NumberEdit edit;
        edit.noNegative = c.noNegative;
        ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, {8, 8, 200, 30}, &bar, 500));
        edit.GetWindow()->SetFocus();
        // One character at a time, because what is allowed depends on the text already there, such
        // as an earlier separator.
        for (const char16_t* p = c.typed; *p; ++p) {
            gt::InjectChar(*p);
            gt::RunUntilIdle();
        }
        EXPECT_EQ(U8(edit.GetWindow()->GetText()), c.result);
    }
    // Typing over the selected separator replaces it; program-set text is not filtered.
    platform::LocaleInfo point;
    platform::SetUserLocale(point);
    NumberEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, {8, 8, 200, 30}, &bar, 501));
    edit.GetWindow()->SetText(u"1.5abc");
    EXPECT_EQ(U8(edit.GetWindow()->GetText()), "1.5abc");
    edit.GetWindow()->SetText(u"1.5");
    edit.GetWindow()->SetFocus();
    edit.GetWindow()->Send(EM_SETSEL, 1, 2);
    gt::InjectChar(u'.');
    gt::RunUntilIdle();
    EXPECT_EQ(U8(edit.GetWindow()->GetText()), "1.5");
    // Caret after the last character with nothing selected: a second separator is refused and the
    // text stays 1.5.
    edit.GetWindow()->Send(EM_SETSEL, 3, 3);
    gt::InjectChar(u'.');
    gt::RunUntilIdle();
    EXPECT_EQ(U8(edit.GetWindow()->GetText()), "1.5");
}

}  // namespace
