// The face's keys and the mouse rules.
#include "ostro/face.h"

#include <algorithm>

#include "ostro/screen.h"

namespace ostro {

// Maps the face's controls to key bits and turns mouse events into the key word, pen flag and
// pointer position that the firmware reads through in_. The table gives each control its own
// single bit, which the two lookups search in either direction. ButtonDown sets the inputs, and
// ButtonUp clears them through Release, or leaves that to TicksRan when too few ticks have run
// since the press. TicksRan must therefore be told of the ticks run, or a quick click would stay
// down.
const FaceKey kFaceKeys[30] = {
    {1000, "A", 122, 222, 38, 15, 0x4},
    {1001, "<", 100, 235, 18, 41, 0x1},
    {1002, ">", 163, 236, 18, 41, 0x2},
    {1003, "V", 121, 274, 38, 15, 0x8},
    {1004, "Enter", 122, 244, 35, 24, 0x10},
    {1005, "Cancel", 77, 293, 28, 20, 0x20},
    {1006, "Start/Stop\nSampling", 120, 307, 41, 28, 0x40},
    {1007, "Menu 1", 55, 175, 34, 20, 0x80},
    {1008, "Menu 2", 100, 180, 34, 20, 0x100},
    {1009, "Menu 3", 148, 181, 34, 20, 0x200},
    {1010, "Menu 4", 195, 175, 34, 20, 0x400},
    {1030, "0", 78, 418, 19, 14, 0x800},
    {1026, "1", 78, 396, 19, 14, 0x1000},
    {1027, "2", 113, 402, 19, 14, 0x2000},
    {1028, "3", 147, 402, 19, 14, 0x4000},
    {1022, "4", 78, 375, 19, 14, 0x8000},
    {1023, "5", 113, 381, 19, 14, 0x10000},
    {1024, "6", 148, 381, 19, 14, 0x20000},
    {1018, "7", 78, 353, 19, 14, 0x40000},
    {1019, "8", 113, 359, 19, 14, 0x80000},
    {1020, "9", 147, 359, 19, 14, 0x100000},
    {1021, "X", 182, 376, 19, 14, 0x200000},
    {1029, "/", 182, 354, 19, 14, 0x400000},
    {1033, "+", 182, 418, 19, 14, 0x800000},
    {1025, "-", 182, 397, 19, 14, 0x1000000},
    {1032, "=", 147, 423, 19, 14, 0x2000000},
    {1031, ".", 113, 423, 19, 14, 0x4000000},
    {1017, "Home", 176, 292, 28, 20, 0x8000000},
    {1034, "Note", 74, 321, 28, 20, 0x10000000},
    {1035, "BS", 177, 322, 28, 20, 0x20000000},
};

uint32_t KeyBitForControl(int controlId) {
    for (const FaceKey& k : kFaceKeys)
        if (k.controlId == controlId) return k.keyBit;
    return 0;
}

int ControlForKeyCode(int keyCode) {
    // The range keeps the shift below defined. Code 1 is bit 0x1 and finds control 1001; codes 31
    // and 32 pass but have no key in the table, so they answer 0.
    if (keyCode < 1 || keyCode > 32) return 0;
    const uint32_t bit = 1u << (keyCode - 1);
    for (const FaceKey& k : kFaceKeys)
        if (k.keyBit == bit) return k.controlId;
    return 0;
}

bool FaceMouse::InLcd(int x, int y) {
    return x >= kLcdLeft && x < kLcdLeft + kLcdWidth && y >= kLcdTop && y < kLcdTop + kLcdHeight;
}

void FaceMouse::ButtonDown(int controlId, int x, int y) {
    if (mirroring) return;
    // A release still waiting from the click before is dropped, or it would end this new press
    // early.
    releaseDue_ = false;
    ticksSincePress_ = 0;
    // A control that is no key gives 0 here, so a click on the LCD alone holds no key down.
    in_.keyWord.store(KeyBitForControl(controlId), std::memory_order_relaxed);
    if (InLcd(x, y) && pointerEnabled) {
        PutPointer(x - kLcdLeft, y - kLcdTop);
        in_.penDown.store(1, std::memory_order_relaxed);
    }
}

void FaceMouse::ButtonUp(int x, int y) {
    if (mirroring) return;
    // A key or pen let go before the ticks could see it stays down until they have: a quick click counts.
    if (ticksSincePress_ < TicksToSee()) {
        releaseDue_ = true;
        releaseX_ = x;
        releaseY_ = y;
        return;
    }
    Release(x, y);
}

void FaceMouse::TicksRan(uint32_t ticks) {
    // The count stops at the key's limit, so it cannot wrap however long a button is held; this
    // needs the pen's limit to be no larger than the key's.
    ticksSincePress_ = std::min<uint32_t>(ticksSincePress_ + ticks, kTicksToSeeKey);
    if (releaseDue_ && ticksSincePress_ >= TicksToSee()) {
        releaseDue_ = false;
        Release(releaseX_, releaseY_);
    }
}

uint32_t FaceMouse::TicksToSee() const {
    // A held key decides the wait even when the pen is down too; with neither down the wait is 0
    // and ButtonUp releases at once.
    if (in_.keyWord.load(std::memory_order_relaxed) != 0) return kTicksToSeeKey;
    return in_.penDown.load(std::memory_order_relaxed) != 0 ? kTicksToSeePen : 0;
}

void FaceMouse::Release(int x, int y) {
    in_.keyWord.store(0, std::memory_order_relaxed);
    if (!pointerEnabled) return;
    // Only a pen goes up: a key clicked on the face leaves the pointer where it is, where a mouse on the
    // unit may have taken it meanwhile.
    if (in_.penDown.exchange(0, std::memory_order_relaxed) == 0) return;
    PutPointer(x - kLcdLeft, y - kLcdTop);
}

void FaceMouse::PutPointer(int x, int y) {
    pointerX_ = static_cast<int16_t>(x);
    pointerY_ = static_cast<int16_t>(y);
    in_.pointerX.store(pointerX_, std::memory_order_relaxed);
    in_.pointerY.store(pointerY_, std::memory_order_relaxed);
}

bool FaceMouse::PointerMovedElsewhere() const {
    // Compares with the position last put from here, so a difference means that something else has
    // written the shared one since.
    return in_.pointerX.load(std::memory_order_relaxed) != pointerX_ ||
           in_.pointerY.load(std::memory_order_relaxed) != pointerY_;
}

void FaceMouse::Move(int x, int y) {
    if (mirroring || !pointerEnabled || !InLcd(x, y)) return;
    int px = x - kLcdLeft, py = y - kLcdTop;
    // Dragging keeps the pointer within columns 0 to 314 and rows 1 to 231: the LCD's bottom right
    // pixel, 319, 239, becomes 314, 231.
    if (px > 314) px = 314;
    if (py == 0) py = 1;
    if (py > 231) py = 231;
    PutPointer(px, py);
}

bool FaceMouse::CursorOverLcd(int x, int y) const {
    // The area reaches 3 pixels past the LCD on each side, 326 x 246 in all.
    return !mirroring && x >= kLcdLeft - 3 && x < kLcdLeft + kLcdWidth + 3 && y >= kLcdTop - 3 &&
           y < kLcdTop + kLcdHeight + 3;
}

}  // namespace ostro
