// The event ring's allowances and the key and pointer scanners, scan by scan.
#include <gtest/gtest.h>

#include <vector>

#include "fw/platform/event_queue.h"

namespace fw {
namespace {

std::vector<GuiEvent> Drain(EventQueue& q) {
    std::vector<GuiEvent> out;
    GuiEvent e;
    while (q.Get(e)) out.push_back(e);
    return out;
}

TEST(FwEventQueue, HoldsThirtyOneAndTakesOneMoreAfterAGet) {
    EventQueue q;
    q.Init();
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(q.Post(kEventCharacter, static_cast<uint16_t>(32 + i), 0)) << i;
    EXPECT_FALSE(q.Post(kEventCharacter, 99, 0));
    GuiEvent e;
    ASSERT_TRUE(q.Get(e));
    EXPECT_EQ(e.code, 32);
    EXPECT_TRUE(q.Post(kEventCharacter, 99, 0));
    // Oldest first across the ring's wrap.
    const auto rest = Drain(q);
    ASSERT_EQ(rest.size(), 31u);
    EXPECT_EQ(rest.front().code, 33);
    EXPECT_EQ(rest.back().code, 99);
    EXPECT_FALSE(q.Get(e));
}

TEST(FwEventQueue, CapsRepeatedArrowsAndMovesButNotPlainPresses) {
    EventQueue q;
    q.Init();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.Post(kEventKeyDown, kKeyUp, 56));
    EXPECT_FALSE(q.Post(kEventKeyDown, kKeyUp, 57));
    EXPECT_TRUE(q.Post(kEventKeyDown, kKeyUp, 0));      // a plain press
    EXPECT_TRUE(q.Post(kEventKeyDown, kKeyEnter, 57));  // not an arrow
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(q.Post(kEventPointerMove, 1, 1));
    EXPECT_FALSE(q.Post(kEventPointerMove, 1, 1));
    EXPECT_EQ(q.arrowRepeats(), 3);
    EXPECT_EQ(q.moves(), 8);
    // Taking them gives the allowance back.
    Drain(q);
    EXPECT_EQ(q.arrowRepeats(), 0);
    EXPECT_EQ(q.moves(), 0);
    EXPECT_TRUE(q.Post(kEventKeyDown, kKeyLeft, 60));
}

// An event put next goes before those waiting (across the ring's wrap), within the same room and allowances.
TEST(FwEventQueue, AnEventPutNextIsTakenFirst) {
    EventQueue q;
    q.Init();
    GuiEvent e;
    for (int i = 0; i < 20; ++i) q.Post(kEventCharacter, 0, 0);
    while (q.Get(e)) {
    }  // the read position is now past the ring's middle
    EXPECT_TRUE(q.Post(kEventKeyUp, kKeyDigit0 + 3, 0));
    EXPECT_TRUE(q.Post(kEventKeyDown, kKeyEnter, 0));
    EXPECT_TRUE(q.PostNext(kEventCharacter, u'3', 0));
    EXPECT_EQ(Drain(q),
              (std::vector<GuiEvent>{
                  {kEventCharacter, u'3', 0}, {kEventKeyUp, kKeyDigit0 + 3, 0}, {kEventKeyDown, kKeyEnter, 0}}));
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(q.PostNext(kEventCharacter, static_cast<uint16_t>(i), 0)) << i;
    EXPECT_FALSE(q.PostNext(kEventCharacter, 99, 0));
    ASSERT_TRUE(q.Get(e));
    EXPECT_EQ(e.code, 30);
    for (int i = 0; i < 8; ++i) q.Get(e);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(q.PostNext(kEventPointerMove, 1, 1));
    EXPECT_FALSE(q.PostNext(kEventPointerMove, 1, 1));
    EXPECT_EQ(q.moves(), 8);
}

struct Keys {
    ShellInputs in;
    KeyScanState state;
    EventQueue q;
    Keys() { q.Init(); }
    // Scans `n` times with the key word set to `word`; answers what was posted.
    std::vector<GuiEvent> Hold(uint32_t word, int n) {
        in.keyWord = word;
        for (int i = 0; i < n; ++i) ScanKeys(in, state, q);
        return Drain(q);
    }
};

constexpr uint32_t Bit(uint16_t code) { return uint32_t{1} << (code - 1); }

TEST(FwScanKeys, AChangeIsReportedAtItsSeventhReading) {
    Keys k;
    EXPECT_TRUE(k.Hold(Bit(kKeyEnter), 6).empty());
    EXPECT_EQ(k.Hold(Bit(kKeyEnter), 1), (std::vector<GuiEvent>{{kEventKeyDown, kKeyEnter, 0}}));
    EXPECT_TRUE(k.Hold(0, 6).empty());
    EXPECT_EQ(k.Hold(0, 1), (std::vector<GuiEvent>{{kEventKeyUp, kKeyEnter, 0}}));
}

TEST(FwScanKeys, OverlappingPressesComeInOrder) {
    Keys k;
    std::vector<GuiEvent> got;
    for (uint32_t word : {Bit(kKeyLeft), Bit(kKeyLeft) | Bit(kKeyRight), Bit(kKeyRight)}) {
        const auto e = k.Hold(word, 7);
        got.insert(got.end(), e.begin(), e.end());
    }
    EXPECT_EQ(got, (std::vector<GuiEvent>{
                       {kEventKeyDown, kKeyLeft, 0}, {kEventKeyDown, kKeyRight, 0}, {kEventKeyUp, kKeyLeft, 0}}));
}

TEST(FwScanKeys, HeldArrowsRepeatEverySixteenScansThenEveryScanAtTheCap) {
    Keys k;
    // The change and 1008 further readings: stableScans reaches 1008 at the last, the first repeat.
    auto e = k.Hold(Bit(kKeyUp), 1 + 1008);
    ASSERT_EQ(e.size(), 1u);  // the press
    e = k.Hold(Bit(kKeyUp), 1);
    EXPECT_EQ(e, (std::vector<GuiEvent>{{kEventKeyDown, kKeyUp, 56}}));
    EXPECT_TRUE(k.Hold(Bit(kKeyUp), 15).empty());
    EXPECT_EQ(k.Hold(Bit(kKeyUp), 1), (std::vector<GuiEvent>{{kEventKeyDown, kKeyUp, 57}}));
    // Up to the cap: one scan, one repeat, extra (60000 - 100) / 16.
    k.state.stableScans = 60000;
    EXPECT_EQ(k.Hold(Bit(kKeyUp), 1), (std::vector<GuiEvent>{{kEventKeyDown, kKeyUp, 3743}}));
    EXPECT_EQ(k.Hold(Bit(kKeyUp), 1), (std::vector<GuiEvent>{{kEventKeyDown, kKeyUp, 3743}}));
    EXPECT_EQ(k.state.stableScans, 60000);
}

TEST(FwScanKeys, EnterRepeatsOnlyBesideAnArrow) {
    Keys alone;
    EXPECT_EQ(alone.Hold(Bit(kKeyEnter), 3000).size(), 1u);  // the press only

    Keys both;
    const uint32_t word = Bit(kKeyUp) | Bit(kKeyEnter);
    both.Hold(word, 1 + 1008);
    EXPECT_EQ(both.Hold(word, 1), (std::vector<GuiEvent>{{kEventKeyDown, kKeyUp, 56}, {kEventKeyDown, kKeyEnter, 56}}));
}

TEST(FwScanPointer, PenDownMovesAndUpAtTheLastReportedPlace) {
    ShellInputs in;
    PointerScanState state;
    EventQueue q;
    q.Init();
    in.pointerX = 10;
    in.pointerY = 20;
    in.penDown = 1;
    ScanPointer(in, state, q);  // countdown was 0: no move, the position was just reported
    EXPECT_EQ(Drain(q), (std::vector<GuiEvent>{{kEventPenDown, 10, 20}}));
    in.pointerX = 30;
    for (int i = 0; i < 10; ++i) ScanPointer(in, state, q);
    EXPECT_TRUE(Drain(q).empty());
    ScanPointer(in, state, q);  // the eleventh scan
    EXPECT_EQ(Drain(q), (std::vector<GuiEvent>{{kEventPointerMove, 30, 20}}));
    in.pointerX = 40;  // moved again, not yet reported
    in.penDown = 0;
    ScanPointer(in, state, q);
    EXPECT_EQ(Drain(q), (std::vector<GuiEvent>{{kEventPenUp, 30, 20}}));
}

}  // namespace
}  // namespace fw
