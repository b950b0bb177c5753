// The Table display's tool bar (its buttons, drop-downs, states and commands) and its saved state:
// the display record with one record per column, and the defaults of new tables.
#include <algorithm>
#include <memory>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "base/TaggedFile.h"

namespace tt = table_texts;
using platform::Rect;

// ---------------------------------------------------------------- tool bar

int TableDisplay::BuildToolBar() {
    // Without services there is no bar to fill, which is not treated as an error.
    if (!services) return 0;
    const TableOptions& o = options;
    // The host's own button goes as type 3 with every other field 0. Inserting and deleting rows have
    // pictures of their own while disabled.
    const ToolBarButton buttons[] = {
        {o.buttonIndependent, 10, 2, tt::kTextIndependentName, tt::kTextIndependentTip, 30016},
        {o.buttonStatistics, 11, 1, tt::kTextStatisticsName, tt::kTextStatisticsTip, 30008, 1},
        {o.buttonLinkRows, 12, 2, tt::kTextLinkRowsName, tt::kTextLinkRowsTip, 211},
        {o.buttonEdit, 13, 2, tt::kTextEditName, tt::kTextEditTip, 215},
        {o.buttonInsertRow, 14, 0, tt::kTextInsertName, tt::kTextInsertTip, 214, 0, 0, 219},
        {o.buttonDeleteRows, 15, 0, tt::kTextDeleteName, tt::kTextDeleteTip, 213, 0, 0, 220},
        {o.buttonHost, 0, 3, 0, 0, 0},
        {o.buttonRemoveData, 16, 0, tt::kTextRemoveName, tt::kTextRemoveTip, 30006},
        {o.buttonSettings, 17, 1, tt::kTextSettingsName, tt::kTextSettingsTip, 202, 1},
    };
    // In the table above the first field is the option that switches the button on, and the second
    // is the command number ToolBarCommand receives. Type 2 is used for the buttons that toggle a
    // state, type 1 for the two with a menu and type 0 for plain actions.
    AddButtons(buttons);
    if (o.buttonStatistics) {
        // The numbers 1100 to 1104 follow the order of statisticsRows, because ToolBarCommand and
        // UpdateToolBar work out the row from them: 1102 gives row 2, the mean. Reordering one
        // side alone would switch the wrong row.
        const std::pair<int, unsigned> entries[] = {{1100, tt::kTextMenuMinimum}, {1101, tt::kTextMenuMaximum},
                                                    {1102, tt::kTextMenuMean},    {1103, tt::kTextMenuDeviation},
                                                    {1104, tt::kTextMenuCount},   {1105, tt::kTextMenuAllRows},
                                                    {1106, tt::kTextMenuNoRows},  {1107, tt::kTextMenuForAll}};
        for (auto [id, text] : entries) services->AddToolBarMenuItem(11, MenuEntry(id, text, false));
    }
    if (o.buttonSettings) {
        // The separator carries the text of the entry before it.
        const std::pair<int, unsigned> entries[] = {{1701, tt::kTextMenuFollow},       {-1, tt::kTextMenuFollow},
                                                    {1703, tt::kTextMenuMoreDigits},   {1704, tt::kTextMenuFewerDigits},
                                                    {1705, tt::kTextMenuResetFormats}, {1799, tt::kTextMenuForAll}};
        for (auto [id, text] : entries) services->AddToolBarMenuItem(17, MenuEntry(id, text, false));
    }
    return 0;
}

// Brings buttons and menu marks in line with the options and the current column. Each call is
// guarded by the button's own switch, so no state is sent for a button that was not added.
void TableDisplay::UpdateToolBar() {
    if (!services || !current) return;
    const TableColumn& c = *current;
    const TableOptions& o = options;
    if (o.buttonIndependent) services->SetToolBarButtonState(10, c.settings.showIndependent);
    // Removing data, settings and inserting rows are actions without a lasting state, so their
    // buttons are set back to 0.
    if (o.buttonRemoveData) services->SetToolBarButtonState(16, 0);
    if (o.buttonSettings) services->SetToolBarButtonState(17, 0);
    if (o.buttonInsertRow) services->SetToolBarButtonState(14, 0);
    if (o.buttonStatistics) {
        services->SetToolBarButtonState(11, o.showStatistics);
        for (int i = 0; i < 5; ++i) services->CheckToolBarMenuItem(11, 1100 + i, c.statisticsRows[i]);
        services->CheckToolBarMenuItem(11, 1107, o.statisticsForAll);
    }
    if (o.buttonLinkRows) services->SetToolBarButtonState(12, o.linkRows);
    if (o.buttonEdit) services->SetToolBarButtonState(13, c.cursorOn);
    int32_t enable = c.cursorOn ? 1 : 0;
    if (o.buttonInsertRow) services->EnableToolBarButton(14, &enable);
    // The flag is handed over by address, so it is set afresh and the second button does not
    // depend on what the first call left in it.
    enable = c.cursorOn ? 1 : 0;
    if (o.buttonDeleteRows) services->EnableToolBarButton(15, &enable);
    if (o.buttonSettings) {
        services->CheckToolBarMenuItem(17, 1701, c.follow);
        services->CheckToolBarMenuItem(17, 1799, o.applyToAll);
    }
}

// Copies the settings block: header lines, alignment, showIndependent and time format. Formats,
// statistics rows and follow are fields of the column itself and have to be copied separately.
void TableDisplay::ApplySettingsToAll(const TableColumn& from) {
    for (int k = 0; k < ColumnsShown(); ++k) columns[k].settings = from.settings;
}

// Separate from ApplySettingsToAll because another option, statisticsForAll, decides whether the
// rows are shared.
void TableDisplay::ApplyStatisticsToAll(const TableColumn& from) {
    for (int k = 0; k < ColumnsShown(); ++k)
        std::copy(std::begin(from.statisticsRows), std::end(from.statisticsRows), columns[k].statisticsRows);
}

// Carries out a button or menu command on the current column, spreads it to the other columns
// where the options say so, and then refreshes the display in one common tail. It returns 0 for an
// unknown command too. Any path that leaves early must release the DC lock itself.
TableDisplay::HRESULT TableDisplay::ToolBarCommand(int32_t command, int32_t) {
    if (!current) return 0;
    LockDC();
    TableColumn& c = *current;
    // Tells the tail whether to lay out and redraw the whole area. Commands that clear it still
    // get the current column redrawn.
    bool layout = true;
    // The formats of a column's shown measurements (for one column or every column).
    auto eachFormat = [&](auto&& change) {
        // With applyToAll each column's own formats are changed, so columns that differed in
        // digits still differ afterwards. With FirstShown 1 and a measurementCount of 3, formats 1
        // and 2 are changed and format 0 is left alone.
        const int n = options.applyToAll ? ColumnsShown() : 1;
        for (int k = 0; k < n; ++k) {
            TableColumn& t = options.applyToAll ? columns[k] : c;
            for (int m = t.FirstShown(); m < t.measurementCount && m < kTableMaxMeasurements; ++m) change(t, m);
        }
        if (options.applyToAll) ApplySettingsToAll(c);
    };
    auto statistics = [&] {
        if (options.statisticsForAll) ApplyStatisticsToAll(c);
    };
    switch (command) {
        case 10:
            c.settings.showIndependent = !c.settings.showIndependent;
            if (options.applyToAll) ApplySettingsToAll(c);
            break;
        case 11: options.showStatistics = !options.showStatistics; break;
        case 12:
            options.linkRows = !options.linkRows;
            // Switching the link on lines up the rows and needs a full layout; switching it off
            // does not. The scroll range is worked out again in both cases.
            layout = options.linkRows != 0;
            if (options.linkRows) LineUpLinkedRows(c);
            UpdateScrollRange();
            break;
        case 13:
            ToggleCursor(c);
            layout = false;
            break;
        case 14:
            InsertRows(c);
            layout = false;
            break;
        case 15:
            DeleteRows(c);
            layout = false;
            break;
        case 16:
            RemoveData(c);
            layout = false;
            break;
        case 17:
            // EditSettings takes the lock itself and waits for the user, so the lock is released
            // around it. It is taken again afterwards because the tail unlocks once more. The
            // result is not needed: after a cancel the tail merely refreshes.
            UnlockDC();
            EditSettings(0);
            LockDC();
            break;
        case 1100:
        case 1101:
        case 1102:
        case 1103:
        case 1104: {
            uint8_t& row = c.statisticsRows[command - 1100];
            row = !row;
            // Switching a row on also brings the statistics into view, as the choice would
            // otherwise have no visible effect. Switching a row off leaves showStatistics as it
            // is, even for the last one.
            if (row) options.showStatistics = 1;
            statistics();
            break;
        }
        case 1105:
            std::fill(std::begin(c.statisticsRows), std::end(c.statisticsRows), 1);
            options.showStatistics = 1;
            statistics();
            break;
        case 1106:
            std::fill(std::begin(c.statisticsRows), std::end(c.statisticsRows), 0);
            options.showStatistics = 0;
            statistics();
            break;
        case 1107:
            // Switching this on copies the current column's rows to the others at once. Switching
            // it off leaves the columns as they are, and later changes stay with one column.
            options.statisticsForAll = !options.statisticsForAll;
            statistics();
            break;
        case 1701:
            c.follow = !c.follow;
            // follow is not part of the settings block, so ApplySettingsToAll would not carry it
            // over.
            if (options.applyToAll)
                for (int k = 0; k < count; ++k) columns[k].follow = c.follow;
            layout = false;
            break;
        case 1703:
            eachFormat([](TableColumn& t, int m) { t.formats[m].IncrementDigits(t.formats[m].GetNotation()); });
            break;
        case 1704:
            eachFormat([](TableColumn& t, int m) { t.formats[m].DecrementDigits(t.formats[m].GetNotation()); });
            break;
        case 1705:
            eachFormat([](TableColumn& t, int m) {
                // A measurement without a format of its own keeps the present one, but the
                // customized mark is cleared either way.
                if (t.measurements[m].numberFormat) t.formats[m] = *t.measurements[m].numberFormat;
                t.formats[m].ClearCustomized();
            });
            break;
        case 1799:
            options.applyToAll = !options.applyToAll;
            if (options.applyToAll) ApplySettingsToAll(c);
            break;
        // An unknown command changes nothing, so it skips the refresh and releases the lock here.
        default: UnlockDC(); return 0;
    }
    // Tested again, and used in place of c, because the command may have changed which column is
    // current.
    if (current) {
        UpdateToolBar();
        InvalidateColumn(*current);
        UpdateAggregates();
        if (layout) {
            Layout();
            InvalidateRect(area);
        }
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- saved state

namespace {
// The options and a column's settings as the saved records carry them, and back.
SavedTableDisplay SavedFrom(const TableOptions& o) {
    // currentId stays at its default here, as the options do not hold it; SaveOptions fills it in.
    SavedTableDisplay d;
    d.buttonIndependent = o.buttonIndependent, d.buttonStatistics = o.buttonStatistics;
    d.buttonLinkRows = o.buttonLinkRows, d.buttonEdit = o.buttonEdit, d.buttonInsertRow = o.buttonInsertRow;
    d.buttonDeleteRows = o.buttonDeleteRows, d.buttonHost = o.buttonHost, d.buttonRemoveData = o.buttonRemoveData;
    d.buttonSettings = o.buttonSettings;
    d.linkRows = o.linkRows, d.showStatistics = o.showStatistics, d.statisticsForAll = o.statisticsForAll;
    d.applyToAll = o.applyToAll, d.showScrollBar = o.showScrollBar, d.outlineThumbDrag = o.outlineThumbDrag;
    d.replaceMatchingInput = o.replaceMatchingInput;
    return d;
}
// The reverse of SavedFrom. An option added to one must be added to the other, or it is lost on
// saving or on restoring. ReadOptions deals with currentId.
void TakeSaved(const SavedTableDisplay& d, TableOptions& o) {
    o.buttonIndependent = d.buttonIndependent, o.buttonStatistics = d.buttonStatistics;
    o.buttonLinkRows = d.buttonLinkRows, o.buttonEdit = d.buttonEdit, o.buttonInsertRow = d.buttonInsertRow;
    o.buttonDeleteRows = d.buttonDeleteRows, o.buttonHost = d.buttonHost, o.buttonRemoveData = d.buttonRemoveData;
    o.buttonSettings = d.buttonSettings;
    o.linkRows = d.linkRows, o.showStatistics = d.showStatistics, o.statisticsForAll = d.statisticsForAll;
    o.applyToAll = d.applyToAll, o.showScrollBar = d.showScrollBar, o.outlineThumbDrag = d.outlineThumbDrag;
    o.replaceMatchingInput = d.replaceMatchingInput;
}
// The formats are left out: SaveColumn passes the column's own array to the writer, and ReadColumn
// copies them in before reading.
SavedTableColumn SavedFrom(const TableColumn& c) {
    SavedTableColumn s;
    std::copy(std::begin(c.statisticsRows), std::end(c.statisticsRows), s.statistics);
    const ColumnSettings& cs = c.settings;
    s.alignment = cs.alignment, s.showIndependent = cs.showIndependent, s.timeFormat = cs.timeFormat;
    s.showSymbol = cs.showSymbol, s.showSourceName = cs.showSourceName, s.showRunName = cs.showRunName;
    s.showMeasurementNames = cs.showMeasurementNames, s.showUnits = cs.showUnits;
    s.cursorOn = c.cursorOn, s.cursorRow = c.editor.row, s.cursorSubColumn = c.editor.subColumn;
    s.firstVisibleRow = c.firstVisibleRow;
    return s;
}
}  // namespace

void TableDisplay::SaveOptions(TaggedFile& record) {
    SavedTableDisplay d = SavedFrom(options);
    d.currentId = current ? current->inputId : 0;
    WriteTableDisplay(record, d);
}

// Starts from the present options, so a value missing from the record keeps its setting. The
// caller gets -1 if the record names no current column, which differs from a stored 0; a null
// pointer means the caller does not need it.
void TableDisplay::ReadOptions(TaggedFile& record, int* currentId) {
    SavedTableDisplay d = SavedFrom(options);
    bool found = false;
    ReadTableDisplay(record, d, &found);
    TakeSaved(d, options);
    if (currentId) *currentId = found ? d.currentId : -1;
}

void TableDisplay::SaveColumn(TaggedFile& record, TableColumn& c) {
    WriteTableColumn(record, SavedFrom(c), c.formats, std::clamp(c.measurementCount, 0, kTableMaxMeasurements));
}

void TableDisplay::ReadColumn(TaggedFile& record, TableColumn& c) {
    // Filled from the column first, so that whatever the record lacks is copied back unchanged.
    SavedTableColumn s = SavedFrom(c);
    for (int i = 0; i < kTableMaxMeasurements; ++i) s.formats[i] = c.formats[i];
    ReadTableColumn(record, s, c.measurementCount);
    std::copy(std::begin(s.statistics), std::end(s.statistics), c.statisticsRows);
    ColumnSettings& cs = c.settings;
    cs.alignment = s.alignment, cs.showIndependent = s.showIndependent, cs.timeFormat = s.timeFormat;
    cs.showSymbol = s.showSymbol, cs.showSourceName = s.showSourceName, cs.showRunName = s.showRunName;
    cs.showMeasurementNames = s.showMeasurementNames, cs.showUnits = s.showUnits;
    // A saved cursor comes back only if the column can be edited now, whatever it allowed when it
    // was saved.
    c.cursorOn = s.cursorOn && c.Editable();
    // Rows from a file are placed only inside the data.
    c.editor.row = std::min(s.cursorRow, c.sampleCount);
    // The inner max keeps the upper bound at 0 for a column without measurements; clamp requires
    // that it is not below the lower one.
    c.editor.subColumn = std::clamp(s.cursorSubColumn, 0, std::max(c.measurementCount - 1, 0));
    // The first visible row must be an existing one: with 10 samples a saved 50 becomes 9. The
    // cursor row above may be one further, at 10, just behind the data. The test for 0 keeps the
    // unsigned subtraction from wrapping round.
    c.firstVisibleRow = c.sampleCount > 0 ? std::min(s.firstVisibleRow, c.sampleCount - 1) : 0;
    // Worked out from the window's present height, not read from the record: first row 6 with 9
    // visible rows gives 14. Counting at least one visible row keeps the last row from falling
    // below the first.
    c.lastVisibleRow = c.firstVisibleRow + uint32_t(std::max(c.visibleRows, 1)) - 1;
    // Formats the record did not supply are left untouched in the column.
    for (int i = 0; i < kTableMaxMeasurements; ++i)
        if (s.formatRead[i]) c.formats[i] = s.formats[i];
}

// Writes the options, then one nested record per column in index order. RestoreState relies on
// that order, since the column records are matched to columns by index.
TableDisplay::HRESULT TableDisplay::SaveState(TaggedFile* record) {
    if (!record) return 0;
    SaveOptions(*record);
    WriteNestedRecords(*record, kTableColumnRecordTag, count,
                       [&](TaggedFile& child, int i) { SaveColumn(child, columns[i]); });
    return record->GetError();
}

// Lays a saved state over the columns that already exist; it adds none, so the inputs must be
// connected beforehand. The order matters: options and columns are read first, then the layout and
// the tool bar are built from them.
TableDisplay::HRESULT TableDisplay::RestoreState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    int id = -1;
    ReadOptions(*record, &id);
    ReadNestedRecords(*record, kTableColumnRecordTag, count, [&](TaggedFile& child, int b) {
        TableColumn& c = columns[b];
        ReadColumn(child, c);
        // Placed after ReadColumn, which has already brought row and sub-column inside the data.
        if (c.cursorOn) PlaceCursor(c, c.editor.subColumn, c.editor.row);
    });
    UpdateAggregates();
    Layout();
    if (services) services->ClearToolBar();
    BuildToolBar();
    // A missing id arrives as -1, and a saved one may lie beyond the present columns; both fall
    // back to the first column.
    if (id < 0 || id >= count) id = 0;
    // Cleared so that MakeCurrent starts without a previous column, even if the same one is chosen
    // again.
    current = nullptr;
    MakeCurrent(columns[id]);
    if (columns[id].cursorOn) LoadCell(columns[id], true);
    InvalidateRect(area);
    UnlockDC();
    return record->GetError();
}

// Edits the defaults of new tables, with columns[0] standing in for a column. Returns 2 without a
// record, 4 if the dialog is not accepted, and otherwise the result of writing the column.
TableDisplay::HRESULT TableDisplay::EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) {
    if (!record) return 2;
    if (substitute) services = substitute;
    // Prepared before reading, so that the values in the record are laid over a column already set
    // up.
    PrepareColumn(columns[0], 0);
    ReadOptions(*record, nullptr);
    ReadNestedRecords(*record, kTableColumnRecordTag, 1,
                      [&](TaggedFile& first, int) { ReadColumn(first, columns[0]); });
    // EditSettings starts from the current column, so this makes it show the settings just read.
    current = &columns[0];
    if (EditSettings(9) != 0) return 4;
    // Emptied only after the dialog was accepted: a cancel keeps the old defaults, and the new
    // tags do not end up beside the old ones.
    record->Clear();
    SaveOptions(*record);
    return WriteNestedRecord(*record, kTableColumnRecordTag, [&](TaggedFile& child) { SaveColumn(child, columns[0]); });
}
