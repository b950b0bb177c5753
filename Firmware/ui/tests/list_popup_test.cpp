// The list popup run modally through the event loop: keys, digits, the pointer, sub-lists, menus,
// placement, scrolling, time-outs, and the rows' looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/ui/list_popup.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// RunList returns only when the list has closed. Input is therefore either queued before the call
// or posted from the idle callback while the list waits, and whatever should be seen of an open
// list has to be checked in that callback.
class FwListPopup : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
    }
    // Rows "Row 1" .. "Row n"; `disabled` (when >= 0) marks one row disabled.
    static void Fill(GuiStringList& rows, int n, int disabled = -1) {
        for (int i = 0; i < n; ++i) {
            // The digit is a single character that starts again after nine rows, so the tenth row
            // is "Row 1" once more.
            const std::u16string text = u"Row " + std::u16string(1, char16_t(u'1' + i % 9));
            rows.AddRow(text.c_str(), 0, 0, 0, i == disabled ? intptr_t(kRowDisabled) : 0);
        }
    }
    static void Char(char16_t c) { Post(kEventCharacter, uint16_t(c)); }
    // At the popup's first idle wait: `look` runs, then Esc closes the list.
    void AtFirstIdle(std::function<void()> look) {
        // The function object is copied into the callback because this helper returns before the
        // list runs. What it refers to in the test is still alive then, since RunList is called
        // from the same scope.
        host.onIdle = [look] {
            look();
            Press(kKeyEsc);
            return false;
        };
    }
    GuiRect anchor{100, 50, 80, 20};
};

// The whole frame buffer is compared before and after, so a list drawn and then removed without a
// full repair would also fail. No event may be left behind and the inactivity time-out must be 0.
TEST_F(FwListPopup, AnEmptyListAnswersMinusOneAndShowsNothing) {
    GuiStringList rows;
    std::vector<uint8_t> before(FrameBuffer(), FrameBuffer() + kLcdBytes);
    PopupMenuWindow p;
    EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), -1);
    EXPECT_EQ(std::vector<uint8_t>(FrameBuffer(), FrameBuffer() + kLcdBytes), before);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_EQ(App().inactivityTimeout, 0u);
}

// An event is type, code and extra: types 1 and 2 press and release a key, 3 is a character and 4
// a menu command. With row 3 disabled, Up from row 0 wraps to row 2, and three Downs go 1, 2, 0. A
// digit that has a row chooses it without Enter; one that has none leaves the list open, hence the
// Esc after the 9.
TEST_F(FwListPopup, KeysDigitsAndMenuCommands) {
    const struct {
        const char* name;
        int rows, disabled;
        std::vector<GuiEvent> input;
        int16_t want;
    } cases[] = {
        {"Up from the first row skips the disabled last", 4, 3, {{1, 3, 0}, {2, 3, 0}, {1, 5, 0}, {2, 5, 0}}, 2},
        {"Down wraps past the disabled row", 4, 3, {{1, 4, 0}, {1, 4, 0}, {1, 4, 0}, {1, 5, 0}, {2, 5, 0}}, 0},
        {"9 on 8 rows does nothing", 8, -1, {{3, u'9', 0}, {1, 6, 0}, {2, 6, 0}}, -1},
        {"8 chooses the last of 8", 8, -1, {{3, u'8', 0}}, 7},
        {"Esc chooses nothing", 3, -1, {{1, 6, 0}, {2, 6, 0}}, -1},
        {"a menu command moves down", 3, -1, {{4, 77, 0}, {4, 77, 0}, {1, 5, 0}, {2, 5, 0}}, 2},
        {"other characters are not choices", 3, -1, {{3, u'0', 0}, {3, u'a', 0}, {1, 5, 0}, {2, 5, 0}}, 0},
    };
    for (const auto& c : cases) {
        GuiStringList rows;
        Fill(rows, c.rows, c.disabled);
        // All the input is waiting in the queue before the list opens, so these cases need no idle
        // callback.
        for (const GuiEvent& e : c.input) Post(e.type, e.code, e.extra);
        PopupMenuWindow p;
        EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), c.want) << c.name;
        EXPECT_EQ(CurrentWindow(), &base) << c.name;
        // Removes what the closed list did not use, or it would act on the next case's list.
        Drain();
    }
}

TEST_F(FwListPopup, TheNumberColumnComesWithThreeRows) {
    for (int n : {2, 3}) {
        GuiStringList rows;
        Fill(rows, n);
        PopupMenuWindow p;
        // The flags passed in are 0 both times, so the number column seen here was added by the
        // list itself from its row count.
        AtFirstIdle([&] { EXPECT_EQ((p.listFlags & kListNumbers) != 0, n >= 3) << n; });
        EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), -1);
        Drain();
    }
}

// A tap outside closes the list like Esc, with -1, but closedByPointer is set for both kinds of
// tap and so does not tell a choice from a cancel.
TEST_F(FwListPopup, ThePointerChoosesInsideAndCancelsOutside) {
    const struct {
        int dx, dy;  // from the list's client origin; a large value lands outside
        int16_t want;
    } cases[] = {{5, 2, 0}, {5, 18, 1}, {-300, 0, -1}, {0, 120, -1}};
    for (const auto& c : cases) {
        GuiStringList rows;
        Fill(rows, 3);
        PopupMenuWindow p;
        host.onIdle = [&] {
            // The list's position is known only once it is open, so the point is worked out here.
            // It is held to the screen: an offset of -300 ends at x = 0, still left of the list.
            const int x = std::max(0, p.client.x + c.dx), y = std::min(239, p.client.y + c.dy);
            Tap(x, y);
            return false;
        };
        EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), c.want) << c.dx << "," << c.dy;
        EXPECT_EQ(p.closedByPointer, 1) << c.dx << "," << c.dy;
        Drain();
    }
}

TEST_F(FwListPopup, ASubListChoiceCarriesItsParentRow) {
    GuiStringList rows;
    rows.AddRow(u"Alpha", 0);
    auto* nested = new GuiStringList;
    Fill(*nested, 3);
    rows.AddRow(u"Beta", 0, reinterpret_cast<intptr_t>(nested), 0, kRowSubList);
    // The digit 2 opens Beta's own list instead of closing with a choice; Down and Enter then act
    // in that inner list and pick its row 1.
    Char(u'2');
    Press(kKeyDown);
    Press(kKeyEnter);
    PopupMenuWindow p;
    // The low byte is the row in the inner list and the high byte the parent row with 0x80 set:
    // row 1 under row 1 gives 0x8101. The cast is needed because the top bit makes the signed
    // 16-bit answer negative.
    EXPECT_EQ(uint16_t(p.RunList(&rows, anchor, 0, -1, 15000)), 1 | ((1 | 0x80) << 8));
    EXPECT_EQ(CurrentWindow(), &base);
}

// The menu shows as One, Three and Four, since Two is disabled. Three is checked and starts
// selected, so one Up reaches One and one Down reaches Four. In Four's list Six is left out as
// well, and a single Down goes from Five to Seven.
TEST_F(FwListPopup, TrackMenuLeavesDisabledItemsOutAndAnswersTheItem) {
    const struct {
        const char* name;
        std::vector<uint16_t> keys;
        uint16_t want;  // 0: none
    } cases[] = {
        {"the checked item is preselected", {kKeyEnter}, 3},
        {"Up from it reaches the first, the disabled one is no row", {kKeyUp, kKeyEnter}, 1},
        {"a submenu item opens its own list", {kKeyDown, kKeyEnter, kKeyDown, kKeyEnter}, 7},
        {"Esc", {kKeyEsc}, 0},
    };
    for (const auto& c : cases) {
        GuiMenu m;
        m.AddItem(1, u"One");
        m.AddItem(2, u"Two");
        m.SetItemFlags(2, kItemDisabled);
        m.AddItem(3, u"Three");
        m.SetItemFlags(3, kItemCheckStyle | kItemChecked);
        auto* sub = new GuiMenu;
        sub->AddItem(5, u"Five");
        sub->AddItem(6, u"Six");
        sub->SetItemFlags(6, kItemDisabled);
        sub->AddItem(7, u"Seven");
        m.AddSubmenu(4, u"Four", sub);
        for (uint16_t k : c.keys) Press(k);
        PopupMenuWindow p;
        const GuiMenuItem* got = p.TrackMenu(&m, anchor, 0, -1, 15000);
        // Esc gives a null item, which is counted as id 0; no item of these menus uses that id.
        EXPECT_EQ(got ? got->id : 0, c.want) << c.name;
        Drain();
    }
}

// Under or over the wide anchor the right edges line up: 100 + 80 = 180, so x is 180 - w, and y is
// 50 + 20 = 70. Beside a narrow anchor the list starts on its last pixel column, 10 + 10 - 1 = 19,
// and moves up if it would reach below the usable height.
TEST_F(FwListPopup, PlacementBesideNarrowAndWideAnchors) {
    const int w = ScreenCanvas().TextWidth(u"Row 1") + 9, h = 2 * GetFontHeightById(1) + 2;
    const int usable = 238 - LoggerApp::StatusBarHeight() - SoftKeyBar::GetHeight();
    const int rootHeight = base.client.height;
    const struct {
        GuiRect anchor;
        int x, y;
    } cases[] = {
        {{100, 50, 80, 20}, 180 - w, 70},                                         // below, right-aligned
        {{100, int16_t(rootHeight - 20), 80, 20}, 180 - w, rootHeight - 20 - h},  // no room below: above
        {{300, 40, 10, 30}, 300 - w, 40},     // narrow at the right edge: to its left
        {{10, 180, 10, 30}, 19, usable - h},  // narrow: beside it, kept above the bars
        {{0, 0, 10, 20}, 9, 0},
    };
    for (const auto& c : cases) {
        GuiStringList rows;
        Fill(rows, 2);
        PopupMenuWindow p;
        AtFirstIdle([&] {
            EXPECT_EQ(p.rect.x, c.x) << c.anchor.x << "," << c.anchor.y;
            EXPECT_EQ(p.rect.y, c.y) << c.anchor.x << "," << c.anchor.y;
            EXPECT_EQ(p.rect.width, w);
            EXPECT_EQ(p.rect.height, h);
        });
        p.RunList(&rows, c.anchor, 0, -1, 15000);
        Drain();
    }
}

// The field ends at x = 110 and y = 40, and the list hangs there with its right edge in line. Id 9
// has no control added here; the list then sits on the bottom edge of the window with its right
// side at 160.
TEST_F(FwListPopup, TrackAtControlAnchorsAtTheControlOrTheBottomEdge) {
    base.AddControl(new TextField({10, 20, 100, 20}, 5, 4, u"Field", kFieldHorizontal | kFieldFocusable, &base.canvas));
    const int w = ScreenCanvas().TextWidth(u"Row 1") + 9, h = 2 * GetFontHeightById(1) + 2;
    const struct {
        uint16_t control;
        int x, y;
    } cases[] = {{5, 110 - w, 40}, {9, 160 - w, base.client.height - h}};
    for (const auto& c : cases) {
        GuiStringList rows;
        Fill(rows, 2);
        PopupMenuWindow p;
        AtFirstIdle([&] {
            EXPECT_EQ(p.rect.x, c.x) << c.control;
            EXPECT_EQ(p.rect.y, c.y) << c.control;
        });
        p.TrackAtControl(&rows, c.control, 0, -1, 15000);
        Drain();
    }
}

TEST_F(FwListPopup, DownPastTheLastVisibleRowScrollsByOne) {
    GuiStringList rows;
    Fill(rows, 20);
    PopupMenuWindow p;
    host.onIdle = [&] {
        // The number of visible rows is not known until the list has been laid out, so the
        // callback waits for it before it counts out the key presses.
        if (p.visibleRows == 0) return true;
        EXPECT_EQ(p.scrollMode, 1);
        // From row 0, as many Downs as there are visible rows end one row below the last visible
        // one, so the list must scroll by exactly one.
        for (int i = 0; i < p.visibleRows; ++i) Press(kKeyDown);
        // The checks go into a second callback, because the key presses just posted are handled
        // only after this one has returned.
        host.onIdle = [&] {
            EXPECT_EQ(p.selectedRow, p.visibleRows);
            EXPECT_EQ(p.firstRow, 1);
            EXPECT_TRUE(ScreenMatches("list_20_rows_scrolled"));
            Press(kKeyEsc);
            return false;
        };
        return true;
    };
    EXPECT_EQ(p.RunList(&rows, {0, 0, 10, 20}, 0, -1, 15000), -1);
}

TEST_F(FwListPopup, APreselectedRowIsScrolledIntoView) {
    GuiStringList rows;
    Fill(rows, 20);
    PopupMenuWindow p;
    AtFirstIdle([&] {
        EXPECT_EQ(p.selectedRow, 17);
        // The list scrolls no further than needed: the selected row becomes the last visible one.
        // With 8 rows visible, for example, row 17 gives a first row of 10.
        EXPECT_EQ(p.firstRow, 17 - p.visibleRows + 1);
    });
    p.RunList(&rows, anchor, 0, 17, 15000);
}

TEST_F(FwListPopup, AHeldArrowRepeats) {
    GuiStringList rows;
    Fill(rows, 9);
    // A press without its release counts as held. The release is posted only in the callback,
    // after the repeats have been checked.
    Post(kEventKeyDown, kKeyDown);
    const uint32_t start = Now();
    PopupMenuWindow p;
    host.onIdle = [&] {
        if (Now() - start < 1000) return true;
        // Held calls at 800 and 1000 ms (the tick moves in the host's 100 ms steps), after the press's own step.
        EXPECT_EQ(p.selectedRow, 3);
        Post(kEventKeyUp, kKeyDown);
        Press(kKeyEsc);
        return false;
    };
    EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), -1);
}

TEST_F(FwListPopup, WithoutInputTheListClosesAfterItsTimeout) {
    GuiStringList rows;
    Fill(rows, 3);
    const uint32_t start = Now();
    PopupMenuWindow p;
    EXPECT_EQ(p.RunList(&rows, anchor, 0, -1, 15000), -1);
    EXPECT_GE(Now() - start, 15000u);
    // The clock moves in 100 ms steps while the list waits, so the close may come a little after
    // 15000 ms; the margin allows for that.
    EXPECT_LT(Now() - start, 15300u);
    EXPECT_EQ(App().inactivityTimeout, 0u);
}

// The constructor puts digits first and the destructor restores the saved value, so the inner
// block marks the popup's life. Multi-tap is set from the saved value, not from its own: with
// digits not first before, it goes from false to true and stays so afterwards.
TEST_F(FwListPopup, ThePopupKeepsDigitsFirstForItsLifeAndRestoresIt) {
    LoggerApp& app = App();
    for (bool before : {false, true}) {
        app.digitsFirst = before;
        app.multiTapEnabled = false;
        {
            PopupMenuWindow p;
            EXPECT_TRUE(app.digitsFirst);
            EXPECT_EQ(app.multiTapEnabled, !before);
        }
        EXPECT_EQ(app.digitsFirst, before);
        EXPECT_EQ(app.multiTapEnabled, !before);
    }
}

// Three rows: icons, a check column with a checked row, a disabled row, a sub-list arrow, the digits.
void FillRich(GuiStringList& rows) {
    rows.AddRow(u"Graph", 1022, 0, 0, kRowCheckStyle | kRowChecked);
    rows.AddRow(u"Disabled", 1007, 0, 0, kRowDisabled);
    auto* nested = new GuiStringList;
    nested->AddRow(u"Inner", 0);
    // The inner list travels as an integer in the row's data; kRowSubList is what marks that
    // number as a list.
    rows.AddRow(u"More", 0, reinterpret_cast<intptr_t>(nested), 0, kRowSubList);
}

TEST_F(FwListPopup, LooksOfTwoAndOfThreeRows) {
    {
        GuiStringList rows;
        Fill(rows, 2);
        PopupMenuWindow p;
        AtFirstIdle([] { EXPECT_TRUE(ScreenMatches("list_2_rows")); });
        p.RunList(&rows, {20, 20, 80, 20}, 0, -1, 15000);
    }
    // Blanks what the first list left on the screen, so that it cannot show in the second picture.
    std::memset(FrameBuffer(), 0, kLcdBytes);
    GuiStringList rows;
    FillRich(rows);
    PopupMenuWindow p;
    Press(kKeyDown);  // past the disabled row
    // Enter is pressed but not released, which keeps the list open with the row drawn pressed. The
    // picture is taken at the next wait, after that press has been handled, and Esc then closes
    // the list.
    host.onIdle = [step = 0]() mutable {
        if (step++ == 0) {
            Post(kEventKeyDown, kKeyEnter);  // the selected row drawn pressed
            return true;
        }
        EXPECT_TRUE(ScreenMatches("list_3_rows"));
        Press(kKeyEsc);
        return false;
    };
    p.RunList(&rows, {20, 20, 80, 20}, kListChecks, -1, 15000);
}

// The language is switched before the rows are measured and drawn. The added fourth row is in
// Arabic letters beside the Latin ones, so one picture covers both scripts along with the check
// column, the icons and the sub-list arrow.
TEST_F(FwListPopup, MirroredInArabic) {
    SelectLanguage(3073);
    SetLanguageId(3073);
    ScreenCanvas().SelectFont(1);
    GuiStringList rows;
    FillRich(rows);
    rows.AddRow(u"\u0645\u0644\u0641", 0);
    PopupMenuWindow p;
    AtFirstIdle([] { EXPECT_TRUE(ScreenMatches("list_arabic")); });
    p.RunList(&rows, {200, 20, 80, 20}, kListChecks, -1, 15000);
}

}  // namespace
