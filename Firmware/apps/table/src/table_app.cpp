// The Table app's window: its soft-key menu, forwarding to the grid, printing blocks of rows side by side
// on each page, and the state records of the window and the grid.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "fw/apps/data_export.h"
#include "fw/apps/table_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/print_job.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {

// One line of a soft-key submenu: the command id, the text id, the icon (0 in the rows that give
// none) and the item's style and check flags.
struct TableMenuRow {
    uint16_t id;
    unsigned text;
    uint16_t icon;
    uint16_t flags;
};

// The ids are the ones TableView::OnMenuCommand switches on, so a row added here needs a case
// there.
constexpr TableMenuRow kStatisticsRows[] = {
    {kTableMinimum, texts::kTextMinimumMin, 0, 0}, {kTableMaximum, texts::kTextMaximumMax, 0, 0},
    {kTableAverage, texts::kTextAverageAvg, 0, 0}, {kTableDeviation, texts::kTextStandardDeviation, 0, 0},
    {kTableCount, texts::kTextCount, 0, 0},        {kTableShowAll, texts::kTextShowAll, 0, 0},
    {kTableHideAll, texts::kTextHideAll, 0, 0},
};
constexpr TableMenuRow kEditRows[] = {
    {kTableNewColumn, texts::kTextNewDataColumn, 0, 0}, {kTableInsertCell, texts::kTextInsertCell, 0, 0},
    {kTableDeleteCell, texts::kTextDeleteCell, 0, 0},   {kTableNumLock, texts::kTextNumLock, 1022, 0},
    {kTableCapsLock, texts::kTextCapsLock, 1051, 0},
};
// Ids 1 to 4 are themselves the number of columns, and OnMenuCommand passes them straight to
// SetColumnCount. The items marked as checked here have to agree with the state of a new grid,
// because toggling run lock or the date display updates its mark only when the command is used.
constexpr TableMenuRow kTablesRows[] = {
    {kTableShowTime, texts::kTextShowTime, 1001, 0},
    {kTableDateTime, texts::kTextDateTime, 0, kItemCheckStyle},
    {kTableLockRuns, texts::kTextLockRunSelection, 0, kItemCheckStyle | kItemChecked},
    {1, texts::kTextOneColumn, 0, 0},
    {2, texts::kTextTwoColumns, 0, kItemChecked},
    {3, texts::kTextThreeColumns, 0, 0},
    {4, texts::kTextFourColumns, 0, 0},
    {kTableExport, texts::kTextExportAllData, 1199, 0},
    {kTablePrint, texts::kTextPrint, 0, 0},
    {kTablePrintAll, texts::kTextPrintAll, 0, 0},
};
// Submenu items carry ids no command uses.
enum : uint16_t { kStatisticsMenu = 200, kEditMenu = 201, kTablesMenu = 202 };

// The array length is deduced from the argument, so a table can gain rows without a count to
// maintain. The caller takes the new menu and hands it to AddSubmenu.
template <size_t N>
GuiMenu* BuildTableMenu(const TableMenuRow (&rows)[N]) {
    auto* m = new GuiMenu;
    for (const TableMenuRow& r : rows) {
        m->AddItem(r.id, GetUiText(r.text), r.icon);
        // AddItem is given no flags, so they are written to the item it has just appended.
        m->items.back().flags = r.flags;
    }
    return m;
}

// Tags of the window's own record. They are stored in saved files, so a changed number would make
// existing records unreadable under the new meaning.
enum : int16_t {
    kTableAppTagZero = 0,
    kTableAppTagSaved = 1,
    kTableAppTagGrid = 2,
};
// Tags of the grid's record. The source, run and column tags occur several times, and Load picks
// the occurrence by a number that starts at 1.
enum : int16_t {
    kTableTagTop = 0,
    kTableTagLock = 1,
    kTableTagStatistics = 2,
    kTableTagMembers = 3,
    kTableTagSource = 4,
    kTableTagRun = 5,
    kTableTagColumns = 6,
    kTableTagColumn = 7,
    kTableTagDateTime = 8,
};
// Tags inside one nested column record.
enum : int16_t { kTableColIndex = 0, kTableColGroup = 1, kTableColValue = 2, kTableColMember = 3, kTableColUser = 4 };
constexpr uint32_t kTableItemKind = 5;
constexpr uint32_t kTableIcon = 1068;

// Load and LoadState call this after optional reads, so that an absent tag does not count as a
// failure in the error they return at the end.
void TableClearNotFound(FirmwareTaggedFile* s) { s->ClearNotFound(); }

}  // namespace

// ---- the grid's record

int TableView::Save(RecordSink& sink) {
    // Writes the header first, then the grid's own values, then one nested record for each filled
    // column. A headers-only save keeps this structure but leaves the values out.
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    ObjectHeader header;
    header.version = kTableItemKind;
    header.name = GetUiText(texts::kTextTable166);
    // The label joins the names of the filled columns: columns named A and B with an empty one
    // between them give "A, B".
    for (int j = 0; j < columnCount; ++j) {
        if (columns[j].IsEmpty()) continue;
        if (!header.label.IsEmpty()) header.label += u", ";
        header.label += columns[j].name;
    }
    header.classId = kTableIcon;
    sink.WriteObjectHeader(header);
    if (!HeadersOnlySave()) {
        s->WriteHandle(kTableTagTop, topRow);
        s->WriteBool(kTableTagLock, lockRuns != 0);
        s->WriteLong(kTableTagStatistics, statistics);
        s->WriteBool(kTableTagDateTime, dateTime != 0);
        // Each member writes a source and a run. A missing member still writes -1 as its source,
        // so that the nth source and the nth run belong together when Load reads them by number.
        if (group) {
            s->WriteLong(kTableTagMembers, group->memberCount());
            for (int m = 0; m < group->memberCount(); ++m) {
                LoggerDataSource* source = group->GetMember(m);
                s->WriteLong(kTableTagSource, source ? int32_t(source->handle()) : -1);
                s->WriteLong(kTableTagRun, group->GetMemberRun(m));
            }
        }
        s->WriteLong(kTableTagColumns, columnCount);
    }
    // Empty columns write no record, which is why each record carries its own index: with columns
    // 0 and 2 filled, the first record says 0 and the second says 2.
    for (int j = 0; j < 4; ++j) {
        const TableColumn& c = columns[j];
        if (c.IsEmpty()) continue;
        RecordSink child;
        FirmwareTaggedFile* cs = child.GetStore();
        if (!cs) return -1;
        if (!HeadersOnlySave()) {
            cs->WriteLong(kTableColIndex, j);
            // This flag tells Load which of the two bindings to restore: value and member of the
            // group, or the handle of a typed-in source.
            cs->WriteBool(kTableColGroup, c.group != nullptr);
            cs->WriteLong(kTableColValue, c.valueIndex);
            cs->WriteLong(kTableColMember, c.memberIndex);
            cs->WriteLong(kTableColUser, c.user ? int32_t(c.user->handle()) : -1);
        }
        sink.WriteNested(kTableTagColumn, child);
    }
    return sink.GetError();
}

int TableView::Load(RecordSink& sink) {
    // Restores in a fixed order: plain values, then the group and its members, then the columns,
    // which are checked against that group. Values missing from the record keep their current
    // setting or take a default.
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    uint32_t top = 0;
    bool flag = false;
    int32_t v = 0;
    if (s->ReadHandle(kTableTagTop, &top) == 0) topRow = top;
    TableClearNotFound(s);
    if (s->ReadBool(kTableTagLock, &flag) == 0) lockRuns = flag;
    TableClearNotFound(s);
    // Only the five statistics exist: other bits of a damaged record are dropped.
    if (s->ReadLong(kTableTagStatistics, &v) == 0) statistics = uint16_t(v & kStatAll);
    TableClearNotFound(s);
    // The variable still holds the run lock read above, so it is reset; a record without this tag
    // then gives false.
    flag = false;
    s->ReadBool(kTableTagDateTime, &flag);
    dateTime = flag;
    TableClearNotFound(s);
    // The group is made anew, with room for four members, even when the record names none, because
    // columns bound below point at it.
    group = std::make_unique<DataSourceGroup>(4);
    group->SetSharedX(1);
    group->SetRowsToLongest(true);
    int32_t members = 0;
    if (s->ReadLong(kTableTagMembers, &members) != 0) members = 0;
    TableClearNotFound(s);
    // The count comes from the file, so it is limited before it drives the loop: 9 becomes 4, and
    // a negative count becomes 0.
    members = std::clamp(members, 0, 4);
    // Number of members accepted so far, which is also the slot for the next one.
    int bound = 0;
    for (int m = 1; m <= members; ++m) {
        int32_t id = -1, run = 0;
        s->ReadLong(kTableTagSource, &id, uint32_t(m));
        TableClearNotFound(s);
        s->ReadLong(kTableTagRun, &run, uint32_t(m));
        TableClearNotFound(s);
        // -1 is what Save writes for a missing member, so it is not looked up.
        LoggerDataSource* source = id == -1 ? nullptr : LoggerDataSource::Lookup(uint32_t(id));
        // A grid's members are columns, never a group (a damaged record could name the grid's own).
        if (!source || source->kind() == kSourceGroup) continue;
        if (group->SetMember(bound, source, 1, uint16_t(run))) ++bound;
    }
    int32_t count = columnCount;
    if (s->ReadLong(kTableTagColumns, &count) != 0) count = columnCount;
    TableClearNotFound(s);
    // Held to 1 to 4, the size of the column array: 0 gives one column and 7 gives four.
    SetColumnCount(uint16_t(std::clamp<int32_t>(count, 1, 4)));
    // All four are cleared, so a column without a usable record ends up empty.
    for (int j = 0; j < 4; ++j) ClearColumn(j);
    // Taken after the members are bound, because the length of a group row depends on them.
    const int valuesPerRow = group->GetColumnCount();
    for (int i = 0; i < columnCount; ++i) {
        std::unique_ptr<FirmwareTaggedFile> child;
        if (s->ReadRecord(kTableTagColumn, &child, uint32_t(i + 1)) != 0 || !child) {
            TableClearNotFound(s);
            continue;
        }
        // The defaults decide what an incomplete record means: without an index it is skipped
        // below, and without a group flag it is treated as a typed-in column with no source.
        int32_t index = -1, value = 0, member = 0, user = -1;
        bool hasGroup = false;
        child->ReadLong(kTableColIndex, &index);
        child->ReadBool(kTableColGroup, &hasGroup);
        child->ReadLong(kTableColValue, &value);
        child->ReadLong(kTableColMember, &member);
        child->ReadLong(kTableColUser, &user);
        if (index < 0 || index > 3) continue;
        // A later record for the same column replaces the earlier one.
        TableColumn& c = columns[index];
        // Unbound before the checks, so a record that fails one of them leaves the column empty.
        c.Unbind();
        if (hasGroup) {
            // Indices past the group's row (members that were not found, a damaged record) are ignored.
            if (value < 0 || value >= std::max(valuesPerRow, 1) || member < 0 || member >= std::max<int>(bound, 1))
                continue;
            // Value 0 with member 0 passes even when no member was bound, because the limits above
            // are at least 1. Other values need a member that exists.
            if (value != 0 && member >= bound) continue;
            c.group = group.get();
            c.valueIndex = uint16_t(value);
            c.memberIndex = uint16_t(member);
            c.format = group->GetNumberFormat(c.valueIndex);
        } else {
            LoggerDataSource* source = user == -1 ? nullptr : LoggerDataSource::Lookup(uint32_t(user));
            // The kind is tested before the static_cast below, which makes no check of its own.
            if (!source || source->kind() != kSourceUser) continue;
            c.user = static_cast<UserDataSource*>(source);
            c.valueIndex = 1;
            c.memberIndex = 0;
            c.text = c.user->IsText(1);
            c.format = c.user->GetNumberFormat(1);
            // The first typed-in column restored moves the grid from browsing to cell mode and
            // takes the cursor. Later ones find the mode already changed and leave the cursor
            // alone.
            if (mode == kTableBrowse) {
                mode = kTableCell;
                cursorColumn = uint16_t(index);
                cursorRow = 0;
            }
        }
    }
    // Done last, because the header depends on the restored columns and the statistics rows on the
    // restored bits.
    LayoutHeader();
    RebuildStatisticRows();
    return s->GetError();
}

// ---- the window

TableApp::TableApp() { visible = 1; }

TableApp::~TableApp() {
    // The grid goes before the child controls, so they still exist while its destructor runs.
    view.reset();
    children.DeleteAll();
}

// Shared by OnCreate and LoadState, so a grid made from a record gets the same window, canvas and
// font as a fresh one.
void TableApp::AttachView() {
    view->Attach(this, &canvas);
    canvas.SelectFont(1);
}

bool TableApp::OnCreate() {
    // The menu is only built here; OnActivate puts it on the soft keys each time the window comes
    // to the front.
    menu = new GuiMenu;
    menu->AddSubmenu(kStatisticsMenu, GetUiText(texts::kTextStatistics), BuildTableMenu(kStatisticsRows));
    menu->AddItem(kTableEditCell, GetUiText(texts::kTextEditCell));
    menu->AddSubmenu(kEditMenu, GetUiText(texts::kTextEdit296), BuildTableMenu(kEditRows));
    menu->AddSubmenu(kTablesMenu, GetUiText(texts::kTextTables), BuildTableMenu(kTablesRows));
    view = std::make_unique<TableView>();
    AttachView();
    view->SetRect(GetClientRect());
    return true;
}

bool TableApp::OnActivate() {
    if (menu) App().SetSoftKeyMenu(menu);
    // Both sensor notices are replayed before the grid is activated, so it goes through its
    // removal and arrival handling on each activation. The 0 is ignored by the handler.
    OnSensorDetached(0);
    OnSensorAttached();
    if (view) view->OnActivate();
    Draw();
    return true;
}

void TableApp::Draw() {
    if (view) view->Draw();
}

void TableApp::OnIdle() {
    if (view) view->IdleStep();
}

bool TableApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    // The grid sees the key first. A key it uses marks the window as modified and stops here; the
    // rest go to the base window. OnKeyUp and OnChar work the same way.
    if (view && view->OnKeyDown(key)) {
        MarkModified(true);
        return true;
    }
    return GuiWindow::OnKeyDown(key, repeat);
}

bool TableApp::OnKeyUp(uint16_t key) {
    if (view && view->OnKeyUp(key)) {
        MarkModified(true);
        return true;
    }
    return GuiWindow::OnKeyUp(key);
}

bool TableApp::OnChar(char16_t ch, bool replace) {
    if (view && view->OnChar(ch)) {
        MarkModified(true);
        return true;
    }
    return GuiWindow::OnChar(ch, replace);
}

// Unlike the other key handlers, this one neither marks the window nor passes an unused key to the
// base class.
bool TableApp::OnKeyHeld(uint16_t key, uint16_t ms) { return view && view->OnKeyHeld(key, ms); }

bool TableApp::OnMenuCommand(uint16_t id, bool) {
    if (!view) return false;
    rememberedTop = view->topRow;
    // The grid returns true for the ids it knows, even when the command changed nothing, and that
    // result is also what MarkModified receives.
    const bool handled = view->OnMenuCommand(id);
    MarkModified(handled);
    return handled;
}

bool TableApp::OnCommand(uint16_t id) {
    // Marked before the grid is asked, so the window counts as modified even when the command is
    // not handled.
    SetModified(true);
    return view && view->OnCommand(id);
}

namespace {
// The right and bottom edges lie outside: an editor at x 10 with width 20 covers 10 to 29. Without
// an open editor the answer is false.
bool InsideEditor(const TextEditControl* e, int16_t x, int16_t y) {
    return e && x >= e->rect.x && y >= e->rect.y && x < e->rect.x + e->rect.width && y < e->rect.y + e->rect.height;
}
}  // namespace

bool TableApp::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    // The editor gets the event in addition to the base window, not instead of it, and its result
    // is not used.
    if (view && InsideEditor(view->editor, x, y)) view->editor->OnPointerDown(x, y, flag);
    return GuiWindow::OnPointerDown(x, y, flag);
}

bool TableApp::OnPointerUp(int16_t x, int16_t y) {
    if (view && InsideEditor(view->editor, x, y)) view->editor->OnPointerUp(x, y);
    return GuiWindow::OnPointerUp(x, y);
}

bool TableApp::OnPointerMove(int16_t x, int16_t y) {
    if (view && InsideEditor(view->editor, x, y)) view->editor->OnPointerMove(x, y);
    return GuiWindow::OnPointerMove(x, y);
}

void TableApp::OnSamplingStarted() {
    if (view) view->OnSamplingStarted();
}

void TableApp::OnSamplingStopped() {
    SetModified(true);
    if (view) view->OnSamplingStopped();
}

void TableApp::OnRunsChanged() {
    if (view) view->OnRunsChanged();
}

void TableApp::OnMeasurementsChanged(uint32_t what) {
    if (view) view->OnMeasurementsChanged(what != 0);
}

void TableApp::OnSensorAttached() {
    if (view) view->OnSensorAttached();
}

void TableApp::OnSensorDetached(uint32_t) {
    if (view) view->OnSensorDetached();
}

void TableApp::SetRect(const GuiRect& r) {
    // The base class goes first, because the grid is sized from the client area that follows from
    // the new rectangle.
    GuiWindow::SetRect(r);
    if (view) view->SetRect(GetClientRect());
}

// ---- printing

int TableApp::BeginPrint(const GuiRect& r, bool currentOnly) {
    // Works out the page layout that PrintPage then uses and returns the number of pages, or 0
    // without a grid.
    if (!view) return 0;
    printing = 1;
    // The grid is laid out in the page's coordinates: the canvas spans the whole page.
    canvas.SetClipRect({0, 0, canvas.width, canvas.height});
    page = r;
    // A block is as wide as the window's client area and as high as the page.
    table = {r.x, r.y, client.width, r.height};
    view->SetRect(table);
    gap = r.width / 20;
    pitch = table.width + gap;
    // Blocks are counted with a gap after each one, the last included. A page 800 wide with a
    // table of 320 has a gap of 40 and a pitch of 360, so 2 blocks fit. At least one is used even
    // on a page too narrow for it.
    blocksPerPage = std::max<int32_t>(1, r.width / std::max<int32_t>(1, pitch));
    // The statistics rows and two more are taken off the height: 1000 high with rows of 20 and 5
    // statistics gives 50 - 5 - 2 = 43. The minimum of 1 keeps the later divisions away from zero.
    rowsPerBlock = std::max<int32_t>(1, table.height / view->rowHeight - view->statisticRows.GetCount() - 2);
    const int32_t rowsPerPage = rowsPerBlock * blocksPerPage;
    rememberedTop = view->topRow;
    // The current view prints one block from the row at the top of the screen; otherwise all rows
    // are printed from the first.
    if (currentOnly) {
        nextRow = int32_t(view->topRow);
        endRow = nextRow + rowsPerBlock;
    } else {
        nextRow = 0;
        endRow = view->GetRowCount();
    }
    totalRows = endRow - nextRow;
    // Rounded up: 100 rows at 86 a page give 2 pages. An empty table still gives one.
    pages = std::max<int32_t>(1, (totalRows + rowsPerPage - 1) / rowsPerPage);
    // Centres the blocks without the gap after the last: 2 * 360 - 40 = 680, so on a page 800 wide
    // they start 60 in.
    firstX = r.x + (r.width - (blocksPerPage * pitch - gap)) / 2;
    return pages;
}

bool TableApp::PrintPage(int pageNumber) {
    if (!view) return false;
    // Pages are numbered from 1 and have to be printed in order, because nextRow carries the
    // position from one page to the next.
    int32_t blocks = blocksPerPage, x = firstX;
    if (pageNumber == pages) {
        // The last page draws only the blocks it needs and centres them again: with 14 rows left
        // at 43 a block, one block is drawn.
        blocks = std::max<int32_t>(1, (endRow - nextRow + rowsPerBlock - 1) / rowsPerBlock);
        x = page.x + page.width / 2 - (pitch * blocks - gap) / 2;
    }
    canvas.SetBackColor(0);
    canvas.EraseRect(page);
    // The comparison includes the end row, so an empty table, with 0 for both, still draws its one
    // block.
    for (int b = 0; b < blocks && nextRow <= endRow; ++b) {
        view->SetRect({int16_t(x), table.y, table.width, table.height});
        // Printing moves the grid's own top row, which is why EndPrint has to put the remembered
        // one back.
        view->topRow = uint32_t(nextRow);
        view->Draw();
        x += pitch;
        nextRow += rowsPerBlock;
    }
    return true;
}

void TableApp::EndPrint() {
    if (view) view->topRow = rememberedTop;
    printing = 0;
}

// ---- the window's record

int TableApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (!HeadersOnlySave()) {
        s->WriteLong(kTableAppTagZero, 0);
        // LoadState reads the grid only when this marker is present and not 0.
        s->WriteLong(kTableAppTagSaved, 1);
    }
    if (view) {
        RecordSink grid;
        // The grid is written to a sink of its own and nested only after it saved without an
        // error, so a partly written grid does not get into the window's record.
        if (grid.GetStore() && view->Save(grid) == 0) sink.WriteNested(kTableAppTagGrid, grid);
    }
    SetModified(false);
    return sink.GetError();
}

int TableApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    int32_t saved = 0;
    s->ReadLong(kTableAppTagSaved, &saved);
    TableClearNotFound(s);
    std::unique_ptr<FirmwareTaggedFile> raw;
    if (saved != 0 && s->ReadRecord(kTableAppTagGrid, &raw) == 0 && raw) {
        // release hands the record over, so the unique_ptr no longer deletes it.
        RecordSink grid(raw.release());
        // The editor is closed through the old grid while that grid still exists; only then are
        // the child controls deleted and the grid replaced. The new one is attached and sized
        // before Load lays out its header.
        if (view) view->EndEdit();
        children.DeleteAll();
        view = std::make_unique<TableView>();
        AttachView();
        view->SetRect(GetClientRect());
        view->Load(grid);
    }
    TableClearNotFound(s);
    // Loading is not a change by the user, so the modified flag is cleared after the grid is in
    // place.
    SetSaveState(true);
    modified = 0;
    return s->GetError();
}

void RegisterTableApp() {
    // Besides the window class, this fills the hooks through which the grid reaches the dialogs
    // and the printer. Without an export hook the grid shows its under-construction notice, and
    // without a print hook its print commands do nothing.
    AppWindowClass cls;
    cls.create = []() -> GuiWindow* { return new TableApp; };
    RegisterAppWindow(kAppTable, cls);
    // Export All Data...: the export dialog on the table's columns and group.
    TableHooks().exportData = [](const TableColumn* columns, int count, DataSourceGroup* group, bool dateTime) {
        RunExportDialog(columns, count, group, dateTime);
    };
    // A sensor column's units header: the other units of its measurement, as the readouts offer them.
    TableHooks().chooseAlternativeUnit = [](uint16_t controlId, LoggerDataSource* source) {
        return App().ChooseAlternativeUnit(controlId, source);
    };
    // Print and Print All: the print manager's job across the page.
    TableHooks().printJob = [](GuiWindow* window, bool currentOnly) {
        // The job is a local object, so it exists only until Start returns.
        fw::PrintJob job(800, 1000, 1000, 800);
        return job.Start(window, currentOnly, true, false);
    };
}

}  // namespace fw
