// The firmware's life: FirmwareMain builds the screen, shows the boot picture and the versions, starts the
// platform's parts and runs the application until it powers down; timed sleeps; the debug line printer
// that start-up and the sleep screens use.
#pragma once
#include <cstdint>

#include "fw/graphics/canvas.h"
#include "fw/string/wstring.h"

namespace fw {

inline constexpr uint32_t kWarmStartMarker = 0x5761726D;  // a timed sleep is in progress

// What a timed sleep keeps: the marker, the wake time (SystemSeconds) and the screen it covered.
struct WarmStartBlock {
    uint32_t marker = 0;
    uint32_t wakeTime = 0;
    uint8_t screen[kLcdBytes] = {};
};

// This firmware's own version (the version block's first two bytes, the start-up screen's version line).
inline constexpr int kFirmwareMajor = 1, kFirmwareMinor = 44;

struct StartupState {
    GuiCanvas screen;     // on the LCD frame buffer
    WString printBuffer;  // ScreenPrintf's one shared text
    WString firmwareVersionText, coreVersionText, bootVersionText;
    uint16_t logicVersion = 0;         // the programmable logic's version word (0 in the simulator window)
    uint16_t powerManagerVersion = 0;  // major × 256 + minor, as the power manager told it at start-up
    WarmStartBlock warmStart;
    uint8_t showSleepCountdown = 0;
};

// The current firmware's start-up state (made on first use in the current process context).
StartupState& Startup();

// The whole life of the firmware; returns when the application's event loop ends.
void FirmwareMain();

// Saves the screen in the warm-start block, shows "Shutting Down..." and counts the seconds down on the
// screen, one a second (the tick runs on meanwhile).
void EnterSleep(uint32_t seconds);
// EnterSleep, then wakes: the old screen comes back, the clock reads the wake time and then the computer's,
// and the USB side starts again.
void SleepAndWake(uint32_t seconds);

// Draws one of start-up's messages at (10, 5), over the one before it (callers pad with blanks).
void DrawStartupMessage(const char16_t* text);

// Formats a wide printf-style text into the shared buffer and draws it on the screen canvas at x 10,
// y = line x font height + 20 (from 240 for a negative line), black on the lightest grey. Callers pad
// their texts with blanks to cover older, longer ones. A text wider than the screen less its margins goes
// on over the following lines, broken between words; the answer is the number of lines drawn.
int ScreenPrintf(int16_t line, const char16_t* format, ...);

}  // namespace fw
