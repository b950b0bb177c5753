// The calculator application: every registered formula as one line of a multi-line editor, typed with the
// keypad, data columns inserted from the chooser, and a status line with the current formula's result or
// message and the angle mode.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"

namespace fw {

class LoggerCalculation;
class RecordSink;

// What the editor tells its window.
class CalculatorListener {
public:
    virtual ~CalculatorListener() = default;
    virtual void OnFormulaChanged(LoggerCalculation* formula) = 0;
    virtual void OnInsertData() = 0;
};

inline constexpr int kCalculatorMaxText = 1000;
inline constexpr uint16_t kCalculatorEditorId = 1000;
inline constexpr int kCalculatorFont = 5;

class CalculatorEditor : public TextEditControl {
public:
    // One text line; `spare` marks a line typed into since it was last committed.
    struct LineEntry {
        uint16_t first = 0, end = 0, spare = 0;
    };
    CalculatorListener* listener = nullptr;  // null while the text is rebuilt
    std::vector<LineEntry> lineTable;
    int32_t angleMode = 2;

    CalculatorEditor(const GuiRect& r, CalculatorListener* owner, GuiCanvas* canvas);

    // The text rebuilt from the global list of formulas, the caret at the start of `caretLine` (the last
    // line when beyond).
    void RefreshList(int caretLine);
    int CurrentLine() const;
    // The formula of a text line; null past the list.
    static LoggerCalculation* FormulaAt(int line);
    // Commits the current line (`equals`: typed as "=").
    void CommitLine(bool equals);
    // Esc: the typed changes of the line dropped.
    void Revert();
    // The line's formula deleted, the others recompiled, the editor refreshed on that line.
    void DeleteFormula(int line);
    // Text inserted as it stands (the chooser's reference).
    void InsertPlain(const char16_t* t);

    void InsertChar(char16_t ch) override;
    void DeleteBack(int count) override;
    void SetCaret(int position) override;

private:
    int LineStartOf(int line) const;
    int LineEndOf(int line) const;
    void MarkEdited();
    bool committing_ = false;
};

// The graph below the editor: a graph view of the graph application, which registers its maker.
class CalculatorGraph {
public:
    virtual ~CalculatorGraph() = default;
    virtual void Layout(const GuiRect& r) = 0;
    // Plots the formula and scales itself to it.
    virtual void Plot(LoggerCalculation* formula) = 0;
    virtual void Refresh() = 0;
    virtual void OnIdle() = 0;
    virtual bool IsBusy() = 0;
    // The view's own record inside the calculator's state; 0 on success.
    virtual int Save(RecordSink&) { return 0; }
    virtual int Load(RecordSink&) { return 0; }
};
using CalculatorGraphMaker = std::unique_ptr<CalculatorGraph> (*)(GuiWindow* owner);
// None registered: the Graph command shows nothing.
void SetCalculatorGraphMaker(CalculatorGraphMaker maker);

// Registers the calculator window with the application factory (type 6).
void RegisterCalculatorApp();

}  // namespace fw
