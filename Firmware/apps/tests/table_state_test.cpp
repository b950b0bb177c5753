// The table's record in the experiment: its bytes field by field, loading it back, the Date/Time field
// that older records lack, and damaged or stale records (unknown sources, indices and bits).
#include <memory>
#include <vector>

#include "fw/platform/flash_driver.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/experiment.h"
#include "table_fixture.h"

namespace {

using fw::FirmwareTaggedFile;
using fw::RecordSink;

// Checks the table's saved record from both sides: the bytes that a save gives, and what a load
// makes of hand-written ones. WriteGrid builds the inner grid record and AppRecord wraps it the
// way the application does; Saved returns a real save and Opened loads bytes into a second table.
// Sources are stored by handle, so they must still be alive when a record is loaded, and both
// tables then show the same source objects. The last test goes further and sends a table through
// an experiment file in the running application.
class FwTableState : public fwtest::TableTest {
protected:
    // The grid record as a saver writes it: {object header, fields, columns}; `dateTime` < 0 leaves tag 8 out.
    struct Column {
        int32_t index, value, member, user;
        bool group;
    };
    // The write order is part of the contract, because the first test compares whole records byte
    // for byte. Members are repeated pairs of tags 4 and 5 after their count in tag 3; columns
    // follow as nested records under tag 7.
    static void WriteGrid(RecordSink& grid, const fw::WString& label, uint32_t top, bool lock, int32_t stats,
                          int dateTime, const std::vector<std::pair<int32_t, int32_t>>& members, int32_t count,
                          const std::vector<Column>& columns) {
        fw::ObjectHeader h;
        h.version = 5;
        h.name = u"Table";
        h.label = label;
        h.classId = 1068;
        grid.WriteObjectHeader(h);
        FirmwareTaggedFile* s = grid.GetStore();
        s->WriteHandle(0, top);
        s->WriteBool(1, lock);
        s->WriteLong(2, stats);
        // Tag 8 stands between tags 2 and 3, not in numeric order. Passing -1 gives a record
        // without it, while 0 writes an explicit false.
        if (dateTime >= 0) s->WriteBool(8, dateTime != 0);
        s->WriteLong(3, int32_t(members.size()));
        for (const auto& [id, run] : members) {
            s->WriteLong(4, id);
            s->WriteLong(5, run);
        }
        s->WriteLong(6, count);
        for (const Column& c : columns) {
            // A fresh sink per column gives it its own tag numbering, so tags 0 to 4 in here do
            // not collide with the grid's own.
            RecordSink child;
            child.GetStore()->WriteLong(0, c.index);
            child.GetStore()->WriteBool(1, c.group);
            child.GetStore()->WriteLong(2, c.value);
            child.GetStore()->WriteLong(3, c.member);
            child.GetStore()->WriteLong(4, c.user);
            grid.WriteNested(7, child);
        }
    }
    static std::vector<uint8_t> AppRecord(RecordSink& grid) {
        RecordSink outer;
        outer.GetStore()->WriteLong(0, 0);
        outer.GetStore()->WriteLong(1, 1);
        outer.WriteNested(2, grid);
        return Bytes(outer.GetStore());
    }
    std::vector<uint8_t> Saved() {
        RecordSink sink;
        EXPECT_EQ(app->SaveState(sink), 0);
        return Bytes(sink.GetStore());
    }
    // A second table opened from the bytes.
    std::unique_ptr<fw::TableApp> Opened(const std::vector<uint8_t>& bytes) {
        auto other = std::make_unique<fw::TableApp>();
        EXPECT_TRUE(other->Create(fw::AppClientRect(), false));
        fwtest::RecordReader reader(bytes);
        EXPECT_EQ(other->LoadState(reader.sink), 0);
        // These checks hold for the damaged records too: entries that cannot be resolved are
        // skipped without failing the load or marking the new table as modified.
        EXPECT_TRUE(other->saveState);
        EXPECT_FALSE(other->modified);
        return other;
    }
};

TEST_F(FwTableState, RecordBytesAreTheFieldsInTheirOrder) {
    fw::TableView& v = View();
    v.SetColumnCount(3);
    fwtest::FilledSource* t = Source(u"Temperature", u"°C", 10);
    Bind(1, t);
    app->OnMenuCommand(fw::kTableShowTime, false);   // time in column 0, the sensor in column 1
    app->OnMenuCommand(fw::kTableNewColumn, false);  // the typed-in column fills column 2
    fw::UserDataSource* user = v.columns[2].user;
    ASSERT_NE(user, nullptr);
    app->OnKeyUp(fw::kKeyEsc);
    app->OnMenuCommand(fw::kTableAverage, false);
    v.topRow = 3;

    // The label joins the column names in order with ", ". The typed-in column's name is made by
    // the program, so it is read from the source instead of being spelled out.
    fw::WString label(u"Time, Temperature, ");
    label += user->GetName();
    RecordSink grid;
    // Temperature is member 0 with run 1. Time is value 0 of that member and the reading is value
    // 1; the typed-in column is told apart by its source handle and a false group flag, and still
    // carries value 1 and member 0. User is -1 for columns without a typed-in source.
    WriteGrid(grid, label, 3, true, fw::kStatAvg, 0, {{int32_t(t->handle()), 1}}, 3,
              {{0, 0, 0, -1, true}, {1, 1, 0, -1, true}, {2, 1, 0, int32_t(user->handle()), false}});
    EXPECT_EQ(Saved(), AppRecord(grid));
    // A successful save also clears the modified flag.
    EXPECT_FALSE(app->modified);
}

TEST_F(FwTableState, SavedAndReopenedKeepsColumnsRunsStatisticsAndTopRow) {
    fw::TableView& v = View();
    v.SetColumnCount(3);
    fwtest::FilledSource* a = Source(u"Temperature", u"°C", 30);
    fwtest::FilledSource* b = Source(u"Pressure", u"kPa", 30);
    for (int i = 0; i < 30; ++i) b->Add(2, float(i), float(i));
    Bind(0, a);
    // Run 2 is bound here, where column 0 keeps the usual run, so a load that lost the run numbers
    // would fail the GetMemberRun check below.
    Bind(1, b, 2);
    app->OnMenuCommand(fw::kTableNewColumn, false);
    app->OnKeyUp(fw::kKeyEsc);
    app->OnMenuCommand(fw::kTableMinimum, false);
    app->OnMenuCommand(fw::kTableCount, false);
    // These two commands flip date/time on and the run lock off, the reverse of what the first
    // test finds in an untouched table. Defaults left in place by a load therefore cannot pass for
    // restored values.
    app->OnMenuCommand(fw::kTableDateTime, false);
    app->OnMenuCommand(fw::kTableLockRuns, false);
    v.topRow = 12;

    auto other = Opened(Saved());
    const fw::TableView& w = *other->view;
    EXPECT_EQ(w.columnCount, 3);
    EXPECT_EQ(w.topRow, 12u);
    EXPECT_EQ(w.statistics, fw::kStatMin | fw::kStatCount);
    // The record holds only the selection bits, so the rows must be rebuilt from them on loading:
    // two bits, Min and Count, give two rows.
    EXPECT_EQ(w.statisticRows.GetCount(), 2);
    EXPECT_TRUE(w.dateTime);
    EXPECT_FALSE(w.lockRuns);
    // Comparing pointers is right here: a handle leads back to the live source, not to a copy of
    // it.
    EXPECT_EQ(w.group->GetMember(w.columns[0].memberIndex), a);
    EXPECT_EQ(w.group->GetMember(w.columns[1].memberIndex), b);
    EXPECT_EQ(w.group->GetMemberRun(w.columns[1].memberIndex), 2);
    EXPECT_EQ(w.columns[1].valueIndex, v.columns[1].valueIndex);
    EXPECT_EQ(w.columns[2].user, v.columns[2].user);
    // Neither the mode nor the cursor has a field in the record; a reopened table starts in cell
    // mode, here on the typed-in column.
    EXPECT_EQ(w.mode, fw::kTableCell);
    EXPECT_EQ(w.cursorColumn, 2);
}

TEST_F(FwTableState, ARecordWithoutDateTimeLoadsWithItOff) {
    fwtest::FilledSource* a = Source(u"Temperature", u"°C", 10);
    RecordSink grid;
    WriteGrid(grid, u"Temperature", 0, true, 0, -1, {{int32_t(a->handle()), 1}}, 2, {{0, 1, 0, -1, true}});
    // Set on the fixture's table only, to show that the table being loaded does not take the
    // setting from one that is already open.
    View().dateTime = 1;
    auto other = Opened(AppRecord(grid));
    EXPECT_FALSE(other->view->dateTime);
    EXPECT_EQ(other->view->group->GetMember(0), a);
    EXPECT_EQ(other->view->columns[0].valueIndex, 1);
}

TEST_F(FwTableState, UnknownSourcesAndDamagedFieldsAreSkipped) {
    fwtest::FilledSource* a = Source(u"Temperature", u"°C", 10);
    RecordSink grid;
    // An unknown source before a known one, a column on a member that was not found, one with an index
    // past the grid, one on an unknown typed-in column, a selection with stray bits and a top row past the
    // data.
    WriteGrid(grid, u"x", 500000, true, 0xFFFF, 1, {{0x7FFF0000, 1}, {int32_t(a->handle()), 1}}, 4,
              {{0, 1, 0, -1, true}, {1, 2, 1, -1, true}, {7, 1, 0, -1, true}, {3, 1, 0, 0x7FFF0001, false}});
    auto other = Opened(AppRecord(grid));
    fw::TableView& w = *other->view;
    // Only the second pair names a live source, so it becomes member 0. Column 0 refers to member
    // 0 and is kept; column 1 refers to member 1, which does not exist, and stays empty.
    EXPECT_EQ(w.group->memberCount(), 1);
    EXPECT_EQ(w.group->GetMember(0), a);
    EXPECT_EQ(w.columns[0].valueIndex, 1);
    EXPECT_TRUE(w.columns[1].IsEmpty());
    EXPECT_TRUE(w.columns[2].IsEmpty());
    EXPECT_TRUE(w.columns[3].IsEmpty());
    // 0xFFFF is cut down to the known statistics bits.
    EXPECT_EQ(w.statistics, fw::kStatAll);
    fw::CurrentWindow() = other.get();
    // The top row is checked after a draw against the ten rows of data; the record asked for
    // 500000.
    other->Draw();
    EXPECT_LE(w.topRow, 10u);
    // The current window must be put back before `other` is destroyed at the end of the test, or
    // it would point to a deleted table.
    fw::CurrentWindow() = app.get();
}

TEST_F(FwTableState, ALaterRecordOfAColumnReplacesTheEarlierAndGroupsAreNoMembers) {
    fwtest::FilledSource* a = Source(u"Temperature", u"°C", 10);
    app->OnMenuCommand(fw::kTableNewColumn, false);
    fw::UserDataSource* user = View().columns[View().cursorColumn].user;
    ASSERT_NE(user, nullptr);
    RecordSink grid;
    // The grid's own group named as a member; column 0 first a time column, then a typed-in one.
    WriteGrid(grid, u"x", 0, true, 0, 0, {{int32_t(View().group->handle()), 1}, {int32_t(a->handle()), 1}}, 3,
              {{0, 0, 0, -1, true}, {0, 1, 0, int32_t(user->handle()), false}, {1, 1, 0, -1, true}});
    auto other = Opened(AppRecord(grid));
    const fw::TableView& w = *other->view;
    // The group's handle does belong to a live source, but a group is refused as a member. Column
    // records count the members that were accepted, so member 0 means the sensor source although
    // it is second in the record.
    EXPECT_EQ(w.group->memberCount(), 1);
    EXPECT_EQ(w.group->GetMember(0), a);
    EXPECT_EQ(w.columns[0].user, user);
    // Replacing the time column must also clear its group pointer, not just set the typed-in
    // source.
    EXPECT_EQ(w.columns[0].group, nullptr);
    EXPECT_EQ(w.group->GetMember(w.columns[1].memberIndex), a);
}

// The Table in the running application: its columns and view go into the experiment file and come back
// with the typed-in data they show.
class FwTableStateExperiment : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        fw::InitFlashDriver();
        ReadoutTest::SetUp();
        fw::App().InstallExperiment();
        fw::RegisterTableApp();
        fw::App().NewExperiment(false);
        fw::CurrentWindow() = nullptr;  // the fixture's base window is not the application's to release
    }
    void TearDown() override {
        fw::App().NewExperiment(false);
        // The current window is read before the kept ones are dropped. `base` is a member of the
        // fixture and must not be deleted; another window is deleted here, after the application
        // has been told to forget it. The hooks and registrations reset below are global and would
        // otherwise carry over into later tests.
        fw::GuiWindow* current = fw::CurrentWindow();
        fw::App().DropKeptWindows();
        if (current != &base) {
            fw::App().ForgetKeptWindows();
            delete current;
        }
        fw::RegisterAppWindow(fw::kAppTable, {});
        fw::TableHooks() = {};
        fw::ExperimentHooks() = {};
        fw::App().experiment = {};
        ReadoutTest::TearDown();
    }
    // The cast is unchecked and relies on the Table's registration in SetUp. A null window stays
    // null, so callers test the result before using it.
    static fw::TableApp* Table() { return static_cast<fw::TableApp*>(fw::App().KeptWindow(fw::kAppTable)); }
};

TEST_F(FwTableStateExperiment, ColumnsStatisticsAndTopRowRoundTripThroughTheExperimentFile) {
    ASSERT_TRUE(fw::App().SwitchToApp(fw::kAppTable));
    fw::TableApp* table = Table();
    ASSERT_NE(table, nullptr);
    table->OnMenuCommand(fw::kTableNewColumn, false);
    table->OnKeyUp(fw::kKeyEsc);
    fw::TableView& v = *table->view;
    // Kept as a plain number, like `columns` below, because both are needed after the table itself
    // has been replaced.
    const int j = v.cursorColumn;
    ASSERT_NE(v.columns[j].user, nullptr) << "the new data column";
    // Row i holds i / 2, so the last of the 40 rows, row 39, must read 19.5 after reopening.
    for (uint32_t i = 0; i < 40; ++i) v.columns[j].user->SetValue(i, 0.5f * float(i));
    table->OnMenuCommand(fw::kTableMinimum, false);
    table->OnMenuCommand(fw::kTableCount, false);
    v.topRow = 7;
    const int columns = v.columnCount;
    table->modified = 1;
    ASSERT_TRUE(fw::App().IsExperimentModified());

    fw::App().SetExperimentName(fw::WString(u"Typed.ostro"));
    ASSERT_TRUE(fw::App().SaveExperiment(false));
    // Starting a new experiment first makes sure that what is checked below comes from the file.
    // `table` and `v` must not be used past this point until the window has been fetched again.
    fw::App().NewExperiment(false);
    ASSERT_TRUE(fw::App().OpenExperimentByName(fw::WString(u"Typed.ostro")));
    table = Table();
    ASSERT_NE(table, nullptr);
    const fw::TableView& w = *table->view;
    EXPECT_EQ(w.columnCount, columns);
    EXPECT_EQ(w.topRow, 7u);
    EXPECT_EQ(w.statistics, fw::kStatMin | fw::kStatCount);
    ASSERT_NE(w.columns[j].user, nullptr) << "the typed-in column is shown again";
    EXPECT_EQ(w.columns[j].user->GetCount(0), 40);
    EXPECT_FLOAT_EQ(w.columns[j].user->GetEntryValue(39), 19.5f);
    // Opening a file must not itself count as a change.
    EXPECT_FALSE(fw::App().IsExperimentModified());
}

}  // namespace
