// The window base: placing, frames, the owner chain of modal windows, and the focus moves by keys.
#include <gtest/gtest.h>

#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

class FwWindow : public fwtest::UiTest {};

bool SameRect(const GuiRect& a, const GuiRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A focusable button-like field.
TextField* Field(GuiWindow& w, uint16_t id, GuiRect r, bool focusable = true) {
    // The new field is returned so that a caller can go on to set disabled on it.
    auto* f = new TextField(r, id, 0, u"x", uint16_t(kFieldHorizontal | (focusable ? kFieldFocusable : 0)), &w.canvas);
    w.AddControl(f);
    return f;
}

// An axis that is too long is cut about its centre: 400 wide at 0 has its centre at 200, and 320
// about that starts at 200 - 160 = 40. An axis that fits keeps its position, as y does in the
// first case.
TEST_F(FwWindow, SetRectKeepsTheCentreOfWhatIsTooLarge) {
    const struct {
        GuiRect in, want;
    } cases[] = {
        {{0, 0, 400, 100}, {40, 0, 320, 100}},
        {{10, 20, 100, 300}, {10, 50, 100, 240}},
        {{-20, -10, 500, 260}, {70, 0, 320, 240}},
        {{5, 6, 320, 240}, {5, 6, 320, 240}},
    };
    for (const auto& c : cases) {
        GuiWindow w;
        ASSERT_TRUE(w.Create(c.in, false));
        EXPECT_TRUE(SameRect(w.rect, c.want)) << c.in.x << "," << c.in.width << " -> " << w.rect.x << "," << w.rect.y
                                              << "," << w.rect.width << "," << w.rect.height;
    }
}

// Style 1 takes one pixel from each side. Style 2 takes five from left, right and top and none
// from the bottom, so 200 by 100 becomes 190 by 95. A title or an icon takes one font height more
// off the top.
TEST_F(FwWindow, TheClientAreaFollowsTheFrameStyleAndTheTitleBar) {
    const int fh = ScreenCanvas().GetFontHeight();
    const struct {
        int style;
        const char16_t* title;
        uint16_t icon;
        GuiRect want;
    } cases[] = {
        {0, u"", 0, {20, 30, 200, 100}},
        {1, u"", 0, {21, 31, 198, 98}},
        {2, u"", 0, {25, 35, 190, 95}},
        {2, u"", 5, {25, int16_t(35 + fh), 190, int16_t(95 - fh)}},
        {2, u"Title", 0, {25, int16_t(35 + fh), 190, int16_t(95 - fh)}},
    };
    for (const auto& c : cases) {
        GuiWindow w;
        // Style, title and icon have to be set before Create, which works out the client area from
        // them.
        w.frameStyle = c.style;
        w.title = c.title;
        w.icon = c.icon;
        ASSERT_TRUE(w.Create({20, 30, 200, 100}, true));
        EXPECT_TRUE(SameRect(w.client, c.want)) << c.style << " icon " << c.icon;
    }
}

class Refusing : public GuiWindow {
    bool OnCreate() override { return false; }
};

TEST_F(FwWindow, CreateFailsThroughOnCreateAndChangesNothingElse) {
    Refusing w;
    EXPECT_FALSE(w.Create({0, 0, 400, 100}, true));
    // Create was asked for a modal window, yet the flag stays 0 after the refusal.
    EXPECT_EQ(w.modal, 0);
    // SetRect would have cut the 400 to 320, so the width as passed in shows how far Create got.
    EXPECT_EQ(w.rect.width, 400);  // SetRect was not reached
}

TEST_F(FwWindow, FramesWithAndWithoutTitleBar) {
    ShowBase();
    GuiWindow a, b, c, d;
    a.frameStyle = 1;
    b.frameStyle = 2;
    c.frameStyle = 2;
    c.title = u"Sensors";
    d.frameStyle = 2;
    // An icon without a title is enough to get a title bar.
    d.icon = 1007;
    ASSERT_TRUE(a.Create({4, 4, 150, 100}, true));
    ASSERT_TRUE(b.Create({166, 4, 150, 100}, true));
    ASSERT_TRUE(c.Create({4, 112, 150, 100}, true));
    ASSERT_TRUE(d.Create({166, 112, 150, 100}, true));
    for (GuiWindow* w : {&a, &b, &c, &d}) {
        w->DrawFrame();
        // Filling the client area makes its edges visible in the golden, so a wrong client
        // rectangle shows as well as a wrong frame.
        w->canvas.SetPenColor(1);
        w->canvas.FillRect(w->GetClientRect());
    }
    EXPECT_TRUE(ScreenMatches("frames"));
}

TEST_F(FwWindow, ShowAndEndModalWalkTheOwnerChain) {
    ShowBase();
    GuiWindow popup;
    ASSERT_TRUE(popup.Create({10, 10, 100, 50}, true));
    // Create alone gives no owner. Show sets it to the window that was current, and EndModal needs
    // it to know where to return.
    EXPECT_FALSE(popup.EndModal(3)) << "not shown: no owner";
    popup.Show();
    EXPECT_EQ(CurrentWindow(), &popup);
    EXPECT_EQ(popup.owner, &base);
    // Removes what Show posted, so that the two events counted below come from EndModal.
    Drain();
    ASSERT_TRUE(popup.EndModal(7));
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_EQ(popup.result, 7);
    EXPECT_EQ(popup.owner, nullptr);
    EXPECT_EQ(popup.modal, 0);
    const std::vector<GuiEvent> posted = Drain();
    ASSERT_EQ(posted.size(), 2u);
    // The order matters: the loop of the popup ends on the first event and leaves the repaint for
    // the owner.
    EXPECT_EQ(posted[0].type, kEventEndLoop);
    EXPECT_EQ(posted[1].type, kEventRepaint);
}

TEST_F(FwWindow, ShowInstallsTheMenuAndResetsThePointerHideAsksTheFocusedControl) {
    struct Sticky : TextField {
        using TextField::TextField;
        bool CanLoseFocus() override { return false; }
    };
    struct Answering : GuiWindow {
        bool OnActivate() override { return false; }
    } w;
    w.menu = new GuiMenu;
    // Any icon other than the default will do; it makes the reset in Show visible.
    App().SetPointerIcon(1205);
    ASSERT_TRUE(w.Create({0, 0, 320, 200}, false));
    // A false from OnActivate does not stop Show: the menu, the pointer and the repaint checked
    // next are still done.
    EXPECT_FALSE(w.Show()) << "OnActivate's answer";
    EXPECT_EQ(App().softKeyBar.menu, w.menu);
    EXPECT_EQ(App().pointerIcon, kDefaultPointerIcon);
    EXPECT_EQ(Drain().back().type, kEventRepaint);
    w.AddControl(new Sticky({0, 0, 20, 10}, 1, 0, u"x", kFieldFocusable, &w.canvas));
    w.SetFocus(1);
    // The refusal is just reported. The window is hidden all the same, as the next two checks
    // show, so callers must not read false as "still visible".
    EXPECT_FALSE(w.Hide()) << "the focused control does not let go";
    EXPECT_EQ(CurrentWindow(), nullptr);
    EXPECT_EQ(w.visible, 0);
}

TEST_F(FwWindow, PrintingSetsTheRectAndDrawsWhileBusy) {
    struct Busy : GuiWindow {
        int idles = 0, draws = 0;
        void Draw() override { ++draws; }
        void OnIdle() override { ++idles; }
        // Busy for idles 0 to 3, which makes PrintPage call OnIdle four times before it can
        // finish.
        bool IsBusy() override { return idles < 4; }
    } w;
    w.Create({0, 0, 100, 100}, false);
    // The print rectangle passes through the same limit as a window's: 640 wide becomes 320.
    EXPECT_EQ(w.BeginPrint({0, 0, 640, 480}, false), 1);
    EXPECT_EQ(w.printing, 1);
    EXPECT_EQ(w.rect.width, 320);
    EXPECT_FALSE(w.PrintPage(1));
    EXPECT_EQ(w.draws, 1);
    EXPECT_EQ(w.idles, 4);
    w.EndPrint();
    EXPECT_EQ(w.printing, 0);
}

TEST_F(FwWindow, NoticesPassFromAModalWindowToItsOwner) {
    struct Owner : GuiWindow {
        int heard = 0;
        bool OnRecordingStarted() override { return ++heard, true; }
        bool OnStorageDetached() override { return ++heard, false; }
    } owner;
    owner.Create({0, 0, 320, 200}, false);
    owner.Show();
    // The qualified call goes past the override to the default in GuiWindow, so heard does not
    // count it.
    EXPECT_FALSE(owner.GuiWindow::OnRecordingStarted()) << "not modal: the modal flag";
    GuiWindow popup;
    popup.Create({10, 10, 100, 50}, true);
    popup.Show();
    EXPECT_TRUE(popup.OnRecordingStarted());
    // The popup is modal, so its own flag would answer true; false shows that the owner's answer
    // is passed back.
    EXPECT_FALSE(popup.OnStorageDetached());
    EXPECT_FALSE(popup.OnRecordingStopped()) << "the owner's default answers its own modal flag";
    // Two of the notices reach the overrides; OnRecordingStopped has none in Owner.
    EXPECT_EQ(owner.heard, 2);
}

TEST_F(FwWindow, SequentialFocusWrapsAndSkipsWhatCannotTakeIt) {
    GuiWindow w;
    Field(w, 1, {0, 0, 10, 10});
    Field(w, 2, {20, 0, 10, 10});
    Field(w, 3, {40, 0, 10, 10}, false);  // not focusable
    Field(w, 4, {60, 0, 10, 10})->disabled = 1;
    // Right from 2 meets 3 and 4, can use neither, and wraps to 1. Left from 1 wraps to 4, passes
    // 4 and 3, and ends at 2.
    const struct {
        uint16_t from;
        int direction;
        uint16_t want;
    } cases[] = {
        {1, kFocusLeft, 2},   // wraps past the disabled and the unfocusable child
        {2, kFocusRight, 1},  // the same forwards
        {1, kFocusRight, 2},
        {9, kFocusRight, 2},  // a missing id starts at the first child
    };
    for (const auto& c : cases) EXPECT_EQ(w.children.NextFocus(c.from, c.direction, true), c.want) << c.from;

    GuiWindow lone;
    Field(lone, 1, {0, 0, 10, 10});
    Field(lone, 2, {20, 0, 10, 10})->disabled = 1;
    EXPECT_EQ(lone.children.NextFocus(1, kFocusLeft, true), 1) << "the only candidate keeps the focus";
    // With no children the answer is 0, the id that stands for no focus.
    EXPECT_EQ(GuiWindow().children.NextFocus(5, kFocusLeft, true), 0);
}

TEST_F(FwWindow, SpatialFocusTakesTheNearestAndTheLaterOfEqualOnes) {
    // The centre of the reference is (50, 105). Above it, (10, 5) and (90, 5) are equally far, so
    // the later child wins. Below it, (50, 125) is nearer than (50, 145).
    GuiWindow w;
    Field(w, 1, {0, 0, 20, 10});     // above left, centre dx 40
    Field(w, 2, {80, 0, 20, 10});    // above right, dx 40: the later of the two
    Field(w, 3, {40, 100, 20, 10});  // the reference
    Field(w, 4, {40, 140, 20, 10});  // below, far
    Field(w, 5, {45, 120, 10, 10});  // below, near
    Field(w, 6, {0, 100, 20, 10})->disabled = 1;
    EXPECT_EQ(w.children.NextFocus(3, kFocusAbove, false), 2);
    EXPECT_EQ(w.children.NextFocus(3, kFocusBelow, false), 5);
    // Child 6 is level with the reference and much nearer, but disabled. Child 1 is then the one
    // left with its centre further left.
    EXPECT_EQ(w.children.NextFocus(3, kFocusLeft, false), 1) << "the disabled neighbour is no candidate";
    EXPECT_EQ(w.children.NextFocus(2, kFocusRight, false), 2) << "none: the focus stays";
}

TEST_F(FwWindow, PointerLookupsTellDisabledControlsApart) {
    GuiWindow w;
    Field(w, 7, {0, 0, 10, 10})->disabled = 1;
    Field(w, 8, {0, 0, 20, 20});
    // IndexAtPoint returns a position in the list and counts disabled controls; FindAtPoint
    // returns an id and passes over them to the enabled one underneath.
    EXPECT_EQ(w.children.IndexAtPoint(5, 5), 0);
    EXPECT_EQ(w.children.FindAtPoint(5, 5), 8);
    EXPECT_EQ(w.children.IndexAtPoint(20, 5), -1) << "the right edge is outside";
    // A miss is 0xFFFF here but -1 from IndexAtPoint, so the two results need different checks.
    EXPECT_EQ(w.children.IndexOfId(9), 0xFFFF);
}

// Mode 1 keeps the focus and reports Esc as not handled. Mode 2 drops the focus and makes the
// children plain. Mode 3 moves the focus to defaultFocusId, and the child that loses it turns
// plain.
TEST_F(FwWindow, EscActsByFocusMode) {
    const struct {
        int mode;
        bool answer;
        uint16_t focus;
        int32_t states[3];
    } cases[] = {
        {1, false, 1, {kStateFocused, kStateNormal, kStateNormal}},
        {2, true, 0, {kStatePlain, kStatePlain, kStatePlain}},
        {3, true, 2, {kStatePlain, kStateNormal, kStateNormal}},
    };
    for (const auto& c : cases) {
        fwtest::RecordingWindow w;
        w.Create({0, 0, 320, 200}, false);
        w.Show();
        for (uint16_t id = 1; id <= 3; ++id) Field(w, id, {int16_t(id * 30), 0, 20, 10});
        w.defaultFocusId = 2;
        w.SetFocus(1);
        w.children.items[0]->SetState(kStateFocused);  // mode 3 leaves the state to the window
        w.focusMode = c.mode;
        EXPECT_EQ(w.OnKeyUp(kKeyEsc), c.answer) << c.mode;
        EXPECT_EQ(w.focusId, c.focus) << c.mode;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.children.items[size_t(i)]->state, c.states[i]) << c.mode << " " << i;
        // The window ends with this turn of the loop, so it must not stay current.
        CurrentWindow() = nullptr;
    }
}

TEST_F(FwWindow, FocusModeTwoArmsTheInactivityTimeout) {
    ShowBase();
    Field(base, 1, {0, 0, 20, 10});
    // Cleared first, so that the value checked below can only come from SetFocus.
    App().SetInactivityTimeout(0);
    base.SetFocus(1);
    EXPECT_EQ(App().inactivityTimeout, kFocusTimeoutMs);
}

TEST_F(FwWindow, EnterWithNothingFocusedFocusesTheDefaultOrTheFirstChild) {
    ShowBase();
    Field(base, 4, {0, 0, 20, 10});
    Field(base, 5, {30, 0, 20, 10});
    EXPECT_FALSE(base.OnKeyUp(kKeyLeft)) << "nothing focused: only Enter acts";
    EXPECT_TRUE(base.OnKeyUp(kKeyEnter));
    // No default is set yet, so Enter falls back to the first child, id 4.
    EXPECT_EQ(base.focusId, 4);
    EXPECT_EQ(base.children.items[0]->state, kStateFocused);
    base.SetFocus(0);  // mode 2: the focus goes
    // A default other than the first child tells the two rules apart.
    base.defaultFocusId = 5;
    EXPECT_TRUE(base.OnKeyUp(kKeyEnter));
    EXPECT_EQ(base.focusId, 5);
}

TEST_F(FwWindow, KeysMoveTheFocusAndHandledKeysMarkTheWindowModified) {
    ShowBase();
    Field(base, 1, {0, 0, 20, 10});
    Field(base, 2, {0, 40, 20, 10});
    base.SetFocus(1);
    // The focus moves on the release of an arrow key.
    EXPECT_TRUE(base.OnKeyUp(kKeyDown));
    EXPECT_EQ(base.focusId, 2);
    EXPECT_TRUE(base.OnKeyUp(kKeyDown)) << "nothing below: the focus stays, handled";
    EXPECT_EQ(base.modified, 0) << "focus moves change no data";
    // The focused field handles this key-down, and that is what marks the window as modified and
    // sets saveState.
    EXPECT_TRUE(base.OnKeyDown(kKeyEnter, 0));
    EXPECT_EQ(base.modified, 1);
    EXPECT_EQ(base.saveState, 1);
}

}  // namespace
