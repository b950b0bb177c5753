// The Table display's saved state: the bytes of a record, restoring into fewer columns, older records'
// decimals, the current column, the settings dialog (scripted), the defaults page and the tool bar.
#include <memory>
#include <string>

#include "base/TaggedFile.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "table_test_support.h"

namespace table_test {
namespace {

namespace gui = platform::gui;

// Follows the table's settings through their whole round: saved to a record, restored into another
// table, edited in the settings dialog and stored as defaults for new tables. Records are compared
// as bytes, so the order of the fields counts as much as their values. The dialog tests install a
// hook that works the controls while the modal call is running, then check the table and the
// service log once it has returned. A hook stays installed until the next one replaces it or the
// fixture's TearDown removes it.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Sends the notification a control would send its dialog: id and code packed in one parameter, the
// control's handle in the other. The control must exist, since its handle is read without a check.
void Command(gui::Window* dialog, int id, uint32_t code) {
    dialog->Send(gui::WM_COMMAND, gui::MAKEWPARAM(id, code), gui::LPARAM(dialog->GetDlgItem(id)->Handle()));
}

class TableState : public TableFixture {};

TEST_F(TableState, SavedBytesAreTheTagsInTheirOrder) {
    Source a(u"A", {kTime, kHeight}, Ramp(30)), b(u"B", {kTime, kPressure}, Ramp(30));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    TableColumn& c = table->columns[1];
    c.settings.alignment = 3;
    c.statisticsRows[3] = 1;
    // Moves only the column it is given, even with the rows linked (tag 100 is 1 below): the first
    // column is still expected at row 0.
    table->SetFirstRow(c, 12);
    table->options.showScrollBar = 0;
    TaggedFile saved;
    ASSERT_EQ(saved.Create(0, false), 0);
    ASSERT_EQ(table->SaveState(&saved), 0);

    TaggedFile hand;
    ASSERT_EQ(hand.Create(0, false), 0);
    const int flags[] = {1, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i) hand.WriteBool(uint16_t(2 + i), flags[i]);
    hand.WriteBool(108, true);
    hand.WriteBool(7, true), hand.WriteBool(8, true), hand.WriteBool(9, true);
    const int behaviour[] = {1, 0, 1, 1, 0, 0, 0};  // 100 ... 105, then 107
    // Writes tags 100 to 105; 107 follows by itself, and 106 comes after it, out of numeric order.
    for (int i = 0; i < 6; ++i) hand.WriteBool(uint16_t(100 + i), behaviour[i]);
    hand.WriteBool(107, false);
    hand.WriteInt(106, 1);  // the last column added is current
    for (int k = 0; k < 2; ++k) {
        const TableColumn& col = table->columns[k];
        TaggedFile child;
        // A column is a record of its own, created with true because it is placed inside the outer
        // one under tag 1000.
        ASSERT_EQ(child.Create(0, true), 0);
        // Only the second column has its fourth statistics row on, as set through
        // statisticsRows[3] above.
        const int rows[5] = {1, 1, 1, k == 1, 0};
        for (int i = 0; i < 5; ++i) child.WriteBool(uint16_t(1001 + i), rows[i]);
        child.WriteInt(1006, k == 1 ? 3 : 1);
        child.WriteBool(1007, true);
        child.WriteInt(1019, 0);
        for (int i = 0; i < 5; ++i) child.WriteBool(uint16_t(1010 + i), true);
        child.WriteBool(1015, false);
        child.WriteHandle(1016, 0);
        child.WriteInt(1017, 0);
        child.WriteHandle(1018, k == 1 ? 12 : 0);
        child.WriteBool(1003, true);  // the second 1003
        // The formats are written by the column's own objects, so this test fixes where they stand
        // in the record and not their bytes.
        col.formats[0].Save(child);
        col.formats[1].Save(child);
        hand.WriteRecord(1000, child);
    }
    EXPECT_EQ(Bytes(saved), Bytes(hand));

    // Restored into a table of two columns of its own: the same record again.
    TestTable other;
    std::vector<std::string> otherLog;
    display_test::RecordingServices otherServices(&otherLog);
    platform::Rect r{0, 0, 311, 350};
    ASSERT_EQ(other.Initialize(&otherServices, &GetAppearanceManager(), &r, window.get(), nullptr, 0), 0);
    Source a2(u"A", {kTime, kHeight}, Ramp(30)), b2(u"B", {kTime, kPressure}, Ramp(30));
    int32_t id = 0;
    // The inputs go in before the restore, because a record's column settings are laid onto
    // columns that already exist.
    ASSERT_EQ(other.AddInput(&a2.handle, &id, 1), 0);
    ASSERT_EQ(other.AddInput(&b2.handle, &id, 1), 0);
    ASSERT_EQ(other.RestoreState(&saved), 0);
    EXPECT_EQ(other.columns[1].firstVisibleRow, 12u);
    EXPECT_EQ(other.current, &other.columns[1]);
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    ASSERT_EQ(other.SaveState(&again), 0);
    // Saving what was just restored must give the same bytes, which covers the fields not checked
    // one by one.
    EXPECT_EQ(Bytes(again), Bytes(saved));
}

TEST_F(TableState, ARecordOfThreeColumnsRestoresTwoAndOlderDecimalsWin) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    record.WriteBool(100, false);  // no 106: the first column is current
    for (int k = 0; k < 3; ++k) {
        TaggedFile child;
        ASSERT_EQ(child.Create(0, true), 0);
        // Gives alignments 2, 1 and 0; the third record has no column to go to.
        child.WriteInt(1006, 2 - k);
        const double decimals[10] = {-1, 3, -1, -1, -1, -1, -1, -1, -1, -1};
        child.WriteDoubleArray(1009, 10, decimals);
        child.WriteHandle(1018, 500);  // beyond the data: placed inside it
        record.WriteRecord(1000, child);
    }
    Source a(u"A", {kTime, kHeight}, Ramp(20)), b(u"B", {kTime, kPressure}, Ramp(20));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(table->RestoreState(&record), 0);
    EXPECT_EQ(table->options.linkRows, 0);
    EXPECT_EQ(table->columns[0].settings.alignment, 2);
    EXPECT_EQ(table->columns[1].settings.alignment, 1);
    EXPECT_EQ(table->columns[1].formats[1].GetNotation(), NotationFixed);
    EXPECT_EQ(table->columns[1].formats[1].GetDecimalPlaces(), 3);
    // Row 500 is brought back to the last of the 20 rows, which is 19.
    EXPECT_EQ(table->columns[1].firstVisibleRow, 19u);
    // Adding b made the second column current, so the restore has to move it back to the first.
    EXPECT_EQ(table->current, &table->columns[0]);
}

TEST_F(TableState, TheDialogEditsTheChosenColumnAndRebuildsTheToolBarOnlyForButtons) {
    Source a(u"A", {kTime, kHeight}, Ramp(3)), b(u"B", {kTime, kPressure}, Ramp(3));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    table->options.applyToAll = 0;
    const size_t buttons = services.buttons.size();
    EXPECT_EQ(buttons, 9u);  // nine switches, the host's own button among them
    // Starts at -1, a value that neither an open dialog (28) nor a closed one (0) gives, so a hook
    // that never ran is noticed.
    int context = -1;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // Has to be read inside the hook, since the number returns to 0 once the dialog has
        // closed.
        context = table->CurrentDialog();
        EXPECT_TRUE(d.Item(259)->IsVisible());
        // A column's line names its values' units, not its time's; the time list offers the seconds first.
        EXPECT_NE(gui::GetListText(d.Item(259), 0).find(u"(m)"), std::u16string::npos);
        EXPECT_TRUE(d.Item(220)->IsVisible());
        EXPECT_EQ(d.SendDlgItemMessage(220, gui::CB_GETCOUNT), 7);
        EXPECT_EQ(gui::GetListText(d.Item(220), int(d.SendDlgItemMessage(220, gui::CB_GETCURSEL))), u"s");
        // The first column is chosen from the list; its run name line goes.
        d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 0);
        Command(&d, 259, gui::CBN_SELCHANGE);
        d.CheckDlgButton(204, 0);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(table->EditSettings(0), 0);
    EXPECT_EQ(context, 28);
    EXPECT_EQ(table->CurrentDialog(), 0);
    EXPECT_EQ(table->columns[0].settings.showRunName, 0);
    EXPECT_EQ(table->columns[1].settings.showRunName, 1);
    // A run name line has no effect on the buttons, so the bar must not be rebuilt; the second
    // dialog, which removes a button, must rebuild it once.
    EXPECT_EQ(Count("svc:ClearToolBar"), 0);

    gui::SetModalDialogHook([&](gui::Dialog& d) {
        d.CheckDlgButton(211, 0);  // no remove button
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(table->EditSettings(0), 0);
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    for (const auto& button : services.buttons) EXPECT_NE(button.record.key, 16);
}

TEST_F(TableState, PreferencesRunTheDialogInModeNineAndEveryButtonCanGo) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    bool hidden = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        hidden = !d.Item(259)->IsVisible() && !d.Item(266)->IsVisible();
        // Clears nine boxes, one for each of the nine switches counted in the test above; 211 is
        // the remove button.
        for (int id : {207, 208, 209, 210, 212, 217, 219, 211, 213}) d.CheckDlgButton(uint32_t(id), 0);
        d.CheckDlgButton(205, 0);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(table->EditPreferences(&record, nullptr), 0);
    EXPECT_TRUE(hidden);
    SavedTableDisplay saved;
    ReadTableDisplay(record, saved);
    EXPECT_EQ(saved.buttonSettings, 0);
    EXPECT_EQ(saved.buttonHost, 0);
    gui::SetModalDialogHook([&](gui::Dialog& d) { d.EndDialog(gui::IDCANCEL); });
    // Cancel is reported as 4, where OK gave 0.
    EXPECT_EQ(table->EditPreferences(&record, nullptr), 4);

    // A new table with these defaults puts no button and no drop-down entry on its bar, and its first
    // column shows no units.
    std::vector<std::string> otherLog;
    display_test::RecordingServices otherServices(&otherLog);
    TestTable other;
    platform::Rect r{0, 0, 311, 350};
    // The edited record goes in as the defaults, where the other tests pass null.
    ASSERT_EQ(other.Initialize(&otherServices, &GetAppearanceManager(), &r, window.get(), &record, 0), 0);
    EXPECT_TRUE(otherServices.buttons.empty());
    EXPECT_TRUE(otherServices.menuItems.empty());
    Source a(u"A", {kTime, kHeight}, Ramp(3));
    int32_t id = 0;
    ASSERT_EQ(other.AddInput(&a.handle, &id, 1), 0);
    EXPECT_EQ(other.columns[0].settings.showUnits, 0);
}

}  // namespace
}  // namespace table_test
