// The calculator application: the formula editor's typing rules, the status line and the soft-key menu.
#include "fw/ui/calculator_app.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/choosers.h"
#include "fw/ui/control.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "fw/ui/print_job.h"

namespace fw {

namespace {

constexpr uint16_t kIconNoFormula = 1019, kIconFormulaOk = 1025, kIconFormulaFailed = 1039;
constexpr uint16_t kIconNumLock = 1022, kIconTextEntry = 1055;
constexpr int kAngleDegrees = 1, kAngleRadians = 2;
// The ids must differ across the main menu and its Edit submenu, because the submenu's items are
// later checked and unchecked through the main menu.
enum : uint16_t {
    kMenuFunctions = 1,
    kMenuData = 2,
    kMenuGraph = 3,
    kMenuEdit = 4,
    kMenuClear = 5,
    kMenuDelete = 6,
    kMenuInsert = 7,
    kMenuNumLock = 8,
    kMenuRadians = 9,
    kMenuProperties = 10,
    kMenuPrint = 11,
};

// The state record's tags.
constexpr int16_t kTagGraphShown = 0, kTagGraphView = 1;

// Null until SetCalculatorGraphMaker is called. Without a maker the Graph key does nothing and a
// saved graph is not restored.
CalculatorGraphMaker& GraphMaker() {
    static CalculatorGraphMaker maker = nullptr;
    return maker;
}

WString ValueText(float v) { return WString(double(v), 6, true); }

// A name the calculator accepts before "=": a letter, then letters, digits or "_".
bool IsValidName(const std::u16string& s) {
    // Spaces around the name are allowed but not inside it: " ab " passes, while "a b", "2x" and
    // an empty text do not.
    std::u16string t = s;
    while (!t.empty() && t.back() == u' ') t.pop_back();
    size_t i = 0;
    while (i < t.size() && t[i] == u' ') ++i;
    if (i >= t.size() || !iswalpha(wint_t(t[i]))) return false;
    for (; i < t.size(); ++i)
        if (!iswalnum(wint_t(t[i])) && t[i] != u'_') return false;
    return true;
}

// The function buttons: 3 pages of 16 {key code, label, text inserted when it differs from the label}.
struct FunctionEntry {
    // Handed to EndModal as the popup's answer. Run does not look at it and returns FunctionResult
    // instead.
    uint16_t key;
    const char16_t* label;
    // Null means that the label itself is inserted.
    const char16_t* insert;
};
constexpr int kFunctionPages = 3, kFunctionButtons = 16;
// Four columns of 72 pixels starting at x = 1 put the last button at 217 to 287, which leaves a
// narrow margin within 290.
constexpr int16_t kFunctionsWidth = 290;  // the function chooser's width, from the calculator's left edge
constexpr uint16_t kFirstFunctionButton = 1001;
// Sixteen entries fill a grid of four by four, row by row. An entry with an empty label is a blank
// button, and pressing it closes the popup with no text chosen.
constexpr FunctionEntry kFunctions[kFunctionPages][kFunctionButtons] = {
    {{1021, u"sin()", nullptr},
     {1022, u"cos()", nullptr},
     {1023, u"tan()", nullptr},
     {1024, u"^", nullptr},
     {1025, u"arcsin()", nullptr},
     {1026, u"arccos()", nullptr},
     {1027, u"arctan()", nullptr},
     {1028, u"\u03C0", nullptr},
     {1029, u"^2", nullptr},
     {1030, u"log()", nullptr},
     {1031, u"ln()", nullptr},
     {0, u"()", nullptr},
     {1032, u"sqrt()", nullptr},
     {1033, u"10^", nullptr},
     {1034, u"e^", nullptr},
     {1036, u")", nullptr}},
    {{0, u"x", nullptr},
     {0, u"y", nullptr},
     {0, u"z", nullptr},
     {0, u"m", nullptr},
     {0, u"a", nullptr},
     {0, u"b", nullptr},
     {0, u"c", nullptr},
     {0, u"d", nullptr},
     {0, u"\u03B1", nullptr},
     {0, u"\u03C9", nullptr},
     {0, u"\u03BB", nullptr},
     {0, u"\u03B8", nullptr},
     {0, u"y=2x+3", u" y = 2 x + 3"},
     {0, u"y=x^2", u"y = x ^ 2"},
     {0, u"y=sin(x)", u"y = 4 sin(2x)"},
     {0, u"y=e^x sin(x)", u"y = 5 e^(-0.2 x ) sin(2x)"}},
    {{0, u"limit", u"limit(1,10,)"},
     {0, u"mod", u"mod(,2)"},
     {0, u"abs", u"abs()"},
     {0, u"random", u"random()"},
     {0, u"outstate", u"outputstate(1,1,)"},
     {0, u"outswitch", u"outputswitch(1,)"},
     {0, u"outfreq", u"outputfreq(1,)"},
     {0, u"outvolume", u"outputvolume()"},
     {0, u"<", nullptr},
     {0, u">", nullptr},
     {0, u"inrange", u"inrange(1,10,)"},
     {0, u"", nullptr},
     {0, u"and", u"and(,)"},
     {0, u"or", u"or(,)"},
     {0, u"not", u"not()"},
     {0, u"", nullptr}},
};

// The chosen function's text (emptied when a popup is made).
WString& FunctionResult() {
    static WString result;
    return result;
}

// The function chooser over the calculator's lower part; it borrows the calculator's menu, whose first
// item turns the page.
class FunctionsPopup : public GuiWindow {
public:
    uint16_t page = 0;

    explicit FunctionsPopup(GuiMenu* calculatorMenu) : borrowed_(calculatorMenu) { FunctionResult() = WString(); }
    // Cleared before the base destructor runs, so that the base has no hold on a menu the
    // calculator goes on using.
    ~FunctionsPopup() override { menu = nullptr; }  // the calculator's
    FunctionsPopup(const FunctionsPopup&) = delete;
    FunctionsPopup& operator=(const FunctionsPopup&) = delete;

    bool OnCreate() override {
        menu = borrowed_;
        // The borrowed first key reads "more" while the popup is open; OnClose gives it back its
        // own label.
        if (menu) menu->SetItemText(kMenuFunctions, GetUiText(texts::kTextMore));
        frameStyle = 1;
        canvas.SelectFont(1);
        const int h = GetFontHeightById(1);
        for (int k = 0; k < kFunctionButtons; ++k) {
            // Button k stands in column k % 4 and row k / 4. With a font height of 12, button 5 is
            // at x = 73, y = 17 and is 70 by 14.
            const GuiRect r{int16_t(1 + 72 * (k % 4)), int16_t(1 + (h + 4) * (k / 4)), 70, int16_t(h + 2)};
            AddControl(new TextField(r, uint16_t(kFirstFunctionButton + k), 0, kFunctions[0][k].label,
                                     kFieldHorizontal | kFieldFocusable, &canvas));
        }
        defaultFocusId = kFirstFunctionButton;
        return true;
    }
    bool OnClose() override {
        if (borrowed_) borrowed_->SetItemText(kMenuFunctions, GetUiText(texts::kTextFunctions));
        return GuiWindow::OnClose();
    }
    bool OnMenuCommand(uint16_t id, bool flag) override {
        if (id != kMenuFunctions) return GuiWindow::OnMenuCommand(id, flag);
        // Pages go round 0, 1, 2, 0. The buttons and their ids stay and only the labels change, so
        // OnCommand needs the page number to find the entry that is shown.
        page = uint16_t((page + 1) % kFunctionPages);
        for (int k = 0; k < kFunctionButtons; ++k)
            if (GuiControl* c = children.FindById(uint16_t(kFirstFunctionButton + k)))
                c->SetText(kFunctions[page][k].label);
        Draw();
        return true;
    }
    bool OnCommand(uint16_t id) override {
        if (id < kFirstFunctionButton || id >= kFirstFunctionButton + kFunctionButtons) return GuiWindow::OnCommand(id);
        // Id 1014 on page 1 is entry 13: the button reads "y=x^2" and the text inserted is "y = x
        // ^ 2".
        const FunctionEntry& e = kFunctions[page][id - kFirstFunctionButton];
        const char16_t* text = e.insert ? e.insert : e.label;
        if (*text) FunctionResult() = text;
        EndModal(int16_t(e.key));
        return true;
    }
    bool OnKeyUp(uint16_t key) override {
        if (key == kKeyEsc) {
            // The result is still empty from the constructor, which the caller takes as no choice.
            EndModal(0);
            return true;
        }
        return GuiWindow::OnKeyUp(key);
    }

    // Runs the popup at the calculator's left edge and bottom; the chosen text, empty for none. The popup
    // covers the calculator's status line but for its end, which is emptied rather than showing the last
    // letters of the angle mode.
    static WString Run(GuiWindow& calculator, const GuiRect& statusLine) {
        FunctionsPopup popup(calculator.menu);
        // Four rows with a pitch of font height + 4, and a margin. At font height 12 the last row
        // ends at 1 + 48 + 14 = 63, inside a height of 66.
        const auto h = int16_t(4 * GetFontHeightById(1) + 18);
        const GuiRect r{calculator.rect.x, int16_t(calculator.rect.y + calculator.rect.height - h), kFunctionsWidth, h};
        LoggerApp& app = App();
        if (!popup.Create(r, true)) return WString();
        // The timeout is set for the popup's own loop and goes back to 0 after it.
        app.SetInactivityTimeout(kFocusTimeoutMs);
        popup.Show();
        calculator.canvas.SetBackColor(0);
        // The erased part runs from the popup's right edge to the end of the status line. For a
        // line at x = 1 with width 318 that is 1 + 318 - 290 = 29 pixels.
        calculator.canvas.EraseRect({kFunctionsWidth, statusLine.y,
                                     int16_t(statusLine.x + statusLine.width - kFunctionsWidth), statusLine.height});
        app.RunEventLoop();
        app.SetInactivityTimeout(0);
        return FunctionResult();
    }

private:
    GuiMenu* borrowed_;
};

// The window around a CalculatorEditor whose text line n stands for formula n of
// LoggerCalculation::Formulas(), with one empty line after the last for a new formula. Menu
// commands act on the caret's line. The editor reports back through OnFormulaChanged after a
// commit or a move to another line, and this brings the status line, the graph and the radians
// mark up to date.
class CalculatorApp : public GuiWindow, public CalculatorListener {
public:
    // Null until OnCreate makes it. The window's control list receives it through AddControl, and
    // this pointer is a shortcut to it.
    CalculatorEditor* editor = nullptr;
    // Set by Layout together with graphRect, so both are valid only after it has run.
    GuiRect statusRect;
    std::unique_ptr<CalculatorGraph> graph;  // null while hidden
    GuiRect graphRect;

    bool OnCreate() override {
        auto* m = new GuiMenu;
        m->AddItem(kMenuFunctions, GetUiText(texts::kTextFunctions));
        m->AddItem(kMenuData, GetUiText(texts::kTextData));
        m->AddItem(kMenuGraph, GetUiText(texts::kTextGraph));
        auto* edit = new GuiMenu;
        edit->AddItem(kMenuNumLock, GetUiText(texts::kTextNumLock));
        // Checked from the start, to agree with the number entry that is switched on below.
        edit->SetItemFlags(kMenuNumLock, kItemCheckStyle | kItemChecked);
        edit->AddItem(kMenuRadians, GetUiText(texts::kTextRadians));
        edit->SetItemFlags(kMenuRadians, kItemCheckStyle);
        edit->AddItem(kMenuClear, GetUiText(texts::kTextClearExpression));
        edit->AddItem(kMenuDelete, GetUiText(texts::kTextDeleteExpression));
        edit->AddItem(kMenuInsert, GetUiText(texts::kTextInsertExpression));
        edit->AddItem(kMenuProperties, GetUiText(texts::kTextDataProperties519));
        edit->AddItem(kMenuPrint, GetUiText(texts::kTextPrint));
        m->AddSubmenu(kMenuEdit, GetUiText(texts::kTextEdit), edit);
        menu = m;
        // The keypad types numbers: each key its digit at once, no letters cycling on repeated presses.
        SetNumberEntry(true);
        App().SetShiftMode(0);
        // The size given here is provisional: Layout sets the real one, and it needs the editor to
        // exist.
        editor = new CalculatorEditor({1, 1, 10, 10}, this, &canvas);
        AddControl(editor);
        defaultFocusId = kCalculatorEditorId;
        // The editor keeps the focus: taken away after 15 s without keys, as other windows' controls are, the
        // Esc that takes it would drop the line the user is typing.
        focusMode = 1;
        Layout();
        CheckRadians();
        return true;
    }
    // Number entry gives each key its digit and stops repeated presses from stepping through the letters;
    // text entry is the reverse.
    static void SetNumberEntry(bool on) {
        // Both flags belong to the application object, and DrawStatus reads digitsFirst from there
        // to choose the icon beside the angle mode.
        LoggerApp& app = App();
        app.digitsFirst = on;
        app.multiTapEnabled = !on;
    }
    void Layout() {
        const int h = GetFontHeightById(kCalculatorFont);
        int lines;
        if (graph) {
            // With the graph shown the editor shrinks to a few lines, and the rest of the window
            // below the status line is the graph's.
            lines = h <= 20 ? 3 : 2;
        } else {
            lines = (client.height - 4) / h;
            // The status line needs at least 16 pixels under the editor. With a line height of 18,
            // a client height of 200 gives 10 lines and 16 pixels over, which is enough; a height
            // of 199 leaves 15, so one line is given up and 9 remain.
            if ((client.height - 4) % h < 16) --lines;
        }
        lines = std::max(lines, 1);
        const auto editorHeight = int16_t(lines * h + 4);
        editor->SetRect({1, 1, int16_t(client.width - 2), editorHeight});
        statusRect = {1, int16_t(editorHeight + 1), int16_t(client.width - 2), int16_t(GetFontHeightById(1) + 2)};
        const auto graphTop = int16_t(statusRect.y + statusRect.height);
        graphRect = {0, graphTop, client.width, int16_t(std::max(0, client.height - graphTop))};
        if (graph) graph->Layout(graphRect);
    }
    void SetRect(const GuiRect& r) override {
        GuiWindow::SetRect(r);
        // The window can be sized before OnCreate has made the editor, and then there is nothing
        // to lay out.
        if (editor) Layout();
    }
    bool OnActivate() override {
        // Formulas may have changed while the window was away, so the text is built anew from
        // them, with the caret on the first line.
        editor->RefreshList(0);
        Edit();
        Draw();
        return true;
    }
    bool OnDeactivate() override {
        // A line still being typed exists only in the editor's text. It is committed before the
        // window goes, without the "=" that leaving a line may add.
        if (CurrentPending()) editor->CommitLine(false);
        return GuiWindow::OnDeactivate();
    }
    void Draw() override {
        GuiWindow::Draw();
        // The status line is no control of the window, so it has to be painted after the base has
        // drawn. Without a formula it shows the prompt.
        DrawStatus(nullptr);
        if (graph) graph->Refresh();
    }
    void OnIdle() override {
        if (graph) graph->OnIdle();
    }
    bool IsBusy() override { return graph && graph->IsBusy(); }
    bool OnKeyUp(uint16_t key) override {
        // Enter and Esc mean commit and revert only while the editor is the active text edit;
        // otherwise they keep their ordinary window meaning.
        if (key == kKeyEnter && GetActiveTextEdit() == editor) {
            editor->InsertChar(u'\n');
            return true;
        }
        if (key == kKeyEsc && GetActiveTextEdit() == editor) {
            editor->Revert();
            return true;
        }
        return GuiWindow::OnKeyUp(key);
    }
    bool OnMenuCommand(uint16_t id, bool flag) override {
        switch (id) {
            case kMenuFunctions: {
                menu->SetItemFlags(kMenuFunctions, kItemHighlighted);
                const WString chosen = FunctionsPopup::Run(*this, statusRect);
                if (!chosen.IsEmpty()) {
                    // The popup had the keys, so the editor is made active again before text goes
                    // into it.
                    Edit();
                    editor->InsertPlain(chosen.c_str());
                    // Puts the caret in front of the closing parenthesis where the argument
                    // belongs: after "sin()" it stands between the two, and after "limit(1,10,)"
                    // behind the last comma.
                    if (chosen.FindChar(u')') >= 0) editor->SetCaret(editor->CaretPosition() - 1);
                }
                menu->ClearItemFlags(kMenuFunctions, kItemHighlighted);
                return true;
            }
            case kMenuData: OnInsertData(); return true;
            case kMenuGraph: ToggleGraph(); return true;
            case kMenuClear: {
                const int line = editor->CurrentLine();
                const auto& e = editor->lineTable;
                const bool empty = size_t(line) >= e.size() || e[size_t(line)].first == e[size_t(line)].end;
                if (empty) {
                    editor->DeleteFormula(line);
                } else {
                    // DeleteBack removes text to the left of the caret, so the caret goes to the
                    // end of the line first and the count is the line's length.
                    editor->SetCaret(e[size_t(line)].end);
                    editor->DeleteBack(e[size_t(line)].end - e[size_t(line)].first);
                }
                return true;
            }
            case kMenuDelete: editor->DeleteFormula(editor->CurrentLine()); return true;
            case kMenuInsert: {
                // The number is taken before the commit, which can move the caret down a line. The
                // new empty formula then takes this place and the old one moves below it.
                const int line = editor->CurrentLine();
                // RefreshList rebuilds the text from the formulas, so typing that is not committed
                // would be lost.
                if (CurrentPending()) editor->CommitLine(false);
                auto* f = new LoggerCalculation(false, false);
                f->SetAngleMode(editor->angleMode);
                LoggerCalculation::InsertFormula(f, size_t(line));
                editor->RefreshList(line);
                return true;
            }
            case kMenuProperties: {
                LoggerCalculation* f = CalculatorEditor::FormulaAt(editor->CurrentLine());
                LoggerApp& app = App();
                // The command is optional, so it is tested first. The list is rebuilt only when it
                // reports a change.
                if (f && app.runCommands.editDataProperties && app.runCommands.editDataProperties(f))
                    editor->RefreshList(editor->CurrentLine());
                return true;
            }
            case kMenuPrint: {
                PrintJob job(800, 1000, 960, 800);
                job.Start(this, true, true, false);
                return true;
            }
            case kMenuNumLock: {
                SetNumberEntry(!App().digitsFirst);
                if (App().digitsFirst)
                    menu->SetItemFlags(kMenuNumLock, kItemChecked);
                else
                    menu->ClearItemFlags(kMenuNumLock, kItemChecked);
                DrawStatus(nullptr);
                return true;
            }
            case kMenuRadians: {
                // The caret's own formula decides which mode is flipped; on a line without one it
                // is the editor's mode. The editor takes the result either way, so formulas
                // entered afterwards start with it.
                LoggerCalculation* f = CalculatorEditor::FormulaAt(editor->CurrentLine());
                const int32_t mode =
                    (f ? f->angleMode() : editor->angleMode) == kAngleRadians ? kAngleDegrees : kAngleRadians;
                editor->angleMode = mode;
                if (f) f->SetAngleMode(mode);
                CheckRadians();
                // Committing the line, as Enter does, puts its text through the formula again
                // under the new mode.
                if (f) editor->InsertChar(u'\n');
                return true;
            }
            default: return GuiWindow::OnMenuCommand(id, flag);
        }
    }

    void OnFormulaChanged(LoggerCalculation* formula) override {
        DrawStatus(formula);
        // A null formula stands for a line that has none, and an empty program has nothing to
        // plot. In both cases the graph keeps its last curve.
        if (graph && formula && !formula->program().empty()) {
            graph->Plot(formula);
            graph->Refresh();
        }
        CheckRadians();
    }
    void ToggleGraph() {
        if (!graph) {
            if (!GraphMaker()) return;
            graph = GraphMaker()(this);
            if (!graph) return;
            // The new graph gets its rectangle before anything is plotted in it.
            Layout();
            // The current line committed, so that the graph plots it.
            const int line = editor->CurrentLine();
            // The commit itself calls OnFormulaChanged. A line without changes has nothing to
            // commit, so the call is made directly to plot its formula.
            if (CurrentPending())
                editor->CommitLine(false);
            else if (LoggerCalculation* f = CalculatorEditor::FormulaAt(line))
                OnFormulaChanged(f);
            menu->SetItemFlags(kMenuGraph, kItemCheckStyle | kItemChecked);
            // The graph's view is state worth keeping. ReleaseWindow leaves a kept window alive
            // only while its save-state flag is set. Without a graph the window can go, since the
            // formulas live in LoggerCalculation.
            SetSaveState(true);
        } else {
            graph.reset();
            Layout();
            editor->RefreshList(editor->CurrentLine());
            menu->ClearItemFlags(kMenuGraph, kItemChecked);
            SetSaveState(false);
        }
        // Modified either way; the save-state flag stays as the toggle left it.
        modified = 1;
        Draw();
    }
    // Reached from the Data key and also from the editor when a bracket is typed.
    void OnInsertData() override {
        if (!menu) {
            InsertData();
            return;
        }
        SoftKeyBar& bar = App().softKeyBar;
        menu->SetItemFlags(kMenuData, kItemHighlighted);
        // The bar is redrawn only while it shows this window's menu.
        if (bar.menu == menu) bar.Redraw();
        InsertData();
        // The chooser gave the bar back with the key still lit: it is drawn plain again.
        menu->ClearItemFlags(kMenuData, kItemHighlighted);
        if (bar.menu == menu) bar.Redraw();
    }
    // "[label]" of a column: its name, with its units when it has any.
    static WString DataLabel(LoggerDataSource* source) {
        // Null stands for the time row of the chooser, which has no source behind it.
        if (!source) return WString(u"Time (s)");
        if (source->GetUnits().IsEmpty()) return source->GetName();
        WString label;
        label.Format(GetUiText(texts::kTextSymbol564), source->GetName().c_str(), source->GetUnits().c_str());
        return label;
    }
    void InsertData() {
        const CaretState& c = GlobalCaret();
        // A rectangle of one pixel just below the caret's line, so that the list opens next to the
        // place of insertion.
        const GuiRect anchor{int16_t(c.x), int16_t(c.y + GetFontHeightById(kCalculatorFont)), 1, 1};
        const intptr_t chosen = App().ChooseDataSourceAt(anchor, kChoiceNone, kListTimeRow, false, nullptr);
        // Whatever the choice, the editor takes the keys again with its caret where it was: what is typed next
        // follows the reference, or the text before it when nothing was inserted.
        Edit();
        if (chosen == kChoiceNone) return;
        auto* source = reinterpret_cast<LoggerDataSource*>(chosen);
        // A calculation whose name has no space can stand in a formula as it is, such as y. One
        // with a space in its name needs the brackets.
        if (source && source->kind() == kSourceCalculation && source->GetName().FindChar(u' ') < 0) {
            editor->InsertPlain(source->GetName().c_str());
            return;
        }
        if (source) {
            // A measurement with linked ones (the same quantity in other units): which of them. The rows name
            // their units, and the measurement as recorded stands marked and selected, so Enter keeps it.
            GuiStringList linked;
            if (source->ListLinkedSources(1, linked) && linked.GetCount() >= 2) {
                GuiStringList units;
                for (int i = 0; i < linked.GetCount(); ++i) {
                    auto* s = reinterpret_cast<LoggerDataSource*>(linked.GetRowValue(i, 0));
                    units.AddRow(s ? DataLabel(s).c_str() : linked.GetRowText(i), linked.GetRowId(i),
                                 linked.GetRowValue(i, 0), linked.GetRowValue(i, 1), linked.GetRowValue(i, 2));
                }
                // When the chosen source is not among the linked ones the first row is selected.
                const int own = std::max(FindChooserRow(units, chosen), 0);
                MarkChooserRow(units, own);
                PopupMenuWindow popup;
                const int16_t row = popup.RunList(&units, anchor, kListIcons, own, kFocusTimeoutMs);
                Edit();
                if (row < 0 || (row & 0x8000)) return;
                source = reinterpret_cast<LoggerDataSource*>(units.GetRowValue(row, 0));
                // Null meant time in the first list, but here it is a row without a source, and
                // nothing is inserted.
                if (!source) return;
            }
        }
        // The reference goes in whole through InsertPlain. InsertChar would take the "[" as a
        // request to open the chooser again.
        WString text = u"[";
        text += DataLabel(source);
        text += u"]";
        editor->InsertPlain(text.c_str());
    }

    int SaveState(RecordSink& sink) override {
        FirmwareTaggedFile* f = sink.GetStore();
        if (!f) return -1;
        // A save of headers only leaves the flag out, and LoadState then reads the graph as
        // hidden.
        if (!HeadersOnlySave()) f->WriteBool(kTagGraphShown, graph != nullptr);
        if (graph) {
            RecordSink child;
            // A view that cannot be saved is left out of the record; LoadState accepts a shown
            // graph without one.
            if (child.GetStore() && graph->Save(child) == 0) sink.WriteNested(kTagGraphView, child);
        }
        modified = 0;
        return sink.GetError();
    }
    int LoadState(RecordSink& sink) override {
        FirmwareTaggedFile* f = sink.GetStore();
        if (!f) return -1;
        bool shown = false;
        if (f->ReadBool(kTagGraphShown, &shown) != 0) {
            shown = false;
            // A missing flag is allowed, so its read error is cleared; otherwise it would come
            // back as the result of the whole load.
            f->SetError(0);
        }
        if (shown && !graph && GraphMaker()) graph = GraphMaker()(this);
        if (!shown) graph.reset();
        // Comes after the graph is made or dropped and before its view is loaded, so that the
        // graph already has its size.
        Layout();
        int result = 0;
        if (graph) {
            std::unique_ptr<FirmwareTaggedFile> view;
            if (f->ReadRecord(kTagGraphView, &view) == 0 && view) {
                // The sink takes over the record that release() gives up.
                RecordSink viewSink(view.release());
                result = graph->Load(viewSink);
            } else {
                f->SetError(0);
            }
            menu->SetItemFlags(kMenuGraph, kItemCheckStyle | kItemChecked);
        } else {
            menu->ClearItemFlags(kMenuGraph, kItemChecked);
        }
        SetSaveState(graph != nullptr);
        modified = 0;
        return result != 0 ? result : f->GetError();
    }

private:
    // The editor focused and editing: it owns the caret and takes the arrows.
    void Edit() {
        // Focus alone is not enough: the pressed state puts the control into editing, and OnKeyUp
        // looks at the active text edit to decide whether Enter and Esc belong to the editor.
        SetFocus(kCalculatorEditorId);
        editor->SetState(kStatePressed);
        SetActiveTextEdit(editor);
    }
    // The spare field of a line's entry serves as its edited mark: MarkEdited sets it, and it
    // holds until RefreshList builds a new table.
    bool CurrentPending() const {
        const int line = editor->CurrentLine();
        return size_t(line) < editor->lineTable.size() && editor->lineTable[size_t(line)].spare;
    }
    // Shows the editor's mode, not a formula's. The editor's SetCaret copies the mode of the
    // formula it arrives at before it reports the change.
    void CheckRadians() {
        if (!menu) return;
        if (editor->angleMode == kAngleRadians)
            menu->SetItemFlags(kMenuRadians, kItemChecked);
        else
            menu->ClearItemFlags(kMenuRadians, kItemChecked);
    }
    // Null gives the prompt and the editor's angle mode. A failed formula gives its message, a
    // constant one its value with the name in front if it has one, and any other a note that it is
    // accepted.
    void DrawStatus(LoggerCalculation* f) {
        canvas.SetBackColor(0);
        canvas.SetPenColor(0);
        canvas.FillRect(statusRect);
        canvas.SetTextColor(3);
        canvas.SelectFont(1);
        WString text;
        uint16_t icon = kIconNoFormula;
        if (!f) {
            text = GetUiText(texts::kTextEnterACalculationExpression);
        } else if (f->failed()) {
            f->GetMessage(text);
            icon = kIconFormulaFailed;
        } else {
            icon = kIconFormulaOk;
            if (f->constant()) {
                if (!f->GetName().IsEmpty()) {
                    text = f->GetName();
                    text += GetUiText(texts::kTextSymbol);
                }
                text += ValueText(f->constantValue());
            } else {
                bool allDefined = true;
                // One referenced formula that is not yet defined is enough for the second wording.
                for (LoggerCalculation* r : f->referencedFormulas())
                    if (!r->defined()) allDefined = false;
                text = GetUiText(allDefined ? texts::kTextCalculationIsOk : texts::kTextCalculationIsOkAs);
            }
        }
        const bool mirrored = LanguageId() == kArabicLanguage;
        const int32_t mode = f ? f->angleMode() : editor->angleMode;
        const char16_t* modeText = GetUiText(mode == kAngleRadians ? texts::kTextRad : texts::kTextDeg);
        const int w = canvas.TextWidth(modeText) + 18;
        GuiRect modeRect = statusRect;
        // With a status line at x = 1, width 318, and a mode text 30 wide, w is 48 and the mode
        // starts at 250. The message is 318 - 48 - 21 - 6 = 243 wide and ends at 244, six pixels
        // before it. Mirrored, the mode starts at 6 and the message at 60.
        modeRect.x = mirrored ? int16_t(statusRect.x + 5) : int16_t(statusRect.x + statusRect.width - 21 - w);
        modeRect.width = int16_t(w);
        // The message takes the rest of the line beside the angle mode, a gap before it; one too long for
        // it ends in "..." after its last whole character.
        constexpr int kGap = 6, kIconRoom = 18;
        GuiRect textRect = statusRect;
        textRect.width = int16_t(statusRect.width - w - 21 - kGap);
        if (mirrored) textRect.x = int16_t(modeRect.x + w + kGap);
        // The icon is drawn inside the message's rectangle, so its room is taken off before the
        // text is shortened.
        const std::u16string shown = canvas.Shortened(text.c_str(), textRect.width - kIconRoom);
        canvas.DrawText(shown.c_str(), textRect, kTextVCenter | kTextClip, icon, 3);
        canvas.DrawText(modeText, modeRect, kTextVCenter, App().digitsFirst ? kIconNumLock : kIconTextEntry, 3);
    }
};

}  // namespace

CalculatorEditor::CalculatorEditor(const GuiRect& r, CalculatorListener* owner, GuiCanvas* canvas)
    : TextEditControl(r, kCalculatorEditorId, u"", kEditStyleText, kCalculatorFont, false, canvas), listener(owner) {}

// Counts the line breaks before the caret, so lines are formulas, however the text is wrapped on
// screen. The caret is limited to the text's length to keep the loop inside the text.
int CalculatorEditor::CurrentLine() const {
    const int pos = std::min<int>(CaretPosition(), text.GetLength());
    int line = 0;
    for (int i = 0; i < pos; ++i)
        if (text.c_str()[i] == u'\n') ++line;
    return line;
}

int CalculatorEditor::LineStartOf(int line) const {
    const char16_t* t = text.c_str();
    int pos = 0;
    for (int l = 0; l < line && t[pos]; ++pos)
        if (t[pos] == u'\n') ++l;
    return pos;
}

// The position of the line break itself, which is not part of the line, or the end of the text for
// the last line.
int CalculatorEditor::LineEndOf(int line) const {
    const int start = LineStartOf(line);
    const int nl = text.FindChar(u'\n', start);
    return nl < 0 ? text.GetLength() : nl;
}

// Null for the empty line after the last formula, which callers take as a formula not yet made.
LoggerCalculation* CalculatorEditor::FormulaAt(int line) {
    const auto& all = LoggerCalculation::Formulas();
    return line >= 0 && size_t(line) < all.size() ? all[size_t(line)] : nullptr;
}

// Rebuilds the text and the line table from the formulas, which are the real data. Typing that was
// not committed disappears, and Revert relies on that.
void CalculatorEditor::RefreshList(int caretLine) {
    CalculatorListener* owner = listener;
    // Without a listener SetCaret neither commits nor reports, so caret moves during the rebuild
    // cannot start another commit. The listener is put back once the text is complete.
    listener = nullptr;
    std::u16string t;
    lineTable.clear();
    for (LoggerCalculation* f : LoggerCalculation::Formulas()) {
        std::u16string line;
        const WString expression = f->GetExpression();
        if (f->GetName().IsEmpty()) {
            line = expression.c_str();
            // A constant without a name shows its value after the expression. A named line shows
            // the name and then the expression, and its value appears in the status line.
            if (f->constant() && !f->failed())
                line += GetUiText(texts::kTextSymbol) + ValueText(f->constantValue()).ToU16();
        } else {
            line = f->GetName().c_str();
            line += GetUiText(texts::kTextSymbol);
            line += expression.c_str();
        }
        // The mark is for display only; CommitLine strips every "!" before the text goes back to
        // the formula.
        if (f->failed() && !expression.IsEmpty()) line += u" !";
        LineEntry e;
        // The lines "ab" and "c" get the ranges 0 to 2 and 3 to 4; the line break lies between an
        // end and the next start.
        e.first = uint16_t(t.size());
        t += line;
        e.end = uint16_t(t.size());
        lineTable.push_back(e);
        t += u'\n';
    }
    if (t.size() > size_t(kCalculatorMaxText)) t.resize(size_t(kCalculatorMaxText));
    // One entry more than there are formulas, for the empty line at the end where the next formula
    // is typed.
    lineTable.push_back(LineEntry{uint16_t(t.size()), uint16_t(t.size()), 0});
    SetText(t.c_str(), false, false, false);
    const int lines = int(lineTable.size());
    // The base method is called directly to pass by the commit rules of this class. A line number
    // past the end lands on the empty last line.
    TextEditControl::SetCaret(LineStartOf(std::min(caretLine, lines - 1)));
    // The text starts at its first line again: the caret's line is brought into view, else after Enter on a
    // list longer than the editor the line just entered and the caret were both out of sight.
    ScrollToCaret();
    listener = owner;
    Draw();
}

void CalculatorEditor::MarkEdited() {
    const int line = CurrentLine();
    if (size_t(line) < lineTable.size()) lineTable[size_t(line)].spare = 1;
}

// Turns the text of the caret's line into its formula and rebuilds the list. The equals argument
// is true for a typed "=" and when SetCaret leaves an unfinished line, and false for Enter and for
// commits made by the window.
void CalculatorEditor::CommitLine(bool equals) {
    const int line = CurrentLine();
    const int start = LineStartOf(line), end = LineEndOf(line);
    std::u16string lineText = text.Mid(start, end - start).ToU16();
    std::erase(lineText, u'!');
    if (equals && lineText.find(u'=') == std::u16string::npos) {
        // The caret is counted from the start of the line, and limited because removing "!" may
        // have shortened the text.
        const size_t caret = size_t(std::clamp<int>(CaretPosition() - start, 0, int(lineText.size())));
        // With "speed" and the caret at its end the line becomes "speed=". With "2x" nothing is
        // inserted, as that is no name. InsertChar does not put the "=" in itself, so this is
        // where it enters the text.
        if (IsValidName(lineText.substr(0, caret))) lineText.insert(caret, u"=");
    }
    LoggerCalculation* f = FormulaAt(line);
    if (!f) {
        f = new LoggerCalculation(false, true);
        // Set before the text, so that the new formula already has its mode when the expression
        // arrives.
        f->SetAngleMode(angleMode);
    }
    // SetCaret returns early while this is set, so a caret move made by the commit cannot commit
    // the same line again.
    committing_ = true;
    f->SetText(WString(lineText.c_str()));
    const bool named = equals && !f->GetName().IsEmpty() && f->GetExpression().IsEmpty();
    // A finished line sends the caret to the next one; a line without an expression keeps it.
    RefreshList(f->GetExpression().IsEmpty() ? line : line + 1);
    // An "=" that only names the line: the user goes on typing its expression after it.
    if (named) TextEditControl::SetCaret(LineEndOf(line));
    committing_ = false;
    // Reported last, when the list, the table and the caret agree again, because the listener
    // reads them.
    if (listener) listener->OnFormulaChanged(f);
}

void CalculatorEditor::Revert() {
    const int line = CurrentLine();
    // Esc on a line without changes does nothing. Otherwise the rebuild restores the formula's
    // text, and a line that had no formula becomes empty.
    if (size_t(line) >= lineTable.size() || !lineTable[size_t(line)].spare) return;
    lineTable[size_t(line)].spare = 0;
    RefreshList(line);
}

void CalculatorEditor::DeleteFormula(int line) {
    if (LoggerCalculation* f = FormulaAt(line)) {
        delete f;
        // The other formulas are compiled again after the delete, so that a reference to the
        // deleted one does not remain in them.
        LoggerCalculation::RecompileAll();
        App().OnSensorDetached(0);
    }
    RefreshList(line);
}

// A text that would pass the limit is refused as a whole, so no half of a reference or function
// gets in.
void CalculatorEditor::InsertPlain(const char16_t* t) {
    if (text.GetLength() + int(std::char_traits<char16_t>::length(t)) > kCalculatorMaxText) return;
    InsertText(t, true);
    MarkEdited();
}

// Brackets open the data chooser, and "=" and the line break commit the line. None of them is put
// into the text here, so a typed line break cannot split a formula in two.
void CalculatorEditor::InsertChar(char16_t ch) {
    if (ch == u'[' || ch == u']') {
        MarkEdited();
        if (listener) listener->OnInsertData();
        return;
    }
    if (ch == u'=' || ch == u'\n') {
        CommitLine(ch == u'=');
        return;
    }
    if (text.GetLength() >= kCalculatorMaxText) return;
    TextEditControl::InsertChar(ch);
    MarkEdited();
}

void CalculatorEditor::DeleteBack(int count) {
    // Several characters or a selection go to the base. The rules below are for a single
    // backspace.
    if (count != 1 || anchor >= 0) {
        TextEditControl::DeleteBack(count);
        return;
    }
    const int line = CurrentLine();
    const int start = LineStartOf(line), end = LineEndOf(line);
    // Backspace on an empty line removes the formula behind it and does not join the line to the
    // one above.
    if (start == end) {
        if (FormulaAt(line)) DeleteFormula(line);
        return;
    }
    const int caret = CaretPosition();
    const char16_t* t = text.c_str();
    if (caret > start && t[caret - 1] == u']') {
        // A reference goes as one piece. In "2*[Time (s)]" with the caret at 12 the search runs
        // from 11 back to the "[" at 2, and 10 characters are deleted. It stops at the start of
        // the line at the latest.
        int open = caret - 1;
        while (open > start && t[open] != u'[') --open;
        TextEditControl::DeleteBack(caret - open);
    } else {
        TextEditControl::DeleteBack(1);
    }
    MarkEdited();
}

// Moving within a line is free. Moving to another line first commits the one being left if it was
// edited, or if it has text but no formula yet.
void CalculatorEditor::SetCaret(int position) {
    const int before = CurrentLine();
    TextEditControl::SetCaret(position);
    if (!listener || committing_) return;
    const int after = CurrentLine();
    if (after == before) return;
    // The old line is committed before the caret rests on another one.
    const bool pending = size_t(before) < lineTable.size() && lineTable[size_t(before)].spare;
    const int start = LineStartOf(before), end = LineEndOf(before);
    if (pending || (!FormulaAt(before) && end > start)) {
        TextEditControl::SetCaret(end);
        CommitLine(true);
        return;
    }
    // The editor follows the mode of the formula it arrives at. The empty last line has none, so
    // the mode of the line before carries over to the new formula.
    if (LoggerCalculation* f = FormulaAt(after)) angleMode = f->angleMode();
    listener->OnFormulaChanged(FormulaAt(after));
}

// Takes effect the next time a graph is made; one that is already open stays as it is.
void SetCalculatorGraphMaker(CalculatorGraphMaker maker) { GraphMaker() = maker; }

void RegisterCalculatorApp() {
    AppWindowClass cls;
    // Only constructs the window. The menu and the editor are made in OnCreate, after the factory
    // has called Create with the client rectangle.
    cls.create = []() -> GuiWindow* { return new CalculatorApp; };
    RegisterAppWindow(kAppCalculator, cls);
}

}  // namespace fw
