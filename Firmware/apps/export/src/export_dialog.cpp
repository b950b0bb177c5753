// The export dialog: copies of the table's columns and group, one row per column with "Export" / "Don't
// Export", the file name and format rows (and the zone rows while a GPS sensor is attached), "Add Data" and
// "Add All", and OK running the export.
#include <algorithm>

#include "fw/apps/data_export.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/form_list.h"
#include "fw/ui/menu.h"
#include "fw/ui/settings.h"

namespace fw {

namespace {

// Cuts a longer name so that the NUL always fits. The parameter is a reference to the array, so a
// buffer of another size does not compile.
void StoreName(char16_t (&buffer)[kExportNameChars + 1], const WString& name) {
    const int n = std::min(name.GetLength(), kExportNameChars);
    std::copy_n(name.c_str(), n, buffer);
    buffer[n] = 0;
}

}  // namespace

// Works on its own copy of the group, so columns added here do not change the table. Empty table
// columns are skipped and the rest move together: indexes below columnCount have no gaps, which
// the row ids rely on.
TableExportDialog::TableExportDialog(const ExportColumn* tableColumns, int tableCount,
                                     const DataSourceGroup* tableGroup, bool dateTimeFlag, Volume* target)
    : FormDialog(GetUiText(texts::kTextExportAllData), kListId),
      group(std::make_unique<DataSourceGroup>(uint16_t(kMaxExportColumns), tableGroup)),
      dateTime(dateTimeFlag ? 1 : 0),
      volume(target) {
    icon = 1199;
    for (int i = 0; i < tableCount && columnCount < kMaxExportColumns; ++i) {
        if (tableColumns[i].IsEmpty()) continue;
        columns[columnCount] = tableColumns[i];
        columns[columnCount].format = tableColumns[i].format;
        // The copies read the dialog's own group.
        if (columns[columnCount].group) columns[columnCount].group = group.get();
        exportFlags[columnCount++] = 1;
    }
    const WString base = GetUiText(texts::kTextOstroportTxt);
    // The run number goes in front of the last dot: "data.txt" with run 3 becomes "dataRun3.txt".
    // A name without a dot gets it at the end.
    const int dot = base.ReverseFindChar(u'.');
    WString name = dot >= 0 ? base.Left(dot) : base;
    WString run;
    run.Format(u"Run%u", unsigned(FirstRun(nullptr)));
    name += run;
    if (dot >= 0) name += base.Mid(dot, base.GetLength() - dot);
    StoreName(fileName, name);
    // -1 means that the experiment has no zone of its own, and the unit's setting is used.
    timeZone = App().experimentTimeZone != -1 ? App().experimentTimeZone : Settings().timeZone;
    daylightSaving = App().experimentDaylightSaving;
}

TableExportDialog::~TableExportDialog() = default;

bool TableExportDialog::OnCreate() {
    PopupWindow::OnCreate();
    if (menu) {
        menu->AddItem(kCommandAddData, GetUiText(texts::kTextAddData));
        menu->AddItem(kCommandAddAll, GetUiText(texts::kTextAddAll));
    }
    SensorManager* manager = TheSensorManager();
    gpsPresent = manager && manager->FindSensorById(kGpsSensorId);
    AddList(2);
    // The choice lists end with an empty entry. The third value of an entry is what the row stores
    // in the field it is bound to, here 1 or 0 in the export flag.
    exportChoices_[0] = {GetUiText(texts::kTextExport), 0, 1};
    exportChoices_[1] = {GetUiText(texts::kTextDonTExport), 0, 0};
    exportChoices_[2] = {};
    formats_[0] = {GetUiText(texts::kTextUnicode), 0, kExportUnicode};
    formats_[1] = {GetUiText(texts::kTextAscii), 0, kExportAscii};
    formats_[2] = {GetUiText(texts::kTextArcgis), 0, kExportArcGis};
    formats_[3] = {GetUiText(texts::kTextGpx), 0, kExportGpx};
    formats_[4] = {GetUiText(texts::kTextKml), 0, kExportKml};
    formats_[5] = {};
    // An empty entry in third place ends the list there, so without a GPS sensor GPX and KML go
    // along with ArcGIS and just the two text formats remain.
    if (!gpsPresent) formats_[2] = {};
    daylightChoices_[0] = {GetUiText(texts::kTextDstOff), 0, 0};
    daylightChoices_[1] = {GetUiText(texts::kTextDstOn), 0, 1};
    daylightChoices_[2] = {GetUiText(texts::kTextDstNotSet), 0, 2};
    daylightChoices_[3] = {};

    auto* nameRow = new FormItem(kRowFileName, GetUiText(texts::kTextExportFileName));
    nameRow->BindText(fileName, kExportNameChars + 1);
    list->AddItem(nameRow);
    auto* formatRow = new FormItem(kRowFormat, GetUiText(texts::kTextExportFileFormat));
    formatRow->BindInteger(&format, formats_, 0, 0, 1, false);
    list->AddItem(formatRow);
    if (gpsPresent) {
        auto* zoneRow = new FormItem(kRowTimeZone, GetUiText(texts::kTextTimeZone));
        zoneRow->BindInteger(&timeZone, TimeZoneChoices(), 0, 0, 1, false);
        list->AddItem(zoneRow);
        daylightSaving = Settings().daylightSaving;
        auto* dstRow = new FormItem(kRowDaylight, GetUiText(texts::kTextDaylightSavingsTime));
        dstRow->BindInteger(&daylightSaving, daylightChoices_, 0, 0, 1, false);
        list->AddItem(dstRow);
    }
    // The count is taken aside, set to zero and built up again as the rows are added. The
    // constructor left no gaps, so it ends where it began and a row's id is its column's index.
    const int held = columnCount;
    columnCount = 0;
    for (int i = 0; i < kMaxExportColumns && i < std::max(held, 0); ++i)
        if (!columns[i].IsEmpty()) {
            AddColumnRow(i);
            ++columnCount;
        }
    return true;
}

// The column index serves as the row's id, by which FinishAddedColumn finds it again. The row
// works directly on the column's export flag, so ExportAllData needs nothing copied back from the
// list.
void TableExportDialog::AddColumnRow(int i) {
    WString label = columns[i].name;
    if (!columns[i].units.IsEmpty()) {
        label += u" ";
        label += columns[i].units;
    }
    auto* row = new FormItem(uint16_t(i), label.c_str());
    row->BindInteger(&exportFlags[i], exportChoices_, 0, 0, 1, false);
    list->AddItem(row);
}

// Keeps the extension in step with the format. What follows the last dot is replaced, so
// "trip.v2.txt" turns into "trip.v2.kml"; a name without a dot is left as typed.
void TableExportDialog::OnFormItemChanged(uint16_t id) {
    if (id != kRowFormat || format < kExportAscii || format > kExportKml) return;
    WString name(fileName);
    const int dot = name.ReverseFindChar(u'.');
    if (dot < 0) return;
    name = name.Left(dot + 1);
    name += format == kExportGpx ? u"gpx" : format == kExportKml ? u"kml" : u"txt";
    StoreName(fileName, name);
    if (FormItem* row = list->FindItem(kRowFileName)) row->Refresh(false);
    list->Draw();
}

// A column added by "Add Data" or "Add All": exported, with its row selected.
void TableExportDialog::FinishAddedColumn(int i) {
    // The flag is set before the row is made, since the slot may have been used with "Don't
    // Export" and the row shows what it finds.
    exportFlags[i] = 1;
    AddColumnRow(i);
    if (FormItem* row = list->FindItem(uint16_t(i))) list->SelectItem(row, false);
}

// A user column of the source: its entries by row, as text or in its number format.
void TableExportDialog::AddUserColumn(UserDataSource* user) {
    // Does not check for room; both callers come here only with fewer than kMaxExportColumns
    // columns. The group pointer stays unset, which sends ValueText to the entries of the user
    // source.
    const int i = columnCount++;
    ExportColumn& c = columns[i];
    c = ExportColumn{};
    c.valueIndex = 1;
    c.memberIndex = 0;
    c.user = user;
    c.text = user->IsText(1) ? 1 : 0;
    c.format = user->GetNumberFormat(1);
    c.name = user->GetColumnName(1, 0);
    FinishAddedColumn(i);
}

// Lets the user pick one source and adds it. The menu item carries flag 8 while the chooser is
// open and loses it afterwards, so any new exit from this method has to pass the clearing at the
// end.
bool TableExportDialog::AddData() {
    if (menu) {
        menu->SetItemFlags(kCommandAddData, 8);
        App().SetSoftKeyMenu(menu);
    }
    const GuiRect r{160, int16_t(rect.y + rect.height), 80, 20};
    const bool anySource = App().FindDefaultDataSource(nullptr, nullptr, false) != nullptr;
    const intptr_t choice = App().ChooseDataSourceAt(r, kChoiceNone, anySource ? kListTimeRow : 0, false, nullptr);
    // Choice 0 is the time row, which has no source: the column shows value 0 of the group. Other
    // results are pointers passed as integers, so the special codes must be ruled out before the
    // cast.
    if (choice == 0) {
        const int i = columnCount;
        columns[i] = ExportColumn{};
        columns[i].group = group.get();
        columns[i].valueIndex = 0;
        columns[i].memberIndex = 0;
        columns[i].format = group->GetNumberFormat(0);
        columns[i].name = group->GetColumnName(0, 0);
        const WString units = group->GetColumnUnits(0, 0);
        if (!units.IsEmpty()) columns[i].units.Format(GetUiText(texts::kTextSymbol565), units.c_str());
        ++columnCount;
        FinishAddedColumn(i);
    } else if (choice != kChoiceNone && choice != kChoiceNoData && choice != kChoiceProperties) {
        auto* source = reinterpret_cast<LoggerDataSource*>(choice);
        if (auto* user = dynamic_cast<UserDataSource*>(source)) {
            AddUserColumn(user);
        } else {
            const uint16_t run = FirstRun(source);
            // A source without points in the chosen run would add a column of empty cells, so it
            // is passed over.
            if (source->GetCount(run) > 0) {
                const int i = AddGroupColumn(source, run);
                if (i >= 0) FinishAddedColumn(i);
            }
        }
    }
    if (menu) {
        menu->ClearItemFlags(kCommandAddData, 8);
        App().SetSoftKeyMenu(menu);
    }
    Draw();
    return true;
}

// Adds each listed source that is not yet exported. Sub-list rows, the time row and the special
// codes are skipped before the value is used as a pointer. Known sources are looked for in two
// places, because user columns are not members of the group.
bool TableExportDialog::AddAll() {
    GuiStringList sources;
    App().ListDataSources(sources, 0, 0, false, nullptr);
    for (int k = 0; k < sources.GetCount(); ++k) {
        // Rows that open a sub-list ("More...", marked in their third value) hold the hidden measurements.
        if (sources.GetRowValue(k, 2) == 1) continue;
        const intptr_t value = sources.GetRowValue(k, 0);
        if (value == 0 || value == kChoiceNone || value == kChoiceNoData || value == kChoiceProperties) continue;
        auto* source = reinterpret_cast<LoggerDataSource*>(value);
        bool known = false;
        for (int i = 0; i < columnCount; ++i) known |= columns[i].user == source;
        for (int m = 0; m < group->memberCount(); ++m) known |= group->GetMember(m) == source;
        if (known) continue;
        // Leaves the loop, not just this source: once the columns are full no later one could be
        // added either.
        if (columnCount >= kMaxExportColumns) break;
        if (auto* user = dynamic_cast<UserDataSource*>(source)) {
            AddUserColumn(user);
            continue;
        }
        const uint16_t run = FirstRun(source);
        if (source->GetCount(run) <= 0) continue;
        const int i = AddGroupColumn(source, run);
        if (i >= 0) FinishAddedColumn(i);
    }
    list->Draw();
    return true;
}

// The check for free columns stands in front of both add commands, because AddData fills the next
// slot without testing again.
bool TableExportDialog::OnMenuCommand(uint16_t id, bool flag) {
    if ((id == kCommandAddData || id == kCommandAddAll) && columnCount >= kMaxExportColumns) return false;
    if (id == kCommandAddData) return AddData();
    if (id == kCommandAddAll) return AddAll();
    if (id == kButtonOk) {
        // Without a stick the dialog stays open: one can be plugged in and OK pressed again.
        if (!ExportAllData()) return true;
        return PopupWindow::OnMenuCommand(kButtonOk, flag);
    }
    return PopupWindow::OnMenuCommand(id, flag);
}

void RunExportDialog(const ExportColumn* columns, int count, const DataSourceGroup* group, bool dateTime) {
    // No volume is passed, so each press of OK looks for the stick. The dialog lives on the stack
    // and its group copy goes with it when the modal loop ends.
    TableExportDialog dialog(columns, count, group, dateTime, nullptr);
    dialog.DoModal();
}

}  // namespace fw
