// The Table display's pointer and keys: drag-scrolling from a data edge, selecting all and none from
// the header, Shift selections at the end of the data, moving a column, drops and double clicks.
#include <cfloat>

#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "table_test_support.h"

namespace table_test {
namespace {

namespace gui = platform::gui;

// Drives the table in-process through its pointer, drop and key entry points and reads the outcome
// from the table's own state and from the log of service calls. The points come from rectangles
// the table has laid out, so an input must be added before a test aims at a column. Press and
// Release are the two halves of a click; a MouseMove between them makes it a drag. Where the table
// needs the host's reply, the test passes it in through SelectionHasChanged.
class TableMouse : public TableFixture {
protected:
    void Press(int x, int y, int flags = 0) { table->MouseButton(1, 1, flags, x, y); }
    void Release(int x, int y) { table->MouseButton(1, 0, 0, x, y); }
};

TEST_F(TableMouse, APressNearADataEdgeDragScrollsThreeRowsPerRowHeight) {
    Source s(u"S", {kTime, kHeight}, Ramp(40));
    ASSERT_EQ(Add(s), 0);
    TableColumn& c = table->columns[0];
    // Starts at row 10 so that there is room to scroll back towards row 0.
    table->SetFirstRow(c, 10);
    const platform::Rect& d = c.sub[1].data;
    Press(d.left + 4, d.top + 30);
    EXPECT_EQ(table->dragMode, TableHit::DataEdge);
    table->MouseMove(0, d.left + 4, d.top + 30 + table->rowHeight / 4);  // less than a row: adds up
    EXPECT_EQ(c.firstVisibleRow, 10u);
    // The pointer is now one full row height below the press, worth three rows: 10 - 3 = 7. Had
    // the first quarter row been dropped, the remaining three quarters would give only two whole
    // rows and leave row 8.
    table->MouseMove(0, d.left + 4, d.top + 30 + table->rowHeight);
    EXPECT_EQ(c.firstVisibleRow, 7u);
    Release(d.left + 4, d.top + 30 + table->rowHeight);
    EXPECT_EQ(table->dragMode, 0);
    EXPECT_EQ(Count("svc:SelectByIndex"), 0);  // no row click
}

TEST_F(TableMouse, AClickOnTheHeaderOfASingleColumnSelectsAllAndThenNone) {
    Source s(u"S", {kTime, kHeight}, Ramp(6));
    ASSERT_EQ(Add(s), 0);
    const TableColumn& c = table->columns[0];
    const platform::Point p{c.header.left + 3, c.header.top + 3};
    Press(p.x, p.y);
    Release(p.x, p.y);
    EXPECT_EQ(Count("svc:SelectByIndex"), 1);
    SampleRecord low{}, high{};
    // Ramp(6) has rows 0 to 5, so this reports the whole column as selected, which is what turns
    // the next header click into "none".
    table->SelectionHasChanged(0, &low, &high, 0, 5, 1, 3);  // the host's answer
    Press(p.x, p.y);
    Release(p.x, p.y);
    EXPECT_EQ(Count("svc:SelectByValue"), 1);
    EXPECT_EQ(c.low.values[1], DBL_MAX);
}

TEST_F(TableMouse, ShiftDownAtTheLastRowSendsNoSelection) {
    Source s(u"S", {kTime, kHeight}, Ramp(4));
    ASSERT_EQ(Add(s), 0);
    SampleRecord low{}, high{};
    table->SelectionHasChanged(0, &low, &high, 2, 3, 1, 3);
    // Rows 2 and 3 of 0 to 3 are selected now; clearing the log leaves only what the keys send.
    log.clear();
    Key(gui::VK_DOWN, 4);
    EXPECT_EQ(Count("svc:SelectByIndex"), 0);
    Key(gui::VK_UP, 4);  // and one row up from the first selected: sent at once
    EXPECT_EQ(Count("svc:SelectByIndex"), 1);
}

TEST_F(TableMouse, MovingAColumnRenumbersEveryInput) {
    Source a(u"A", {kTime, kHeight}, Ramp(2)), b(u"B", {kTime, kHeight}, Ramp(2)), c(u"C", {kTime, kHeight}, Ramp(2));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    // Below the header lines of the first column: area 6.
    const platform::Rect& from = table->columns[0].header;
    Press(from.left + 1, from.bottom - 1);
    EXPECT_EQ(table->dragMode, TableHit::Header);
    const platform::Rect& target = table->columns[2].header;
    table->MouseMove(0, target.left + 1, from.bottom - 1);
    log.clear();
    Release(target.left + 1, target.bottom - 1);
    // Comparing the whole list checks the number of calls and their order as well as the ids.
    EXPECT_EQ(Entries("svc:SetInputID"),
              (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)", "svc:SetInputID(2)"}));
    // A, B, C has become B, C, A, and the current column follows the one that was moved.
    EXPECT_EQ(table->columns[0].input, &b.handle);
    EXPECT_EQ(table->columns[2].input, &a.handle);
    EXPECT_EQ(table->current, &table->columns[2]);
}

TEST_F(TableMouse, DropsOnTheFirstHeadingGiveIndependentDataAndEmptySpaceOpensTheDialog) {
    Source a(u"A", {kTime, kHeight}, Ramp(2));
    ASSERT_EQ(Add(a), 0);
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    const platform::Rect& name = table->columns[0].sub[0].name;
    table->DragDrop(name.left + 1, name.top + 1, 1, &record);
    // Of the two calls at this point only one may reach the service; the later drops send 4 alone
    // and are carried out.
    table->DragDrop(name.left + 1, name.top + 1, 4, &record);
    EXPECT_EQ(Count("svc:SetIndependentData"), 1);
    const platform::Rect& other = table->columns[0].sub[1].name;
    table->DragDrop(other.left + 1, other.top + 1, 4, &record);
    EXPECT_EQ(Count("svc:ReplaceInputData"), 1);
    const platform::Rect& data = table->columns[0].sub[1].data;
    table->DragDrop(data.left + 20, data.top + 20, 4, &record);
    EXPECT_EQ(Count("svc:AddInputData"), 1);

    int opened = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++opened;
        d.EndDialog(gui::IDCANCEL);
    });
    table->MouseDoubleClick(0, 1, 1);
    EXPECT_EQ(opened, 1);
    table->MouseDoubleClick(0x40, 1, 1);  // not with that flag
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace table_test
