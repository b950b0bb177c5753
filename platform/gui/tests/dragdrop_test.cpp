// Drags inside the program onto per-window drop targets, and files dropped from the desktop.
#include <gtest/gtest.h>

#include "platform/gui/dragdrop.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;
namespace gt = platform::gui::testing;
using platform::Point;

namespace {

// A window that keeps the handle of each WM_DROPFILES it gets, in order of arrival, and still
// passes the message on to Window. It does not call DragFinish, so a test can query a handle after
// the message has been handled and has to finish it itself.
class DropHost : public Window {
public:
    std::vector<HDROP> drops;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_DROPFILES) drops.push_back(HDROP(wp));
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make(platform::Rect r) {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = r;
        return Create(cp);
    }
};

// A drop target that writes down each call as text, so a test can check both the order and the
// points. Set format before a drag: enter and over give answer only if the data carries that
// format, otherwise DROPEFFECT_NONE. A test may change answer between drags to play another kind
// of target.
struct Recorder : DropTarget {
    std::vector<std::string> events;
    std::vector<Block> blocks;
    uint32_t answer = DROPEFFECT_COPY;
    uint32_t format = 0;
    uint32_t OnDragEnter(Window*, const DataObject& d, uint32_t, Point p) override {
        events.push_back("enter " + std::to_string(p.x) + "," + std::to_string(p.y));
        return d.IsAvailable(format) ? answer : DROPEFFECT_NONE;
    }
    uint32_t OnDragOver(Window*, const DataObject& d, uint32_t keys, Point) override {
        events.push_back(keys & MK_LBUTTON ? "over+button" : "over");
        return d.IsAvailable(format) ? answer : DROPEFFECT_NONE;
    }
    void OnDragLeave(Window*) override { events.push_back("leave"); }
    bool OnDrop(Window*, const DataObject& d, uint32_t effect, Point p) override {
        events.push_back("drop " + std::to_string(effect) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
        // Takes all blocks stored under the format, not just the first, so the test can compare
        // their number and order with what the source cached.
        blocks = d.All(format);
        return true;
    }
};

}  // namespace

TEST(GuiDragDrop, ScriptedDragReachesTargetAndSourceSeesTheEffect) {
    DropHost a, b;
    ASSERT_TRUE(a.Make({0, 0, 200, 100}));
    ASSERT_TRUE(b.Make({300, 0, 500, 100}));
    uint32_t tarvold = RegisterClipboardFormat(u"TarvoldType");
    Recorder target;
    target.format = tarvold;
    ASSERT_TRUE(target.Register(&b));
    EXPECT_FALSE(Recorder().Register(&b));  // one target per window

    DataSource src;
    src.CacheData(tarvold, {1, 2});
    // A second block under the same format is added, not put in place of the first; the target
    // must receive both, in this order.
    src.CacheData(tarvold, {3});
    int timerTicks = 0;
    uintptr_t timer = SetTimer(10, [&](uintptr_t) { ++timerTicks; });
    // DoDragDrop returns only when the drag has ended, so the mouse input that drives and ends it
    // has to come from this hook, installed before the call.
    SetDragDropHook([&] {
        gt::InjectMouse(&a, WM_MOUSEMOVE, {50, 50});  // over a window without a target
        gt::InjectMouse(&b, WM_MOUSEMOVE, {20, 30});
        gt::InjectMouse(&b, WM_MOUSEMOVE, {25, 30});
        // Keeps the drag going for 40 against a timer period of 10, which leaves room for ticks
        // before the button goes up.
        gt::RunFor(40);
        // The release point differs from the last move, 25,30, so the recorded drop shows which of
        // the two points is passed on.
        gt::InjectMouse(&b, WM_LBUTTONUP, {26, 31});
    });
    // The button goes down before the drag starts, since the over events are expected to report it
    // as held.
    gt::InjectMouse(&a, WM_LBUTTONDOWN, {50, 50});
    gt::RunUntilIdle();
    uint32_t effect = src.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    // The hook and the timer callback hold references to locals of this test, so both are removed
    // before those go out of scope.
    SetDragDropHook(nullptr);
    KillTimer(timer);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_FALSE(IsDragging());
    ASSERT_GE(target.events.size(), 3u);
    EXPECT_EQ(target.events.front(), "enter 20,30");
    EXPECT_EQ(target.events[1], "over+button");
    // DROPEFFECT_COPY is 1, hence "drop 1", followed by the release point.
    EXPECT_EQ(target.events.back(), "drop 1 26,31");
    EXPECT_EQ(target.blocks, (std::vector<Block>{{1, 2}, {3}}));
    EXPECT_GT(timerTicks, 0);  // timers run inside the drag

    // An effect the source does not allow is refused; Escape cancels with a leave.
    target.events.clear();
    target.answer = DROPEFFECT_LINK;
    SetDragDropHook([&] {
        gt::InjectMouse(&b, WM_MOUSEMOVE, {20, 30});
        gt::InjectMouse(&b, WM_LBUTTONUP, {20, 30});
    });
    // The target answers LINK but the source allows only COPY, so letting go over the window gives
    // no effect, and the target is told of a leave instead of a drop.
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY), DROPEFFECT_NONE);
    ASSERT_FALSE(target.events.empty());
    EXPECT_EQ(target.events.back(), "leave");
    target.events.clear();
    target.answer = DROPEFFECT_COPY;
    SetDragDropHook([&] {
        gt::InjectMouse(&b, WM_MOUSEMOVE, {20, 30});
        // Lets the move be handled first, so that the target has been entered before Escape
        // arrives and a leave is due.
        gt::RunUntilIdle();
        gt::InjectKey(VK_ESCAPE, true);
    });
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY), DROPEFFECT_NONE);
    gt::InjectKey(VK_ESCAPE, false);
    gt::RunUntilIdle();
    ASSERT_FALSE(target.events.empty());
    EXPECT_EQ(target.events.front(), "enter 20,30");
    EXPECT_EQ(target.events.back(), "leave");
    SetDragDropHook(nullptr);
    a.Destroy();
    b.Destroy();
}

TEST(GuiDragDrop, DesktopDropGivesFileNamesOnly) {
    DropHost w;
    ASSERT_TRUE(w.Make({0, 0, 300, 200}));
    Recorder target;
    target.format = RegisterClipboardFormat(u"TarvoldType");
    // The window gets a target for the very format offered below, so the empty event list at the
    // end is a real result and not just a lack of listeners.
    target.Register(&w);
    // Four names: one with an escaped space, one on another host, a short one, and one of a slash
    // and 300 letters. The private format is offered beside them.
    std::map<std::string, std::string> mime = {
        {"text/uri-list", "file:///data/run%201.vx\r\nfile://otherhost/x.vx\r\nfile:///data/b.vx\r\nfile:///" +
                              std::string(300, 'a') + "\r\n"},
        {"application/x-vx-cf.TarvoldType", "\x01\x02"},
    };
    gt::InjectExternalDrop(&w, {40, 50}, mime);  // not accepting files yet
    gt::RunUntilIdle();
    EXPECT_TRUE(w.drops.empty());

    DragAcceptFiles(&w, true);
    gt::InjectExternalDrop(&w, {40, 50}, mime);
    gt::RunUntilIdle();
    ASSERT_EQ(w.drops.size(), 1u);
    HDROP h = w.drops[0];
    // The index 0xFFFFFFFF asks for the number of names instead of a name.
    ASSERT_EQ(DragQueryFile(h, 0xFFFFFFFF, nullptr, 0), 3u);  // the remote name is left out
    // Room for the longest name, 1 + 300 characters, and its terminating zero.
    char16_t buf[302];
    // With no buffer the call returns the length without the terminator. The escape %20 counts as
    // one space: "/data/" is 6 and "run 1.vx" is 8, together 14.
    EXPECT_EQ(DragQueryFile(h, 0, nullptr, 0), 14u);
    EXPECT_EQ(DragQueryFile(h, 0, buf, 302), 14u);
    EXPECT_EQ(std::u16string(buf), u"/data/run 1.vx");
    // Five places hold four characters and the zero, so "/data/b.vx" becomes "/dat" and the result
    // is the number copied.
    EXPECT_EQ(DragQueryFile(h, 1, buf, 5), 4u);  // cut to the buffer
    EXPECT_EQ(std::u16string(buf), u"/dat");
    // A name from a deep folder comes whole, however long.
    EXPECT_EQ(DragQueryFile(h, 2, nullptr, 0), 301u);
    EXPECT_EQ(DragQueryFile(h, 2, buf, 302), 301u);
    EXPECT_EQ(std::u16string(buf), u"/" + std::u16string(300, u'a'));
    Point pt;
    EXPECT_TRUE(DragQueryPoint(h, &pt));
    EXPECT_EQ(pt, (Point{40, 50}));
    DragFinish(h);
    // Once finished, the handle no longer yields any names; all queries on it must come before
    // DragFinish.
    EXPECT_EQ(DragQueryFile(h, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_TRUE(target.events.empty());  // the other program's registered format reached no target
    w.Destroy();
}
