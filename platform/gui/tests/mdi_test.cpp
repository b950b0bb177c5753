// MDI children: activation and z-order, maximise and restore, cascade and tile, a child without thick
// frame and maximise box, tracking limits, captions drawn by the children, minimised children as icons.
#include <gtest/gtest.h>

#include "frames_support.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

// A child with a minimum tracking size.
class LimitedChild : public MDIChildWnd {
public:
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MinMaxInfo*>(lp);
            mmi->minTrackSize = {200, 150};
            return 0;
        }
        return MDIChildWnd::WindowProc(msg, wp, lp);
    }
};

class MdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new MDIFrameWnd;
        frame->SetAutoDelete(true);
        ASSERT_TRUE(frame->LoadFrame(Res(), 128));
        frame->Move({0, 0, 800, 600});
        frame->Show(SW_SHOW);
        handle = frame->Handle();
    }
    void TearDown() override {
        if (Window* w = Window::FromHandle(handle)) w->Destroy();
        ResetLoop();
    }
    template <class T = MDIChildWnd>
    T* Child(const char16_t* title, uint32_t style = WS_CHILD | WS_OVERLAPPEDWINDOW) {
        auto* c = new T;
        c->SetAutoDelete(true);
        EXPECT_TRUE(c->LoadFrame(Res(), 999, style, frame));
        c->SetTitle(title);
        c->OnUpdateFrameTitle(false);
        c->Show(SW_SHOW);
        c->MDIActivate();
        return c;
    }
    Rect InClient(Window* w) const { return frame->MDIClient()->ScreenToClient(w->GetWindowRect()); }
    MDIFrameWnd* frame = nullptr;
    uint32_t handle = 0;
};

// A frame loaded from a resource number shows that number's icon, as its menu and accelerators come from
// it; a resource number without an icon leaves the frame without one.
TEST_F(MdiTest, TheFrameTakesTheIconOfItsResource) {
    EXPECT_FALSE(frame->GetClass().icon.IsNull());
    EXPECT_EQ(frame->GetClass().icon.GetSize().cx, 32);
    EXPECT_TRUE(Child(u"Alpha")->GetClass().icon.IsNull());
}

TEST_F(MdiTest, ActivateMaximiseRestoreCascade) {
    MDIChildWnd* a = Child(u"Alpha");
    MDIChildWnd* b = Child(u"Beta");
    // Default place and size; the newest is active and on top (child order is z-order).
    EXPECT_EQ(InClient(a), (Rect{0, 0, 475, 375}));
    EXPECT_EQ(frame->MDIGetActive(), b);
    EXPECT_EQ(frame->Children(), (std::vector<MDIChildWnd*>{b, a}));
    EXPECT_EQ(LRESULT(b->Handle()), frame->MDIClient()->Send(WM_MDIGETACTIVE));

    frame->MDIClient()->Send(WM_MDIACTIVATE, a->Handle());
    EXPECT_EQ(frame->MDIGetActive(), a);
    EXPECT_TRUE(a->IsActiveChild());
    EXPECT_FALSE(b->IsActiveChild());
    EXPECT_EQ(frame->Children().front(), a);

    // Clicking the inactive child's caption activates it.
    Rect cap = b->CaptionRect();
    gt::InjectMouse(b, WM_LBUTTONDOWN, {cap.left + 30, cap.top + 5});
    gt::InjectMouse(b, WM_LBUTTONUP, {cap.left + 30, cap.top + 5});
    gt::RunUntilIdle();
    EXPECT_EQ(frame->MDIGetActive(), b);

    // Placement is in MDI-client coordinates and keeps the restored place while maximised.
    b->SetPos(nullptr, 40, 30, 300, 200, SWP_NOZORDER);
    WindowPlacement wp;
    ASSERT_TRUE(b->GetPlacement(&wp));
    EXPECT_EQ(wp.normalPosition, (Rect{40, 30, 340, 230}));
    frame->MDIClient()->Send(WM_MDIMAXIMIZE, b->Handle());
    ASSERT_TRUE(b->GetPlacement(&wp));
    EXPECT_EQ(wp.showCmd, uint32_t(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.normalPosition, (Rect{40, 30, 340, 230}));
    bool max = false;
    EXPECT_EQ(frame->MDIGetActive(&max), b);
    EXPECT_TRUE(max);
    EXPECT_EQ(InClient(b), frame->MDIClient()->GetClientRect());
    EXPECT_EQ(b->GetInsideRect(), b->GetClientRect());  // no caption while maximised
    EXPECT_FALSE(frame->ChildButtonRect(2).IsEmpty());  // its buttons are in the frame's menu bar
    // Activating another child passes the maximised state on.
    frame->MDIActivate(a);
    EXPECT_TRUE(a->IsZoomed());
    EXPECT_FALSE(b->IsZoomed());
    // The restore button in the menu bar restores it.
    Rect rb = frame->ChildButtonRect(1);
    gt::InjectMouse(frame, WM_LBUTTONDOWN, {rb.left + 3, rb.top + 3});
    gt::InjectMouse(frame, WM_LBUTTONUP, {rb.left + 3, rb.top + 3});
    gt::RunUntilIdle();
    EXPECT_FALSE(a->IsZoomed());
    EXPECT_EQ(InClient(a), (Rect{0, 0, 475, 375}));

    frame->MDIClient()->Send(WM_MDICASCADE);
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    Rect client = frame->MDIClient()->GetClientRect();
    // Bottom of the z-order first: the active child ends on top, last in the cascade.
    EXPECT_EQ(InClient(b).TopLeft(), (Point{0, 0}));
    EXPECT_EQ(InClient(a).TopLeft(), (Point{step, step}));
    EXPECT_EQ(InClient(a).Width(), client.Width() * 3 / 4);
    EXPECT_EQ(frame->MDIGetActive(), a);

    frame->MDITile(MDITILE_HORIZONTAL);
    EXPECT_EQ(InClient(a).Height() + InClient(b).Height(), client.Height());
}

// Tiling never squeezes a window below its minimum size (nor the frame's tile floor) or pushes it out of the
// client area: too many for one row or column, they go into a grid; with no grid that fits, each stays
// wholly inside.
TEST_F(MdiTest, TilingKeepsEveryWindowInsideAtItsMinimumSize) {
    std::vector<MDIChildWnd*> kids;
    for (int i = 0; i < 8; ++i) kids.push_back(Child<LimitedChild>(u"Limited"));
    struct Case {
        Rect frameRect;
        uint32_t how;
        platform::Size floor;
        bool fits;
    } cases[] = {
        {{0, 0, 800, 600}, MDITILE_VERTICAL, {0, 0}, true},
        {{0, 0, 800, 600}, MDITILE_HORIZONTAL, {0, 0}, true},
        {{0, 0, 1280, 1024}, MDITILE_VERTICAL, {0, 0}, true},
        {{0, 0, 1280, 1024}, MDITILE_HORIZONTAL, {0, 0}, true},
        {{0, 0, 1280, 1024}, MDITILE_VERTICAL, {300, 200}, true},
        {{0, 0, 1280, 1024}, MDITILE_HORIZONTAL, {300, 200}, true},
        {{0, 0, 500, 400}, MDITILE_VERTICAL, {0, 0}, false},
        {{0, 0, 500, 400}, MDITILE_HORIZONTAL, {0, 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.frameRect.Width() << "x" << k.frameRect.Height() << " how " << k.how
                                          << " floor " << k.floor.cx << "x" << k.floor.cy);
        frame->Move(k.frameRect);
        frame->SetTileFloor(k.floor);
        frame->MDITile(k.how);
        const Rect client = frame->MDIClient()->GetClientRect();
        std::vector<Rect> placed;
        for (MDIChildWnd* w : kids) {
            const Rect r = InClient(w);
            EXPECT_GE(r.left, client.left);
            EXPECT_GE(r.top, client.top);
            EXPECT_LE(r.right, client.right);
            EXPECT_LE(r.bottom, client.bottom);
            EXPECT_GE(r.Width(), std::max(200, int(k.floor.cx)));
            EXPECT_GE(r.Height(), std::max(150, int(k.floor.cy)));
            placed.push_back(r);
        }
        if (!k.fits) continue;
        // Room enough: no two overlap, and together they cover the client area.
        long area = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            area += long(placed[i].Width()) * placed[i].Height();
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_TRUE(Rect::Intersect(placed[i], placed[j]).IsEmpty()) << i << " and " << j;
        }
        EXPECT_EQ(area, long(client.Width()) * client.Height());
    }
}

// Hiding the active child hands the activation to the next visible one, or to none; a hidden child (a tool
// window made hidden) is never activated, and the window commands follow: cascade and tile are enabled only
// while a visible child is active.
TEST_F(MdiTest, HiddenChildrenAreNeverActive) {
    MDIChildWnd* a = Child(u"Alpha");
    auto* tool = new MDIChildWnd;
    tool->SetAutoDelete(true);
    ASSERT_TRUE(tool->LoadFrame(Res(), 999, WS_CHILD | WS_OVERLAPPEDWINDOW, frame));
    tool->MDIActivate();
    EXPECT_EQ(frame->MDIGetActive(), a);
    MDIChildWnd* b = Child(u"Beta");
    EXPECT_EQ(frame->Children(), (std::vector<MDIChildWnd*>{b, tool, a}));
    auto enabled = [&](uint32_t id) { return gt::CommandEnabled(frame, id); };
    const uint32_t windowCommands[] = {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT};
    for (uint32_t id : windowCommands) EXPECT_TRUE(enabled(id)) << id;

    b->Show(SW_HIDE);
    EXPECT_EQ(frame->MDIGetActive(), a);
    EXPECT_FALSE(b->IsActiveChild());
    frame->MDINext();  // the hidden ones are not next either
    EXPECT_EQ(frame->MDIGetActive(), a);
    frame->MDIClient()->Send(WM_MDIACTIVATE, tool->Handle());
    EXPECT_EQ(frame->MDIGetActive(), a);

    a->Show(SW_HIDE);
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
    EXPECT_EQ(frame->MDIClient()->Send(WM_MDIGETACTIVE), 0);
    EXPECT_EQ(frame->GetActiveFrame(), frame);
    for (uint32_t id : windowCommands) EXPECT_FALSE(enabled(id)) << id;

    // Shown again and activated, a child takes part again; cascade acts through the frame's command.
    a->Show(SW_SHOW);
    a->MDIActivate();
    EXPECT_EQ(frame->MDIGetActive(), a);
    a->SetPos(nullptr, 60, 70, 200, 100, SWP_NOZORDER);
    frame->Send(WM_COMMAND, ID_WINDOW_CASCADE);
    EXPECT_EQ(InClient(a).TopLeft(), (Point{0, 0}));
    for (uint32_t id : windowCommands) EXPECT_TRUE(enabled(id)) << id;
}

TEST_F(MdiTest, FixedChildKeepsItsSizeAndLimitsHold) {
    MDIChildWnd* sizable = Child(u"Sizable");
    MDIChildWnd* fixed = Child(u"Fixed", WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    fixed->SetPos(nullptr, 30, 30, 347, 150, SWP_NOZORDER);
    // No maximise box: maximising is refused; cascading moves it but keeps its size.
    frame->MDIMaximize(fixed);
    EXPECT_FALSE(fixed->IsZoomed());
    frame->MDICascade();
    EXPECT_EQ(InClient(fixed).Width(), 347);
    EXPECT_EQ(InClient(fixed).Height(), 150);
    EXPECT_NE(InClient(sizable).Width(), 475);
    // No thick frame: dragging its edge does not resize it (it moves nothing either, the edge is no caption).
    Rect before = InClient(fixed);
    Rect c = fixed->GetClientRect();
    gt::InjectMouse(fixed, WM_LBUTTONDOWN, {c.right - 1, c.bottom - 1});
    gt::InjectMouse(fixed, WM_MOUSEMOVE, {c.right + 60, c.bottom + 60});
    gt::InjectMouse(fixed, WM_LBUTTONUP, {c.right + 60, c.bottom + 60});
    gt::RunUntilIdle();
    EXPECT_EQ(InClient(fixed), before);
    // A maximised sizable child stays alone in that state when the fixed one is activated.
    frame->MDIMaximize(sizable);
    frame->MDIActivate(fixed);
    EXPECT_FALSE(sizable->IsZoomed());
    EXPECT_FALSE(fixed->IsZoomed());

    // The minimum tracking size holds when sized by the program and by dragging the thick frame.
    auto* limited = Child<LimitedChild>(u"Limited");
    limited->SetPos(nullptr, 0, 0, 50, 40, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(limited->GetClientRect().Width(), 200);
    EXPECT_EQ(limited->GetClientRect().Height(), 150);
    limited->SetPos(nullptr, 100, 100, 300, 300, SWP_NOZORDER);
    Rect lc = limited->GetClientRect();
    // Drag the top-left corner far inwards: the size stops at the limit, the bottom-right corner stays.
    gt::InjectMouse(limited, WM_LBUTTONDOWN, {1, 1});
    gt::InjectMouse(limited, WM_MOUSEMOVE, {250, 250});
    gt::InjectMouse(limited, WM_LBUTTONUP, {250, 250});
    gt::RunUntilIdle();
    Rect after = InClient(limited);
    EXPECT_EQ(after.Width(), 200);
    EXPECT_EQ(after.Height(), 150);
    EXPECT_EQ(after.right, 100 + lc.right);
    EXPECT_EQ(after.bottom, 100 + lc.bottom);
}

TEST_F(MdiTest, CaptionDragMovesMinimiseMakesAnIconToolWindowsGetASmallCaption) {
    MDIChildWnd* a = Child(u"Alpha");
    Rect cap = a->CaptionRect();
    EXPECT_EQ(cap.Height(), GetSystemMetrics(SM_CYCAPTION));
    gt::InjectMouse(a, WM_LBUTTONDOWN, {cap.left + 40, cap.top + 5});
    gt::InjectMouse(a, WM_MOUSEMOVE, {cap.left + 90, cap.top + 25});
    gt::InjectMouse(a, WM_LBUTTONUP, {cap.left + 90, cap.top + 25});
    gt::RunUntilIdle();
    EXPECT_EQ(InClient(a).TopLeft(), (Point{50, 20}));
    // The minimise button makes it an icon at the bottom of the client area; restoring brings its place back.
    Rect mb = a->CaptionButtonRect(0);
    gt::InjectMouse(a, WM_LBUTTONDOWN, {mb.left + 3, mb.top + 3});
    gt::InjectMouse(a, WM_LBUTTONUP, {mb.left + 3, mb.top + 3});
    gt::RunUntilIdle();
    EXPECT_TRUE(a->IsIconic());
    Rect icon = InClient(a);
    EXPECT_EQ(icon.bottom, frame->MDIClient()->GetClientRect().bottom);
    EXPECT_EQ(icon.Width(), 160);
    a->Send(WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_FALSE(a->IsIconic());
    EXPECT_EQ(InClient(a), (Rect{50, 20, 525, 395}));

    auto* tool = new MDIChildWnd;
    tool->SetAutoDelete(true);
    ASSERT_TRUE(tool->LoadFrame(Res(), 999, WS_CHILD | WS_CAPTION | WS_SYSMENU, frame));
    tool->ModifyStyleEx(0, WS_EX_TOOLWINDOW);
    EXPECT_LT(tool->CaptionHeight(), GetSystemMetrics(SM_CYCAPTION));
    EXPECT_TRUE(tool->CaptionButtonRect(0).IsEmpty());
    EXPECT_FALSE(tool->CaptionButtonRect(2).IsEmpty());
}

TEST_F(MdiTest, Screenshot) {
    MDIChildWnd* a = Child(u"Active child");
    MDIChildWnd* b = Child(u"Inactive child", WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    b->SetPos(nullptr, 300, 220, 347, 150, SWP_NOZORDER);
    auto* tool = new MDIChildWnd;
    tool->SetAutoDelete(true);
    ASSERT_TRUE(tool->LoadFrame(Res(), 999, WS_CHILD | WS_CAPTION | WS_SYSMENU, frame));
    tool->ModifyStyleEx(0, WS_EX_TOOLWINDOW);
    tool->SetTitle(u"Tool");
    tool->OnUpdateFrameTitle(false);
    tool->SetPos(nullptr, 520, 30, 200, 120, SWP_NOZORDER);
    tool->Show(SW_SHOW);
    MDIChildWnd* icon = Child(u"Iconic");
    icon->Send(WM_SYSCOMMAND, SC_MINIMIZE);
    frame->MDIActivate(a);
    gt::RunUntilIdle();
    EXPECT_TRUE(gt::SaveWindowPng(frame, std::string(VX_GUI_TEST_OUT) + "/mdi_children.png"));
    // The active caption has the active colour; the inactive one does not.
    Rect cap = a->CaptionRect();
    EXPECT_EQ(a->Capture().GetPixel(cap.left + 2, cap.top + 2), GetSysColor(COLOR_ACTIVECAPTION));
}

}  // namespace
