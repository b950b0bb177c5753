// The setup window's sampling page (rate or interval in steps, its unit, gain or option, averaging and
// zeroing) and measurement page (the sensor's measurements in rows of six, each on or off with its unit).
#include <algorithm>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "datamodel/manager/DataManager.h"
#include "toolwindows/SetupPages.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kSamplingTemplate = 1544;
constexpr uint32_t kMeasurementTemplate = 1543;

// Sampling page controls.
constexpr uint32_t kRateText = 1670, kUnitCombo = 1037, kRateSpin = 1042, kGainCombo = 1685, kOptionCombo = 1684,
                   kAverageBox = 1043, kAverageCount = 1671, kAverageRate = 1672, kToggleBox = 1045,
                   kCommandButton = 1046, kExtraBox = 1047;

// Automatic scientific notation is switched off so that a very large or small value still appears
// in plain digits with exactly the decimals asked for.
std::u16string SamplingFixed(double value, int decimals) {
    NumberFormat format;
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(decimals);
    format.SetAutoScientific(false);
    WString text;
    format.FormatValue(text, value);
    return text.ToU16();
}

// Resets the list before adding, so that repeated refreshes don't pile up duplicate entries. The
// reset also drops the selection, which is why callers send CB_SETCURSEL after filling and not
// before.
void ComboFill(gui::Window* page, uint32_t id, const std::vector<std::u16string>& texts) {
    gui::SendDlgItemMessage(page, id, gui::CB_RESETCONTENT);
    for (const std::u16string& t : texts)
        gui::SendDlgItemMessage(page, id, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(t.c_str()));
}

// An id with no control on the page is skipped silently, so callers can pass ids without checking
// them.
void EnableItem(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Enable(on);
}

void ShowItem(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

// Gives the zero-based row, or -1 when nothing is selected; callers that index with the result
// have to allow for that.
int ComboSelection(gui::Window* page, uint32_t id) {
    return static_cast<int>(gui::SendDlgItemMessage(page, id, gui::CB_GETCURSEL));
}

}  // namespace

// ---- SetupPropertyPage ----------------------------------------------------------------------------

SetupPropertyPage::SetupPropertyPage(uint32_t templateId)
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), templateId) {}

// A waiting run counts as active just like a recording one. Without a data manager the answer is
// no.
bool SetupRunActive() {
    DataManager* dm = DataManager::Get();
    if (!dm) return false;
    const int state = dm->GetRunState();
    return state == kRunRecording || state == kRunWaiting;
}

// ---- SetupSamplingPage ----------------------------------------------------------------------------

SetupSamplingPage::SetupSamplingPage() : SetupPropertyPage(kSamplingTemplate) {}

// The flag is stored first because Refresh reads it to decide which controls may be enabled.
// Starting a run only disables controls and leaves the shown values alone; ending one enables the
// rate and gain here and lets Refresh settle the unit.
void SetupSamplingPage::SetRunning(bool running) {
    running_ = running;
    if (running) {
        // Refresh never enables or disables the rate spin and the gain combo, so what is set here
        // for those two lasts through every refresh made during the run.
        for (uint32_t id : {kUnitCombo, kRateSpin, kGainCombo, kToggleBox, kCommandButton}) EnableItem(this, id, false);
        return;
    }
    EnableItem(this, kRateSpin, true);
    EnableItem(this, kGainCombo, true);
    // Zeroing depends on the sensor offering it, so the end of a run alone is not enough to enable
    // the box and its button. A missing record counts as not offered.
    const bool toggle = setup && setup->zeroAtStartOffered;
    EnableItem(this, kToggleBox, toggle);
    EnableItem(this, kCommandButton, toggle);
    Refresh();
}

// Rebuilds the controls from the setup record. The handlers below change the record and then call
// this, so the page shows what the record holds afterwards and not merely what was clicked. While
// filling_ is set, OnCommand and WindowProc don't carry notifications from these writes into the
// record.
void SetupSamplingPage::Refresh() {
    filling_ = true;
    // 1.
    ComboFill(this, kUnitCombo,
              {LoadResString(veltrix_texts::kTextRateUnitHertz).ToU16(),
               LoadResString(veltrix_texts::kTextRateUnitSeconds).ToU16(),
               LoadResString(veltrix_texts::kTextRateUnitMinutes).ToU16(),
               LoadResString(veltrix_texts::kTextRateUnitHours).ToU16()});
    // 2.
    if (!setup) {
        SetDlgItemText(kRateText, u"");
        // Selecting -1 clears the combo, so no unit is shown while there is no record.
        SendDlgItemMessage(kUnitCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(-1));
        ShowItem(this, kGainCombo, false);
        CheckDlgButton(kAverageBox, gui::BST_UNCHECKED);
        SetDlgItemText(kAverageCount, u"");
        SetDlgItemText(kAverageRate, u"");
        CheckDlgButton(kToggleBox, gui::BST_UNCHECKED);
        EnableItem(this, kToggleBox, false);
        EnableItem(this, kCommandButton, false);
        CheckDlgButton(kExtraBox, gui::BST_UNCHECKED);
        // This early exit has to lower the flag itself; left set, it would make the page ignore
        // the user's edits.
        filling_ = false;
        return;
    }
    // 3. During a run the unit, toggle and command stay disabled whatever a refresh finds.
    SetDlgItemText(kRateText, SamplingFixed(setup->GetDisplayValue(), 0));
    // periodUnit is used directly as the row, so its values must keep the order of the list filled
    // above: 0 hertz, 1 seconds, 2 minutes, 3 hours.
    SendDlgItemMessage(kUnitCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(setup->periodUnit));
    // Equal shortest and longest periods leave a single possible rate, so there is no unit to
    // choose.
    EnableItem(this, kUnitCombo, !running_ && setup->shortestPeriod != setup->longestPeriod);
    // 4.
    if (setup->periodUnit == 3)
        SendDlgItemMessage(kRateSpin, gui::UDM_SETRANGE32, 1, 4);
    else
        SendDlgItemMessage(kRateSpin, gui::UDM_SETRANGE32, 0, static_cast<gui::LPARAM>(setup->GetRateIndexLimit()));
    // The spin holds a step index and not the rate itself. Its range, 1 to 4 for hours and
    // otherwise 0 up to the record's limit, must be set before the position, because the control
    // forces a position into the range it has at that moment.
    SendDlgItemMessage(kRateSpin, gui::UDM_SETPOS32, 0, static_cast<gui::LPARAM>(setup->GetRateIndex()));
    // 5.
    if (setup->highestGain != 0) {
        // Gain takes precedence: a nonzero highestGain hides the option combo even if the record
        // also has choices, so this path never shows both.
        ShowItem(this, kOptionCombo, false);
        // The list grows with highestGain: 1 gives one row, 10 gives two and 100 gives three. The
        // row number is the gain index exchanged with GetGainIndex and SetGainIndex, so the order
        // must stay ascending.
        std::vector<std::u16string> gains{LoadResString(veltrix_texts::kTextGain1).ToU16()};
        if (setup->highestGain == 10 || setup->highestGain == 100)
            gains.push_back(LoadResString(veltrix_texts::kTextGain10).ToU16());
        if (setup->highestGain == 100) gains.push_back(LoadResString(veltrix_texts::kTextGain100).ToU16());
        ComboFill(this, kGainCombo, gains);
        SendDlgItemMessage(kGainCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(setup->GetGainIndex()));
        ShowItem(this, kGainCombo, true);
    } else {
        ShowItem(this, kGainCombo, false);
        if (!setup->choices.empty()) {
            // The page has one option combo, so only the first choice is shown. OnCommand writes
            // back to that same first element.
            const SensorChoice& choice = setup->choices.front();
            ShowItem(this, kOptionCombo, true);
            SendDlgItemMessage(kOptionCombo, gui::CB_RESETCONTENT);
            // Stays -1 when no value equals the stored one, and the combo then shows no selection.
            int selected = -1;
            for (size_t i = 0; i < choice.values.size(); ++i) {
                // A value without a matching text still gets a row, with an empty label, so every
                // value remains selectable.
                const std::u16string label = i < choice.texts.size() ? choice.texts[i].ToU16() : std::u16string();
                const auto item = SendDlgItemMessage(kOptionCombo, gui::CB_ADDSTRING, 0,
                                                     reinterpret_cast<gui::LPARAM>(label.c_str()));
                // The value travels with its row as item data. OnCommand reads it back from there
                // and so doesn't depend on the row number matching the position in choice.values.
                SendDlgItemMessage(kOptionCombo, gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(item),
                                   static_cast<gui::LPARAM>(choice.values[i]));
                // If a value occurs twice, its first occurrence is the one selected.
                if (selected < 0 && choice.values[i] == choice.selected) selected = static_cast<int>(item);
            }
            SendDlgItemMessage(kOptionCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(selected));
        } else {
            ShowItem(this, kOptionCombo, false);
        }
    }
    // 6.
    if (setup->rateDivisor > 1) {
        CheckDlgButton(kAverageBox, gui::BST_CHECKED);
        SetDlgItemInt(kAverageCount, setup->rateDivisor);
        // Whole-number division, so the remainder is dropped: a display value of 100 with a
        // divisor of 4 shows 25, while 10 with 4 shows 2.
        SetDlgItemInt(kAverageRate, setup->GetDisplayValueInt() / setup->rateDivisor);
    } else {
        CheckDlgButton(kAverageBox, gui::BST_UNCHECKED);
        SetDlgItemText(kAverageCount, u"");
        SetDlgItemText(kAverageRate, u"");
    }
    // 7.
    CheckDlgButton(kToggleBox, setup->zeroAtStart ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    EnableItem(this, kToggleBox, !running_ && setup->zeroAtStartOffered);
    EnableItem(this, kCommandButton, !running_ && setup->zeroAtStartOffered);
    CheckDlgButton(kExtraBox, setup->thirdOption ? gui::BST_CHECKED : gui::BST_UNCHECKED);
    filling_ = false;
}

// The rate passed in is ignored, since Refresh reads the current one from the record along with
// everything that depends on it.
void SetupSamplingPage::SampleRateChanged(double) { Refresh(); }

// While the page is being filled, or without a record, commands go straight to the base class.
// Each branch below passes the user's edit to the record and then refreshes, because one change
// can affect other controls: a new unit, for example, also changes the shown rate and the spin's
// range.
bool SetupSamplingPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (filling_ || !setup) return PropertyPage::OnCommand(id, code, ctl);
    if (code == gui::CBN_SELCHANGE && id == kUnitCombo) {
        setup->SetRateUnitClass(ComboSelection(this, kUnitCombo));
        Refresh();
        return true;
    }
    if (code == gui::CBN_SELCHANGE && id == kGainCombo) {
        setup->SetGainIndex(ComboSelection(this, kGainCombo));
        Refresh();
        return true;
    }
    if (code == gui::CBN_SELCHANGE && id == kOptionCombo) {
        const int item = ComboSelection(this, kOptionCombo);
        if (item >= 0 && !setup->choices.empty()) {
            setup->choices.front().selected = static_cast<int32_t>(
                SendDlgItemMessage(kOptionCombo, gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(item)));
            // The selected value was written straight into the record, so the change has to be
            // announced here explicitly.
            setup->Changed(kSetupChangeChoice);
        }
        Refresh();
        return true;
    }
    if (code == gui::BN_CLICKED && id == kToggleBox) {
        setup->SetToggle(IsDlgButtonChecked(kToggleBox) == gui::BST_CHECKED);
        Refresh();
        return true;
    }
    if (code == gui::BN_CLICKED && id == kCommandButton) {
        setup->SendCommand();
        Refresh();
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// The spin reports its moves as WM_VSCROLL with its handle in lParam. Scroll messages from
// elsewhere go on to the base class.
gui::LRESULT SetupSamplingPage::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_VSCROLL) {
        gui::Window* spin = GetDlgItem(kRateSpin);
        if (spin && lParam == static_cast<gui::LPARAM>(spin->Handle())) {
            if (setup && !filling_) {
                // The position is asked of the control because the message itself carries only 16
                // bits of it.
                const int position = static_cast<int>(spin->Send(gui::UDM_GETPOS32));
                // One click can produce several scroll messages. Those that leave the index as it
                // was are dropped, so the record is set only on a real change.
                if (position != setup->GetRateIndex()) {
                    setup->SetRateIndex(position);
                    Refresh();
                }
            }
            return 0;
        }
    }
    return PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- SetupMeasurementPage -------------------------------------------------------------------------

SetupMeasurementPage::SetupMeasurementPage() : SetupPropertyPage(kMeasurementTemplate) {}

// Copies the id tables into the vectors that OnCommand searches. Both keep row order, so an index
// found in one also addresses the same row in the other.
bool SetupMeasurementPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    checkIds_.assign(std::begin(kCheckIds), std::end(kCheckIds));
    comboIds_.assign(std::begin(kComboIds), std::end(kComboIds));
    return true;
}

// The page owns the groups and replaces them whenever the record is refreshed. It then goes back
// to the first page, since the earlier position may not exist for the new sensor.
void SetupMeasurementPage::Refresh() {
    groups.reset();
    if (setup) groups.reset(setup->BuildMeasurementGroups());
    // Without a record the rows of the last sensor go too.
    ShowPage(0);
}

int SetupMeasurementPage::PageCount() const {
    if (!groups) return 0;
    // Rounds up so that a partly filled last page counts: 6 groups make (6 + 5) / 6 = 1 page, 7
    // make 2, and none make 0.
    return static_cast<int>((groups->size() + kRows - 1) / kRows);
}

// Fills the rows with one page of groups and remembers where that page starts. OnCommand uses
// firstGroup to turn a clicked row back into a group, so the two must change together.
void SetupMeasurementPage::ShowPage(int page) {
    filling_ = true;
    // Page 1, the second, starts at group 6 and covers groups 6 to 11.
    firstGroup = page * kRows;
    const size_t count = groups ? groups->size() : 0;
    for (int i = 0; i < kRows; ++i) {
        const size_t g = static_cast<size_t>(firstGroup + i);
        const uint32_t check = kCheckIds[i], combo = kComboIds[i];
        // Rows past the last group are hidden, so a short last page shows nothing left over from
        // the page before.
        if (g >= count) {
            ShowItem(this, check, false);
            ShowItem(this, combo, false);
            continue;
        }
        MeasurementGroup& group = (*groups)[g];
        // 1. A single "&" would underline the next letter; doubled, it shows.
        std::u16string text = group.name.ToU16();
        if (const size_t amp = text.find(u'&'); amp != std::u16string::npos) text.insert(amp, 1, u'&');
        SetDlgItemText(check, text);
        CheckDlgButton(check, group.enabled ? gui::BST_CHECKED : gui::BST_UNCHECKED);
        // 2.
        std::vector<std::u16string> units;
        for (const WString& u : group.units) units.push_back(u.ToU16());
        ComboFill(this, combo, units);
        // A unit's row is also the index of its publisher, so the two lists must run in parallel.
        // The first enabled publisher decides the selection; with none enabled the first unit is
        // shown.
        int selected = 0;
        for (size_t p = 0; p < group.publishers.size(); ++p)
            if (group.publishers[p]->IsEnabled()) {
                selected = static_cast<int>(p);
                break;
            }
        SendDlgItemMessage(combo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(selected));
        // With a single unit there is nothing to choose, but the disabled combo still shows it.
        EnableItem(this, combo, units.size() > 1);
        // 3.
        ShowItem(this, check, true);
        ShowItem(this, combo, true);
    }
    filling_ = false;
}

bool SetupMeasurementPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    lastCommandId = id;
    if (filling_) return PropertyPage::OnCommand(id, code, ctl);
    // Finds the row whose control sent the command, or -1 if it is not in the list. It looks for
    // lastCommandId, which therefore has to be stored before this is called.
    auto rowOf = [this](const std::vector<uint32_t>& ids) {
        const auto it = std::find(ids.begin(), ids.end(), lastCommandId);
        return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
    };
    if (code == gui::BN_CLICKED) {
        const int row = rowOf(checkIds_);
        if (row >= 0) {
            // The row counts from the top of the visible page: row 2 on the second page is group 6
            // + 2 = 8.
            const size_t g = static_cast<size_t>(firstGroup + row);
            if (setup && groups && g < groups->size())
                setup->SetEnabled((*groups)[g], IsDlgButtonChecked(checkIds_[row]) == gui::BST_CHECKED,
                                  ComboSelection(this, comboIds_[row]));
            return true;
        }
    }
    if (code == gui::CBN_SELCHANGE) {
        const int row = rowOf(comboIds_);
        if (row >= 0) {
            // Picking a unit for a row that was off also ticks its box, so a fresh choice doesn't
            // sit beside an empty one.
            CheckDlgButton(checkIds_[row], gui::BST_CHECKED);
            const size_t g = static_cast<size_t>(firstGroup + row);
            if (setup && groups && g < groups->size())
                setup->Choose((*groups)[g], ComboSelection(this, comboIds_[row]));
            return true;
        }
    }
    return PropertyPage::OnCommand(id, code, ctl);
}
