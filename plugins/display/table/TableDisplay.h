// The Table display: the samples of up to 20 inputs side by side, one column per input and one
// sub-column per measurement, and the one display in which the user types, inserts and deletes data.
// It stores no samples: a repaint asks the host to send the visible rows again. The model operations
// are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>
#include <string>

#include "TableSavedState.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "display/DisplaySlots.h"

// {1D3D2003-AD5E-11D1-918B-006008C60881}
inline constexpr platform::com::CLSID CLSID_TableDisplay = {
    0x1D3D2003, 0xAD5E, 0x11D1, {0x91, 0x8B, 0x00, 0x60, 0x08, 0xC6, 0x08, 0x81}};

inline constexpr int kMaxTableColumns = 20;
inline constexpr uint32_t kTableLiveRedrawMs = 100;  // while recording, a column paints rows at most this often
inline constexpr int kTableScrollBarWidth = 14;

// The display's switches (saved under the tags of SavedTableDisplay).
struct TableOptions {
    uint8_t linkRows = 1, showStatistics = 0, statisticsForAll = 1, applyToAll = 1, replaceMatchingInput = 0;
    uint8_t showScrollBar = 1, outlineThumbDrag = 0;
    uint8_t buttonIndependent = 1, buttonStatistics = 1, buttonLinkRows = 1, buttonEdit = 1, buttonInsertRow = 1;
    uint8_t buttonDeleteRows = 1, buttonHost = 1, buttonRemoveData = 1, buttonSettings = 1;
};

// What a column shows; copied as one block between columns and through the settings dialog.
struct ColumnSettings {
    int32_t alignment = 1;  // 0 left, 1 on the decimal point, 2 centred, 3 right
    uint8_t showIndependent = 1;
    int32_t timeFormat = 0;
    uint8_t showSymbol = 1, showSourceName = 1, showMeasurementNames = 1, showRunName = 1, showUnits = 1;
};

// The cell being edited in a column.
struct CellEditor {
    uint8_t modified = 0, active = 0;
    int32_t selectionStart = -1, selectionEnd = -1;  // both inclusive
    int32_t caret = 0;
    std::u16string text;
    SampleRecord sample{};
    double value = 0;
    int32_t subColumn = 0;
    uint32_t row = 0;
    platform::Rect cell{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    std::u16string shown;  // what the cell last showed: the text, or the overflow marks standing for it
};

// What a sub-column's value widths were measured for: measured again only when one of these changes.
struct MeasuredValues {
    bool valid = false;
    uint32_t sampleCount = 0;
    int32_t left = 0, right = 0, alignment = 0, notation = 0, digits = 0, timeFormat = 0;
    int32_t widest = 0, anchor = 0;
    bool operator==(const MeasuredValues&) const = default;
};

// Where one measurement's sub-column lies (unplaced when it is not shown).
struct SubColumn {
    platform::Rect heading{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect name{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect units{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect data{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect statistics{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    int32_t widest = 0, anchor = 0;
};

struct TableColumn {
    NumberFormat formats[kTableMaxMeasurements];
    DataHandle* input = nullptr;
    int32_t inputId = 0;
    ChannelSensorInfo source{};
    ChannelMeasurementInfo measurements[kTableMaxMeasurements]{};
    uint8_t hasIndependent = 1;
    int32_t measurementCount = 0;
    int32_t shownSubColumns = 0;
    uint8_t cursorOn = 0;
    CellEditor editor;
    uint32_t firstVisibleRow = 0, lastVisibleRow = 0, sampleCount = 0;
    int32_t visibleRows = 0;
    uint8_t follow = 1;
    uint8_t hasSelection = 0;
    SampleRecord low{}, high{};
    uint32_t firstSelected = 0, lastSelected = 0, anchorRow = 0, movingEnd = 0;
    RunHeader run{};
    ColorEntry runColor;
    WString symbol;
    int32_t symbolHalfWidth = 0, symbolHeight = 0, symbolDescent = 0;
    ColumnSettings settings;
    uint8_t statisticsRows[5] = {};  // minimum, maximum, mean, standard deviation, count
    platform::Rect rect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect header{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect sourceName{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect runName{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    SubColumn sub[kTableMaxMeasurements];
    int32_t labelSlotLeft = kNotPlaced, labelSlotRight = kNotPlaced;
    int32_t statisticsTop = kNotPlaced;  // the line above the statistics area
    MeasuredValues measured[kTableMaxMeasurements];
    uint32_t lastLivePaint = 0;  // tick of the last row painted while recording
    uint8_t livePending = 0;     // rows held back since, waiting for the column's repaint
    // The newest sample of the run, kept for the row after the stored ones: a monitored sample is not
    // stored, so a repaint cannot ask the host for it again.
    SampleRecord liveSample{};
    uint32_t liveRow = 0;
    uint8_t hasLive = 0;

    // The first measurement that has a sub-column when the independent one is hidden.
    int FirstShown() const { return hasIndependent && !settings.showIndependent ? 1 : 0; }
    bool Editable() const { return source.editable != 0; }
    bool EditorInUse() const { return cursorOn && editor.active; }
};

// The table's own vertical scroll bar.
struct TableScrollBar {
    platform::Rect bar{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect up{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect pageUp{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect thumb{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect pageDown{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect down{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    int32_t track = 0;
    double minimum = 0, maximum = 0, position = 0;
    int32_t thumbHeight = 0;
    double travel = 0, rowsPerPixel = 0;
    uint8_t thumbShown = 0;
};

// Where the pointer is: the hit areas of the table.
namespace TableHit {
inline constexpr int None = 0, UpArrow = 1, DownArrow = 2, PageUp = 3, PageDown = 4, Thumb = 5, Header = 6,
                     DataEdge = 7, SourceName = 8, Heading = 10, Data = 11, EditedCell = 12;
}

class TableDisplay : public DisplayBase {
public:
    TableDisplay();
    ~TableDisplay() override;

    // ---- Slots ----
    VX_DISPLAY_SLOTS
    HRESULT ExportData(const char16_t*) override { return kExportByHost; }
    HRESULT GetSamplingMode(int32_t* drives, int32_t* raw) override;
    HRESULT SampleRateChanged(double) override { return 0; }
    HRESULT EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) override;
    // TakeEdit: a value typed into a cell and not yet entered is entered (0); 3 when there was none.
    HRESULT ReservedQuery(int32_t query, int32_t) override;

    // ---- Columns (TableColumns.cpp) ----
    void ResetColumn(TableColumn& c, int id);
    void PrepareColumn(TableColumn& c, int id);
    void RefreshColumn(TableColumn& c);
    bool CatchUpStoredRows(TableColumn& c);
    bool DropUnstoredRows(TableColumn& c);
    bool SameLayout(const TableColumn& a, const TableColumn& b) const;
    void InvalidateRect(const platform::Rect& r);
    void InvalidateColumn(const TableColumn& c) { InvalidateRect(c.rect); }
    void MakeCurrent(TableColumn& c);
    int ColumnsShown() const { return count > 0 ? count : 1; }
    void EmptySelectionBox(TableColumn& c);
    void Beep();
    static const ColorEntry& GridColor();

    // ---- Layout and drawing (TableDrawing.cpp) ----
    void UpdateAggregates();
    void Layout();
    void LayoutColumnFrame(TableColumn& c, bool paint);
    void MeasureValues(TableColumn& c, int m);
    // The widths of a sub-column's value texts: the widest whole text, and the widest parts before and from
    // the decimal separator.
    void ValueTextWidths(TableColumn& c, int m, int* widest, int* widestLeft, int* widestRight);
    // The text of a sub-column's units line (before decoration).
    void UnitsText(TableColumn& c, int m, WString& out);
    // The name line of a sub-column's heading: none (names off, or the source line above has the same
    // text and stands over that sub-column alone), the measurement's own name, or a name that repeats the
    // source line's over a group (the time beside the mass): that one is written where its slot has room
    // and asks for no width of its own.
    enum class NameLine { kNone, kOwn, kRepeated };
    static NameLine MeasurementNameLine(const TableColumn& c, int m);
    // The width in which every column shows its header, headings and values whole; 0 without columns.
    int WidthForColumns();
    void CellText(TableColumn& c, int m, double value, WString& out);
    int CellX(TableColumn& c, int m, const WString& text);
    // Where a cell's text is written; a value wider than its sub-column is never shown cut: the text
    // becomes a row of overflow marks that fits.
    int PlaceCellText(TableColumn& c, int m, WString& text);
    void PaintRow(TableColumn& c, const SampleRecord& sample, uint32_t row);
    void PaintStatistics(TableColumn& c, int m);
    // The text of a statistics row (minimum, maximum, mean, standard deviation, count) of a sub-column.
    void StatisticText(TableColumn& c, int m, int row, WString& out);
    void PaintPrintedRows();
    void PaintScrollBar();
    void PaintColumnFrame(TableColumn& c, bool current);
    void UpdateScrollRange();
    void LineUpLinkedRows(TableColumn& c);
    void SetFirstRow(TableColumn& c, uint32_t row);
    // A column scrolled past every row there is (its own, or with linked rows every column's) shows the
    // last of them.
    void ScrollBackToRows(TableColumn& c);
    bool ScrollDown(TableColumn& c, uint32_t n);
    bool ScrollUp(TableColumn& c, uint32_t n);
    void ScrollToEnd(TableColumn& c);
    void ScrollToTop(TableColumn& c);
    void BringRowIntoView(TableColumn& c, uint32_t row);
    bool InSelection(const TableColumn& c, const SampleRecord& s, uint32_t row) const;
    void SelectFont15(const TableColumn& c, bool header);

    // ---- Cell editor (TableEditing.cpp) ----
    bool PlaceCursor(TableColumn& c, int subColumn, uint32_t row);
    void LoadCell(TableColumn& c, bool select);
    bool CommitEdit(TableColumn& c);
    void CancelEdit(TableColumn& c);
    platform::Rect CellRect(const TableColumn& c, int subColumn, uint32_t row) const;
    bool EditorKey(TableColumn& c, int key, int character, int flags);
    bool CursorKey(TableColumn& c, int key, int flags);
    void ToggleCursor(TableColumn& c);
    void GrowSelection(TableColumn& c, uint32_t from, uint32_t to);
    void InsertRows(TableColumn& c);
    void DeleteRows(TableColumn& c);
    void RemoveData(TableColumn& c);
    void PaintEditor(TableColumn& c, bool current);
    int CaretFromPoint(TableColumn& c, int x);
    int NextSubColumn(const TableColumn& c, int m, bool* wrapped) const;
    int PreviousSubColumn(const TableColumn& c, int m) const;

    // ---- Mouse, keys and drops (TableMouse.cpp) ----
    bool HitTest(int x, int y);
    bool CellUnderPoint(TableColumn& c, int x, int y, int* subColumn, uint32_t* row);
    void RowClick(TableColumn& c, int flags, int x, int y);
    void RowDrag(TableColumn& c, int x, int y);
    void ThumbMove(int x, int y, bool release);
    void MoveColumn(int x, int y);
    void ShowHelp();
    bool SelectionKey(TableColumn& c, int key, int flags);

    // ---- Tool bar and saved state (TableToolBar.cpp) ----
    int BuildToolBar();
    void UpdateToolBar();
    void ApplySettingsToAll(const TableColumn& from);
    void ApplyStatisticsToAll(const TableColumn& from);
    void SaveOptions(TaggedFile& record);
    void ReadOptions(TaggedFile& record, int* currentId);
    void SaveColumn(TaggedFile& record, TableColumn& c);
    void ReadColumn(TaggedFile& record, TableColumn& c);

    // ---- Settings dialog (TableSettingsDialog.cpp) ----
    int EditSettings(int mode);

    // ---- Fields ----
    TableOptions options;
    int32_t count = 0;
    TableColumn columns[kMaxTableColumns];
    TableColumn templateColumn;
    int32_t rowHeight = 0, textHeight = 0;
    // Aggregates over the columns in use.
    uint8_t anyStatisticsRow[5] = {};
    int32_t statisticsRowCount = 0;
    bool anySymbol = false, anySourceName = false, anyRunName = false, anyUnits = false, namesLineNeeded = false;
    platform::Rect area{}, hostArea{};
    TableColumn* current = nullptr;
    // Pointer: the last hit test, the drag and the press.
    int hitArea = TableHit::None;
    TableColumn* hitColumn = nullptr;
    int hitSubColumn = 0, hitKind = 4;
    platform::Rect hitRect{};
    int dragMode = 0;
    platform::Point pressPoint{};
    uint8_t beepAllowed = 1;
    double thumbStartPosition = 0;
    int textDragStart = 0;
    int32_t runState = 0;
    uint8_t runActive = 0, active = 1;
    TableScrollBar scroll;
    bool rendering = false;
    bool holdView = false;      // a page is printed or copied: the rows shown stay as the user scrolled them
    bool keepView = false;      // the layout under way keeps the first rows (the cursor row is not brought back)
    bool printNote = false;     // the page lacks rows of a column: a line under the columns says which it shows
    bool rowFontReady = false;  // font 15 stays selected while a repaint's rows come back
    int beeps = 0;              // beeps given (diagnostics and tests)
};
