// The message queue, timers, idle work and nested loops, running on top of Qt's event dispatcher.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "loop_internal.h"
#include "platform/context.h"
#include "platform/sync.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

namespace platform::gui {
namespace {

// Timers follow the process's one injectable clock; when a test swaps it, due times are re-based.
Clock* g_lastClock = nullptr;

Clock& Now();

struct Timer {
    uint32_t interval = 0;
    uint32_t due = 0;
    std::function<void(uintptr_t)> fn;  // window-less timers
};

// Timers by (window handle, id); window-less timers have handle 0.
std::map<std::pair<uint32_t, uintptr_t>, Timer> g_timers;
uintptr_t g_nextThreadTimer = 0x7F00;

std::mutex g_queueMutex;  // posting may come from other threads
std::deque<Msg> g_queue;
std::set<uint32_t> g_paintPending;
bool g_quitPending = false;
int g_quitCode = 0;

std::function<bool(long)> g_idle;
std::function<bool(Msg&)> g_preTranslate;
std::function<void(const Msg&)> g_threadHandler;
int g_modalDepth = 0;
int g_inOwnQtCall = 0;

// A call handed to the window thread, and whether it has run; its caller waits for `shown`.
struct WindowThreadCall {
    const std::function<void()>* fn = nullptr;
    platform::Event shown{true};
};
// Calls that ran, released once the loop next finds nothing to do (their paints done).
std::vector<WindowThreadCall*> g_callsRan;

void ReleaseCallsRan() {
    for (WindowThreadCall* c : g_callsRan) c->shown.Set();
    g_callsRan.clear();
}
Point g_lastMovePos{INT32_MIN, INT32_MIN};

std::map<uint32_t, std::u16string> g_keyText;
uint8_t g_keys[256] = {};
Point g_cursorPos{};

QTimer* g_driver = nullptr;

bool Due(uint32_t due, uint32_t now) { return int32_t(now - due) >= 0; }

// A pending quit, the keys and buttons held, and the loop's hooks belong to the process context that
// set them: when it ends (a test's does), the next one starts with none of them. Timers and queued
// messages stay with their windows.
struct LoopInputState {
    LoopInputState() = default;
    LoopInputState(const LoopInputState&) = delete;
    LoopInputState& operator=(const LoopInputState&) = delete;
    ~LoopInputState() {
        g_quitPending = false;
        g_quitCode = 0;
        std::fill(std::begin(g_keys), std::end(g_keys), uint8_t(0));
        g_keyText.clear();
        g_lastMovePos = {INT32_MIN, INT32_MIN};
        g_idle = nullptr;
        g_preTranslate = nullptr;
        g_threadHandler = nullptr;
    }
};

// Ties what is about to be set to the current context.
void NoteContextInput() {
    static const char key = 0;
    platform::ContextState<LoopInputState>(&key);
}

// The first window waiting for WM_PAINT that can be painted now (0 when none). Only visible windows get
// painted; entries whose window is gone or has nothing left to paint are dropped on the way.
uint32_t FirstPaintable() {
    for (auto it = g_paintPending.begin(); it != g_paintPending.end();) {
        Window* w = Window::FromHandle(*it);
        if (!w || !w->HasUpdate()) {
            it = g_paintPending.erase(it);
            continue;
        }
        if (w->IsVisible()) return *it;
        ++it;
    }
    return 0;
}

Clock& Now() {
    Clock& c = platform::clock();
    if (&c != g_lastClock) {
        g_lastClock = &c;
        uint32_t now = c.TickCount();
        for (auto& [k, t] : g_timers) t.due = now + t.interval;
    }
    return c;
}

void ArmDriver();

// Lets Qt deliver window-system events (which queue input for us) without the driver re-entering.
void ProcessQt(bool wait) {
    if (!QCoreApplication::instance()) {
        // No application object: only posted messages and timers exist; do not spin.
        if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    ++g_inOwnQtCall;
    if (wait) {
        // Wake for the next timer; any other event (input, a post from another thread) wakes us earlier.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        uint32_t now = Now().TickCount();
        int64_t soonest = -1;
        for (auto& [k, t] : g_timers) {
            int64_t left = Due(t.due, now) ? 0 : int64_t(uint32_t(t.due - now));
            if (soonest < 0 || left < soonest) soonest = left;
        }
        // A manual clock does not move by itself: only look again after a short real pause.
        if (dynamic_cast<ManualClock*>(&Now()) && soonest >= 0) soonest = std::min<int64_t>(soonest, 5);
        if (soonest >= 0) {
            QObject::connect(&wake, &QTimer::timeout, [] {});
            wake.start(int(std::min<int64_t>(soonest, 1000000)));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    --g_inOwnQtCall;
    // The driver may have fired (and been ignored) meanwhile: leave it armed for any Qt loop that follows.
    ArmDriver();
}

bool Matches(uint32_t m, uint32_t lo, uint32_t hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

Msg MakeMsg(uint32_t hwnd, uint32_t message, WPARAM wp, LPARAM lp) {
    Msg m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wp;
    m.lParam = lp;
    m.time = Now().TickCount();
    m.pt = g_cursorPos;
    return m;
}

// Finds the next message: queued ones first, then WM_QUIT, paints and timers (made only when nothing is
// queued). Synthesised messages are consumed only when remove is set.
bool Find(Msg* out, uint32_t lo, uint32_t hi, bool remove) {
    {
        std::lock_guard lock(g_queueMutex);
        for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
            if (!Matches(it->message, lo, hi)) continue;
            *out = *it;
            if (remove) g_queue.erase(it);
            return true;
        }
    }
    if (g_quitPending && Matches(WM_QUIT, lo, hi)) {
        *out = MakeMsg(0, WM_QUIT, WPARAM(g_quitCode), 0);
        if (remove) g_quitPending = false;
        return true;
    }
    if (Matches(WM_PAINT, lo, hi)) {
        if (uint32_t hwnd = FirstPaintable()) {
            *out = MakeMsg(hwnd, WM_PAINT, 0, 0);
            return true;
        }
    }
    if (Matches(WM_TIMER, lo, hi) && !g_timers.empty()) {
        uint32_t now = Now().TickCount();
        auto best = g_timers.end();
        for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
            if (!Due(it->second.due, now)) continue;
            if (best == g_timers.end() || int32_t(it->second.due - best->second.due) < 0) best = it;
        }
        if (best != g_timers.end()) {
            *out = MakeMsg(best->first.first, WM_TIMER, best->first.second, 0);
            if (remove) {
                Timer& t = best->second;
                t.due += t.interval;
                // Late by a whole period or more: no burst of catch-up messages.
                if (Due(t.due, now)) t.due = now + t.interval;
            }
            return true;
        }
    }
    return false;
}

bool IsIdleMessage(const Msg& m) {
    if (m.message == WM_PAINT || m.message == 0x0118) return false;
    if (m.message == WM_MOUSEMOVE) {
        if (m.pt == g_lastMovePos) return false;
        g_lastMovePos = m.pt;
    }
    return true;
}

bool CallIdle(long count) { return g_idle ? g_idle(count) : false; }

bool HandleOne(const Msg& m) {
    Msg copy = m;
    if (g_preTranslate && g_preTranslate(copy)) return true;
    TranslateMessage(copy);
    DispatchMessage(copy);
    return true;
}

bool AnythingWaiting() {
    Msg m;
    return Find(&m, 0, 0, false);
}

// Runs when Qt's own event loop (not ours) is active, so timers and posts still work inside it.
void DriveFromQt() {
    if (g_inOwnQtCall) return;
    Msg m;
    int n = 0;
    while (n < 1000 && Find(&m, 0, 0, false)) {
        if (m.message == WM_QUIT) break;  // left for a loop of ours
        Find(&m, 0, 0, true);
        HandleOne(m);
        ++n;
    }
    ArmDriver();
}

void ArmDriver() {
    if (!g_driver) return;
    int64_t soonest = -1;
    {
        std::lock_guard lock(g_queueMutex);
        if (!g_queue.empty()) soonest = 0;
    }
    // A hidden window's update region must not keep the driver spinning.
    if (FirstPaintable()) soonest = 0;
    uint32_t now = Now().TickCount();
    for (auto& [k, t] : g_timers) {
        int64_t left = Due(t.due, now) ? 0 : int64_t(uint32_t(t.due - now));
        if (soonest < 0 || left < soonest) soonest = left;
    }
    if (soonest < 0) {
        g_driver->stop();
        return;
    }
    if (dynamic_cast<ManualClock*>(&Now())) soonest = std::min<int64_t>(soonest, 5);
    g_driver->start(int(std::min<int64_t>(soonest, 1000000)));
}

void Wake() {
    if (QCoreApplication::instance())
        if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
}

}  // namespace

Window* Msg::window() const { return hwnd ? Window::FromHandle(hwnd) : nullptr; }

namespace detail {

void Enqueue(const Msg& m) {
    {
        std::lock_guard lock(g_queueMutex);
        g_queue.push_back(m);
    }
    Wake();
}

void NotePaintPending(uint32_t hwnd) {
    g_paintPending.insert(hwnd);
    ArmDriver();
}

void KillWindowTimers(uint32_t hwnd) {
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        if (it->first.first == hwnd)
            it = g_timers.erase(it);
        else
            ++it;
    }
    g_paintPending.erase(hwnd);
}

uintptr_t SetWindowTimer(uint32_t hwnd, uintptr_t id, uint32_t ms) {
    // Id 0 asks for a fresh one; the answer is what WM_TIMER carries and KillTimer takes.
    if (id == 0) {
        id = 0x7000;
        while (g_timers.count({hwnd, id})) ++id;
    }
    Timer& t = g_timers[{hwnd, id}];
    t.interval = std::max<uint32_t>(ms, 1);
    t.due = Now().TickCount() + t.interval;
    ArmDriver();
    return id;
}

bool KillWindowTimer(uint32_t hwnd, uintptr_t id) { return g_timers.erase({hwnd, id}) > 0; }

void RememberKeyText(uint32_t vk, const std::u16string& text) {
    NoteContextInput();
    g_keyText[vk & 0xFF] = text;
}

void SetKeyDown(uint32_t vk, bool down) {
    NoteContextInput();
    vk &= 0xFF;
    if (down) {
        if (!(g_keys[vk] & 0x80)) g_keys[vk] ^= 1;
        g_keys[vk] |= 0x80;
    } else {
        g_keys[vk] &= uint8_t(~0x80);
    }
    // The generic key follows either of its two sides.
    auto both = [](uint32_t generic, uint32_t l, uint32_t r) {
        bool d = (g_keys[l] | g_keys[r]) & 0x80;
        g_keys[generic] = uint8_t((g_keys[generic] & 1) | (d ? 0x80 : 0));
    };
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) both(VK_MENU, VK_LMENU, VK_RMENU);
}

void ForgetHeldKeys() {
    for (uint8_t& k : g_keys) k &= uint8_t(~0x80);
}

uint32_t MouseKeyFlags() {
    uint32_t f = 0;
    if (g_keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (g_keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (g_keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (g_keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (g_keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

Point& CursorPos() { return g_cursorPos; }

void StartLoopDriver() {
    if (g_driver || !QCoreApplication::instance()) return;
    g_driver = new QTimer(QCoreApplication::instance());
    g_driver->setSingleShot(true);
    g_driver->setTimerType(Qt::PreciseTimer);
    QObject::connect(g_driver, &QTimer::timeout, [] { DriveFromQt(); });
    ArmDriver();
}

void StopLoopDriver() {
    delete g_driver;
    g_driver = nullptr;
}

}  // namespace detail

int16_t GetKeyState(uint32_t vk) {
    uint8_t k = g_keys[vk & 0xFF];
    return int16_t(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}
bool IsKeyDown(int vk) { return GetKeyState(uint32_t(vk)) < 0; }
int16_t GetAsyncKeyState(uint32_t vk) { return int16_t((g_keys[vk & 0xFF] & 0x80) ? 0x8000 : 0); }

bool PeekMessage(Msg* msg, uint32_t lo, uint32_t hi, uint32_t remove) {
    Msg m;
    if (!Find(&m, lo, hi, false)) {
        ProcessQt(false);
        if (!Find(&m, lo, hi, false)) return false;
    }
    if (remove & PM_REMOVE) Find(&m, lo, hi, true);
    if (msg) *msg = m;
    return true;
}

void WaitMessage() {
    if (AnythingWaiting()) return;
    ProcessQt(false);
    if (AnythingWaiting()) return;
    ProcessQt(true);
}

bool GetMessage(Msg* msg) {
    Msg m;
    while (!PeekMessage(&m, 0, 0, PM_REMOVE)) {
        ProcessQt(true);
    }
    if (msg) *msg = m;
    return m.message != WM_QUIT;
}

static char16_t VkToChar(uint32_t vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (vk >= 'A' && vk <= 'Z') return shift ? char16_t(vk) : char16_t(vk + 32);
    if (vk >= '0' && vk <= '9' && !shift) return char16_t(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return char16_t('0' + vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE: return u' ';
        case VK_RETURN: return 13;
        case VK_ESCAPE: return 27;
        case VK_BACK: return 8;
        case VK_TAB: return 9;
        case VK_DECIMAL: return u'.';
        case VK_OEM_PERIOD: return shift ? u'>' : u'.';
        case VK_OEM_COMMA: return shift ? u'<' : u',';
        case VK_OEM_MINUS: return shift ? u'_' : u'-';
        case VK_SUBTRACT: return u'-';
        case VK_ADD: return u'+';
        default: return 0;
    }
}

bool TranslateMessage(const Msg& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    uint32_t vk = uint32_t(m.wParam) & 0xFF;
    if (vk == VK_F1 && m.message == WM_KEYDOWN && !(uint32_t(m.lParam) & (1u << 30))) {
        Msg help = m;
        help.message = detail::kMsgKeyF1;
        help.wParam = 0;
        help.lParam = 0;
        detail::Enqueue(help);
        return false;
    }
    std::u16string text;
    if (auto it = g_keyText.find(vk); it != g_keyText.end()) {
        text = it->second;
        g_keyText.erase(it);
    } else if (char16_t c = VkToChar(vk)) {
        if (GetKeyState(VK_CONTROL) >= 0 || vk == VK_RETURN || vk == VK_ESCAPE) text = c;
        // Ctrl with a letter gives its control character (Ctrl+C is 3), as edit fields expect.
        else if (vk >= 'A' && vk <= 'Z' && GetKeyState(VK_MENU) >= 0)
            text = char16_t(vk - 'A' + 1);
    }
    if (text.empty()) return false;
    uint32_t charMsg = m.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // The character comes next, ahead of anything queued after the key.
    std::lock_guard lock(g_queueMutex);
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        Msg c = m;
        c.message = charMsg;
        c.wParam = *it;
        g_queue.push_front(c);
    }
    return true;
}

LRESULT DispatchMessage(const Msg& m) {
    if (m.message == WM_TIMER) {
        auto it = g_timers.find({m.hwnd, uintptr_t(m.wParam)});
        if (m.hwnd == 0) {
            if (it != g_timers.end() && it->second.fn) {
                auto fn = it->second.fn;  // the callback may kill its own timer
                fn(m.wParam);
            }
            return 0;
        }
    }
    if (m.hwnd == 0 && m.message == detail::kMsgFdReady) {
        detail::RunFdWatch(uintptr_t(m.wParam));
        return 0;
    }
    if (m.hwnd == 0 && m.message == detail::kMsgWake) return 0;
    if (m.hwnd == 0 && m.message == detail::kMsgCall) {
        auto* call = reinterpret_cast<WindowThreadCall*>(m.wParam);
        (*call->fn)();
        g_callsRan.push_back(call);
        return 0;
    }
    if (m.hwnd == 0) {
        if (g_threadHandler) g_threadHandler(m);
        return 0;
    }
    Window* w = Window::FromHandle(m.hwnd);
    if (!w) return 0;
    if (m.message == WM_PAINT) {
        Rect before;
        bool had = w->GetUpdateRect(&before);
        LRESULT r = w->Deliver(WM_PAINT, m.wParam, m.lParam);
        // A handler that leaves the region alone would be asked again forever.
        if (Window* still = Window::FromHandle(m.hwnd); still && had) {
            Rect after;
            if (still->GetUpdateRect(&after) && after == before) still->ValidateRect(nullptr);
        }
        return r;
    }
    return w->Deliver(m.message, m.wParam, m.lParam);
}

namespace {
bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
// Posting may come from any thread; the driver timer belongs to the GUI thread.
void ArmFromAnyThread() {
    if (OnGuiThread())
        ArmDriver();
    else
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { ArmDriver(); }, Qt::QueuedConnection);
}
// Queues a message posted from any thread (a window's or, with hwnd 0, the thread's).
void PostFromAnyThread(uint32_t hwnd, uint32_t msg, WPARAM wp, LPARAM lp) {
    Msg m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = platform::clock().TickCount();  // no re-basing off the GUI thread
    detail::Enqueue(m);
    ArmFromAnyThread();
}
}  // namespace

bool PostMessage(Window* w, uint32_t msg, WPARAM wp, LPARAM lp) {
    if (!w || !w->IsWindow()) return false;
    detail::Enqueue(MakeMsg(w->Handle(), msg, wp, lp));
    ArmDriver();
    return true;
}

bool PostMessage(uint32_t hwnd, uint32_t msg, WPARAM wp, LPARAM lp) {
    if (!hwnd) return false;
    if (OnGuiThread() && !Window::FromHandle(hwnd)) return false;
    PostFromAnyThread(hwnd, msg, wp, lp);
    return true;
}

bool PostThreadMessage(uint32_t msg, WPARAM wp, LPARAM lp) {
    PostFromAnyThread(0, msg, wp, lp);
    return true;
}

void PostQuitMessage(int exitCode) {
    NoteContextInput();
    g_quitPending = true;
    g_quitCode = exitCode;
    Wake();
}

void SetIdleHandler(std::function<bool(long)> onIdle) {
    NoteContextInput();
    g_idle = std::move(onIdle);
}
void SetPreTranslateHandler(std::function<bool(Msg&)> pre) {
    NoteContextInput();
    g_preTranslate = std::move(pre);
}
void SetThreadMessageHandler(std::function<void(const Msg&)> h) {
    NoteContextInput();
    g_threadHandler = std::move(h);
}

int RunMessageLoop() {
    bool idle = true;
    long count = 0;
    Msg m;
    for (;;) {
        while (idle && !PeekMessage(&m, 0, 0, PM_NOREMOVE)) {
            const bool more = CallIdle(count++);
            ReleaseCallsRan();
            if (!more) idle = false;
        }
        if (!GetMessage(&m)) return int(m.wParam);
        HandleOne(m);
        if (IsIdleMessage(m)) {
            idle = true;
            count = 0;
        }
    }
}

bool RunModalLoop(const std::function<bool()>& keepRunning) {
    ++g_modalDepth;
    bool idle = true;
    long count = 0;
    Msg m;
    bool ok = true;
    while (keepRunning()) {
        while (idle && keepRunning() && !PeekMessage(&m, 0, 0, PM_NOREMOVE)) {
            const bool more = CallIdle(count++);
            ReleaseCallsRan();
            if (!more) idle = false;
        }
        if (!keepRunning()) break;
        if (!GetMessage(&m)) {
            PostQuitMessage(int(m.wParam));
            ok = false;
            break;
        }
        HandleOne(m);
        if (IsIdleMessage(m)) {
            idle = true;
            count = 0;
        }
    }
    --g_modalDepth;
    return ok;
}

int PumpWaitingMessages(int max) {
    int n = 0;
    Msg m;
    while (n < max && PeekMessage(&m, 0, 0, PM_NOREMOVE)) {
        PeekMessage(&m, 0, 0, PM_REMOVE);
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        HandleOne(m);
        ++n;
    }
    return n;
}

int ModalDepth() { return g_modalDepth; }

namespace detail {
void EnterModalLoop() { ++g_modalDepth; }
void LeaveModalLoop() { --g_modalDepth; }
}  // namespace detail

bool OnWindowThread() { return OnGuiThread(); }

void RunBesideLoop(const std::function<void()>& work, Window* owner) {
    if (!OnGuiThread()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    const bool ownerWasEnabled = owner && owner->IsWindow() && owner->IsEnabled();
    if (ownerWasEnabled) owner->Enable(false);
    std::thread beside([&] {
        work();
        done = true;
        PostFromAnyThread(0, detail::kMsgWake, 0, 0);
    });
    // A quit seen meanwhile is posted again for the outer loop; the work is waited for all the same.
    RunModalLoop([&] { return !done.load(); });
    beside.join();
    ReleaseCallsRan();
    if (ownerWasEnabled && owner->IsWindow()) owner->Enable(true);
}

void CallOnWindowThread(const std::function<void()>& fn) {
    if (OnGuiThread()) {
        fn();
        return;
    }
    WindowThreadCall call;
    call.fn = &fn;
    PostFromAnyThread(0, detail::kMsgCall, WPARAM(&call), 0);
    call.shown.Wait();
}

uintptr_t SetTimer(uint32_t ms, std::function<void(uintptr_t)> fn) {
    uintptr_t id = ++g_nextThreadTimer;
    detail::SetWindowTimer(0, id, ms);
    g_timers[{0, id}].fn = std::move(fn);
    return id;
}

bool KillTimer(uintptr_t id) { return g_timers.erase({0, id}) > 0; }

uint32_t LoopTick() { return Now().TickCount(); }

// Test helpers that need the loop's internals.
namespace testing {

int RunUntilIdle(int maxMessages) {
    int n = 0;
    long count = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        ProcessQt(false);
        Msg m;
        if (n < maxMessages && Find(&m, 0, 0, false) && m.message != WM_QUIT) {
            Find(&m, 0, 0, true);
            HandleOne(m);
            ++n;
            if (IsIdleMessage(m)) count = 0;
            continue;
        }
        if (n >= maxMessages || count >= 10000 || !CallIdle(count++)) break;
    }
    return n;
}

void RunFor(uint32_t ms) {
    auto* manual = dynamic_cast<ManualClock*>(&Now());
    if (!manual) {
        uint32_t start = Now().TickCount();
        bool done = false;
        uintptr_t stop = SetTimer(ms, [&](uintptr_t) { done = true; });
        RunModalLoop([&] { return !done && Now().TickCount() - start < ms + 1000; });
        KillTimer(stop);
        return;
    }
    uint32_t end = manual->TickCount() + ms;
    RunUntilIdle();
    for (;;) {
        uint32_t now = manual->TickCount();
        if (Due(end, now)) break;
        uint32_t step = end - now;
        for (auto& [k, t] : g_timers)
            if (!Due(t.due, now)) step = std::min(step, uint32_t(t.due - now));
        manual->Advance(std::max<uint32_t>(step, 1));
        RunUntilIdle();
    }
}

}  // namespace testing
}  // namespace platform::gui
