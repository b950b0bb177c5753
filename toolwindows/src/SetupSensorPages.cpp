// The setup window's sensor-specific pages: the sensor's calculator constants, the motion sensor's speed
// of sound (calibrated against a known distance while the live distance shows) and the rotary motion
// sensor's resolution and linear scale. Values a page writes into its own controls never go back to the
// sensor: only the user's edits do.
#include <algorithm>
#include <cmath>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/DataSource.h"
#include "toolwindows/SetupPages.h"

namespace gui = platform::gui;

namespace {

constexpr uint32_t kConstantTemplate = 1547, kMotionTemplate = 1545, kRotaryTemplate = 1546;
constexpr uint32_t kKnownDistance = 1686, kLiveDistance = 1687, kCalibrateButton = 1688;
constexpr uint32_t kResolutionCombo = 1337, kDivisionsText = 1691, kLinearCombo = 1689, kCustomDistance = 1690;

std::u16string SensorPageFixed(double value, int decimals) {
    NumberFormat format;
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(decimals);
    format.SetAutoScientific(false);
    WString text;
    format.FormatValue(text, value);
    return text.ToU16();
}

double SensorPageNumber(const gui::Dialog* page, uint32_t id) { return WString(page->GetDlgItemText(id)).ToDouble(); }

void SensorPageShow(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

void SensorPageEnable(gui::Window* page, uint32_t id, bool on) {
    if (gui::Window* w = page->GetDlgItem(id)) w->Enable(on);
}

}  // namespace

// ---- SetupConstantPage ----------------------------------------------------------------------------

SetupConstantPage::SetupConstantPage() : SetupPropertyPage(kConstantTemplate) {}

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
    for (int j = 0; j < kRows; ++j) {
        const bool has = static_cast<size_t>(j) < setup->constants.size();
        if (has) {
            const SensorConstantDef& c = setup->constants[static_cast<size_t>(j)];
            SetDlgItemText(kNameIds[j], c.name.View());
            SetDlgItemText(kValueIds[j], SensorPageFixed(c.value, 3));
            SetDlgItemText(kUnitIds[j], c.units.View());
        }
        for (uint32_t id : {kNameIds[j], kValueIds[j], kUnitIds[j]}) SensorPageShow(this, id, has);
    }
    filling_ = false;
}

bool SetupConstantPage::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    lastCommandId = id;
    if (code == gui::EN_CHANGE) {
        const auto it = std::find(valueIds_.begin(), valueIds_.end(), lastCommandId);
        if (it != valueIds_.end()) {
            const size_t row = static_cast<size_t>(it - valueIds_.begin());
            if (!filling_ && setup && row < setup->constants.size())
                setup->SetConstantValue(static_cast<int>(row), SensorPageNumber(this, lastCommandId));
            return true;
        }
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// ---- SetupMotionSensorPage ------------------------------------------------------------------------

SetupMotionSensorPage::SetupMotionSensorPage() : SetupPropertyPage(kMotionTemplate) {}

void SetupMotionSensorPage::StartTimer() {
    SetTimer(kTimerId, kTimerPeriod);
    timerRunning_ = true;
}

void SetupMotionSensorPage::StopTimer() {
    KillTimer(kTimerId);
    timerRunning_ = false;
}

void SetupMotionSensorPage::Refresh() {
    echoTime = 0.0;
    if (setup) {
        SetDlgItemText(kKnownDistance, u"1.000");
        SetDlgItemText(kLiveDistance, u"");
        SensorPageEnable(this, kCalibrateButton, setup->connected && !SetupRunActive());
    } else {
        SetDlgItemText(kKnownDistance, u"");
        SetDlgItemText(kLiveDistance, u"");
        SensorPageEnable(this, kCalibrateButton, false);
    }
}

void SetupMotionSensorPage::SetRunning(bool running) { SensorPageEnable(this, kCalibrateButton, !running); }

bool SetupMotionSensorPage::OnSetActive() {
    if (setup && setup->connected && !SetupRunActive()) StartTimer();
    return PropertyPage::OnSetActive();
}

bool SetupMotionSensorPage::OnKillActive() {
    StopTimer();
    return PropertyPage::OnKillActive();
}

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
    if (setup && setup->source && setup->source->ReadValue(setup->measurementIndex, &sample) == 0 &&
        sample.valueCount >= 1) {
        echoTime = sample.values[0];
        SetDlgItemText(kLiveDistance, SensorPageFixed(echoTime * 0.5 * setup->speedOfSound, 3));
        return;
    }
    StopTimer();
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
        if (setup && echoTime != 0.0) {
            const double d = SensorPageNumber(this, kKnownDistance);
            if (d > 0.0 && d < 10.0) setup->SetSpeedOfSound(2.0 * d / echoTime);
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// ---- SetupRotaryMotionPage ------------------------------------------------------------------------

SetupRotaryMotionPage::SetupRotaryMotionPage() : SetupPropertyPage(kRotaryTemplate) {}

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
        SensorPageEnable(this, kResolutionCombo, i != 2);
        SendDlgItemMessage(kResolutionCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(i == 2 ? 1 : i));
        SetDlgItemText(kDivisionsText, SensorPageFixed(setup->divisions, 0));
        const int j = setup->GetLinearCalIndex();
        SendDlgItemMessage(kLinearCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(j));
        SensorPageEnable(this, kCustomDistance, j == 5);
        SetDlgItemText(kCustomDistance, SensorPageFixed(setup->calibrationDistance, 4));
    } else {
        SendDlgItemMessage(kResolutionCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(-1));
        SendDlgItemMessage(kLinearCombo, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(-1));
        SetDlgItemText(kDivisionsText, u"");
        SetDlgItemText(kCustomDistance, u"");
    }
    filling_ = false;
}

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
            SetDlgItemText(kDivisionsText, SensorPageFixed(setup->divisions, 0));
        }
        return true;
    }
    if (id == kLinearCombo && code == gui::CBN_SELCHANGE) {
        if (setup) {
            setup->SetLinearCalDistance(selection, SensorPageNumber(this, kCustomDistance));
            filling_ = true;
            SetDlgItemText(kCustomDistance, SensorPageFixed(setup->calibrationDistance, 4));
            filling_ = false;
            SensorPageEnable(this, kCustomDistance, selection == 5);
        }
        return true;
    }
    if (id == kCustomDistance && code == gui::EN_CHANGE) {
        gui::Window* edit = GetDlgItem(kCustomDistance);
        if (setup && edit && edit->IsEnabled()) {
            const double typed = SensorPageNumber(this, kCustomDistance);
            if (selection == 5 && setup->GetLinearCalIndex() != 5) {
                // Typing passed through a preset's value (0.09 on the way to 0.095): the custom choice
                // stays the typed distance rather than starting again at 0.25.
                setup->calibrationDistance = typed;
                setup->Changed(kSetupChangeRotary);
            } else {
                setup->SetLinearCalDistance(selection, typed);
            }
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}
