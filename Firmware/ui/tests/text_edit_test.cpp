// The text box: wrapping, the caret and its keys, the selection by pointer, read-only text, the one caret's
// blinking and hand-over, the on-screen keyboard key, and the text field's in-place editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/ui/control.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Tests run with the base window shown and current. The keyboard popup and the language are set
// through free functions rather than on the fixture, so TearDown puts both back for the next test.
class FwTextEdit : public fwtest::UiTest {
protected:
    // UiTest::SetUp zeroes the frame buffer and selects the language, so it has to run before
    // ShowBase draws the window.
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
    }
    void TearDown() override {
        SetKeyboardPopup(nullptr);
        SetLanguageId(1033);
        UiTest::TearDown();
    }
    // An editor on the base window, editing and with the caret.
    TextEditControl* Editor(const char16_t* text, int width = 200, int height = 60, uint16_t style = kEditStyleText) {
        // Id 7 is what the key test passes to RemoveControl, so both places must change together.
        auto* e =
            new TextEditControl({10, 10, int16_t(width), int16_t(height)}, 7, text, style, 1, false, &base.canvas);
        base.AddControl(e);
        // An editable box gets the pressed state, in which the arrow keys work, and then the
        // caret. A read-only box gets neither.
        if (!(style & kEditReadOnly)) {
            e->SetState(kStatePressed);
            SetActiveTextEdit(e);
        }
        return e;
    }
    // Rebuilds the lines from LineStart and LineLength, so line feeds and dropped blanks show up
    // as gaps between lines and not as text in them.
    static std::vector<std::u16string> Lines(const TextEditControl& e) {
        std::vector<std::u16string> out;
        for (int i = 0; i < e.LineCount(); ++i) out.emplace_back(e.GetText() + e.LineStart(i), e.LineLength(i));
        return out;
    }
    // Measures in font 1, so expected widths follow the font data instead of fixed pixel counts.
    static int Width(const char16_t* s) {
        GuiCanvas c;
        c.SelectFont(1);
        return c.TextWidth(s);
    }
    // Returns a copy of the frame buffer; a pointer would see later drawing and compare equal to
    // itself.
    static std::vector<uint8_t> Screen() { return {FrameBuffer(), FrameBuffer() + kLcdBytes}; }
};

TEST_F(FwTextEdit, ANewEditorSelectsItsTextAndTypingReplacesIt) {
    TextEditControl* e = Editor(u"abc");
    // Anchor 0 and caret 3 span the whole of "abc", which is why the x below replaces all three
    // letters.
    EXPECT_EQ(e->CaretPosition(), 3);
    EXPECT_EQ(e->anchor, 0);
    EXPECT_TRUE(e->OnChar(u'x', false));
    EXPECT_EQ(std::u16string(e->GetText()), u"x");
    EXPECT_EQ(e->CaretPosition(), 1);
    // -1 means no selection, since 0 is a valid anchor position.
    EXPECT_EQ(e->anchor, -1);
    // Multi-tap replaces the letter it just put before the caret.
    e->OnChar(u'y', true);
    EXPECT_EQ(std::u16string(e->GetText()), u"y");
    // The caret stands at 1, behind the y, and there is no selection, so the text is appended.
    e->InsertText(u" and more", true);
    EXPECT_EQ(std::u16string(e->GetText()), u"y and more");
}

TEST_F(FwTextEdit, LinesBreakAtLineFeedsAndAtBlanksOnlyWhenTooNarrow) {
    // The box keeps 6 pixels of its width from the text. At this width "one two" stays on one
    // line; 2 pixels less and it breaks at the blank.
    const int both = Width(u"one two") + 6;
    const struct {
        const char16_t* text;
        int width;
        // Expected lines hold no break characters: a run of blanks and tabs at a break belongs to
        // neither line, two line feeds give an empty line between them, and empty text still
        // counts as one line.
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"one\ntwo", 300, {u"one", u"two"}},
        {u"one\rtwo", 300, {u"one", u"two"}},
        {u"one two", both, {u"one two"}},
        {u"one two", both - 2, {u"one", u"two"}},
        {u"one   \t two", Width(u"one  ") + 6, {u"one", u"two"}},
        {u"", 300, {u""}},
        {u"a\n\nb", 300, {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        // The control has no canvas and is never drawn, so the lines must be ready once the
        // constructor returns.
        TextEditControl e({0, 0, int16_t(c.width), 100}, 1, c.text, kEditStyleMessage, 1, false, nullptr);
        EXPECT_EQ(Lines(e), c.lines) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(FwTextEdit, KeysMoveTheCaretOnlyWhileEditing) {
    // "one two three" in a box that holds one word a line: lines "one", "two", "three".
    const int narrow = Width(u"three") + 8;
    // The lines start at 0, 4 and 8 and the text ends at 13. Down from 1 keeps column 1 and lands
    // on 4 + 1 = 5; Down from 9 has no line below and goes to 13.
    const struct {
        const char* name;
        int caret;
        int32_t state;
        uint16_t lcid;
        uint16_t key;
        bool handled;
        int wantCaret;
        // Null means that the text must stay as it was.
        const char16_t* wantText;
    } cases[] = {
        {"Backspace at 0 does nothing", 0, kStatePressed, 1033, kKeyBackspace, true, 0, u"one two three"},
        {"Backspace deletes before the caret", 2, kStatePressed, 1033, kKeyBackspace, true, 1, u"oe two three"},
        {"Backspace in any state", 2, kStateFocused, 1033, kKeyBackspace, true, 1, u"oe two three"},
        {"Left at 0 stays", 0, kStatePressed, 1033, kKeyLeft, true, 0, nullptr},
        {"Right at the end stays", 13, kStatePressed, 1033, kKeyRight, true, 13, nullptr},
        {"Right moves one", 4, kStatePressed, 1033, kKeyRight, true, 5, nullptr},
        {"Left and Right swap in Arabic", 4, kStatePressed, 3073, kKeyRight, true, 3, nullptr},
        {"Down on the last line goes to the end", 9, kStatePressed, 1033, kKeyDown, true, 13, nullptr},
        {"Up on the first line goes to 0", 2, kStatePressed, 1033, kKeyUp, true, 0, nullptr},
        {"Down keeps the column", 1, kStatePressed, 1033, kKeyDown, true, 5, nullptr},
        {"arrows need editing", 4, kStateFocused, 1033, kKeyRight, false, 4, nullptr},
    };
    for (const auto& c : cases) {
        // A new editor for each case, because Backspace changes the text and the cases set
        // different states.
        TextEditControl* e = Editor(u"one two three", narrow, 80);
        // The Up and Down cases count on this wrapping, so a wrong line count stops the test here.
        ASSERT_EQ(e->LineCount(), 3) << c.name;
        // This also drops the selection a new editor starts with. Otherwise Backspace at 2 would
        // delete the range from 0 to 2 instead of the single n.
        e->SetCaret(c.caret);
        e->SetState(c.state);
        // The language is switched for this one key and put back before the checks, so a failing
        // check cannot carry Arabic into the next case.
        SetLanguageId(c.lcid);
        EXPECT_EQ(e->OnKeyDown(c.key, 0), c.handled) << c.name;
        SetLanguageId(1033);
        EXPECT_EQ(e->CaretPosition(), c.wantCaret) << c.name;
        EXPECT_EQ(std::u16string(e->GetText()), c.wantText ? c.wantText : u"one two three") << c.name;
        EXPECT_TRUE(e->OnKeyUp(c.key)) << "key-ups are swallowed";
        // The caret is taken away before the control leaves the window, so the active editor is
        // not one the window no longer holds. Removing id 7 also frees it for the next case.
        SetActiveTextEdit(nullptr);
        base.RemoveControl(7);
    }
}

TEST_F(FwTextEdit, ReadOnlyIgnoresKeysAndPressesButDraws) {
    TextEditControl* e = Editor(u"message", 200, 40, kEditStyleMessage);
    const std::vector<uint8_t> before = Screen();
    // A read-only box answers false to key-downs and key-ups alike, where an editable one swallows
    // key-ups in both states tested above.
    for (uint16_t k : {kKeyBackspace, kKeyLeft, kKeyNote}) {
        EXPECT_FALSE(e->OnKeyDown(k, 0));
        EXPECT_FALSE(e->OnKeyUp(k));
    }
    EXPECT_FALSE(e->OnChar(u'x', false));
    EXPECT_FALSE(e->OnPointerDown(20, 20, 1));
    EXPECT_EQ(std::u16string(e->GetText()), u"message");
    EXPECT_EQ(Screen(), before) << "nothing drew";
    // Drawing must change the screen, which shows that the equal screens above were not equal
    // merely because this control has nothing to draw.
    e->Draw();
    EXPECT_NE(Screen(), before);
}

TEST_F(FwTextEdit, ThePointerSelectsBetweenPressAndRelease) {
    TextEditControl* e = Editor(u"abcdef", 200, 30);
    // Undoes what Editor set up, so that the first press has to start the editing and fetch the
    // caret itself.
    e->SetState(kStateFocused);
    SetActiveTextEdit(nullptr);
    // 10 is the left edge of the box and 3 its inner margin, so x0 lies between b and c and x4
    // between d and e.
    const int x0 = 10 + 3 + Width(u"ab"), x4 = 10 + 3 + Width(u"abcd"), y = 15;
    EXPECT_TRUE(e->OnPointerDown(int16_t(x0), y, 1)) << "the first press starts editing";
    EXPECT_EQ(e->state, kStatePressed);
    EXPECT_EQ(GetActiveTextEdit(), e);
    // Editing is on by now, so this second press places the caret, at 2, and begins the selection.
    e->OnPointerDown(int16_t(x0), y, 1);
    EXPECT_EQ(e->CaretPosition(), 2);
    e->OnPointerMove(int16_t(x4), y);
    e->OnPointerUp(int16_t(x4), y);
    EXPECT_EQ(e->anchor, 2);
    EXPECT_EQ(e->CaretPosition(), 4);
    // With "cd" selected, DeleteBack removes the selection whatever the count: two letters go
    // although 1 is passed.
    e->DeleteBack(1);
    EXPECT_EQ(std::u16string(e->GetText()), u"abef");
    // A press and release at one point leaves no selection.
    e->OnPointerDown(int16_t(x0), y, 1);
    e->OnPointerUp(int16_t(x0), y);
    EXPECT_EQ(e->anchor, -1);
}

TEST_F(FwTextEdit, TheCaretBlinksEvery484Ticks) {
    TextEditControl* e = Editor(u"abc", 200, 30);
    e->SetText(u"abc", false, false, true);
    e->Draw();
    BlinkCaret();  // the request SetCaret made
    BlinkCaret();
    // A reference, so the later checks read the live caret, while phase is a copy of what was
    // shown at this point.
    const CaretState& caret = GlobalCaret();
    const uint8_t phase = caret.shown;
    // Clears a blink that may already be due, so that the next one can come only from the ticks
    // counted below.
    Kernel().blinkDue.store(0);
    const std::vector<uint8_t> before = Screen();
    // One tick short of the period: BlinkCaret must leave both the phase and the screen alone.
    for (int i = 0; i < 483; ++i) SystemTick();
    BlinkCaret();
    EXPECT_EQ(caret.shown, phase);
    EXPECT_EQ(Screen(), before);
    // The 484th tick makes the blink due, but the caret changes in BlinkCaret and not in the tick
    // itself.
    SystemTick();
    BlinkCaret();
    EXPECT_NE(caret.shown, phase);
    EXPECT_NE(Screen(), before) << "the caret line is drawn or erased";
    SetCaretEnabled(false);
    // A full period passes while disabled. Had the caret blinked, shown would be back at phase, so
    // a value still different from phase proves it was held.
    for (int i = 0; i < 484; ++i) SystemTick();
    BlinkCaret();
    EXPECT_NE(caret.shown, phase) << "held still while disabled";
    SetCaretEnabled(true);
}

TEST_F(FwTextEdit, TheCaretIsSavedAndRestoredWithTheEntryMode) {
    // These values are in force when b is made, and b must get them back when it takes the caret
    // further down.
    App().digitsFirst = false;
    App().multiTapEnabled = true;
    auto* b = new TextEditControl({10, 80, 200, 30}, 8, u"second", kEditStyleText, 1, false, &base.canvas);
    base.AddControl(b);
    TextEditControl* a = Editor(u"first");
    a->SetCaret(2);
    // a edits digits only.
    App().digitsFirst = true;
    App().multiTapEnabled = false;
    // SetActiveTextEdit returns the editor that had the caret. The hand-over saves that editor's
    // caret and entry mode and then brings in those of the new one.
    EXPECT_EQ(SetActiveTextEdit(b), a);
    // b has not had the caret before, so it starts at the end of its six letters.
    EXPECT_EQ(b->CaretPosition(), 6);
    EXPECT_FALSE(App().digitsFirst) << "b's own entry mode";
    EXPECT_TRUE(App().multiTapEnabled);
    b->SetCaret(1);
    EXPECT_EQ(SetActiveTextEdit(a), b);
    EXPECT_EQ(a->CaretPosition(), 2);
    EXPECT_TRUE(App().digitsFirst) << "a's entry mode came back with its caret";
    EXPECT_FALSE(App().multiTapEnabled);
    EXPECT_EQ(b->CaretPosition(), 1);
    // a was added last, so this takes it off the window's list before it is deleted and leaves no
    // stale pointer there.
    base.children.items.pop_back();
    // Deleting the editor that has the caret must also clear the active editor.
    DeleteTextEdit(a);
    EXPECT_EQ(GetActiveTextEdit(), nullptr);
}

TEST_F(FwTextEdit, KeyNoteRunsTheKeyboardOnceAndInsertsOnOk) {
    // The popup lambda captures nothing and reports through these statics. They are reset below
    // because statics outlive a single run of the test.
    static int runs = 0;
    static bool nested = false;
    runs = 0;
    SetKeyboardPopup([](WString& out) {
        ++runs;
        // A second key 29 while the keyboard is open does nothing.
        nested = GetActiveTextEdit() && GetActiveTextEdit()->OnKeyDown(kKeyNote, 0);
        // The text goes back through out, and the 1 returned stands for OK, on which the editor
        // inserts it.
        out = u"42";
        return 1;
    });
    TextEditControl* e = Editor(u"x=");
    // Drops the initial selection, so that "42" goes in behind "x=" instead of replacing it.
    e->SetCaret(2);
    EXPECT_TRUE(e->OnKeyDown(kKeyNote, 0));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(nested) << "consumed";
    EXPECT_EQ(std::u16string(e->GetText()), u"x=42");
    SetKeyboardPopup(nullptr);
    EXPECT_TRUE(e->OnKeyDown(kKeyNote, 0)) << "none registered: nothing";
    EXPECT_EQ(std::u16string(e->GetText()), u"x=42");
}

TEST_F(FwTextEdit, ASelectionOverTwoWrappedLines) {
    TextEditControl* e = Editor(u"The quick brown fox jumps over the lazy dog", 150, 80);
    e->framed = 1;
    e->anchor = 4;
    e->SetCaret(4);
    // While extending is set, SetCaret keeps the other end of the selection. Anchor 4 and caret 22
    // cover "quick brown fox ju", which runs over a line break in this box.
    e->extending = 1;
    e->SetCaret(22);
    e->extending = 0;
    e->Draw();
    // The box ends at row 10 + 80 = 90, so the top 100 rows hold all of it.
    EXPECT_TRUE(ScreenMatches("edit-selection", 0, 100));
}

TEST_F(FwTextEdit, FitTextRectShrinksToTheWrappedText) {
    const GuiRect r = FitTextRect({0, 0, 300, 200}, u"ab\ncdef", 1);
    // The longer line sets the width, plus the same 6 pixels that wrapping takes off; the height
    // is one font height per line plus 4.
    EXPECT_EQ(r.width, Width(u"cdef") + 6);
    EXPECT_EQ(r.height, 4 + 2 * GetFontHeightById(1));
}

// The text field's in-place editor, worked through the window as a user would.
class FwFieldEditor : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        field = new TextField({10, 10, 120, 24}, 3, 0, u"old", kFieldHorizontal | kFieldFocusable | kFieldEditable,
                              &base.canvas);
        base.AddControl(field);
        // The field has id 3; with the focus on it, the posted keys reach it through the window.
        base.SetFocus(3);
    }
    TextField* field = nullptr;
};

TEST_F(FwFieldEditor, EnterCommitsThroughTheHandlersAndEscKeepsTheOldText) {
    struct Seen {
        int calls = 0;
        bool reject = false;
    };
    // The plus turns the lambda into a plain function pointer. It can capture nothing, so its
    // state comes in through the context.
    auto handler = +[](void* context, TextField*, FieldChange* change) {
        auto* seen = static_cast<Seen*>(context);
        ++seen->calls;
        change->reject = seen->reject;
    };
    const struct {
        const char* name;
        bool reject;
        uint16_t closeKey;
        int calls;
        const char16_t* want;
    } cases[] = {
        {"Enter commits", false, kKeyEnter, 1, u"new"},
        {"a rejecting handler keeps the old text", true, kKeyEnter, 1, u"old"},
        {"Esc calls no handler", false, kKeyEsc, 0, u"old"},
    };
    for (const auto& c : cases) {
        // The first case leaves "new" in the field, so the starting text is set again.
        field->SetText(u"old");
        // The handler of the previous turn points at a Seen that no longer exists, so it must go
        // before another edit is offered.
        field->changeHandlers.clear();
        Seen seen;
        seen.reject = c.reject;
        field->AddChangeHandler(handler, &seen);
        // Events are merely queued up to PumpEvents, which then runs the whole edit in order:
        // Enter opens the editor with its text selected, the letters replace "old", and the last
        // key closes it.
        Press(kKeyEnter);
        for (char16_t ch : std::u16string(u"new")) Post(kEventCharacter, ch);
        Press(c.closeKey);
        App().PumpEvents();
        // One call for three typed letters: the handlers are asked on commit, not per character.
        EXPECT_EQ(seen.calls, c.calls) << c.name;
        EXPECT_EQ(std::u16string(field->GetText()), c.want) << c.name;
        EXPECT_EQ(field->editor, nullptr) << c.name;
        EXPECT_EQ(field->state, kStateFocused) << c.name;
        EXPECT_EQ(GetActiveTextEdit(), nullptr) << c.name;
    }
}

}  // namespace
