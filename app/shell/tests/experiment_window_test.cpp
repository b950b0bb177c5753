// The experiment window docked at the left of a frame: the bar's width, its frame with the two sections,
// their layout, header clicks and drags, the header menus' commands, the rebuilds on the data manager's
// notices, and widening and narrowing the bar with the line on the main frame's overlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ExperimentWindow.h"
#include "base/LanguageResources.h"
#include "shell_test_frame.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

// The display tree is built once the display pictures exist.
class ListsHost : public ExperimentWindowHost {
public:
    // The list holds no pictures, only room for ten 16x16 ones with masks. The host hands out this
    // same list whichever size it is asked for.
    ImageList small = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 10, 10);
    ImageList DisplayImages(bool) override { return small; }
};

// Builds the window under test for each case on top of the shell fixture. A failed ASSERT in SetUp
// skips the test body, so the tests can use exp without a null check; TearDown still runs.
class ExperimentWindowTest : public shell_test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Set before CreateFrame, so the pictures can already be had while the sections are built.
        // The host is a plain pointer to a fixture member, hence the reset in TearDown.
        SetExperimentWindowHost(&lists);
        ASSERT_TRUE(bar.Create(&frame, LanguageResources::Instance().GetLanguageModule(), kExperimentBarTemplate,
                               WS_CHILD | WS_VISIBLE | CBRS_LEFT | CBRS_SIZE_DYNAMIC, kExperimentBarTemplate));
        ASSERT_EQ(bar.CreateFrame(), 0);
        // Docking takes effect through the frame's layout. Without this pass and the idle run
        // after it, the tests would measure rectangles that are not final.
        frame.RecalcLayout();
        gt::RunUntilIdle();
        ASSERT_TRUE(bar.frame);
        // Borrowed from the bar, which owns the frame window; not to be used once bar.Destroy()
        // has run.
        exp = bar.frame.get();
    }
    void TearDown() override {
        // Taken down in reverse order: the bar goes while its host is still set, then the host,
        // then the main frame that is the bar's parent.
        bar.Destroy();
        SetExperimentWindowHost(nullptr);
        ShellFixture::TearDown();
    }
    // Marks a tree so that a rebuild shows: a rebuilt tree has lost the mark.
    static void Mark(ExpWindowTreeCtrl* tree) { tree->InsertItem(u"mark"); }
    // Any item counts as the mark. This works because a tree rebuilt in these tests comes back
    // empty; with real entries in it, a rebuilt tree would look marked.
    static bool Marked(const ExpWindowTreeCtrl* tree) { return tree->GetCount() > 0; }
    // Converts through screen coordinates, so headers and trees can be compared with the numbers
    // passed to Layout.
    Rect Place(const Window* w) const { return exp->ScreenToClient(w->GetWindowRect()); }
    // Reads the window's own style bit, so the answer does not depend on whether a parent is
    // visible.
    bool Shown(const Window* w) const { return (w->GetStyle() & WS_VISIBLE) != 0; }
    int ClientHeight() const { return exp->GetClientRect().Height(); }
    std::vector<std::string> MenuOf(const CBtnMenu* header) {
        std::vector<std::string> items;
        for (const auto& e : header->menuItems)
            if (e)
                items.push_back((e->command == kMenuEntrySeparator ? std::string("-") : e->text.ToUtf8()) +
                                (e->checked ? "*" : "") + "/" + std::to_string(e->command));
        return items;
    }

    ListsHost lists;
    ExperimentWindow bar;
    ExpFrameWindow* exp = nullptr;
};

TEST_F(ExperimentWindowTest, BarFrameAndSections) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_EQ(bar.maxWidth, screenWidth - 20);
    // Whole-number division: a screen 1920 wide gives 1900 / 5 = 380, and one 1024 wide gives 1004
    // / 5 = 200.
    EXPECT_EQ(bar.width, (screenWidth - 20) / 5);
    EXPECT_EQ(bar.GetWindowRect().Width(), bar.width);
    EXPECT_EQ(bar.GetWindowRect().Height(), frame.GetInsideRect().Height());
    EXPECT_EQ(frame.GetPaneRect().left, frame.GetInsideRect().left + bar.width);
    // The frame fills the bar at (2, 5), 5 narrower and 10 lower.
    EXPECT_EQ(exp->GetText(), u"Experiment Window Frame");
    // For a bar 380 wide the frame runs from x 2 to 377. The strip left free at the right is where
    // the bar itself gets the mouse for resizing.
    EXPECT_EQ(bar.ScreenToClient(exp->GetWindowRect()),
              (Rect{2, 5, 2 + bar.width - 5, 5 + bar.GetClientRect().Height() - 10}));
    EXPECT_TRUE(exp->GetExStyle() & WS_EX_CLIENTEDGE);

    const ExpFrameWindow::Section& data = exp->sections[0];
    const ExpFrameWindow::Section& displays = exp->sections[1];
    EXPECT_EQ(data.viewMode, kViewBySource);
    EXPECT_EQ(data.headerTop, 0);
    // On a screen 1080 high this is 540 - 60 = 480. The starting position comes from the screen,
    // not from the bar's height.
    EXPECT_EQ(displays.headerTop, GetSystemMetrics(SM_CYSCREEN) / 2 - 60);
    EXPECT_EQ(data.iconSize, 1);
    EXPECT_EQ(displays.iconSize, 1);
    EXPECT_EQ(data.header->GetDlgCtrlID(), kDataHeaderId);
    EXPECT_EQ(displays.header->GetDlgCtrlID(), kDisplayHeaderId);
    EXPECT_EQ(data.tree->GetDlgCtrlID(), kDataTreeId);
    EXPECT_EQ(displays.tree->GetDlgCtrlID(), kDisplayTreeId);
    EXPECT_EQ(data.header->draggable, 0);
    // The display header is the movable divider between the sections; the data header stays at the
    // top.
    EXPECT_EQ(displays.header->draggable, 1);
    EXPECT_EQ(WString(data.header->GetText()).ToUtf8(), LoadResString(veltrix_texts::kTextDataHeader).ToUtf8());
    EXPECT_FALSE(data.header->bitmaps[0].IsNull());
    EXPECT_FALSE(displays.header->bitmaps[0].IsNull());
    // The stars must agree with the fields checked above: 1031 with the view by source, 1039 with
    // icon size 1.
    EXPECT_EQ(MenuOf(data.header),
              (std::vector<std::string>{"Arrange by Source*/1031", "Arrange by Run/1032", "-/2048", "Large Icons/1038",
                                        "Small Icons*/1039", "No Icons/1040"}));
    EXPECT_EQ(MenuOf(displays.header),
              (std::vector<std::string>{"-/2048", "Large Icons/1035", "Small Icons*/1036", "No Icons/1037"}));
    const uint32_t treeStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
    EXPECT_EQ(data.tree->GetStyle() & treeStyle, treeStyle);
    EXPECT_EQ(data.tree->GetCount(), 0);  // the trees start empty
    EXPECT_EQ(displays.tree->GetCount(), 0);
    EXPECT_EQ(bar.QueryFrame(), 0);
    // The bar asks for its own width and a practically unlimited height, which leaves the frame to
    // fit it to the docking side.
    EXPECT_EQ(bar.CalcDynamicLayout(-1, LM_STRETCH), (platform::Size{bar.width, 32767}));
    gt::SaveWindowPng(&frame, VX_APP_TEST_OUT "/experiment_window.png");
}

TEST_F(ExperimentWindowTest, LayoutOfTheSections) {
    // The two sides of the limit: with the display header at 26 the data tree gets y 20 to 25, one
    // pixel short of that header; at 25 it is hidden instead.
    const struct {
        int displayTop;
        bool dataTreeShown;
    } cases[] = {{25, false}, {26, true}, {200, true}};
    for (const auto& c : cases) {
        exp->sections[1].headerTop = c.displayTop;
        // The size is passed in, so the expected rectangles do not depend on the real window.
        // Setting headerTop directly also bypasses the limits that MoveDisplayHeader applies.
        exp->Layout(150, 500);
        const ExpFrameWindow::Section& s0 = exp->sections[0];
        const ExpFrameWindow::Section& s1 = exp->sections[1];
        EXPECT_EQ(Shown(s0.tree), c.dataTreeShown) << c.displayTop;
        if (c.dataTreeShown) {
            EXPECT_EQ(Place(s0.tree), (Rect{0, 20, 150, 20 + c.displayTop - 21}));
        }
        EXPECT_EQ(Place(s1.tree), (Rect{0, c.displayTop + 20, 150, 500})) << c.displayTop;
        EXPECT_EQ(Place(s0.header), (Rect{0, 0, 150, 20}));
        EXPECT_EQ(Place(s1.header), (Rect{0, c.displayTop, 150, c.displayTop + 20}));
    }
}

TEST_F(ExperimentWindowTest, HeaderClicksAndDrags) {
    // A click on the data header leaves the displays their header and 20 pixels at the bottom.
    exp->Send(WM_COMMAND, MAKEWPARAM(kDataHeaderId, BN_CLICKED), exp->sections[0].header->Handle());
    EXPECT_EQ(exp->sections[1].headerTop, ClientHeight() - 40);
    EXPECT_EQ(Place(exp->sections[1].tree).Height(), 20);
    // A click on the display header hides the data tree.
    for (uint32_t id : {kDisplayHeaderId, kDisplayHeaderAltId}) {
        // Moved away first, so that the second id has to bring the header back to 20 by itself.
        exp->sections[1].headerTop = 300;
        exp->Send(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), exp->sections[1].header->Handle());
        EXPECT_EQ(exp->sections[1].headerTop, 20) << id;
        EXPECT_FALSE(Shown(exp->sections[0].tree));
    }

    // The end of a grip drag: the header follows, no higher than 20 and no lower than 20 above the bottom.
    const int h = ClientHeight();
    // Positions are in the frame's client area. With h = 600, a release at 590 gives 580. The last
    // row matters beyond the loop: it leaves the header at 120 for the mouse drag below.
    const struct {
        int y;
        int top;
    } drags[] = {{-50, 20}, {5, 20}, {h - 10, h - 20}, {h + 300, h - 20}, {120, 120}};
    for (const auto& d : drags) {
        exp->MoveDisplayHeader(kDisplayHeaderId, exp->ClientToScreen(Point{30, d.y}));
        EXPECT_EQ(exp->sections[1].headerTop, d.top) << d.y;
        EXPECT_EQ(Place(exp->sections[1].header).top, d.top) << d.y;
    }
    // Dragged by its grip, the header lands where the pointer was released.
    CBtnMenu* header = exp->sections[1].header;
    gt::InjectMouse(header, WM_LBUTTONDOWN, {8, 10});
    gt::RunUntilIdle();
    ASSERT_TRUE(header->IsDragging());
    gt::InjectMouse(header, WM_MOUSEMOVE, {8, 60});
    gt::InjectMouse(header, WM_LBUTTONUP, {8, 70});
    gt::RunUntilIdle();
    EXPECT_FALSE(header->IsDragging());
    // The mouse points are relative to the header, which still stands at 120 on release, so y 70
    // means 190. The release point counts, not the last move at 60, and the grip offset of 10 is
    // not subtracted.
    EXPECT_EQ(exp->sections[1].headerTop, 120 + 70);

    // Within 26 pixels of the data header the data tree is hidden.
    exp->MoveDisplayHeader(kDisplayHeaderId, exp->ClientToScreen(Point{30, 25}));
    EXPECT_FALSE(Shown(exp->sections[0].tree));
    exp->MoveDisplayHeader(kDisplayHeaderId, exp->ClientToScreen(Point{30, 26}));
    EXPECT_TRUE(Shown(exp->sections[0].tree));
}

TEST_F(ExperimentWindowTest, ViewCommandsRebuildOnlyOnChange) {
    ExpFrameWindow::Section& data = exp->sections[0];
    ExpFrameWindow::Section& displays = exp->sections[1];
    // The rows depend on their order, as each starts from the state the one before left. That is
    // why 1032 rebuilds the first time and not the second.
    const struct {
        uint32_t command;
        int section;    // -1: none
        bool rebuilds;  // the section's tree
        int viewMode;   // data section afterwards
        int iconSize;   // that section afterwards
    } cases[] = {
        {1031, 0, false, 1031, 1},  {1032, 0, true, 1032, 1},   {1032, 0, false, 1032, 1},  {1031, 0, true, 1031, 1},
        {1039, 0, false, 1031, 1},  {1038, 0, true, 1031, 2},   {1040, 0, true, 1031, 0},   {1036, 1, false, 1031, 1},
        {1035, 1, true, 1031, 2},   {1037, 1, true, 1031, 0},   {1033, -1, false, 1031, 0}, {1034, -1, false, 1031, 0},
        {1041, -1, false, 1031, 0}, {1044, -1, false, 1031, 0},
    };
    for (const auto& c : cases) {
        Mark(data.tree);
        Mark(displays.tree);
        const auto dataMenu = MenuOf(data.header), displayMenu = MenuOf(displays.header);
        exp->Send(WM_COMMAND, c.command, 0);  // from the header's menu
        EXPECT_EQ(data.viewMode, c.viewMode) << c.command;
        EXPECT_EQ(Marked(data.tree), !(c.section == 0 && c.rebuilds)) << c.command;
        EXPECT_EQ(Marked(displays.tree), !(c.section == 1 && c.rebuilds)) << c.command;
        // Rows with section -1 belong to neither section and must not be used as an index; for
        // them the marks, the view mode and the menus are checked.
        if (c.section >= 0) {
            EXPECT_EQ(exp->sections[c.section].iconSize, c.iconSize) << c.command;
        }
        if (!c.rebuilds) {
            EXPECT_EQ(MenuOf(data.header), dataMenu) << c.command;
            EXPECT_EQ(MenuOf(displays.header), displayMenu) << c.command;
        }
        data.tree->DeleteAllItems();
        displays.tree->DeleteAllItems();
    }
    EXPECT_EQ(MenuOf(data.header),
              (std::vector<std::string>{"Arrange by Source*/1031", "Arrange by Run/1032", "-/2048", "Large Icons/1038",
                                        "Small Icons/1039", "No Icons*/1040"}));
    EXPECT_EQ(MenuOf(displays.header),
              (std::vector<std::string>{"-/2048", "Large Icons/1035", "Small Icons/1036", "No Icons*/1037"}));
    // The data tree's pictures follow its icon size; without icons it has none.
    EXPECT_TRUE(data.tree->GetImageList(TVSIL_NORMAL).IsNull());
    // Large icons, after the loop left the data section without any: the picture list must come
    // back, now at 32x32.
    exp->OnViewMode(1038);
    EXPECT_EQ(data.tree->GetImageList(TVSIL_NORMAL).GetImageSize(), (platform::Size{32, 32}));
    // Command 61445 rebuilds the data tree.
    Mark(data.tree);
    // Sent with no change of view or icon size, so here the rebuild is unconditional, unlike the
    // view commands above.
    exp->Send(WM_COMMAND, kRebuildDataTreeCommand, 0);
    EXPECT_FALSE(Marked(data.tree));
}

TEST_F(ExperimentWindowTest, ChangeNoticesRebuildTheirTree) {
    ExpFrameWindow::Section& data = exp->sections[0];
    ExpFrameWindow::Section& displays = exp->sections[1];
    const struct {
        int flags;
        bool dataRebuilt, displaysRebuilt;
    } cases[] = {{kChangeExperiment, true, false},
                 {kChangeDisplayList, false, true},
                 {kChangeSampleRate | kChangeRunState, false, false},
                 {kChangeExperiment | kChangeDisplayList, true, true}};
    for (const auto& c : cases) {
        Mark(data.tree);
        Mark(displays.tree);
        // Setting the flags and sending the notices are separate steps; the trees are checked
        // after the dispatch. The third row shows that other changes leave both trees alone.
        dm.SetChangeFlags(c.flags);
        dm.DispatchChanges();
        EXPECT_EQ(Marked(data.tree), !c.dataRebuilt) << c.flags;
        EXPECT_EQ(Marked(displays.tree), !c.displaysRebuilt) << c.flags;
        data.tree->DeleteAllItems();
        displays.tree->DeleteAllItems();
    }
}

TEST_F(ExperimentWindowTest, SelectPageSelectsTheWindowsItem) {
    testsupport::TestPage page, other;
    ExpWindowTreeCtrl* tree = exp->sections[1].tree;
    HTREEITEM root = tree->InsertItem(u"Graph");
    // Each item carries its page's pointer as its data. The sibling with another page makes sure
    // the match is by pointer, not simply the first child.
    tree->InsertItem(u"Graph 1", 0, 0, root, TVI_LAST, reinterpret_cast<LPARAM>(&other));
    HTREEITEM item = tree->InsertItem(u"Graph 2", 0, 0, root, TVI_LAST, reinterpret_cast<LPARAM>(&page));
    bar.SelectPage(&page);
    EXPECT_EQ(tree->GetSelectedItem(), item);
}

TEST_F(ExperimentWindowTest, DraggingTheRightEdgeResizesTheBar) {
    const int start = bar.width;
    const Point edge{start - 2, 200};
    // Taken before the press, as the reference for every pixel comparison below.
    const Bitmap before = frame.Capture();
    gt::InjectMouse(&bar, WM_LBUTTONDOWN, edge);
    gt::RunUntilIdle();
    ASSERT_TRUE(bar.IsTracking());
    EXPECT_EQ(GetCursor().SystemId(), IDC_SIZEWE);
    // The width follows the pointer plus 4, already at the press: from start - 2 it becomes start
    // + 2, and a line is drawn there.
    EXPECT_EQ(bar.width, start - 2 + 4);
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {300, 200});
    gt::RunUntilIdle();
    EXPECT_EQ(bar.width, 304);
    EXPECT_EQ(bar.lastLineX, 304);
    // One line on the frame, from the bar's top to 22 above the frame's bottom; the old one is gone.
    const Bitmap during = frame.Capture();
    const Point origin = frame.ScreenToClient(bar.ClientToScreen(Point{0, 0}));
    const int x = origin.x + 304;
    EXPECT_EQ(bar.lineTop, origin.y);
    EXPECT_EQ(bar.lineBottom, frame.GetWindowRect().Height() - 22);
    int changed = 0;
    // Counts the changed pixels in the line's column; a total equal to its height proves the line
    // has no gaps.
    for (int y = bar.lineTop; y < bar.lineBottom; ++y) changed += during.GetPixel(x, y) != before.GetPixel(x, y);
    EXPECT_EQ(changed, bar.lineBottom - bar.lineTop);
    // The column of the first line, drawn at the press. It must look as before, since moving the
    // line has to restore what lay under it.
    EXPECT_EQ(during.GetPixel(origin.x + start + 2, 300), before.GetPixel(origin.x + start + 2, 300));
    // Clamped to 60 ... the screen width - 20, then + 4.
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {10, 200});
    gt::RunUntilIdle();
    // Pointer x 10 is raised to 60, then 4 is added.
    EXPECT_EQ(bar.width, 64);
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {5000, 200});
    gt::RunUntilIdle();
    EXPECT_EQ(bar.width, bar.maxWidth + 4);
    gt::InjectMouse(&bar, WM_MOUSEMOVE, {250, 200});
    gt::InjectMouse(&bar, WM_LBUTTONUP, {250, 200});
    gt::RunUntilIdle();
    EXPECT_FALSE(bar.IsTracking());
    // -1 stands for no line on the overlay.
    EXPECT_EQ(bar.lastLineX, -1);
    EXPECT_EQ(Window::GetCapture(), nullptr);
    // The frame laid out again with the new width; no line is left on it.
    EXPECT_EQ(bar.width, 254);
    EXPECT_EQ(bar.GetWindowRect().Width(), 254);
    EXPECT_EQ(bar.ScreenToClient(exp->GetWindowRect()).Width(), 254 - 5);
    const Bitmap after = frame.Capture();
    const int lineX = frame.ScreenToClient(bar.ClientToScreen(Point{254, 0})).x;
    EXPECT_EQ(after.GetPixel(lineX + 40, 300), before.GetPixel(lineX + 40, 300));
    // A press away from the edge does nothing.
    gt::InjectMouse(&bar, WM_LBUTTONDOWN, {bar.width - 20, 200});
    gt::RunUntilIdle();
    EXPECT_FALSE(bar.IsTracking());
}

}  // namespace
