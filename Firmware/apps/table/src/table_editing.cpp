// The table's typed-in columns and statistics: which cells may be edited, the cell editor with its keypad
// modes, committing an entry (a number column turns into text only when the user agrees, an exponent
// switches it to scientific notation) and where the cursor goes next, and the statistics rows with their
// pass over the group's rows in idle time. Also the table's menu commands.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/WString.h"
#include "fw/apps/table_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {

// The order is part of the design. Position i gives both the menu id kTableMinimum + i and the row
// id, and DrawStatistics turns that id back into the bit 1 << i. Position 2, the average, must
// therefore own the bit with value 4.
constexpr struct {
    uint16_t bit;
    unsigned label;
} kStatisticRows[] = {
    {kStatMin, texts::kTextMin},         {kStatMax, texts::kTextMax},         {kStatAvg, texts::kTextAvg},
    {kStatSigma, texts::kTextSymbol549}, {kStatCount, texts::kTextSymbol550},
};
// The first counts points of two floats each, the second single floats, so both buffers hold 128
// floats.
constexpr int kUserChunk = 64, kStepValues = 128;

// The one deadline of every table's live-row redraw.
uint32_t gLiveRowDeadline = 0;

}  // namespace

// Tells whether the cursor may stand on a cell. A negative column asks whether the row has such a
// cell in any column.
bool TableView::IsSelectable(int column, uint32_t row) const {
    if (column < 0) {
        for (int j = 0; j < columnCount; ++j)
            if (IsSelectable(j, row)) return true;
        return false;
    }
    if (column >= columnCount) return false;
    const TableColumn& c = columns[column];
    // While sampling, only measured columns can be selected, up to and including the row just
    // after the last sample. Otherwise only typed-in columns can, including rows beyond their
    // data, so that new entries can be added.
    if (IsSampling()) {
        if (!c.group) return false;
        const int m = c.IsTime() ? 0 : c.memberIndex;
        LoggerDataSource* s = group->GetMember(m);
        return s && int64_t(row) <= s->GetCount(group->GetMemberRun(m));
    }
    return c.user && row < kTableEditableRows;
}

// Puts the cursor on the first typed-in column, or returns to browsing when none is left. An open
// entry is dropped, because its cell may no longer be the cursor's.
void TableView::SelectEditableColumn() {
    if (mode != kTableCell) return;
    EndEdit();
    for (int j = 0; j < columnCount; ++j)
        if (columns[j].user) {
            cursorColumn = uint16_t(j);
            cursorRow = 0;
            return;
        }
    mode = kTableBrowse;
}

// Closes the editor without storing its text; storing is done by Commit alone.
void TableView::EndEdit() {
    if (!editor) return;
    TextEditControl* e = editor;
    // The member is cleared before the deletion, so code that runs during it already finds no open
    // editor.
    editor = nullptr;
    DeleteTextEdit(e);
    Mark(kTableNumLock, false);
    Mark(kTableCapsLock, false);
}

// The two flags belong to the application, not to this table, and are set to opposite values here.
// OnMenuCommand takes the mode as numeric only when both agree.
void TableView::SetEntryMode(bool numeric) {
    LoggerApp& app = App();
    app.digitsFirst = numeric;
    app.multiTapEnabled = !numeric;
    Mark(kTableNumLock, numeric);
}

// Gives the text an editor should start with. It is empty for a column that is not typed in, a row
// past the data and a cell holding NaN, so an empty number cell does not open with a number in it.
WString TableView::GetCursorText() const {
    const TableColumn& c = columns[cursorColumn];
    const uint32_t r = topRow + cursorRow;
    if (!c.user || int64_t(r) >= c.user->GetCount(0)) return WString();
    if (c.text) return c.user->GetEntryText(r);
    const float value = c.user->GetEntryValue(r);
    if (std::isnan(value)) return WString();
    ::NumberFormat f = c.format;
    ::WString out;
    f.FormatValue(out, double(value));
    return WString(out.c_str());
}

// Adds a typed-in column and opens its first cell for editing.
void TableView::NewDataColumn() {
    if (mode == kTableCell) {
        if (editor) {
            EndEdit();
            Draw();
        }
        DrawCursor(false);
    }
    topRow = 0;
    auto* source = new UserDataSource;
    int target = -1;
    // The first empty column is used. If none is empty, the table grows by one, and with four
    // already shown the last one is cleared and taken over.
    for (int j = 0; j < columnCount && target < 0; ++j)
        if (columns[j].IsEmpty()) target = j;
    if (target < 0) {
        if (columnCount < 4) SetColumnCount(uint16_t(columnCount + 1));
        target = columnCount - 1;
        if (!columns[target].IsEmpty()) ClearColumn(target);
    }
    TableColumn& c = columns[target];
    c.group = nullptr;
    c.valueIndex = 1;
    c.memberIndex = 0;
    c.user = source;
    c.text = source->IsText(1);
    c.format = source->GetNumberFormat(1);
    if (statistics) RestartStatistics();
    LayoutHeader();
    cursorRow = 0;
    cursorColumn = uint16_t(target);
    // Set before EditCell, which in browse mode would ask for a new column again.
    mode = kTableCell;
    following = 0;
    if (owner) owner->focusId = 0;
    Draw();
    EditCell();
}

void TableView::EditCell() {
    if (mode == kTableBrowse) {
        // NewDataColumn switches to cell mode and calls EditCell itself, so there is nothing left
        // to do after it.
        if (ShowMessageF(GetUiText(texts::kTextNoEditableColumnsIn)) == kButtonOk) NewDataColumn();
        return;
    }
    if (mode != kTableCell || !canvas) return;
    // Read before the new editor is made. It is the stored value, so an entry still open and not
    // committed is discarded by EndEdit.
    const WString text = GetCursorText();
    EndEdit();
    SetActiveTextEdit(nullptr);
    const bool isText = columns[cursorColumn].text;
    SetEntryMode(!isText);
    App().SetShiftMode(0);
    // Numbers are aligned to the right, text is not; Commit changes the alignment when a number
    // column becomes text.
    const uint16_t style = isText ? (kEditFramed | kEditSingleLine) : (kEditFramed | kEditRight | kEditSingleLine);
    editor =
        new TextEditControl(CellRect(cursorRow, cursorColumn), kTableEditorId, text.c_str(), style, 1, false, canvas);
    SetActiveTextEdit(editor);
    editor->SetText(text.c_str(), true, false, false);
    editor->Draw();
}

// Inserts or deletes a cell at the cursor in this column's source only. Nothing happens while an
// editor is open.
void TableView::InsertCell(bool insert) {
    if (mode != kTableCell || editor) return;
    TableColumn& c = columns[cursorColumn];
    if (!c.user) return;
    const uint32_t index = topRow + cursorRow;
    if (insert) {
        // The new cell is empty and adds no value, so the statistics are not restarted here, while
        // a deletion below can take a value away.
        c.user->InsertRow(index);
        Draw();
        EditCell();
        return;
    }
    c.user->DeleteRow(index);
    if (statistics) RestartStatistics();
    Draw();
}

void TableView::MoveEditor() {
    // The grid is drawn first, since the top row may have changed; the open editor then moves to
    // the new cell and takes over its text.
    Draw();
    if (!editor) return;
    editor->SetRect(CellRect(cursorRow, cursorColumn));
    const WString text = GetCursorText();
    editor->SetText(text.c_str(), true, false, true);
}

void TableView::AdvanceAfterCommit() {
    const uint32_t row = topRow + cursorRow;
    // At the last visible row the table scrolls and the cursor stays where it is on the screen.
    auto down = [this] {
        if (cursorRow + 1 >= visibleRows)
            ++topRow;
        else
            ++cursorRow;
    };
    // Goes right if possible, otherwise to the start of the adjoining editable columns on the next
    // row, otherwise straight down. With columns 1 and 2 typed in and 0 measured, an entry in 1
    // leads to 2, and one in 2 leads to 1 a row lower. Column 0 is tested first, because -1 would
    // ask IsSelectable about the whole row.
    if (IsSelectable(cursorColumn + 1, row)) {
        ++cursorColumn;
    } else if (cursorColumn != 0 && IsSelectable(cursorColumn - 1, row + 1)) {
        int c = cursorColumn - 1;
        while (c > 0 && IsSelectable(c - 1, row + 1)) --c;
        cursorColumn = uint16_t(c);
        down();
    } else {
        down();
    }
    MoveEditor();
}

// Stores the editor's text in the cursor's cell and moves on. A cell that can no longer be edited,
// for instance once sampling has begun, is left as it was and only the cursor moves.
void TableView::Commit() {
    if (!editor) return;
    TableColumn& c = columns[cursorColumn];
    const uint32_t r = topRow + cursorRow;
    if (IsSelectable(cursorColumn, r) && c.user) {
        const WString text(editor->GetText());
        if (text.IsEmpty()) {
            // An erased cell becomes empty, as an inserted one is: no zero joins the statistics, and a cell
            // that was empty stays so.
            if (int64_t(r) < c.user->GetCount(0)) {
                c.user->EraseEntry(r);
                if (statistics) RestartStatistics();
            }
        } else if (c.text) {
            // Text columns take no part in the statistics, so no restart is needed.
            c.user->SetText(r, text.c_str());
        } else {
            bool bad = false, exponent = false;
            int digits = 0;
            const double value = text.ParseDouble(&bad, &digits, &exponent);
            if (bad) {
                // On refusal nothing is stored and the cursor stays, with the editor still open on
                // the rejected entry.
                if (ShowMessageF(GetUiText(texts::kTextTreatThisColumnAs)) != kButtonOk) {
                    Draw();
                    return;
                }
                c.user->SetText(r, text.c_str());
                // Read back from the source, which decides whether the column is text now.
                c.text = c.user->IsText(1);
                if (c.text) {
                    editor->rightAligned = 0;
                    SetEntryMode(false);
                }
            } else {
                ::NumberFormat f = c.user->GetNumberFormat(1);
                bool changed = false;
                if (exponent && f.GetNotation() != NotationScientific) {
                    f.SetNotation(NotationScientific);
                    f.SetDigits(digits);
                    changed = true;
                }
                // Outside the switch to scientific notation the digits only grow: an entry with 4
                // in a column showing 2 raises it to 4, and one with 1 leaves it at 2.
                if (digits > f.GetDigits()) {
                    f.SetDigits(digits);
                    changed = true;
                }
                if (changed) {
                    c.user->SetNumberFormat(f, 1);
                    // The column keeps a copy of the format for drawing, so it has to be refreshed
                    // from the source.
                    c.format = c.user->GetNumberFormat(1);
                }
                c.user->SetValue(r, float(value));
                if (statistics) RestartStatistics();
            }
        }
    }
    AdvanceAfterCommit();
    if (editor) editor->Draw();
}

// ---- statistics

void TableView::RebuildStatisticRows() {
    // Rebuilds the shown rows from the bits and sets the menu marks in the same pass, so the two
    // cannot differ.
    statisticRows.Clear();
    for (size_t i = 0; i < std::size(kStatisticRows); ++i) {
        const bool on = statistics & kStatisticRows[i].bit;
        if (on) statisticRows.AddRow(GetUiText(kStatisticRows[i].label), uint16_t(kTableMinimum + i));
        Mark(uint16_t(kTableMinimum + i), on);
    }
}

// Starts all the statistics from zero. Typed-in columns are finished at once; measured ones may be
// long, so they get one step here and the rest in idle time.
void TableView::RestartStatistics() {
    statsRunning = 1;
    statsColumn = 0;
    statsNext = 0;
    statsEnd = 0;
    for (TableColumn& c : columns) c.ResetStatistics();
    for (TableColumn& c : columns) {
        if (!c.user || c.text) continue;
        float values[2 * kUserChunk];
        uint32_t position = 0;
        uint16_t got = 0;
        // The loop itself never changes the position: it relies on ReadPoints to advance it, and
        // ends on a failed or empty read.
        while (c.user->ReadPoints(position, 0, values, kUserChunk, got) && got)
            for (int i = 0; i < got; ++i) c.Add(double(values[2 * i + 1]));
    }
    StartStatisticsColumn(0);
    // With no measured samples to read, this first step already ends the run and redraws.
    StepStatistics();
}

// The statistics of a measured column are those of its member's own samples, and a time column's those of
// the times of the x member's samples: beside a slower sensor, the grid's rows hold a faster one's values
// only at the slower one's times, and its statistics would miss every sample between them.
LoggerDataSource* TableView::StatisticsSource(int column, uint16_t* run) const {
    // Null for a typed-in column, which makes the stepping skip it. The run is written only for a
    // measured column.
    if (column < 0 || column >= columnCount || !group) return nullptr;
    const TableColumn& c = columns[column];
    if (!c.group) return nullptr;
    const int member = c.IsTime() ? int(group->xMember()) : int(c.memberIndex);
    LoggerDataSource* source = group->GetMember(member);
    *run = group->GetMemberRun(member);
    return source;
}

void TableView::StartStatisticsColumn(uint16_t column) {
    statsColumn = column;
    statsNext = 0;
    statsEnd = 0;
    // Skips columns without a source or samples; reaching columnCount means the pass is over. The
    // sample count is taken once, so samples that arrive later are not part of this pass.
    for (; statsColumn < columnCount; ++statsColumn) {
        uint16_t run = 0;
        if (LoggerDataSource* source = StatisticsSource(statsColumn, &run)) {
            statsEnd = uint32_t(std::max(0, source->GetCount(run)));
            if (statsEnd > 0) return;
        }
    }
}

// Reads one small block of the current column, so that idle time is not held up by a long run.
void TableView::StepStatistics() {
    if (!statsRunning) return;
    uint16_t run = 0;
    LoggerDataSource* source = statsColumn < columnCount ? StatisticsSource(statsColumn, &run) : nullptr;
    if (source && statsNext < statsEnd) {
        static float points[kStepValues];
        TableColumn& c = columns[statsColumn];
        // A step takes 128 / stride samples: with a stride of 2, a run of 150 is read as 64, 64
        // and 22. The minimum of 2 keeps the index of the second value within its own sample.
        const int stride = std::max<int>(source->GetColumnCount(), 2);
        const uint32_t want = std::min<uint32_t>(uint32_t(kStepValues / stride), statsEnd - statsNext);
        uint32_t position = statsNext;
        uint16_t got = 0;
        if (!source->ReadPoints(position, run, points, uint16_t(want), got) || got == 0) {
            statsNext = statsEnd;  // a failed read ends this column with what it has
        } else {
            const int at = c.IsTime() ? 0 : 1;
            for (int i = 0; i < got; ++i) c.Add(double(points[i * stride + at]));
            statsNext += got;
        }
    }
    // Moves on when the column is done or has no source; after the last one the run ends and the
    // final values are drawn.
    if (!source || statsNext >= statsEnd) StartStatisticsColumn(uint16_t(statsColumn + 1));
    if (statsColumn >= columnCount) {
        statsRunning = 0;
        Draw();
    }
}

void TableView::DrawStatistics(int firstRow) {
    for (int s = 0; s < statisticRows.GetCount(); ++s) {
        const uint16_t bit = uint16_t(1u << (statisticRows.GetRowId(s) - kTableMinimum));
        for (int j = 0; j < columnCount; ++j) {
            const TableColumn& c = columns[j];
            // A column without values stays blank, unless it is a measured one still waiting for
            // its turn.
            if (c.count == 0 && !(statsRunning && c.group)) continue;
            if (statsRunning && !c.user)
                DrawCell(0, firstRow + s, j, GetUiText(texts::kTextCalculating), false);
            else
                DrawCell(c.Statistic(bit), firstRow + s, j, nullptr, false, bit == kStatCount);
        }
    }
}

void TableView::IdleStep() {
    StepStatistics();
    const uint32_t now = Now();
    // The signed difference stays correct when the clock wraps: with a deadline of 16 and a time
    // 16 before the wrap it is -32, so the redraw is not yet due.
    if (int32_t(now - gLiveRowDeadline) < 0) return;
    gLiveRowDeadline = now + kTableFollowMs;
    if (mode == kTableLive) DrawLiveRow(true);
}

// ---- menu commands

bool TableView::OnMenuCommand(uint16_t id) {
    switch (id) {
        case kTableOneColumn:
        case kTableOneColumn + 1:
        case kTableOneColumn + 2:
        case kTableFourColumns:
            // The command id is the number of columns. Refresh is called only when a column was
            // filled.
            SetColumnCount(id);
            if (FillEmptyColumns()) Refresh();
            return true;
        case kTableShowTime: ShowTime(); return true;
        case kTableDateTime:
            dateTime = !dateTime;
            Mark(kTableDateTime, dateTime);
            Refresh();
            return true;
        case kTableLockRuns:
            lockRuns = !lockRuns;
            Mark(kTableLockRuns, lockRuns);
            return true;
        case kTableEditCell: EditCell(); return true;
        case kTableNewColumn: NewDataColumn(); return true;
        case kTableInsertCell: InsertCell(true); return true;
        case kTableDeleteCell: InsertCell(false); return true;
        case kTableNumLock: {
            if (!editor || mode != kTableCell) return true;
            const LoggerApp& app = App();
            // The mode counts as numeric only with digits first and multi-tap off, and the command
            // switches to the other one.
            SetEntryMode(!(app.digitsFirst && !app.multiTapEnabled));
            return true;
        }
        case kTableCapsLock: {
            if (!editor || mode != kTableCell) return true;
            LoggerApp& app = App();
            // Capitals need letters, so number entry is left first.
            if (app.digitsFirst && !app.multiTapEnabled) SetEntryMode(false);
            const bool caps = (app.shiftFlags & 1) == 0;
            app.SetShiftMode(caps ? 1 : 0);
            Mark(kTableCapsLock, caps);
            return true;
        }
        case kTableExport: {
            bool any = false;
            for (int j = 0; j < columnCount; ++j) any = any || !columns[j].IsEmpty();
            if (!any) {
                ShowMessageOkF(GetUiText(texts::kTextPleaseAddSomeData));
                return true;
            }
            if (const auto& run = TableHooks().exportData)
                run(columns, columnCount, group.get(), dateTime);
            else
                ShowUnderConstruction();
            return true;
        }
        case kTablePrint:
        case kTablePrintAll:
            // Print passes true for the current view only, Print All passes false; without a hook
            // nothing happens.
            if (const auto& job = TableHooks().printJob) job(owner, id == kTablePrint);
            return true;
        case kTableHideAll:
        case kTableShowAll:
        case kTableMinimum:
        case kTableMaximum:
        case kTableAverage:
        case kTableDeviation:
        case kTableCount: {
            // Show and hide set all the bits, the others flip one: the id kTableMinimum + 2 flips
            // the bit with value 4, so 1 becomes 5 and a second use restores 1. An unchanged
            // result skips the redraw.
            const uint16_t before = statistics;
            if (id == kTableHideAll)
                statistics = 0;
            else if (id == kTableShowAll)
                statistics = kStatAll;
            else
                statistics = uint16_t(statistics ^ (1u << (id - kTableMinimum)));
            if (statistics == before) return true;
            RebuildStatisticRows();
            // One pass collects the values behind all the statistics, so showing another needs no
            // new pass. Edits made while none is shown do not restart it, so the first one shown
            // has to.
            if (before == 0) RestartStatistics();
            Draw();
            return true;
        }
        // The false result reaches TableApp, which passes it to MarkModified.
        default: ShowUnderConstruction(); return false;
    }
}

}  // namespace fw
