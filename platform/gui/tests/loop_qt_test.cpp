// The loop inside Qt's own event loops (dialogs and menus run them) and posts from other threads.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;

namespace {

// Counts the timer ticks and application messages that reach the window, so a test can tell from
// outside whether a loop delivered them. Both counts change only on the thread that runs the
// window's messages, so they are plain ints.
class Counter : public Window {
public:
    int timers = 0, apps = 0;
    // Counting comes first and nothing is swallowed: counted messages still go on to the default
    // handling.
    LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
        if (m == WM_TIMER) ++timers;
        if (m == WM_APP) ++apps;
        return DefWindowProc(m, w, l);
    }
};

}  // namespace

TEST(GuiForeignLoop, TimersAndPostsRunInsideQtEventLoops) {
    Counter w;
    CreateParams p;
    p.style = WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(w.Create(p));
    w.SetTimer(1, 10);
    // Posted before any loop runs, so the message has to wait in the queue until Qt's loop picks
    // it up.
    w.Post(WM_APP);
    QEventLoop loop;
    // Ends the loop after 120 ms. This is Qt's own exec(), not RunModalLoop, so the window's timer
    // and queue must be served without the layer's loop.
    QTimer::singleShot(120, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(w.apps, 1);
    // A 10 ms timer over 120 ms gives about 12 ticks. The low bound of 3 leaves room for a busy
    // machine, and the high bound of 13 catches a timer that fires too often.
    EXPECT_GE(w.timers, 3);
    EXPECT_LE(w.timers, 13);
    w.KillTimer(1);
}

TEST(GuiForeignLoop, PostFromAnotherThread) {
    Counter w;
    CreateParams p;
    p.style = WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(w.Create(p));
    // The thread gets a copy of the handle, not the window, so it never touches the Counter
    // object.
    uint32_t h = w.Handle();
    std::thread t([h] {
        for (int i = 0; i < 50; ++i) PostMessage(h, WM_APP, 0, 0);
    });
    // Joining before the loop starts means all 50 posts are made while this thread handles none.
    // They must all be kept and none merged, though they are identical.
    t.join();
    bool done = false;
    // A time limit of 1000 ms: if a post were lost, the count would stay below 50 and the modal
    // loop would otherwise never end.
    uintptr_t stop = SetTimer(1000, [&](uintptr_t) { done = true; });
    RunModalLoop([&] { return !done && w.apps < 50; });
    // The callback holds a reference to the local done, so the timer must be gone before the test
    // returns.
    KillTimer(stop);
    EXPECT_EQ(w.apps, 50);
}

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Records mouse and key messages in order of arrival. The two vectors grow together, so params[i]
// is the LPARAM of msgs[i].
class InputLog : public Window {
public:
    std::vector<std::pair<uint32_t, WPARAM>> msgs;
    std::vector<LPARAM> params;
    LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
        // Paint, focus and other window messages are left out, as the tests compare whole
        // sequences. WM_CHAR lies within the key range and is recorded too.
        if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_KEYFIRST && m <= WM_KEYLAST)) {
            msgs.push_back({m, w});
            params.push_back(l);
        }
        return DefWindowProc(m, w, l);
    }
};

// Gives the first top-level widget with this title, or null. The title is the only link from a
// Window to its Qt widget here, so each test uses its own.
QWidget* WidgetTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title) return w;
    return nullptr;
}

}  // namespace

TEST(GuiForeignLoop, QtInputBecomesMessages) {
    WindowClass c;
    // Without this style a window gets a second WM_LBUTTONDOWN in place of WM_LBUTTONDBLCLK.
    c.style = CS_DBLCLKS;
    InputLog w;
    CreateParams p;
    p.windowClass = &c;
    p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    p.rect = {40, 30, 240, 130};
    p.title = u"input-test";
    ASSERT_TRUE(w.Create(p));
    w.SetFocus();
    platform::gui::testing::RunUntilIdle();
    QWidget* qw = WidgetTitled("input-test");
    ASSERT_NE(qw, nullptr);
    // The two points agree with the window placed at (40, 30): 55 - 40 = 15 and 55 - 30 = 25.
    QPointF local(15, 25), global(55, 55);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and release can be sent twice.
    QApplication::sendEvent(qw, &press);
    QApplication::sendEvent(qw, &release);
    QApplication::sendEvent(qw, &dbl);
    QApplication::sendEvent(qw, &release);
    QKeyEvent kd(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent ku(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // F5 carries no text, so a WM_KEYDOWN is expected with no WM_CHAR after it.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // The keypad modifier is what makes this VK_NUMPAD0 + 7 rather than the '7' of the top row.
    QKeyEvent num(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7"));
    QApplication::sendEvent(qw, &kd);
    QApplication::sendEvent(qw, &ku);
    QApplication::sendEvent(qw, &f5);
    QApplication::sendEvent(qw, &num);
    // Shifted punctuation comes as the key it is typed on with its character.
    QKeyEvent paren(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::ShiftModifier, QStringLiteral("("));
    QKeyEvent colon(QEvent::KeyPress, Qt::Key_Colon, Qt::ShiftModifier, QStringLiteral(":"));
    QKeyEvent quote(QEvent::KeyPress, Qt::Key_QuoteDbl, Qt::ShiftModifier, QStringLiteral("\""));
    QApplication::sendEvent(qw, &paren);
    QApplication::sendEvent(qw, &colon);
    QApplication::sendEvent(qw, &quote);
    // A held key repeats as presses only: the window system's release before each repeat is dropped.
    QKeyEvent escDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The last argument marks the event as an automatic repeat; it is all that sets this release
    // apart from the real one in escUp.
    QKeyEvent escRepeatUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QKeyEvent escRepeatDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    for (QKeyEvent* e : {&escDown, &escRepeatUp, &escRepeatDown, &escUp}) QApplication::sendEvent(qw, e);
    platform::gui::testing::RunUntilIdle();
    // The Shift modifier on the punctuation adds no key message of its own, and Escape gives
    // character 27 though its events carry no text.
    std::vector<std::pair<uint32_t, WPARAM>> expect = {{WM_LBUTTONDOWN, MK_LBUTTON},
                                                       {WM_LBUTTONUP, 0},
                                                       {WM_LBUTTONDBLCLK, MK_LBUTTON},
                                                       {WM_LBUTTONUP, 0},
                                                       {WM_KEYDOWN, 'A'},
                                                       {WM_CHAR, 'a'},
                                                       {WM_KEYUP, 'A'},
                                                       {WM_KEYDOWN, VK_F1 + 4},
                                                       {WM_KEYDOWN, VK_NUMPAD0 + 7},
                                                       {WM_CHAR, '7'},
                                                       {WM_KEYDOWN, '9'},
                                                       {WM_CHAR, '('},
                                                       {WM_KEYDOWN, VK_OEM_1},
                                                       {WM_CHAR, ':'},
                                                       {WM_KEYDOWN, VK_OEM_7},
                                                       {WM_CHAR, '"'},
                                                       {WM_KEYDOWN, VK_ESCAPE},
                                                       {WM_CHAR, 27},
                                                       {WM_KEYDOWN, VK_ESCAPE},
                                                       {WM_CHAR, 27},
                                                       {WM_KEYUP, VK_ESCAPE}};
    EXPECT_EQ(w.msgs, expect);
    // A failed EXPECT_EQ lets the test go on, so this stops it before params[0] is read from an
    // empty vector.
    ASSERT_FALSE(w.params.empty());
    // Client coordinates come from the global position and the window's own geometry.
    EXPECT_EQ(GET_X_LPARAM(w.params[0]), 15);
    EXPECT_EQ(GET_Y_LPARAM(w.params[0]), 25);
}

// With press-only repeats (what the layer asks an X display for), a held key comes as presses Qt does not mark
// as repeats, with clicks between them: the window sees one key held from the first press to the release,
// each later press a repeat (bit 30), and no release before the real one.
TEST(GuiForeignLoop, AKeyHeldWhileTheMouseClicksIsOneKeyUntilLetGo) {
    InputLog w;
    CreateParams p;
    p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    p.rect = {40, 30, 240, 130};
    p.title = u"held-key-test";
    ASSERT_TRUE(w.Create(p));
    w.SetFocus();
    platform::gui::testing::RunUntilIdle();
    QWidget* qw = WidgetTitled("held-key-test");
    ASSERT_NE(qw, nullptr);
    QPointF local(15, 25), global(55, 55);
    // Sent five times without the repeat mark, so the layer can tell a repeat only by remembering
    // that the key is down.
    QKeyEvent escDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The element type is spelled out because key and mouse event pointers have no common type to
    // deduce.
    for (QEvent* e : std::initializer_list<QEvent*>{&escDown, &escDown, &press, &escDown, &release, &escDown, &press,
                                                    &release, &escDown, &escUp})
        QApplication::sendEvent(qw, e);
    platform::gui::testing::RunUntilIdle();
    std::vector<std::pair<uint32_t, LPARAM>> keys;
    std::vector<uint32_t> order;
    for (size_t i = 0; i < w.msgs.size(); ++i) {
        // Each Escape press also brings a WM_CHAR; skipping it leaves one message for each of the
        // ten events sent.
        if (w.msgs[i].first == WM_CHAR) continue;
        order.push_back(w.msgs[i].first);
        // Only bit 30, the key's previous state, is kept, so the repeat count and scan code do not
        // affect the comparison.
        if (w.msgs[i].first == WM_KEYDOWN || w.msgs[i].first == WM_KEYUP)
            keys.push_back({w.msgs[i].first, w.params[i] & (LPARAM(1) << 30)});
    }
    const std::vector<uint32_t> expectOrder = {WM_KEYDOWN, WM_KEYDOWN,     WM_LBUTTONDOWN, WM_KEYDOWN, WM_LBUTTONUP,
                                               WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP,   WM_KEYDOWN, WM_KEYUP};
    EXPECT_EQ(order, expectOrder);
    const LPARAM repeat = LPARAM(1) << 30;
    // The first press finds the key up and has the bit clear; the four later presses and the
    // release find it down and have it set.
    const std::vector<std::pair<uint32_t, LPARAM>> expectKeys = {{WM_KEYDOWN, 0},      {WM_KEYDOWN, repeat},
                                                                 {WM_KEYDOWN, repeat}, {WM_KEYDOWN, repeat},
                                                                 {WM_KEYDOWN, repeat}, {WM_KEYUP, repeat}};
    EXPECT_EQ(keys, expectKeys);
}
