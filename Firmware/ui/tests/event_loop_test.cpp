// The event loop under the toolkit: dispatch by type to the current window, pointer coordinates, the soft
// keys' keys and taps, Esc chords, held keys, the inactivity time-out and the loops' ends.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "fw/ui/app.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Events are queued by hand or raised by stepping the headless host's clock, and the tests compare
// what the loop then did. The probe writes each window call it receives as a line of text, so one
// string list shows which handler ran, in what order and with which converted arguments. The probe
// fixture posts a whole batch, pumps once and takes the list; the plain fixture looks at the
// application's own state, such as timeouts, leftover events and shift flags.
class FwEventLoop : public fwtest::UiTest {};

// Records every call the loop makes.
class Probe : public fwtest::RecordingWindow {
public:
    std::vector<std::string> calls;
    // Turns the answer of CanLeaveFocus to no, which is how a test makes the window hold on to its
    // focus.
    bool refuseLeave = false;
    bool OnKeyDown(uint16_t k, uint16_t r) override {
        return log("down " + std::to_string(k) + "/" + std::to_string(r));
    }
    bool OnKeyUp(uint16_t k) override { return log("up " + std::to_string(k)); }
    bool OnKeyHeld(uint16_t k, uint16_t ms) override {
        return log("held " + std::to_string(k) + " " + std::to_string(ms));
    }
    bool OnChar(char16_t c, bool replace) override {
        // The cast to int makes the log hold the character's code, so u'x' appears as 120.
        return log("char " + std::to_string(int(c)) + (replace ? " replace" : ""));
    }
    bool OnPointerDown(int16_t x, int16_t y, uint16_t f) override {
        return log("pen down " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(f));
    }
    bool OnPointerUp(int16_t x, int16_t y) override {
        return log("pen up " + std::to_string(x) + "," + std::to_string(y));
    }
    bool OnPointerMove(int16_t x, int16_t y) override {
        return log("move " + std::to_string(x) + "," + std::to_string(y));
    }
    bool OnCommand(uint16_t id) override { return log("command " + std::to_string(id)); }
    bool OnMenuCommand(uint16_t id, bool flag) override {
        return log("menu " + std::to_string(id) + (flag ? " checked" : ""));
    }
    bool OnKeyChord(uint16_t a, uint16_t b, uint16_t c) override {
        return log("chord " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    void Draw() override { log("draw"); }
    bool CanLeaveFocus() override { return !refuseLeave; }

private:
    // Returns true so that a handler can log and report its event as handled in one statement.
    bool log(std::string s) {
        calls.push_back(std::move(s));
        return true;
    }
};

class FwEventLoopProbe : public FwEventLoop {
protected:
    void SetUp() override {
        FwEventLoop::SetUp();
        probe.frameStyle = 2;  // the client lies 5 pixels in
        probe.Create({10, 20, 200, 100}, true);
        probe.Show();
        // Takes out the events queued by creating and showing the window, so that the first Run
        // sees just its own.
        Drain();
    }
    // All events are queued before the one pump, so the loop meets them as a sequence, which the
    // chord test needs. The swap empties the probe's list, and the next Run starts from nothing.
    std::vector<std::string> Run(const std::vector<GuiEvent>& events) {
        for (const GuiEvent& e : events) Post(e.type, e.code, e.extra);
        App().PumpEvents();
        std::vector<std::string> out;
        out.swap(probe.calls);
        return out;
    }
    Probe probe;
};

TEST_F(FwEventLoopProbe, EventsReachTheCurrentWindowByType) {
    using V = std::vector<std::string>;
    // Each input is type, code, extra. The window lies at 10,20 and its client 5 pixels further
    // in, so the client starts at 15,25 and a press at 40,50 arrives as 25,25. The chord packs two
    // keys into the code: 0x0C0D gives 13 from the low byte, then 12 from the high byte, and the
    // extra adds 14. The last row's types must reach no handler.
    const struct {
        std::vector<GuiEvent> in;
        V want;
    } cases[] = {
        {{{1, 3, 2}, {2, 3, 0}}, {"down 3/2", "up 3"}},
        {{{3, u'x', 1}}, {"char 120 replace"}},
        {{{4, 300, 4}}, {"menu 300 checked"}},
        {{{5, 40, 50}, {7, 41, 52}, {6, 42, 53}}, {"pen down 25,25 1", "move 26,27", "pen up 27,28"}},
        {{{8, 12, 0}, {9, 0, 0}}, {"command 12", "draw"}},
        {{{14, 0x0C0D, 0x0E}}, {"chord 13 12 14"}},
        {{{13, 1, 1}, {10, 0, 0}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.in), c.want) << c.want.size();
}

TEST_F(FwEventLoopProbe, EscWithKeysBetweenBecomesOneChord) {
    // Esc goes down at once in both cases; what its release does depends on whether other keys
    // came between. Here none did, so the window gets a plain release.
    EXPECT_EQ(Run({{1, 6, 0}, {2, 6, 0}}), (std::vector<std::string>{"down 6/0", "up 6"})) << "Esc alone";
    // Keys 26 and 27 are pressed in that order, and the chord names the later one first, with 0
    // for the unused third place.
    const std::vector<std::string> chord = Run({{1, 6, 0}, {1, 26, 0}, {2, 26, 0}, {1, 27, 0}, {2, 27, 0}, {2, 6, 0}});
    EXPECT_EQ(chord, (std::vector<std::string>{"down 6/0", "down 26/0", "down 27/0", "chord 27 26 0"}))
        << "the keys still act; their releases and Esc's are swallowed";
}

TEST_F(FwEventLoopProbe, SoftKeysAskTheWindowBeforeTheyAct) {
    auto* m = new GuiMenu;
    m->AddItem(50, u"Go");
    probe.menu = m;
    App().SetSoftKeyMenu(m);
    // Two pixels below the top edge of the soft key bar on a screen 240 high, so that the taps
    // land on a key and not on the window.
    const int y = 240 - SoftKeyBar::GetHeight() + 2;
    EXPECT_EQ(Run({{1, 8, 0}, {2, 8, 0}}), (std::vector<std::string>{"menu 50"}));
    EXPECT_EQ(Run({{5, 10, uint16_t(y)}, {6, 10, uint16_t(y)}}), (std::vector<std::string>{"menu 50"}));
    probe.refuseLeave = true;
    EXPECT_EQ(Run({{5, 10, uint16_t(y)}}), (std::vector<std::string>{})) << "the press is dropped";
    EXPECT_EQ(Run({{1, 8, 0}}), (std::vector<std::string>{"down 8/0"})) << "F1 goes to the window instead";
    // Run clears the call list but not softKeysDown, so this covers the four Run calls above
    // together.
    EXPECT_EQ(probe.softKeysDown, (std::vector<uint16_t>{8, 8, 8}));
}

// The number passed on is the time since the 700 ms threshold, not since the press: the call at
// 800 ms says 100. The next is due at 950 ms but is made at the tick of 1000, so 150 ms becomes
// 200 here. After 1400 ms the next would be due at 1550, past the end of the wait.
TEST_F(FwEventLoopProbe, HeldKeysAreCalledAfter700msThenEvery150ms) {
    Post(kEventKeyDown, kKeyRight);
    const uint32_t start = Now();
    App().RunEventLoopFor(1500);
    EXPECT_GE(Now() - start, 1500u);
    // The tick moves in the headless host's 100 ms steps: calls at 800, 1000, 1200 and 1400 ms.
    EXPECT_EQ(probe.calls,
              (std::vector<std::string>{"down 2/0", "held 2 100", "held 2 300", "held 2 500", "held 2 700"}));
    // No release has been posted, so the key still counts as pressed after the loop has returned.
    EXPECT_TRUE(App().WasKeyPressed(kKeyRight));
    Post(kEventKeyUp, kKeyRight);
    App().PumpEvents();
    EXPECT_FALSE(App().AnyKeyPressed());
}

TEST_F(FwEventLoopProbe, AKeyOfTheFaceReachesTheWindowThroughTheTicksScanner) {
    std::atomic<uint32_t>& keyWord = Kernel().inputs.keyWord;
    // Key code k stands at bit k - 1 of the word: the right key has code 2 and sets bit 1. Nothing
    // is posted; the press and the release come from the change of this word while the loop runs.
    keyWord = 1u << (kKeyRight - 1);
    App().RunEventLoopFor(400);
    keyWord = 0;
    App().RunEventLoopFor(400);
    // Just the first and last calls are fixed, so calls between the press and the release would
    // not fail the test.
    ASSERT_GE(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls.front(), "down 2/0");
    EXPECT_EQ(probe.calls.back(), "up 2");
}

TEST_F(FwEventLoop, TheIdleLoopWaitsForTheTickInsteadOfSpinning) {
    ShowBase();
    // The counter runs on from the set-up, so the test works with the difference.
    const int before = host.sleeps;
    App().RunEventLoopFor(500);
    const int waits = host.sleeps - before;
    EXPECT_GE(waits, 400);
    EXPECT_LE(waits, 600) << "one wait of a millisecond per idle pass";
}

TEST_F(FwEventLoop, TheInactivityTimeoutPostsTheEscPairOnceAndAnyEventRearmsIt) {
    ShowBase();
    LoggerApp& app = App();
    app.SetInactivityTimeout(1000);
    // The character comes 700 ms into the 1000 ms limit. At the first check 1400 ms have passed in
    // all but 700 since the character, so the limit still stands; 500 ms later it is 1200 and the
    // limit has run out and been set to 0, which keeps it from firing again.
    app.RunEventLoopFor(700);
    Post(kEventCharacter, u'a');  // re-arms the deadline
    app.RunEventLoopFor(700);
    EXPECT_EQ(app.inactivityTimeout, 1000u) << "still armed";
    app.RunEventLoopFor(500);
    EXPECT_EQ(app.inactivityTimeout, 0u);
    const std::vector<GuiEvent> posted = Drain();
    ASSERT_EQ(posted.size(), 0u) << "the Esc pair was handled by the loop";
}

TEST_F(FwEventLoop, PumpAndNestedLoopsEndAtTheLeaveEvent) {
    ShowBase();
    Post(kEventCharacter, u'a');
    Post(kEventEndLoop, 0);
    Post(kEventCharacter, u'b');
    // False means that the pump stopped at the end event. The character behind it stays queued,
    // and the second pump handles it and returns true.
    EXPECT_FALSE(App().PumpEvents());
    EXPECT_EQ(Kernel().events.count(), 1) << "the event after the end waits for the outer loop";
    EXPECT_TRUE(App().PumpEvents());
    Post(kEventEndLoop, 0);
    EXPECT_EQ(App().RunEventLoop(), kLeaveLoop);
}

TEST_F(FwEventLoop, TheOneCharacterShiftAndItsOwner) {
    struct Owner : ShiftOwner {
        int told = 0;
        void OnShiftEnded() override { ++told; }
    } owner;
    LoggerApp& app = App();
    // In mode 2 both low bits flip: 0 becomes 3, 1 becomes 2, 3 becomes 0 and 2 becomes 1. Modes 1
    // and 0 set the flags to 1 and 0 whatever they were.
    const struct {
        uint32_t before;
        int mode;
        uint32_t after;
    } cases[] = {{0, 2, 3}, {1, 2, 2}, {3, 2, 0}, {2, 2, 1}, {3, 1, 1}, {1, 0, 0}, {0, 1, 1}};
    for (const auto& c : cases) {
        app.shiftFlags = c.before;
        // Bit 2 marks a shift that has an owner, so an owner is set just for those rows, and it
        // must be told once when SetShiftMode ends that shift, even if the same owner asks.
        app.shiftOwner = (c.before & 2) ? &owner : nullptr;
        const int told = owner.told;
        app.SetShiftMode(c.mode, &owner);
        EXPECT_EQ(app.shiftFlags, c.after) << c.before << " mode " << c.mode;
        EXPECT_EQ(owner.told - told, (c.before & 2) ? 1 : 0);
    }
}

}  // namespace
