// Internal: what windows and input need from the loop.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gui/loop.h"

class QWidget;

namespace platform::gui::detail {

// A thread message that runs the file-descriptor watch wParam (never reaches the thread handler).
inline constexpr uint32_t kMsgFdReady = 0x03F1;
void RunFdWatch(uintptr_t id);
// A thread message that runs a call handed over by CallOnWindowThread (wParam: the call).
inline constexpr uint32_t kMsgCall = 0x03F2;
// A thread message that only ends the loop's wait for a message (the work beside the loop is done).
inline constexpr uint32_t kMsgWake = 0x03F3;
// Posted once for each press of F1 to the window the key went to; outside dialogs (whose keyboard handling
// asks for help itself) its default handling sends WM_HELP.
inline constexpr uint32_t kMsgKeyF1 = 0x004D;

// Queues an input or internal message at the end of the queue.
void Enqueue(const Msg& m);
// A window's update region became non-empty.
void NotePaintPending(uint32_t hwnd);
// Drops the timers of a destroyed window.
void KillWindowTimers(uint32_t hwnd);
uintptr_t SetWindowTimer(uint32_t hwnd, uintptr_t id, uint32_t ms);
bool KillWindowTimer(uint32_t hwnd, uintptr_t id);
// Text a key-down carries, for TranslateMessage.
void RememberKeyText(uint32_t vk, const std::u16string& text);
// Key state bookkeeping (GetKeyState).
void SetKeyDown(uint32_t vk, bool down);
// Every key and button taken as up (their toggles kept): after a dialog of the window layer's own (a Qt
// dialog), which had the keyboard and the mouse, the next events tell what is held.
void ForgetHeldKeys();
uint32_t MouseKeyFlags();
// Pointer position in screen coordinates, as last reported or set.
Point& CursorPos();
// Starts the Qt-side driver once the application object exists.
void StartLoopDriver();
void StopLoopDriver();
// On an X display (x11.cpp): asks the server for a held key's repeats as presses only; false where the
// display cannot (another window system, no keyboard extension).
bool AskForPressOnlyRepeats();
// On an X display: a top-level window shown on the screen's default visual takes the screen's colour map.
void UseScreenColormap(QWidget* window);
// On an X display, before a question (a modal dialog or chooser) is mapped: it is marked as a question, and
// on a display without a window manager it goes beneath the questions other programs have up above all of
// this program's windows, so that one question is answered at a time and one a program brought forward is
// never covered by another's (placed beside the one it would cover). True when it went beneath another
// program's question (it leaves the keyboard where it is: the person answers that one first).
bool ShowAsQuestion(QWidget* window);
// A Qt dialog of the layer's own runs Qt's loop: it counts as a modal loop (ModalDepth) while it is up.
void EnterModalLoop();
void LeaveModalLoop();

}  // namespace platform::gui::detail
