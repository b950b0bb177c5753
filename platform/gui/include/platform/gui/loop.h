// The message queue and loops: posted and input messages, WM_PAINT and WM_TIMER made when the queue is
// empty, an idle hook, nested modal loops that keep timers and the idle hook running, and a bounded pump.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/gui/messages.h"

namespace platform::gui {

class Window;

struct Msg {
    uint32_t hwnd = 0;  // window handle (0: a thread message)
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    Point pt{};
    Window* window() const;
};

// Queue look-ups. filterMin/filterMax 0/0 take any message.
bool GetMessage(Msg* msg);  // false on WM_QUIT
bool PeekMessage(Msg* msg, uint32_t filterMin, uint32_t filterMax, uint32_t remove);
// Waits until a message, a timer or a paint is due.
void WaitMessage();
// Makes WM_CHAR from WM_KEYDOWN (and WM_SYSCHAR from WM_SYSKEYDOWN) when the key carries text.
bool TranslateMessage(const Msg& msg);
LRESULT DispatchMessage(const Msg& msg);
bool PostMessage(Window* w, uint32_t msg, WPARAM wParam, LPARAM lParam);
// By handle; safe from any thread (a message for a window destroyed meanwhile is dropped).
bool PostMessage(uint32_t hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam);
// A message for no window: it goes to the loop's thread-message handler. Safe from any thread.
bool PostThreadMessage(uint32_t msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Loop hooks, shared by the main loop and every modal loop.
// Idle work: called with a count that starts at 0 after each non-idle message; answer true for more.
void SetIdleHandler(std::function<bool(long count)> onIdle);
// Called for every message before dispatch; answer true to swallow it (PreTranslateMessage).
void SetPreTranslateHandler(std::function<bool(Msg& msg)> preTranslate);
// Handler for thread messages (no window).
void SetThreadMessageHandler(std::function<void(const Msg& msg)> handler);

// The main loop: runs until WM_QUIT and returns its exit code.
int RunMessageLoop();
// A nested loop that runs while keepRunning() answers true. A WM_QUIT seen inside ends it and is
// posted again for the outer loop. Returns false when it ended on WM_QUIT.
bool RunModalLoop(const std::function<bool()>& keepRunning);
// Handles up to max waiting messages (peeking before removing each; paints and due timers count too)
// without waiting. A WM_QUIT is posted again and ends the pump. Returns the number handled.
int PumpWaitingMessages(int max);
// Nesting depth of modal loops (0 in the main loop).
int ModalDepth();

// Whether the caller runs on the window thread (the thread of the loops).
bool OnWindowThread();
// Work that can wait on a device, run on a thread of its own while the window thread's loop goes on: the
// windows repaint, timers run, and what the work hands to CallOnWindowThread is done. Input to `owner`
// (null: none) is held back meanwhile, as under a modal dialog. Returns once the work is done. Called off
// the window thread, the work runs at once.
void RunBesideLoop(const std::function<void()>& work, Window* owner);
// From a thread other than the window thread (the work of RunBesideLoop): fn runs in the window thread's
// loop, and the caller waits until it has run and the loop has then shown what it changed (every window's
// paint done). On the window thread fn runs at once.
void CallOnWindowThread(const std::function<void()>& fn);

// A window-less timer: fn(id) runs about every ms milliseconds, also inside modal loops.
uintptr_t SetTimer(uint32_t ms, std::function<void(uintptr_t id)> fn);
bool KillTimer(uintptr_t id);

// Watches a file descriptor (a bus endpoint, an execute server): onReadable runs from the main loop and
// from every nested loop (modal dialogs, tracked menus, drags, the progress pump) while fd is readable.
// The callback must read what is waiting, or it is called again. Returns an id for UnwatchFd (0 without
// the application object, whose event dispatcher does the watching).
uintptr_t WatchFd(int fd, std::function<void()> onReadable);
bool UnwatchFd(uintptr_t id);

// Timers and message times follow platform::clock(); tests install a ManualClock with platform::SetClock
// and advance it (testing::RunFor does so step by step).
uint32_t LoopTick();

}  // namespace platform::gui
