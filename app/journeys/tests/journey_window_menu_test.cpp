// The Window menu with two display windows: Cascade and both Tiles arrange them, Minimize and Maximize act
// on the visible active one; on a page, Bring to Front and the two Arrange commands act on its items.
#include "app/ChildFrame.h"
#include "widgets/DataDropRecords.h"
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "toolwindows/DisplayPreferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyWindowMenu : public Journey {
protected:
    std::vector<gui::MDIChildWnd*> Shown() {
        std::vector<gui::MDIChildWnd*> shown;
        for (gui::MDIChildWnd* c : driver.Frame()->Children())
            if (c->IsVisible()) shown.push_back(c);
        return shown;
    }
};

TEST_F(JourneyWindowMenu, ArrangesMinimisesAndMaximisesTheVisibleWindows) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(NewDisplay(u"XY Graph"));
    ASSERT_TRUE(NewDisplay(u"XY Graph"));
    CMainFrame* frame = driver.Frame();
    std::vector<gui::MDIChildWnd*> windows = Shown();
    ASSERT_GE(windows.size(), 2u);

    // Cascade and the Tiles place the windows anew: cascaded windows overlap, tiled ones do not.
    for (uint32_t command : {cmd::kCascade, cmd::kTileHorizontally, cmd::kTileVertically}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(driver.Menu(command));
        windows = Shown();
        ASSERT_GE(windows.size(), 2u);
        const platform::Rect a = windows[0]->GetWindowRect(), b = windows[1]->GetWindowRect();
        const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        EXPECT_EQ(overlap, command == cmd::kCascade);
    }
    // Minimize and Maximize act on the active window, which is one the person sees.
    gui::MDIChildWnd* active = frame->MDIGetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->IsVisible());
    ASSERT_TRUE(driver.Menu(cmd::kMaximize));
    bool maximized = false;
    EXPECT_EQ(frame->MDIGetActive(&maximized), active);
    EXPECT_TRUE(maximized);
    ASSERT_TRUE(driver.Menu(cmd::kMinimize));
    EXPECT_TRUE(active->IsIconic());
    driver.SavePng(frame, "journey_window_menu");

    // A page (dragged from the displays tree) with two graphs dragged onto it: the page's own commands act on
    // its items, which the arranging commands lay out without overlap.
    gui::Window* client = frame->MDIClient();
    driver.Drop(MakeDataDropRecord(DataDropKind::Workbook, u"Workbook", nullptr, nullptr), client, {200, 200});
    auto* page = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    ASSERT_NE(page, nullptr);
    DisplayContainer* items = page->GetPage();
    ASSERT_NE(items, nullptr);
    driver.Drop(MakeDataDropRecord(DataDropKind::Display, u"XY Graph", nullptr, nullptr), items, {40, 40});
    driver.Drop(MakeDataDropRecord(DataDropKind::Display, u"XY Graph", nullptr, nullptr), items, {420, 40});
    ASSERT_EQ(items->pages[0]->count, 2);
    for (uint32_t command : {cmd::kBringToFront, cmd::kArrangeRows, cmd::kArrangeColumns}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(driver.Menu(command));
        if (command == cmd::kBringToFront) continue;
        const platform::Rect a = items->pages[0]->items[0]->rect, b = items->pages[0]->items[1]->rect;
        EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
    }
}

// Eight displays in a 1280 x 1024 window, tiled both ways: every window wholly inside the client area, at
// least its display's smallest size, none over another (rows of windows where columns get too narrow).
TEST_F(JourneyWindowMenu, EightTiledDisplaysStayWhollyInsideAtTheirSmallestSize) {
    ASSERT_TRUE(StartPlain());
    CMainFrame* frame = driver.Frame();
    frame->Move({0, 0, 1280, 1024});
    driver.Pump();
    std::vector<CChildFrame*> windows;
    for (const char16_t* name :
         {u"Digits", u"Meter", u"FFT", u"Histogram", u"Table", u"XY Graph", u"Scope", u"Tonesmith"}) {
        auto* window = dynamic_cast<CChildFrame*>(OpenDisplay(name));
        ASSERT_NE(window, nullptr) << WString(name).ToUtf8() << "; " << Journey::Shown();
        windows.push_back(window);
    }
    const platform::Rect client = frame->MDIClient()->ClientToScreen(frame->MDIClient()->GetClientRect());
    ASSERT_LE(client.right, 1280);
    ASSERT_LE(client.bottom, 1024);
    for (uint32_t command : {cmd::kTileVertically, cmd::kTileHorizontally}) {
        SCOPED_TRACE(command == cmd::kTileVertically ? "Tile Vertically" : "Tile Horizontally");
        ASSERT_TRUE(driver.Menu(command));
        driver.Pump();
        for (size_t i = 0; i < windows.size(); ++i) {
            CChildFrame* w = windows[i];
            const platform::Rect r = w->GetWindowRect();
            const std::string name = WString(std::u16string_view(w->GetText())).ToUtf8();
            EXPECT_GE(r.left, client.left) << name;
            EXPECT_GE(r.top, client.top) << name;
            EXPECT_LE(r.right, client.right) << name;
            EXPECT_LE(r.bottom, client.bottom) << name;
            EXPECT_GE(r.Width(), w->minTrackWidth) << name;
            EXPECT_GE(r.Height(), w->minTrackHeight) << name;
            EXPECT_GT(w->minTrackWidth, 20) << name << ": its display's smallest size";
            for (size_t j = i + 1; j < windows.size(); ++j)
                EXPECT_TRUE(platform::Rect::Intersect(r, windows[j]->GetWindowRect()).IsEmpty())
                    << name << " over " << WString(std::u16string_view(windows[j]->GetText())).ToUtf8();
        }
        driver.SavePng(frame,
                       command == cmd::kTileVertically ? "journey_tile_vertically" : "journey_tile_horizontally");
    }
}

// Right after the start nothing is shown in the client area: the hidden tool windows are never the active
// window, so Minimize and Maximize have nothing to act on.
TEST_F(JourneyWindowMenu, WithNothingVisibleMinimizeAndMaximizeAreGreyed) {
    ASSERT_TRUE(StartPlain());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(driver.Frame()->MDIGetActive(), nullptr);
    EXPECT_FALSE(driver.MenuEnabled(cmd::kMinimize));
    EXPECT_FALSE(driver.MenuEnabled(cmd::kMaximize));
}

}  // namespace
}  // namespace journeys
