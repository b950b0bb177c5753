// The calculator application: typing and committing formulas, the data chooser, the bracketed reference
// deleted at once, and the window's look.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/platform/disks.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/calculator_app.h"
#include "fw/ui/list_popup.h"
#include "platform/context.h"
#include "record_io.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

struct FreshContext {
    platform::ProcessContext context;
};

class FwCalculatorApp : public FreshContext, public fwtest::UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateRamDisk());  // records are written through temporary files
        RamDisk()->Format();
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

// Enter commits the line and the caret goes to the next one, and both stay in view however many formulas
// the list holds: the editor showed its first lines again after each commit, so once the list was longer
// than the editor the expression just entered went out of sight as Enter was pressed.
TEST_F(FwCalculatorApp, TheLineJustEnteredStaysInView) {
    const int shown = editor->linesPerPage;
    ASSERT_GT(shown, 2);
    for (int n = 1; n <= shown + 3; ++n) {
        SCOPED_TRACE(n);
        const std::string digits = std::to_string(n);
        const std::u16string expression = std::u16string(digits.begin(), digits.end()) + u"+1";
        Type(expression);
        Press(kKeyEnter);
        App().PumpEvents();
        ASSERT_EQ(LoggerCalculation::Formulas().size(), size_t(n));
        const int committed = n - 1, caret = editor->CurrentLine();
        EXPECT_EQ(caret, n);
        EXPECT_LE(editor->topLine, committed) << "the line entered is above the view";
        EXPECT_LT(caret, editor->topLine + editor->linesPerPage) << "the caret's line is below the view";
    }
    EXPECT_TRUE(ScreenMatches("calculator_long_list"));
}

// Keys of the keypad that wait in the queue together (the firmware was busy while they were pressed): each
// key's character reaches the editor before the keys pressed after it, so Enter commits the whole expression.
// The characters went behind the waiting keys: Enter committed "2+" and the "3" came on the next line.
TEST_F(FwCalculatorApp, KeypadKeysWaitingTogetherCommitTheWholeExpression) {
    for (uint16_t key : {uint16_t(kKeyDigit0 + 2), uint16_t(kKeyPlus), uint16_t(kKeyDigit0 + 3), uint16_t(kKeyEnter)})
        Press(key);
    App().PumpEvents();
    ASSERT_EQ(LoggerCalculation::Formulas().size(), 1u);
    EXPECT_EQ(Text(), u"2+3 = 5.000000\n");
    EXPECT_EQ(editor->CurrentLine(), 1);
}

// A pause while typing drops nothing: the editor keeps the focus, so no Esc comes after 15 s without keys
// (it took the focus away, and Esc in the calculator drops the typed changes of the line).
TEST_F(FwCalculatorApp, APauseBeforeEnterKeepsTheTypedExpression) {
    Type(u"2+3");
    Kernel().millisecondCounter += 20000;
    App().OnIdle();
    App().PumpEvents();
    EXPECT_EQ(Text(), u"2+3");
    Press(kKeyEnter);
    App().PumpEvents();
    ASSERT_EQ(LoggerCalculation::Formulas().size(), 1u);
    EXPECT_EQ(Text(), u"2+3 = 5.000000\n");
    // Esc pressed by the user still drops what was typed.
    Type(u"7*");
    Press(kKeyEsc);
    App().PumpEvents();
    EXPECT_EQ(Text(), u"2+3 = 5.000000\n");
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
            if (c.pages == 0 && c.button == 1) {
                EXPECT_TRUE(ScreenMatches("calculator_functions"));
            }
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

TEST_F(FwCalculatorApp, InsertExpressionAndDataProperties) {
    Type(u"1+1=");
    Type(u"2+2=");
    Press(kKeyUp);
    App().PumpEvents();
    ASSERT_EQ(editor->CurrentLine(), 1) << "Up from the empty last line reaches the line above it";
    window->OnMenuCommand(9, false);  // Radians off for 2+2, which is committed again
    Press(kKeyUp);
    App().PumpEvents();
    ASSERT_EQ(editor->CurrentLine(), 1);
    window->OnMenuCommand(7, false);  // Insert Expression, in the mode of the line it stands before
    ASSERT_EQ(LoggerCalculation::Formulas().size(), 3u);
    EXPECT_EQ(Text(), u"1+1 = 2.000000\n\n2+2 = 4.000000\n") << "an empty line before the current one";
    EXPECT_EQ(editor->CurrentLine(), 1);
    LoggerCalculation* inserted = LoggerCalculation::Formulas()[1];
    EXPECT_TRUE(inserted->GetExpression().IsEmpty());
    EXPECT_EQ(inserted->angleMode(), 1);

    // Data Properties... runs the registered dialog on the line's formula; only OK refreshes the editor.
    Type(u"3*3=");
    Press(kKeyUp);
    App().PumpEvents();
    ASSERT_EQ(editor->CurrentLine(), 1);
    const struct {
        const char* name;
        bool ok;
        std::u16string text;
    } cases[] = {{"cancelled", false, u"1+1 = 2.000000\n3*3 = 9.000000\n2+2 = 4.000000\n"},
                 {"confirmed", true, u"1+1 = 2.000000\nnine = 3*3\n2+2 = 4.000000\n"}};
    for (const auto& c : cases) {
        LoggerDataSource* edited = nullptr;
        const bool ok = c.ok;
        App().runCommands.editDataProperties = [&edited, ok](LoggerDataSource* source) {
            edited = source;
            source->SetName(fw::WString(u"nine"));
            return ok;
        };
        window->OnMenuCommand(10, false);
        EXPECT_EQ(edited, LoggerCalculation::Formulas()[1]) << c.name;
        EXPECT_EQ(Text(), c.text) << c.name;
    }
    App().runCommands.editDataProperties = nullptr;
}

// A measurement that, like a sensor's, lists itself and its linked columns (other units).
class LinkedColumn : public UserDataSource {
public:
    std::vector<LoggerDataSource*> linked;
    bool ListLinkedSources(uint16_t column, GuiStringList& list) override {
        if (column != 1) return false;
        for (LoggerDataSource* s : linked) list.AddRow(s->GetName().c_str(), 0, reinterpret_cast<intptr_t>(s));
        return list.GetCount() > 0;
    }
};

void Name(LoggerDataSource& column, const char16_t* name, const char16_t* units) {
    column.SetName(fw::WString(name));
    column.SetUnits(fw::WString(units));
}

TEST_F(FwCalculatorApp, ALinkedMeasurementIsPickedFromASecondList) {
    LinkedColumn position, alone;
    UserDataSource centimetres;
    Name(position, u"Position", u"m");
    Name(centimetres, u"Position", u"cm");
    position.linked = {&position, &centimetres};
    alone.SetName(fw::WString(u"Angle"));
    alone.linked = {&alone};
    App().sensorListing.addRows = [&](GuiStringList& list) {
        list.AddRow(u"Position", 1020, reinterpret_cast<intptr_t>(&position));
        list.AddRow(u"Angle", 1020, reinterpret_cast<intptr_t>(&alone));
    };
    const struct {
        const char* name;
        std::vector<std::vector<uint16_t>> keys;  // per list, in order of opening
        int lists;
        std::u16string text;
    } cases[] = {
        {"the second linked column", {{kKeyEnter}, {kKeyDown, kKeyEnter}}, 2, u"[Position (cm)]"},
        {"the first one", {{kKeyEnter}, {kKeyEnter}}, 2, u"[Position (m)]"},
        {"the second list cancelled", {{kKeyEnter}, {kKeyEsc}}, 2, u""},
        {"a single linked column asks no more", {{kKeyDown, kKeyEnter}}, 1, u"[Angle]"},
    };
    for (const auto& c : cases) {
        int opened = 0;
        host.onIdle = [&] {
            auto* popup = dynamic_cast<PopupMenuWindow*>(CurrentWindow());
            if (!popup || size_t(opened) >= c.keys.size()) return true;
            for (uint16_t k : c.keys[size_t(opened)]) Press(k);
            ++opened;
            return size_t(opened) < c.keys.size();
        };
        Post(kEventCharacter, u'[');
        App().RunEventLoopFor(50);
        EXPECT_EQ(opened, c.lists) << c.name;
        EXPECT_EQ(Text(), c.text) << c.name;
        EXPECT_FALSE(window->menu->FindItem(2)->flags & kItemHighlighted) << c.name;
        window->OnMenuCommand(5, false);  // Clear Expression
    }
    App().sensorListing.addRows = nullptr;
}

// A measurement recorded in one unit whose linked list starts with another: the second list stands on the
// recorded one, so Enter inserts it in its own unit; what is typed next follows the reference, also when the
// second list was cancelled.
TEST_F(FwCalculatorApp, TheDataChooserKeepsTheRecordedUnitAndTypingGoesOn) {
    LinkedColumn celsius;
    UserDataSource fahrenheit;
    Name(celsius, u"Temperature", u"°C");
    Name(fahrenheit, u"Temperature", u"°F");
    celsius.linked = {&fahrenheit, &celsius};
    App().sensorListing.addRows = [&](GuiStringList& list) {
        list.AddRow(u"Temperature", 1020, reinterpret_cast<intptr_t>(&celsius));
    };
    const struct {
        const char* name;
        uint16_t second;  // the key that ends the second list
        std::u16string text;
    } cases[] = {
        {"Enter", kKeyEnter, u"f = [Temperature (°C)]*9/5+32"},
        {"cancelled", kKeyEsc, u"f = *9/5+32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(u"f=");
        ASSERT_EQ(Text(), u"f = \n");
        int opened = 0;
        std::vector<std::u16string> rows;
        host.onIdle = [&] {
            auto* popup = dynamic_cast<PopupMenuWindow*>(CurrentWindow());
            if (!popup || opened >= 2) return true;
            if (++opened == 2) {
                for (int i = 0; i < popup->list->GetCount(); ++i) rows.push_back(popup->list->GetRowText(i));
                Press(c.second);
            } else {
                Press(kKeyEnter);
            }
            return opened < 2;
        };
        Post(kEventCharacter, u'[');
        App().RunEventLoopFor(50);
        host.onIdle = nullptr;
        EXPECT_EQ(opened, 2);
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"Temperature (°F)", u"Temperature (°C)"}))
            << "the rows name their units";
        Type(u"*9/5+32");
        EXPECT_EQ(Text(), c.text + u"\n");
        window->OnMenuCommand(6, false);  // Delete Expression
    }
    App().sensorListing.addRows = nullptr;
}

TEST_F(FwCalculatorApp, TheStateRecordKeepsTheGraph) {
    Calls() = GraphCalls();
    SetCalculatorGraphMaker(
        [](GuiWindow*) -> std::unique_ptr<CalculatorGraph> { return std::make_unique<RecordingGraph>(); });
    struct Case {
        const char* name;
        bool graph;
        std::function<void(RecordSink&)> want;
    };
    const Case cases[] = {
        {"without graph", false, [](RecordSink& w) { w.GetStore()->WriteBool(0, false); }},
        {"with graph", true,
         [](RecordSink& w) {
             w.GetStore()->WriteBool(0, true);
             RecordSink view;  // the view's own record, nested after the marker -100 = 1
             w.WriteNested(1, view);
         }},
    };
    for (const Case& c : cases) {
        if ((window->saveState != 0) != c.graph) window->OnMenuCommand(3, false);
        ASSERT_EQ(Calls().alive, c.graph ? 1 : 0) << c.name;
        window->modified = 1;
        RecordSink sink;
        EXPECT_EQ(window->SaveState(sink), 0) << c.name;
        EXPECT_FALSE(window->modified) << c.name;
        RecordSink want;
        c.want(want);
        const std::vector<uint8_t> bytes = fwtest::StoreBytes(sink.GetStore());
        EXPECT_EQ(bytes, fwtest::StoreBytes(want.GetStore())) << c.name;

        // Read back into a window in the other state: the graph comes or goes with the record.
        window->OnMenuCommand(3, false);
        fwtest::RecordReader reader(bytes);
        EXPECT_EQ(window->LoadState(reader.sink), 0) << c.name;
        EXPECT_EQ(Calls().alive, c.graph ? 1 : 0) << c.name;
        EXPECT_EQ(window->saveState != 0, c.graph) << c.name;
        EXPECT_EQ((window->menu->FindItem(3)->flags & kItemChecked) != 0, c.graph) << c.name;
        const int h = GetFontHeightById(kCalculatorFont);
        if (c.graph) {
            EXPECT_EQ(editor->rect.height, 3 * h + 4) << c.name;
        }
    }

    // A record without the flag (an older file) reads as no graph.
    fwtest::RecordReader empty(fwtest::StoreBytes(RecordSink().GetStore()));
    EXPECT_EQ(window->LoadState(empty.sink), 0);
    EXPECT_EQ(Calls().alive, 0);
    SetCalculatorGraphMaker(nullptr);
}

TEST_F(FwCalculatorApp, TheExperimentCarriesTheCalculatorsState) {
    SetCalculatorGraphMaker(
        [](GuiWindow*) -> std::unique_ptr<CalculatorGraph> { return std::make_unique<RecordingGraph>(); });
    Calls() = GraphCalls();
    LoggerApp& app = App();
    GuiWindow* kept = app.EnsureKeptWindow(kAppCalculator);
    ASSERT_NE(kept, nullptr);
    const auto saved = [&] {
        RecordSink sink;
        EXPECT_EQ(app.WriteExperiment(sink), 0);
        return fwtest::StoreBytes(sink.GetStore());
    };
    const auto hasRecord = [](const std::vector<uint8_t>& bytes) {
        fwtest::RecordReader reader(bytes);
        std::unique_ptr<FirmwareTaggedFile> child;
        return reader.record.ReadRecord(10, &child) == 0 && child;
    };
    EXPECT_FALSE(hasRecord(saved())) << "no state without the save-state flag";

    kept->OnMenuCommand(3, false);  // the graph shown sets the flag
    const std::vector<uint8_t> withGraph = saved();
    EXPECT_TRUE(hasRecord(withGraph));

    app.DropKeptWindows();
    ASSERT_EQ(app.KeptWindow(kAppCalculator), nullptr);
    fwtest::RecordReader reader(withGraph);
    EXPECT_EQ(app.ReadExperiment(reader.sink), 0);
    GuiWindow* reopened = app.KeptWindow(kAppCalculator);
    ASSERT_NE(reopened, nullptr) << "the window is made to read its record";
    EXPECT_TRUE(reopened->saveState);
    EXPECT_EQ(Calls().alive, 1);
    app.DropKeptWindows();
    SetCalculatorGraphMaker(nullptr);
}

TEST_F(FwCalculatorApp, PrintSendsTheScreenAcrossAPage) {
    Type(u"2+3=");
    std::vector<std::vector<uint8_t>> shown;
    host.preview = [&](const uint8_t* page) {
        const int w = page[0] | page[1] << 8, h = page[2] | page[3] << 8;
        shown.emplace_back(page, page + 4 + w * h / 4);
        return true;
    };
    // The job's status popup starts on F1.
    host.onIdle = [&] {
        if (CurrentWindow() == window) return false;
        Press(kKeyMenu1);
        return true;
    };
    window->OnMenuCommand(11, false);
    host.preview = nullptr;
    EXPECT_EQ(CurrentWindow(), window);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][0] | shown[0][1] << 8, 960);
    EXPECT_EQ(shown[0][2] | shown[0][3] << 8, 800);
    int inked = 0;
    for (size_t i = 4; i < shown[0].size(); ++i) inked += shown[0][i] != 0;
    EXPECT_GT(inked, 100) << "the calculator's lines and the page's header";
}

}  // namespace

// The face's keys reach the calculator through the tick's key scanner, pressed 300 ms apart: well inside
// the keypad's 1.5 s multi-tap pause, so repeated keys would step through their letters if they cycled.
TEST_F(FwCalculatorApp, NumLockTypesRepeatedDigitsAsDigitsAndOffTheyCycleThroughLetters) {
    const auto typeOnTheFace = [](std::initializer_list<uint16_t> keys) {
        std::atomic<uint32_t>& keyWord = Kernel().inputs.keyWord;
        for (uint16_t key : keys) {
            keyWord = 1u << (key - 1);
            App().RunEventLoopFor(100);
            keyWord = 0;
            App().RunEventLoopFor(200);
        }
        App().RunEventLoopFor(2000);  // past the pause: a pending letter is typed
    };
    ASSERT_TRUE(App().digitsFirst) << "the calculator starts with Num Lock on";
    typeOnTheFace({kKeyDigit0 + 1, kKeyDigit0, kKeyDigit0, kKeyPlus, kKeyDigit0 + 5, kKeyDigit0 + 5});
    EXPECT_EQ(Text(), u"100+55");

    Press(kKeyEsc);  // drops the typed line
    App().PumpEvents();
    window->OnMenuCommand(8, false);  // Num Lock off
    EXPECT_FALSE(App().digitsFirst);
    typeOnTheFace({kKeyDigit0 + 2, kKeyDigit0 + 2, kKeyDigit0 + 3});
    EXPECT_EQ(Text(), u"uw") << "2 twice steps from t to u; 3 starts its own letters";

    Press(kKeyEsc);
    App().PumpEvents();
    window->OnMenuCommand(8, false);  // Num Lock on again
    typeOnTheFace({kKeyDigit0 + 3, kKeyDigit0 + 3});
    EXPECT_EQ(Text(), u"33");
}
