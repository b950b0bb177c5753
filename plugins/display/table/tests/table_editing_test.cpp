// Data entry in the Table display on real editable data sets: typing, committing into an existing row
// or after the last, refused texts, the moves of Tab and Enter, and inserting and deleting rows.
#include <cmath>

#include "platform/gui/messages.h"
#include "table_test_support.h"

namespace table_test {
namespace {

namespace gui = platform::gui;

bool TypedValue(double v) { return !std::isnan(v); }

class TableEditing : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        source = std::make_unique<Source>(u"Entered", std::vector<Axis>{kTemperature, kHeight}, Ramp(3), true);
        ASSERT_EQ(Add(*source), 0);
        column = &table->columns[0];
        ASSERT_TRUE(column->cursorOn);  // an editable data set takes the cursor at once
        ASSERT_TRUE(column->EditorInUse());
    }
    std::unique_ptr<Source> source;
    TableColumn* column = nullptr;
};

TEST_F(TableEditing, AValueTypedAfterTheLastRowIsInsertedOnceInScientificNotation) {
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 3));
    log.clear();
    Type(u"1.5e3");
    EXPECT_EQ(column->editor.text, u"1.5e3");
    Type(u"x");  // not a character of a number: nothing changes
    EXPECT_EQ(column->editor.text, u"1.5e3");
    Key(gui::VK_TAB);
    EXPECT_EQ(Entries("svc:InsertSamples"), (std::vector<std::string>{"svc:InsertSamples(3,1)"}));
    EXPECT_EQ(Count("svc:SetSample"), 0);
    ASSERT_EQ(source->store->GetCount(), 4u);
    EXPECT_EQ(source->Value(3, 1), 1500.0);
    EXPECT_EQ(column->formats[1].GetNotation(), NotationScientific);
    // Tab after the last sub-column wrapped to the first one of the next row.
    EXPECT_EQ(column->editor.subColumn, 0);
    EXPECT_EQ(column->editor.row, 4u);
}

// Every typed value reads back whole from its cell, shown or selected for editing, also after a later
// value turned the column's notation scientific or lay outside the fixed notation's exponent band, and
// values finer than the data set's resolution.
TEST_F(TableEditing, TypedValuesAreShownWithTheirDigitsInEveryNotation) {
    const std::vector<std::vector<std::u16string>> cases = {
        {u"3.25", u"7", u"123456.789", u"0.000012", u"1e308", u"-7.5", u"98765.4321"},
        {u"12345678.9", u"2"},
        {u"2.5", u"-0.125", u"1.5e3", u"3.14159"},
        // Values below a thousandth of the resolution, where the data set's format reads zero.
        {u"1.5e-8", u"2.5e-8", u"1e-8", u"3.2e-8", u"2e-8", u"1.1e-8", u"2.2e-8"},
        {u"0.000000015", u"-2.5e-8"},
    };
    ASSERT_EQ(table->RemoveInput(0), 0);
    for (const auto& typed : cases) {
        SCOPED_TRACE(std::string(typed[0].begin(), typed[0].end()));
        Source entered(u"Typed", {kTemperature, kHeight}, {}, true);
        ASSERT_GE(Add(entered), 0);
        column = &table->columns[0];
        for (size_t row = 0; row < typed.size(); ++row) {
            ASSERT_TRUE(table->PlaceCursor(*column, 0, uint32_t(row)));
            Type(std::u16string(1, char16_t(u'1' + row)));
            Key(gui::VK_TAB);
            Type(typed[row]);
            Key(gui::VK_TAB);
        }
        ASSERT_EQ(entered.store->GetCount(), typed.size());
        for (size_t row = 0; row < typed.size(); ++row) {
            const double value = entered.Value(uint32_t(row), 1);
            WString shown;
            table->CellText(*column, 1, value, shown);
            EXPECT_EQ(shown.ToDouble(nullptr), value) << "row " << row;
            ASSERT_TRUE(table->PlaceCursor(*column, 1, uint32_t(row)));
            table->LoadCell(*column, true);
            EXPECT_EQ(WString(column->editor.text.c_str()).ToDouble(nullptr), value) << "selected row " << row;
        }
        ASSERT_EQ(table->RemoveInput(0), 0);
    }
}

// A column freed by its data set starts the next one from that data set's own format, however the
// values typed before had turned it.
TEST_F(TableEditing, AColumnShowingNewDataForgetsTheFormatItHadBefore) {
    auto typeRows = [&](Source& s, const std::vector<std::u16string>& ys) {
        EXPECT_GE(Add(s), 0);
        column = &table->columns[0];
        for (size_t row = 0; row < ys.size(); ++row) {
            EXPECT_TRUE(table->PlaceCursor(*column, 0, uint32_t(row)));
            Type(std::u16string(1, char16_t(u'1' + row)));
            Key(gui::VK_TAB);
            Type(ys[row]);
            Key(gui::VK_TAB);
        }
    };
    auto shown = [&](uint32_t row) {
        WString text;
        table->CellText(*column, 1, source->Value(row, 1), text);
        return text.ToU16();
    };
    ASSERT_EQ(table->RemoveInput(0), 0);
    // What a column that never showed data makes of "1" and "2".
    source = std::make_unique<Source>(u"First", std::vector<Axis>{kTemperature, kHeight}, Ramp(0), true);
    typeRows(*source, {u"1", u"2"});
    const std::u16string fresh[2] = {shown(0), shown(1)};
    const int notation = column->formats[1].GetNotation(), digits = column->formats[1].GetDigits();
    ASSERT_EQ(table->RemoveInput(0), 0);
    // The column turned scientific with nine digits, then freed.
    Source earlier(u"Earlier", {kTemperature, kHeight}, {}, true);
    typeRows(earlier, {u"3.25", u"123456.789", u"1e308"});
    ASSERT_EQ(column->formats[1].GetNotation(), NotationScientific);
    ASSERT_EQ(table->RemoveInput(0), 0);
    source = std::make_unique<Source>(u"Next", std::vector<Axis>{kTemperature, kHeight}, Ramp(0), true);
    typeRows(*source, {u"1", u"2"});
    EXPECT_EQ(column->formats[1].GetNotation(), notation);
    EXPECT_EQ(column->formats[1].GetDigits(), digits);
    EXPECT_EQ(shown(0), fresh[0]);
    EXPECT_EQ(shown(1), fresh[1]);
}

// Rows typed with a cell left empty keep that cell empty: stored as no number, shown as nothing, and
// typed into later like any other cell.
TEST_F(TableEditing, ACellLeftEmptyInATypedRowStaysEmpty) {
    struct Step {
        int subColumn;
        uint32_t row;
        const char16_t* typed;
    } steps[] = {{0, 3, u"6"}, {0, 4, u"7"}, {1, 4, u"3.5"}, {1, 5, u"4.25"}};
    for (const Step& step : steps) {
        ASSERT_TRUE(table->PlaceCursor(*column, step.subColumn, step.row));
        Type(step.typed);
        Key(gui::VK_TAB);
    }
    ASSERT_EQ(source->store->GetCount(), 6u);
    const struct {
        uint32_t row;
        int m;
        double value;  // NaN: empty
    } cells[] = {{3, 0, 6}, {3, 1, NAN}, {4, 0, 7}, {4, 1, 3.5}, {5, 0, NAN}, {5, 1, 4.25}};
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " sub-column " << c.m);
        const double stored = source->Value(c.row, c.m);
        ASSERT_TRUE(TypedValue(c.value) ? stored == c.value : std::isnan(stored)) << stored;
        ASSERT_TRUE(table->PlaceCursor(*column, c.m, c.row));
        EXPECT_EQ(column->editor.text.empty(), !TypedValue(c.value));
        WString shown;
        table->CellText(*column, c.m, stored, shown);
        EXPECT_EQ(shown.IsEmpty(), !TypedValue(c.value));
    }
    // Leaving an empty cell stores nothing; typing into it fills it.
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 3));
    log.clear();
    Key(gui::VK_TAB);
    EXPECT_EQ(Count("svc:SetSample"), 0);
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 3));
    Type(u"2");
    Key(gui::VK_TAB);
    EXPECT_EQ(source->Value(3, 1), 2.0);
    EXPECT_EQ(source->Value(3, 0), 6.0);
}

// Delete Rows on typed rows with empty cells: a selection of the table's rows takes those rows whole, empty
// cells and all; a box (as drawn on a graph) takes only the rows whose point lies in it, so a row with an
// empty cell stays.
TEST_F(TableEditing, DeleteRowsTakesSelectedRowsWholeAndOfABoxOnlyThePointsInIt) {
    const std::vector<std::vector<double>> rows = {{1, 1}, {2, 2}, {NAN, 1.5}, {NAN, NAN}, {3, 3}};
    const auto record = [](double x, double y) {
        SampleRecord r{};
        r.valueCount = 2;
        r.values[0] = x, r.values[1] = y;
        return r;
    };
    const struct {
        const char* what;
        bool box;
        SampleRecord low, high;                  // the box
        uint32_t first, last;                    // the rows
        std::vector<std::vector<double>> stays;  // the rows left, in order
    } cases[] = {
        {"rows of the table", false, {}, {}, 1, 3, {{1, 1}, {3, 3}}},
        {"box around two points", true, record(0.5, 0.5), record(2.5, 2.5), 0, 0, {{NAN, 1.5}, {NAN, NAN}, {3, 3}}},
    };
    ASSERT_EQ(table->RemoveInput(0), 0);
    const auto text = [](double v) { return std::isnan(v) ? std::string("-") : std::to_string(v); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source entered(u"Typed", {kTemperature, kHeight}, rows, true);
        ASSERT_GE(Add(entered), 0);
        column = &table->columns[0];
        // The selection as the host makes it and tells the table.
        if (c.box) {
            SampleRecord low = c.low, high = c.high;
            entered.store->SelectByValue(&low, &high);
        } else {
            entered.store->SetSelection(c.first, c.last);
        }
        SampleRecord low{}, high{};
        uint32_t first = 0, last = 0;
        ASSERT_TRUE(entered.store->GetSelection(&low, &high, &first, &last));
        ASSERT_EQ(table->SelectionHasChanged(0, &low, &high, int32_t(first), int32_t(last), 1, 3), 0);
        log.clear();
        table->ToolBarCommand(15, 0);
        EXPECT_EQ(Count("svc:DeleteSamples"), 1);
        std::vector<std::string> left, want;
        for (uint32_t row = 0; row < entered.store->GetCount(); ++row)
            left.push_back(text(entered.Value(row, 0)) + "," + text(entered.Value(row, 1)));
        for (const auto& r : c.stays) want.push_back(text(r[0]) + "," + text(r[1]));
        EXPECT_EQ(left, want);
        ASSERT_EQ(table->RemoveInput(0), 0);
    }
}

TEST_F(TableEditing, TextsThatAreNoNumbersAreNotStoredAndBeepOnce) {
    const std::u16string cases[] = {u"1-2", u"1..2"};
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        ASSERT_TRUE(table->PlaceCursor(*column, 1, 1));
        const std::u16string stored = column->editor.text;
        Type(text);
        log.clear();
        const int beeps = table->beeps;
        Key(gui::VK_TAB);
        EXPECT_EQ(Count("svc:SetSample"), 0);
        EXPECT_EQ(table->beeps, beeps + 1);
        EXPECT_EQ(source->Value(1, 1), 1.5);
        // The stored value is shown again, selected, and the cursor stays.
        EXPECT_EQ(column->editor.text, stored);
        EXPECT_EQ(column->editor.selectionStart, 0);
        EXPECT_EQ(column->editor.subColumn, 1);
        EXPECT_EQ(column->editor.row, 1u);
    }
}

// A value erased (Backspace or Delete over the selected text, then a move) leaves its cell empty, as a new
// cell is: stored as no number, the row and its other cells kept. An erased cell of the empty row after the last
// makes no row.
TEST_F(TableEditing, AnErasedValueLeavesItsCellEmpty) {
    for (const int key : {gui::VK_BACK, gui::VK_DELETE}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(table->PlaceCursor(*column, 1, 1));
        ASSERT_FALSE(column->editor.text.empty());
        const double other = source->Value(1, 0);
        Key(key);  // the whole text is selected: the cell is emptied
        log.clear();
        const int beeps = table->beeps;
        Key(gui::VK_RETURN);
        EXPECT_EQ(Count("svc:SetSample"), 1);
        EXPECT_EQ(table->beeps, beeps);
        EXPECT_TRUE(std::isnan(source->Value(1, 1))) << source->Value(1, 1);
        EXPECT_EQ(source->Value(1, 0), other);
        EXPECT_EQ(source->store->GetCount(), 3u);
        ASSERT_TRUE(table->PlaceCursor(*column, 1, 1));
        EXPECT_TRUE(column->editor.text.empty());
        Type(u"1.5");  // back as it was for the next key
        Key(gui::VK_RETURN);
    }
    ASSERT_TRUE(table->PlaceCursor(*column, 0, 3));
    Type(u"8");
    Key(gui::VK_BACK);
    log.clear();
    Key(gui::VK_RETURN);
    EXPECT_EQ(Count("svc:InsertSamples"), 0);
    EXPECT_EQ(source->store->GetCount(), 3u);
}

// Asked before a save, the table enters what is typed and not yet entered, in an existing row and after the last,
// and stays on the cell; with nothing typed it stores nothing and answers that it had nothing.
TEST_F(TableEditing, AValueTypedWithoutEnterIsEnteredWhenTheHostAsks) {
    log.clear();
    EXPECT_EQ(table->ReservedQuery(DisplayQuery::TakeEdit, 0), 3);
    EXPECT_EQ(Count("svc:SetSample") + Count("svc:InsertSamples"), 0);
    struct Case {
        uint32_t row;
        const char16_t* typed;
        const char* stored;
    };
    for (const Case& c : {Case{1, u"7.25", "svc:SetSample"}, Case{3, u"-4", "svc:InsertSamples"}}) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(table->PlaceCursor(*column, 1, c.row));
        Type(c.typed);
        log.clear();
        EXPECT_EQ(table->ReservedQuery(DisplayQuery::TakeEdit, 0), 0);
        EXPECT_EQ(Count(c.stored), 1);
        EXPECT_EQ(source->Value(c.row, 1), WString(c.typed).ParseDouble(nullptr, nullptr, nullptr));
        EXPECT_FALSE(column->editor.modified);
        EXPECT_EQ(column->editor.row, c.row);
        log.clear();
        EXPECT_EQ(table->ReservedQuery(DisplayQuery::TakeEdit, 0), 3) << "entered twice";
        EXPECT_EQ(Count(c.stored), 0);
    }
    EXPECT_EQ(source->store->GetCount(), 4u);
    // Other queries are not answered.
    EXPECT_EQ(table->ReservedQuery(0, 0), 3);
}

TEST_F(TableEditing, TabAndEnterMoveAlongTheRowAndWrapOnTheEmptyRow) {
    ASSERT_TRUE(table->PlaceCursor(*column, 0, 0));
    Key(gui::VK_RETURN);  // Enter moves like Tab: to the next sub-column
    EXPECT_EQ(column->editor.subColumn, 1);
    EXPECT_EQ(column->editor.row, 0u);
    Key(gui::VK_TAB);
    EXPECT_EQ(column->editor.subColumn, 0);
    EXPECT_EQ(column->editor.row, 1u);
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 3));  // the empty row after the last
    Key(gui::VK_TAB);
    EXPECT_EQ(column->editor.subColumn, 0);
    EXPECT_EQ(column->editor.row, 3u);
    EXPECT_EQ(source->store->GetCount(), 3u);
    // Beyond the row after the last, or past the measurements, the cursor is not placed.
    EXPECT_FALSE(table->PlaceCursor(*column, 1, 5));
    EXPECT_FALSE(table->PlaceCursor(*column, 2, 0));
    EXPECT_EQ(column->editor.row, 3u);
}

TEST_F(TableEditing, BackspaceAtTheStartMarksTheCellSoTheNextMoveStoresIt) {
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 2));
    const std::u16string shown = column->editor.text;
    Key(gui::VK_LEFT);  // the selection goes
    Key(gui::VK_HOME);
    EXPECT_FALSE(column->editor.modified);
    Key(gui::VK_BACK);
    EXPECT_EQ(column->editor.text, shown);
    EXPECT_TRUE(column->editor.modified);
    log.clear();
    Key(gui::VK_DOWN);
    EXPECT_EQ(Count("svc:SetSample"), 1);
    EXPECT_EQ(source->Value(2, 1), 3.0);
    EXPECT_EQ(column->editor.row, 3u);
}

TEST_F(TableEditing, RowsAreInsertedAndDeletedAtTheSelectionOrTheCursor) {
    SampleRecord low{}, high{};
    low.valueCount = high.valueCount = 2;
    ASSERT_EQ(table->SelectionHasChanged(0, &low, &high, 1, 2, 1, 3), 0);
    log.clear();
    table->ToolBarCommand(14, 0);
    EXPECT_EQ(Entries("svc:InsertSamples"), (std::vector<std::string>{"svc:InsertSamples(0,2)"}));
    EXPECT_EQ(Count("svc:SelectByIndex"), 1);
    EXPECT_EQ(source->store->GetCount(), 5u);
    EXPECT_TRUE(std::isnan(source->Value(1, 0)) && std::isnan(source->Value(1, 1)));  // empty rows
    log.clear();
    table->ToolBarCommand(15, 0);
    EXPECT_EQ(Count("svc:DeleteSamples"), 1);
    EXPECT_EQ(source->store->GetCount(), 3u);

    ASSERT_EQ(table->SelectionHasChanged(0, &low, &high, 0, 0, 0, 3), 0);
    ASSERT_TRUE(table->PlaceCursor(*column, 1, 0));
    log.clear();
    table->ToolBarCommand(14, 0);  // before the first row
    EXPECT_EQ(Entries("svc:InsertSamples"), (std::vector<std::string>{"svc:InsertSamples(0,1)"}));
    EXPECT_TRUE(std::isnan(source->Value(0, 1)));
    EXPECT_EQ(source->Value(1, 1), 0.0 * 1.5);
    EXPECT_EQ(source->store->GetCount(), 4u);
}

class TableView : public TableFixture {};

// The rows the user scrolled to stay when the table gets another size (a resized window, a tool bar shown or
// hidden as the workbook loses the focus) and when it is printed: a page shows the rows on the screen, not
// the cursor's. Only a cursor row that is in view is kept in view when the window shrinks.
TEST_F(TableView, AResizeOrAPrintKeepsTheRowsTheUserScrolledTo) {
    Source source(u"Entered", {kTemperature, kHeight}, Ramp(80), true);
    ASSERT_EQ(Add(source), 0);
    TableColumn& c = table->columns[0];
    ASSERT_TRUE(c.cursorOn);
    ASSERT_EQ(c.editor.row, 0u);
    const int rows = c.visibleRows;
    ASSERT_GT(rows, 5);
    table->ScrollDown(c, 40);
    const uint32_t first = c.firstVisibleRow;
    ASSERT_GE(first, 40u);
    for (const int height : {200, 500, 350}) {
        platform::Rect r{0, 0, 311, height};
        table->SetRect(&r);
        EXPECT_EQ(c.firstVisibleRow, first) << height;
    }
    ASSERT_EQ(c.visibleRows, rows);

    log.clear();
    platform::gui::DeviceContext paper = platform::gui::DeviceContext::CreateMemory();
    const platform::gui::Bitmap sheet = platform::gui::Bitmap::Create(311, 350, 32);
    const platform::gui::Bitmap old = paper.SelectBitmap(sheet);
    EXPECT_EQ(table->Render(&paper, 0, 0, 311, 350), 0);
    paper.SelectBitmap(old);
    const std::vector<std::string> printed = Entries("svc:ResendSample(");
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "svc:ResendSample(" + std::to_string(first) + ")");
    EXPECT_EQ(c.firstVisibleRow, first);

    // The cursor on the last row shown: a smaller window still shows it.
    ASSERT_TRUE(table->PlaceCursor(c, 0, c.lastVisibleRow));
    platform::Rect small{0, 0, 311, 200};
    table->SetRect(&small);
    EXPECT_GE(c.editor.row, c.firstVisibleRow);
    EXPECT_LE(c.editor.row, c.lastVisibleRow);
}

}  // namespace
}  // namespace table_test
