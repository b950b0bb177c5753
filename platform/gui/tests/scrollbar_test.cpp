// Scroll bars: a window's own bars and the control, arrows, track and thumb dragging; a scroll view.
#include <gtest/gtest.h>

#include "frames_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/scrollbar.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

// Drives scroll bars with injected mouse events and checks the notices their owners receive. A
// recording window stores each WM_VSCROLL and WM_HSCROLL before passing it on, and the tests
// compare codes, positions and senders with what the gesture should yield. The loop runs after
// each injected event, so that one is handled before the next arrives. The last test sends scroll
// messages straight to a view and checks that its position and bars follow.
class Scrolled : public Window {
public:
    struct Got {
        uint32_t msg;
        int code, pos;
        LPARAM from;
    };
    std::vector<Got> got;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        // The low word of wp is the scroll code and the high word the position, read as signed 16
        // bits: 0xFFFF becomes -1. lp names the sending control and is 0 for a window's own bar.
        if (msg == WM_VSCROLL || msg == WM_HSCROLL) got.push_back({msg, LOWORD(wp), int(int16_t(HIWORD(wp))), lp});
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make(uint32_t style) {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE | style;
        cp.rect = {10, 10, 310, 210};
        return Create(cp);
    }
    std::vector<int> Codes() const {
        std::vector<int> c;
        for (const Got& g : got) c.push_back(g.code);
        return c;
    }
};

// A press sends the action's code and the release adds SB_ENDSCROLL, so one click on a bar leaves
// two entries in the recording.
void Click(Window* w, platform::Point p) {
    gt::InjectMouse(w, WM_LBUTTONDOWN, p);
    gt::RunUntilIdle();
    gt::InjectMouse(w, WM_LBUTTONUP, p);
    gt::RunUntilIdle();
}

TEST(GuiScrollBar, WindowBarsArrowsTrackAndThumb) {
    Scrolled w;
    ASSERT_TRUE(w.Make(WS_VSCROLL | WS_HSCROLL));
    ScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 100;
    si.nPage = 10;
    si.nPos = 50;
    EXPECT_EQ(SetScrollInfo(&w, SB_VERT, si), 50);
    SetScrollRange(&w, SB_HORZ, 0, 100);
    Window* vbar = GetWindowScrollBar(&w, SB_VERT);
    ASSERT_NE(vbar, nullptr);
    Rect c = w.GetClientRect();
    EXPECT_EQ(vbar->GetWindowRect().right, w.ClientToScreen(Point{c.right, 0}).x);
    // The bars lie inside the client rectangle here, and the vertical one stops where the
    // horizontal one begins.
    EXPECT_EQ(w.ScreenToClient(vbar->GetWindowRect()).bottom, c.bottom - GetSystemMetrics(SM_CYHSCROLL));
    // Positions stay within min .. max - (page - 1).
    EXPECT_EQ(SetScrollPos(&w, SB_VERT, 500), 50);
    // 500 is cut to 100 - (10 - 1) = 91, while the call above returned the previous position, 50.
    EXPECT_EQ(GetScrollPos(&w, SB_VERT), 91);
    SetScrollPos(&w, SB_VERT, 50);

    Rect vb = vbar->GetClientRect();
    Click(vbar, {vb.Width() / 2, 3});               // up arrow
    Click(vbar, {vb.Width() / 2, vb.bottom - 3});   // down arrow
    Click(vbar, {vb.Width() / 2, vb.bottom - 20});  // the track below the thumb
    EXPECT_EQ(w.Codes(),
              (std::vector<int>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(w.got[0].from, 0);  // a window's own bar
    EXPECT_EQ(w.got[0].msg, uint32_t(WM_VSCROLL));
    // The bar does not move by itself: the window sets the position it wants.
    EXPECT_EQ(GetScrollPos(&w, SB_VERT), 50);

    // Dragging the thumb to the bottom: track positions, then the final position.
    w.got.clear();
    // Rebuilds the bar's geometry to find the thumb: square arrows at both ends, a thumb sized by
    // page over range (10 of 101, at least 8 pixels) and placed by position over greatest position
    // (50 of 91). For a bar of 16 by 184 the track would be 152, the thumb 15 and its top 16 + 137
    // * 50 / 91 = 91.
    int arrow = vb.Width();
    int track = vb.Height() - 2 * arrow;
    int thumbLen = std::max(8, track * 10 / 101);
    int thumbTop = arrow + (track - thumbLen) * 50 / 91;
    gt::InjectMouse(vbar, WM_LBUTTONDOWN, {vb.Width() / 2, thumbTop + 2});
    gt::RunUntilIdle();
    // Far below the bar, so the position is held at its maximum of 91. The bar still gets the move
    // because the press captured the mouse.
    gt::InjectMouse(vbar, WM_MOUSEMOVE, {vb.Width() / 2, vb.bottom + 50});
    gt::RunUntilIdle();
    gt::InjectMouse(vbar, WM_LBUTTONUP, {vb.Width() / 2, vb.bottom + 50});
    gt::RunUntilIdle();
    ASSERT_EQ(w.got.size(), 3u);
    EXPECT_EQ(w.got[0].code, SB_THUMBTRACK);
    EXPECT_EQ(w.got[0].pos, 91);
    EXPECT_EQ(w.got[1].code, SB_THUMBPOSITION);
    EXPECT_EQ(w.got[1].pos, 91);
    EXPECT_EQ(w.got[2].code, SB_ENDSCROLL);
    si.fMask = SIF_TRACKPOS | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(&w, SB_VERT, &si));
    EXPECT_EQ(si.nTrackPos, 91);

    // Resizing keeps the bars at the edges; hiding one gives the other the corner.
    w.Move({10, 10, 410, 310});
    ShowScrollBar(&w, SB_HORZ, false);
    EXPECT_EQ(w.ScreenToClient(vbar->GetWindowRect()), (Rect{400 - GetSystemMetrics(SM_CXVSCROLL), 0, 400, 300}));
    w.Destroy();
    ResetLoop();
}

TEST(GuiScrollBar, ControlNoticesCarryTheSender) {
    Scrolled w;
    ASSERT_TRUE(w.Make(0));
    Control* bar = CreateControl(u"ScrollBar", &w, 77, u"", WS_VISIBLE | SBS_HORZ, 0, {10, 10, 210, 26});
    ASSERT_NE(bar, nullptr);
    SetScrollRange(bar, SB_CTL, 0, 10);
    // x = 197 of 200 falls on the right arrow. Its code has the same value as SB_LINEDOWN, which
    // is why a horizontal bar can be checked with that name.
    Click(bar, {200 - 3, 8});
    ASSERT_FALSE(w.got.empty());
    EXPECT_EQ(w.got[0].msg, uint32_t(WM_HSCROLL));
    EXPECT_EQ(w.got[0].code, SB_LINEDOWN);
    EXPECT_EQ(w.got[0].from, LPARAM(bar->Handle()));
    w.Destroy();
    ResetLoop();
}

class Big : public ScrollView {
public:
    // Larger than the 400 x 300 frame and smaller than the 1200 x 1000 one in both directions, so
    // the test sees the bars shown and then hidden.
    void OnInitialUpdate() override { SetScrollSizes(1, {1000, 800}); }
};

TEST(GuiScrollBar, ScrollViewShowsBarsAndFollowsThem) {
    auto* frame = new FrameWnd;
    frame->SetAutoDelete(true);
    ASSERT_TRUE(frame->LoadFrame(Res(), 999, WS_OVERLAPPEDWINDOW));
    frame->Move({0, 0, 400, 300});
    auto* v = new Big;
    v->SetAutoDelete(true);
    ASSERT_TRUE(v->CreateView(frame, frame->GetInsideRect()));
    frame->RecalcLayout();
    v->OnInitialUpdate();
    ASSERT_NE(GetWindowScrollBar(v, SB_VERT), nullptr);
    EXPECT_TRUE(GetWindowScrollBar(v, SB_VERT)->GetStyle() & WS_VISIBLE);
    v->Send(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    EXPECT_EQ(v->GetScrollPosition().y, v->GetClientRect().Height());
    EXPECT_EQ(GetScrollPos(v, SB_VERT), v->GetClientRect().Height());
    // For SB_THUMBTRACK the high word carries the position, which the view takes over at once.
    v->Send(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 120), 0);
    EXPECT_EQ(v->GetScrollPosition().x, 120);
    // Big enough for everything: no bars.
    frame->Move({0, 0, 1200, 1000});
    EXPECT_FALSE(GetWindowScrollBar(v, SB_VERT)->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(v->GetScrollPosition(), (platform::Point{0, 0}));
    frame->Destroy();
    ResetLoop();
}

}  // namespace
