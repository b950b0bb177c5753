// The firmware's one event queue and the two scanners the tick runs. Everything that happens to the
// firmware arrives as a GuiEvent: key presses, typed characters, pointer actions, menu commands and the
// shell's notices. The ring is fixed (no allocation: Post runs inside the millisecond tick) and caps the
// auto-repeated arrows and pointer moves waiting in it, so a busy application never finds a backlog of
// stale repeats.
#pragma once
#include <atomic>
#include <cstdint>

namespace fw {

struct GuiEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    uint16_t extra = 0;

    bool operator==(const GuiEvent&) const = default;
};

// Event types the platform posts (what each means to the application is the event loop's business).
enum EventType : uint16_t {
    kEventKeyDown = 1,
    kEventKeyUp = 2,
    kEventCharacter = 3,
    kEventMenuCommand = 4,
    kEventPenDown = 5,
    kEventPenUp = 6,
    kEventPointerMove = 7,
    kEventVirtualMotionSensor = 10,
    kEventEndLoop = 11,
    kEventPowerDown = 12,
    kEventComputerConnection = 15,
    kEventSnapshotRecovery = 18,
};

// The device's keys; bit n of the simulated key word is code n + 1.
enum KeyCode : uint16_t {
    kKeyLeft = 1,
    kKeyRight = 2,
    kKeyUp = 3,
    kKeyDown = 4,
    kKeyEnter = 5,
    kKeyEsc = 6,
    kKeyStartStop = 7,
    kKeyMenu1 = 8,    // soft keys 8..11
    kKeyDigit0 = 12,  // digits 12..21
    kKeyMultiply = 22,
    kKeyDivide = 23,
    kKeyPlus = 24,
    kKeyMinus = 25,
    kKeyEquals = 26,
    kKeyPoint = 27,
    kKeyHome = 28,
    kKeyNote = 29,
    kKeyBackspace = 30,
};

class EventQueue {
public:
    static constexpr int kSlots = 32;
    static constexpr int kMaxPending = 31;
    static constexpr int kMaxArrowRepeats = 3;
    static constexpr int kMaxMoves = 8;

    // Empties the ring and zeroes the counters.
    void Init();
    // Appends an event; false (nothing stored) when the ring or the event's per-type allowance is full.
    bool Post(uint16_t type, uint16_t code, uint16_t extra);
    // Puts an event before every waiting one, so that it is the next taken (the firmware's own event that
    // stands for the one it is handling: a key's character goes before the keys pressed after it); false, with
    // nothing stored, as Post.
    bool PostNext(uint16_t type, uint16_t code, uint16_t extra);
    // Takes the oldest event; false when none waits.
    bool Get(GuiEvent& out);

    uint16_t count() const { return count_; }
    uint16_t arrowRepeats() const { return arrowRepeats_; }
    uint16_t moves() const { return moves_; }

private:
    static bool IsArrowRepeat(uint16_t type, uint16_t code, uint16_t extra) {
        return type == kEventKeyDown && extra != 0 && code >= kKeyLeft && code <= kKeyDown;
    }
    // Counts an event in (the ring's room and the per-type allowances); false when it does not fit.
    bool Admit(uint16_t type, uint16_t code, uint16_t extra);
    // The tick (window thread) and the firmware thread both post and get: a short spin lock of the queue's
    // own keeps them apart without the system lock, and the tick never waits longer than one copy.
    void Lock();
    void Unlock() { busy_.clear(std::memory_order_release); }

    std::atomic_flag busy_;
    GuiEvent ring_[kSlots]{};
    uint16_t read_ = 0;
    uint16_t write_ = 0;
    uint16_t count_ = 0;
    uint16_t arrowRepeats_ = 0;
    uint16_t moves_ = 0;
};

// What the scanners read: written by the shell's window thread (clicks on the face, PC keys) and by the
// application's pointer warp, read by the tick.
struct ShellInputs {
    std::atomic<uint32_t> keyWord{0};
    std::atomic<uint8_t> penDown{0};
    std::atomic<int16_t> pointerX{0};
    std::atomic<int16_t> pointerY{0};
    // The firmware's own pointer picture: while shown, the 16-row pointer layer covers the screen from
    // pointerLayerRow down (the shell ORs it in while the mouse is over the LCD).
    std::atomic<bool> pointerLayerShown{false};
    std::atomic<int16_t> pointerLayerRow{-1};
    // The application's contrast setting, which the shell's greys follow.
    std::atomic<int32_t> contrast{0};
};

// The key scanner's memory between scans (all zero at start).
struct KeyScanState {
    uint32_t seenWord = 0;
    uint32_t reportedWord = 0;
    uint16_t stableScans = 0;
};

// The pointer scanner's memory between scans (all zero at start).
struct PointerScanState {
    uint8_t penDown = 0;
    int16_t reportedX = 0;
    int16_t reportedY = 0;
    uint32_t moveCountdown = 0;
};

// One scan of the key word: a change must hold for seven readings before its presses and releases are
// posted; keys held long enough repeat while an arrow or Backspace is among them.
void ScanKeys(const ShellInputs& in, KeyScanState& state, EventQueue& queue);
// One scan of the pen: down and up at once, moves at most every eleventh scan.
void ScanPointer(const ShellInputs& in, PointerScanState& state, EventQueue& queue);

}  // namespace fw
