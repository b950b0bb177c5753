// The Table's two drop-down menus: the statistics rows (1100-1107) and the settings entries (1701-1705,
// 1799), each with and without its apply-to-all flag, on a table of two columns whose first is current.
#include <algorithm>
#include <array>
#include <utility>

#include "table_test_support.h"

namespace table_test {
namespace {

// Drives the menu commands through ToolBarCommand on a table holding two data sets, one column
// each, with the first column current. A table of cases sets the starting rows, digits and flags,
// sends one command, and compares both columns, the options and the recorded check marks with the
// expected state. The second column shows whether a command reached beyond the current one. The
// columns are shared by all cases, so each case first puts back what an earlier one may have
// changed.
class TableMenus : public TableFixture {
protected:
    Source a{u"Probe", {kTime, kTemperature}, Ramp(6)};
    Source b{u"Gauge", {kTime, kPressure}, Ramp(6, 2.5)};
};

using Rows = std::array<uint8_t, 5>;

// Copies the plain array into a std::array, which compares by content and prints whole in a failed
// EXPECT_EQ. The copy has no bounds check, so statisticsRows must not hold more than five entries.
Rows RowsOf(const TableColumn& c) {
    Rows r{};
    std::copy(std::begin(c.statisticsRows), std::end(c.statisticsRows), r.begin());
    return r;
}

TEST_F(TableMenus, EveryMenuEntryWithAndWithoutItsApplyToAllFlag) {
    // Position k in these arrays is the row switched by command 1100 + k: 1100 sets the first
    // flag, 1104 the last.
    const Rows none{}, all{1, 1, 1, 1, 1}, minimumOnly{1, 0, 0, 0, 0}, countOnly{0, 0, 0, 0, 1},
        minimumAndMean{1, 0, 1, 0, 0};
    struct Case {
        const char* name;
        int command;
        bool forAll;                     // the menu's own flag before: statisticsForAll (11xx) or applyToAll (17xx)
        Rows startCurrent;               // the current column's statistics rows before (the other's are none)
        bool startShown;                 // statistics shown before
        int startDigits;                 // extra digits the current column's value format has before (customised)
        Rows current, other;             // the rows after
        bool shown;                      // statistics shown after
        // Differences, not absolute counts. With two extra digits at the start, 1704 for all
        // leaves the current column at 2 - 1 = 1 and the other at 0 - 1 = -1.
        int digitsCurrent, digitsOther;  // the value formats' digits after, against their own formats
        bool followCurrent, followOther;
    } cases[] = {
        {"minimum", 1100, false, none, false, 0, minimumOnly, none, true, 0, 0, true, true},
        {"minimum for all", 1100, true, none, false, 0, minimumOnly, minimumOnly, true, 0, 0, true, true},
        {"minimum off again", 1100, false, minimumOnly, true, 0, none, none, true, 0, 0, true, true},
        {"count while hidden", 1104, false, none, false, 0, countOnly, none, true, 0, 0, true, true},
        {"count for all while hidden", 1104, true, none, false, 0, countOnly, countOnly, true, 0, 0, true, true},
        {"all rows", 1105, false, none, false, 0, all, none, true, 0, 0, true, true},
        {"all rows for all", 1105, true, none, false, 0, all, all, true, 0, 0, true, true},
        {"no rows hides the area", 1106, false, all, true, 0, none, none, false, 0, 0, true, true},
        {"no rows for all", 1106, true, all, true, 0, none, none, false, 0, 0, true, true},
        {"for all columns turned on", 1107, false, minimumAndMean, true, 0, minimumAndMean, minimumAndMean, true, 0, 0,
         true, true},
        {"for all columns turned off", 1107, true, minimumAndMean, true, 0, minimumAndMean, none, true, 0, 0, true,
         true},
        {"follow", 1701, false, none, false, 0, none, none, false, 0, 0, false, true},
        {"follow for all", 1701, true, none, false, 0, none, none, false, 0, 0, false, false},
        {"more digits", 1703, false, none, false, 0, none, none, false, 1, 0, true, true},
        {"more digits for all", 1703, true, none, false, 0, none, none, false, 1, 1, true, true},
        {"fewer digits", 1704, false, none, false, 2, none, none, false, 1, 0, true, true},
        {"fewer digits for all", 1704, true, none, false, 2, none, none, false, 1, -1, true, true},
        {"reset formats", 1705, false, none, false, 2, none, none, false, 0, 0, true, true},
        {"reset formats for all", 1705, true, none, false, 2, none, none, false, 0, 0, true, true},
    };
    // The order matters: the first input added becomes column 0, which the cases treat as the
    // current one.
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    // The key is the tool bar button that owns the menu: 11 for statistics, 17 for settings.
    auto Checked = [&](int key, int item) { return services.menuChecks[{key, item}]; };
    TableColumn& first = table->columns[0];
    TableColumn& second = table->columns[1];
    const int m = 1;  // the value measurement of either column
    ASSERT_NE(first.measurements[m].numberFormat, nullptr);
    ASSERT_NE(second.measurements[m].numberFormat, nullptr);
    const int ownFirst = first.measurements[m].numberFormat->GetDigits();
    const int ownSecond = second.measurements[m].numberFormat->GetDigits();
    ASSERT_GE(ownSecond, 1);  // one digit to take away
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the measurement's own format drops digits and customisation left by the previous
        // case, so the digit differences start from zero in both columns.
        for (TableColumn* col : {&first, &second}) {
            std::fill(std::begin(col->statisticsRows), std::end(col->statisticsRows), 0);
            col->follow = 1;
            col->formats[m] = *col->measurements[m].numberFormat;
        }
        std::copy(c.startCurrent.begin(), c.startCurrent.end(), first.statisticsRows);
        for (int k = 0; k < c.startDigits; ++k) first.formats[m].IncrementDigits(first.formats[m].GetNotation());
        table->options.showStatistics = c.startShown;
        // Only the flag of the command's own menu is set, so a 17xx command that looked at
        // statisticsForAll, or the reverse, would fail its for-all case.
        table->options.statisticsForAll = c.command < 1700 && c.forAll;
        table->options.applyToAll = c.command > 1700 && c.forAll;
        table->current = &first;

        ASSERT_EQ(table->ToolBarCommand(c.command, 0), 0);
        EXPECT_EQ(RowsOf(first), c.current);
        EXPECT_EQ(RowsOf(second), c.other);
        EXPECT_EQ(table->options.showStatistics != 0, c.shown);
        // 1107 is the switch for this flag and inverts it; other commands must leave it as it was
        // set above.
        EXPECT_EQ(table->options.statisticsForAll != 0, c.command == 1107 ? !c.forAll : c.command < 1700 && c.forAll);
        EXPECT_EQ(table->options.applyToAll != 0, c.command > 1700 && c.forAll);
        EXPECT_EQ(first.formats[m].GetDigits() - ownFirst, c.digitsCurrent);
        EXPECT_EQ(second.formats[m].GetDigits() - ownSecond, c.digitsOther);
        // Matching digits alone would not show that the format counts as the data set's own again,
        // so the customised mark is checked too.
        if (c.command == 1705) {
            EXPECT_FALSE(first.formats[m].IsCustomized());
        }
        EXPECT_EQ(first.follow != 0, c.followCurrent);
        EXPECT_EQ(second.follow != 0, c.followOther);
        // The menus' check marks follow the state.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(Checked(11, 1100 + k), c.current[size_t(k)]) << k;
        EXPECT_EQ(Checked(11, 1107), table->options.statisticsForAll);
        EXPECT_EQ(Checked(17, 1701), int(c.followCurrent));
    }

    // Apply to all turned on hands the current column's settings to every column; turned off, nothing.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "apply to all on" : "apply to all off");
        table->options.applyToAll = on;
        // Set to differ on every pass, because the first pass copies 1 into the second column and
        // would otherwise hide a wrong copy in the next.
        first.settings.showIndependent = 1, second.settings.showIndependent = 0;
        ASSERT_EQ(table->ToolBarCommand(1799, 0), 0);
        EXPECT_EQ(table->options.applyToAll != 0, !on);
        // Starting from off, the command turns the flag on and the second column takes the 1;
        // starting from on, it keeps its 0.
        EXPECT_EQ(second.settings.showIndependent, on ? 0 : 1);
        EXPECT_EQ(Checked(17, 1799), on ? 0 : 1);
    }
}

}  // namespace
}  // namespace table_test
