// The Graph app: its menus, pages and their names, forwarding to pages, and the print protocol.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "graph_fixture.h"

namespace {

using fw::GraphApp;

class FwGraphApp : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        ASSERT_TRUE(app.Create(fw::AppClientRect(), false));
        app.OnActivate();
    }
    // The Graphs submenu's texts behind the nine fixed items, "*" marking the checked one.
    std::vector<std::string> Tail() {
        std::vector<std::string> out;
        fw::GuiMenu* g = app.GraphsMenu();
        for (int i = fw::kFixedGraphsItems; i < g->GetCount(); ++i) {
            const fw::GuiMenuItem& item = g->items[size_t(i)];
            out.push_back(fw::WString(item.text.c_str()).ToUtf8() + ((item.flags & fw::kItemChecked) ? "*" : ""));
        }
        return out;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (fw::GraphView* p : app.pages) out.push_back(p->name.ToUtf8());
        return out;
    }

    GraphApp app;
};

TEST_F(FwGraphApp, MenusAsBuilt) {
    ASSERT_EQ(app.pages.size(), 1u);
    EXPECT_EQ(app.pages[0]->name.ToUtf8(), "Graph 1");
    ASSERT_NE(app.menu, nullptr);
    ASSERT_EQ(app.menu->GetCount(), 4);
    const uint16_t keys[] = {54, 55, 18, 56};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(app.menu->items[size_t(i)].id, keys[i]);
    fw::GuiMenu* tools = app.menu->FindSubmenu(18);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetCount(), 16);
    EXPECT_EQ(fw::WString(tools->items[0].text.c_str()).ToUtf8(), "Smart Tool");
    EXPECT_EQ(tools->items[0].icon, 1003);
    EXPECT_EQ(app.GraphsMenu()->GetCount(), 9);
    EXPECT_TRUE(Tail().empty());
    // Single graph: Toggle Active Data hidden; the two-data modes show it and give F4 the mode's icon.
    EXPECT_TRUE(app.menu->FindItem(64)->flags & fw::kItemDisabled);
    EXPECT_TRUE(app.OnMenuCommand(fw::kGraphTwoRuns, false));
    EXPECT_FALSE(app.menu->FindItem(64)->flags & fw::kItemDisabled);
    EXPECT_TRUE(app.menu->FindItem(20)->flags & fw::kItemChecked);
    EXPECT_EQ(app.menu->FindItem(56)->icon, 1011);
    // A tool checks its item and puts its icon on the Tools key; Linear Fit shows Swap Cursors.
    EXPECT_TRUE(app.OnMenuCommand(fw::kToolLinearFit, false));
    EXPECT_TRUE(app.menu->FindItem(22)->flags & fw::kItemChecked);
    EXPECT_EQ(app.menu->FindItem(18)->icon, 1006);
    EXPECT_FALSE(app.menu->FindItem(57)->flags & fw::kItemDisabled);
    EXPECT_TRUE(app.modified);
    // Ids the app does not know are not handled.
    for (uint16_t id : {73, 77, 500, 1199, 1201}) EXPECT_FALSE(app.OnMenuCommand(id, false)) << id;
}

// The Graphs menu as its key opens it: a picture on each row with one (data cursor, connected lines, scope
// mode, the two-data modes).
TEST_F(FwGraphApp, TheGraphsMenuShowsItsRowsPictures) {
    bool seen = false;
    host.onIdle = [&] {
        if (!dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow())) return true;
        seen = true;
        EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                               "Firmware/apps/tests/golden/graph/graphs_menu.png"));
        Press(fw::kKeyEsc);
        return false;
    };
    fw::App().SetSoftKeyMenu(app.menu);
    fw::App().softKeyBar.Activate(3);
    host.onIdle = nullptr;
    EXPECT_TRUE(seen);
}

TEST_F(FwGraphApp, PagesKeepTheirNames) {
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandNewGraphPage, false));
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandNewGraphPage, false));
    EXPECT_EQ(Tail(), (std::vector<std::string>{"Delete Graph Page", "Graph 1", "Graph 2", "Graph 3*"}));
    EXPECT_EQ(app.current, app.pages[2]);
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandFirstPage, false));
    EXPECT_EQ(app.current, app.pages[0]);
    EXPECT_EQ(Tail()[1], "Graph 1*");

    // Deleting Graph 2 and adding a page: names are never renumbered.
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandFirstPage + 1, false));
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandDeleteGraphPage, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Graph 1", "Graph 3"}));
    EXPECT_EQ(app.currentIndex, 1);
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandNewGraphPage, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Graph 1", "Graph 3", "Graph 3"}));

    // Deleting the last page makes the one before current; down to one page the tail goes.
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandDeleteGraphPage, false));
    EXPECT_EQ(app.currentIndex, 1);
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandDeleteGraphPage, false));
    EXPECT_TRUE(Tail().empty());
    EXPECT_FALSE(app.OnMenuCommand(fw::kCommandDeleteGraphPage, false));
    EXPECT_EQ(app.pages.size(), 1u);
}

TEST_F(FwGraphApp, PrintOneOrAllPages) {
    fwtest::FilledSource s;
    for (int i = 0; i < 50; ++i) s.Add(1, float(i), float(i % 10));
    app.OnSensorAttached();
    app.OnMenuCommand(fw::kCommandNewGraphPage, false);
    app.OnMenuCommand(fw::kCommandNewGraphPage, false);
    app.OnMenuCommand(fw::kCommandFirstPage + 1, false);
    const fw::GuiRect r = app.rect;

    EXPECT_EQ(app.BeginPrint(r, true), 1);
    EXPECT_TRUE(app.printing);
    std::memset(fw::FrameBuffer(), 0, fw::kLcdBytes);
    app.PrintPage(1);
    // The page is drawn whole into the printer's canvas (here the screen's buffer) before PrintPage returns.
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                           "Firmware/apps/tests/golden/graph/printed_page.png"));
    app.EndPrint();
    EXPECT_EQ(app.currentIndex, 1);

    std::vector<fw::GraphView*> printed;
    const int n = app.BeginPrint(r, false);
    ASSERT_EQ(n, 3);
    for (int page = 1; page <= n; ++page) {
        app.PrintPage(page);
        printed.push_back(app.current);
        EXPECT_FALSE(app.IsBusy());
    }
    app.EndPrint();
    EXPECT_EQ(printed, app.pages);
    EXPECT_EQ(app.currentIndex, 1);
    EXPECT_EQ(app.current, app.pages[1]);
    EXPECT_FALSE(app.printing);
}

// Every kind of input the page handles changes it, so the window asks to be saved: a key pressed, let go
// or held, a character, a press and a release on the plot.
TEST_F(FwGraphApp, InputThePageHandlesMarksTheWindowModified) {
    fwtest::FilledSource s;
    for (int i = 0; i < 20; ++i) s.Add(1, float(i), float(i));
    fw::GraphView& page = *app.current;
    page.SetPaneSource(0, page.panes[0].yAxis, &s, false);
    ASSERT_TRUE(page.panes[0].cursorA.visible) << "the data cursor of a pane given data";
    const fw::GuiRect d = page.panes[0].dataRect;
    const int16_t x = int16_t(d.x + d.width / 2), y = int16_t(d.y + d.height / 2);
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<bool()> input;
    } cases[] = {
        {"an arrow pressed moves the data cursor", nullptr, [&] { return app.OnKeyDown(fw::kKeyRight, 0); }},
        {"an arrow held moves it on", nullptr, [&] { return app.OnKeyHeld(fw::kKeyRight, 500); }},
        {"an arrow let go in scale mode zooms", [&] { app.OnMenuCommand(55, false); },
         [&] { return app.OnKeyUp(fw::kKeyLeft); }},
        {"a press on the plot starts a drag", [&] { app.OnKeyUp(fw::kKeyEsc); },
         [&] { return app.OnPointerDown(x, y, 1); }},
        {"the release ends it", nullptr, [&] { return app.OnPointerUp(x, y); }},
        {"a sign typed into the amplifier panel steps its row", [&] { app.OnMenuCommand(66, false); },
         [&] { return app.OnChar(u'+', false); }},
    };
    for (const auto& c : cases) {
        if (c.before) c.before();
        app.SetModified(false);
        EXPECT_TRUE(c.input()) << c.name;
        EXPECT_TRUE(app.modified) << c.name;
    }
    app.SetModified(false);
    EXPECT_FALSE(app.OnKeyChord(uint16_t(fw::kKeyDigit0 + 9), uint16_t(fw::kKeyDigit0 + 9), 0));
    EXPECT_FALSE(app.modified) << "nothing the page handles leaves the window as it was";
}

// Sensor and run notifications reach every page; menu commands and idle work only the current one.
TEST_F(FwGraphApp, NotificationsReachEveryPage) {
    app.OnMenuCommand(fw::kCommandNewGraphPage, false);
    fwtest::FilledSource s;
    s.Add(1, 0, 1);
    s.Add(1, 1, 2);
    app.OnSensorAttached();
    for (fw::GraphView* p : app.pages) {
        EXPECT_EQ(p->panes[0].source, &s);
        EXPECT_EQ(p->panes[0].run, 1);
    }
    app.OnMenuCommand(fw::kGraphTwoGraphs, false);
    EXPECT_EQ(app.pages[1]->mode, fw::kGraphTwoGraphs);
    EXPECT_EQ(app.pages[0]->mode, fw::kGraphSingle);
    s.runs.clear();
    app.OnRunsChanged();
    for (fw::GraphView* p : app.pages) EXPECT_EQ(p->panes[0].run, 0);
}

TEST_F(FwGraphApp, TheCoreMakesItByType) {
    fw::RegisterGraphApp();
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppGraph);
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->create, nullptr);
    std::unique_ptr<fw::GuiWindow> w(cls->create());
    EXPECT_NE(dynamic_cast<GraphApp*>(w.get()), nullptr);
    fw::RegisterAppWindow(fw::kAppGraph, {});
}

}  // namespace
