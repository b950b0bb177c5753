// The property list worked through the window as a user would: typing into bound rows, stepping between
// limits, range checks with their message, choices, groups, the listeners at the ends, the tree, and the
// looks of a scrolled list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/ui/form_list.h"
#include "fw/ui/text_edit.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Keeps the ids in the order they were told, so a test that compares the whole vector fails on an
// extra or a missing notification as well as on a wrong id.
struct Observer : FormObserver {
    std::vector<uint16_t> told;
    void OnFormItemChanged(uint16_t id) override { told.push_back(id); }
};

const FormChoice kOffOn[] = {{u"Off", 0, 0}, {u"On", 0, 1}, {u"", 0, 0}};
// The entry after the empty text lies behind the end mark. A reader that went by the array's
// length would take six choices instead of four.
const FormChoice kRates[] = {{u"1 Hz", 0, 1},     {u"10 Hz", 0, 10}, {u"100 Hz", 0, 100},
                             {u"1 kHz", 0, 1000}, {u"", 0, 0},       {u"never read", 0, 5}};

class FwFormList : public fwtest::UiTest {
protected:
    // The focus is set last, once the control with id 40 is in the window, so that the keys and
    // characters posted by the helpers reach the list.
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        list = new FormList({0, 0, 320, 200}, 40, u"", &observer, &base.canvas);
        base.AddControl(list);
        base.SetFocus(40);
    }
    // With lo and hi both left at 0 the row has no limits and is typed into; a real range makes it
    // a stepper. The row writes through v, so the variable must live as long as input can still
    // reach the row.
    FormItem* Integer(uint16_t id, const char16_t* label, int32_t* v, const FormChoice* choices = nullptr,
                      int32_t lo = 0, int32_t hi = 0, int32_t step = 0, bool mult = false) {
        auto* row = new FormItem(id, label);
        row->BindInteger(v, choices, lo, hi, step, mult);
        return row;
    }
    void Keys(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) Press(k);
        App().PumpEvents();
    }
    // Sends character events rather than key presses. An open editor takes them as text, while a
    // limited row takes +, -, * and / as steps without any editor.
    void Type(const char16_t* s) {
        for (; *s; ++s) Post(kEventCharacter, uint16_t(*s));
        App().PumpEvents();
    }
    Observer observer;
    FormList* list = nullptr;
};

TEST_F(FwFormList, TypingIntoAPlainIntegerRowStoresIt) {
    int32_t v = 5;
    FormItem* row = Integer(1, u"Samples", &v);
    list->AddItem(row);
    EXPECT_EQ(row->control->styleBit2, 1) << "editable";
    EXPECT_EQ(row->limits, 0);
    // The first Enter opens the editor and the second one stores. The typed text replaces the old
    // 5, which is why the result is 12 and not 512.
    Keys({kKeyEnter});
    ASSERT_NE(row->control->editor, nullptr);
    Type(u"12");
    Keys({kKeyEnter});
    EXPECT_EQ(v, 12);
    EXPECT_EQ(std::u16string(row->control->GetText()), u"12");
    // One entry only: typing the two digits tells the observer nothing, the store does.
    EXPECT_EQ(observer.told, std::vector<uint16_t>{1});
}

// A step past a limit ends on the limit: 8 + 4 = 12 gives 10, and 50 * 10 = 500 gives 100. On a
// multiplicative row the step is the factor, so 50 / 10 gives 5.
TEST_F(FwFormList, SteppingStaysWithinTheLimits) {
    const struct {
        const char* name;
        int32_t lo, hi, step, start;
        bool mult;
        std::u16string typed;
        int32_t want;
    } cases[] = {
        {"+ at the maximum does nothing", 1, 10, 1, 10, false, u"+", 10},
        {"- below the maximum", 1, 10, 1, 10, false, u"-", 9},
        {"- at the minimum does nothing", 1, 10, 1, 1, false, u"-", 1},
        {"+ is clamped to the maximum", 1, 10, 4, 8, false, u"+", 10},
        {"* on a multiplicative row", 1, 100, 10, 5, true, u"*", 50},
        {"* is clamped", 1, 100, 10, 50, true, u"*", 100},
        {"/ on a multiplicative row", 1, 100, 10, 50, true, u"/", 5},
        {"* and / only on multiplicative rows", 1, 100, 10, 50, false, u"*/", 50},
    };
    for (const auto& c : cases) {
        // The row of the previous case is bound to a v that ended with its iteration, so it must
        // go before more input comes. The new row is then the only one and takes the characters.
        list->Clear();
        int32_t v = c.start;
        list->AddItem(Integer(2, u"Rate", &v, nullptr, c.lo, c.hi, c.step, c.mult));
        Type(c.typed.c_str());
        EXPECT_EQ(v, c.want) << c.name;
    }
}

TEST_F(FwFormList, EnterUpOnAStepperRowStepsUp) {
    int32_t v = 3;
    FormItem* row = Integer(2, u"Rate", &v, nullptr, 1, 10, 1);
    list->AddItem(row);
    EXPECT_EQ(row->control->styleBit2, 0) << "a limited row is not typed into";
    Keys({kKeyEnter});
    EXPECT_EQ(v, 4);
    EXPECT_EQ(observer.told, std::vector<uint16_t>{2});
}

// The refusal opens a message window that waits for input inside the last Keys call, so only the
// idle callback can read the message and dismiss it.
TEST_F(FwFormList, AValueOutOfRangeIsRefusedWithItsMessage) {
    float v = 5;
    auto* row = new FormItem(3, u"Level");
    FormNumberFormat f;
    f.decimals = 1;
    row->BindFloat(&v, f, 0, 10, 1, false);
    list->AddItem(row);
    std::u16string shown;
    host.onIdle = [&] {
        GuiWindow* w = CurrentWindow();
        // While the base window is still current there is no message yet, so the callback asks to
        // be called again.
        if (w == &base) return true;
        if (auto* box = static_cast<TextEditControl*>(w->children.FindById(100))) shown = box->GetText();
        Press(kKeyEnter);
        return false;
    };
    Keys({kKeyEnter});
    Type(u"20");
    Keys({kKeyEnter});
    // The callback refers to locals of this test, so it is taken out as soon as the message has
    // been dealt with.
    host.onIdle = nullptr;
    // The rejected text appears as it was typed, while the limits are written with the row's own
    // format of one decimal.
    EXPECT_EQ(shown, u"20 is invalid. The valid range is 0.0 to 10.0");
    // A refused entry leaves the bound value alone, and the field goes back to showing it instead
    // of the typed 20.
    EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(std::u16string(row->control->GetText()), u"5.0");
}

// The number of choices decides what Enter does: with two it switches to the other one at once,
// with more it opens a popup to pick from.
TEST_F(FwFormList, ChoicesToggleOrOpenAList) {
    int32_t power = 0, rate = 10;
    FormItem* toggle = Integer(4, u"Power", &power, kOffOn);
    FormItem* rates = Integer(5, u"Rate", &rate, kRates);
    list->AddItem(toggle);
    list->AddItem(rates);
    EXPECT_EQ(toggle->control->variant, 4) << "a drop-down";
    EXPECT_EQ(toggle->control->styleBit2, 0) << "never editable";
    EXPECT_EQ(rates->choices.size(), 4u) << "read to the first empty text";
    EXPECT_EQ(std::u16string(rates->control->GetText()), u"10 Hz");
    Keys({kKeyEnter});
    EXPECT_EQ(power, 1);
    EXPECT_EQ(std::u16string(toggle->control->GetText()), u"On");
    Keys({kKeyEnter});
    EXPECT_EQ(power, 0);
    // More than two: a list popup; the digit 4 picks the fourth entry.
    Keys({kKeyDown});
    // Set before Enter is pressed, because the popup waits for its input inside that Keys call and
    // nothing after the call could answer it.
    host.onIdle = [] {
        Post(kEventCharacter, u'4');
        return false;
    };
    Keys({kKeyEnter});
    host.onIdle = nullptr;
    EXPECT_EQ(rate, 1000);
    EXPECT_EQ(observer.told, (std::vector<uint16_t>{4, 4, 5}));
    // Limits keep only the choices up to the first value above the maximum.
    rates->SetChoices(kRates, 1, 100);
    // 1, 10 and 100 stay; 1000 is the first value above 100 and ends the list.
    EXPECT_EQ(rates->choices.size(), 3u);
}

// The codes heard are 0 for Up on the first row, 2 for Left, 3 for Right and 1 for Down on the
// last row. Only code 2 is marked handled, which is why Left returns true and Right false; Up
// returns true at the top even though the listener did not handle it.
TEST_F(FwFormList, ListenersHearTheEndsAndTheSides) {
    std::vector<int> heard;
    list->AddListener(
        [](void* context, FormList*, FormListEvent* e) {
            static_cast<std::vector<int>*>(context)->push_back(e->code);
            e->handled = e->code == 2;
        },
        &heard);
    int32_t a = 0, b = 0;
    list->AddItem(Integer(1, u"A", &a));
    list->AddItem(Integer(2, u"B", &b));
    EXPECT_TRUE(list->OnKeyDown(kKeyUp, 0));
    // The release matters: without it the key stays pending and the next key-down is swallowed.
    list->OnKeyUp(kKeyUp);
    EXPECT_EQ(list->selectedRow, 0);
    EXPECT_TRUE(list->OnKeyDown(kKeyLeft, 0)) << "a listener handled Left";
    list->OnKeyUp(kKeyLeft);
    EXPECT_FALSE(list->OnKeyDown(kKeyRight, 0));
    list->OnKeyUp(kKeyRight);
    // The first Down moves from row 0 to row 1 and tells the listener nothing; the second meets
    // the end and is heard as 1.
    Keys({kKeyDown, kKeyDown});
    EXPECT_EQ(list->selectedRow, 1);
    EXPECT_EQ(heard, (std::vector<int>{0, 2, 3, 1}));
    // A key-down while another is pending is swallowed.
    list->OnKeyDown(kKeyUp, 0);
    list->OnKeyDown(kKeyDown, 0);
    // Up went from row 1 to row 0. Had the Down been taken too, the selection would be back on row
    // 1.
    EXPECT_EQ(list->selectedRow, 0);
}

TEST_F(FwFormList, AGroupTogglesOnEnterAndOnATap) {
    auto* group = new FormItem(10, u"Sensor");
    int32_t a = 0, b = 0, c = 0;
    group->AddChild(Integer(11, u"Gain", &a));
    group->AddChild(Integer(12, u"Offset", &b));
    list->AddItem(group);
    list->AddItem(Integer(13, u"After", &c));
    EXPECT_EQ(group->kind, kRowGroup);
    // The root counts as a row of its own: index 0 is the root, 1 the group, 2 Gain, 3 Offset and
    // 4 After. Depth counts from the root as 1, so a group's child is at 3.
    EXPECT_EQ(list->root->GetRowCount(), 5);
    EXPECT_EQ(group->children[1]->Depth(), 3);
    EXPECT_EQ(list->root->RowAt(3)->id, 12);
    EXPECT_EQ(list->root->RowAt(4)->id, 13);
    EXPECT_EQ(list->FindItem(12), group->children[1]);
    Keys({kKeyEnter});
    EXPECT_EQ(group->expanded, 0);
    EXPECT_EQ(list->root->RowAt(2)->id, 13) << "the group's rows are hidden";
    Tap(20, 5);
    App().PumpEvents();
    EXPECT_EQ(group->expanded, 1);
}

TEST_F(FwFormList, ATextRowKeepsWithinItsBuffer) {
    char16_t buffer[6] = u"ab";
    // A guard just behind the five characters the row is told about; it changes if the row writes
    // one too far.
    buffer[5] = u'#';
    auto* row = new FormItem(6, u"Name");
    row->BindText(buffer, 5);
    list->AddItem(row);
    Keys({kKeyEnter});
    Type(u"abcdefgh");
    Keys({kKeyEnter});
    EXPECT_EQ(std::u16string(buffer), u"abcd") << "cut to four characters and the NUL";
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(std::u16string(row->control->GetText()), u"abcd");
}

TEST_F(FwFormList, DefaultStylesAndThePlusSign) {
    int32_t v = 7;
    const struct {
        const char* name;
        const FormChoice* choices;
        int32_t lo, hi;
        uint16_t options;
        uint16_t wantStyle;  // bits 1, 2, 3, 4 of the field
        const char16_t* text;
    } cases[] = {
        {"limits: right-aligned, not editable", nullptr, 1, 10, 0, 0x1A, u"7"},
        {"negative minimum: a plus sign", nullptr, -10, 10, 0, 0x1A, u"+7"},
        {"plain: editable", nullptr, 0, 0, 0, 0x1E, u"7"},
        {"options without bit 7: no plus sign", nullptr, -10, 10, 0x1A, 0x1A, u"7"},
    };
    for (const auto& c : cases) {
        // Options of 0 let the binding choose the style, as the first three cases show. Other
        // options are taken as given, so the last case has no plus sign in spite of its negative
        // minimum.
        FormItem row(1, u"X", 0, c.options);
        row.BindInteger(&v, c.choices, c.lo, c.hi, 1, false);
        const TextField& f = *row.control;
        // Packs the flags back into their bit positions: 0x1A is bits 1, 3 and 4, and 0x1E adds
        // bit 2, the editable one.
        const uint16_t bits = uint16_t(f.styleBit1 << 1 | f.styleBit2 << 2 | f.focusable << 3 | f.styleBit4 << 4);
        EXPECT_EQ(bits, c.wantStyle) << c.name;
        EXPECT_EQ(std::u16string(f.GetText()), c.text) << c.name;
    }
}

TEST_F(FwFormList, LooksOfAScrolledListWithAGroupAChoiceAndAStepper) {
    static int32_t values[12] = {};
    static char16_t name[32] = u"Run 1";
    // Two rows, the group with a choice and a stepper row, a text row and more rows below.
    for (uint16_t i = 0; i < 2; ++i) {
        // The first two values belong to the group's rows, so row i uses values[2 + i]; the last
        // row, i = 7, uses index 9 of 12.
        values[2 + i] = i * 10;
        const std::u16string label = u"Row " + std::u16string(1, char16_t(u'A' + i));
        list->AddItem(Integer(uint16_t(10 + i), label.c_str(), &values[2 + i]));
    }
    auto* group = new FormItem(1, u"Sensor");
    group->AddChild(Integer(2, u"Power", &values[0], kOffOn));
    values[1] = 5;
    group->AddChild(Integer(3, u"Gain", &values[1], nullptr, 1, 10, 1));
    list->AddItem(group);
    auto* text = new FormItem(4, u"Name");
    text->BindText(name, 32);
    list->AddItem(text);
    for (uint16_t i = 2; i < 8; ++i) {
        values[2 + i] = i * 10;
        const std::u16string label = u"Row " + std::u16string(1, char16_t(u'A' + i));
        list->AddItem(Integer(uint16_t(10 + i), label.c_str(), &values[2 + i]));
    }
    list->SetRect({0, 0, 320, 110});
    list->firstRow = 1;
    // Rows count from 0 without the root: Row A, Row B, Sensor, Power, Gain. Row 4 is therefore
    // the stepper inside the group.
    list->SelectRow(4, false);
    // Blanks the screen first, so the picture holds only what this one Draw paints.
    std::memset(FrameBuffer(), 0, kLcdBytes);
    list->Draw();
    EXPECT_TRUE(ScreenMatches("form-list", 0, 120));
}

}  // namespace
