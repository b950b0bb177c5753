// The launcher: its layout on tall and low client areas, arrows wrapping within rows and columns, the
// soft key of a selected bottom-row app highlighted, Enter and the pointer opening apps; the Connected
// screen swallowing every key.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "fw/apps/home.h"
#include "fw/graphics/canvas.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "home_fixture.h"

namespace fw {
namespace {

// Cells are numbered row by row, four to a row: 0 to 3 on top, 8 to 11 at the bottom. The helpers
// assume Home is the current window, since they read the live soft key bar and convert coordinates
// through that window.
class FwHomeApp : public fwtest::AppsTest {
protected:
    // Open pumps the switch command before the cast, so the window is already in place; the result
    // is null if the current window is not a HomeApp.
    HomeApp* OpenHome() {
        Open(kAppHome);
        return dynamic_cast<HomeApp*>(CurrentWindow());
    }
    // The highlighted soft keys' item ids.
    static std::vector<uint16_t> Highlighted() {
        std::vector<uint16_t> out;
        for (const GuiMenuItem& item : App().softKeyBar.menu->items)
            if (item.flags & kItemHighlighted) out.push_back(item.id);
        return out;
    }
    // Cells are in client coordinates while pen events carry screen ones. The int16_t temporaries
    // are there because ClientToScreen changes its arguments in place.
    static void CellCentre(int index, int& x, int& y) {
        const GuiRect& c = HomeApp::cells[index];
        int16_t sx = int16_t(c.x + c.width / 2), sy = int16_t(c.y + c.height / 2);
        CurrentWindow()->ClientToScreen(sx, sy);
        x = sx;
        y = sy;
    }
};

TEST_F(FwHomeApp, ArrowsWrapWithinRowsAndColumnsAndHighlightTheBottomRowsSoftKey) {
    HomeApp* home = OpenHome();
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(App().softKeyBar.menu, home->menu);
    std::vector<uint16_t> ids;
    for (const GuiMenuItem& item : home->menu->items) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{0xFFEF, 0xFFF0, 0xFFF3, 0xFFF6})) << "the bottom row's app commands";
    EXPECT_TRUE(Golden("home", "start"));

    // Left and Right stay in the row, so 11 goes right to 8; Up and Down move by 4 and wrap in the
    // column, so 8 goes down to 0 and 1 goes up to 9. The whole highlighted list is compared, so a
    // highlight left over from the previous case fails too.
    const struct {
        uint16_t from, key, to;
        std::vector<uint16_t> highlighted;
    } cases[] = {
        {3, kKeyRight, 0, {}},        {0, kKeyLeft, 3, {}},         {5, kKeyRight, 6, {}},
        {8, kKeyDown, 0, {}},         {1, kKeyUp, 9, {0xFFF0}},     {7, kKeyDown, 11, {0xFFF6}},
        {11, kKeyRight, 8, {0xFFEF}}, {9, kKeyRight, 10, {0xFFF3}}, {10, kKeyUp, 6, {}},
    };
    for (const auto& c : cases) {
        home->Select(c.from);
        Press(c.key);
        Handle();
        EXPECT_EQ(home->selected, c.to) << c.from << " key " << c.key;
        EXPECT_EQ(Highlighted(), c.highlighted) << c.from << " key " << c.key;
    }
    home->Select(3);
    Press(kKeyRight);
    Handle();
    EXPECT_TRUE(Golden("home", "right-wraps-to-data-files"));
    // Crosses the wrap both ways: 8, 0, 4, 0 and back to 8, which must highlight its soft key
    // again.
    home->Select(8);
    Press(kKeyDown);
    Press(kKeyDown);
    Press(kKeyUp);
    Press(kKeyUp);
    Handle();
    EXPECT_TRUE(Golden("home", "graph-with-its-soft-key"));

    Post(kEventKeyDown, kKeyDigit0);
    Handle();
    EXPECT_EQ(CurrentWindow(), home) << "other keys do nothing";
    EXPECT_EQ(home->selected, 8);
}

TEST_F(FwHomeApp, EnterAndThePointerOpenTheChosenApp) {
    HomeApp* home = OpenHome();
    ASSERT_NE(home, nullptr);
    home->Select(6);
    Press(kKeyEnter);
    Handle();
    EXPECT_EQ(ShownStandIn(), kAppOutput) << "Enter opens the selected app";

    home = OpenHome();
    int x, y;
    CellCentre(4, x, y);
    Post(kEventPenDown, uint16_t(x), uint16_t(y));
    Handle();
    // The press alone must leave Home open; only the release may switch windows.
    ASSERT_EQ(CurrentWindow(), home);
    EXPECT_EQ(home->selected, 4) << "a press selects";
    Post(kEventPenUp, uint16_t(x), uint16_t(y));
    Handle();
    EXPECT_EQ(ShownStandIn(), kAppTiming) << "its release opens";

    // The press selects cell 2, and a release elsewhere must cancel the opening but keep that
    // selection.
    home = OpenHome();
    CellCentre(2, x, y);
    Post(kEventPenDown, uint16_t(x), uint16_t(y));
    // Between two columns: no cell.
    int16_t gx = int16_t(HomeApp::cells[0].x + HomeApp::cells[0].width + 1), gy = HomeApp::cells[0].y;
    home->ClientToScreen(gx, gy);
    Post(kEventPenUp, uint16_t(gx), uint16_t(gy));
    Handle();
    EXPECT_EQ(CurrentWindow(), home) << "a release outside every cell opens nothing";
    EXPECT_EQ(home->selected, 2);

    // Home is still current after the cancelled release, so the command needs no reopening.
    Post(kEventMenuCommand, 0xFFF3);
    Handle();
    EXPECT_EQ(ShownStandIn(), kAppCalculator) << "a bottom-row soft key";
}

TEST_F(FwHomeApp, LowClientAreasShrinkIconsThenLabelsAndTheLayoutAlwaysEnds) {
    const int font = ScreenCanvas().GetFontHeight();
    // Keeps font - 3 above zero, so the three-step case below is not cut short by the label's
    // lower limit.
    ASSERT_GT(font, 3);
    // Spare height e = H - 2 x label - 3 x icon; gap e / 3.
    const int roomy = 2 * font + 3 * 48 + 6;
    const struct {
        int height;
        uint16_t icon, label;
    } cases[] = {
        {roomy + 30, 48, uint16_t(font)},
        {roomy, 48, uint16_t(font)},
        {roomy - 1, 46, uint16_t(font - 1)},              // one step: 2 x (font - 1) + 138 leaves 9
        {2 * font + 3 * 46 + 1, 46, uint16_t(font - 3)},  // three steps to reach 6 again
        {100, 46, 0},                                     // never 6 spare: the labels stop at nothing
    };
    for (const auto& c : cases) {
        // The cells are static and each Create lays them out anew, so they must be checked before
        // the next window is made.
        HomeApp home;
        home.Create({0, 0, 320, int16_t(c.height)}, false);
        EXPECT_EQ(home.iconHeight, c.icon) << c.height;
        EXPECT_EQ(home.labelHeight, c.label) << c.height;
        // Only two labels count although there are three rows: the bottom cells reach a label's
        // height past the client area. At the roomy height the gap is 2 and the last cell ends at
        // 3 x font + 150, against a height of 2 x font + 150. At height 100 the spare is -38 and
        // the gap -12, so the first row starts above the area.
        const int spare = c.height - 2 * home.labelHeight - 3 * home.iconHeight;
        const int gap = spare / 3, cell = home.labelHeight + home.iconHeight;
        EXPECT_EQ(HomeApp::cells[0].y, gap) << c.height;
        EXPECT_EQ(HomeApp::cells[11].y, gap + 2 * (gap + cell)) << c.height;
        EXPECT_EQ(HomeApp::cells[11].height, cell) << c.height;
        EXPECT_EQ(HomeApp::cells[5].x, 80 + 4) << "(320 / 4 - 72) / 2 into the second column";
        EXPECT_EQ(HomeApp::cells[5].width, 72);
    }
    // Clears what the fixture drew, so the golden holds only this window's own drawing.
    std::memset(FrameBuffer(), 0, kLcdBytes);
    HomeApp low;
    low.Create({0, 20, 320, int16_t(2 * font + 3 * 46 + 1)}, false);
    low.Draw();
    EXPECT_TRUE(Golden("home", "low-client-area"));
}

using FwConnected = fwtest::AppsTest;

TEST_F(FwConnected, ShowsItsPictureAndIgnoresEveryKey) {
    Open(kAppConnected);
    GuiWindow* screen = CurrentWindow();
    ASSERT_NE(dynamic_cast<ConnectedScreen*>(screen), nullptr);
    EXPECT_TRUE(App().softKeyBar.menu->items.empty()) << "the soft keys are blank";
    EXPECT_TRUE(Golden("connected", "connected"));
    // A copy is needed because FrameBuffer is the live screen memory, which the events below could
    // change.
    std::vector<uint8_t> before(FrameBuffer(), FrameBuffer() + kLcdBytes);
    for (uint16_t key : std::initializer_list<uint16_t>{kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyEnter, kKeyEsc,
                                                        kKeyMenu1, uint16_t(kKeyMenu1 + 3), kKeyDigit0})
        Press(key);
    Post(kEventCharacter, u'a');
    Post(kEventMenuCommand, 1);
    Handle();
    EXPECT_EQ(CurrentWindow(), screen);
    EXPECT_EQ(std::memcmp(before.data(), FrameBuffer(), kLcdBytes), 0) << "nothing on the screen changed";
}

}  // namespace
}  // namespace fw
