// The device's face as the shell's mouse sees it: which control stands for which key, and how clicks,
// releases and moves over the LCD become the simulated key word and pen that the tick's scanners read.
// The window finds the control under the mouse (its hit test); everything after that is here.
#pragma once
#include <cstdint>

#include "fw/platform/event_queue.h"

namespace ostro {

// Where the LCD lies in the window's client area.
inline constexpr int kLcdLeft = 51;
inline constexpr int kLcdTop = 2;

struct FaceKey {
    int controlId;
    const char* caption;
    int x, y, width, height;  // dialog units, as in the face's template
    uint32_t keyBit;
};

// The thirty hidden buttons over the face picture, in their template's order.
extern const FaceKey kFaceKeys[30];

// The key bit of a face control; 0 for any other control (the face picture itself).
uint32_t KeyBitForControl(int controlId);
// The face control of a key number (KeyCode 1..30, bit n - 1 of the key word): the face table read
// backwards, as the mirror shows a key held on a real unit; 0 for any other number.
int ControlForKeyCode(int keyCode);

class FaceMouse {
public:
    explicit FaceMouse(fw::ShellInputs& inputs) : in_(inputs) {}

    // A press (or double click) on the control `controlId` at client point (x, y): one key at a time,
    // and inside the LCD the pen goes down there.
    void ButtonDown(int controlId, int x, int y);
    // Release: no key; a pen that was down comes up where the mouse is, wherever that is (a key's release
    // leaves the pointer where it is). A key or pen let go before the firmware's ticks have scanned it is
    // let go after they have (`TicksRan`).
    void ButtonUp(int x, int y);
    // The firmware's tick ran `ticks` times: what it has scanned of a held key or pen.
    void TicksRan(uint32_t ticks);
    // Ticks a key stays held at least: the key scanner reports a change at its seventh reading, one every 11
    // ticks, the first within 11 ticks of the press.
    static constexpr uint32_t kTicksToSeeKey = 77;
    // Ticks the pen stays down at least: the pointer scanner reports it at its first reading.
    static constexpr uint32_t kTicksToSeePen = 11;
    // Hovering over the LCD moves the firmware's pointer (kept two pixels inside its right and bottom
    // edges, where the pointer picture ends).
    void Move(int x, int y);
    // Whether the system cursor should give way to the firmware's own pointer at (x, y).
    bool CursorOverLcd(int x, int y) const;
    // Whether the firmware's pointer stands where something other than this mouse put it (a mouse on the
    // unit): the window shows it then wherever the computer's mouse is.
    bool PointerMovedElsewhere() const;

    bool pointerEnabled = true;
    bool mirroring = false;  // the face shows a real unit: the mouse drives nothing here

private:
    static bool InLcd(int x, int y);
    void Release(int x, int y);
    // Ticks what is down (a key, else the pen) must stay down to be seen; 0 when nothing is.
    uint32_t TicksToSee() const;
    void PutPointer(int x, int y);
    fw::ShellInputs& in_;
    uint32_t ticksSincePress_ = kTicksToSeeKey;
    bool releaseDue_ = false;
    int releaseX_ = 0, releaseY_ = 0;
    int16_t pointerX_ = 0, pointerY_ = 0;  // where this mouse last put the pointer
};

}  // namespace ostro
