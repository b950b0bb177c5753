// The event ring and the key and pointer scanners.
#include "fw/platform/event_queue.h"

#include <thread>

namespace fw {

// Queues GUI events in a ring under a spin lock, and turns the shell's raw key and pointer inputs
// into such events. Post adds behind the waiting events, PostNext puts its event in front of them,
// and Get takes from the front. The scanners are meant to be called over and over: each compares
// the inputs with what its state last reported and posts the difference. The lock must not be
// taken again by code that already holds it.
void EventQueue::Lock() {
    while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

void EventQueue::Init() {
    Lock();
    read_ = write_ = 0;
    count_ = arrowRepeats_ = moves_ = 0;
    Unlock();
}

// Call with the lock held. Arrow repeats and pointer moves have limits of their own, so a held key
// or a moving pointer cannot take up the whole queue. Nothing is counted until every limit has
// passed.
bool EventQueue::Admit(uint16_t type, uint16_t code, uint16_t extra) {
    if (count_ >= kMaxPending) return false;
    const bool repeat = IsArrowRepeat(type, code, extra);
    const bool move = type == kEventPointerMove;
    if ((repeat && arrowRepeats_ >= kMaxArrowRepeats) || (move && moves_ >= kMaxMoves)) return false;
    if (repeat) ++arrowRepeats_;
    if (move) ++moves_;
    ++count_;
    return true;
}

bool EventQueue::Post(uint16_t type, uint16_t code, uint16_t extra) {
    Lock();
    const bool stored = Admit(type, code, extra);
    if (stored) {
        ring_[write_] = GuiEvent{type, code, extra};
        write_ = static_cast<uint16_t>((write_ + 1) % kSlots);
    }
    Unlock();
    return stored;
}

bool EventQueue::PostNext(uint16_t type, uint16_t code, uint16_t extra) {
    Lock();
    const bool stored = Admit(type, code, extra);
    if (stored) {
        // Adding kSlots - 1 steps back by one without going below zero: slot 0 becomes the last
        // slot.
        read_ = static_cast<uint16_t>((read_ + kSlots - 1) % kSlots);
        ring_[read_] = GuiEvent{type, code, extra};
    }
    Unlock();
    return stored;
}

bool EventQueue::Get(GuiEvent& out) {
    Lock();
    bool taken = false;
    if (count_ != 0) {
        const GuiEvent& e = ring_[read_];
        if (e.type == kEventPointerMove) --moves_;
        // Must use the same test as Admit, or the repeat count would drift from what the ring
        // holds.
        if (IsArrowRepeat(e.type, e.code, e.extra)) --arrowRepeats_;
        out = e;
        read_ = static_cast<uint16_t>((read_ + 1) % kSlots);
        --count_;
        taken = true;
    }
    Unlock();
    return taken;
}

namespace {
constexpr uint16_t kReportAtScan = 5;
constexpr uint16_t kRepeatAfterScans = 1000;
constexpr uint16_t kStableScansCap = 60000;
// Left, Right, Up, Down and Backspace: a held word repeats only while one of these is in it.
constexpr uint32_t kRepeatingKeys = 0x2000000F;
}  // namespace

// A changed word restarts the count and is reported only on its sixth unchanged scan, so brief
// flickers post nothing. Going from 0x1 to 0x3 posts one key down with code 2.
void ScanKeys(const ShellInputs& in, KeyScanState& state, EventQueue& queue) {
    const uint32_t word = in.keyWord.load(std::memory_order_relaxed);
    if (word != state.seenWord) {
        state.stableScans = 0;
        state.seenWord = word;
        return;
    }
    if (state.stableScans == kReportAtScan) {
        const uint32_t changed = word ^ state.reportedWord;
        for (int bit = 0; bit < 32; ++bit) {
            const uint32_t mask = uint32_t{1} << bit;
            if (changed & mask)
                queue.Post((word & mask) ? kEventKeyDown : kEventKeyUp, static_cast<uint16_t>(bit + 1), 0);
        }
        state.reportedWord = word;
    } else if (state.stableScans > kRepeatAfterScans && state.stableScans % 16 == 0 && (word & kRepeatingKeys)) {
        // The first repeat comes at count 1008 and carries 56.
        const auto extra = static_cast<uint16_t>((state.stableScans - 100) / 16);
        for (int bit = 0; bit < 32; ++bit)
            if (word & (uint32_t{1} << bit)) queue.Post(kEventKeyDown, static_cast<uint16_t>(bit + 1), extra);
    }
    if (state.stableScans < kStableScansCap) ++state.stableScans;
}

void ScanPointer(const ShellInputs& in, PointerScanState& state, EventQueue& queue) {
    const uint8_t pen = in.penDown.load(std::memory_order_relaxed);
    const int16_t x = in.pointerX.load(std::memory_order_relaxed);
    const int16_t y = in.pointerY.load(std::memory_order_relaxed);
    if (pen != state.penDown) {
        if (pen)
            queue.Post(kEventPenDown, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        else
            queue.Post(kEventPenUp, static_cast<uint16_t>(state.reportedX), static_cast<uint16_t>(state.reportedY));
        state.reportedX = x;
        state.reportedY = y;
        state.penDown = pen;
    }
    // Moves are checked on one call in eleven: the call that finds 0 sets 10, and the next ten
    // count down.
    if (state.moveCountdown == 0) {
        state.moveCountdown = 10;
        if (x != state.reportedX || y != state.reportedY) {
            queue.Post(kEventPointerMove, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
            state.reportedX = x;
            state.reportedY = y;
        }
    } else {
        --state.moveCountdown;
    }
}

}  // namespace fw
