// Menus and the soft-key bar: the menu tree, the keys' geometry and looks, and what keys, taps and the
// submenu lists post, driven through the event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Adds nothing to the common fixture but a suite name, and serves as the base of SubmenuKeys
// below.
class FwSoftKeys : public fwtest::UiTest {};

// Id 5 is used at three levels on purpose: "Inner" in the submenu, "Deeper" one level further down
// and "Outer" at the top after both. Which one a lookup returns shows the order of the search.
TEST_F(FwSoftKeys, TheMenuTreeIsSearchedDepthFirst) {
    GuiMenu m;
    m.AddItem(1, u"One", 0, 11, 12, 13);
    auto* sub = new GuiMenu;
    sub->AddItem(5, u"Inner", 0, 51);
    auto* deeper = new GuiMenu;
    deeper->AddItem(5, u"Deeper");
    sub->AddSubmenu(6, u"More", deeper);
    m.AddSubmenu(2, u"Two", sub);
    m.AddItem(5, u"Outer");
    EXPECT_EQ(m.FindItem(5)->text, u"Inner") << "the submenu comes before later items";
    EXPECT_EQ(m.FindSubmenu(6), deeper);
    EXPECT_EQ(m.FindSubmenu(1), nullptr) << "no submenu bit";
    // The last arguments of AddItem are the item's words, so item 1 holds 11, 12 and 13. An index
    // outside them, such as 3 or -1, and an id that is not in the tree both give 0. Id 5 gives 51
    // because the lookup stops at "Inner".
    const struct {
        uint16_t id;
        int index;
        intptr_t want;
    } words[] = {{1, 0, 11}, {1, 2, 13}, {1, 3, 0}, {1, -1, 0}, {5, 0, 51}, {9, 0, 0}};
    for (const auto& w : words) EXPECT_EQ(m.GetItemWord(w.id, w.index), w.want) << w.id << "/" << w.index;
    // Setting two bits and clearing one must leave the other, which shows that both calls change
    // only the bits they are given.
    m.SetItemFlags(1, kItemChecked | kItemDisabled);
    m.ClearItemFlags(1, kItemDisabled);
    EXPECT_EQ(m.FindItem(1)->flags, kItemChecked);
    m.SetItemValue(1, 1022);
    EXPECT_EQ(m.GetItemValue(1), 1022);
    EXPECT_EQ(m.GetItemValue(99), 0);
    // The top level has three items, so index 7 is out of range and removes nothing. Removing
    // index 0 then moves item 2 to the front.
    m.RemoveItemAt(7);
    EXPECT_EQ(m.GetCount(), 3);
    m.RemoveItemAt(0);
    EXPECT_EQ(m.items[0].id, 2);
}

// Checks the four key rectangles and the edge of the bar's touch area. An empty menu is enough, as
// the rectangles do not depend on items.
TEST_F(FwSoftKeys, KeysShareTheirBorderPixels) {
    ShowBase(new GuiMenu);
    const SoftKeyBar& bar = App().softKeyBar;
    const int h = ScreenCanvas().GetFontHeight() + 1;
    EXPECT_EQ(SoftKeyBar::GetHeight(), h);
    // Neighbours overlap by one column: the first key covers -1 to 79 and the second starts at 79.
    // The outermost borders, at columns -1 and 320, fall just off the 320 pixel screen, which is
    // why the last key is one pixel wider.
    const struct { int16_t x, width; } keys[] = {{-1, 81}, {79, 81}, {159, 81}, {239, 82}};
    for (int i = 0; i < 4; ++i) {
        const GuiRect r = bar.KeyRect(i);
        EXPECT_EQ(r.x, keys[i].x) << i;
        EXPECT_EQ(r.width, keys[i].width) << i;
        EXPECT_EQ(r.y, 240 - h);
        EXPECT_EQ(r.height, h);
    }
    // The bar's top row belongs to it and the row above does not.
    EXPECT_TRUE(bar.HitTest(0, 240 - h));
    EXPECT_FALSE(bar.HitTest(0, 239 - h));
}

// Sends all four keys and then two taps through one loop, and compares the commands with the key
// events that reached the base window.
TEST_F(FwSoftKeys, KeysAndTapsPostWhatTheirItemsSay) {
    auto* m = new GuiMenu;
    m->AddItem(101, u"Start");
    m->AddItem(0, u"Idle");  // id 0: only redraws
    m->AddItem(103, u"Off");
    m->SetItemFlags(103, kItemDisabled);
    ShowBase(m);
    // Three rows below the bar's top edge, so the taps land inside the keys and not on the border.
    const int y = 240 - SoftKeyBar::GetHeight() + 3;
    for (uint16_t key = kKeyMenu1; key < kKeyMenu1 + 4; ++key) Press(key);
    Tap(10, y);
    Tap(250, y);  // F4 has no item: no key there
    RunLoop();
    // 101 comes once from the key and once from the tap at x 10. The item with id 0, the disabled
    // item and the key without an item post no command.
    EXPECT_EQ(base.menuCommands, (std::vector<uint16_t>{101, 101}));
    // 8 to 11 are the four presses, reported even for keys that have no command to post, and the
    // last 8 is the first tap. The tap at x 250 adds nothing.
    EXPECT_EQ(base.softKeysDown, (std::vector<uint16_t>{8, 9, 10, 11, 8}));
    EXPECT_EQ(base.softKeysUp, (std::vector<uint16_t>{8, 9, 10, 11, 8}));
}

// Presses the third and fourth keys, which have no items here, and compares only the bar's strip
// of the screen.
TEST_F(FwSoftKeys, ATwoItemMenuDrawsEmptyKeysThatPostNothing) {
    auto* m = new GuiMenu;
    m->AddItem(1, u"Graph");
    m->AddItem(2, u"Table");
    ShowBase(m);
    Press(kKeyMenu1 + 2);
    Press(kKeyMenu1 + 3);
    RunLoop();
    EXPECT_TRUE(base.menuCommands.empty());
    const int h = SoftKeyBar::GetHeight();
    EXPECT_TRUE(ScreenMatches("soft_keys_two_items", 240 - h, h));
}

// Normal, highlighted, pressed and disabled keys; then a submenu, a stepper, an icon and a checked key.
TEST_F(FwSoftKeys, TheLooksOfTheKeys) {
    auto* m = new GuiMenu;
    m->AddItem(1, u"Normal");
    m->AddItem(2, u"Lit");
    m->SetItemFlags(2, kItemHighlighted);
    m->AddItem(3, u"Pressed");
    m->AddItem(4, u"Grey");
    m->SetItemFlags(4, kItemDisabled);
    ShowBase(m);
    SoftKeyBar& bar = App().softKeyBar;
    // Pressed is a state handed to DrawKey and not an item flag, so the third key, index 2, is
    // drawn by hand over the bar that is already shown.
    bar.DrawKey(2, kKeyPressed);
    const int h = SoftKeyBar::GetHeight();
    EXPECT_TRUE(ScreenMatches("soft_keys_looks", 240 - h, h));

    auto* n = new GuiMenu;
    auto* sub = new GuiMenu;
    sub->AddItem(11, u"One");
    n->AddSubmenu(10, u"Menu", sub);
    // The third argument is the item's value, and it picks the picture: 1057 gives the stepper and
    // 1022 the icon.
    n->AddItem(20, u"5 s", 1057);
    n->AddItem(30, u"Zoom", 1022);
    n->AddItem(40, u"Run", 0);
    n->SetItemFlags(40, kItemChecked);
    // The window and the bar are given the menu separately, so both have to be moved to the new
    // one before the loop runs again with the old one deleted.
    delete base.menu;
    base.menu = n;
    App().SetSoftKeyMenu(n);
    Press(kKeyMenu1 + 3);
    RunLoop();
    EXPECT_EQ(base.menuCommands, (std::vector<uint16_t>{40}));
    EXPECT_TRUE(ScreenMatches("soft_keys_kinds", 240 - h, h)) << "the checked key is drawn highlighted after it acted";
}

// Puts a submenu of three items under the first key and a plain item under the second, so the
// tests can open the list and then act on it with either key.
class SubmenuKeys : public FwSoftKeys {
protected:
    // The base class has to be set up first, since ShowBase works on the window the fixture
    // provides.
    void SetUp() override {
        FwSoftKeys::SetUp();
        auto* m = new GuiMenu;
        auto* sub = new GuiMenu;
        sub->AddItem(11, u"First");
        sub->AddItem(12, u"Second");
        sub->AddItem(13, u"Third");
        m->AddSubmenu(10, u"Options", sub);
        m->AddItem(20, u"Other");
        ShowBase(m);
    }
    // Presses `first`; once its list is open, presses one of `keys` at each idle wait (what a key posts
    // is handled before the next key comes, as with a hand on the keys).
    void WithListOpen(uint16_t first, std::vector<uint16_t> keys) {
        Press(first);
        // The lambda holds its own copy of the keys and its own position in them, because
        // host.onIdle can keep it beyond this call. Each idle wait with the list open uses up one
        // key, and the last key returns false.
        host.onIdle = [this, keys, next = size_t(0)]() mutable {
            // With the base window current there is no list to act on, so no key is used up.
            if (CurrentWindow() == &base) return true;
            // Once true it stays true, so the test can still tell after the list has closed that
            // it had been open.
            listSeen = listSeen || dynamic_cast<PopupMenuWindow*>(CurrentWindow()) != nullptr;
            Press(keys[next++]);
            return next < keys.size();
        };
        RunLoop();
    }
    bool listSeen = false;
};

// Without listSeen this would also pass if the list had never opened, since the result in both
// cases is no command and the base window current.
TEST_F(SubmenuKeys, AnotherKeyWhileTheListIsOpenPostsTheEscPair) {
    WithListOpen(kKeyMenu1, {kKeyMenu1 + 1});
    EXPECT_TRUE(listSeen);
    EXPECT_TRUE(base.menuCommands.empty()) << "F2 only closed the list";
    EXPECT_EQ(CurrentWindow(), &base);
    // -1 means that no key has its list open, so the bar has to forget the first key when the list
    // goes.
    EXPECT_EQ(App().softKeyBar.openIndex, -1);
}

// The first press opens the list on "First". Two more move to "Second" and "Third", and Enter
// posts the id of "Third", 13.
TEST_F(SubmenuKeys, TheSameKeyMovesDownAndEnterChooses) {
    WithListOpen(kKeyMenu1, {kKeyMenu1, kKeyMenu1, kKeyEnter});
    EXPECT_EQ(base.menuCommands, (std::vector<uint16_t>{13}));
}

TEST_F(SubmenuKeys, ATapOnTheKeyOpensTheListAboveIt) {
    const int y = 240 - SoftKeyBar::GetHeight() + 3;
    Tap(20, y);
    host.onIdle = [this] {
        if (CurrentWindow() == &base) return true;
        const GuiWindow* list = CurrentWindow();
        // The bottom edge of the list meets the top of the bar, so the keys stay visible beneath
        // it.
        EXPECT_EQ(list->rect.y + list->rect.height, 240 - SoftKeyBar::GetHeight());
        EXPECT_TRUE(ScreenMatches("soft_keys_open_list"));
        // Esc closes the list without choosing, which is why no command is expected after the
        // loop.
        Press(kKeyEsc);
        return false;
    };
    RunLoop();
    EXPECT_TRUE(base.menuCommands.empty());
}

// A stepper key's two pictures sit side by side, each whole, and its label after them (mirrored in Arabic):
// nothing of one drawn over another.
TEST_F(FwSoftKeys, AStepperKeysPicturesAndLabelDoNotOverlap) {
    for (const uint16_t lcid : {uint16_t(1033), uint16_t(kArabicLanguage)}) {
        SCOPED_TRACE(lcid);
        // The language is in force before the menu is shown and drawn, because the layout of the
        // key depends on it.
        SelectLanguage(lcid);
        SetLanguageId(lcid);
        ScreenCanvas().SelectFont(1);
        auto* m = new GuiMenu;
        m->AddItem(1, u"On");
        m->AddItem(2, u"");
        delete base.menu;  // the language before's
        ShowBase(m);
        SoftKeyBar& bar = App().softKeyBar;
        const GuiRect key = bar.KeyRect(1);
        // The columns inside the key's frame holding ink (anything but the key's background, colour 1).
        const auto inked = [&] {
            // A pixel takes two bits, four to a byte with the leftmost in the highest bits: x 81
            // is in byte 20 of its row, shifted right by 4. The border rows and columns are
            // skipped, and the start is held at 0 because a key's rectangle can begin at -1.
            std::vector<bool> columns(size_t(key.width), false);
            for (int y = key.y + 1; y < key.y + key.height - 1; ++y)
                for (int x = std::max<int>(key.x + 1, 0); x < key.x + key.width - 1; ++x)
                    if (((FrameBuffer()[y * (kLcdWidth / 4) + x / 4] >> (6 - 2 * (x % 4))) & 3) != 1)
                        columns[size_t(x - key.x)] = true;
            return columns;
        };
        for (const uint16_t icon : {uint16_t(1057), uint16_t(1115)}) {
            SCOPED_TRACE(icon);
            // The key is first drawn without a label, so the ink found is that of the pictures
            // alone and can be compared with a second drawing.
            m->items[1].text = u"";
            m->SetItemValue(2, icon);
            bar.DrawKey(1, kKeyNormal);
            const std::vector<bool> pictures = inked();
            const auto first = std::find(pictures.begin(), pictures.end(), true);
            const auto last = std::find(pictures.rbegin(), pictures.rend(), true);
            ASSERT_NE(first, pictures.end());
            // The reverse iterator has to be turned into a column: in a key 81 wide with its last
            // ink at column 40, rend() - last is 41, and less 1 gives 40.
            const int from = int(first - pictures.begin()), to = int(pictures.rend() - last) - 1;
            EXPECT_GE(to - from + 1, 30) << "the two pictures side by side, from " << from << " to " << to;
            m->items[1].text = u"10";
            bar.DrawKey(1, kKeyNormal);
            const std::vector<bool> withLabel = inked();
            int label = 0;
            for (int x = 0; x < key.width; ++x) {
                // Only ink that was absent without the label counts as the label's. A column inked
                // in both drawings cannot be told apart and is passed over.
                if (!withLabel[size_t(x)] || pictures[size_t(x)]) continue;
                ++label;
                EXPECT_TRUE(x < from || x > to) << "label ink at column " << x << " among the pictures";
            }
            // Without this the loop above would pass when no label was drawn at all.
            EXPECT_GT(label, 0) << "the label is drawn";
        }
    }
}

}  // namespace
