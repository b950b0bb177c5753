// The firmware's application object, as far as the toolkit needs it: the event loop that hands events to
// the current window (modal popups run it nested), the idle calls (the window's idle work, held keys, the
// inactivity time-out), the soft-key bar and the key-entry flags. The application core adds the rest of
// the object: hot keys, chords, Home, power, sampling and the applications.
#pragma once
#include <cstdint>

#include "fw/platform/event_queue.h"
#include "fw/ui/menu.h"

namespace fw {

class GuiWindow;

// Told when a one-character shift that it asked for ends.
class ShiftOwner {
public:
    virtual ~ShiftOwner() = default;
    virtual void OnShiftEnded() = 0;
};

// Event types the toolkit posts beside the platform's.
enum : uint16_t { kEventCommand = 8, kEventRepaint = 9, kEventKeyChord = 14, kEventOutput = 17 };

// Event handler results.
enum : int16_t { kIdleMayRun = 0, kNextEvent = 1, kLeaveLoop = 2 };

inline constexpr uint32_t kHeldKeyDelayMs = 700;
inline constexpr uint32_t kHeldKeyPeriodMs = 150;
inline constexpr uint32_t kFocusTimeoutMs = 15000;
inline constexpr uint16_t kDefaultPointerIcon = 1200;

class LoggerApp {
public:
    SoftKeyBar softKeyBar;

    uint8_t keysDown[32] = {};
    uint16_t heldKey = 0;
    uint32_t heldSince = 0;
    uint32_t lastHeldCall = 0;
    bool chordMode = false;
    uint32_t chordKeys = 0;
    uint32_t idleSeconds = 0;
    uint32_t maxIdleSeconds = 0;
    uint32_t inactivityTimeout = 0;
    uint32_t inactivityDeadline = 0;
    uint16_t pointerIcon = kDefaultPointerIcon;
    bool pointerDown = false;
    int16_t lastPointer[2] = {-1, -1};
    uint32_t shiftFlags = 0;  // bit 0 capitals, bit 1 one-character shift, bit 2 typed since that shift
    ShiftOwner* shiftOwner = nullptr;
    bool digitsFirst = false;
    bool multiTapEnabled = true;

    // The loop: until a handler answers kLeaveLoop; an idle pass when no event waits or one asks for it.
    int16_t RunEventLoop();
    // Handles every waiting event without idling; false when one of them answered kLeaveLoop.
    bool PumpEvents();
    // The loop for `ms` milliseconds of the tick, or until a handler answers kLeaveLoop.
    void RunEventLoopFor(uint16_t ms);
    int16_t HandleEvent(const GuiEvent& e);
    bool PreTranslateKeyDown(uint16_t key, uint16_t extra);
    bool PreTranslateKeyUp(uint16_t key);
    bool PreTranslateMenuCommand(uint16_t id, bool flag);
    void OnIdle();

    void SetInactivityTimeout(uint32_t ms);
    bool WasKeyPressed(uint16_t key) const { return key < 32 && keysDown[key]; }
    bool AnyKeyPressed() const;
    void ResetIdleCounter();

    // Installs a window's menu in the soft-key bar (a null menu is ignored).
    void SetSoftKeyMenu(GuiMenu* m);
    void RedrawSoftKeyBar() { softKeyBar.Redraw(); }
    // The pointer picture (0 is the arrow); the overlay that shows it comes with the application core.
    void SetPointerIcon(uint16_t id) { pointerIcon = id ? id : kDefaultPointerIcon; }
    void SetShiftMode(int mode, ShiftOwner* owner = nullptr);
    // The status bar's height (the system font's height + 1): popups keep clear of it.
    static int StatusBarHeight();

private:
    // One pass of idle work: the current window's, then the application's; then the thread waits for the
    // next tick instead of spinning.
    void IdlePass(bool wait);
    // The loop of RunEventLoop, and of RunEventLoopFor when timed.
    int16_t Loop(bool timed, uint16_t ms);
};

// The one application object of the current firmware.
LoggerApp& App();

// The millisecond tick (the kernel's counter).
uint32_t Now();

}  // namespace fw
