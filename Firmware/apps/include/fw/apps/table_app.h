// The Table app (app type 3): a grid of up to four columns of runs, times and typed-in data beside a
// row-number column, with header buttons that choose each column's run, source and units, statistics rows
// under the data, following the newest data while sampling and the row a kept sample replaces, printing of
// one screen or every row, and the table's layout kept in the experiment. `TableView` does the work; the
// window forwards to it.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/graphics/uitext.h"
#include "fw/string/wstring.h"
#include "fw/ui/window.h"

namespace fw {

class DataSourceGroup;
class LoggerDataSource;
class RecordSink;
class TextEditControl;
class UserDataSource;

enum TableMode : uint16_t { kTableBrowse = 0, kTableLive = 1, kTableCell = 2 };

// Menu commands of the table.
enum : uint16_t {
    kTableOneColumn = 1,
    kTableFourColumns = 4,
    kTableShowTime = 6,
    kTableDateTime = 7,
    kTableLockRuns = 8,
    kTableEditCell = 9,
    kTableNewColumn = 10,
    kTableInsertCell = 11,
    kTableDeleteCell = 12,
    kTableNumLock = 13,
    kTableCapsLock = 14,
    kTableExport = 15,
    kTablePrint = 16,
    kTablePrintAll = 17,
    kTableHideAll = 19,
    kTableMinimum = 20,
    kTableMaximum = 21,
    kTableAverage = 22,
    kTableDeviation = 23,
    kTableCount = 24,
    kTableShowAll = 25,
};
// Statistics selection bits.
enum : uint16_t { kStatMin = 1, kStatMax = 2, kStatAvg = 4, kStatSigma = 8, kStatCount = 16, kStatAll = 31 };
// Header controls: run label 40 + j, name 50 + j, units 60 + j; the cell editor.
enum : uint16_t { kTableRunButton = 40, kTableNameButton = 50, kTableUnitsButton = 60, kTableEditorId = 1001 };
// Empty columns' value and member index.
inline constexpr uint16_t kNoTableIndex = 0xFFFD;
inline constexpr uint32_t kTableFollowMs = 500;
inline constexpr uint32_t kTableEditableRows = 10000;

struct TableColumn {
    uint16_t width = 0;
    DataSourceGroup* group = nullptr;
    uint16_t valueIndex = kNoTableIndex;
    uint16_t memberIndex = kNoTableIndex;
    int32_t partner = -1;
    UserDataSource* user = nullptr;
    uint8_t text = 0;
    ::NumberFormat format;
    // Statistics accumulate in double, about the column's first value (`shift`): single-precision sums,
    // or plain sums of squares of values far from zero, lose the deviation on long or offset runs.
    double minimum = 1e30, maximum = -1e30, sum = 0, sumSquares = 0, shift = 0;
    uint32_t count = 0;
    WString name, units, run;

    bool IsEmpty() const { return !group && !user; }
    bool IsTime() const { return group && valueIndex == 0; }
    bool IsMeasurement() const { return group && valueIndex != 0 && valueIndex != kNoTableIndex; }
    // Back to an empty column.
    void Unbind() {
        group = nullptr;
        user = nullptr;
        valueIndex = memberIndex = kNoTableIndex;
        partner = -1;
        text = 0;
        ResetStatistics();
    }
    void ResetStatistics() {
        minimum = 1e30;
        maximum = -1e30;
        sum = sumSquares = shift = 0;
        count = 0;
    }
    // A cell without a value (NaN) is no value: it is not counted.
    void Add(double v) {
        if (std::isnan(v)) return;
        if (count++ == 0) shift = v;
        if (v < minimum) minimum = v;
        if (v > maximum) maximum = v;
        sum += v - shift;
        sumSquares += (v - shift) * (v - shift);
    }
    // The statistic of a selection bit, as the statistics row shows it.
    double Statistic(uint16_t bit) const;
};

// What the table asks of the rest of the firmware beyond the application object: the export dialog
// (until it is registered the command says it is not available), the alternative-unit chooser and the
// print job. Empty entries answer "nothing".
struct TableServices {
    std::function<void(const TableColumn* columns, int count, DataSourceGroup* group, bool dateTime)> exportData;
    std::function<LoggerDataSource*(uint16_t controlId, LoggerDataSource* source)> chooseAlternativeUnit;
    std::function<bool(GuiWindow* window, bool currentOnly)> printJob;
};
TableServices& TableHooks();

class TableView {
public:
    TableView();
    ~TableView();
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    uint16_t mode = kTableBrowse;
    uint32_t topRow = 0;
    uint16_t visibleRows = 0;
    uint16_t headerRows = 2;
    uint16_t cursorColumn = 0, cursorRow = 0;
    uint8_t wholeRow = 1;
    TextEditControl* editor = nullptr;
    std::unique_ptr<DataSourceGroup> group;
    uint8_t lockRuns = 1, dateTime = 0, redrawPending = 0;
    uint16_t numberWidth = 0, rowHeight = 20;
    uint16_t statistics = 0;
    GuiStringList statisticRows;
    uint16_t columnCount = 2;
    TableColumn columns[4];
    // The statistics pass: the column whose member's samples it reads, the next sample and the end.
    uint8_t statsRunning = 0;
    uint16_t statsColumn = 0;
    uint32_t statsNext = 0, statsEnd = 0;
    GuiRect grid;
    GuiCanvas* canvas = nullptr;
    GuiWindow* owner = nullptr;
    uint8_t following = 0;
    uint32_t nextFollow = 0, followInterval = kTableFollowMs;

    void Attach(GuiWindow* window, GuiCanvas* c) {
        owner = window;
        canvas = c;
    }
    void SetRect(const GuiRect& r);
    void Draw();
    GuiRect CellRect(int row, int column) const;
    void DrawCell(double value, int row, int column, const char16_t* text, bool highlighted, bool whole = false);
    void LayoutHeader();
    void SetHeaderTexts(int column);
    void SetColumnCount(uint16_t n);
    bool SetColumnSource(int column, LoggerDataSource* source, uint16_t run, int member);
    void ClearColumn(int column);
    bool FillEmptyColumns();
    void SetRun(uint16_t run, int column);
    int32_t GetRowCount() const;
    void ShowTime();
    void Refresh();

    bool OnKeyDown(uint16_t key);
    bool OnKeyUp(uint16_t key);
    bool OnChar(char16_t ch);
    bool OnKeyHeld(uint16_t key, uint16_t ms);
    bool OnMenuCommand(uint16_t id);
    bool OnCommand(uint16_t id);
    void OnActivate();
    void OnSamplingStarted();
    void OnSamplingStopped();
    void OnSensorAttached();
    void OnSensorDetached();
    void OnRunsChanged();
    void OnMeasurementsChanged(bool flag);
    void FollowStep();
    void UpdateLiveTargets();
    void DrawLiveRow(bool highlighted);
    void DrawCursor(bool on);

    // Editing and statistics.
    bool IsSelectable(int column, uint32_t row) const;
    void SelectEditableColumn();
    void EndEdit();
    void NewDataColumn();
    void EditCell();
    void InsertCell(bool insert);
    void Commit();
    WString GetCursorText() const;
    // A Date/Time cell's text: the start of the run of the column's member, as the experiment keeps it, and
    // the row's time into it (what the export writes); empty for a run without a start.
    WString RowDateTime(int column, float time) const;
    void RebuildStatisticRows();
    void RestartStatistics();
    void StepStatistics();
    // The source whose samples give a column's statistics (none for a user or empty column), and its run.
    LoggerDataSource* StatisticsSource(int column, uint16_t* run) const;
    // The pass goes on at the first column from `column` on whose source has samples.
    void StartStatisticsColumn(uint16_t column);
    void DrawStatistics(int firstRow);
    void IdleStep();

    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    bool IsSampling() const;
    bool IsPrinting() const { return owner && owner->printing; }

private:
    void ScrollTo(int64_t top);
    void SetEntryMode(bool numeric);
    void MoveEditor();
    void AdvanceAfterCommit();
    void DrawUserColumn(int column, int rows);
    void DrawGroupColumns(int rows);
    bool UnitsCommand(int column);
    bool NameCommand(int column);
    void RemoveTimeColumns();
    void Mark(uint16_t id, bool on);
    void AppendSource(std::vector<LoggerDataSource*>& shown) const;
};

class TableApp : public GuiWindow {
public:
    std::unique_ptr<TableView> view;
    uint32_t rememberedTop = 0;
    // Printing.
    GuiRect page, table;
    int32_t gap = 0, pitch = 0, blocksPerPage = 1, rowsPerBlock = 0, totalRows = 0, pages = 0, firstX = 0, nextRow = 0,
            endRow = 0;

    TableApp();
    ~TableApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnCommand(uint16_t id) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    void OnSamplingStarted() override;
    void OnSamplingStopped() override;
    void OnRunsChanged() override;
    void OnMeasurementsChanged(uint32_t what) override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t key) override;
    bool IsBusy() override { return false; }
    void SetRect(const GuiRect& r) override;
    int BeginPrint(const GuiRect& r, bool currentOnly) override;
    bool PrintPage(int page) override;
    void EndPrint() override;

    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

private:
    void AttachView();
};

void RegisterTableApp();

}  // namespace fw
