// Keypad text entry: multi-tap groups, replacement within 1500 ms, numeric entry, the point key, the
// shift modes and the pending character's time-out; and the keep prompt's popup on a keyboard column.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/measurement/group.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/keypad_entry.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Answers the two questions the keep prompt asks of its surroundings. A null column, or a row such
// as 3 in place of -1, makes the prompt return true without opening its popup.
class Keypad : public KeypadEntry {
public:
    UserDataSource* column = nullptr;
    int32_t keepRow = -1;

protected:
    UserDataSource* KeyboardSource() override { return column; }
    int32_t KeepRowWord() override { return keepRow; }
};

// Counts the calls, so a test can tell a shift that ended once from one that ended twice or is
// still on.
class Owner : public ShiftOwner {
public:
    int told = 0;
    void OnShiftEnded() override { ++told; }
};

class FwKeys : public fwtest::UiTest {
protected:
    // The entry mode and the shift flags live in the application object, so they are put into a
    // known state here. The tables must be built before the first key, since multi-tap reads its
    // characters from them.
    void SetUp() override {
        UiTest::SetUp();
        SetMode(false);
        App().shiftFlags = 0;
        keypad.BuildMultiTapTables();
    }
    // The two flags are kept opposite: numeric entry puts digits first and turns multi-tap off,
    // text entry the reverse.
    static void SetMode(bool numeric) {
        App().digitsFirst = numeric;
        App().multiTapEnabled = !numeric;
    }
    // Sets the clock instead of advancing it: At(1500) makes the counter 2500. Time then stands
    // still until the next call, so limits can be tested to the millisecond.
    static void At(uint32_t ms) { Kernel().millisecondCounter = 1000 + ms; }
    // An idle pass at that time.
    void Idle(uint32_t ms) {
        At(ms);
        keypad.CheckTapTimeout(Now());
    }
    // Presses each key at its time (the idle check runs before each); the characters posted, a replacing
    // one marked with "*".
    std::vector<std::string> Type(const std::vector<std::pair<uint16_t, uint32_t>>& presses) {
        std::vector<std::string> out;
        for (const auto& [key, ms] : presses) {
            At(ms);
            // This must come before the key. A press at 1500 ms then finds the earlier character
            // already committed and starts a new one instead of replacing it.
            keypad.CheckTapTimeout(Now());
            keypad.MultiTapKey(key);
            // The events are taken straight from the queue and never reach a window. Draining
            // after each press keeps the output in the order of the keys.
            for (const GuiEvent& e : Drain())
                if (e.type == kEventCharacter) out.push_back(std::string(1, char(e.code)) + (e.extra ? "*" : ""));
        }
        return out;
    }
    Keypad keypad;
};

using Strings = std::vector<std::string>;

// Key codes run from 12 for the digit 0, so 14 is the 2 key. In text mode its letters come first
// and the digit last, then the group starts again: t, u, v, 2, t. A press at 1400 ms moves the
// limit to 2900, so one at 2800 still replaces.
TEST_F(FwKeys, MultiTapStepsThroughTheGroups) {
    const struct {
        const char* name;
        bool numeric;
        std::vector<std::pair<uint16_t, uint32_t>> presses;
        Strings want;
    } cases[] = {
        {"2 five times", false, {{14, 0}, {14, 300}, {14, 600}, {14, 900}, {14, 1200}}, {"t", "u*", "v*", "2*", "t*"}},
        {"2 then 3", false, {{14, 0}, {15, 100}}, {"t", "w"}},
        {"a pause commits", false, {{14, 0}, {14, 1500}}, {"t", "t"}},
        {"the repeat window is 1500 ms from the last press",
         false,
         {{14, 0}, {14, 1400}, {14, 2800}},
         {"t", "u*", "v*"}},
        {"numeric 2 at once", true, {{14, 0}, {14, 100}}, {"2", "2"}},
        {"point in text mode", false, {{27, 0}, {27, 100}, {27, 200}}, {".", "E*", ".*"}},
        {"point in numeric mode", true, {{27, 0}, {27, 100}, {27, 200}}, {".", "E*", ".*"}},
        {"operators never cycle", false, {{22, 0}, {22, 100}, {25, 200}}, {"*", "*", "-"}},
        {"0 and 7", false, {{12, 0}, {12, 100}, {19, 200}, {19, 300}}, {" ", "0*", "?", "!*"}},
        {"keys outside 12..27 type nothing", false, {{11, 0}, {28, 100}}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts again at time 0, which lies before the deadline the previous case may
        // have left. Without this reset its last character would still count as pending and could
        // be replaced.
        keypad.tapDeadline = 0;
        SetMode(c.numeric);
        EXPECT_EQ(Type(c.presses), c.want) << c.name;
    }
}

// A deadline of 0 means that nothing is pending. The character pressed at 0 is still open at 1499
// ms and committed at exactly 1500, when the caret comes back.
TEST_F(FwKeys, PendingCharacterHoldsTheCaret) {
    Type({{16, 0}});
    EXPECT_EQ(GlobalCaret().enabled, 0) << "g is pending";
    Idle(1499);
    EXPECT_EQ(GlobalCaret().enabled, 0);
    Idle(1500);
    EXPECT_EQ(GlobalCaret().enabled, 1);
    EXPECT_EQ(keypad.tapDeadline, 0u);

    SetMode(true);
    Type({{16, 2000}});
    EXPECT_EQ(GlobalCaret().enabled, 1) << "numeric entry commits at once";
    EXPECT_EQ(keypad.tapDeadline, 0u);
}

// Mode 2 covers one character, not one key press: it lasts while that character can still be
// replaced, and ends with another key or with the pause. The owner is told once for each such end.
TEST_F(FwKeys, OneCharacterShiftGivesOneCapital) {
    Owner owner;
    App().SetShiftMode(2, &owner);
    EXPECT_EQ(Type({{20, 0}}), (Strings{"A"}));
    EXPECT_EQ(Type({{20, 100}}), (Strings{"B*"})) << "the repeat stays in capitals";
    EXPECT_EQ(Type({{21, 200}}), (Strings{"d"})) << "the next letter is lower case";
    EXPECT_EQ(owner.told, 1);
    EXPECT_EQ(App().shiftFlags, 0u);

    // The d typed at 200 is pending until 1700; this pass commits it, so that the new shift starts
    // with nothing open.
    Idle(2000);
    App().SetShiftMode(2, &owner);
    EXPECT_EQ(Type({{20, 3000}}), (Strings{"A"}));
    // The A was typed at 3000, so its window closes at 4500; one millisecond earlier the owner has
    // not been told again.
    Idle(4499);
    EXPECT_EQ(owner.told, 1);
    Idle(4500);
    EXPECT_EQ(owner.told, 2) << "the pause ends the shift too";
    EXPECT_EQ(Type({{20, 5000}}), (Strings{"a"}));

    Idle(7000);
    App().SetShiftMode(1);
    EXPECT_EQ(Type({{20, 8000}}), (Strings{"A"})) << "caps lock";
    Idle(11000);
    App().SetShiftMode(2, &owner);
    // On top of caps lock the one-character shift works the other way round: d comes out small,
    // and the next key is back to a capital.
    EXPECT_EQ(Type({{21, 12000}, {20, 12100}}), (Strings{"d", "A"})) << "one lower-case letter after caps lock";
    App().SetShiftMode(0);
}

// The index is the key code less 12, so key 20 uses entry 8 and the point key, 27, entry 15. The
// digit stands first in its text although text entry offers it last: key 20 gives A from "8ABC".
TEST_F(FwKeys, TablesFollowTheLanguageTexts) {
    EXPECT_EQ(keypad.lowerKeys[1], u"1pqrs");
    EXPECT_EQ(keypad.capitalKeys[8], u"8ABC");
    EXPECT_EQ(keypad.lowerKeys[7], u"7?!@(),:;&~%#<>");
    EXPECT_EQ(keypad.capitalKeys[11], u"/");
    EXPECT_EQ(keypad.lowerKeys[15], u".E");
}

// The keep prompt on a keyboard column; the test's hand types at the popup's idle waits.
class FwKeysKeep : public FwKeys {
protected:
    void SetUp() override {
        FwKeys::SetUp();
        ShowBase();
        column.SetName(fw::WString(u"Keyboard Data"));
        column.SetUnits(fw::WString(u"m"));
        keypad.column = &column;
    }
    // Runs the prompt with one step of the script at each idle wait.
    bool Keep(std::vector<std::function<void()>> steps) {
        // The callback keeps its own copy of the steps and its place in them. One step runs per
        // wait, so the input posted by a step has been handled before the next one looks at the
        // result. It returns false once the last step has run.
        host.onIdle = [steps, i = size_t(0)]() mutable {
            if (i < steps.size()) steps[i++]();
            return i < steps.size();
        };
        const bool r = keypad.RunKeepPrompt();
        host.onIdle = nullptr;
        return r;
    }
    // The text is captured by value because the step runs later, inside the prompt, when the
    // argument is gone. A closing "=" in the text ends the entry just as Enter does.
    static std::function<void()> Chars(const std::u16string& s) {
        return [s] {
            for (char16_t c : s) Post(kEventCharacter, c);
        };
    }
    UserDataSource column;
};

TEST_F(FwKeysKeep, NoQuestionWithoutAColumnOrWithAChosenRow) {
    keypad.column = nullptr;
    EXPECT_TRUE(keypad.RunKeepPrompt());
    keypad.column = &column;
    keypad.keepRow = 3;
    EXPECT_TRUE(keypad.RunKeepPrompt());
    EXPECT_EQ(host.sleeps, 0) << "no popup ran";
    EXPECT_EQ(keypad.keepIndex, 0);
}

TEST_F(FwKeysKeep, NumbersAreStoredAndTheFormatWidens) {
    bool looked = false;
    // The look is a step of its own at the first wait, before any character has changed the
    // selected value.
    EXPECT_TRUE(Keep({[&] { looked = ScreenMatches("keep-prompt"); }, Chars(u"2.345=")}));
    EXPECT_TRUE(looked) << "title with units, icon, the value selected, Num Lock checked";
    EXPECT_EQ(keypad.keepIndex, 1);
    EXPECT_FLOAT_EQ(column.GetEntryValue(0), 2.345f);
    // Three decimals come from the typed 2.345. The later 1.5e3 turns the same column's format to
    // scientific.
    EXPECT_EQ(column.GetNumberFormat(1).GetDecimalPlaces(), 3);

    EXPECT_TRUE(Keep({Chars(u"1.5e3"), [] { Press(kKeyEnter); }}));
    EXPECT_EQ(keypad.keepIndex, 2);
    EXPECT_FLOAT_EQ(column.GetEntryValue(1), 1500.0f);
    EXPECT_EQ(column.GetNumberFormat(1).GetNotation(), NotationScientific);

    EXPECT_FALSE(Keep({Chars(u"7"), [] { Press(kKeyEsc); }})) << "Cancel";
    // Cancel stores nothing: the index for the next value and the column's count both stay at 2
    // and the 7 is lost.
    EXPECT_EQ(keypad.keepIndex, 2);
    EXPECT_EQ(column.GetCount(0), 2);
}

// The fixture starts in text mode, yet the first command leads to text mode, so the popup itself
// had switched to digits on opening. Each check sits one step after its command, when the command
// has been handled.
TEST_F(FwKeysKeep, NumLockToggles) {
    EXPECT_TRUE(Keep({[] { Post(kEventMenuCommand, KeepValuePopup::kCommandNumLock); },
                      [] {
                          EXPECT_FALSE(App().digitsFirst);
                          EXPECT_TRUE(App().multiTapEnabled);
                          Post(kEventMenuCommand, KeepValuePopup::kCommandNumLock);
                      },
                      [] {
                          EXPECT_TRUE(App().digitsFirst);
                          EXPECT_FALSE(App().multiTapEnabled);
                          Post(kEventMenuCommand, kButtonOk);
                      }}));
}

TEST_F(FwKeysKeep, TextThatIsNoNumberMayMakeATextColumn) {
    // Cancel in the question keeps the popup open; OK turns the column into text.
    EXPECT_TRUE(Keep({Chars(u"abc="), [] { Press(kKeyEsc); }, [] { Post(kEventMenuCommand, kButtonOk); },
                      [] { Press(kKeyEnter); }}));
    EXPECT_TRUE(column.IsText(1));
    EXPECT_EQ(column.GetEntryText(0), u"abc");
    // With the column now text, entry has switched from digits to multi-tap letters.
    EXPECT_FALSE(App().digitsFirst);
    EXPECT_TRUE(App().multiTapEnabled);

    EXPECT_TRUE(Keep({Chars(u"x2=")})) << "a text column takes the text at once";
    EXPECT_EQ(column.GetEntryText(1), u"x2");
}

}  // namespace
