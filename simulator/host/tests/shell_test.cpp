// The shell's face keys, mouse rules and the LCD as it is painted.
#include <gtest/gtest.h>

#include <vector>

#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "ostro/face.h"
#include "ostro/screen.h"

namespace ostro {
namespace {

TEST(OstroFace, ThirtyKeysOneBitEachForEveryDeviceKey) {
    uint32_t all = 0;
    for (const FaceKey& k : kFaceKeys) {
        EXPECT_EQ(all & k.keyBit, 0u) << k.controlId;
        all |= k.keyBit;
    }
    EXPECT_EQ(all, 0x3FFFFFFFu);
    EXPECT_EQ(KeyBitForControl(1008), 1u << (fw::kKeyMenu1 + 1 - 1));  // "Menu 2"
    EXPECT_EQ(KeyBitForControl(1035), 1u << (fw::kKeyBackspace - 1));
    EXPECT_EQ(KeyBitForControl(1071), 0u);  // the face picture
}

TEST(OstroFace, OneKeyAtATimeAndThePenOnlyInsideTheLcd) {
    fw::ShellInputs in;
    FaceMouse mouse(in);
    mouse.ButtonDown(1008, 120, 300);
    EXPECT_EQ(in.keyWord.load(), 0x100u);
    mouse.Move(10, 10);  // off the key while held: the word stays
    EXPECT_EQ(in.keyWord.load(), 0x100u);
    EXPECT_EQ(in.penDown.load(), 0);
    mouse.ButtonUp(10, 10);
    EXPECT_EQ(in.keyWord.load(), 0x100u) << "held until the ticks have scanned it";
    mouse.TicksRan(FaceMouse::kTicksToSeeKey - 1);
    EXPECT_EQ(in.keyWord.load(), 0x100u);
    mouse.TicksRan(1);
    EXPECT_EQ(in.keyWord.load(), 0u);
    // Held long enough already: let go at once.
    mouse.ButtonDown(1008, 120, 300);
    mouse.TicksRan(100);
    mouse.ButtonUp(120, 300);
    EXPECT_EQ(in.keyWord.load(), 0u);
    // A click on the face picture inside the LCD: no key, the pen goes down there.
    mouse.ButtonDown(1071, 51 + 100, 2 + 50);
    EXPECT_EQ(in.keyWord.load(), 0u);
    EXPECT_EQ(in.penDown.load(), 1);
    EXPECT_EQ(in.pointerX.load(), 100);
    EXPECT_EQ(in.pointerY.load(), 50);
    // Released outside the LCD: the pen comes up where the mouse is, unclamped, once a scan has seen it.
    mouse.ButtonUp(500, -5);
    EXPECT_EQ(in.penDown.load(), 1) << "down until the ticks have scanned it";
    mouse.TicksRan(FaceMouse::kTicksToSeePen - 1);
    EXPECT_EQ(in.penDown.load(), 1);
    mouse.TicksRan(1);
    EXPECT_EQ(in.penDown.load(), 0);
    EXPECT_EQ(in.pointerX.load(), 449);
    EXPECT_EQ(in.pointerY.load(), -7);
    // While mirroring the mouse drives nothing.
    mouse.mirroring = true;
    mouse.ButtonDown(1008, 0, 0);
    EXPECT_EQ(in.keyWord.load(), 0u);
}

// A quick click (pressed and let go at once) on a key, or a quick tap on the LCD, reaches the firmware's
// scanners as a press and a release however the window's timer shares the ticks out (short firings follow a
// late one) and wherever the scans stand: the key stays held until the key scanner's seven readings, one
// every 11 ticks, have seen it, the pen down until the pointer scanner's next reading. Held three readings'
// worth, the key's click was lost when the firings before its release were short; the pen's tap whenever
// press and release came between two firings.
TEST(OstroFace, AQuickClickIsScannedHoweverTheTicksComeInFirings) {
    for (const bool tap : {false, true})
        for (const uint32_t firing : {1u, 10u, 25u, 33u, 50u, 100u, 200u})
            for (uint32_t phase = 0; phase < 11; ++phase) {
                SCOPED_TRACE(testing::Message() << (tap ? "a tap on the LCD" : "a click on Start/Stop")
                                                << ", firings of " << firing << " ticks, scan phase " << phase);
                fw::ShellInputs in;
                fw::KeyScanState keys;
                fw::PointerScanState pointer;
                fw::EventQueue events;
                events.Init();
                FaceMouse mouse(in);
                if (tap) {
                    mouse.ButtonDown(1071, 51 + 100, 2 + 50);  // the face picture, inside the LCD
                    mouse.ButtonUp(51 + 100, 2 + 50);
                } else {
                    mouse.ButtonDown(1006, 120, 307);
                    mouse.ButtonUp(120, 307);
                }
                // Long enough for the press's seven readings and then the release's, whatever the firings.
                for (uint32_t tick = 0; tick < 400;) {
                    for (uint32_t t = 0; t < firing; ++t, ++tick)
                        if (tick % 11 == phase) {
                            fw::ScanKeys(in, keys, events);
                            fw::ScanPointer(in, pointer, events);
                        }
                    mouse.TicksRan(firing);
                }
                std::vector<fw::GuiEvent> posted;
                fw::GuiEvent e;
                while (events.Get(e))
                    if (e.type != fw::kEventPointerMove) posted.push_back(e);
                if (tap)
                    EXPECT_EQ(posted,
                              (std::vector<fw::GuiEvent>{{fw::kEventPenDown, 100, 50}, {fw::kEventPenUp, 100, 50}}));
                else
                    EXPECT_EQ(posted, (std::vector<fw::GuiEvent>{{fw::kEventKeyDown, fw::kKeyStartStop, 0},
                                                                 {fw::kEventKeyUp, fw::kKeyStartStop, 0}}));
            }
}

// A mouse on the unit moves the firmware's pointer through the same inputs: a face key's click leaves it
// where that mouse took it, and the window knows to show it there until the computer's mouse takes it back.
TEST(OstroFace, AKeysClickLeavesThePointerWhereTheUnitsMouseTookIt) {
    fw::ShellInputs in;
    FaceMouse mouse(in);
    mouse.Move(51 + 100, 2 + 100);
    EXPECT_FALSE(mouse.PointerMovedElsewhere());
    mouse.ButtonDown(1019, 120, 600);  // the face's 8
    in.pointerX = 314;                 // the unit's mouse, meanwhile
    in.pointerY = 231;
    EXPECT_TRUE(mouse.PointerMovedElsewhere());
    mouse.TicksRan(FaceMouse::kTicksToSeeKey);
    mouse.ButtonUp(120, 600);
    EXPECT_EQ(in.keyWord.load(), 0u);
    EXPECT_EQ(in.pointerX.load(), 314);
    EXPECT_EQ(in.pointerY.load(), 231);
    EXPECT_TRUE(mouse.PointerMovedElsewhere());
    mouse.Move(51 + 20, 2 + 30);  // the computer's mouse back over the LCD
    EXPECT_EQ(in.pointerX.load(), 20);
    EXPECT_FALSE(mouse.PointerMovedElsewhere());
}

TEST(OstroFace, HoveringKeepsThePointerInsideItsPicture) {
    fw::ShellInputs in;
    FaceMouse mouse(in);
    struct Case {
        int x, y, px, py;
    } cases[] = {
        {51 + 319, 2 + 100, 314, 100},  // last column
        {51 + 10, 2 + 0, 10, 1},        // first row
        {51 + 10, 2 + 239, 10, 231},    // last row
        {51 + 0, 2 + 5, 0, 5},
    };
    for (const Case& c : cases) {
        mouse.Move(c.x, c.y);
        EXPECT_EQ(in.pointerX.load(), c.px) << c.x << "," << c.y;
        EXPECT_EQ(in.pointerY.load(), c.py) << c.x << "," << c.y;
    }
    mouse.Move(51 + 320, 2 + 5);  // just outside: not moved
    EXPECT_EQ(in.pointerX.load(), 0);
    EXPECT_TRUE(mouse.CursorOverLcd(48, 100));
    EXPECT_FALSE(mouse.CursorOverLcd(47, 100));
    EXPECT_TRUE(mouse.CursorOverLcd(51 + 322, 2 + 242));
    EXPECT_FALSE(mouse.CursorOverLcd(51 + 323, 2 + 100));
}

TEST(OstroScreen, ContrastShiftsTheFourGreys) {
    EXPECT_EQ(LcdPalette(0), (std::array<Rgb, 4>{Rgb{210, 225, 210}, {195, 210, 195}, {90, 95, 90}, {0, 0, 0}}));
    for (const Rgb& c : LcdPalette(-20)) EXPECT_EQ(c, (Rgb{255, 255, 255}));
    EXPECT_EQ(LcdPalette(2)[1], (Rgb{165, 180, 165}));
    EXPECT_EQ(LcdPalette(20)[0], (Rgb{0, 0, 0}));
}

TEST(OstroScreen, FramesSplitLeftmostFirstWithThePointerLayerOredIn) {
    std::vector<uint8_t> frame(kLcdFrameBytes, 0), overlay(kPointerLayerBytes, 0), px(kLcdWidth * kLcdHeight, 9);
    frame[0] = 0x1B;                            // 0, 1, 2, 3
    frame[kLcdBytesPerRow * 101 + 2] = 0x40;    // row 101, pixel 8 = 1
    overlay[kLcdBytesPerRow * 1 + 2] = 0x80;    // layer row 1 (LCD row 101), pixel 8 |= 2
    overlay[kLcdBytesPerRow * 15 + 79] = 0x03;  // layer row 15 (LCD row 115), last pixel
    UnpackFrame(frame.data(), nullptr, 100, px.data());
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 5)), (std::vector<uint8_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(px[101 * kLcdWidth + 8], 1);
    UnpackFrame(frame.data(), overlay.data(), 100, px.data());
    EXPECT_EQ(px[101 * kLcdWidth + 8], 3);
    EXPECT_EQ(px[115 * kLcdWidth + 319], 3);
    EXPECT_EQ(frame[kLcdBytesPerRow * 101 + 2], 0x40);  // the frame itself is not touched
    // A layer reaching past the LCD's edges is cut there (nothing is read or written outside).
    UnpackFrame(frame.data(), overlay.data(), 230, px.data());
    EXPECT_EQ(px[231 * kLcdWidth + 8], 2);
    UnpackFrame(frame.data(), overlay.data(), -14, px.data());
    EXPECT_EQ(px[1 * kLcdWidth + 319], 3);
}

TEST(OstroScreen, PrinterPagesOfAnyWidthUnpack) {
    const uint8_t page[] = {0x1B, 0xE4, 0xC0};  // 3 x 3 pixels: 0 1 2 | 3 3 2 | 1 0 3
    uint8_t px[9] = {};
    UnpackPage(page, 3, 3, px);
    EXPECT_EQ((std::vector<uint8_t>(px, px + 9)), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0, 3}));
}

}  // namespace
}  // namespace ostro
