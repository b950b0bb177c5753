// The tab control: when the strip shows, tab lengths and scroll mode, the page area, selection with
// disabled pages, keys by tab side, taps, a strip too short for its tabs, and the looks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/ui/control.h"
#include "fw/ui/form_list.h"
#include "fw/ui/tab_control.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Works on tab controls placed on the base window. Tests read the control's layout fields
// directly, and measures are derived from the font height so that they follow the font.
class FwTabs : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
    }
    // A tab control on the base window with pages whose controls have ids 1..n: labels, or bare controls
    // that leave every event to the tab control.
    TabControl* Tabs(GuiRect r, int32_t style, const std::vector<const char16_t*>& titles, bool labels = false) {
        // Each control gets id 50, by which a test can remove it again. The returned pointer is
        // for inspection; the control itself is handed to the base window.
        auto* t = new TabControl(r, 50, &base.canvas);
        // The style is set before the pages are added, so the layout already knows on which side
        // the tabs go.
        t->SetStyle(style);
        uint16_t id = 1;
        for (const char16_t* title : titles) {
            const std::u16string text = u"Page " + std::u16string(title);
            GuiControl* page =
                labels ? new TextField({}, id, 0, text.c_str(), kFieldHorizontal, nullptr) : new GuiControl(id);
            t->AddPage(title, page);
            ++id;
        }
        base.AddControl(t);
        return t;
    }
    static bool Same(const GuiRect& a, const GuiRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    // The height of a strip of top tabs, and also of the title band that scroll mode adds below
    // it.
    static int Thickness() { return ScreenCanvas().GetFontHeight() + 2; }
};

TEST_F(FwTabs, OnePageShowsAStripOnlyWhenAskedTo) {
    const GuiRect r{0, 0, 320, 200};
    TabControl* plain = Tabs(r, kTabsTop, {u"Only"});
    EXPECT_FALSE(plain->TabsShown());
    EXPECT_TRUE(Same(plain->pageArea, r));
    EXPECT_TRUE(Same(plain->GetPage(1)->rect, r)) << "the page has the whole control";
    TabControl* always = Tabs(r, kTabsTop | kTabsAlways, {u"Only"});
    EXPECT_TRUE(always->TabsShown());
    // Two pixels separate the strip from the page.
    EXPECT_EQ(always->pageArea.y, Thickness() + 2);
    EXPECT_EQ(always->pages[0]->tab.width, 320) << "one page may be as long as the strip";
}

TEST_F(FwTabs, LongTitlesSwitchToScrollModeWithATitleBand) {
    TabControl* t = Tabs({0, 0, 320, 200}, kTabsTop,
                         {u"Temperature probe on channel 1, outdoors", u"Pressure sensor", u"Light sensor",
                          u"Motion detector", u"Voltage"});
    // Only kTabsTop was asked for: the control sets the scroll bit itself when the titles do not
    // fit. The five tabs then share the strip equally, 320 / 5 = 64.
    EXPECT_TRUE(t->style & kTabsScroll);
    for (const TabPage* p : t->pages) EXPECT_EQ(p->tab.width, 64);
    EXPECT_EQ(t->titleBand.y, Thickness());
    // In scroll mode the page lies below both the strip and the title band, so it starts one
    // thickness lower than with plain tabs.
    EXPECT_EQ(t->pageArea.y, 2 * Thickness() + 2);
    EXPECT_EQ(t->pageArea.height, 200 - t->pageArea.y);
    TabControl* shortTitles = Tabs({0, 0, 320, 200}, kTabsTop, {u"A", u"B", u"C"});
    EXPECT_FALSE(shortTitles->style & kTabsScroll);
    // 320 / 3 is 106 in whole pixels, more than such short titles need.
    EXPECT_EQ(shortTitles->pages[0]->tab.width, 320 / 3) << "at least a share of the strip";
    EXPECT_EQ(shortTitles->titleBand.y, 0);
}

TEST_F(FwTabs, TheRemainderIsSpreadPixelByPixel) {
    // Scroll mode is requested outright because these titles would fit without it, and it is the
    // mode that divides the strip equally. 100 / 3 leaves one pixel over, which goes to the last
    // tab so that the strip is filled to its end.
    TabControl* t = Tabs({0, 0, 100, 200}, kTabsTop | kTabsScroll, {u"a", u"b", u"c"});
    std::vector<int> widths;
    for (const TabPage* p : t->pages) widths.push_back(p->tab.width);
    EXPECT_EQ(widths, (std::vector<int>{33, 33, 34}));
    EXPECT_EQ(t->pages[2]->tab.x + t->pages[2]->tab.width, 100);
}

TEST_F(FwTabs, DisabledPagesPassTheSelectionOnAndCannotBeSelected) {
    TabControl* t = Tabs({0, 0, 320, 200}, kTabsTop, {u"A", u"B", u"C"});
    EXPECT_EQ(t->selected, 0);
    // Pages are named here by control id, which starts at 1, while Select and the selected field
    // count from 0. Disabling id 1 therefore hits the selected page 0, and the selection moves to
    // the next one.
    t->DisablePage(1, false);
    EXPECT_EQ(t->selected, 1);
    EXPECT_FALSE(t->pages[0]->selected);
    EXPECT_TRUE(t->pages[1]->selected);
    t->Select(0, false);
    EXPECT_EQ(t->selected, 1) << "a disabled page cannot be selected";
    t->Select(5, false);
    EXPECT_EQ(t->selected, 1) << "past the end is page 0, which is disabled";
    t->Select(-1, false);
    EXPECT_EQ(t->selected, 2) << "negative is the last page";
    // Enabling a page only makes it selectable again, so it still has to be selected.
    t->EnablePage(1, false);
    t->Select(0, false);
    EXPECT_EQ(t->selected, 0);
}

// On top tabs Right goes forward and Left back; on left tabs the two are reversed. Both directions
// wrap around at the ends.
TEST_F(FwTabs, LeftAndRightByTabSide) {
    const struct {
        const char* name;
        int32_t style;
        int from;
        int disabled;  // page index, -1 none
        uint16_t key;
        int want;
    } cases[] = {
        {"Right on the last top tab wraps", kTabsTop, 2, -1, kKeyRight, 0},
        {"Right skips a disabled page", kTabsTop, 0, 1, kKeyRight, 2},
        {"Left on the first top tab wraps", kTabsTop, 0, -1, kKeyLeft, 2},
        {"Left on left tabs is the next page", kTabsLeft, 0, -1, kKeyLeft, 1},
        {"Right on left tabs is the previous page", kTabsLeft, 0, -1, kKeyRight, 2},
    };
    for (const auto& c : cases) {
        TabControl* t = Tabs({0, 0, 320, 200}, c.style, {u"A", u"B", u"C"});
        t->Select(c.from, false);
        // Written straight into the page, so nothing but the key's own search can react to it.
        if (c.disabled >= 0) t->pages[size_t(c.disabled)]->enabled = 0;
        EXPECT_TRUE(t->OnKeyUp(c.key)) << c.name;
        EXPECT_EQ(t->selected, c.want) << c.name;
        // The next case adds a control with the same id, so this one has to go first.
        base.RemoveControl(50);
    }
}

TEST_F(FwTabs, ATapOnATabSelectsIt) {
    TabControl* t = Tabs({0, 0, 320, 200}, kTabsTop, {u"A", u"B", u"C"});
    // The tap is placed relative to the tab's own rectangle, so it stays on the second tab
    // whatever the layout gives.
    const GuiRect& b = t->pages[1]->tab;
    EXPECT_TRUE(t->OnPointerUp(int16_t(b.x + 3), int16_t(b.y + 5)));
    EXPECT_EQ(t->selected, 1);
    EXPECT_FALSE(t->OnPointerUp(100, 150)) << "below the strip: the page's";
}

TEST_F(FwTabs, AStripTooShortForTwoTabsDeletesThePages) {
    // 20 pixels cannot hold two tabs of "iMi"'s width within two thirds of the strip.
    TabControl* t = Tabs({0, 0, 20, 100}, kTabsTop, {u"A", u"B"});
    EXPECT_TRUE(t->pages.empty());
    EXPECT_EQ(t->style, 0);
    EXPECT_EQ(t->GetPage(1), nullptr);
    EXPECT_EQ(t->GetPage(2), nullptr);
    EXPECT_FALSE(t->OnKeyUp(kKeyRight)) << "no page: nothing happens";
    // Has no expectation of its own: drawing a control without pages just has to return.
    t->Draw();
}

TEST_F(FwTabs, TabbedListHeights) {
    const int f = ScreenCanvas().GetFontHeight();
    // A row takes the font height plus the spacing plus 2, and a spacing of -1 counts as 2. Top
    // tabs add the strip and its gap, f + 4; scrolled ones add strip and title band, 2 * (f + 2),
    // without the gap. Left tabs stand beside the rows and add no height.
    const struct {
        int rows, spacing;
        int32_t style;
        int want;
    } cases[] = {
        {4, 2, 0, 4 * (f + 4)},
        {4, -1, kTabsTop, 4 * (f + 4) + f + 4},
        {3, 1, kTabsTop | kTabsScroll, 3 * (f + 3) + 2 * (f + 2)},
        {3, 1, kTabsLeft, 3 * (f + 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(ComputeTabbedListHeight(c.rows, c.spacing, c.style), c.want) << c.style;
}

TEST_F(FwTabs, LooksOfTopAndLeftTabsNormalAndScrolled) {
    // The four controls do not cover the whole screen, so what earlier drawing left between them
    // has to be wiped before the comparison.
    std::memset(FrameBuffer(), 0, kLcdBytes);
    Tabs({0, 0, 160, 100}, kTabsTop, {u"One", u"Two", u"Three"}, true)->Select(1, false);
    Tabs({160, 0, 160, 100}, kTabsTop, {u"Temperature probe", u"Pressure", u"Light", u"Motion", u"Voltage"}, true)
        ->Select(4, false);
    // The lower pair ends at row 210, so the 212 rows compared below take in all four controls.
    Tabs({0, 110, 160, 100}, kTabsLeft, {u"A", u"B", u"C"}, true)->Select(2, false);
    Tabs({160, 110, 160, 100}, kTabsLeft, {u"Temperature", u"Pressure", u"Light", u"Motion"}, true)->Select(1, false);
    base.Draw();
    EXPECT_TRUE(ScreenMatches("tabs", 0, 212));
}

}  // namespace
