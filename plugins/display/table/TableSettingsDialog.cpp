// The Table display's settings dialog: one column's header lines and time format, which tool-bar
// buttons exist and how the table behaves; also the defaults of new tables (mode 9).
#include <algorithm>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"

namespace tt = table_texts;
namespace gui = platform::gui;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::WPARAM;

namespace {
constexpr int kTableSettingsTemplate = 217;
constexpr int kTableHelpContext = 28;

// What the dialog edits while it runs.
struct TableWorkingSet {
    TableDisplay* display = nullptr;
    int chosen = 0;
    int mode = 0;
    ColumnSettings settings;
    TableOptions options;
};

// The check boxes of the dialog and the switches they show.
struct TableCheck {
    int id;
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
constexpr ColumnCheck kColumnChecks[] = {{201, &ColumnSettings::showSymbol},
                                         {202, &ColumnSettings::showSourceName},
                                         {203, &ColumnSettings::showMeasurementNames},
                                         {204, &ColumnSettings::showRunName},
                                         {205, &ColumnSettings::showUnits}};

class TableSettingsDialog final : public gui::Dialog {
public:
    TableSettingsDialog(const platform::modules::Module* module, TableWorkingSet& w)
        : Dialog(module, kTableSettingsTemplate), w_(w) {}

    bool OnInitDialog() override {
        loading_ = true;
        TableDisplay& d = *w_.display;
        d.SetCurrentDialog(kTableHelpContext);
        if (w_.mode == 9) {
            ::HideDlgItem(this, 259);
            ::HideDlgItem(this, 266);
            w_.mode = 0;
            inPreferences_ = true;
        } else if (!inPreferences_) {
            SendDlgItemMessage(259, gui::CB_RESETCONTENT);
            for (int i = 0; i < kMaxTableColumns && d.columns[i].input; ++i) {
                const TableColumn& c = d.columns[i];
                const WString t =
                    DisplayBase::FormatText(tt::kTextColumnChoice, c.source.name, c.measurements[0].units, c.run.name);
                const LRESULT at = SendDlgItemMessage(259, gui::CB_ADDSTRING, 0, LPARAM(t.c_str()));
                SendDlgItemMessage(259, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(c.inputId));
                if (c.inputId == w_.chosen) SendDlgItemMessage(259, gui::CB_SETCURSEL, WPARAM(at));
            }
        }
        ::HideDlgItem(this, 220);
        const TableColumn& c = d.columns[std::clamp(w_.chosen, 0, kMaxTableColumns - 1)];
        if (c.measurements[0].kind == 1) {
            SendDlgItemMessage(220, gui::CB_RESETCONTENT);
            LRESULT chosen = 0;
            for (int kind = 0; kind <= 6; ++kind) {
                WString t;
                DisplayBase::FormatTimeValue(kSecondsPerHour, kind, 1.0, 2, t);
                const LRESULT at = SendDlgItemMessage(220, gui::CB_ADDSTRING, 0, LPARAM(t.c_str()));
                SendDlgItemMessage(220, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(kind));
                if (kind == w_.settings.timeFormat) chosen = at;
            }
            SendDlgItemMessage(220, gui::CB_SETCURSEL, WPARAM(chosen));
            ::ShowDlgItem(this, 220);
        } else {
            w_.settings.timeFormat = 0;
        }
        for (const ColumnCheck& k : kColumnChecks) CheckDlgButton(uint32_t(k.id), w_.settings.*k.setting ? 1 : 0);
        for (const TableCheck& k : kOptionChecks) CheckDlgButton(uint32_t(k.id), w_.options.*k.option ? 1 : 0);
        loading_ = false;
        return true;
    }

    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override {
        if (loading_) return Dialog::OnCommand(id, code, ctl);
        if (id == 220 && code == gui::CBN_SELCHANGE) {
            const LRESULT at = SendDlgItemMessage(220, gui::CB_GETCURSEL);
            if (at >= 0) w_.settings.timeFormat = int32_t(SendDlgItemMessage(220, gui::CB_GETITEMDATA, WPARAM(at)));
            return true;
        }
        if (id == 259 && code == gui::CBN_SELCHANGE) {
            const LRESULT at = SendDlgItemMessage(259, gui::CB_GETCURSEL);
            if (at >= 0) {
                w_.chosen = int(SendDlgItemMessage(259, gui::CB_GETITEMDATA, WPARAM(at)));
                w_.settings = w_.display->columns[std::clamp(w_.chosen, 0, kMaxTableColumns - 1)].settings;
                OnInitDialog();
            }
            return true;
        }
        if (id == 273) {
            w_.display->ShowHelp();
            return true;
        }
        if (id == uint32_t(gui::IDOK)) {
            OnOK();
            return true;
        }
        if (id == uint32_t(gui::IDCANCEL)) {
            EndDialog(gui::IDCANCEL);
            return true;
        }
        return true;
    }
    void OnOK() override {
        for (const ColumnCheck& k : kColumnChecks) w_.settings.*k.setting = IsDlgButtonChecked(uint32_t(k.id)) ? 1 : 0;
        for (const TableCheck& k : kOptionChecks) {
            // The all-columns box is hidden for the defaults: its switch stays as it was.
            if (inPreferences_ && k.id == 266) continue;
            w_.options.*k.option = IsDlgButtonChecked(uint32_t(k.id)) ? 1 : 0;
        }
        EndDialog(gui::IDOK);
    }
    void OnCancel() override { EndDialog(gui::IDCANCEL); }

private:
    TableWorkingSet& w_;
    bool loading_ = false;
    bool inPreferences_ = false;
};

bool SameButtons(const TableOptions& a, const TableOptions& b) {
    return a.buttonIndependent == b.buttonIndependent && a.buttonStatistics == b.buttonStatistics &&
           a.buttonLinkRows == b.buttonLinkRows && a.buttonEdit == b.buttonEdit &&
           a.buttonInsertRow == b.buttonInsertRow && a.buttonDeleteRows == b.buttonDeleteRows &&
           a.buttonHost == b.buttonHost && a.buttonRemoveData == b.buttonRemoveData &&
           a.buttonSettings == b.buttonSettings;
}
}  // namespace

int TableDisplay::EditSettings(int mode) {
    TableWorkingSet w;
    w.display = this;
    w.mode = mode;
    TableColumn& from = current ? *current : columns[0];
    w.chosen = from.inputId;
    w.settings = from.settings;
    w.options = options;
    SetCurrentDialog(kTableHelpContext);
    TableSettingsDialog dialog(LanguageModule(), w);
    const intptr_t answer = dialog.DoModal(mode == 9 ? nullptr : hostWindow);
    SetCurrentDialog(0);
    if (answer != gui::IDOK) return 4;
    const TableOptions before = options;
    // The options the dialog does not show travel through unchanged.
    TableOptions back = w.options;
    back.linkRows = before.linkRows, back.showStatistics = before.showStatistics;
    back.statisticsForAll = before.statisticsForAll;
    options = back;
    if (w.chosen < 0 || w.chosen >= count) w.chosen = 0;
    TableColumn& chosen = columns[w.chosen];
    ColumnSettings block = w.settings;
    block.alignment = chosen.settings.alignment, block.showIndependent = chosen.settings.showIndependent;
    chosen.settings = block;
    if (options.applyToAll) {
        for (int k = 0; k < count; ++k) {
            columns[k].settings = block;
            if (columns[k].measurements[0].kind != 1) columns[k].settings.timeFormat = 0;
        }
    } else if (chosen.measurements[0].kind != 1) {
        chosen.settings.timeFormat = 0;
    }
    const bool barChanged = !SameButtons(before, options);
    if (mode == 9) return 0;
    LockDC();
    UpdateAggregates();
    Layout();
    if (barChanged) {
        if (services) services->ClearToolBar();
        BuildToolBar();
        UpdateToolBar();
    }
    InvalidateRect(area);
    if (count == 0) {
        templateColumn.settings = chosen.settings;
        std::copy(std::begin(chosen.statisticsRows), std::end(chosen.statisticsRows), templateColumn.statisticsRows);
    }
    UnlockDC();
    return 0;
}
