// The sampling options pages: the start and stop conditions (none, a time, or a data condition on one
// measurement) and the keep page (keep mode and the column of entered data that receives a value with
// each kept sample). The pages edit the sheet's record; the data manager applies it after OK.
#include <algorithm>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/controls.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kStartTemplate = 1539, kStopTemplate = 1540, kManualTemplate = 1538;
// These controls are used on the start page alone; the code tests start_ before it touches them.
constexpr uint32_t kPreTriggerBox = 1156, kPreTriggerEdit = 1157, kPreTriggerLabel = 1168, kOutputAtStart = 1561;
// Keep page.
constexpr uint32_t kKeepBox = 1371, kColumnBox = 1372, kColumnList = 1373, kPromptBox = 1376, kColumnName = 1564,
                   kColumnUnits = 1562, kColumnResolution = 1563, kColumnProperties = 1374, kPreparedBox = 1568;
// Run number under which a column keeps its prepared values. As an unsigned 32-bit value it is
// 4294967294, far above ordinary run counts.
constexpr uint32_t kPreparedRun = static_cast<uint32_t>(-2);
// Upper limit for a copied text, even where the target field is larger.
constexpr size_t kMaxFieldChars = 127;

// Enables or greys a control and passes over an id that the page does not have.
void SamplingEnable(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Enable(on);
}

// Number as text for an edit field, written through WString::SetDouble with the given decimals.
std::u16string SamplingNumberText(double value, int decimals) {
    WString text;
    text.SetDouble(value, decimals, false);
    return text.ToU16();
}

// Copies a text into a fixed field, cut so that the terminator fits.
template <size_t N>
void SamplingCopyField(char16_t (&field)[N], const std::u16string& text) {
    // The smallest of three lengths counts. A text of 200 characters is cut to 31 in a field of
    // 32, and to 127 in a field of 256; the terminator then goes to field[n], which is still
    // inside the field.
    const size_t n = std::min(text.size(), std::min(N - 1, kMaxFieldChars));
    std::copy_n(text.data(), n, field);
    field[n] = u'\0';
}

// Gives -1 when no line is selected. Callers test for that before asking for the line's data.
int SamplingComboSelection(gui::Dialog* page, uint32_t id) {
    return static_cast<int>(page->SendDlgItemMessage(id, gui::CB_GETCURSEL));
}

// index must be a valid line: for a bad one the box answers -1, which a caller would turn into a
// pointer.
intptr_t SamplingComboData(gui::Dialog* page, uint32_t id, int index) {
    return static_cast<intptr_t>(page->SendDlgItemMessage(id, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(index)));
}

// Adds a line and attaches data to the index the box returned, so text and data stay together. The
// lists below store publisher pointers or condition modes this way.
int SamplingComboAdd(gui::Dialog* page, uint32_t id, const std::u16string& text, intptr_t data) {
    const auto index = page->SendDlgItemMessage(id, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(text.c_str()));
    page->SendDlgItemMessage(id, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), static_cast<gui::LPARAM>(data));
    return static_cast<int>(index);
}

// Tells whether the data manager still lists p. The pointer is compared and never followed, so the
// test also works for a publisher that has been deleted. Without a data manager the answer is
// false.
bool SamplingHolds(DataManager* dm, Publisher* p) {
    for (Publisher* q = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; q;
         q = dm->NextPublisher(q, SourceKey::Any))
        if (q == p) return true;
    return false;
}

}  // namespace

// ---- CConditionPage -------------------------------------------------------------------------------

CConditionPage::CConditionPage(uint32_t templateId, bool start)
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), templateId),
      start_(start),
      ids_(start ? Ids{1148, 1149, 1150, 1151, 1167, 1152, 1153, 1154, 1155}
                 : Ids{1158, 1159, 1160, 1161, 1169, 1162, 1163, 1164, 1165}) {}

// Both pages share the class CConditionPage. The flag passed here selects the control ids, the
// half of the record that is edited, and the extra start controls.
CStartPage::CStartPage() : CConditionPage(kStartTemplate, true) {}
CStopPage::CStopPage() : CConditionPage(kStopTemplate, false) {}

// Mode, ConditionPublisher and Value return references into the sheet's record, so the same code
// reads and writes the start or the stop side. They need options to be set, which the callers
// check beforehand.
int& CConditionPage::Mode() { return start_ ? options->startMode : options->stopMode; }
Publisher*& CConditionPage::ConditionPublisher() { return start_ ? options->startPublisher : options->stopPublisher; }
double& CConditionPage::Value() { return start_ ? options->startThreshold : options->stopThreshold; }

// Lists the measurements that can carry a condition, with the publisher pointer as item data. The
// record's publisher is selected if it is listed.
void CConditionPage::FillMeasurementList() {
    if (SendDlgItemMessage(ids_.list, gui::CB_GETCOUNT) > 0) SendDlgItemMessage(ids_.list, gui::CB_RESETCONTENT);
    DataManager* dm = DataManager::Get();
    int selected = -1;
    for (Publisher* p = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; p;
         p = dm->NextPublisher(p, SourceKey::Any)) {
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        // A measurement of a switched-off interface records no more: a condition on it could never fire.
        if (!info.enabled || dm->FromSwitchedOffSource(p)) continue;
        // Its name with its units, none for data without units (a calculation's own display name adds its
        // formula).
        WString text;
        // The qualified name calls the base class version directly, even if the publisher's class
        // overrides it.
        p->Publisher::GetDisplayName(text);
        const int index = SamplingComboAdd(this, ids_.list, text.ToU16(), reinterpret_cast<intptr_t>(p));
        if (options && p == ConditionPublisher()) selected = index;
    }
    const auto count = SendDlgItemMessage(ids_.list, gui::CB_GETCOUNT);
    // The record may name no publisher, or one that was skipped above. The first line is selected
    // then, so a data condition has a measurement as long as the list has one.
    if (count > 0 && selected < 0) selected = 0;
    if (selected >= 0) SendDlgItemMessage(ids_.list, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(selected));
    // With nothing to measure the data choice itself is greyed, so it cannot be picked.
    if (count <= 0) SamplingEnable(this, ids_.data, false);
}

// Shows the units of the selected measurement beside the threshold. Without a selection, or when
// GetDimension does not return 0, the old text stays.
void CConditionPage::ShowUnits() {
    const int sel = SamplingComboSelection(this, ids_.list);
    if (sel < 0) return;
    auto* p = reinterpret_cast<Publisher*>(SamplingComboData(this, ids_.list, sel));
    if (!p) return;
    ChannelMeasurementInfo dim{};
    if (p->GetDimension(1, &dim) == 0) SetDlgItemText(ids_.units, dim.units);
}

// Reads the condition from the box. It falls back to kConditionAbove without a selection, so
// ApplyData gets a valid data mode in that case too.
int CConditionPage::SelectedCondition() {
    const int sel = SamplingComboSelection(this, ids_.condition);
    return sel < 0 ? kConditionAbove : static_cast<int>(SamplingComboData(this, ids_.condition, sel));
}

bool CConditionPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    timeEdit_.SubclassDlgItem(ids_.timeEdit, this);
    timeEdit_.noNegative = true;
    if (start_) {
        preTriggerEdit_.SubclassDlgItem(kPreTriggerEdit, this);
        preTriggerEdit_.noNegative = true;
    }
    // Without a record there is nothing to show or edit; OnCommand and OnOK make the same test.
    if (!options) return true;
    // 1.
    FillMeasurementList();
    // Indexed by mode - 1 in the loop below, so the four data modes must be consecutive, begin at
    // 1 and keep this order.
    const unsigned conditionTexts[4] = {veltrix_texts::kTextConditionAbove, veltrix_texts::kTextConditionBelow,
                                        veltrix_texts::kTextConditionRisesTo, veltrix_texts::kTextConditionFallsTo};
    int conditionSel = 0;
    for (int mode = kConditionAbove; mode <= kConditionFalls; ++mode) {
        const int index = SamplingComboAdd(this, ids_.condition, LoadResString(conditionTexts[mode - 1]).ToU16(), mode);
        if (mode == Mode() && mode != kConditionAbove) conditionSel = index;
    }
    // Must happen before ApplyData further down, which takes the mode from this box and writes it
    // to the record. Without it a stored "falls to" would not survive opening the page.
    SendDlgItemMessage(ids_.condition, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(conditionSel));
    ShowUnits();
    // 2.
    const int mode = Mode();
    // Starting values for a choice that is not in force: 10 for the time, 0 for the threshold.
    // Value() is one number that means a time or a threshold depending on the mode, so just the
    // matching member is loaded from it.
    time_ = 10, threshold_ = 0;
    if (mode == kConditionNone) {
        CheckDlgButton(ids_.none, gui::BST_CHECKED);
        ApplyNone();
    } else if (mode >= kConditionAbove && mode <= kConditionFalls) {
        CheckDlgButton(ids_.data, gui::BST_CHECKED);
        ApplyData();
        threshold_ = Value();
    } else if (mode == kConditionTime) {
        CheckDlgButton(ids_.time, gui::BST_CHECKED);
        ApplyTime();
        time_ = Value();
    }
    // On the start page a data condition leaves the time field empty, with time_ at 0 to match.
    // The stop page shows the default 10 in that case.
    if (start_ && mode >= kConditionAbove && mode <= kConditionFalls) {
        time_ = 0;
        SetDlgItemText(ids_.timeEdit, u"");
    } else {
        SetDlgItemText(ids_.timeEdit, SamplingNumberText(time_, 3));
    }
    SetDlgItemText(ids_.threshold, SamplingNumberText(threshold_, 3));
    // The typed numbers, each judged whole when its field is left and again at OK.
    UseToolNumberTexts(*this, CancelButton::shown);
    // The entries keep pointers to the page's members, so time_ and threshold_ receive the typed
    // values and OnOK can store them. The time may not go below 0; the threshold has no lower
    // limit, since a measurement can be negative.
    Numbers().Add({.id = ids_.timeEdit, .value = &time_, .low = 0, .name = CaptionName(*this, ids_.time)});
    Numbers().Add({.id = ids_.threshold, .value = &threshold_, .name = CaptionName(*this, ids_.data)});
    if (!start_) return true;
    // 3., 4.
    preTrigger_ = options->preTrigger;
    SetDlgItemText(kPreTriggerEdit, SamplingNumberText(preTrigger_, 3));
    Numbers().Add({.id = kPreTriggerEdit, .value = &preTrigger_, .low = 0, .name = CaptionName(*this, kPreTriggerBox)});
    // ApplyTime or ApplyData ran above while this box was still clear and greyed the field. A
    // stored pre-trigger therefore ticks the box and enables the field and its label here.
    if (options->preTrigger != 0.0) {
        CheckDlgButton(kPreTriggerBox, gui::BST_CHECKED);
        SamplingEnable(this, kPreTriggerEdit, true);
        SamplingEnable(this, kPreTriggerLabel, true);
    }
    if (options->signalOutputAtStart) CheckDlgButton(kOutputAtStart, gui::BST_CHECKED);
    return true;
}

// Writes the mode to the record at once and greys the fields that belong to the other choices.
// Publisher and value stay in the record until OnOK clears them.
void CConditionPage::ApplyNone() {
    Mode() = kConditionNone;
    for (uint32_t id : {ids_.timeEdit, ids_.timeLabel, ids_.list, ids_.condition, ids_.threshold, ids_.units})
        SamplingEnable(this, id, false);
    if (start_)
        for (uint32_t id : {kPreTriggerBox, kPreTriggerEdit, kPreTriggerLabel, kOutputAtStart})
            SamplingEnable(this, id, false);
}

void CConditionPage::ApplyTime() {
    Mode() = kConditionTime;
    SamplingEnable(this, ids_.timeEdit, true);
    SamplingEnable(this, ids_.timeLabel, true);
    for (uint32_t id : {ids_.list, ids_.condition, ids_.threshold, ids_.units}) SamplingEnable(this, id, false);
    if (!start_) return;
    SamplingEnable(this, kPreTriggerBox, true);
    SamplingEnable(this, kOutputAtStart, true);
    // The field follows its check box, so it is not simply enabled with the box.
    ApplyPreTrigger();
}

// Makes the condition box's choice the mode and swaps the enabled fields: time off, measurement
// and threshold on. On the start page the pre-trigger and output boxes become available, as with a
// time.
void CConditionPage::ApplyData() {
    Mode() = SelectedCondition();
    SamplingEnable(this, ids_.timeEdit, false);
    SamplingEnable(this, ids_.timeLabel, false);
    for (uint32_t id : {ids_.list, ids_.condition, ids_.threshold, ids_.units}) SamplingEnable(this, id, true);
    if (!start_) return;
    SamplingEnable(this, kPreTriggerBox, true);
    SamplingEnable(this, kOutputAtStart, true);
    ApplyPreTrigger();
}

// The pre-trigger field and its label can be used just while the box is ticked. The typed number
// is kept when the box is cleared, and OnOK stores 0 instead.
void CConditionPage::ApplyPreTrigger() {
    const bool on = IsDlgButtonChecked(kPreTriggerBox) == gui::BST_CHECKED;
    SamplingEnable(this, kPreTriggerEdit, on);
    SamplingEnable(this, kPreTriggerLabel, on);
}

bool CConditionPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (!options) return PropertyPage::OnCommand(id, code, ctl);
    if (code == gui::BN_CLICKED) {
        // Read for whichever button was clicked. The three choices react when they have become
        // checked, while the pre-trigger box reacts to both states.
        const bool checked = IsDlgButtonChecked(id) == gui::BST_CHECKED;
        // A choice that brings a number field goes on into it with its value selected: what is typed
        // next replaces the value.
        if (id == ids_.none && checked) {
            ApplyNone();
        } else if (id == ids_.time && checked) {
            ApplyTime();
            GotoDlgCtrl(GetDlgItem(ids_.timeEdit));
        } else if (id == ids_.data && checked) {
            ApplyData();
            GotoDlgCtrl(GetDlgItem(ids_.threshold));
        } else if (start_ && id == kPreTriggerBox) {
            ApplyPreTrigger();
            if (checked) GotoDlgCtrl(GetDlgItem(kPreTriggerEdit));
        } else {
            return PropertyPage::OnCommand(id, code, ctl);
        }
        return true;
    }
    if (code == gui::CBN_SELCHANGE && id == ids_.condition) {
        const int sel = SamplingComboSelection(this, ids_.condition);
        // The mode changes with the selection itself, so OnOK can rely on Mode() without reading
        // this box again.
        if (sel >= 0) Mode() = static_cast<int>(SamplingComboData(this, ids_.condition, sel));
        return true;
    }
    if (code == gui::CBN_SELCHANGE && id == ids_.list) {
        // A new measurement changes just the units shown here. The publisher is read from the list
        // at OK.
        ShowUnits();
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// Completes the record for the mode that the clicks have already set. The numbers come from the
// members that the number fields fill, not from the controls.
void CConditionPage::OnOK() {
    if (!options) return;
    if (start_) {
        options->preTrigger = IsDlgButtonChecked(kPreTriggerBox) == gui::BST_CHECKED ? preTrigger_ : 0.0;
        options->signalOutputAtStart = IsDlgButtonChecked(kOutputAtStart) == gui::BST_CHECKED ? 1 : 0;
    }
    const int mode = Mode();
    // No condition clears what belongs to one, including the pre-trigger and output values stored
    // a few lines above, so no leftover of an earlier choice stays in the record.
    if (mode == kConditionNone) {
        ConditionPublisher() = nullptr;
        Value() = 0.0;
        if (start_) {
            options->preTrigger = 0.0;
            options->signalOutputAtStart = 0;
        }
    } else if (mode >= kConditionAbove && mode <= kConditionFalls) {
        // The list line carries the publisher pointer. Without a selection the record gets null,
        // not the -1 that a failed query would give.
        const int sel = SamplingComboSelection(this, ids_.list);
        ConditionPublisher() =
            sel < 0 ? nullptr : reinterpret_cast<Publisher*>(SamplingComboData(this, ids_.list, sel));
        Value() = threshold_;
    } else if (mode == kConditionTime) {
        // A time condition has no measurement: a time of 5 is stored as Value() 5 with a null
        // publisher.
        ConditionPublisher() = nullptr;
        Value() = time_;
    }
}

bool CConditionPage::OnSetActive() {
    // Returning false refuses to activate the page. While keep mode is ticked on the keep page,
    // the start and stop conditions cannot be opened; CManualPage::ApplyKeepMode sets this flag
    // through the sheet.
    if (CSamplingOptions* sheet = CSamplingOptions::Of(this); sheet && sheet->keepModeChecked) return false;
    return PropertyPage::OnSetActive();
}

// ---- CManualPage ----------------------------------------------------------------------------------

CManualPage::CManualPage() : PropertyPage(LanguageResources::Instance().GetLanguageModule(), kManualTemplate) {}

// Shows the record without reacting to its own changes. Two flags guard this: filling_ makes
// OnCommand pass commands to the base class, and initializing_ keeps ApplyColumnBox from calling
// ColumnChanged, which could create a new column just because the page opened.
bool CManualPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    if (!options) return true;
    filling_ = true;
    // 1.
    if (options->keepMode) CheckDlgButton(kKeepBox, gui::BST_CHECKED);
    // Sets the column and prompt boxes from the keep box, so the stored details have to be put in
    // after it.
    ApplyKeepMode();
    // 2.
    if (options->keepMode) {
        if (options->keepPublisher) CheckDlgButton(kColumnBox, gui::BST_CHECKED);
        // This call makes the prompt box follow the column box. The stored prompt setting is
        // therefore applied below it, or it would be overwritten.
        ApplyColumnBox();
        if (Publisher* column = options->keepPublisher) {
            CheckDlgButton(kPromptBox, options->keepPrompt ? gui::BST_CHECKED : gui::BST_UNCHECKED);
            // The tick is not stored as an option: it shows whether the column has a data set
            // under kPreparedRun.
            CheckDlgButton(kPreparedBox, column->FindDataSet(kPreparedRun) ? gui::BST_CHECKED : gui::BST_UNCHECKED);
        } else {
            CheckDlgButton(kPromptBox, gui::BST_UNCHECKED);
        }
    }
    // 3. (The input-method status of 1564 and 1562 needs nothing here.)
    FillColumnList();
    ShowColumn();
    // Both flags fall once the lists and fields are filled; from here on clicks and typing take
    // effect.
    initializing_ = false;
    filling_ = false;
    return true;
}

// Passes the keep box down the chain: the column box takes its state, ApplyColumnBox then sets the
// prompt box and the fields, and the sheet learns whether the condition pages may open.
void CManualPage::ApplyKeepMode() {
    const bool on = IsDlgButtonChecked(kKeepBox) == gui::BST_CHECKED;
    CheckDlgButton(kColumnBox, on ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    SamplingEnable(this, kColumnBox, on);
    ApplyColumnBox();
    if (CSamplingOptions* sheet = CSamplingOptions::Of(this)) sheet->SetKeepModeChecked(on);
}

void CManualPage::ApplyColumnBox() {
    const bool on = IsDlgButtonChecked(kColumnBox) == gui::BST_CHECKED;
    CheckDlgButton(kPromptBox, on ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    for (uint32_t id : {kPromptBox, kColumnName, kColumnUnits, kColumnResolution, kColumnProperties, kColumnList})
        SamplingEnable(this, id, on);
    // Once the page is set up, ticking the box acts like choosing the selected line. If that is
    // the entry for a new column, the column is created now.
    if (on && !initializing_) ColumnChanged();
}

// Lists the enabled columns of entered data and, after them, the entry for a new one. The old
// filling_ is saved and restored, not simply cleared, because OnInitDialog calls this while its
// own guard is still up.
void CManualPage::FillColumnList() {
    const bool was = filling_;
    filling_ = true;
    if (SendDlgItemMessage(kColumnList, gui::CB_GETCOUNT) > 0) SendDlgItemMessage(kColumnList, gui::CB_RESETCONTENT);
    DataManager* dm = DataManager::Get();
    int selected = -1;
    for (Publisher* p = dm ? dm->NextPublisher(nullptr, SourceKey::EnteredData) : nullptr; p;
         p = dm->NextPublisher(p, SourceKey::EnteredData)) {
        if (!p->IsEnabled()) continue;
        WString name;
        p->GetDisplayName(name);
        const int index = SamplingComboAdd(this, kColumnList, name.ToU16(), reinterpret_cast<intptr_t>(p));
        if (options && p == options->keepPublisher) selected = index;
    }
    // Its item data is 0, a null publisher, by which ColumnChanged recognises the wish for a new
    // column.
    const int newEntry =
        SamplingComboAdd(this, kColumnList, LoadResString(veltrix_texts::kTextNewKeepColumn).ToU16(), 0);
    if (newEntry == 0 || selected < 0) selected = 0;
    SendDlgItemMessage(kColumnList, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(selected));
    filling_ = was;
}

// Puts the record's column into the name, units and resolution fields. filling_ is raised
// meanwhile so that setting the texts does not count as typing.
void CManualPage::ShowColumn() {
    Publisher* column = options ? options->keepPublisher : nullptr;
    if (!column) return;
    const bool was = filling_;
    filling_ = true;
    ChannelSensorInfo info{};
    column->GetDescription(&info);
    ChannelMeasurementInfo dim{};
    column->GetDimension(1, &dim);
    SetDlgItemText(kColumnName, info.name);
    SetDlgItemText(kColumnUnits, dim.units);
    WString resolution;
    // Without a number format the resolution field is left empty, while resolution_ below still
    // gets the exact value.
    if (dim.numberFormat) dim.numberFormat->FormatValue(resolution, dim.resolution);
    SetDlgItemText(kColumnResolution, resolution.ToU16());
    resolution_ = dim.resolution;
    UseToolNumberTexts(*this, CancelButton::shown);
    Numbers().Add({.id = kColumnResolution, .value = &resolution_, .low = 0});
    // Typing counts from here on for the column now shown; an edit of the previous one must not
    // carry over.
    resolutionEdited_ = false;
    filling_ = was;
}

// The resolution box shows the value as the column's format writes it, which may round it: it is
// stored back only when the user typed into it.
void CManualPage::SaveColumn() {
    Publisher* column = options ? options->keepPublisher : nullptr;
    // The record keeps a bare pointer, so the column is looked up first; one that the data manager
    // no longer lists is not touched.
    if (!column || !SamplingHolds(DataManager::Get(), column)) return;
    ChannelSensorInfo info{};
    // Description and dimension are read whole and written back whole. Just the edited fields
    // change in between, so the rest of both structures survives. If the dimension cannot be read,
    // nothing is written.
    column->GetDescription(&info);
    ChannelMeasurementInfo dim{};
    if (column->GetDimension(1, &dim) != 0) return;
    SamplingCopyField(info.name, GetDlgItemText(kColumnName));
    SamplingCopyField(dim.units, GetDlgItemText(kColumnUnits));
    if (resolutionEdited_) dim.resolution = resolution_;
    column->SetDimension(1, &dim);
    column->SetDescription(&info);
}

// Reacts to the line selected in the column list. Another column becomes the record's column, the
// entry for a new one creates it, and the current column or an empty selection changes nothing.
void CManualPage::ColumnChanged() {
    if (!options) return;
    const int sel = SamplingComboSelection(this, kColumnList);
    if (sel < 0) return;
    auto* chosen = reinterpret_cast<Publisher*>(SamplingComboData(this, kColumnList, sel));
    if (chosen && chosen != options->keepPublisher) {
        // Saved while the record still names the old column, because the fields show that column's
        // texts. After the switch the same call would write them into the chosen one.
        SaveColumn();
        options->keepPublisher = chosen;
        // Built again because SaveColumn may have renamed the old column.
        FillColumnList();
        ShowColumn();
        return;
    }
    gui::Window* list = GetDlgItem(kColumnList);
    // Past this test chosen is null, the entry for a new column. A greyed list means the column
    // box is off, and no column is made then.
    if (chosen || !list || !list->IsEnabled()) return;
    // The record holds 16 made columns; past them the list goes back to the current column, so that
    // Cancel can still remove every column the page made.
    if (options->createdCount >= kMaxCreated) {
        FillColumnList();
        return;
    }
    DataManager* dm = DataManager::Get();
    Publisher* made = dm ? dm->NewManualDataPublisher(false) : nullptr;
    if (!made) return;
    // Noted at once, so that OnCancel finds and deletes the new column whatever follows.
    options->createdPublishers[options->createdCount++] = made;
    SaveColumn();
    options->keepPublisher = made;
    FillColumnList();
    ShowColumn();
}

// Opens the full properties of the column. Typed changes are saved first, so the properties start
// from what the fields show.
void CManualPage::EditColumnProperties() {
    SaveColumn();
    Publisher* column = options ? options->keepPublisher : nullptr;
    DataManager* dm = DataManager::Get();
    if (!column || !dm) return;
    MeasurementProperties props;
    props.LoadFromPublisher(column, false, nullptr);
    props.dataSetCount = 0;  // the sheet opens on its first page
    // On a false result the column keeps its properties; otherwise the dimensions and the
    // description are written back and the page is refreshed from the column.
    if (!dm->EditMeasurementProperties(&props)) return;
    for (int d = 0; d < props.dimensionCount; ++d) column->SetDimension(d, &props.dimensions[d]);
    column->SetDescription(&props.description);
    FillColumnList();
    ShowColumn();
}

// Creates or removes the column's data set of prepared values as soon as the box is clicked,
// without waiting for OK. Ticking it when the set already exists keeps that set and its values.
void CManualPage::PreparedList() {
    Publisher* column = options ? options->keepPublisher : nullptr;
    if (!column) return;
    DataStore* prepared = column->FindDataSet(kPreparedRun);
    if (IsDlgButtonChecked(kPreparedBox) == gui::BST_CHECKED) {
        if (prepared) return;
        DataStore* made = nullptr;
        // The new data set comes back through made, which stays null if none was created; it is
        // named just when there is one.
        column->BeginDataSet(kPreparedRun, &made, nullptr);
        if (made) made->SetName(LoadResString(veltrix_texts::kTextPreparedValues));
    } else if (prepared) {
        column->DeleteDataSet(prepared);
    }
}

bool CManualPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    // While filling_ is up, the messages come from the page's own filling and are left to the base
    // class.
    if (!options || filling_) return PropertyPage::OnCommand(id, code, ctl);
    if (code == gui::BN_CLICKED) {
        switch (id) {
            case kKeepBox: ApplyKeepMode(); return true;
            case kColumnBox: ApplyColumnBox(); return true;
            case kColumnProperties: EditColumnProperties(); return true;
            case kPreparedBox: PreparedList(); return true;
            default: break;
        }
    }
    if (code == gui::CBN_SELCHANGE && id == kColumnList) {
        ColumnChanged();
        return true;
    }
    // Marks the resolution as typed, so that SaveColumn stores it. The message still goes on to
    // the base class.
    if (code == gui::EN_CHANGE && id == kColumnResolution) resolutionEdited_ = true;
    return PropertyPage::OnCommand(id, code, ctl);
}

void CManualPage::OnOK() {
    if (!options) return;
    options->keepMode = IsDlgButtonChecked(kKeepBox) == gui::BST_CHECKED ? 1 : 0;
    // Has to precede the branch below, which may clear keepPublisher: the typed name, units and
    // resolution are kept in the column even if it is no longer used for keeping.
    SaveColumn();
    if (IsDlgButtonChecked(kColumnBox) == gui::BST_CHECKED) {
        options->keepPrompt = IsDlgButtonChecked(kPromptBox) == gui::BST_CHECKED ? 1 : 0;
    } else {
        // Without the column box the record names no column and cannot ask for a value.
        options->keepPublisher = nullptr;
        options->keepPrompt = 0;
    }
}

// Deletes the columns made on this page since the sheet opened, so that Cancel leaves none behind.
// A column that existed before is not deleted.
void CManualPage::OnCancel() {
    if (options) {
        for (int i = 0; i < options->createdCount && i < kMaxCreated; ++i) {
            // Cleared before the delete, so that the record is not left pointing at a deleted
            // column.
            if (options->keepPublisher == options->createdPublishers[i]) options->keepPublisher = nullptr;
            delete options->createdPublishers[i];
            options->createdPublishers[i] = nullptr;
        }
        // With the count back at 0, another call finds nothing to delete.
        options->createdCount = 0;
    }
    PropertyPage::OnCancel();
}
