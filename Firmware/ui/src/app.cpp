// The event loop and its dispatch to the current window, the idle calls the toolkit relies on (held keys,
// the inactivity time-out), the soft keys' keys and the key-entry state.
#include "fw/ui/app.h"

#include <algorithm>

#include "fw/platform/kernel.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"
#include "platform/context.h"

namespace fw {

namespace {
const char kUiKey = 0;

struct UiState {
    GuiWindow* current = nullptr;
    LoggerApp app;
};

UiState& Ui() { return platform::ContextState<UiState>(&kUiKey); }

bool IsSoftKey(uint16_t key) { return key >= kKeyMenu1 && key < kKeyMenu1 + 4; }
bool Passed(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }
}  // namespace

GuiWindow*& CurrentWindow() { return Ui().current; }
LoggerApp& App() { return Ui().app; }
uint32_t Now() { return Kernel().millisecondCounter.load(std::memory_order_relaxed); }

int LoggerApp::StatusBarHeight() { return ScreenCanvas().GetFontHeight() + 1; }

void LoggerApp::IdlePass(bool wait) {
    if (GuiWindow* w = CurrentWindow()) w->OnIdle();
    OnIdle();
    // Nothing to do until the next tick: the firmware thread gives way instead of spinning.
    if (wait && Kernel().events.count() == 0) SleepMs(1);
}

int16_t LoggerApp::Loop(bool timed, uint16_t ms) {
    EventQueue& q = Kernel().events;
    const uint32_t start = Now();
    while (!timed || Now() - start < ms) {
        GuiEvent e;
        if (!q.Get(e)) {
            IdlePass(true);
            continue;
        }
        const int16_t r = HandleEvent(e);
        if (r == kLeaveLoop) return r;
        if (r == kIdleMayRun) IdlePass(false);
    }
    return kIdleMayRun;
}

int16_t LoggerApp::RunEventLoop() { return Loop(false, 0); }

void LoggerApp::RunEventLoopFor(uint16_t ms) { Loop(true, ms); }

bool LoggerApp::PumpEvents() {
    EventQueue& q = Kernel().events;
    GuiEvent e;
    while (q.Get(e))
        if (HandleEvent(e) == kLeaveLoop) return false;
    return true;
}

void LoggerApp::ResetIdleCounter() {
    maxIdleSeconds = std::max(maxIdleSeconds, idleSeconds);
    idleSeconds = 0;
}

int16_t LoggerApp::HandleEvent(const GuiEvent& e) {
    if (e.type != kEventComputerConnection) inactivityDeadline = Now() + inactivityTimeout;
    switch (e.type) {
        case kEventMenuCommand:
            if (PreTranslateMenuCommand(e.code, e.extra != 0)) return kNextEvent;
            break;
        case kEventKeyDown:
            if (PreTranslateKeyDown(e.code, e.extra)) return kNextEvent;
            break;
        case kEventKeyUp:
            if (PreTranslateKeyUp(e.code)) return kNextEvent;
            break;
        case kEventPenDown:
        case kEventPenUp:
        case kEventPointerMove:
            if (e.type != kEventPointerMove) pointerDown = e.type == kEventPenDown;
            // The pointer's overlay follows with the application core; the position is kept.
            lastPointer[0] = int16_t(e.code);
            lastPointer[1] = int16_t(e.extra);
            break;
        default: break;
    }
    GuiWindow* w = CurrentWindow();
    if (!w) return kNextEvent;
    int16_t x = int16_t(e.code), y = int16_t(e.extra);
    switch (e.type) {
        case kEventKeyDown:
            ResetIdleCounter();
            w->OnKeyDown(e.code, e.extra);
            break;
        case kEventKeyUp:
            ResetIdleCounter();
            w->OnKeyUp(e.code);
            break;
        case kEventCharacter:
            ResetIdleCounter();
            w->OnChar(char16_t(e.code), e.extra != 0);
            break;
        case kEventMenuCommand:
            ResetIdleCounter();
            w->OnMenuCommand(e.code, e.extra != 0);
            break;
        case kEventPenDown:
            ResetIdleCounter();
            if (softKeyBar.HitTest(x, y)) {
                if (w->CanLeaveFocus()) softKeyBar.OnPointerDown(x, y);
            } else {
                w->ScreenToClient(x, y);
                w->OnPointerDown(x, y, 1);
            }
            break;
        case kEventPenUp:
            ResetIdleCounter();
            if (softKeyBar.HitTest(x, y)) {
                softKeyBar.OnPointerUp(x, y);
            } else {
                w->ScreenToClient(x, y);
                w->OnPointerUp(x, y);
            }
            break;
        case kEventPointerMove:
            ResetIdleCounter();
            w->ScreenToClient(x, y);
            w->OnPointerMove(x, y);
            break;
        case kEventCommand:
            ResetIdleCounter();
            w->OnCommand(e.code);
            break;
        case kEventRepaint: w->Draw(); break;
        case kEventEndLoop: return kLeaveLoop;
        case kEventKeyChord: w->OnKeyChord(e.code & 0xFF, e.code >> 8, e.extra & 0xFF); break;
        default: break;
    }
    return kIdleMayRun;
}

bool LoggerApp::PreTranslateMenuCommand(uint16_t, bool) {
    // Switching applications (the commands 0xFFED..0xFFFD) comes with the application core; until then
    // every command goes to the window.
    return false;
}

bool LoggerApp::PreTranslateKeyDown(uint16_t key, uint16_t) {
    if (key < 32) keysDown[key] = 1;
    heldKey = key;
    heldSince = Now();
    GuiWindow* w = CurrentWindow();
    if (IsSoftKey(key) && w) w->OnSoftKeyDown(key);
    if (key == kKeyEsc) {
        chordMode = true;
        chordKeys = 0;
        return false;
    }
    if (chordMode) chordKeys = chordKeys << 8 | key;
    if (IsSoftKey(key)) {
        if (!w || !w->CanLeaveFocus()) return false;
        softKeyBar.PressKey(key);
        return true;
    }
    return false;
}

bool LoggerApp::PreTranslateKeyUp(uint16_t key) {
    if (key < 32) keysDown[key] = 0;
    heldKey = 0;
    heldSince = 0;
    if (IsSoftKey(key))
        if (GuiWindow* w = CurrentWindow()) w->OnSoftKeyUp(key);
    if (key == kKeyEsc) {
        if (!chordMode) return false;
        chordMode = false;
        if (chordKeys == 0) return false;
        Kernel().events.Post(kEventKeyChord, uint16_t(chordKeys), uint16_t(chordKeys >> 16));
        return true;
    }
    // Keys let go while Esc is held belong to the chord.
    if (chordMode) return true;
    if (IsSoftKey(key)) {
        softKeyBar.ReleaseKey(key);
        return true;
    }
    return false;
}

void LoggerApp::OnIdle() {
    BlinkCaret();
    const uint32_t now = Now();
    GuiWindow* w = CurrentWindow();
    if (w && heldKey != 0 && now - heldSince > kHeldKeyDelayMs && now - lastHeldCall > kHeldKeyPeriodMs) {
        ResetIdleCounter();
        w->OnKeyHeld(heldKey, uint16_t(now - heldSince - kHeldKeyDelayMs));
        lastHeldCall = now;
    }
    if (inactivityTimeout != 0 && Passed(now, inactivityDeadline)) {
        // The open popup closes; a window in the default focus mode drops its focus.
        EventQueue& q = Kernel().events;
        q.Post(kEventKeyDown, kKeyEsc, 0);
        q.Post(kEventKeyUp, kKeyEsc, 0);
        inactivityTimeout = 0;
    }
}

void LoggerApp::SetInactivityTimeout(uint32_t ms) {
    inactivityTimeout = ms;
    inactivityDeadline = Now() + ms;
}

bool LoggerApp::AnyKeyPressed() const {
    return std::any_of(std::begin(keysDown), std::end(keysDown), [](uint8_t k) { return k != 0; });
}

void LoggerApp::SetSoftKeyMenu(GuiMenu* m) {
    if (m) softKeyBar.SetMenu(m);
}

void LoggerApp::SetShiftMode(int mode, ShiftOwner* owner) {
    if (shiftFlags & 0x2) {
        shiftFlags = mode == 2 ? ((shiftFlags & 0x1) ? 0u : 1u) : uint32_t(mode);
        ShiftOwner* told = shiftOwner;
        shiftOwner = nullptr;
        if (told) told->OnShiftEnded();
        return;
    }
    if (mode != 2) {
        shiftFlags = uint32_t(mode);
        return;
    }
    shiftFlags = (shiftFlags & 0x1) ? 2u : 3u;
    shiftOwner = owner;
}

}  // namespace fw
