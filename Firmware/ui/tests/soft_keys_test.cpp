// Menus and the soft-key bar: the menu tree, the keys' geometry and looks, and what keys, taps and the
// submenu lists post, driven through the event loop.
#include <gtest/gtest.h>

#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

class FwSoftKeys : public fwtest::UiTest {};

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
    const struct {
        uint16_t id;
        int index;
        intptr_t want;
    } words[] = {{1, 0, 11}, {1, 2, 13}, {1, 3, 0}, {1, -1, 0}, {5, 0, 51}, {9, 0, 0}};
    for (const auto& w : words) EXPECT_EQ(m.GetItemWord(w.id, w.index), w.want) << w.id << "/" << w.index;
    m.SetItemFlags(1, kItemChecked | kItemDisabled);
    m.ClearItemFlags(1, kItemDisabled);
    EXPECT_EQ(m.FindItem(1)->flags, kItemChecked);
    m.SetItemValue(1, 1022);
    EXPECT_EQ(m.GetItemValue(1), 1022);
    EXPECT_EQ(m.GetItemValue(99), 0);
    m.RemoveItemAt(7);
    EXPECT_EQ(m.GetCount(), 3);
    m.RemoveItemAt(0);
    EXPECT_EQ(m.items[0].id, 2);
}

TEST_F(FwSoftKeys, KeysShareTheirBorderPixels) {
    ShowBase(new GuiMenu);
    const SoftKeyBar& bar = App().softKeyBar;
    const int h = ScreenCanvas().GetFontHeight() + 1;
    EXPECT_EQ(SoftKeyBar::GetHeight(), h);
    const struct { int16_t x, width; } keys[] = {{-1, 81}, {79, 81}, {159, 81}, {239, 82}};
    for (int i = 0; i < 4; ++i) {
        const GuiRect r = bar.KeyRect(i);
        EXPECT_EQ(r.x, keys[i].x) << i;
        EXPECT_EQ(r.width, keys[i].width) << i;
        EXPECT_EQ(r.y, 240 - h);
        EXPECT_EQ(r.height, h);
    }
    EXPECT_TRUE(bar.HitTest(0, 240 - h));
    EXPECT_FALSE(bar.HitTest(0, 239 - h));
}

TEST_F(FwSoftKeys, KeysAndTapsPostWhatTheirItemsSay) {
    auto* m = new GuiMenu;
    m->AddItem(101, u"Start");
    m->AddItem(0, u"Idle");  // id 0: only redraws
    m->AddItem(103, u"Off");
    m->SetItemFlags(103, kItemDisabled);
    ShowBase(m);
    const int y = 240 - SoftKeyBar::GetHeight() + 3;
    for (uint16_t key = kKeyMenu1; key < kKeyMenu1 + 4; ++key) Press(key);
    Tap(10, y);
    Tap(250, y);  // F4 has no item: no key there
    RunLoop();
    EXPECT_EQ(base.menuCommands, (std::vector<uint16_t>{101, 101}));
    EXPECT_EQ(base.softKeysDown, (std::vector<uint16_t>{8, 9, 10, 11, 8}));
    EXPECT_EQ(base.softKeysUp, (std::vector<uint16_t>{8, 9, 10, 11, 8}));
}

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
    bar.DrawKey(2, kKeyPressed);
    const int h = SoftKeyBar::GetHeight();
    EXPECT_TRUE(ScreenMatches("soft_keys_looks", 240 - h, h));

    auto* n = new GuiMenu;
    auto* sub = new GuiMenu;
    sub->AddItem(11, u"One");
    n->AddSubmenu(10, u"Menu", sub);
    n->AddItem(20, u"5 s", 1057);
    n->AddItem(30, u"Zoom", 1022);
    n->AddItem(40, u"Run", 0);
    n->SetItemFlags(40, kItemChecked);
    delete base.menu;
    base.menu = n;
    App().SetSoftKeyMenu(n);
    Press(kKeyMenu1 + 3);
    RunLoop();
    EXPECT_EQ(base.menuCommands, (std::vector<uint16_t>{40}));
    EXPECT_TRUE(ScreenMatches("soft_keys_kinds", 240 - h, h)) << "the checked key is drawn highlighted after it acted";
}

class SubmenuKeys : public FwSoftKeys {
protected:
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
        host.onIdle = [this, keys, next = size_t(0)]() mutable {
            if (CurrentWindow() == &base) return true;
            listSeen = listSeen || dynamic_cast<PopupMenuWindow*>(CurrentWindow()) != nullptr;
            Press(keys[next++]);
            return next < keys.size();
        };
        RunLoop();
    }
    bool listSeen = false;
};

TEST_F(SubmenuKeys, AnotherKeyWhileTheListIsOpenPostsTheEscPair) {
    WithListOpen(kKeyMenu1, {kKeyMenu1 + 1});
    EXPECT_TRUE(listSeen);
    EXPECT_TRUE(base.menuCommands.empty()) << "F2 only closed the list";
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_EQ(App().softKeyBar.openIndex, -1);
}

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
        EXPECT_EQ(list->rect.y + list->rect.height, 240 - SoftKeyBar::GetHeight());
        EXPECT_TRUE(ScreenMatches("soft_keys_open_list"));
        Press(kKeyEsc);
        return false;
    };
    RunLoop();
    EXPECT_TRUE(base.menuCommands.empty());
}

}  // namespace
