// Menus: item operations by command and position, tracked popups (keys, mnemonics, the test hook,
// RETURNCMD), timers that keep running while a menu is open, accelerators.
#include <gtest/gtest.h>

#include "frames_support.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;

namespace {

class MenuTest : public ::testing::Test {
protected:
    void TearDown() override { ResetLoop(); }
};

// The owner of tracked menus: notes WM_INITMENUPOPUP and WM_COMMAND.
class Owner : public Window {
public:
    std::vector<uint32_t> commands;
    int initPopups = 0;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_COMMAND) commands.push_back(uint32_t(LOWORD(wp)));
        if (msg == WM_INITMENUPOPUP) ++initPopups;
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {50, 50, 350, 250};
        return Create(cp);
    }
};

TEST_F(MenuTest, ItemsByCommandAndPosition) {
    Menu bar = Menu::Load(Res(), 128);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar.IsBar());
    EXPECT_EQ(bar.GetMenuItemCount(), 3);
    EXPECT_EQ(bar.GetMenuItemID(0), kMenuNoItem);  // a popup
    Menu file = bar.GetSubMenu(0);
    EXPECT_EQ(file.GetMenuItemID(1), ID_FILE_SAVE);
    EXPECT_EQ(file.GetMenuItemID(2), 0u);  // separator
    EXPECT_EQ(Menu::FromHandle(file.Handle()), file);

    // By command, found in any popup below.
    EXPECT_EQ(bar.CheckMenuItem(kStop, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(bar.CheckMenuItem(kStop, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(bar.EnableMenuItem(kStart, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(bar.GetMenuState(kStart, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(bar.EnableMenuItem(99999, MF_BYCOMMAND), kMenuNoItem);
    // A popup entry greyed by its position.
    bar.EnableMenuItem(2, MF_BYPOSITION | MF_GRAYED);
    EXPECT_EQ(bar.GetMenuState(2, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);

    Menu run = bar.GetSubMenu(1);
    ASSERT_TRUE(run.InsertMenu(kStop, MF_BYCOMMAND, 500, u"&Pause"));
    EXPECT_EQ(run.GetMenuItemID(1), 500u);
    ASSERT_TRUE(run.InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, {}));
    EXPECT_EQ(run.GetMenuItemID(0), 0u);
    ASSERT_TRUE(run.ModifyMenu(500, MF_BYCOMMAND | MF_CHECKED, 501, u"&Hold"));
    EXPECT_EQ(run.GetMenuString(501, MF_BYCOMMAND), u"&Hold");
    EXPECT_EQ(run.GetMenuState(501, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    ASSERT_TRUE(run.DeleteMenu(0, MF_BYPOSITION));
    ASSERT_TRUE(run.DeleteMenu(501, MF_BYCOMMAND));
    EXPECT_EQ(run.GetMenuItemCount(), 5);
    EXPECT_FALSE(run.DeleteMenu(501, MF_BYCOMMAND));

    // Texts into a caller's buffer: at most room - 1 characters and a closing 0.
    std::u16string longText(1500, u'x');
    Menu popup = Menu::CreatePopupMenu();
    popup.AppendMenu(MF_STRING, 7, longText);
    char16_t buf[kMenuStringRoom];
    EXPECT_EQ(popup.GetMenuString(7, buf, kMenuStringRoom, MF_BYCOMMAND), 1023);
    EXPECT_EQ(buf[1023], 0);
    char16_t small[4];
    EXPECT_EQ(popup.GetMenuString(0, small, 4, MF_BYPOSITION), 3);
    EXPECT_EQ(std::u16string(small), u"xxx");

    // Deleting a popup item frees the popup; removing keeps it.
    Menu sub = Menu::CreatePopupMenu();
    uint32_t subHandle = sub.Handle();
    popup.AppendPopup(MF_STRING, sub, u"&Sub");
    sub = Menu();
    EXPECT_TRUE(popup.RemoveMenu(1, MF_BYPOSITION));
    EXPECT_FALSE(Menu::FromHandle(subHandle));  // the last reference went with the item
    Menu sub2 = Menu::CreatePopupMenu();
    popup.AppendPopup(MF_STRING, sub2, u"&Sub");
    EXPECT_TRUE(popup.DeleteMenu(1, MF_BYPOSITION));
    EXPECT_FALSE(Menu::FromHandle(sub2.Handle()));
}

TEST_F(MenuTest, ReturnCmdAnswersTheScriptedCommandSendsNoneAndTimersKeepRunning) {
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    Owner owner;
    ASSERT_TRUE(owner.Make());
    int ticks = 0;
    uintptr_t timer = SetTimer(10, [&](uintptr_t) { ++ticks; });
    Menu m = Menu::Load(Res(), 300).GetSubMenu(0);
    int ticksWhileOpen = 0;
    SetTrackMenuHook([&](MenuTracker& t) {
        EXPECT_TRUE(IsTrackingMenu());
        gt::RunFor(100);
        ticksWhileOpen = ticks;
        t.Choose(402);
    });
    Point at = owner.ClientToScreen(Point{10, 10});
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, &owner), 402u);
    EXPECT_GE(ticksWhileOpen, 9);
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_EQ(owner.initPopups, 1);
    EXPECT_FALSE(IsTrackingMenu());
    // Without RETURNCMD the owner gets the command.
    EXPECT_EQ(TrackPopupMenu(m, 0, at.x, at.y, &owner), 1u);
    EXPECT_EQ(owner.commands, std::vector<uint32_t>{402});
    KillTimer(timer);
    owner.Destroy();
}

TEST_F(MenuTest, KeysAndMnemonicsChoose) {
    Owner owner;
    ASSERT_TRUE(owner.Make());
    Menu m = Menu::Load(Res(), 300).GetSubMenu(0);
    struct Case {
        std::vector<uint32_t> keys;  // virtual keys; letters are typed as characters
        uint32_t expected;
    };
    const Case cases[] = {
        {{VK_DOWN, VK_RETURN}, 401},
        {{VK_DOWN, VK_DOWN, VK_RETURN}, 402},
        // Up from nothing wraps to the last item ("Dimmed"), then "More": Enter on a popup only opens it.
        {{VK_UP, VK_UP, VK_RETURN}, 0},
        {{'B'}, 402},
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, 403},  // the separator is skipped
        {{'M', 'G'}, 403},
        {{'D'}, 0},  // a grey item is not chosen
        {{VK_ESCAPE}, 0},
        {{'M', VK_ESCAPE, VK_ESCAPE}, 0},
    };
    Point at = owner.ClientToScreen(Point{10, 10});
    for (const Case& c : cases) {
        SetTrackMenuHook([&](MenuTracker& t) {
            for (uint32_t k : c.keys) {
                if (k >= 'A' && k <= 'Z')
                    gt::InjectChar(char16_t(k + 32));
                else {
                    gt::InjectKey(k, true);
                    gt::InjectKey(k, false);
                }
                gt::RunUntilIdle();
            }
            // Anything still open is closed so that the case ends.
            if (IsTrackingMenu() && t.PopupWindow()) t.Cancel();
        });
        EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, &owner), c.expected) << c.keys.size() << " keys";
    }
    owner.Destroy();
}

TEST_F(MenuTest, MouseChoosesAndAClickElsewhereCancels) {
    Owner owner;
    ASSERT_TRUE(owner.Make());
    Menu m = Menu::Load(Res(), 300).GetSubMenu(0);
    Point at = owner.ClientToScreen(Point{10, 10});
    for (int button : {0, 1}) {
        SetTrackMenuHook([&](MenuTracker& t) {
            Window* w = t.PopupWindow();
            gt::InjectMouse(w, WM_MOUSEMOVE, {20, 5 + 18 + 9});  // the second item
            gt::InjectMouse(w, button ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, {20, 5 + 18 + 9});
            gt::InjectMouse(w, button ? WM_RBUTTONUP : WM_LBUTTONUP, {20, 5 + 18 + 9});
            gt::RunUntilIdle();
            if (IsTrackingMenu()) t.Cancel();
        });
        // The right button chooses only with TPM_RIGHTBUTTON.
        EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, &owner), button ? 0u : 402u);
        EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, &owner), 402u);
    }
    SetTrackMenuHook([&](MenuTracker& t) {
        gt::InjectMouse(t.PopupWindow(), WM_LBUTTONDOWN, {-30, -30});
        gt::RunUntilIdle();
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, &owner), 0u);
    owner.Destroy();
}

// A click on a menu does not take the activation: the owner stays active while the menu is up and after
// it closed, so a dialog its command opens has an owner to give the activation (and the keys) back to.
TEST_F(MenuTest, AClickedMenuLeavesItsOwnerActive) {
    Owner owner;
    ASSERT_TRUE(owner.Make());
    owner.SetActive();
    Menu m = Menu::Load(Res(), 300).GetSubMenu(0);
    const Point at = owner.ClientToScreen(Point{10, 10});
    Window* activeWhileUp = nullptr;
    SetTrackMenuHook([&](MenuTracker& t) {
        Window* w = t.PopupWindow();
        gt::InjectMouse(w, WM_MOUSEMOVE, {20, 5 + 18 + 9});
        gt::InjectMouse(w, WM_LBUTTONDOWN, {20, 5 + 18 + 9});
        activeWhileUp = Window::GetActive();
        gt::InjectMouse(w, WM_LBUTTONUP, {20, 5 + 18 + 9});
        gt::RunUntilIdle();
        if (IsTrackingMenu()) t.Cancel();
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, &owner), 402u);
    EXPECT_EQ(activeWhileUp, &owner);
    EXPECT_EQ(Window::GetActive(), &owner);
    owner.Destroy();
}

// A question that comes up inside a menu's loop (a name being typed ends when the menu takes the keyboard, and
// asks) ends the menu: it is off the screen and no longer holds the mouse while the question waits, and it
// chooses nothing afterwards, with no further key or click.
TEST_F(MenuTest, AQuestionThatComesUpInsideAMenusLoopEndsTheMenu) {
    Owner owner;
    ASSERT_TRUE(owner.Make());
    owner.SetActive();
    Menu m = Menu::Load(Res(), 300).GetSubMenu(0);
    const Point at = owner.ClientToScreen(Point{10, 10});
    bool heldBefore = false, shownMeanwhile = true, capturedMeanwhile = true;
    int answer = 0;
    SetTrackMenuHook([&](MenuTracker& t) {
        Window* popup = t.PopupWindow();
        heldBefore = Window::GetCapture() == popup;
        SetModalDialogHook([&](Dialog& question) {
            shownMeanwhile = popup->IsVisible();
            capturedMeanwhile = Window::GetCapture() != nullptr;
            question.EndDialog(IDOK);
        });
        answer = MessageBox(&owner, u"Rename every one?", u"Question", MB_OKCANCEL);
        SetModalDialogHook(nullptr);
        // Without the menu's end the loop would wait for the person: Esc, as the person would press it.
        if (popup->IsWindow() && popup->IsVisible()) popup->Post(WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, &owner), 0u);
    SetTrackMenuHook(nullptr);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(heldBefore);
    EXPECT_FALSE(shownMeanwhile) << "the menu stayed on the screen over the question";
    EXPECT_FALSE(capturedMeanwhile) << "a window beneath the question held the mouse";
    EXPECT_FALSE(IsTrackingMenu());
    owner.Destroy();
}

TEST_F(MenuTest, AcceleratorsMatchKeyAndModifiers) {
    AcceleratorTable t = AcceleratorTable::Load(Res(), 128);
    ASSERT_FALSE(t.IsEmpty());
    Msg m;
    m.message = WM_KEYDOWN;
    m.wParam = 'S';
    EXPECT_EQ(t.Match(m), 0u);  // Ctrl is part of the entry
    gt::InjectKey(VK_LCONTROL, true);
    EXPECT_EQ(t.Match(m), ID_FILE_SAVE);
    m.wParam = VK_F1 + 4;
    EXPECT_EQ(t.Match(m), 0u);  // F5 without Ctrl only
    gt::InjectKey(VK_LCONTROL, false);
    EXPECT_EQ(t.Match(m), kStart);
    gt::RunUntilIdle();
}

}  // namespace
