// The calculator application: typing and committing formulas, the data chooser, the bracketed reference
// deleted at once, and the window's look.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/ui/app.h"
#include "fw/ui/calculator_app.h"
#include "fw/ui/list_popup.h"
#include "platform/context.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

struct FreshContext {
    platform::ProcessContext context;
};

class FwCalculatorApp : public FreshContext, public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        RegisterCalculatorApp();
        window = App().CreateAppWindow(kAppCalculator);
        ASSERT_NE(window, nullptr);
        window->Show();
        App().PumpEvents();
        editor = dynamic_cast<CalculatorEditor*>(window->children.FindById(kCalculatorEditorId));
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        UiTest::TearDown();
        delete window;
        LoggerCalculation::DeleteAll();
    }
    static void Type(const std::u16string& s) {
        for (char16_t c : s) Post(kEventCharacter, uint16_t(c));
        App().PumpEvents();
    }
    std::u16string Text() const { return editor->GetText(); }

    GuiWindow* window = nullptr;
    CalculatorEditor* editor = nullptr;
};

TEST_F(FwCalculatorApp, EqualsCommitsTheLine) {
    Type(u"2+3=");
    EXPECT_EQ(Text(), u"2+3 = 5.000000\n");
    EXPECT_EQ(editor->CurrentLine(), 1) << "the caret goes to the next line";
    ASSERT_EQ(LoggerCalculation::Formulas().size(), 1u);

    Type(u"y=");
    EXPECT_EQ(Text(), u"2+3 = 5.000000\ny = \n");
    EXPECT_EQ(editor->CurrentLine(), 1) << "an empty formula keeps the caret on its line";
    fw::WString message;
    LoggerCalculation::Formulas()[1]->GetMessage(message);
    EXPECT_EQ(std::u16string(message.c_str()), u"This calculation has no expression.");
    EXPECT_TRUE(ScreenMatches("calculator_message"));
}

TEST_F(FwCalculatorApp, TheDataChooserInsertsAReferenceThatBackspaceRemovesWhole) {
    // Cancelled: nothing inserted.
    host.onIdle = [] {
        if (!dynamic_cast<PopupMenuWindow*>(CurrentWindow())) return true;
        Press(kKeyEsc);
        return false;
    };
    Post(kEventCharacter, u'2');
    Post(kEventCharacter, u'*');
    Post(kEventCharacter, u'[');
    App().RunEventLoopFor(50);
    EXPECT_EQ(Text(), u"2*");

    // The Time row, the last of the list without columns.
    host.onIdle = [] {
        if (!dynamic_cast<PopupMenuWindow*>(CurrentWindow())) return true;
        Press(kKeyEnter);
        return false;
    };
    Post(kEventCharacter, u'[');
    App().RunEventLoopFor(50);
    EXPECT_EQ(Text(), u"2*[Time (s)]");
    Press(kKeyBackspace);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"2*");
    Press(kKeyBackspace);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"2");
}

TEST_F(FwCalculatorApp, LeavingALineCommitsItAndEscDropsTheTypedChanges) {
    Type(u"4*2=");
    Type(u"7+1");
    Press(kKeyUp);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"4*2 = 8.000000\n7+1 = 8.000000\n") << "leaving a typed line commits it";
    Press(kKeyEsc);
    App().PumpEvents();
    EXPECT_EQ(LoggerCalculation::Formulas().size(), 2u);

    Type(u"9");
    Press(kKeyEsc);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"4*2 = 8.000000\n7+1 = 8.000000\n") << "the typed 9 dropped";
}

TEST_F(FwCalculatorApp, DeletingFormulasLeavesOneEmptyLine) {
    Type(u"1+1=");
    Press(kKeyUp);
    App().PumpEvents();
    ASSERT_EQ(editor->CurrentLine(), 0);
    window->OnMenuCommand(6, false);  // Delete Expression
    EXPECT_TRUE(LoggerCalculation::Formulas().empty());
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(editor->lineTable.size(), 1u);

    Type(u"5-2=");
    Press(kKeyUp);
    App().PumpEvents();
    window->OnMenuCommand(5, false);  // Clear Expression empties the line
    EXPECT_EQ(Text(), u"\n");
    Press(kKeyBackspace);  // on the empty line: the formula goes
    App().PumpEvents();
    EXPECT_TRUE(LoggerCalculation::Formulas().empty());
}

TEST_F(FwCalculatorApp, TheFunctionsPopupInsertsTheButtonsText) {
    const struct {
        const char* name;
        int pages;   // "More..." presses
        int button;  // 0: Esc
        std::u16string text;
        int caret;
    } cases[] = {
        {"sin() with the caret inside", 0, 1, u"sin()", 4},
        {"a model on the second page", 1, 13, u" y = 2 x + 3", 12},
        {"an empty button inserts nothing", 2, 12, u"", 0},
        {"the third page comes round to the first", 3, 4, u"^", 1},
        {"Esc", 0, 0, u"", 0},
    };
    for (const auto& c : cases) {
        host.onIdle = [&] {
            GuiWindow* w = CurrentWindow();
            if (w == window) return true;
            if (c.pages == 0 && c.button == 1) EXPECT_TRUE(ScreenMatches("calculator_functions"));
            EXPECT_EQ(window->menu->FindItem(1)->text, u"More...");
            EXPECT_EQ(App().inactivityTimeout, 15000u);
            for (int i = 0; i < c.pages; ++i) Post(kEventMenuCommand, 1);
            if (c.button)
                Post(kEventCommand, uint16_t(1000 + c.button));
            else
                Press(kKeyEsc);
            return false;
        };
        window->OnMenuCommand(1, false);
        EXPECT_EQ(CurrentWindow(), window) << c.name;
        EXPECT_EQ(Text(), c.text) << c.name;
        EXPECT_EQ(editor->CaretPosition(), c.caret) << c.name;
        EXPECT_EQ(window->menu->FindItem(1)->text, u"Functions") << c.name;
        window->OnMenuCommand(5, false);  // Clear Expression
    }
}

// Records what the calculator asks of its graph.
struct GraphCalls {
    std::vector<GuiRect> layouts;
    std::vector<LoggerCalculation*> plotted;
    int alive = 0;
};
GraphCalls& Calls() {
    static GraphCalls calls;
    return calls;
}
class RecordingGraph : public CalculatorGraph {
public:
    RecordingGraph() { ++Calls().alive; }
    ~RecordingGraph() override { --Calls().alive; }
    void Layout(const GuiRect& r) override { Calls().layouts.push_back(r); }
    void Plot(LoggerCalculation* f) override { Calls().plotted.push_back(f); }
    void Refresh() override {}
    void OnIdle() override {}
    bool IsBusy() override { return false; }
};

TEST_F(FwCalculatorApp, TheGraphTakesTheLowerPartAndPlotsTheCommittedFormula) {
    Calls() = GraphCalls();
    const int h = GetFontHeightById(kCalculatorFont);
    ASSERT_LE(h, 20);
    const GuiRect without = editor->rect;

    SetCalculatorGraphMaker(nullptr);
    window->OnMenuCommand(3, false);
    EXPECT_EQ(editor->rect.height, without.height) << "no graph application: nothing changes";

    SetCalculatorGraphMaker(
        [](GuiWindow*) -> std::unique_ptr<CalculatorGraph> { return std::make_unique<RecordingGraph>(); });
    Type(u"3*x");
    window->OnMenuCommand(3, false);
    EXPECT_EQ(Calls().alive, 1);
    EXPECT_EQ(editor->rect.height, 3 * h + 4) << "three editor lines";
    ASSERT_FALSE(Calls().layouts.empty());
    const GuiRect g = Calls().layouts.back();
    EXPECT_GE(g.y, 1 + editor->rect.height + GetFontHeightById(1)) << "the status line stays between editor and graph";
    EXPECT_EQ(g.y + g.height, window->client.height);
    ASSERT_GE(LoggerCalculation::Formulas().size(), 1u);  // x, undefined, comes as a model formula
    EXPECT_EQ(Calls().plotted, std::vector<LoggerCalculation*>{LoggerCalculation::Formulas()[0]})
        << "the typed line committed and plotted";
    EXPECT_TRUE(window->saveState);

    window->OnMenuCommand(3, false);
    EXPECT_EQ(Calls().alive, 0);
    EXPECT_EQ(editor->rect.height, without.height);
    EXPECT_FALSE(window->saveState);
    SetCalculatorGraphMaker(nullptr);
}

TEST_F(FwCalculatorApp, RadiansRecompileTheLinesFormula) {
    EXPECT_TRUE(window->menu->FindItem(9)->flags & kItemChecked) << "new formulas count in radians";
    Type(u"sin(90)");
    Press(kKeyEnter);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"sin(90) = 0.893997\n");
    const struct {
        const char* name;
        std::u16string text;
        int32_t mode;
        bool checked;
    } steps[] = {{"to degrees", u"sin(90) = 1.000000\n", 1, false},
                 {"back to radians", u"sin(90) = 0.893997\n", 2, true}};
    for (const auto& step : steps) {
        Press(kKeyUp);
        App().PumpEvents();
        window->OnMenuCommand(9, false);
        EXPECT_EQ(Text(), step.text) << step.name;
        ASSERT_FALSE(LoggerCalculation::Formulas().empty());
        EXPECT_EQ(LoggerCalculation::Formulas()[0]->angleMode(), step.mode) << step.name;
        EXPECT_EQ((window->menu->FindItem(9)->flags & kItemChecked) != 0, step.checked) << step.name;
    }
}

}  // namespace
