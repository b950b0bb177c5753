// The setup window's sensor-specific pages: the sensor's calculator constants, the motion sensor's speed
// of sound (calibrated against a known distance while the live distance shows) and the rotary motion
// sensor's resolution and linear scale. Values a page writes into its own controls never go back to the
// sensor: only the user's edits do, each number taken whole when its field is left.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/numberfield.h"
#include "toolwindows/SetupPages.h"
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kConstantTemplate = 1547, kMotionTemplate = 1545, kRotaryTemplate = 1546;
constexpr uint32_t kKnownDistance = 1686, kLiveDistance = 1687, kCalibrateButton = 1688;
constexpr uint32_t kResolutionCombo = 1337, kDivisionsText = 1691, kLinearCombo = 1689, kCustomDistance = 1690;

// Pads to the number of decimals asked for, so 0.5 with three decimals reads 0.500, and never
// switches to scientific notation.
std::u16string SensorPageFixed(double value, int decimals) {
    NumberFormat format;
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(decimals);
    format.SetAutoScientific(false);
    WString text;
    format.FormatValue(text, value);
    return text.ToU16();
}

void SensorPageShow(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

void SensorPageEnable(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Enable(on);
}

}  // namespace

// ---- SetupConstantPage ----------------------------------------------------------------------------

SetupConstantPage::SetupConstantPage() : SetupPropertyPage(kConstantTemplate) {}

// OnCommand looks up value fields in valueIds_, so the tables are copied once the dialog exists.
bool SetupConstantPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    nameIds_.assign(std::begin(kNameIds), std::end(kNameIds));
    valueIds_.assign(std::begin(kValueIds), std::end(kValueIds));
    unitIds_.assign(std::begin(kUnitIds), std::end(kUnitIds));
    return true;
}

void SetupConstantPage::Refresh() {
    if (!setup) return;
    filling_ = true;
    UseToolNumberTexts(*this, CancelButton::none);
    // Entries of the previous sensor must go first: they would otherwise stay tied to rows that
    // are now hidden or hold another constant.
    Numbers().Clear();
    for (int j = 0; j < kRows; ++j) {
        const size_t row = static_cast<size_t>(j);
        const bool has = row < setup->constants.size();
        if (has) {
            const SensorConstantDef& c = setup->constants[row];
            // The full value is kept here while the field shows only three decimals: 0.12345
            // appears as 0.123 but is not cut down in values_. The number entry below keeps this
            // element's address, so values_ must stay in place while the entry is registered.
            values_[row] = c.value;
            SetDlgItemText(kNameIds[j], c.name.View());
            SetFieldText(*this, kValueIds[j], SensorPageFixed(c.value, 3));
            SetDlgItemText(kUnitIds[j], c.units.View());
            // The shown value goes back to the sensor only when the user typed a number.
            Numbers().Add({.id = kValueIds[j],
                           .value = &values_[row],
                           .taken = [this, j] { TakeConstant(j); },
                           .name = std::u16string(c.name.View())});
        }
        // Name, value and unit are shown or hidden together, so a sensor with fewer constants
        // leaves no stray controls.
        for (uint32_t id : {kNameIds[j], kValueIds[j], kUnitIds[j]}) SensorPageShow(this, id, has);
    }
    filling_ = false;
}

// Runs as the callback of a row's number entry, after the typed number has reached values_. The
// row is checked again because the record may have changed since Refresh registered it.
void SetupConstantPage::TakeConstant(int row) {
    if (setup && static_cast<size_t>(row) < setup->constants.size())
        setup->SetConstantValue(row, values_[static_cast<size_t>(row)]);
}

bool SetupConstantPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    lastCommandId = id;
    // Single keystrokes in a value field are swallowed here; the finished number arrives through
    // TakeConstant instead.
    if (code == gui::EN_CHANGE && std::find(valueIds_.begin(), valueIds_.end(), id) != valueIds_.end()) return true;
    return PropertyPage::OnCommand(id, code, ctl);
}

// ---- SetupMotionSensorPage ------------------------------------------------------------------------

SetupMotionSensorPage::SetupMotionSensorPage() : SetupPropertyPage(kMotionTemplate) {}

// timerRunning_ is kept beside the timer because KillTimer doesn't remove a WM_TIMER already in
// the queue. WindowProc relies on the flag, so start and stop the timer only through this pair.
void SetupMotionSensorPage::StartTimer() {
    SetTimer(kTimerId, kTimerPeriod);
    timerRunning_ = true;
}

void SetupMotionSensorPage::StopTimer() {
    KillTimer(kTimerId);
    timerRunning_ = false;
}

void SetupMotionSensorPage::Refresh() {
    // Zero means no echo has been read yet, and the calibrate button does nothing until a tick has
    // supplied one.
    echoTime = 0.0;
    knownDistance_ = 1.0;
    UseToolNumberTexts(*this, CancelButton::none);
    // The entry has no callback: the distance matters only when the calibrate button asks for it
    // to be judged.
    Numbers().Add({.id = kKnownDistance, .value = &knownDistance_, .low = 0, .high = 10});
    if (setup) {
        SetFieldText(*this, kKnownDistance, u"1.000");
        SetDlgItemText(kLiveDistance, u"");
        // Calibrating needs a live reading, so the button requires a connected sensor and no
        // active run.
        SensorPageEnable(this, kCalibrateButton, setup->connected && !SetupRunActive());
    } else {
        SetFieldText(*this, kKnownDistance, u"");
        SetDlgItemText(kLiveDistance, u"");
        SensorPageEnable(this, kCalibrateButton, false);
    }
}

// Only the button is switched here; the timer notices a run by itself on its next tick and stops.
void SetupMotionSensorPage::SetRunning(bool running) { SensorPageEnable(this, kCalibrateButton, !running); }

// The sensor is polled only while this page is in front, and only when it is connected and no run
// is active. OnKillActive ends the polling again.
bool SetupMotionSensorPage::OnSetActive() {
    if (setup && setup->connected && !SetupRunActive()) StartTimer();
    return PropertyPage::OnSetActive();
}

bool SetupMotionSensorPage::OnKillActive() {
    StopTimer();
    return PropertyPage::OnKillActive();
}

// Each tick ends in one of three ways: an active run stops the polling, a good reading updates the
// distance, and a failed reading stops the polling and marks the sensor as disconnected.
void SetupMotionSensorPage::OnTimerTick() {
    // 1.
    if (SetupRunActive()) {
        StopTimer();
        SetDlgItemText(kLiveDistance, u"");
        SensorPageEnable(this, kCalibrateButton, false);
        return;
    }
    // 2.
    SampleRecord sample{};
    // ReadValue returns 0 on success. The value count is checked as well, before the first value
    // is used.
    if (setup && setup->source && setup->source->ReadValue(setup->measurementIndex, &sample) == 0 &&
        sample.valueCount >= 1) {
        echoTime = sample.values[0];
        // The echo covers the distance twice, out and back, hence the half: a time of 0.01 at a
        // speed of 340 gives 0.01 * 0.5 * 340, shown as 1.700.
        SetDlgItemText(kLiveDistance, SensorPageFixed(echoTime * 0.5 * setup->speedOfSound, 3));
        return;
    }
    StopTimer();
    // With the mark cleared, OnSetActive doesn't start the timer again until the record says the
    // sensor is connected.
    if (setup) setup->connected = 0;
    SetDlgItemText(kLiveDistance, u"");
    SensorPageEnable(this, kCalibrateButton, false);
}

gui::LRESULT SetupMotionSensorPage::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_TIMER && wParam == kTimerId) {
        // A tick already queued when the timer was stopped is dropped.
        if (timerRunning_) OnTimerTick();
        return 0;
    }
    return PropertyPage::WindowProc(msg, wParam, lParam);
}

bool SetupMotionSensorPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kCalibrateButton && code == gui::BN_CLICKED) {
        // The distance typed is judged whole first: a refused one leaves the speed alone.
        if (setup && echoTime != 0.0 && Numbers().Judge(kKnownDistance)) {
            const double d = knownDistance_;
            // Turns the tick's formula round: a known distance of 1.7 and an echo time of 0.01
            // give 2 * 1.7 / 0.01 = 340. Both limits are excluded here, since a distance of 0
            // would make the speed zero. The division is guarded by the echoTime test above.
            if (d > 0.0 && d < 10.0) setup->SetSpeedOfSound(2.0 * d / echoTime);
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// ---- SetupRotaryMotionPage ------------------------------------------------------------------------

SetupRotaryMotionPage::SetupRotaryMotionPage() : SetupPropertyPage(kRotaryTemplate) {}

// Refills both combos and then selects from the record. The order of the entries matters: in the
// linear list rows 0 to 4 are presets and row 5 is the custom choice, and in the resolution list
// row 0 is low and row 1 is high.
void SetupRotaryMotionPage::Refresh() {
    filling_ = true;
    SendDlgItemMessage(kLinearCombo, gui::CB_RESETCONTENT);
    for (unsigned text :
         {veltrix_texts::kTextLinearCal0798, veltrix_texts::kTextLinearCal03, veltrix_texts::kTextLinearCal09,
          veltrix_texts::kTextLinearCal15, veltrix_texts::kTextLinearCal175, veltrix_texts::kTextLinearCalCustom}) {
        const WString t = LoadResString(text);
        SendDlgItemMessage(kLinearCombo, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(t.c_str()));
    }
    SendDlgItemMessage(kResolutionCombo, gui::CB_RESETCONTENT);
    for (unsigned text : {veltrix_texts::kTextRotaryResolutionLow, veltrix_texts::kTextRotaryResolutionHigh}) {
        const WString t = LoadResString(text);
        SendDlgItemMessage(kResolutionCombo, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(t.c_str()));
    }
    if (setup) {
        const int i = setup->GetDivisionsIndex();
        // Index 2 has no row of its own in the two-row list. It is shown as high with the combo
        // disabled, while the text beside it gives the record's actual divisions.
        SensorPageEnable(this, kResolutionCombo, i != 2);
        SendDlgItemMessage(kResolutionCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(i == 2 ? 1 : i));
        SetDlgItemText(kDivisionsText, SensorPageFixed(setup->divisions, 0));
        const int j = setup->GetLinearCalIndex();
        SendDlgItemMessage(kLinearCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(j));
        // The distance can be edited only while the custom row is selected; for a preset the field
        // just displays it.
        SensorPageEnable(this, kCustomDistance, j == 5);
        // Keeps the unrounded distance, whereas the field shows four decimals: 0.123456 appears as
        // 0.1235.
        customDistance_ = setup->calibrationDistance;
        SetFieldText(*this, kCustomDistance, SensorPageFixed(setup->calibrationDistance, 4));
    } else {
        SendDlgItemMessage(kResolutionCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(-1));
        SendDlgItemMessage(kLinearCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(-1));
        SetDlgItemText(kDivisionsText, u"");
        SetFieldText(*this, kCustomDistance, u"");
    }
    // A custom distance is a length the wheel moves per turn: never zero or less.
    UseToolNumberTexts(*this, CancelButton::none);
    Numbers().Add({.id = kCustomDistance,
                   .value = &customDistance_,
                   .low = kLowestCustomDistance,
                   .high = kHighestCustomDistance,
                   .taken = [this] { TakeCustomDistance(); }});
    filling_ = false;
}

// A run locks both combos. Afterwards the linear combo is enabled here, because Refresh never does
// so, while the resolution combo is left to Refresh, which keeps it disabled for index 2.
void SetupRotaryMotionPage::SetRunning(bool running) {
    if (running) {
        SensorPageEnable(this, kResolutionCombo, false);
        SensorPageEnable(this, kLinearCombo, false);
        return;
    }
    SensorPageEnable(this, kLinearCombo, true);
    Refresh();
}

bool SetupRotaryMotionPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (filling_) return PropertyPage::OnCommand(id, code, ctl);
    const int selection = static_cast<int>(SendDlgItemMessage(kLinearCombo, gui::CB_GETCURSEL));
    if (id == kResolutionCombo && code == gui::CBN_SELCHANGE) {
        if (setup) {
            setup->SetDivisionsPerRotation(static_cast<int>(SendDlgItemMessage(kResolutionCombo, gui::CB_GETCURSEL)));
            // The divisions are read back from the record, so the text shows what the record now
            // holds for the chosen row.
            SetDlgItemText(kDivisionsText, SensorPageFixed(setup->divisions, 0));
        }
        return true;
    }
    if (id == kLinearCombo && code == gui::CBN_SELCHANGE) {
        if (setup) {
            // The selected row goes to the record together with the current distance, which serves
            // the custom choice. The distance is then read back, so a preset's value becomes the
            // starting point if custom is picked next.
            setup->SetLinearCalDistance(selection, customDistance_);
            // Writing the field raises EN_CHANGE just as typing does, so the flag marks it as the
            // page's own write.
            filling_ = true;
            customDistance_ = setup->calibrationDistance;
            SetFieldText(*this, kCustomDistance, SensorPageFixed(setup->calibrationDistance, 4));
            filling_ = false;
            SensorPageEnable(this, kCustomDistance, selection == 5);
        }
        return true;
    }
    // Typing alone changes nothing in the record; the whole number is handed over through
    // TakeCustomDistance.
    if (id == kCustomDistance && code == gui::EN_CHANGE) return true;
    return PropertyPage::OnCommand(id, code, ctl);
}

// Runs as the callback of the distance's number entry. A disabled field means a preset or no
// custom choice is in force, so its number is ignored.
void SetupRotaryMotionPage::TakeCustomDistance() {
    gui::Window* edit = GetDlgItem(kCustomDistance);
    if (!setup || !edit || !edit->IsEnabled()) return;
    const int selection = static_cast<int>(SendDlgItemMessage(kLinearCombo, gui::CB_GETCURSEL));
    // The combo can say custom while the record's distance still matches a preset, for example
    // right after custom is picked with 0.09 in place. The typed distance is then stored directly;
    // in other cases it goes through the record's setter.
    if (selection == 5 && setup->GetLinearCalIndex() != 5) {
        // A custom distance equal to a preset's (0.09) stays the custom choice rather than starting again
        // at 0.25.
        setup->calibrationDistance = customDistance_;
        // The direct write bypasses the setter, so the change is announced here.
        setup->Changed(kSetupChangeRotary);
    } else {
        setup->SetLinearCalDistance(selection, customDistance_);
    }
}
