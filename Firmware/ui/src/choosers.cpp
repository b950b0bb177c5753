// The data-source and run choosers every data screen shares: the default column, the list of columns
// (the sensors' measurements, the columns of the data-source list, the calculated columns), the popups that
// choose a column or a run, and the run commands (rename, delete, delete all).
#include "fw/ui/choosers.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/timer_sensors.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// The rename popup uses this one font both for its text and for the size it asks for, three times
// the font's height, so changing it here keeps the two in step.
constexpr int kRenameFont = 5;

// Null gives null, so an absent `exclude` can be passed straight in.
SensorDataSource* AsSensorColumn(LoggerDataSource* s) {
    // Checked: a column may carry the sensor kind without being a sensor's (a stand-in, an imported one).
    return s && s->kind() == kSourceSensor ? dynamic_cast<SensorDataSource*>(s) : nullptr;
}

// A column whose ListRuns fails and one that lists no runs both count as having none. The pointer
// is dereferenced, so it must not be null.
bool HasRuns(LoggerDataSource* s) {
    GuiStringList runs;
    return s->ListRuns(runs) && runs.GetCount() > 0;
}

// A null list contains nothing, so the optional `alreadyShown` needs no test of its own before the
// call.
bool Contains(const std::vector<LoggerDataSource*>* list, const LoggerDataSource* s) {
    return list && std::find(list->begin(), list->end(), s) != list->end();
}

// The columns of the data-source list: the user's columns.
std::vector<LoggerDataSource*> ListedColumns() { return LoggerDataSource::ListByKind(kSourceUser); }

// The listing's sensors, or the sensor manager's when the listing names none.
std::vector<SensorBase*> AttachedSensors(const SensorListing& l) {
    // What counts is whether the function is set, not what it returns: a listing that returns an
    // empty vector still replaces the manager's sensors. With neither a listing nor a manager the
    // result is empty.
    if (l.attached) return l.attached();
    std::vector<SensorBase*> out;
    if (SensorManager* m = TheSensorManager()) out.assign(m->sensors.begin(), m->sensors.end());
    return out;
}

// Follows the same rule as AttachedSensors, but falls back to the manager's timers, so a listing
// may replace one group and leave the other to the manager.
std::vector<SensorBase*> TimingSensors(const SensorListing& l) {
    if (l.timing) return l.timing();
    std::vector<SensorBase*> out;
    if (SensorManager* m = TheSensorManager()) out.assign(m->timers.begin(), m->timers.end());
    return out;
}

// A calculation without a name is shown by its expression, so its row is not blank.
WString DisplayName(LoggerCalculation* f) { return f->GetName().IsEmpty() ? f->GetExpression() : f->GetName(); }

}  // namespace

// The check bits are added to the row's flags with OR, so flags already there survive. A negative
// row is ignored, which lets callers pass the result of FindChooserRow on without testing it.
void MarkChooserRow(GuiStringList& list, int row) {
    if (row < 0) return;
    list.SetRowValue(row, 2, list.GetRowValue(row, 2) | kRowCheckStyle | kRowChecked);
}

// Returns the first row with this value, or -1. Rows with a nested list are passed over because
// their value 0 holds the pointer to that list, not a choice, and must not be compared with one.
int FindChooserRow(const GuiStringList& list, intptr_t value) {
    for (int i = 0; i < list.GetCount(); ++i)
        if (!(list.GetRowValue(i, 2) & kRowSubList) && list.GetRowValue(i, 0) == value) return i;
    return -1;
}

// The first member says whether the column can be used; the second is the input of a calculated
// column and null for other kinds. The listing is asked before `source` is dereferenced, and that
// order must stay: a column no longer listed is turned down without reading it. A calculated
// column is valid only while it has an input.
std::pair<bool, LoggerDataSource*> IsDataSourceValid(LoggerDataSource* source) {
    if (!LoggerDataSource::IsListed(source)) return {false, nullptr};
    if (source->kind() != kSourceCalculation) return {true, nullptr};
    LoggerDataSource* input = static_cast<CalculatedDataSource*>(source)->input();
    return {input != nullptr, input};
}

// Tries candidates in falling order of preference and returns the first: active sensors, inactive
// ones if `includeInactive` is set, another measurement of the excluded sensor, the user's
// columns, calculated columns with runs, and finally sensors whether active or not. Null means
// that every stage came up empty.
LoggerDataSource* LoggerApp::FindDefaultDataSource(LoggerDataSource* exclude,
                                                   const std::vector<LoggerDataSource*>* alreadyShown,
                                                   bool includeInactive) {
    const SensorListing& l = sensorListing;
    const std::vector<SensorBase*> attached = AttachedSensors(l);
    const std::vector<SensorBase*> timing = TimingSensors(l);
    auto hidden = [&](SensorBase* s) { return l.isHidden && l.isHidden(s); };
    const SensorDataSource* excludeColumn = AsSensorColumn(exclude);
    // 0 stands for "no sensor to skip yet". `represented` may fill it in later, and both `walk`
    // and the stage for the sensor's other measurements read it.
    int32_t own = excludeColumn && excludeColumn->sensor() ? excludeColumn->sensor()->sensorNumber : 0;

    // A sensor none of whose columns is shown yet; the first shown sensor column names the sensor to skip
    // when `exclude` named none.
    auto represented = [&](SensorBase* sensor) {
        // Without a list no sensor counts as shown, and `own` stays as it was.
        if (!alreadyShown) return false;
        bool found = false;
        for (LoggerDataSource* s : *alreadyShown) {
            SensorDataSource* column = AsSensorColumn(s);
            if (!column || !column->sensor()) continue;
            // This is a side effect on the captured variable. If `exclude` is null and the first
            // shown sensor column belongs to sensor 3, `own` becomes 3, and the sensors walked
            // after that are compared with 3. A number taken from `exclude` is never overwritten.
            if (own == 0) own = column->sensor()->sensorNumber;
            if (column->sensor() == sensor) found = true;
        }
        return found;
    };
    auto walk = [&](const std::vector<SensorBase*>& sensors, bool inactiveToo) -> LoggerDataSource* {
        for (SensorBase* sensor : sensors) {
            // The cheap tests come first; `represented`, which scans the shown columns, runs only
            // for a sensor that passed them.
            if ((!inactiveToo && !sensor->IsActive()) || hidden(sensor) || sensor->sensorNumber == own) continue;
            if (represented(sensor)) continue;
            // A sensor that yields no column does not end the search; the next one is tried.
            if (LoggerDataSource* s = sensor->FirstOtherSource(nullptr, nullptr)) return s;
        }
        return nullptr;
    };

    // The active pass covers both groups before the inactive pass begins, so an active timing
    // sensor wins over an inactive attached one. Within a pass the attached sensors come first.
    for (bool inactiveToo : {false, true}) {
        if (inactiveToo && !includeInactive) break;
        if (LoggerDataSource* s = walk(attached, inactiveToo)) return s;
        if (LoggerDataSource* s = walk(timing, inactiveToo)) return s;
    }

    // Another measurement of the excluded (or first shown) sensor.
    if (own != 0) {
        // Collects the shown sensor columns, so that the search below is told of them as well as
        // of `exclude` and can offer a measurement that is not on the screen yet.
        std::vector<SensorDataSource*> taken;
        if (alreadyShown)
            for (LoggerDataSource* s : *alreadyShown)
                if (SensorDataSource* column = AsSensorColumn(s)) taken.push_back(column);
        // Sensors are matched by number alone here; the activity and hidden tests of `walk` do not
        // apply.
        for (const auto* sensors : {&attached, &timing})
            for (SensorBase* sensor : *sensors)
                if (sensor->sensorNumber == own)
                    if (LoggerDataSource* s = sensor->FirstOtherSource(excludeColumn, &taken)) return s;
    }

    // A user's column qualifies even without runs, while a calculated one needs at least one.
    // ListDataSources draws the same line, so a default found here also has a row in the popup.
    for (LoggerDataSource* s : ListedColumns())
        if (s != exclude && !Contains(alreadyShown, s)) return s;
    for (LoggerCalculation* f : LoggerCalculation::Formulas())
        if (f != exclude && !Contains(alreadyShown, f) && HasRuns(f)) return f;

    // The last resort ignores `includeInactive`. That flag only decides whether inactive sensors
    // come before the other columns, not whether they may be returned at all.
    if (LoggerDataSource* s = walk(attached, true)) return s;
    return walk(timing, true);
}

// Fills `list` and returns `current` unchanged. Value 0 of a row is what the chooser returns for
// it: a column's pointer, 0 for the time or wavelength row, or one of the kChoice codes.
intptr_t LoggerApp::ListDataSources(GuiStringList& list, intptr_t current, uint8_t flags, bool includeHidden,
                                    const GuiStringList* extra) {
    (void)includeHidden;  // columns of the data-source list carry no hidden mark here: all are listed
    // A listing with its own `addRows` supplies the whole sensor part, so `isHidden` is not
    // consulted here in that case.
    if (sensorListing.addRows) {
        sensorListing.addRows(list);
    } else {
        for (SensorBase* sensor : AttachedSensors(sensorListing))
            if (!(sensorListing.isHidden && sensorListing.isHidden(sensor))) sensor->ListMeasurements(list);
    }
    for (LoggerDataSource* s : ListedColumns())
        list.AddRow(s->GetName().c_str(),
                    s == static_cast<LoggerDataSource*>(keyboardSource) ? kIconKeyboardColumn : kIconColumn,
                    reinterpret_cast<intptr_t>(s));
    // Calculations without runs get no row, as there would be nothing to show for them.
    for (LoggerCalculation* f : LoggerCalculation::Formulas())
        if (HasRuns(f)) list.AddRow(DisplayName(f).c_str(), kIconCalculated, reinterpret_cast<intptr_t>(f));
    // At most one of these rows is added, and time wins if both flags are set. Both carry the
    // value 0, so a `current` of 0 preselects whichever is present.
    if (flags & kListTimeRow)
        list.AddRow(GetUiText(texts::kTextTime540), kIconTime, 0);
    else if (flags & kListWavelengthRow)
        list.AddRow(GetUiText(texts::kTextWavelength), 0, 0);
    // The properties command acts on the current column, so it is left out when `current` is 0
    // (the time or wavelength row) or no choice at all.
    if (current != 0 && current != kChoiceNone)
        list.AddRow(GetUiText(texts::kTextDataProperties519), 0, kChoiceProperties);
    if (extra)
        for (int i = 0; i < extra->GetCount(); ++i) {
            // A nested list belongs to its own row: such rows are not copied.
            if (extra->GetRowValue(i, 2) & kRowSubList) continue;
            // All three values are copied, so the caller's choice value and flags come through
            // unchanged.
            list.AddRow(extra->GetRowText(i), extra->GetRowId(i), extra->GetRowValue(i, 0), extra->GetRowValue(i, 1),
                        extra->GetRowValue(i, 2));
        }
    return current;
}

// Returns the newly chosen value, or kChoiceNone when there is nothing for the caller to change.
// The one case that returns `current` itself is an edit of its properties.
intptr_t LoggerApp::ChooseDataSourceAt(const GuiRect& r, intptr_t current, uint8_t flags, bool includeHidden,
                                       const GuiStringList* extra) {
    GuiStringList list;
    ListDataSources(list, current, flags, includeHidden, extra);
    // An empty list gets a single placeholder row. Making it the current value preselects it, and
    // the last line turns it into kChoiceNone if it is picked.
    if (list.GetCount() == 0) {
        list.AddRow(GetUiText(texts::kTextNoData), 0, kChoiceNoData);
        current = kChoiceNoData;
    }
    const int preselected = FindChooserRow(list, current);
    MarkChooserRow(list, preselected);
    PopupMenuWindow popup;
    const int16_t chosen = popup.RunList(&list, r, kListChecks | kListIcons, preselected, kFocusTimeoutMs);
    if (chosen < 0) return kChoiceNone;
    intptr_t value;
    if (chosen & 0x8000) {
        const auto* nested = reinterpret_cast<const GuiStringList*>(list.GetRowValue((chosen >> 8) & 0x7F, 0));
        value = nested ? nested->GetRowValue(chosen & 0xFF, 0) : kChoiceNone;
        if (nested && sensorListing.markShown) sensorListing.markShown(reinterpret_cast<LoggerDataSource*>(value));
    } else {
        value = list.GetRowValue(chosen, 0);
    }
    // The properties row is a command, not a column. `current` is returned only if the editor
    // reports true, which tells the caller to refresh the same column; a false result or an unset
    // command gives kChoiceNone.
    if (value == kChoiceProperties) {
        auto* source = reinterpret_cast<LoggerDataSource*>(current);
        return runCommands.editDataProperties && runCommands.editDataProperties(source) ? current : kChoiceNone;
    }
    return value != current && value != kChoiceNoData ? value : kChoiceNone;
}

intptr_t LoggerApp::ChooseDataSource(uint16_t controlId, intptr_t current, uint8_t flags, bool includeHidden,
                                     const GuiStringList* extra) {
    return ChooseDataSourceAt(PopupMenuWindow::ControlAnchor(controlId), current, flags, includeHidden, extra);
}

// Returns the chosen run's number, or kChoiceNone if the popup was closed, the current run was
// picked again or there is no source.
intptr_t LoggerApp::ChooseRunAt(const GuiRect& r, LoggerDataSource* source, uint16_t currentRun) {
    if (!source) return kChoiceNone;
    GuiStringList list;
    source->ListRuns(list);
    const int preselected = FindChooserRow(list, currentRun);
    MarkChooserRow(list, preselected);
    PopupMenuWindow popup;
    const int16_t chosen = popup.RunList(&list, r, kListChecks, preselected, kFocusTimeoutMs);
    if (chosen < 0 || (chosen & 0x8000) || list.GetRowValue(chosen, 0) == currentRun) return kChoiceNone;
    const intptr_t run = list.GetRowValue(chosen, 0);
    // Reached only for a real change of run, so the listing is not told about a cancelled or
    // repeated choice.
    if (sensorListing.markRunShown) sensorListing.markRunShown(source, uint16_t(run));
    return run;
}

intptr_t LoggerApp::ChooseRun(uint16_t controlId, LoggerDataSource* source, uint16_t currentRun) {
    return ChooseRunAt(PopupMenuWindow::ControlAnchor(controlId), source, currentRun);
}

// Offers the measurements of the same group, each row named by its units, and returns the column
// picked, or null if nothing changes.
LoggerDataSource* LoggerApp::ChooseAlternativeUnitAt(const GuiRect& r, LoggerDataSource* source) {
    if (!source || source->kind() != kSourceSensor || !LoggerDataSource::IsListed(source)) return nullptr;
    auto* own = static_cast<SensorDataSource*>(source);
    SensorBase* sensor = own->sensor();
    SensorMeasurement* measurement = own->measurement();
    if (!sensor || !measurement) return nullptr;
    GuiStringList list;
    // Walks the group's chain of alternates. A measurement without a data source is left out,
    // since there is no column to switch to.
    for (SensorMeasurement* m = sensor->FindGroup(measurement->id); m; m = m->alternateNext)
        if (m->dataSource) list.AddRow(m->dataSource->GetUnits().c_str(), 0, reinterpret_cast<intptr_t>(m->dataSource));
    if (list.GetCount() == 0) return nullptr;
    const int preselected = FindChooserRow(list, reinterpret_cast<intptr_t>(source));
    MarkChooserRow(list, preselected);
    PopupMenuWindow popup;
    const int16_t chosen = popup.RunList(&list, r, kListChecks, preselected, kFocusTimeoutMs);
    // Comparing row numbers is enough because each row stands for one column. If `source` had no
    // row, `preselected` is -1 and no accepted choice can equal it.
    if (chosen < 0 || (chosen & 0x8000) || chosen == preselected) return nullptr;
    auto* other = reinterpret_cast<SensorDataSource*>(list.GetRowValue(chosen, 0));
    if (other->measurement()) other->measurement()->visible = 1;
    return other;
}

LoggerDataSource* LoggerApp::ChooseAlternativeUnit(uint16_t controlId, LoggerDataSource* source) {
    return ChooseAlternativeUnitAt(PopupMenuWindow::ControlAnchor(controlId), source);
}

// Returns the run to show next, or -1 when the popup or a delete question was dismissed. 0 is the
// value of the no-data row, so a caller must keep 0 and -1 apart.
int LoggerApp::RenameOrDeleteRuns(uint16_t controlId, LoggerDataSource* source, uint16_t currentRun) {
    if (!source) return -1;
    GuiStringList list;
    source->ListRuns(list);
    // Value 0 makes this row match a `currentRun` of 0, and picking it returns 0 through the
    // default case.
    list.AddRow(GetUiText(texts::kTextNoData), 0, 0);
    // The search has to come before the command rows are added, so that a run number cannot match
    // a command's value.
    const int preselected = FindChooserRow(list, currentRun);
    if (preselected >= 0) {
        MarkChooserRow(list, preselected);
        // No command is offered while sampling. Rename and delete also need an actual run, so with
        // `currentRun` 0 only "delete all" appears.
        if (!IsSampling()) {
            if (currentRun != 0) {
                list.AddRow(GetUiText(texts::kTextRenameRun), 0, kRunRename);
                list.AddRow(GetUiText(texts::kTextDeleteRun), 0, kRunDelete);
            }
            list.AddRow(GetUiText(texts::kTextDeleteAllRuns), 0, kRunDeleteAll);
        }
    }
    PopupMenuWindow popup;
    const int16_t chosen = popup.TrackAtControl(&list, controlId, kListChecks, preselected, kFocusTimeoutMs);
    if (chosen < 0 || (chosen & 0x8000)) return -1;
    const int value = int(list.GetRowValue(chosen, 0));
    switch (value) {
        case kRunDelete: {
            // The list is gone from the screen before the question, which names the run it is about.
            if (GuiWindow* w = CurrentWindow()) w->Draw();
            const WString run = source->GetRunLabel(1, currentRun);
            if (ShowMessageF(u"%ls\n%ls", GetUiText(texts::kTextAreYouSureYou), run.c_str()) != kButtonOk) return -1;
            // If no delete command is set, 0 is returned, which is the no-data row's value.
            const uint16_t next = runCommands.deleteRunEverywhere ? runCommands.deleteRunEverywhere(currentRun) : 0;
            OnSensorDetached(0);
            return next;
        }
        case kRunDeleteAll:
            if (GuiWindow* w = CurrentWindow()) w->Draw();
            if (ShowMessageF(u"%ls", GetUiText(texts::kTextAreYouSureYou591)) != kButtonOk) return -1;
            if (runCommands.deleteAllRuns) runCommands.deleteAllRuns();
            OnSensorDetached(0);
            return 0;
        // The popup starts with the run's present label. An empty name is dropped and the old one
        // stays; `currentRun` is returned after a cancel as well.
        case kRunRename: {
            TextInputPopup input(GetUiText(texts::kTextRenameSelectedRun), uint16_t(3 * GetFontHeightById(kRenameFont)),
                                 kButtonOk | kButtonCancel, uint16_t(kEditStyleText | uint16_t(kEditSingleLine)),
                                 kRenameFont);
            input.initialText = source->GetRunLabel(1, currentRun);
            if (input.DoModal() == kButtonOk) {
                const WString name = input.GetText();
                if (!name.IsEmpty() && runCommands.renameRun) runCommands.renameRun(currentRun, name);
            }
            return currentRun;
        }
        // A plain run row, or 0 for no data. Unlike ChooseRunAt, picking the current run again
        // returns its number.
        default: return value;
    }
}

// Both texts come from the status bar's own formatting and are empty while there is no bar.
WString LoggerApp::GetDateText() const { return statusBar ? statusBar->FormatDate() : WString(); }
WString LoggerApp::GetTimeText() const { return statusBar ? statusBar->FormatTime() : WString(); }

}  // namespace fw
