// The data tree window: publisher and subscription boxes with their lines and texts, dragging a box,
// the pop-up menu's switches and the scroll offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/DataTreeWindow.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/controls.h"
#include "platform/gui/scrollbar.h"
#include "shell_test_frame.h"

namespace gui = platform::gui;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

// Ignores every callback; it is there so that a publisher has a subscription for the window to
// draw.
class ListeningDisplay : public Subscriber {
public:
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord*, bool) override {}
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
};

class DataTreeWindowTest : public shell_test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The rectangle is static and outlives a window, so it is set again to make the first box
        // start at (10, 10) in each test.
        TreeView::defaultRect = {10, 10, 20, 20};
    }
    void TearDown() override {
        // Left alone, the member would live on until the fixture's destructor, after the base
        // teardown has run.
        window.reset();
        ShellFixture::TearDown();
    }
    DataPublisher* Add(const char16_t* name, int key, bool enabled) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info{};
        // No terminator is copied; the zeroed info supplies it, so the name has to be shorter than
        // the array.
        std::copy_n(name, std::char_traits<char16_t>::length(name), info.name);
        info.enabled = enabled ? 1 : 0;
        info.sourceKey = key;
        info.dimensionCount = 2;
        p->SetDimensionCount(2);
        p->SetDescription(&info);
        EXPECT_EQ(p->Register(), 0);
        EXPECT_EQ(dm.AddPublisher(p), 0);
        return p;
    }
    // Draws into a memory bitmap on white, so the pixel checks don't depend on what the screen
    // shows.
    gui::Bitmap Picture() {
        gui::Bitmap b = gui::Bitmap::Create(400, 300, 24);
        gui::DeviceContext dc = gui::DeviceContext::ForBitmap(b);
        dc.FillRect(Rect{0, 0, 400, 300}, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
        window->Draw(dc);
        return b;
    }

    std::unique_ptr<TreeView> window = std::make_unique<TreeView>();
};

TEST_F(DataTreeWindowTest, BoxesLinesDraggingMenuAndScrolling) {
    DataPublisher* a = Add(u"Position", 1001, true);
    DataPublisher* b = Add(u"Spare", 3, false);
    DataStore* set = nullptr;
    ASSERT_EQ(a->BeginDataSet(1, &set, nullptr), 0);
    set->SetName(WString(u"Run 1"));
    ListeningDisplay display;
    // Subscribed before the window opens, so the subscription takes the second box, between the
    // two publishers.
    ASSERT_EQ(display.Subscribe(a, set), 0);
    ASSERT_TRUE(window->Open(&frame));
    gt::RunUntilIdle();
    EXPECT_TRUE(window->IsWindow());
    EXPECT_EQ(gui::GetScrollPos(window.get(), gui::SB_VERT), 50);

    // Boxes take the default rectangle in turn, each (10, 20) on from the last.
    gui::Bitmap picture = Picture();
    EXPECT_EQ(window->BoxOf(a), (Rect{10, 10, 20, 20}));
    // The third box in turn: (10, 10) for the first publisher, (20, 30) for the subscription, (30,
    // 50) here.
    EXPECT_EQ(window->BoxOf(b), (Rect{30, 50, 40, 60}));
    EXPECT_EQ(picture.GetPixel(15, 15), gui::RGB(255, 0, 0));  // enabled: red
    EXPECT_EQ(picture.GetPixel(35, 55), gui::RGB(0, 0, 255));  // disabled: blue
    EXPECT_EQ(picture.GetPixel(25, 35), gui::RGB(0, 255, 0));  // the display's subscription: green
    EXPECT_EQ(picture.GetPixel(10, 10), gui::RGB(0, 0, 0));    // framed black
    gt::SaveBitmapPng(picture, std::string(VX_APP_TEST_OUT) + "/data_tree_window.png");

    // Dragging the publisher box moves it by the mouse's movement.
    window->PressLeft({15, 15});
    EXPECT_EQ(window->draggedPublisher, a);
    // From (15, 15) to (115, 65) is a movement of (100, 50), which takes the box from (10, 10) to
    // (110, 60).
    window->ReleaseLeft({115, 65});
    EXPECT_EQ(window->BoxOf(a), (Rect{110, 60, 120, 70}));
    EXPECT_EQ(Picture().GetPixel(115, 65), gui::RGB(255, 0, 0));

    // The menu's commands toggle their switches.
    struct Toggle {
        uint32_t command;
        // A pointer to member lets one loop check three different switches.
        bool TreeView::*flag;
        bool initial;
    } toggles[] = {{kShowDataPointers, &TreeView::showDataPointers, false},
                   {kShowPublisherPointers, &TreeView::showPublisherPointers, false},
                   {kShowDataLines, &TreeView::showDataLines, true}};
    for (const Toggle& t : toggles) {
        EXPECT_EQ(window.get()->*t.flag, t.initial) << t.command;
        window->Send(gui::WM_COMMAND, t.command, 0);
        EXPECT_EQ(window.get()->*t.flag, !t.initial) << t.command;
    }

    // Scrolling moves the drawing; the bars stay put.
    struct ScrollCase {
        bool vertical;
        // The two axes have opposite signs: a line left lowers its offset by 3, a line up raises
        // its offset by 3. A page counts as three lines, hence 9.
        int code, dx, dy;
    } scrolls[] = {{false, gui::SB_LINELEFT, -3, 0},
                   {false, gui::SB_PAGERIGHT, 9, 0},
                   {true, gui::SB_LINEUP, 0, 3},
                   {true, gui::SB_PAGEDOWN, 0, -9}};
    for (const ScrollCase& s : scrolls) {
        // The offsets add up from case to case, so each case is checked by its difference and not
        // by an absolute value.
        const int x = window->horizontalOffset, y = window->verticalOffset;
        window->Send(s.vertical ? gui::WM_VSCROLL : gui::WM_HSCROLL, s.code, 0);
        EXPECT_EQ(window->horizontalOffset - x, s.dx);
        EXPECT_EQ(window->verticalOffset - y, s.dy);
    }
    // Still the value set at opening, although the drawing has moved.
    EXPECT_EQ(gui::GetScrollPos(window.get(), gui::SB_HORZ), 50);
}

}  // namespace
