// The Table display's settings dialog: one column's header lines and time format, which tool-bar
// buttons exist and how the table behaves; also the defaults of new tables (mode 9).
#include <algorithm>
#include <iterator>
#include <vector>

#include "DisplayTexts.h"
#include "TableDisplay.h"
#include "TableTexts.h"
#include "display/SettingsTabs.h"
#include "platform/gui/dialog.h"

namespace tt = table_texts;

namespace {
constexpr int kTableHelpContext = 28;

// What the dialog edits while it runs.
struct TableWorkingSet : display_tabs::WorkingCopy<TableDisplay> {
    // A copy of the chosen column's settings. Check boxes and list choices change this copy, and
    // the column itself is written after the dialog is accepted, so cancelling needs no undo.
    ColumnSettings settings;
    TableOptions options;
};

// The check boxes of the dialog and the switches they show.
struct TableCheck {
    int id;
    // A pointer to the member ties a box to its switch, so OnInitDialog and Store walk the same
    // table. A new box needs one entry here and no further code.
    uint8_t TableOptions::*option;
};
constexpr TableCheck kOptionChecks[] = {
    {266, &TableOptions::applyToAll},          {207, &TableOptions::buttonIndependent},
    {208, &TableOptions::buttonStatistics},    {209, &TableOptions::buttonLinkRows},
    {210, &TableOptions::buttonEdit},          {212, &TableOptions::buttonInsertRow},
    {217, &TableOptions::buttonDeleteRows},    {219, &TableOptions::buttonHost},
    {211, &TableOptions::buttonRemoveData},    {213, &TableOptions::buttonSettings},
    {214, &TableOptions::outlineThumbDrag},    {215, &TableOptions::showScrollBar},
    {216, &TableOptions::replaceMatchingInput}};
struct ColumnCheck {
    int id;
    uint8_t ColumnSettings::*setting;
};
// The column's alignment and its showIndependent have no box here. EditSettings therefore takes
// those two from the target column instead of from the working copy.
constexpr ColumnCheck kColumnChecks[] = {{201, &ColumnSettings::showSymbol},
                                         {202, &ColumnSettings::showSourceName},
                                         {203, &ColumnSettings::showMeasurementNames},
                                         {204, &ColumnSettings::showRunName},
                                         {205, &ColumnSettings::showUnits}};

class TableSettingsDialog final : public display_tabs::WorkingCopyInputDialog<TableWorkingSet> {
public:
    TableSettingsDialog(const platform::modules::Module* module, TableWorkingSet& c)
        : WorkingCopyInputDialog(module, 217, {259, 266, 273, 220}, c) {}

    bool OnInitDialog() override {
        loading_ = true;
        TableDisplay& d = *c_.display;
        std::vector<display_tabs::InputChoice> columns;
        // The list ends at the first column without an input, which relies on the used columns
        // standing together from index 0.
        for (int i = 0; i < kMaxTableColumns && d.columns[i].input; ++i) {
            const TableColumn& c = d.columns[i];
            // At least one measurement is passed on even when the count is 0, and no more than the
            // array holds.
            const int shown = std::clamp(int(c.measurementCount), 1, int(std::size(c.measurements)));
            columns.push_back(
                {c.inputId, c.source.name, display_tabs::MeasuredUnits(c.measurements, shown), c.run.name});
        }
        Open({&d, kTableHelpContext, c_.preferences, tt::kTextColumnChoice, columns, c_.chosen});
        HideTimeFormats();
        // The chosen number serves as a column index, so it is held inside the array: -1 becomes
        // 0.
        const TableColumn& c = d.columns[std::clamp(c_.chosen, 0, kMaxTableColumns - 1)];
        // The time format applies to a column whose first measurement is of kind 1. For any other
        // kind the working copy is set to 0, the value EditSettings stores for such columns too.
        if (c.measurements[0].kind == 1)
            ShowTimeFormats(6, c_.settings.timeFormat, DisplayBase::LoadText(display_texts::kTextSecondsName).c_str());
        else
            c_.settings.timeFormat = 0;
        for (const ColumnCheck& k : kColumnChecks) CheckDlgButton(uint32_t(k.id), c_.settings.*k.setting ? 1 : 0);
        for (const TableCheck& k : kOptionChecks) CheckDlgButton(uint32_t(k.id), c_.options.*k.option ? 1 : 0);
        loading_ = false;
        return true;
    }
    // Copies the boxes back into the working set. The chosen column and the time format are not
    // read here, because the two callbacks below record them as they change.
    void Store() override {
        for (const ColumnCheck& k : kColumnChecks) c_.settings.*k.setting = IsDlgButtonChecked(uint32_t(k.id)) ? 1 : 0;
        for (const TableCheck& k : kOptionChecks) {
            // The all-columns box is hidden for the defaults: its switch stays as it was.
            if (c_.preferences && k.id == 266) continue;
            c_.options.*k.option = IsDlgButtonChecked(uint32_t(k.id)) ? 1 : 0;
        }
    }

private:
    void TimeFormatChosen(int format) override { c_.settings.timeFormat = int32_t(format); }
    // Choosing another column replaces the whole settings block with that column's stored one, so
    // a time format picked for the previous column is dropped.
    void InputChosen(int number) override {
        c_.chosen = number;
        c_.settings = c_.display->columns[std::clamp(c_.chosen, 0, kMaxTableColumns - 1)].settings;
    }
};

// Compares the nine button switches and nothing else: a change to the scroll bar or to applyToAll
// does not call for a new tool bar.
bool SameButtons(const TableOptions& a, const TableOptions& b) {
    return a.buttonIndependent == b.buttonIndependent && a.buttonStatistics == b.buttonStatistics &&
           a.buttonLinkRows == b.buttonLinkRows && a.buttonEdit == b.buttonEdit &&
           a.buttonInsertRow == b.buttonInsertRow && a.buttonDeleteRows == b.buttonDeleteRows &&
           a.buttonHost == b.buttonHost && a.buttonRemoveData == b.buttonRemoveData &&
           a.buttonSettings == b.buttonSettings;
}
}  // namespace

// Runs the dialog on a working set and takes the result over once it is accepted. Returns 4 if it
// is not, with options and columns as they were, and 0 otherwise. It takes the DC lock itself,
// after the dialog has closed.
int TableDisplay::EditSettings(int mode) {
    TableWorkingSet w;
    w.display = this;
    w.preferences = mode == 9;
    TableColumn& from = current ? *current : columns[0];
    w.chosen = from.inputId;
    w.settings = from.settings;
    w.options = options;
    SetCurrentDialog(kTableHelpContext);
    TableSettingsDialog dialog(LanguageModule(), w);
    if (!RunSettingsDialog(dialog, mode == 9)) return 4;
    // Read after the dialog has closed, so the three options restored below keep the display's
    // present values, not those copied when the dialog opened.
    const TableOptions before = options;
    // The options the dialog does not show travel through unchanged.
    TableOptions back = w.options;
    back.linkRows = before.linkRows, back.showStatistics = before.showStatistics;
    back.statisticsForAll = before.statisticsForAll;
    options = back;
    // With no columns, count is 0 and any number becomes 0, so the settings land in columns[0].
    if (w.chosen < 0 || w.chosen >= count) w.chosen = 0;
    TableColumn& chosen = columns[w.chosen];
    ColumnSettings block = w.settings;
    block.alignment = chosen.settings.alignment, block.showIndependent = chosen.settings.showIndependent;
    chosen.settings = block;
    if (options.applyToAll) {
        for (int k = 0; k < count; ++k) {
            // The whole block is copied, so the chosen column's alignment and showIndependent
            // reach the other columns as well. The time format is then cleared again where the
            // first measurement is not of kind 1.
            columns[k].settings = block;
            if (columns[k].measurements[0].kind != 1) columns[k].settings.timeFormat = 0;
        }
    } else if (chosen.measurements[0].kind != 1) {
        chosen.settings.timeFormat = 0;
    }
    const bool barChanged = !SameButtons(before, options);
    // The defaults of new tables need no drawing; EditPreferences saves them from options and
    // columns[0].
    if (mode == 9) return 0;
    LockDC();
    UpdateAggregates();
    Layout();
    if (barChanged) {
        // BuildToolBar adds buttons, so the old ones go first. UpdateToolBar must follow, since
        // the new buttons and menu entries do not yet show the current states.
        if (services) services->ClearToolBar();
        BuildToolBar();
        UpdateToolBar();
    }
    InvalidateRect(area);
    // Without inputs there is no real column to hold the choice, so it goes to the template from
    // which the next added column takes its settings.
    if (count == 0) {
        templateColumn.settings = chosen.settings;
        std::copy(std::begin(chosen.statisticsRows), std::end(chosen.statisticsRows), templateColumn.statisticsRows);
    }
    UnlockDC();
    return 0;
}
