// The on-screen keyboard: opened from a text box's Note key, typing by the highlight in and out of keyboard
// mode, the edges of the layouts, the lam-alef key, the layouts by language and Select, and how it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/apps/keyboard_popup.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

namespace {

using fw::KeyboardPopup;

constexpr uint16_t kF1 = fw::kKeyMenu1, kF2 = fw::kKeyMenu1 + 1, kF3 = fw::kKeyMenu1 + 2;

class FwKeyboardPopup : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        fw::RegisterKeyboardPopup();
    }
    void TearDown() override {
        fw::SetKeyboardPopup(nullptr);
        fw::SetLanguageId(1033);
        UiTest::TearDown();
    }
    // An editable text box on the base window holding the caret at its end.
    fw::TextEditControl* Opener(const char16_t* text) {
        auto* e = new fw::TextEditControl({10, 10, 200, 40}, 7, text, fw::kEditStyleText, 1, false, &base.canvas);
        base.AddControl(e);
        e->SetState(fw::kStatePressed);
        fw::SetActiveTextEdit(e);
        e->SetCaret(e->text.GetLength());
        return e;
    }
    static void PressAll(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) Press(k);
    }
    // Runs a popup on queued keys; a popup still open when they are used up is left with Esc.
    int16_t Run(KeyboardPopup& p, const std::vector<uint16_t>& keys) {
        PressAll(keys);
        host.onIdle = [&p]() {
            if (fw::CurrentWindow() == &p) Press(fw::kKeyEsc);
            return false;
        };
        const int16_t r = p.DoModal();
        host.onIdle = nullptr;
        Drain();
        return r;
    }
    static std::u16string FieldText(const KeyboardPopup& p) { return std::u16string(p.field->GetText()); }
};

TEST_F(FwKeyboardPopup, TheNoteKeyOfATextBoxTypesIntoItOnOkOnly) {
    using namespace fw;
    const struct {
        const char* name;
        std::vector<uint16_t> keys;
        std::u16string want;
    } cases[] = {
        // Enter and its release type the key and leave the popup open; OK inserts at the caret.
        {"q, w, then OK", {kKeyEnter, kKeyRight, kKeyEnter, kF1}, u"x=qw"},
        {"Esc inserts nothing", {kKeyEnter, kKeyEsc}, u"x="},
        {"Cancel inserts nothing", {kKeyEnter, kF2}, u"x="},
        {"the empty soft key does nothing", {kKeyEnter, kF3, kF1}, u"x=q"},
        {"the field's Note key opens no second keyboard", {kKeyUp, kKeyNote, kKeyDown, kKeyEnter, kF1}, u"x=q"},
    };
    for (const auto& c : cases) {
        TextEditControl* e = Opener(u"x=");
        PressAll(c.keys);
        // A popup left open when the keys are used up (a second keyboard) is closed, and the case fails.
        host.onIdle = [this]() {
            if (CurrentWindow() != &base) Press(kKeyEsc);
            return true;
        };
        EXPECT_TRUE(e->OnKeyDown(kKeyNote, 0)) << c.name;
        EXPECT_EQ(std::u16string(e->GetText()), c.want) << c.name;
        EXPECT_EQ(GetActiveTextEdit(), e) << c.name << ": the opener has the caret back";
        EXPECT_EQ(CurrentWindow(), &base) << c.name;
        host.onIdle = nullptr;
        Drain();
        base.RemoveControl(7);
    }
}

TEST_F(FwKeyboardPopup, ArrowsStopAtTheEdgesAndKeepTheColumnBetweenRows) {
    using namespace fw;
    const struct {
        const char* name;
        int layout;
        uint32_t row, column;
        std::vector<uint16_t> keys;
        uint32_t wantRow, wantColumn;
        char16_t typed;  // what Enter types there
    } cases[] = {
        {"Left on the first key", 0, 1, 0, {kKeyLeft}, 1, 0, u'a'},
        {"Right on the last key", 0, 0, 9, {kKeyRight}, 0, 9, u'p'},
        {"Down on the last row", 0, 2, 3, {kKeyDown}, 2, 3, u'v'},
        {"Up and Down between rows", 0, 2, 3, {kKeyUp, kKeyUp, kKeyDown}, 1, 3, u'f'},
        // The Arabic top row has twelve keys, the next eleven: the column stays, the row's last key shows.
        {"Arabic column 11 down a row", 2, 0, 11, {kKeyDown}, 1, 11, u'\u0637'},
        {"Arabic column 11 on the bottom row", 2, 0, 11, {kKeyDown, kKeyDown}, 2, 11, u'\u0638'},
        {"Arabic Right on the twelfth key", 2, 0, 11, {kKeyRight}, 0, 11, u'\u062F'},
        // Column 11 lies beyond every Latin key: Left and Right cannot move it, Up and Down still can.
        {"Latin column 11 Left", 0, 0, 11, {kKeyLeft, kKeyRight}, 0, 11, u'p'},
        {"Latin column 11 Down", 0, 0, 11, {kKeyDown}, 1, 11, u';'},
    };
    for (const auto& c : cases) {
        KeyboardPopup p;
        ASSERT_TRUE(p.Create({0, 40, 320, int16_t(p.height)}, true)) << c.name;
        p.layout = c.layout;
        p.currentRow = c.row;
        p.currentColumn = c.column;
        for (uint16_t k : c.keys) EXPECT_TRUE(p.OnKeyDown(k, 0)) << c.name;
        EXPECT_EQ(p.currentRow, c.wantRow) << c.name;
        EXPECT_EQ(p.currentColumn, c.wantColumn) << c.name;
        EXPECT_TRUE(p.keyboardMode) << c.name;
        EXPECT_EQ(p.CharAt(p.currentRow, p.currentColumn), c.typed) << c.name;
        p.OnKeyDown(kKeyEnter, 0);
        EXPECT_EQ(FieldText(p), std::u16string(1, c.typed)) << c.name;
        SetActiveTextEdit(nullptr);
    }
}

TEST_F(FwKeyboardPopup, UpFromTheTopRowHandsTheArrowsToTheFieldUntilDown) {
    using namespace fw;
    KeyboardPopup p;
    // "qw" typed; Up on the top row leaves keyboard mode and moves the caret up once (to the start of the
    // only line); Right is then the caret's; Down comes back at w without moving the caret; Right to e, typed
    // at the caret and deleted again by Backspace; Up leaves once more and Enter still types the key.
    EXPECT_EQ(Run(p, {kKeyEnter, kKeyRight, kKeyEnter, kKeyUp, kKeyRight, kKeyDown, kKeyRight, kKeyEnter, kKeyBackspace,
                      kKeyUp, kKeyEnter, kF1}),
              kButtonOk);
    EXPECT_EQ(p.GetText(), fw::WString(u"eqw"));
    EXPECT_FALSE(p.keyboardMode);
    EXPECT_EQ(p.currentRow, 0u);
    EXPECT_EQ(p.currentColumn, 2u);
}

TEST_F(FwKeyboardPopup, OtherKeysAreIgnoredInKeyboardModeAndReleasesConsumed) {
    using namespace fw;
    KeyboardPopup p;
    ASSERT_TRUE(p.Create({0, 40, 320, int16_t(p.height)}, true));
    for (uint16_t k : {kKeyStartStop, kKeyPlus, kKeyHome}) EXPECT_TRUE(p.OnKeyDown(k, 0)) << k;
    EXPECT_TRUE(FieldText(p).empty());
    EXPECT_EQ(p.currentRow, 0u);
    EXPECT_EQ(p.currentColumn, 0u);
    // Releases are consumed: Enter's release chooses no button.
    EXPECT_TRUE(p.OnKeyUp(kKeyEnter));
    EXPECT_TRUE(p.OnKeyUp(kKeyEsc));
    EXPECT_EQ(p.result, 0);
    EXPECT_TRUE(p.modal);
    SetActiveTextEdit(nullptr);
}

TEST_F(FwKeyboardPopup, ArabicLanguageOpensOnTheArabicLayoutAndLamAlefTypesTwoLetters) {
    using namespace fw;
    SetLanguageId(3073);
    KeyboardPopup p;
    EXPECT_EQ(p.layout, 2);
    // Bottom row, fifth key: lam-alef.
    EXPECT_EQ(Run(p, {kKeyDown, kKeyDown, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyEnter, kF1}), kButtonOk);
    EXPECT_EQ(std::u16string(p.GetText().c_str()), u"\u0644\u0627");
    SetLanguageId(1033);
    // Select cycles 0, 1, 2, 0 in every language, keeping the highlighted key's place.
    KeyboardPopup latin;
    ASSERT_TRUE(latin.Create({0, 40, 320, int16_t(latin.height)}, true));
    EXPECT_EQ(latin.layout, 0);
    latin.currentColumn = 4;
    std::u16string seen;
    for (int i = 0; i < 4; ++i) {
        seen += latin.CharAt(0, 4);
        EXPECT_TRUE(latin.OnMenuCommand(KeyboardPopup::kCommandSelect, false));
    }
    EXPECT_EQ(seen, u"tT\u0641t");
    EXPECT_EQ(latin.currentColumn, 4u);
    EXPECT_FALSE(latin.OnMenuCommand(0, false));
    SetActiveTextEdit(nullptr);
}

TEST_F(FwKeyboardPopup, KeysLieTwentyPixelsApartBelowTheTextBand) {
    KeyboardPopup p;
    const int f = fw::ScreenCanvas().GetFontHeight();
    EXPECT_EQ(p.rowHeight, f + 2);
    EXPECT_EQ(p.textAreaHeight, 3 * f + 4);
    EXPECT_EQ(p.height, f + 5 * (f + 2) + 3 * f + 4);
    const struct {
        uint32_t row, column;
        int x, y;
        char16_t ch;
    } cases[] = {{0, 0, 20, 0, u'q'}, {1, 3, 85, 1, u'f'}, {2, 9, 210, 2, u'/'}, {7, 40, 210, 2, u'/'}};
    for (const auto& c : cases) {
        char16_t ch = 0;
        const fw::GuiRect r = p.GetKeyRect(c.row, c.column, &ch);
        EXPECT_EQ(r.x, c.x) << c.row << "," << c.column;
        EXPECT_EQ(r.y, c.y * p.rowHeight + p.textAreaHeight + 5) << c.row << "," << c.column;
        EXPECT_EQ(r.width, 20);
        EXPECT_EQ(r.height, p.rowHeight);
        EXPECT_EQ(ch, c.ch);
    }
}

TEST_F(FwKeyboardPopup, ScreenWithTypedTextAndTheHighlight) {
    using namespace fw;
    KeyboardPopup p;
    bool matched = false;
    PressAll({kKeyDown, kKeyRight, kKeyEnter, kKeyDown, kKeyEnter});
    host.onIdle = [&]() {
        if (CurrentWindow() != &p) return true;
        matched = testsupport::MatchesGolden(FrameBuffer(), kLcdWidth, kLcdHeight,
                                             "Firmware/apps/tests/golden/keyboard/typed.png");
        Press(kKeyEsc);
        return false;
    };
    EXPECT_EQ(p.DoModal(), 0);
    EXPECT_TRUE(matched);
}

}  // namespace
