// Typing into the table: New Data Column opens the editor, numbers widen the column's format, text in a
// number column only with the user's consent, where Enter moves the cursor, rows from 10000 on, and the
// statistics rows (in double: long offset runs keep their deviation).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/text_edit.h"
#include "table_fixture.h"

namespace {

class FwTableEditing : public fwtest::TableTest {
protected:
    fw::UserDataSource* NewColumn() {
        app->OnMenuCommand(fw::kTableNewColumn, false);
        return View().columns[View().cursorColumn].user;
    }
    void Enter(const char16_t* text) {
        Type(text);
        app->OnKeyUp(fw::kKeyEnter);
    }
    // A new, empty table in place of the current one.
    void FreshTable() {
        app = std::make_unique<fw::TableApp>();
        fw::CurrentWindow() = app.get();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->OnActivate();
    }
};

TEST_F(FwTableEditing, NewDataColumnOpensTheEditorOnItsFirstCell) {
    fw::UserDataSource* user = NewColumn();
    ASSERT_NE(user, nullptr);
    const fw::TableView& v = View();
    EXPECT_EQ(v.mode, fw::kTableCell);
    EXPECT_EQ(v.cursorColumn, 0);
    EXPECT_EQ(v.cursorRow, 0);
    ASSERT_NE(v.editor, nullptr);
    EXPECT_EQ(fw::GetActiveTextEdit(), v.editor);
    EXPECT_EQ(v.editor->id, fw::kTableEditorId);
    EXPECT_TRUE(v.editor->rightAligned);  // a number column
    EXPECT_TRUE(fw::App().digitsFirst);
    EXPECT_TRUE(app->menu->FindItem(fw::kTableNumLock)->flags & fw::kItemChecked);
    EXPECT_EQ(v.columns[0].name, user->GetName());
    Enter(u"12.5");
    EXPECT_FLOAT_EQ(user->GetEntryValue(0), 12.5f);
    EXPECT_EQ(v.cursorRow, 1);
    app->OnKeyUp(fw::kKeyEsc);
    EXPECT_EQ(v.editor, nullptr);
    EXPECT_FALSE(app->menu->FindItem(fw::kTableNumLock)->flags & fw::kItemChecked);
    EXPECT_TRUE(Matches("table", "user-column"));
}

TEST_F(FwTableEditing, AnExponentSwitchesTheColumnToScientific) {
    fw::UserDataSource* user = NewColumn();
    Enter(u"2");
    EXPECT_EQ(user->GetNumberFormat(1).GetNotation(), NotationFixed);
    Enter(u"1.5e3");
    const ::NumberFormat f = user->GetNumberFormat(1);
    EXPECT_EQ(f.GetNotation(), NotationScientific);
    EXPECT_EQ(f.GetScientificDigits(), 2);  // the digits typed
    EXPECT_FLOAT_EQ(user->GetEntryValue(1), 1500.0f);
    // More digits than the format shows widen it.
    Enter(u"3.25e1");
    EXPECT_EQ(user->GetNumberFormat(1).GetScientificDigits(), 3);
}

TEST_F(FwTableEditing, TextInANumberColumnNeedsTheUsersConsent) {
    fw::UserDataSource* user = NewColumn();
    Enter(u"1");
    Type(u"abc");
    Answering(fw::kKeyEsc, [&] { app->OnKeyUp(fw::kKeyEnter); });  // Cancel
    EXPECT_EQ(EditorText(), fw::WString(u"abc"));
    EXPECT_EQ(View().cursorRow, 1);
    EXPECT_FALSE(user->IsText(1));
    Answering(fw::kKeyEnter, [&] { app->OnKeyUp(fw::kKeyEnter); });  // OK
    EXPECT_TRUE(user->IsText(1));
    EXPECT_TRUE(View().columns[0].text);
    EXPECT_EQ(user->GetEntryText(0), fw::WString(u"1.000"));
    EXPECT_EQ(user->GetEntryText(1), fw::WString(u"abc"));
    EXPECT_FALSE(fw::App().digitsFirst);
    EXPECT_EQ(View().cursorRow, 2);
}

TEST_F(FwTableEditing, EnterInTheLastOfAdjacentUserColumnsGoesToTheFirstOnTheNextRow) {
    View().SetColumnCount(3);
    Bind(0, Source(u"Temperature", u"°C", 5));
    fw::UserDataSource* a = NewColumn();
    app->OnKeyUp(fw::kKeyEsc);
    fw::UserDataSource* b = NewColumn();
    ASSERT_EQ(View().cursorColumn, 2);
    View().cursorColumn = 1;
    View().EditCell();
    Enter(u"1");  // column 1 row 0 → column 2 row 0
    EXPECT_EQ(View().cursorColumn, 2);
    EXPECT_EQ(View().cursorRow, 0);
    Enter(u"2");  // the last user column → back to column 1, one row down
    EXPECT_EQ(View().cursorColumn, 1);
    EXPECT_EQ(View().cursorRow, 1);
    EXPECT_FLOAT_EQ(a->GetEntryValue(0), 1.0f);
    EXPECT_FLOAT_EQ(b->GetEntryValue(0), 2.0f);
}

TEST_F(FwTableEditing, EnterOnTheLastVisibleRowScrollsOneRow) {
    fw::UserDataSource* user = NewColumn();
    fw::TableView& v = View();
    const int last = v.visibleRows - 1;
    for (int i = 0; i < last; ++i) Enter(u"1");
    ASSERT_EQ(v.cursorRow, last);
    Enter(u"7");
    EXPECT_EQ(v.topRow, 1u);
    EXPECT_EQ(v.cursorRow, last);
    EXPECT_FLOAT_EQ(user->GetEntryValue(uint32_t(last)), 7.0f);
    ASSERT_NE(v.editor, nullptr);
    EXPECT_EQ(v.editor->rect.y, v.CellRect(last, 0).y);
}

TEST_F(FwTableEditing, RowsFrom10000StoreNothingButTheCursorMoves) {
    fw::UserDataSource* user = NewColumn();
    fw::TableView& v = View();
    user->SetValue(9999, 5);
    v.topRow = 9999;
    v.cursorRow = 0;
    v.EditCell();
    Enter(u"6");
    EXPECT_FLOAT_EQ(user->GetEntryValue(9999), 6.0f);
    EXPECT_EQ(v.cursorRow, 1);
    Enter(u"8");
    EXPECT_EQ(user->GetCount(0), 10000);
    EXPECT_EQ(v.cursorRow, 2);
}

TEST_F(FwTableEditing, EnterOnAnEmptyCellLeavesItEmptyAndTheStatisticsAsTheyWere) {
    fw::UserDataSource* user = NewColumn();
    app->OnMenuCommand(fw::kTableShowAll, false);
    Enter(u"4");
    Enter(u"6");
    const fw::TableView& v = View();
    for (int i = 0; i < 100 && v.statsRunning; ++i) app->OnIdle();
    ASSERT_EQ(v.columns[0].count, 2u);
    Enter(u"");  // the third cell: nothing typed
    for (int i = 0; i < 100 && v.statsRunning; ++i) app->OnIdle();
    EXPECT_EQ(user->GetCount(0), 2) << "no value stored";
    EXPECT_EQ(v.topRow + v.cursorRow, 3u) << "the cursor still moves on";
    EXPECT_EQ(v.columns[0].count, 2u);
    EXPECT_DOUBLE_EQ(v.columns[0].Statistic(fw::kStatMin), 4.0);
    EXPECT_DOUBLE_EQ(v.columns[0].Statistic(fw::kStatAvg), 5.0);
}

// A typed cell erased with Backspace (the editor opens with its text selected) and Enter becomes empty, as an
// inserted one is: the editor and the grid show nothing there, no statistic counts it, the cells around it
// stay, and so it is saved. In a text column the erased text is gone the same way.
TEST_F(FwTableEditing, ATypedCellErasedWithBackspaceAndEnterIsEmptyAndNotCounted) {
    fw::UserDataSource* user = NewColumn();
    app->OnMenuCommand(fw::kTableShowAll, false);
    for (const char16_t* t : {u"5", u"7.5", u"10"}) Enter(t);
    fw::TableView& v = View();
    // Both read the table shown now (a fresh one below).
    const auto settle = [&] {
        for (int i = 0; i < 100 && View().statsRunning; ++i) app->OnIdle();
    };
    const auto erase = [&](uint16_t row) {
        app->OnKeyUp(fw::kKeyEsc);
        fw::TableView& shown = View();
        shown.topRow = 0;
        shown.cursorRow = row;
        shown.EditCell();
        ASSERT_FALSE(EditorText().IsEmpty());
        Press(fw::kKeyBackspace);
        fw::App().PumpEvents();
        ASSERT_TRUE(EditorText().IsEmpty()) << "Backspace takes the selected text";
        Press(fw::kKeyEnter);
        fw::App().PumpEvents();
        settle();
    };
    erase(1);
    EXPECT_EQ(user->GetCount(0), 3) << "the cells below stay where they are";
    EXPECT_TRUE(std::isnan(user->GetEntryValue(1)));
    EXPECT_FLOAT_EQ(user->GetEntryValue(0), 5.0f);
    EXPECT_FLOAT_EQ(user->GetEntryValue(2), 10.0f);
    EXPECT_EQ(v.topRow + v.cursorRow, 2u) << "Enter still moves on";
    const fw::TableColumn& col = v.columns[v.cursorColumn];
    EXPECT_EQ(col.count, 2u);
    EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatAvg), 7.5);
    EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMin), 5.0);
    EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMax), 10.0);
    app->OnKeyUp(fw::kKeyEsc);
    v.cursorRow = 1;
    v.EditCell();
    EXPECT_TRUE(EditorText().IsEmpty()) << "reopened, the cell is still empty";
    app->OnKeyUp(fw::kKeyEsc);
    EXPECT_TRUE(Matches("table", "erased-cell"));

    // Saved and read back: the erased cell is empty there too.
    fw::RecordSink saved;
    ASSERT_EQ(user->Save(saved), 0);
    fw::UserDataSource loaded;
    {
        fwtest::RecordReader reader(Bytes(saved.GetStore()));
        ASSERT_EQ(loaded.Load(reader.sink), 0);
    }
    ASSERT_EQ(loaded.GetCount(0), 3);
    EXPECT_TRUE(std::isnan(loaded.GetEntryValue(1)));

    // A text column: the erased text is empty, its neighbours kept.
    FreshTable();
    fw::UserDataSource* words = NewColumn();
    Type(u"a");
    Answering(fw::kKeyEnter, [&] { app->OnKeyUp(fw::kKeyEnter); });  // "a" makes it a text column
    ASSERT_TRUE(words->IsText(1));
    Enter(u"b");
    Enter(u"c");
    erase(1);
    EXPECT_EQ(words->GetCount(0), 3);
    EXPECT_EQ(words->GetEntryText(0), fw::WString(u"a"));
    EXPECT_TRUE(words->GetEntryText(1).IsEmpty());
    EXPECT_EQ(words->GetEntryText(2), fw::WString(u"c"));
}

// Cells left empty before a later one is filled stay empty: the grid, the editor and the column's label show
// nothing there, no statistic counts them, and the column keeps them empty when it turns to text or is saved
// and read back. A cell inserted and left empty is empty too.
TEST_F(FwTableEditing, EmptyCellsStayEmptyWhenLaterOnesAreFilled) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> typed;  // "" is Enter on an empty cell
        std::vector<uint32_t> empty;         // the rows that stay empty
        double min, max, avg;
        uint32_t count;
    } cases[] = {
        {"one skipped", {u"5", u"7.5", u"", u"10"}, {2}, 5, 10, 7.5, 3},
        {"the first skipped", {u"", u"4"}, {0}, 4, 4, 4, 1},
        {"two skipped", {u"1", u"", u"", u"3"}, {1, 2}, 1, 3, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshTable();
        fw::UserDataSource* user = NewColumn();
        app->OnMenuCommand(fw::kTableShowAll, false);
        for (const char16_t* t : c.typed) Enter(t);
        fw::TableView& v = View();
        for (int i = 0; i < 100 && v.statsRunning; ++i) app->OnIdle();
        const fw::TableColumn& col = v.columns[v.cursorColumn];
        EXPECT_EQ(user->GetCount(0), int32_t(c.typed.size()));
        EXPECT_EQ(col.count, c.count);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMin), c.min);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMax), c.max);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatAvg), c.avg);
        float lo = 0, hi = 0;
        user->GetRange(1, 0, lo, hi);
        EXPECT_LE(lo, float(c.min));
        EXPECT_GE(hi, float(c.max));
        for (uint32_t r : c.empty) {
            EXPECT_TRUE(std::isnan(user->GetEntryValue(r))) << "row " << r;
            v.topRow = 0;
            v.cursorRow = uint16_t(r);
            v.EditCell();
            EXPECT_TRUE(EditorText().IsEmpty()) << "row " << r;
        }
        if (c.empty.front() == 0) {
            EXPECT_EQ(user->MakeLabel().ToU16(), u"{ , ... }");
        }

        // Saved and read back, then turned to text: still empty there.
        fw::RecordSink saved;
        ASSERT_EQ(user->Save(saved), 0);
        fw::UserDataSource loaded;
        {
            fwtest::RecordReader reader(Bytes(saved.GetStore()));
            ASSERT_EQ(loaded.Load(reader.sink), 0);
        }
        ASSERT_EQ(loaded.GetCount(0), user->GetCount(0));
        loaded.SetText(uint32_t(c.typed.size()), u"note");
        for (uint32_t r : c.empty) EXPECT_TRUE(loaded.GetEntryText(r).IsEmpty()) << "row " << r;
    }

    // Insert Cell: the new cell is empty until something is typed into it.
    FreshTable();
    fw::UserDataSource* user = NewColumn();
    Enter(u"1");
    Enter(u"2");
    View().topRow = 0;
    View().cursorRow = 1;
    app->OnKeyUp(fw::kKeyEsc);
    View().cursorRow = 1;
    app->OnMenuCommand(fw::kTableInsertCell, false);
    EXPECT_TRUE(EditorText().IsEmpty());
    app->OnKeyUp(fw::kKeyEsc);
    EXPECT_EQ(user->GetCount(0), 3);
    EXPECT_TRUE(std::isnan(user->GetEntryValue(1)));
    EXPECT_FLOAT_EQ(user->GetEntryValue(2), 2.0f);
}

TEST_F(FwTableEditing, StandardDeviationAndTheOtherStatistics) {
    struct Case {
        std::vector<float> values;
        double min, max, avg, sigma;
    } cases[] = {
        {{4}, 4, 4, 4, 0},
        {{1, 2, 3}, 1, 3, 2, 1},
        {{-2, 2}, -2, 2, 0, std::sqrt(8.0)},
    };
    for (const Case& c : cases) {
        fw::UserDataSource* user = NewColumn();
        for (size_t i = 0; i < c.values.size(); ++i) user->SetValue(uint32_t(i), c.values[i]);
        app->OnKeyUp(fw::kKeyEsc);
        View().statistics = 0;
        app->OnMenuCommand(fw::kTableShowAll, false);
        const fw::TableColumn& col = View().columns[View().cursorColumn];
        EXPECT_EQ(col.count, c.values.size());
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMin), c.min);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMax), c.max);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatAvg), c.avg);
        EXPECT_NEAR(col.Statistic(fw::kStatSigma), c.sigma, 1e-12);
        app->OnMenuCommand(fw::kTableHideAll, false);
    }
}

TEST_F(FwTableEditing, LongOffsetRunsKeepTheirDeviation) {
    constexpr int kRows = 100000;
    fwtest::FilledSource* s = Source(u"Temperature", u"°C", 0);
    for (int i = 0; i < kRows; ++i) s->Add(1, float(i), 25.0f + ((i % 2) ? 0.01f : -0.01f));
    Bind(0, s);
    app->OnMenuCommand(fw::kTableDeviation, false);
    for (int i = 0; i < kRows && View().statsRunning; ++i) app->OnIdle();
    ASSERT_FALSE(View().statsRunning) << View().statsNext << " of " << View().statsEnd;
    // The reference: the same floats, two passes in double.
    double mean = 0;
    for (const auto& p : s->runs[1]) mean += p.second;
    mean /= kRows;
    double squares = 0;
    for (const auto& p : s->runs[1]) squares += (p.second - mean) * (p.second - mean);
    const double reference = std::sqrt(squares / (kRows - 1));
    const double sigma = View().columns[0].Statistic(fw::kStatSigma);
    EXPECT_NEAR(sigma / reference, 1.0, 1e-6) << sigma << " vs " << reference;
}

// Beside a slow sensor the grid's rows are the fast one's times (every recorded row), where the slow sensor's
// value is taken at that time; each sensor's statistics are those of its own samples all the same, and the
// time column's those of the rows.
TEST_F(FwTableEditing, AFastSensorsStatisticsAreThoseOfItsOwnSamples) {
    fwtest::FilledSource* slow = Source(u"Temperature", u"C", 0);
    fwtest::FilledSource* fast = Source(u"Position", u"m", 0);
    for (int i = 0; i < 5; ++i) slow->Add(1, float(i) * 0.5f, 20.0f + float(i));
    // 20 samples a second alternating 0.98 and 1.17 m: every slow time falls on a 0.98.
    std::vector<double> positions;
    double timeSum = 0;
    for (int i = 0; i < 41; ++i) {
        positions.push_back(i % 2 ? 1.17 : 0.98);
        fast->Add(1, float(i) * 0.05f, float(positions.back()));
        timeSum += double(float(i) * 0.05f);
    }
    Bind(0, slow);
    Bind(1, fast);
    app->OnMenuCommand(fw::kTableShowTime, false);
    app->OnMenuCommand(fw::kTableShowAll, false);
    fw::TableView& v = View();
    for (int i = 0; i < 1000 && v.statsRunning; ++i) app->OnIdle();
    ASSERT_FALSE(v.statsRunning);
    ASSERT_EQ(v.GetRowCount(), 41) << "the rows are the fast sensor's";

    struct Expected {
        const char* name;
        int column;
        double min, max, avg;
        uint32_t count;
    };
    double sum = 0;
    for (double p : positions) sum += double(float(p));
    const Expected expected[] = {
        {"time", 0, 0.0, double(40 * 0.05f), timeSum / 41, 41},
        {"slow", 1, 20.0, 24.0, 22.0, 5},
        {"fast", 2, double(0.98f), double(1.17f), sum / double(positions.size()), uint32_t(positions.size())},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const fw::TableColumn& col = v.columns[e.column];
        EXPECT_EQ(col.count, e.count);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMin), e.min);
        EXPECT_DOUBLE_EQ(col.Statistic(fw::kStatMax), e.max);
        EXPECT_NEAR(col.Statistic(fw::kStatAvg), e.avg, 1e-9);
    }
}

TEST_F(FwTableEditing, ATextColumnShowsNoStatistics) {
    fw::UserDataSource* user = NewColumn();
    user->SetText(0, u"red");
    user->SetText(1, u"blue");
    app->OnKeyUp(fw::kKeyEsc);
    app->OnActivate();
    app->OnMenuCommand(fw::kTableShowAll, false);
    EXPECT_EQ(View().columns[0].count, 0u);
}

TEST_F(FwTableEditing, OnlyTheFirstStatisticShownRestartsThePass) {
    Bind(0, Source(u"Temperature", u"°C", 1000));
    fw::TableView& v = View();
    app->OnMenuCommand(fw::kTableHideAll, false);
    app->OnMenuCommand(fw::kTableMinimum, false);
    EXPECT_TRUE(v.statsRunning);
    while (v.statsRunning) app->OnIdle();
    EXPECT_EQ(v.columns[0].count, 1000u);
    app->OnMenuCommand(fw::kTableMaximum, false);
    EXPECT_FALSE(v.statsRunning);
    EXPECT_EQ(v.statisticRows.GetCount(), 2);
    EXPECT_TRUE(app->menu->FindItem(fw::kTableMaximum)->flags & fw::kItemChecked);
    EXPECT_FALSE(app->menu->FindItem(fw::kTableAverage)->flags & fw::kItemChecked);
}

TEST_F(FwTableEditing, EditCellWithoutUserColumnsOffersANewOne) {
    Answering(fw::kKeyEsc, [&] { app->OnMenuCommand(fw::kTableEditCell, false); });
    EXPECT_EQ(View().mode, fw::kTableBrowse);
    EXPECT_TRUE(fw::UserDataSources().empty());
    Answering(fw::kKeyEnter, [&] { app->OnMenuCommand(fw::kTableEditCell, false); });
    EXPECT_EQ(View().mode, fw::kTableCell);
    EXPECT_EQ(fw::UserDataSources().size(), 1u);
    EXPECT_NE(View().editor, nullptr);
}

}  // namespace
