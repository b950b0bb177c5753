// Windows, messages, painting, input routing, timers and loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/context.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;
using platform::ManualClock;
using platform::Point;
using platform::Rect;

namespace {

// A message as it reached WindowProc, with wp and lp left packed, so a test can unpack sizes,
// coordinates or key codes long after delivery.
struct Logged {
    uint32_t msg;
    WPARAM wp;
    LPARAM lp;
};

// Stands in for a real window in these tests: it logs a message first, then offers it to hook, and
// falls back to DefWindowProc when hook is empty or returns false. Default behaviour therefore
// stays in force unless a test answers a message itself.
class WindowRecorder : public Window {
public:
    std::vector<Logged> log;
    // Return true from the hook to answer the message with *result.
    std::function<bool(uint32_t, WPARAM, LPARAM, LRESULT*)> hook;
    LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
        // Logging comes before the hook so that messages the hook answers, such as a refused
        // WM_CREATE or a handled WM_PAINT, are still counted.
        log.push_back({m, w, l});
        LRESULT r = 0;
        if (hook && hook(m, w, l, &r)) return r;
        return DefWindowProc(m, w, l);
    }
    int Count(uint32_t m) const {
        return int(std::count_if(log.begin(), log.end(), [m](const Logged& l) { return l.msg == m; }));
    }
    // Searches from the newest entry and returns null if the message never arrived. The pointer
    // leads into log, so use it before the window receives another message or log is cleared;
    // growth may move the entries.
    const Logged* Last(uint32_t m) const {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->msg == m) return &*it;
        return nullptr;
    }
    // Keeps arrival order and repeats; the order inside the argument is irrelevant. Asking for
    // {WM_ERASEBKGND, WM_PAINT} can therefore yield {WM_PAINT, WM_ERASEBKGND}, which is how tests
    // check ordering.
    std::vector<uint32_t> Sequence(std::initializer_list<uint32_t> only) const {
        std::vector<uint32_t> s;
        for (const Logged& l : log)
            if (std::find(only.begin(), only.end(), l.msg) != only.end()) s.push_back(l.msg);
        return s;
    }
};

// The loop hooks, the clock and the mouse capture are set through free or static functions and not
// owned by a test's windows, so the fixture puts them back after each test.
class GuiWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Handlers go first, before anything is pumped: tests install lambdas that capture locals
        // by reference, and those locals are gone once the test body has returned.
        SetIdleHandler(nullptr);
        SetPreTranslateHandler(nullptr);
        SetThreadMessageHandler(nullptr);
        // The same holds for the clock, since a ManualClock is a local of the test that set it.
        platform::SetClock(nullptr);
        Window::ReleaseCapture();
        gt::RunUntilIdle();
        Msg m;
        // Whatever is still queued is removed without being dispatched, so it cannot turn up in
        // the next test.
        while (PeekMessage(&m, 0, 0, PM_REMOVE)) {
        }
    }
    static WindowClass Class(uint32_t style = 0, COLORREF bg = RGB(255, 255, 255)) {
        WindowClass c;
        c.style = style;
        c.background = Brush::CreateSolid(bg);
        return c;
    }
    // The rectangle holds edges, not a size: {100, 50, 400, 300} is 300 wide and 250 high, and a
    // child's is relative to its parent's client area. A parent selects WS_CHILD, none selects
    // WS_OVERLAPPEDWINDOW. Pass 0 as the style to create a window hidden.
    static bool Make(Window& w, const WindowClass& c, Rect r, Window* parent = nullptr, uint32_t id = 0,
                     uint32_t style = WS_VISIBLE) {
        CreateParams p;
        p.windowClass = &c;
        p.rect = r;
        p.parent = parent;
        p.id = id;
        p.style = style | (parent ? WS_CHILD : WS_OVERLAPPEDWINDOW);
        return w.Create(p);
    }
};

}  // namespace

TEST_F(GuiWindowTest, CreationGeometryAndPlacement) {
    WindowClass c = Class();
    WindowRecorder top, child;
    ASSERT_TRUE(Make(top, c, {100, 50, 400, 300}));
    ASSERT_TRUE(Make(child, c, {10, 20, 110, 70}, &top, 1001));
    EXPECT_EQ(top.Sequence({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<uint32_t>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    // The client area is as large as the whole window, 400 - 100 by 300 - 50, so the overlapped
    // style takes no room for a frame here. The child's screen origin below is then simply 100 +
    // 10, 50 + 20.
    EXPECT_EQ(top.GetClientRect(), (Rect{0, 0, 300, 250}));
    EXPECT_EQ(child.ClientToScreen(Point{0, 0}), (Point{110, 70}));
    EXPECT_EQ(child.ScreenToClient(Point{110, 70}), (Point{0, 0}));
    EXPECT_EQ(child.GetWindowRect(), (Rect{110, 70, 210, 120}));
    EXPECT_EQ(top.GetDlgItem(1001), &child);
    EXPECT_EQ(child.GetParent(), &top);
    EXPECT_TRUE(top.IsChild(&child));
    EXPECT_EQ(Window::FromHandle(child.Handle()), &child);

    // SWP_NOMOVE makes the two zeros meaningless, so the corner stays at (110, 70) and the new
    // size gives right 110 + 50 = 160 and bottom 70 + 40 = 110. WM_SIZE carries the width in the
    // low word and the height in the high word.
    child.SetPos(nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER);
    const Logged* sz = child.Last(WM_SIZE);
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(sz->wp, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(uintptr_t(sz->lp)), 50);
    EXPECT_EQ(HIWORD(uintptr_t(sz->lp)), 40);
    EXPECT_EQ(child.GetWindowRect(), (Rect{110, 70, 160, 110}));

    top.Show(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(top.IsZoomed());
    EXPECT_EQ(top.Last(WM_SIZE)->wp, WPARAM(SIZE_MAXIMIZED));
    WindowPlacement wp;
    ASSERT_TRUE(top.GetPlacement(&wp));
    EXPECT_EQ(wp.showCmd, uint32_t(SW_SHOWMAXIMIZED));
    // While maximized, the placement still reports the rectangle to restore to, not the one on
    // screen.
    EXPECT_EQ(wp.normalPosition, (Rect{100, 50, 400, 300}));
    wp.showCmd = SW_SHOWNORMAL;
    wp.normalPosition = {20, 30, 220, 180};
    // One call both leaves the maximized state and moves the window to the new normal rectangle.
    ASSERT_TRUE(top.SetPlacement(wp));
    EXPECT_FALSE(top.IsZoomed());
    EXPECT_EQ(top.GetWindowRect(), (Rect{20, 30, 220, 180}));
    EXPECT_EQ(top.Last(WM_SIZE)->wp, WPARAM(SIZE_RESTORED));

    // Z-order of siblings, top first.
    WindowRecorder second;
    ASSERT_TRUE(Make(second, c, {0, 0, 10, 10}, &top, 1002));
    EXPECT_EQ(top.GetWindow(GW_CHILD), &second);
    EXPECT_EQ(second.GetWindow(GW_HWNDNEXT), &child);
    child.BringToTop();
    EXPECT_EQ(top.GetWindow(GW_CHILD), &child);
    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and just the Z-order changes.
    second.SetPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(top.GetWindow(GW_CHILD)->GetWindow(GW_HWNDLAST), &second);
}

// A child created without WS_VISIBLE stays hidden on screen when its parent is shown later, so it neither
// covers its siblings nor takes their clicks; the window system's view follows Show both ways.
TEST_F(GuiWindowTest, HiddenChildrenStayHiddenWhenTheParentIsShown) {
    WindowClass c = Class();
    WindowRecorder top, hidden, shown;
    // The parent starts hidden too, so both children exist before anything is on screen and the
    // later Show has to tell them apart.
    ASSERT_TRUE(Make(top, c, {0, 0, 300, 200}, nullptr, 0, 0));
    ASSERT_TRUE(Make(hidden, c, {0, 0, 100, 30}, &top, 1, 0));
    ASSERT_TRUE(Make(shown, c, {0, 40, 100, 70}, &top, 2));
    top.Show(SW_SHOW);
    gt::RunUntilIdle();
    EXPECT_TRUE(gt::ShownByWindowSystem(&top));
    EXPECT_TRUE(gt::ShownByWindowSystem(&shown));
    EXPECT_FALSE(hidden.IsVisible());
    EXPECT_FALSE(gt::ShownByWindowSystem(&hidden));
    WindowRecorder late;  // created under a parent already on screen
    ASSERT_TRUE(Make(late, c, {0, 80, 100, 110}, &top, 3, 0));
    EXPECT_FALSE(gt::ShownByWindowSystem(&late));
    hidden.Show(SW_SHOWNA);
    EXPECT_TRUE(gt::ShownByWindowSystem(&hidden));
    hidden.Show(SW_HIDE);
    EXPECT_FALSE(gt::ShownByWindowSystem(&hidden));
}

TEST_F(GuiWindowTest, DestroyOrderAndStaleHandles) {
    WindowClass c = Class();
    // Both hooks append to this one list, because the separate logs of two windows could not show
    // how their messages interleave.
    std::vector<std::string> order;
    WindowRecorder top, child;
    ASSERT_TRUE(Make(top, c, {0, 0, 100, 100}));
    ASSERT_TRUE(Make(child, c, {0, 0, 10, 10}, &top));
    top.hook = [&](uint32_t m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) order.push_back("top destroy");
        if (m == WM_NCDESTROY) order.push_back("top ncdestroy");
        // Returning false lets default handling continue; the hook observes the destruction
        // without altering it.
        return false;
    };
    child.hook = [&](uint32_t m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) order.push_back("child destroy");
        return false;
    };
    // Saved beforehand so that the lookup after destruction can be made with the old number.
    uint32_t ch = child.Handle();
    // This stays in the queue while the Send below destroys the windows synchronously, so the
    // message outlives its target.
    child.Post(WM_APP + 1);
    top.Send(WM_CLOSE);  // the default closes by destroying
    // The parent hears WM_DESTROY before its child, but its WM_NCDESTROY comes after the child's
    // WM_DESTROY. Parent cleanup in WM_DESTROY can thus still find the children.
    EXPECT_EQ(order, (std::vector<std::string>{"top destroy", "child destroy", "top ncdestroy"}));
    EXPECT_FALSE(top.IsWindow());
    EXPECT_EQ(Window::FromHandle(ch), nullptr);
    gt::RunUntilIdle();
    EXPECT_EQ(child.Count(WM_APP + 1), 0);  // posted to a destroyed window: dropped
    EXPECT_FALSE(child.Post(WM_APP + 2));
}

TEST_F(GuiWindowTest, CreateRefusedByHandler) {
    WindowRecorder w;
    w.hook = [](uint32_t m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        // True makes -1 the final answer to WM_CREATE, which refuses the window. Create then
        // fails, yet WM_DESTROY is still delivered once, so a handler's cleanup there runs for a
        // refused window as well.
        return true;
    };
    WindowClass c = Class();
    EXPECT_FALSE(Make(w, c, {0, 0, 10, 10}));
    EXPECT_FALSE(w.IsWindow());
    EXPECT_EQ(w.Count(WM_DESTROY), 1);
}

TEST_F(GuiWindowTest, PaintEraseAndUpdateRegion) {
    WindowClass c = Class(0, RGB(200, 0, 0));
    WindowRecorder w;
    std::vector<Rect> paintRects;
    // The hook takes over WM_PAINT completely, so it must pair BeginPaint with EndPaint itself;
    // EndPaint needs the same ps that BeginPaint filled.
    w.hook = [&](uint32_t m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        PaintStruct ps;
        DeviceContext dc = w.BeginPaint(&ps);
        paintRects.push_back(ps.rcPaint);
        // Fills everything; the paint context only lets the update region through.
        dc.FillRect({0, 0, 1000, 1000}, Brush::CreateSolid(RGB(0, 0, 200)));
        w.EndPaint(ps);
        return true;
    };
    ASSERT_TRUE(Make(w, c, {0, 0, 100, 80}));
    gt::RunUntilIdle();
    // The background is erased from within paint handling (BeginPaint).
    EXPECT_EQ(w.Sequence({WM_ERASEBKGND, WM_PAINT}), (std::vector<uint32_t>{WM_PAINT, WM_ERASEBKGND}));
    // Blue over the class's red background shows that the erase came before the fill, although
    // WM_PAINT is logged first.
    EXPECT_EQ(w.GetBackingImage().GetPixel(50, 50), RGB(0, 0, 200));

    // Draw green outside paint handling, then invalidate a part without erasing.
    {
        // Green marks pixels that the next paint must leave alone. The block ends the context's
        // life before the invalidation.
        DeviceContext dc = w.GetDC();
        dc.FillRect({0, 0, 100, 80}, Brush::CreateSolid(RGB(0, 200, 0)));
    }
    w.log.clear();
    Rect part{10, 10, 20, 20};
    w.InvalidateRect(&part, false);
    EXPECT_TRUE(w.HasUpdate());
    gt::RunUntilIdle();
    EXPECT_EQ(w.Sequence({WM_ERASEBKGND, WM_PAINT}), (std::vector<uint32_t>{WM_PAINT}));
    EXPECT_EQ(paintRects.back(), part);
    Bitmap img = w.GetBackingImage();
    // (15, 15) lies inside the invalidated 10..20 square and turns blue; (25, 25) lies outside and
    // stays green, although the hook asked to fill 1000 by 1000.
    EXPECT_EQ(img.GetPixel(15, 15), RGB(0, 0, 200));
    EXPECT_EQ(img.GetPixel(25, 25), RGB(0, 200, 0));
    EXPECT_FALSE(w.HasUpdate());

    // UpdateWindow paints at once; RedrawWindow with erase and update-now too.
    w.log.clear();
    w.InvalidateRect(nullptr, false);
    // No loop runs between this call and the count, so the paint must have happened inside Update.
    w.Update();
    EXPECT_EQ(w.Count(WM_PAINT), 1);
    w.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(w.Sequence({WM_ERASEBKGND, WM_PAINT}), (std::vector<uint32_t>{WM_PAINT, WM_PAINT, WM_ERASEBKGND}));
    // Hidden windows are not painted until shown.
    w.Show(SW_HIDE);
    w.log.clear();
    w.Invalidate(false);
    gt::RunUntilIdle();
    EXPECT_EQ(w.Count(WM_PAINT), 0);
    w.Show(SW_SHOW);
    gt::RunUntilIdle();
    // The log was cleared while the window was hidden, so this single paint comes from showing it
    // again.
    EXPECT_EQ(w.Count(WM_PAINT), 1);
}

TEST_F(GuiWindowTest, DrawingOutsidePaintIsShown) {
    WindowClass c = Class(0, RGB(255, 255, 255));
    WindowRecorder top, child;
    ASSERT_TRUE(Make(top, c, {0, 0, 120, 90}));
    ASSERT_TRUE(Make(child, Class(0, RGB(0, 0, 0)), {60, 40, 100, 80}, &top));
    gt::RunUntilIdle();
    {
        DeviceContext dc = top.GetDC();
        dc.SetROP2(R2_NOT);
        dc.Rectangle(10, 10, 50, 30);  // inverted white → black frame, white fill copy
        dc.SetROP2(R2_COPYPEN);
        dc.SetPixel(5, 5, RGB(0, 128, 255));
    }
    Bitmap shown = top.Capture();  // what the screen shows: backing images, children on top
    EXPECT_EQ(shown.GetPixel(5, 5), RGB(0, 128, 255));
    // x = 10 is the left edge of the rectangle, where the pen inverted the white background. The
    // other points are (70, 50) inside the child's 60..100 by 40..80 and (110, 85), which nothing
    // drew on.
    EXPECT_EQ(shown.GetPixel(10, 20), RGB(0, 0, 0));
    EXPECT_EQ(shown.GetPixel(70, 50), RGB(0, 0, 0));  // the child's black background
    EXPECT_EQ(shown.GetPixel(110, 85), RGB(255, 255, 255));
    // Reading back through a window context gives the same pixels.
    DeviceContext rd = top.GetDC();
    EXPECT_EQ(rd.GetPixel(5, 5), RGB(0, 128, 255));
}

TEST_F(GuiWindowTest, TimersKeepTheirRates) {
    // A simulated clock makes the counts exact instead of dependent on machine speed. It must
    // outlive its use by the loop, hence the reset in TearDown.
    ManualClock clock(1000);
    platform::SetClock(&clock);
    WindowClass c = Class();
    WindowRecorder w;
    ASSERT_TRUE(Make(w, c, {0, 0, 50, 50}));
    EXPECT_EQ(w.SetTimer(5, 63), 5u);
    uintptr_t acq = w.SetTimer(7, 10);
    EXPECT_FALSE(w.KillTimer(99));  // not running: harmless
    // Id 0 gets a nonzero id back. This timer is killed before time moves, so it cannot disturb
    // the tally below, which books every id other than 5 under t7.
    uintptr_t fresh = w.SetTimer(0, 1000);
    EXPECT_NE(fresh, 0u);
    EXPECT_TRUE(w.KillTimer(fresh));
    // 630 is a multiple of both periods: 630 / 63 = 10 ticks and 630 / 10 = 63 ticks.
    gt::RunFor(630);
    int t5 = 0, t7 = 0;
    for (const Logged& l : w.log)
        if (l.msg == WM_TIMER) (l.wp == 5 ? t5 : t7)++;
    EXPECT_EQ(t5, 10);
    EXPECT_EQ(t7, 63);
    EXPECT_TRUE(w.KillTimer(acq));
    // This runs to 730 ms after the start; the 63 ms timer is due at 693 and then not until 756.
    gt::RunFor(100);
    int after = w.Count(WM_TIMER);
    EXPECT_EQ(after, 10 + 63 + 1);  // only the 63 ms timer (once more at 693 ms)
}

TEST_F(GuiWindowTest, TimersAndIdleRunInsideNestedModalLoops) {
    ManualClock clock(0);
    platform::SetClock(&clock);
    WindowClass c = Class();
    WindowRecorder w;
    ASSERT_TRUE(Make(w, c, {0, 0, 50, 50}));
    w.SetTimer(1, 10);
    bool done = false;
    // A timer without a window: it calls back directly instead of sending WM_TIMER. It ends the
    // loop at 105 ms, halfway between two ticks of the window's timer, so ticks at 10, 20 up to
    // 100 give exactly 10.
    SetTimer(105, [&](uintptr_t id) {
        done = true;
        KillTimer(id);
    });
    long idleCalls = 0;
    // The idle hook moves the simulated clock on whenever the queue is empty.
    SetIdleHandler([&](long) {
        ++idleCalls;
        clock.Advance(1);
        // True asks for further idle calls. Time advances nowhere else in this test, so without
        // them neither timer would come due and the loop would not end.
        return true;
    });
    int depthInside = 0;
    EXPECT_TRUE(RunModalLoop([&] {
        // The depth has to be read from the loop's own condition, since it is back to 0 once
        // RunModalLoop returns.
        depthInside = ModalDepth();
        return !done;
    }));
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(w.Count(WM_TIMER), 10);
    EXPECT_GE(idleCalls, 100);
    EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(GuiWindowTest, TenMillisecondTimerInRealTimeModalLoop) {
    WindowClass c = Class();
    WindowRecorder w;
    ASSERT_TRUE(Make(w, c, {0, 0, 50, 50}));
    w.SetTimer(3, 10);
    bool done = false;
    uintptr_t stop = SetTimer(150, [&](uintptr_t) { done = true; });
    RunModalLoop([&] { return !done; });
    // This callback does not stop its own timer, and it refers to the local done, so it must be
    // killed before the test returns.
    KillTimer(stop);
    // About 15 in 150 ms; generous bounds so a busy machine still passes.
    EXPECT_GE(w.Count(WM_TIMER), 3);
    EXPECT_LE(w.Count(WM_TIMER), 16);
}

TEST_F(GuiWindowTest, IdleCountsAndMoreWork) {
    std::vector<long> counts;
    SetIdleHandler([&](long n) {
        counts.push_back(n);
        // The handler's argument starts at 0 and the result asks for another call: 0 and 1 return
        // true, 2 returns false, giving {0, 1, 2}.
        return n < 2;  // more idle work twice
    });
    gt::RunUntilIdle();
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2}));
    // A message restarts the count; the main loop runs idle work whenever the queue is empty.
    counts.clear();
    // Queued before the handler is installed, which works because nothing is dispatched until
    // RunMessageLoop starts.
    PostThreadMessage(WM_APP, 0, 0);
    int seen = 0;
    SetThreadMessageHandler([&](const Msg& m) { seen += m.message == WM_APP; });
    SetIdleHandler([&](long n) {
        counts.push_back(n);
        // Since this handler always asks for more work, the quit is what ends the loop. It is
        // posted in the second call, so no call with 2 follows, and 7 becomes the loop's result.
        if (n == 1) PostQuitMessage(7);
        return true;
    });
    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(counts, (std::vector<long>{0, 1}));
}

TEST_F(GuiWindowTest, BoundedPumpAndQuitInsideModalLoop) {
    WindowClass c = Class();
    WindowRecorder w;
    ASSERT_TRUE(Make(w, c, {0, 0, 50, 50}));
    // Clears messages left from creation, so that the pump's return values below count the posted
    // WM_APP messages alone.
    gt::RunUntilIdle();
    for (int i = 0; i < 15; ++i) w.Post(WM_APP, WPARAM(i));
    EXPECT_EQ(PumpWaitingMessages(10), 10);
    EXPECT_EQ(w.Count(WM_APP), 10);
    EXPECT_EQ(PumpWaitingMessages(10), 5);
    // WM_QUIT ends the pump and stays queued for the outer loop.
    PostQuitMessage(3);
    w.Post(WM_APP);
    EXPECT_EQ(PumpWaitingMessages(10), 1);
    Msg m;
    // GetMessage returns false for WM_QUIT and leaves the exit code in wParam.
    EXPECT_FALSE(GetMessage(&m));
    EXPECT_EQ(m.wParam, 3u);
    // A modal loop ends on WM_QUIT and posts it again.
    PostQuitMessage(4);
    // The condition never turns false, so the quit alone can end this loop, and the false result
    // tells the caller so. Getting 4 from the queue afterwards proves the quit was passed on.
    EXPECT_FALSE(RunModalLoop([] { return true; }));
    EXPECT_FALSE(GetMessage(&m));
    EXPECT_EQ(m.wParam, 4u);
}

// A quit, held keys and the loop's hooks left by one process context (a test's) do not reach the next.
TEST_F(GuiWindowTest, QuitKeysAndHooksEndWithTheirContext) {
    int idleCalls = 0;
    {
        // Everything up to the closing brace belongs to this context; its destruction is the step
        // under test.
        platform::ProcessContext inner;
        PostQuitMessage(6);
        gt::InjectKey(VK_CONTROL, true);
        gt::InjectKey(VK_CAPITAL, true);
        SetIdleHandler([&](long) {
            ++idleCalls;
            return false;
        });
        EXPECT_LT(GetKeyState(VK_CONTROL), 0);
        Msg m;
        // PM_NOREMOVE leaves the quit pending when the context ends; removing it here would make
        // the check after the block pass for the wrong reason.
        EXPECT_TRUE(PeekMessage(&m, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    }
    Msg m;
    EXPECT_FALSE(PeekMessage(&m, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    // Comparing with 0 covers both parts of the state: the sign bit for a held key and the low bit
    // for a toggle. A test for "not negative" would miss a Caps Lock left on.
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);  // nor its toggle
    gt::RunUntilIdle();
    EXPECT_EQ(idleCalls, 0);
}

TEST_F(GuiWindowTest, MouseRoutingCaptureAndCursor) {
    WindowClass plain = Class();
    WindowClass dbl = Class(CS_DBLCLKS);
    dbl.cursor = Cursor::System(IDC_CROSS);
    WindowRecorder top, child;
    ASSERT_TRUE(Make(top, plain, {0, 0, 200, 150}));
    ASSERT_TRUE(Make(child, dbl, {50, 40, 150, 100}, &top));
    gt::RunUntilIdle();

    // Positions are given in top's client area. The child starts at (50, 40), so (60, 50) reaches
    // it as (10, 10).
    gt::InjectMouse(&top, WM_MOUSEMOVE, {60, 50});
    gt::RunUntilIdle();
    EXPECT_EQ(child.Count(WM_SETCURSOR), 1);
    EXPECT_EQ(GetCursor(), Cursor::System(IDC_CROSS));
    const Logged* mv = child.Last(WM_MOUSEMOVE);
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(GET_X_LPARAM(mv->lp), 10);
    EXPECT_EQ(GET_Y_LPARAM(mv->lp), 10);

    gt::InjectMouse(&top, WM_LBUTTONDOWN, {60, 50});
    gt::RunUntilIdle();
    EXPECT_EQ(child.Last(WM_LBUTTONDOWN)->wp & MK_LBUTTON, MK_LBUTTON);
    child.SetCapture();
    gt::InjectMouse(&top, WM_MOUSEMOVE, {5, 5});  // outside the child: still goes to it
    gt::InjectMouse(&top, WM_LBUTTONUP, {5, 5});
    gt::RunUntilIdle();
    // The captured point (5, 5) becomes 5 - 50 = -45 and 5 - 40 = -35. GET_X_LPARAM keeps the
    // sign, where LOWORD would give 65491.
    EXPECT_EQ(GET_X_LPARAM(child.Last(WM_MOUSEMOVE)->lp), -45);
    EXPECT_EQ(GET_Y_LPARAM(child.Last(WM_LBUTTONUP)->lp), -35);
    EXPECT_EQ(top.Count(WM_MOUSEMOVE), 0);
    Window::ReleaseCapture();
    EXPECT_EQ(child.Count(WM_CAPTURECHANGED), 1);

    gt::InjectMouse(&top, WM_LBUTTONDBLCLK, {60, 50});
    gt::InjectMouse(&top, WM_LBUTTONDBLCLK, {10, 10});  // the parent's class has no double clicks
    gt::RunUntilIdle();
    EXPECT_EQ(child.Count(WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(top.Count(WM_LBUTTONDBLCLK), 0);
    // Without CS_DBLCLKS the second click arrives as a plain button-down. It is top's first, as
    // the earlier press went to the child.
    EXPECT_EQ(top.Count(WM_LBUTTONDOWN), 1);

    // Disabled windows get no mouse input.
    top.Enable(false);
    int before = int(child.log.size());
    // The point is over the child, which is itself enabled; disabling the parent is enough to cut
    // it off. The whole log size is compared, so no other message may slip through either.
    gt::InjectMouse(&top, WM_LBUTTONDOWN, {60, 50});
    gt::RunUntilIdle();
    EXPECT_EQ(int(child.log.size()), before);
    top.Enable(true);

    gt::InjectMouse(&top, WM_MOUSEWHEEL, {60, 50}, -120);
    gt::RunUntilIdle();
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(child.Last(WM_MOUSEWHEEL)->wp), -120);
    EXPECT_EQ(top.Count(WM_MOUSEWHEEL), 1);  // passed on to the parent by the default handling
}

TEST_F(GuiWindowTest, KeysCharactersAndPreTranslate) {
    WindowClass c = Class();
    WindowRecorder w;
    ASSERT_TRUE(Make(w, c, {0, 0, 50, 50}));
    // Keyboard messages go to the window with the focus, so this must precede the injected keys.
    w.SetFocus();
    EXPECT_EQ(Window::GetFocus(), &w);
    EXPECT_EQ(w.Count(WM_SETFOCUS), 1);

    // A sided key also sets the general VK_SHIFT state, but not the other side's. The state is
    // read before the loop runs, so it changes on injection and not on delivery.
    gt::InjectKey(VK_RSHIFT, true);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
    EXPECT_TRUE(IsKeyDown(VK_SHIFT));
    EXPECT_FALSE(IsKeyDown('A'));
    gt::InjectChar(u'a');
    gt::InjectKey(VK_RSHIFT, false);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_FALSE(IsKeyDown(VK_SHIFT));
    gt::RunUntilIdle();
    EXPECT_EQ(w.Sequence({WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
              (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}));
    EXPECT_EQ(w.Last(WM_CHAR)->wp, WPARAM(u'a'));
    // Although VK_RSHIFT was injected, the message carries the general VK_SHIFT code.
    EXPECT_EQ(w.Last(WM_KEYUP)->wp, WPARAM(VK_SHIFT));

    // A handled key-down never becomes a character.
    w.log.clear();
    // Key-downs carry the code of the key, 'B', even for a lower-case b. Returning true consumes
    // the message before it is translated, so no WM_CHAR for b follows, while c passes untouched.
    SetPreTranslateHandler([](Msg& m) { return m.message == WM_KEYDOWN && m.wParam == 'B'; });
    gt::InjectChar(u'b');
    gt::InjectChar(u'c');
    gt::RunUntilIdle();
    EXPECT_EQ(w.Count(WM_CHAR), 1);
    EXPECT_EQ(w.Last(WM_CHAR)->wp, WPARAM(u'c'));
    gt::InjectKey(VK_ESCAPE, true);
    gt::InjectKey(VK_ESCAPE, false);
    gt::RunUntilIdle();
    EXPECT_EQ(w.Last(WM_CHAR)->wp, WPARAM(27));
}

TEST_F(GuiWindowTest, FocusActivationAndCursorState) {
    WindowClass c = Class();
    WindowRecorder a, b;
    ASSERT_TRUE(Make(a, c, {0, 0, 50, 50}));
    ASSERT_TRUE(Make(b, c, {60, 0, 110, 50}));
    a.SetActive();
    b.SetActive();
    EXPECT_EQ(Window::GetActive(), &b);
    EXPECT_EQ(a.Last(WM_ACTIVATE)->wp, WPARAM(WA_INACTIVE));
    EXPECT_EQ(b.Last(WM_ACTIVATE)->wp, WPARAM(WA_ACTIVE));
    EXPECT_EQ(Window::GetFocus(), &b);
    a.SetFocus();
    // WM_KILLFOCUS names the window that gains the focus.
    EXPECT_EQ(b.Last(WM_KILLFOCUS)->wp, WPARAM(a.Handle()));

    // ShowCursor returns a running counter, so the hide to -1 is balanced by the show back to 0.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_TRUE(SetCursorPos(33, 44));
    EXPECT_EQ(GetCursorPos(), (Point{33, 44}));
    Point client = a.ScreenToClient(GetCursorPos());
    // a sits at the screen's origin, so its client coordinates equal the screen's.
    EXPECT_EQ(client, (Point{33, 44}));
}

TEST_F(GuiWindowTest, OwnDeviceContextKeepsItsAttributes) {
    WindowClass own = Class(CS_OWNDC), plain = Class();
    WindowRecorder a, b;
    ASSERT_TRUE(Make(a, own, {0, 0, 50, 50}));
    ASSERT_TRUE(Make(b, plain, {0, 0, 50, 50}));
    for (Window* w : {static_cast<Window*>(&a), static_cast<Window*>(&b)}) {
        // The context dies at the end of each pass. Attributes can therefore survive just where
        // the window keeps its own context, as CS_OWNDC asks; the plain window hands out defaults
        // again, MM_TEXT and black text.
        DeviceContext dc = w->GetDC();
        dc.SetMapMode(MM_ISOTROPIC);
        dc.SetTextColor(RGB(1, 2, 3));
    }
    EXPECT_EQ(a.GetDC().GetMapMode(), MM_ISOTROPIC);
    EXPECT_EQ(a.GetDC().GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(b.GetDC().GetMapMode(), MM_TEXT);
    EXPECT_EQ(b.GetDC().GetTextColor(), RGB(0, 0, 0));
}
