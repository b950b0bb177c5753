// Popups run modally through the real loop and answered by the keys a user would press: the buttons as
// soft keys, Esc and Enter; heights and placement; text and number entry; the progress bar; the message
// boxes and their looks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Keys and characters sent before a popup opens wait in the event queue, and the popup's own loop
// then reads them. Many tests below therefore press first and call DoModal second; those that must
// look at an open popup use host.onIdle.
class FwPopup : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
    }
    static void Keys(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) Press(k);
    }
    static void Type(const char16_t* s) {
        for (; *s; ++s) Post(kEventCharacter, uint16_t(*s));
    }
    // Copies the whole frame buffer, so a later drawing can be compared with an earlier one.
    static std::vector<uint8_t> Screen() { return {FrameBuffer(), FrameBuffer() + kLcdBytes}; }
    static int F5() { return GetFontHeightById(5); }
    static int Bars() { return SoftKeyBar::GetHeight(); }
};

// The button bits are 1 OK, 2 Yes, 4 No and 8 Cancel, so 9 is OK with Cancel and 6 is Yes with No.
// Soft keys count the buttons present: with 9 the second key answers 8. Esc prefers Cancel, then
// No, then a lone button; Enter takes OK, then Yes.
TEST_F(FwPopup, ButtonsAnswerBySoftKeyEscAndEnter) {
    const uint16_t F1 = kKeyMenu1, F2 = kKeyMenu1 + 1, F3 = kKeyMenu1 + 2, F4 = kKeyMenu1 + 3;
    const struct {
        uint16_t bits;
        uint16_t key;
        int16_t want;
    } cases[] = {
        {9, F1, 1},       {9, F2, 8},  {9, kKeyEsc, 8}, {9, kKeyEnter, 1}, {6, kKeyEsc, 4}, {6, kKeyEnter, 2},
        {6, F1, 2},       {6, F2, 4},  {1, kKeyEsc, 1}, {1, kKeyEnter, 1}, {2, kKeyEsc, 2}, {8, kKeyEnter, 0},
        {14, kKeyEsc, 8}, {14, F3, 8}, {15, F1, 1},     {15, F2, 2},       {15, F3, 4},     {15, F4, 8},
    };
    for (const auto& c : cases) {
        const std::string name = "bits " + std::to_string(c.bits) + " key " + std::to_string(c.key);
        Press(c.key);
        // Enter with Cancel only is handled but chooses nothing: Esc ends the popup then.
        if (c.want == 0) Press(kKeyEsc);
        MessagePopup p(u"Text", c.bits, 0);
        const int16_t got = p.DoModal();
        // A wanted 0 marks the case where the key chooses nothing; the Esc pressed after it then
        // answers Cancel, 8.
        EXPECT_EQ(got, c.want == 0 ? 8 : c.want) << name;
        EXPECT_EQ(CurrentWindow(), &base) << name;
        // The soft keys must belong to the base window again, not to the popup that has gone.
        EXPECT_EQ(App().softKeyBar.menu, base.menu) << name;
        // Empties the queue, so that nothing left over from this case can answer the next popup.
        Drain();
    }
}

TEST_F(FwPopup, SoftKeysAreMadeInTheOrderOkYesNoCancel) {
    const struct {
        uint16_t bits;
        std::vector<uint16_t> ids;
    } cases[] = {{15, {1, 2, 4, 8}}, {12, {4, 8}}, {9, {1, 8}}, {0, {}}};
    for (const auto& c : cases) {
        MessagePopup p(u"", c.bits, 0);
        // Builds the popup without running its loop, which is enough to look at its soft keys.
        ASSERT_TRUE(p.Create({0, 0, 320, 80}, true));
        std::vector<uint16_t> ids;
        // A popup without buttons may have no menu at all; the list then stays empty, as the last
        // case expects.
        if (p.menu)
            for (const GuiMenuItem& item : p.menu->items) ids.push_back(item.id);
        EXPECT_EQ(ids, c.ids) << c.bits;
    }
    MessagePopup p(u"", 15, 0);
    p.Create({0, 0, 320, 80}, true);
    EXPECT_EQ(p.menu->items[0].text, GetUiText(texts::kTextOk));
    EXPECT_EQ(p.menu->items[3].text, GetUiText(texts::kTextCancel));
}

TEST_F(FwPopup, HeightsAndPlacementAboveTheSoftKeyBar) {
    // The height left between the status bar at the top and the soft key bar at the bottom, which
    // no popup may exceed.
    const int room = kLcdHeight - Bars() - LoggerApp::StatusBarHeight();
    // n whole lines of font 5 with the frame above and the text box's margins and insets.
    auto lines = [](int n) { return n * F5() + 5 + 2 * 5 + 2 * 2; };
    std::u16string wrapped;
    // 225 characters without a line feed, so the number of lines can come only from wrapping at
    // the box's width.
    for (int i = 0; i < 45; ++i) wrapped += u"word ";
    const struct {
        const char* name;
        std::u16string message;
        uint16_t icon;
        int want;
    } cases[] = {
        {"no line feed: four lines of font 5", u"one line", 0, 4 * F5()},
        {"three line feeds: four whole lines", u"a\nb\nc\nd", 0, lines(4)},
        {"five line feeds: six whole lines", u"1\n2\n3\n4\n5\n6", 0, lines(6)},
        {"no line feed but wrapped by the font into five lines", wrapped, 0, lines(5)},
        {"an icon", u"a\nb\nc\nd\ne", 1040, 4 * F5() + 48},
        {"more line feeds than room: kept between the bars", u"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", 0, room},
    };
    for (const auto& c : cases) {
        Press(kKeyEnter);
        MessagePopup p(c.message.c_str(), kButtonOk, c.icon);
        EXPECT_EQ(p.DoModal(), kButtonOk) << c.name;
        EXPECT_EQ(p.rect.height, c.want) << c.name;
        EXPECT_EQ(p.rect.x, 0) << c.name;
        EXPECT_EQ(p.rect.width, 320) << c.name;
        // Whatever the height, the popup's lower edge rests on the soft key bar, so a taller popup
        // grows upwards.
        EXPECT_EQ(p.rect.y + p.rect.height, kLcdHeight - Bars()) << c.name;
        Drain();
    }
    // Two lines, each 2 pixels higher than font 1, then one more font height and 11 pixels. With a
    // font of 14 pixels that is 32 + 14 + 11 = 57.
    EXPECT_EQ(ComputePopupHeight(2, true, false, 3), 2 * (GetFontHeightById(1) + 2) + GetFontHeightById(1) + 5 + 6);
    // Forty lines do not fit, so the result is the limit and not a sum of lines.
    EXPECT_EQ(ComputePopupHeight(40, true, true, 0), 230 - Bars() - LoggerApp::StatusBarHeight());
}

TEST_F(FwPopup, AFullHeightPopupFillsTheRoomBetweenTheBars) {
    // Waits in the queue until DoModal starts reading it.
    Press(kKeyEsc);
    PopupWindow p(u"Title", kPopupFullHeight, kButtonCancel);
    EXPECT_EQ(p.DoModal(), kButtonCancel);
    EXPECT_EQ(p.rect.y, LoggerApp::StatusBarHeight());
}

TEST_F(FwPopup, ALongMessageIsShownWhole) {
    // With the 5 characters of "Path " before it and the 4 of ": 42" after it, the message comes
    // to 1999 characters, and the tail starts at 5 + 1990 = 1995.
    std::u16string path(1990, u'p');
    std::u16string seen;
    host.onIdle = [&] {
        // The text is read from the control with id 100 while the box is open, since the control
        // is gone once the call below returns.
        auto* box = CurrentWindow() ? CurrentWindow()->children.FindById(100) : nullptr;
        if (box) seen = static_cast<TextEditControl*>(box)->GetText();
        Press(kKeyEnter);
        return false;
    };
    EXPECT_EQ(ShowMessageOkF(u"Path %s: %d", path.c_str(), 42), kButtonOk);
    EXPECT_EQ(seen.size(), 1999u);
    EXPECT_EQ(seen.substr(1995), u": 42");
}

TEST_F(FwPopup, OneCallMessageBoxesHaveTheirButtons) {
    // Returning true keeps the script alive across all the boxes below, so each of them gets its
    // own Esc.
    host.onIdle = [] {
        Press(kKeyEsc);
        return true;
    };
    EXPECT_EQ(ShowMessageOkF(u"%d", 1), kButtonOk);
    EXPECT_EQ(ShowMessageF(u"%d", 1), kButtonCancel);
    EXPECT_EQ(ShowMessageYesNoF(u"%d", 1), kButtonNo);
    EXPECT_EQ(ShowMessageYesNoCancelF(u"%d", 1), kButtonCancel);
    ShowUnderConstruction();
    host.onIdle = nullptr;
    EXPECT_EQ(CurrentWindow(), &base);
}

TEST_F(FwPopup, APopupWithNoWindowBehindItStillEnds) {
    // Before any application comes up (or while one is being switched), a question can be asked with no
    // window current; its answer must still end the popup's loop.
    base.Hide();
    ASSERT_EQ(CurrentWindow(), nullptr);
    // The second soft key, which is No when the buttons are Yes, No and Cancel.
    Press(uint16_t(kKeyMenu1 + 1));
    EXPECT_EQ(ShowMessageYesNoCancelF(u"%d", 1), kButtonNo);
    EXPECT_EQ(CurrentWindow(), nullptr);
}

TEST_F(FwPopup, TextEntryReplacesTheSelectedTextAndAnswersByEscOrEnter) {
    const struct {
        const char* name;
        uint16_t bits;
        const char16_t* typed;
        uint16_t key;
        int16_t want;
        const char16_t* text;
    } cases[] = {
        {"typing replaces the whole text", 9, u"xy", kKeyEnter, 1, u"xy"},
        {"Esc answers Cancel", 9, u"xy", kKeyEsc, 8, u"xy"},
        {"Esc answers No without Cancel", 6, u"", kKeyEsc, 4, u"start"},
        {"Enter answers Yes without OK", 6, u"", kKeyEnter, 2, u"start"},
        {"Backspace deletes the selection", 9, u"", kKeyBackspace, 0, u""},
    };
    for (const auto& c : cases) {
        Type(c.typed);
        // Backspace edits the text but does not close the popup, so Enter has to follow and the
        // answer becomes OK.
        if (c.want == 0) {
            Press(c.key);
            Press(kKeyEnter);
        } else {
            Press(c.key);
        }
        TextInputPopup p(u"Name", 0, c.bits, kEditStyleText, 1);
        // Must be set before DoModal. The text starts out fully selected, so typing "xy" leaves no
        // part of "start", while typing nothing leaves it whole.
        p.initialText = u"start";
        const int16_t got = p.DoModal();
        EXPECT_EQ(got, c.want == 0 ? 1 : c.want) << c.name;
        // The typed text can still be read after Esc; only the answer tells the caller that the
        // entry was cancelled.
        EXPECT_EQ(p.GetText(), c.text) << c.name;
        Drain();
    }
}

// An input popup borrows state shared by the whole application: the active text edit, its caret
// and the key entry mode. All of it must be given back when the popup ends.
TEST_F(FwPopup, TheCaretAndEntryModeComeBackAfterAnInputPopup) {
    TextEditControl* mine = new TextEditControl({10, 10, 200, 24}, 5, u"mine", kEditStyleText, 1, false, &base.canvas);
    base.AddControl(mine);
    SetActiveTextEdit(mine);
    mine->SetCaret(2);
    // Both flags start opposite to what number entry needs, so the change and the restoring can
    // both be seen.
    App().digitsFirst = false;
    App().multiTapEnabled = true;
    bool numericWhileOpen = false;
    host.onIdle = [&] {
        // Sampled while the popup is open, because the mode is already back to normal when DoModal
        // returns.
        numericWhileOpen = App().digitsFirst && !App().multiTapEnabled;
        Type(u"7");
        Press(kKeyEnter);
        return false;
    };
    NumberInputPopup p(u"Value", 2.5, 2, kButtonOk | kButtonCancel, kEditStyleNumber, 1);
    // Two decimals turn 2.5 into "2.50". The 7 typed later replaces all of it, which gives 7.0.
    EXPECT_EQ(p.initialText, u"2.50");
    EXPECT_EQ(p.height, 3 * GetFontHeightById(1));
    EXPECT_EQ(p.DoModal(), kButtonOk);
    EXPECT_TRUE(numericWhileOpen);
    EXPECT_DOUBLE_EQ(p.GetValue(), 7.0);
    EXPECT_EQ(GetActiveTextEdit(), mine);
    EXPECT_EQ(mine->CaretPosition(), 2);
    EXPECT_FALSE(App().digitsFirst);
    EXPECT_TRUE(App().multiTapEnabled);
    NumberInputPopup untitled(u"", 1, 0, kButtonOk, kEditStyleNumber, 1);
    // Without a title the popup is one font height lower: two instead of three.
    EXPECT_EQ(untitled.height, 2 * GetFontHeightById(1));
}

TEST_F(FwPopup, ProgressRedrawsOnlyWhenThePercentageChangesAndEndsOnCancel) {
    ProgressPopup p;
    ASSERT_TRUE(p.Begin(u"Copying", u"file.txt"));
    p.total = 200;
    // 100 of 200 is 50 percent. The next call, with 101, is still within 50 percent, so neither
    // the bar nor the new status text is drawn.
    EXPECT_TRUE(p.SetProgress(100, nullptr));
    const std::vector<uint8_t> at50 = Screen();
    // Same percentage: nothing is drawn, yet waiting events still run.
    Post(kEventCharacter, u'a');
    EXPECT_TRUE(p.SetProgress(101, u"other status"));
    EXPECT_EQ(Screen(), at50);
    // An empty queue shows that SetProgress itself ran the waiting character event.
    EXPECT_TRUE(Drain().empty());
    // The count moves on even when nothing is drawn, so the progress is not lost.
    EXPECT_EQ(p.count, 101);
    // The Cancel soft key.
    Press(kKeyMenu1);
    // The queued Cancel is handled inside this call, which then returns false and has already
    // closed the popup. Callers must check the result of each step to stop their work.
    EXPECT_FALSE(p.SetProgress(150, nullptr));
    EXPECT_EQ(p.result, kButtonCancel);
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_FALSE(p.SetProgress(160, nullptr)) << "cancelled stays cancelled";
    // Closing after a cancel is allowed and still reports success.
    EXPECT_TRUE(p.Close());
}

TEST_F(FwPopup, CloseEndsAProgressNobodyCancelled) {
    ProgressPopup p;
    ASSERT_TRUE(p.Begin(u"Saving", u""));
    p.total = 10;
    // Reaching the total does not count as a cancel; the caller still ends the popup with Close.
    EXPECT_TRUE(p.SetProgress(10, nullptr));
    EXPECT_TRUE(p.Close());
    EXPECT_EQ(CurrentWindow(), &base);
}

// A popup ending over another (a progress box over the export dialog) leaves the screen as that one was:
// its frame too, where the progress box's title bar lay over it.
TEST_F(FwPopup, APopupEndingOverAFramedOneLeavesNoPieceOfItself) {
    // Makes PlacedRect callable from the test, so the dialog can be created at its usual place
    // without running its modal loop.
    struct Dialog : PopupWindow {
        using PopupWindow::PlacedRect;
        using PopupWindow::PopupWindow;
    } dialog(u"Export All Data...", kPopupFullHeight, kButtonOk | kButtonCancel);
    ASSERT_TRUE(dialog.Create(dialog.PlacedRect(), true));
    dialog.Show();
    // Lets the dialog finish drawing before the picture to compare with is taken.
    App().PumpEvents();
    const std::vector<uint8_t> before = Screen();
    ProgressPopup progress;
    ASSERT_TRUE(progress.Begin(u"Export All Data...", u"Exporting all data to USB storage..."));
    progress.total = 10;
    EXPECT_TRUE(progress.SetProgress(5, nullptr));
    // Without this check the final comparison would also pass if the progress box had drawn
    // nothing.
    EXPECT_NE(Screen(), before);
    EXPECT_TRUE(progress.Close());
    // The uncovered dialog gets its chance to redraw here, before the screens are compared.
    App().PumpEvents();
    EXPECT_EQ(CurrentWindow(), &dialog);
    EXPECT_TRUE(Screen() == before) << "the dialog as it was, frame and all";
    dialog.EndModal(kButtonCancel);
    Drain();
}

TEST_F(FwPopup, LooksOfProgress) {
    for (int percent : {0, 50, 100}) {
        // Clears the screen and redraws the base window, so each picture is independent of the one
        // before it.
        std::memset(FrameBuffer(), 0, kLcdBytes);
        base.Draw();
        ProgressPopup p;
        ASSERT_TRUE(p.Begin(u"Copying", u"Experiment 1.ostro"));
        // With a total of 100 the step passed in equals the percentage shown.
        p.total = 100;
        p.SetProgress(percent, nullptr);
        EXPECT_TRUE(ScreenMatches("progress-" + std::to_string(percent))) << percent;
        p.Close();
        Drain();
    }
}

TEST_F(FwPopup, LooksOfMessageBoxes) {
    const struct {
        const char* name;
        const char16_t* message;
        uint16_t bits, icon;
    } cases[] = {
        {"message-ok", u"The file was saved.", 1, 0},
        {"message-ok-cancel", u"Delete the run?", 9, 0},
        {"message-yes-no-cancel", u"Save the changes to the experiment before closing it?", 14, 0},
        {"message-four-buttons", u"Four answers", 15, 0},
        {"message-icon", u"Under Construction", 1, 2012},
        {"message-six-feeds", u"Line 1\nLine 2\nLine 3\nLine 4\nLine 5\nLine 6\nLine 7", 1, 0},
    };
    for (const auto& c : cases) {
        std::memset(FrameBuffer(), 0, kLcdBytes);
        bool matched = false;
        host.onIdle = [&] {
            // Compared from the idle call, when the box is on the screen and Esc has not yet
            // closed it. The result starts as false, so a script that never ran also fails the
            // test.
            matched = ScreenMatches(c.name);
            Press(kKeyEsc);
            return false;
        };
        MessagePopup p(c.message, c.bits, c.icon);
        p.DoModal();
        EXPECT_TRUE(matched) << c.name;
        Drain();
    }
}

TEST_F(FwPopup, ThePlatformsEntriesShowThesePopups) {
    // Fills the kernel's hook table, through which code below the user interface shows messages
    // and progress.
    InstallPopupHooks();
    const PlatformHooks& hooks = Kernel().hooks;
    Press(kKeyEsc);
    EXPECT_EQ(hooks.showMessage(kButtonOk | kButtonCancel, u"Overcurrent on port 2"), kButtonCancel);
    ASSERT_TRUE(hooks.beginProgress(u"Load Firmware File", u"image.s19", 64));
    // 32 of 64 is half way, and the popup is open and not cancelled, so the work may go on.
    EXPECT_TRUE(hooks.stepProgress(32, nullptr));
    EXPECT_NE(CurrentWindow(), &base);
    Press(kKeyMenu1);
    EXPECT_FALSE(hooks.stepProgress(40, nullptr)) << "Cancel refuses the next step";
    // Called after a cancel too, so the caller can end its progress the same way in both cases.
    hooks.endProgress();
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_TRUE(hooks.stepProgress(1, nullptr)) << "no popup open: nothing to refuse";
    // The hook table is shared, so it is emptied again and later tests do not get these popups.
    Kernel().hooks = PlatformHooks{};
}

}  // namespace
