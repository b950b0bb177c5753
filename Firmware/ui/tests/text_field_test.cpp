// Text fields: states, the text flags of each variant and style, keys and presses, and their looks.
#include <gtest/gtest.h>

#include "fw/ui/control.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// The base window is not shown here; tests that need a current window call ShowBase themselves.
class FwTextField : public fwtest::UiTest {
protected:
    TextField* Add(GuiRect r, uint16_t id, int16_t variant, const char16_t* text, uint16_t style) {
        auto* f = new TextField(r, id, variant, text, style, &base.canvas);
        base.AddControl(f);
        return f;
    }
    static int Commands(const std::vector<GuiEvent>& events, uint16_t id) {
        int n = 0;
        // The comparison counts as 1 or 0, so n grows by one for each command event with this id.
        for (const GuiEvent& e : events) n += e.type == kEventCommand && e.code == id;
        return n;
    }
};

constexpr uint16_t kButton = kFieldHorizontal | kFieldFocusable;

TEST_F(FwTextField, SetStateKeepsOnlyZeroToFour) {
    TextField f({0, 0, 10, 10}, 1, 0, u"", 0, nullptr);
    // Values outside the range come first, while the field is still normal, and each must leave it
    // reading as normal.
    for (int32_t s : {5, -1, 100}) {
        f.SetState(s);
        EXPECT_EQ(f.GetState(), kStateNormal) << s;
    }
    for (int32_t s : {0, 1, 2, 3, 4}) {
        f.SetState(s);
        EXPECT_EQ(f.GetState(), s);
    }
    // The cast to uint16_t picks the constructor that takes nothing but an id.
    EXPECT_EQ(GuiControl(uint16_t(3)).state, kStatePlain) << "the id-only control starts plain";
}

TEST_F(FwTextField, TextFlagsByVariantStyleAndState) {
    const struct {
        int16_t variant;
        uint16_t style;
        int32_t state;
        // With variants 0 and 4, plain lacks bit 0x4000 (0x1112 against 0x5112), but variant 2 has
        // it even when plain. Variant 2 carries 0x4 where variant 0 has 0x2, and an editable
        // variant 0 loses the 0x2. kFieldRight adds 0x40, a vertical field 0x400 and variant 4
        // 0x8000.
        uint32_t want;
    } cases[] = {
        {2, kFieldHorizontal, kStateNormal, 0x5114},
        {2, 0, kStatePlain, 0x5514},
        {0, kFieldHorizontal, kStatePlain, 0x1112},
        {0, kFieldHorizontal, kStateNormal, 0x5112},
        {0, kFieldHorizontal | kFieldEditable, kStateFocused, 0x5110},
        {0, 0, kStateNormal, 0x5510},  // vertical: never centred horizontally
        {0, kFieldHorizontal | kFieldEditable | kFieldRight, kStateNormal, 0x5150},
        {4, kFieldHorizontal, kStateNormal, 0xD110},
        {4, kFieldHorizontal | kFieldEditable | kFieldRight, kStatePlain, 0x9150},
    };
    for (const auto& c : cases) {
        // The flags depend on variant, style and state alone, so neither a canvas nor a window is
        // needed.
        TextField f({0, 0, 10, 10}, 1, c.variant, u"", c.style, nullptr);
        f.SetState(c.state);
        EXPECT_EQ(f.TextFlags(), c.want) << "variant " << c.variant << " style " << c.style << " state " << c.state;
    }
}

TEST_F(FwTextField, APressPostsACommandOnlyWhenItsReleaseIsInsideToo) {
    ShowBase();
    TextField* f = Add({10, 10, 60, 20}, 42, 0, u"OK", kButton);
    const struct {
        int16_t upX, upY;
        int commands;
    } cases[] = {{30, 20, 1}, {100, 20, 0}, {30, 31, 0}, {69, 29, 1}};
    // The field covers x 10 to 69 and y 10 to 29. So (69, 29) is its last pixel and still posts,
    // while (30, 31) is just below it and does not.
    for (const auto& c : cases) {
        // Empties the queue so that the count below holds just the commands of this press.
        Drain();
        EXPECT_TRUE(f->OnPointerDown(20, 15, 1));
        EXPECT_EQ(f->state, kStatePressed);
        // A release outside is handled too and puts the field back to focused; it merely posts no
        // command.
        EXPECT_TRUE(f->OnPointerUp(c.upX, c.upY));
        EXPECT_EQ(Commands(Drain(), 42), c.commands) << c.upX << "," << c.upY;
        EXPECT_EQ(f->state, kStateFocused);
        // The stored press point is cleared on release, wherever that happens.
        EXPECT_EQ(f->pressPoint[0], 0);
    }
}

TEST_F(FwTextField, EnterPressesAndReleasePostsTheCommand) {
    ShowBase();
    TextField* dropDown = Add({10, 10, 100, 20}, 7, 4, u"Choice", kButton | kFieldEditable);
    TextField* label = Add({10, 40, 100, 20}, 8, 0, u"Label", kFieldHorizontal);
    Drain();
    EXPECT_TRUE(dropDown->OnKeyDown(kKeyEnter, 0));
    EXPECT_EQ(dropDown->state, kStatePressed);
    // This field is editable as well, but variant 4 takes precedence: the release of Enter posts
    // its command and opens no editor.
    EXPECT_TRUE(dropDown->OnKeyUp(kKeyEnter)) << "a drop-down posts instead of editing";
    EXPECT_EQ(dropDown->state, kStateFocused);
    EXPECT_EQ(Commands(Drain(), 7), 1);
    EXPECT_FALSE(label->OnKeyDown(kKeyEnter, 0)) << "not focusable";
    EXPECT_TRUE(label->OnKeyUp(kKeyEnter)) << "handled, nothing happens";
    // Covers the label's release, since the queue was emptied by the count before it.
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(dropDown->OnKeyUp(kKeyLeft));
    // CurrentWindow returns a reference, so assigning to it takes the window away. The focusable
    // field then refuses both halves of the key.
    CurrentWindow() = nullptr;
    EXPECT_FALSE(dropDown->OnKeyDown(kKeyEnter, 0)) << "no current window";
    EXPECT_FALSE(dropDown->OnKeyUp(kKeyEnter));
}

TEST_F(FwTextField, AnEditableFieldOpensItsEditorInItsEntryMode) {
    ShowBase();
    TextField* number = Add({10, 10, 100, 20}, 1, 0, u"12", kButton | kFieldEditable | kFieldRight | kFieldNoMultiTap);
    TextField* text = Add({10, 40, 100, 20}, 2, 0, u"abc", kButton | kFieldEditable);
    LoggerApp& app = App();
    Drain();
    // The release alone opens the editor, with no key-down before it. The two entry-mode settings
    // follow from the field's style flags.
    EXPECT_TRUE(number->OnKeyUp(kKeyEnter));
    EXPECT_TRUE(app.digitsFirst);
    EXPECT_FALSE(app.multiTapEnabled);
    // The second field opens on the press itself, without waiting for the release, and switches
    // both settings back.
    EXPECT_TRUE(text->OnPointerDown(20, 45, 1));
    EXPECT_FALSE(app.digitsFirst);
    EXPECT_TRUE(app.multiTapEnabled);
    // The checks below go through this pointer, so the test has to stop here if it is null.
    ASSERT_NE(text->editor, nullptr);
    EXPECT_EQ(text->state, kStatePressed);
    EXPECT_EQ(GetActiveTextEdit(), text->editor) << "the last editor opened has the caret";
    EXPECT_EQ(text->editor->anchor, 0) << "the text is selected";
    EXPECT_EQ(text->editor->CaretPosition(), 3);
    // Opening an editor posts no command or other event; the queue was emptied before both were
    // opened.
    EXPECT_TRUE(Drain().empty());
}

TEST_F(FwTextField, ChangeHandlersSeeEveryEditAndMayRejectIt) {
    struct Seen {
        std::vector<std::u16string> texts;
        bool reject = false;
    };
    auto handler = +[](void* context, TextField*, FieldChange* change) {
        auto* seen = static_cast<Seen*>(context);
        seen->texts.push_back(change->text);
        // Sets the flag but does not clear it, so a later handler that accepts cannot undo an
        // earlier rejection.
        if (seen->reject) change->reject = true;
    };
    TextField f({0, 0, 10, 10}, 1, 0, u"old", 0, nullptr);
    Seen a, b, c;
    f.AddChangeHandler(handler, &a);
    EXPECT_EQ(f.changeHandlers.size(), 2u) << "one pair and two free slots after it, one of them taken";
    f.AddChangeHandler(handler, &b);
    EXPECT_EQ(f.changeHandlers.size(), 2u);
    f.AddChangeHandler(handler, &c);
    // Room is made two slots at a time: the first handler gives size 2, the second fills it, the
    // third gives 4. A slot with a null callback is free.
    ASSERT_EQ(f.changeHandlers.size(), 4u);
    EXPECT_EQ(f.changeHandlers[2].context, &c);
    EXPECT_EQ(f.changeHandlers[3].callback, nullptr);

    // The middle handler rejects, which shows both that the text stays "old" and that c, after it,
    // is still asked.
    b.reject = true;
    EXPECT_FALSE(f.OfferChange(u"new"));
    EXPECT_EQ(f.text, u"old");
    EXPECT_EQ(c.texts, (std::vector<std::u16string>{u"new"})) << "every handler is asked";
    b.reject = false;
    // When nobody rejects, OfferChange stores the text itself; the caller need not call SetText.
    EXPECT_TRUE(f.OfferChange(u"newer"));
    EXPECT_EQ(f.text, u"newer");
    EXPECT_EQ(f.handlerCursor, nullptr);
}

TEST_F(FwTextField, AFieldDrawnWithoutACurrentWindowDrawsNothingAndKeepsNoCanvas) {
    TextField f({10, 10, 60, 20}, 1, 0, u"text", kButton, nullptr);
    f.Draw();
    EXPECT_EQ(f.canvas, nullptr);
    // ASSERT stops at the first byte that differs instead of reporting the rest of the screen.
    // UiTest::SetUp zeroed the buffer, and ShowBase has not drawn yet.
    for (int i = 0; i < kLcdBytes; ++i) ASSERT_EQ(FrameBuffer()[i], 0) << i;
    ShowBase();
    f.Draw();
    // With a window current, Draw takes over that window's canvas and keeps it.
    EXPECT_EQ(f.canvas, &base.canvas);
}

TEST_F(FwTextField, LooksOfStatesVariantsAndStyles) {
    ShowBase();
    const struct {
        int16_t variant;
        uint16_t style;
        int32_t state;
        const char16_t* text;
    } looks[] = {
        {0, kFieldHorizontal, kStatePlain, u"Plain"},
        {0, kFieldHorizontal | kFieldGreyText, kStatePlain, u"Grey plain"},
        {0, kButton, kStateNormal, u"Normal"},
        {0, kButton, kStateFocused, u"Focused"},
        {0, kButton, kStatePressed, u"Pressed"},
        {0, kButton | kFieldEditable, kStateNormal, u"Editable"},
        {0, kButton | kFieldEditable | kFieldRight, kStateNormal, u"12.5"},
        {2, kButton, kStateNormal, u"Indented"},
        {4, kButton, kStateNormal, u"Drop-down"},
        {4, kButton, kStateFocused, u"Drop-down"},
    };
    int16_t y = 4;
    uint16_t id = 1;
    for (const auto& l : looks) {
        TextField* f = Add({4, y, 200, 20}, id++, l.variant, l.text, l.style);
        f->SetState(l.state);
        // Fields are 20 high and 22 apart, so the ten rows start at 4 and the last one ends at
        // 222.
        y = int16_t(y + 22);
    }
    // Without kFieldHorizontal the text runs vertically. At x 220 it stands clear of the rows,
    // which end at 204.
    Add({220, 4, 20, 120}, id++, 0, u"Vertical", kFieldFocusable);
    // One draw of the window paints its children, so all looks go into a single golden; a new row
    // changes that image.
    base.Draw();
    EXPECT_TRUE(ScreenMatches("text_fields"));
}

}  // namespace
