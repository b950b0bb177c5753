// The character map: paging by rows and by 128 with its floor at 0 and the 16-bit wrap, and a Unicode
// block chosen from the fourth soft key's list; the chord esc,7,6 opens it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fw/apps/register_apps.h"
#include "fw/apps/service.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "home_fixture.h"

namespace fw {
namespace {

// The screens run as modal windows, so each test hands RunModal a function that opens one and a
// list of steps to carry out while it is up. The last step has to close the window for the test to
// go on.
class FwServiceScreens : public fwtest::AppsTest {
protected:
    void SetUp() override {
        AppsTest::SetUp();
        Open(kAppHome);  // the screens' owner
    }
    // Null when another window is in front, which is also how the tests tell that the map has
    // closed.
    static CharacterBlockChooser* Map() { return dynamic_cast<CharacterBlockChooser*>(CurrentWindow()); }
    static std::u16string BlockKey() { return Map()->menu->FindItem(kCharMapBlocks)->text; }
};

TEST_F(FwServiceScreens, CharacterMapPagesWithAFloorAtZeroAndWrapsAt16Bits) {
    // A row is 16 characters and a page 128. Going back stops at 0, as 100 - 128 does, while 17 -
    // 16 gives 1. Going forward wraps: 0xFFF0 + 0x10 gives 0, and 0xFFF0 + 0x80 gives 0x0070.
    const struct {
        uint16_t from;
        bool key;  // a key, else a soft key's command
        uint16_t what;
        uint16_t want;
    } cases[] = {
        {0, false, kCharMapPrev, 0},   {0, true, kKeyUp, 0},
        {100, false, kCharMapPrev, 0}, {16, true, kKeyUp, 0},
        {17, true, kKeyUp, 1},         {0x200, false, kCharMapPrev, 0x180},
        {0xFFF0, true, kKeyDown, 0},   {0xFFF0, false, kCharMapNext, 0x0070},
        {0x40, true, kKeyDown, 0x50},
    };
    std::vector<std::function<void()>> steps;
    for (const auto& c : cases) {
        // Input and check are separate steps so that the map can process the event in between. The
        // case is captured by value, since the steps run only after this loop.
        steps.push_back([c] {
            ASSERT_NE(Map(), nullptr);
            // Setting the start directly keeps the cases independent of one another.
            Map()->start = c.from;
            if (c.key)
                Press(c.what);
            else
                Post(kEventMenuCommand, c.what);
        });
        steps.push_back([c] {
            EXPECT_EQ(Map()->start, c.want) << std::hex << c.from << " by " << c.what;
            char want[8];
            std::snprintf(want, sizeof want, "0x%04X", unsigned(c.want));
            // Takes the six characters of "0x" and four digits and leaves out the terminator.
            EXPECT_EQ(BlockKey(), std::u16string(want, want + 6)) << "the block key shows the start";
        });
    }
    steps.push_back([] { Post(kEventMenuCommand, kButtonOk); });
    RunModal(ShowCharacterMap, steps);
    EXPECT_EQ(Map(), nullptr) << "OK closes it";
}

TEST_F(FwServiceScreens, ABlockChosenFromTheListStartsTheGridThere) {
    RunModal(ShowCharacterMap, {[] {
                                    EXPECT_EQ(BlockKey(), u"0x0000");
                                    EXPECT_TRUE(Golden("service", "character-map-latin"));
                                    Post(kEventMenuCommand, kCharMapBlocks);
                                },
                                [] {
                                    // Eleven rows below the one selected when the list opens is
                                    // the block that starts at 0x3400.
                                    for (int i = 0; i < 11; ++i) Press(kKeyDown);
                                    Press(kKeyEnter);
                                },
                                [] {
                                    ASSERT_NE(Map(), nullptr);
                                    EXPECT_EQ(Map()->start, 0x3400);
                                    EXPECT_EQ(BlockKey(), u"0x3400");
                                    EXPECT_TRUE(Golden("service", "character-map-cjk-ext-a"));
                                    Post(kEventMenuCommand, kCharMapBlocks);
                                },
                                [] { Press(kKeyEsc); },
                                [] {
                                    // Esc closes only the list, so the map is in front again with
                                    // its start unchanged.
                                    EXPECT_EQ(Map()->start, 0x3400) << "leaving the list changes nothing";
                                    Post(kEventMenuCommand, kButtonOk);
                                }});
}

TEST_F(FwServiceScreens, TheChordEsc76OpensTheCharacterMap) {
    // The chord needs the applications registered, which the fixture's Home screen alone does not
    // provide for here.
    RegisterApps();
    const auto digit = [](int n) { return uint8_t(kKeyDigit0 + n); };
    // The latest key comes first, so 7 then 6 is passed as 6, 7. The call returns only when the
    // map has closed, hence its check sits inside the modal run.
    RunModal([&] { EXPECT_TRUE(App().HandleDebugKeyChord(digit(6), digit(7), 0)); }, {[] {
                 ASSERT_NE(Map(), nullptr);
                 Post(kEventMenuCommand, kButtonOk);
             }});
    EXPECT_EQ(Map(), nullptr);
}

}  // namespace
}  // namespace fw
