// Tonelens's settings dialog (three pages in a tab control over a working copy that OK writes back), its
// saved state and the per-type defaults edited from the host's preferences page.
#include <algorithm>
#include <memory>
#include <span>

#include "TonelensDisplay.h"
#include "base/TaggedFile.h"
#include "display/DisplayBase.h"
#include "display/SettingsTabs.h"
#include "platform/gui/dialog.h"
#include "platform/resources.h"

namespace gui = platform::gui;
using platform::Rect;

namespace {
// Pages in tab order: general, waveform, spectrum.
constexpr int kTonelensPages[3] = {213, 215, 214};
// kSettingsHelp is the display's help topic while the dialog is open; EditSettings puts
// kDisplayHelp back, the same 2039 that Initialize sets, so the two must change together.
constexpr int kSettingsHelp = 2029, kDisplayHelp = 2039;
// The container: its tab control and Help button; it has no input chooser.
constexpr display_tabs::TabbedDialogLayout kTonelensDialogLayout{202, 0xFFF0, 0xFFF1, 201, kTonelensPages, 3, 7u};

// One settings dialog per module: the options it edits and the display they belong to.
TonelensOptions workingCopy;
// Null except while EditSettings runs its dialog. The pages find their display through this
// pointer and their values in workingCopy, so only one dialog may be open at a time.
TonelensDisplay* editedDisplay = nullptr;

// Ties a check box to an option through a pointer to member, so Load and Store walk the same table
// and a new check box needs only a row.
struct CheckOption {
    int id;
    uint8_t TonelensOptions::*option;
};
constexpr CheckOption kGeneralChecks[] = {
    {203, &TonelensOptions::showSpectrum}, {204, &TonelensOptions::showWaveform}, {219, &TonelensOptions::showButtons}};
constexpr CheckOption kWaveformChecks[] = {
    {208, &TonelensOptions::waveformAxesDraggable}, {205, &TonelensOptions::showAmplitudeAxis},
    {206, &TonelensOptions::showTimeAxis},          {207, &TonelensOptions::showTimeRangeButtons},
    {217, &TonelensOptions::showPhaseMarker},       {216, &TonelensOptions::showAmplitudeMarker},
    {215, &TonelensOptions::showPeriodMarker},      {218, &TonelensOptions::periodLabelAsFrequency}};
// Ids 205 to 208 also occur on the waveform page with other options, so an id means something only
// together with its page. spectrumAsLine has no row, being held by the button pair 210 and 211.
constexpr CheckOption kSpectrumChecks[] = {{208, &TonelensOptions::spectrumAxesDraggable},
                                           {205, &TonelensOptions::showMagnitudeAxis},
                                           {206, &TonelensOptions::showFrequencyAxis},
                                           {207, &TonelensOptions::showFrequencyRangeButtons},
                                           {209, &TonelensOptions::normalizeSpectrum}};

class TonelensPage final : public display_tabs::TabPage {
public:
    TonelensPage(platform::modules::DialogTemplate tpl, const platform::modules::Module* module, int index)
        : TabPage(std::move(tpl), module, nullptr, kSettingsHelp), index_(index) {}

private:
    std::span<const CheckOption> Checks() const {
        if (index_ == 0) return kGeneralChecks;
        if (index_ == 1) return kWaveformChecks;
        return kSpectrumChecks;
    }
    void Load() override {
        if (editedDisplay) editedDisplay->SetHelpTopic(kSettingsHelp);
        for (const CheckOption& c : Checks()) Check(c.id, workingCopy.*c.option != 0);
        if (index_ == 2) Check(210, workingCopy.spectrumAsLine), Check(211, !workingCopy.spectrumAsLine);
    }
    void Store(int, uint32_t) override {
        for (const CheckOption& c : Checks()) workingCopy.*c.option = On(c.id) ? 1 : 0;
        // With neither of the pair set, the earlier choice stays.
        if (index_ == 2 && (On(210) || On(211))) workingCopy.spectrumAsLine = On(210) ? 1 : 0;
    }
    int index_;
};

class TonelensSettingsDialog final : public display_tabs::TabbedDialog {
public:
    TonelensSettingsDialog(const platform::modules::Module* module, int page)
        : TabbedDialog(module, 212, kTonelensDialogLayout), page_(page) {}

    bool OnInitDialog() override {
        if (editedDisplay) editedDisplay->SetHelpTopic(kSettingsHelp);
        HideChooser();
        StartPages(page_, false);
        return true;
    }

private:
    std::unique_ptr<display_tabs::TabPage> MakePage(int index, const platform::modules::DialogTemplate& tpl) override {
        return std::make_unique<TonelensPage>(tpl, TemplateModule(), index);
    }
    void InputChosen(int) override {}
    void ShowHelp() override {
        if (editedDisplay) editedDisplay->ShowHelp();
    }
    // Nothing to do on OK: EditSettings applies workingCopy once DoModal has returned.
    void Accepted(int, bool) override {}

    int page_;
};

// Only a sticky error is reported; any other counts as success and gives 0.
int StickyError(TaggedFile& record) {
    const int error = record.GetError();
    return TaggedFile::IsSticky(error) ? error : 0;
}
}  // namespace

// Runs the dialog on a copy of the options and applies what changed. Answers 0 on OK and 4
// otherwise. kPreferencesPage opens the first page without a parent window and only stores the
// options, leaving the drawing alone.
int TonelensDisplay::EditSettings(int page) {
    workingCopy = settings.options;
    editedDisplay = this;
    const bool preferences = page == kPreferencesPage;
    TonelensSettingsDialog dialog(DisplayBase::LanguageModule(), preferences ? 0 : page);
    const intptr_t answer = dialog.DoModal(preferences ? nullptr : surface.window);
    editedDisplay = nullptr;
    SetHelpTopic(kDisplayHelp);
    if (answer != gui::IDOK) return 4;
    const TonelensOptions before = settings.options;
    const TonelensOptions& after = workingCopy;
    // The markers belong to the model, so a changed marker option needs work only while the model
    // is shown; taking the model down and up again brings the new choice into view.
    const bool markers = settings.showModel && (before.showPhaseMarker != after.showPhaseMarker ||
                                                before.showAmplitudeMarker != after.showAmplitudeMarker ||
                                                before.showPeriodMarker != after.showPeriodMarker);
    const bool groups = before.showTimeRangeButtons != after.showTimeRangeButtons ||
                        before.showFrequencyRangeButtons != after.showFrequencyRangeButtons;
    const bool panel = before.showButtons != after.showButtons;
    settings.options = workingCopy;
    if (preferences) return 0;
    surface.LockDC();
    if (markers) {
        ShowModel(false);
        ShowModel(true);
    }
    if (groups) {
        // Both groups go even if only one option changed, and the ones still wanted are made anew.
        // With both shown and the time option cleared, both are removed and only the frequency
        // group returns, followed by a call with the axis's present maximum.
        ShowFrequencyRangeButtons(false);
        ShowTimeRangeButtons(false);
        if (after.showFrequencyRangeButtons) {
            ShowFrequencyRangeButtons(true);
            SetFrequencyMax(frequencyAxis.maximum);
        }
        if (after.showTimeRangeButtons) {
            ShowTimeRangeButtons(true);
            SetTimeWindow(timeAxis.maximum);
        }
    }
    if (panel) ShowPanelButtons(after.showButtons);
    Rect area = displayRect;
    SetRect(&area);
    Invalidate(displayRect);
    surface.UnlockDC();
    return 0;
}

// The axes hold the live ranges, so they are copied into the settings first. Takes no lock of its
// own; SaveState holds it around the call.
void TonelensDisplay::WriteState(TaggedFile* record) {
    settings.timeMaximum = timeAxis.maximum, settings.timeMinimum = timeAxis.minimum;
    settings.amplitudeMaximum = amplitudeAxis.maximum, settings.amplitudeMinimum = amplitudeAxis.minimum;
    settings.frequencyMaximum = frequencyAxis.maximum, settings.frequencyMinimum = frequencyAxis.minimum;
    settings.magnitudeMaximum = magnitudeAxis.maximum, settings.magnitudeMinimum = magnitudeAxis.minimum;
    // One buffer of each pair is being filled and the other shown: with spectrumCurrent 0, buffer
    // 1 is saved.
    const int shown = spectrumCurrent == 1 ? 0 : 1;
    WriteTonelensState(*record, settings, ShownWaveform(), ShownWaveformCount(), spectrumBuffers[shown],
                       spectrumFill[shown]);
}

void TonelensDisplay::ReadState(TaggedFile* record) {
    TonelensFrames frames;
    // Taken before the read, which may overwrite showModel with the record's flag.
    const bool modelWasShown = settings.showModel != 0;
    ReadTonelensState(*record, settings, frames);
    timeAxis.maximum = settings.timeMaximum, timeAxis.minimum = settings.timeMinimum;
    amplitudeAxis.maximum = settings.amplitudeMaximum, amplitudeAxis.minimum = settings.amplitudeMinimum;
    frequencyAxis.maximum = settings.frequencyMaximum, frequencyAxis.minimum = settings.frequencyMinimum;
    magnitudeAxis.maximum = settings.magnitudeMaximum, magnitudeAxis.minimum = settings.magnitudeMinimum;
    // The frames go into the buffers being filled, which then become the shown ones.
    if (!frames.waveform.empty() && waveformBuffers[waveformCurrent]) {
        // A frame can have up to kTonelensBufferLength points, so kWaveformPoints must not be
        // smaller.
        std::copy(frames.waveform.begin(), frames.waveform.end(), waveformBuffers[waveformCurrent]);
        waveformFill[waveformCurrent] = int(frames.waveform.size());
        SwapBuffers(1);
    }
    if (settings.showModel) {
        // ShowModel answers 1 for a model already shown: it is shown from the record's flag.
        settings.showModel = modelWasShown ? 1 : 0;
        if (!modelWasShown) ShowModel(true);
        if (modelButton) modelButton->SetDown(settings.showModel != 0);
    } else if (modelWasShown) {
        // The read has set the flag to 0 though the model is still up; it goes back to 1 so that
        // ShowModel(false) finds a model to take down.
        settings.showModel = 1;
        ShowModel(false);
        if (modelButton) modelButton->SetDown(false);
    }
    if (!frames.spectrum.empty() && spectrumBuffers[spectrumCurrent]) {
        std::copy(frames.spectrum.begin(), frames.spectrum.end(), spectrumBuffers[spectrumCurrent]);
        spectrumFill[spectrumCurrent] = int(frames.spectrum.size());
        SwapBuffers(0);
    }
}

TonelensDisplay::HRESULT TonelensDisplay::SaveState(TaggedFile* record) {
    if (!record) return -1;
    surface.LockDC();
    WriteState(record);
    surface.UnlockDC();
    return StickyError(*record);
}

// ReadState only sets the axis numbers; the four setters, the layout and the repaint then bring
// the display in line with them. A null record answers -1.
TonelensDisplay::HRESULT TonelensDisplay::RestoreState(TaggedFile* record) {
    if (!record) return -1;
    surface.LockDC();
    ReadState(record);
    SetTimeWindow(timeAxis.maximum);
    SetAmplitudeRange(amplitudeAxis.maximum);
    SetFrequencyMax(frequencyAxis.maximum);
    SetMagnitudeMax(magnitudeAxis.maximum);
    Rect area = displayRect;
    SetRect(&area);
    Invalidate(displayRect);
    surface.UnlockDC();
    return StickyError(*record);
}

// Edits a type's defaults held in a record: read over fresh defaults, dialog, write back.
// Cancelling answers 4 before the record is cleared or written.
TonelensDisplay::HRESULT TonelensDisplay::EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) {
    if (!record) return 4;
    SetDefaults();
    services = substitute;
    ReadState(record);
    if (EditSettings(kPreferencesPage) != 0) return 4;
    // Cleared only after OK, so the old fields do not remain beside the new ones.
    record->Clear();
    WriteState(record);
    return 0;
}
