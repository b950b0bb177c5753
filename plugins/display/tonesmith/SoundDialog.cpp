// Tonesmith's settings dialog: three pages (general, controls, keyboard) in a tab control over a copy
// of the settings; OK hands the copy back and the display rebuilds its controls for it.
#include <algorithm>
#include <memory>

#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "display/DisplayBase.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"

namespace gui = platform::gui;

namespace {
// One dialog at a time: the display whose dialog is open and the values it edits.
Sound* dialogDisplay = nullptr;
// Filled from the display's settings just before the dialog opens and copied back only after OK,
// so Cancel needs no undo. The pages read and write this copy and never the display's own
// settings.
SoundSettings dialogValues;

// Indexed by page position, not by resource number: position 0 is 332, 1 is 333 and 2 is 331. The
// help table below and the switches in Load and Store use the same positions, so a reordering has
// to change all of them together.
constexpr int kSoundPages[3] = {332, 333, 331};
constexpr int kSoundPageHelp[3] = {2030, 1037, 1036};
// The button at position i stands for octave i + 1, so 229 is octave 1 and 233 is octave 5.
constexpr int kOctaveRadios[5] = {229, 230, 231, 232, 233};

class SoundPage final : public display_tabs::TabPage {
public:
    SoundPage(platform::modules::DialogTemplate tpl, const platform::modules::Module* module, int index)
        : TabPage(std::move(tpl), module, nullptr, kSoundPageHelp[index]), index_(index) {}

private:
    // Fills the controls from dialogValues, so a page shows what was edited earlier in the same
    // dialog. It also points the display's help at this page, which is the topic the help button
    // then opens.
    void Load() override {
        if (dialogDisplay) dialogDisplay->SetHelpTopic(kSoundPageHelp[index_]);
        const SoundSettings& s = dialogValues;
        switch (index_) {
            case 0: {
                Check(225, s.mode == Sound::kSynthesizer), Check(226, s.mode == Sound::kKeyboard);
                WString count;
                count.Format(u"%d", s.voiceCount);
                Text(224, count);
                voices_ = s.voiceCount;
                // Store does not read control 224, so this callback is the one place where an
                // edited voice count reaches dialogValues. The field works on a double, hence the
                // detour through voices_ and the conversion back to int.
                AddNumberField({.id = 224, .value = &voices_, .low = 1, .high = 4, .whole = true, .taken = [this] {
                                    dialogValues.voiceCount = int(voices_);
                                }});
                Check(216, s.view == Sound::kSpectrumView), Check(214, s.view == Sound::kTimeView);
                Check(215, s.view == Sound::kDistanceView);
                Check(212, s.showXAxis), Check(213, s.showRangeButtons), Check(218, s.autoRange);
                Check(217, s.axisDrag);
                break;
            }
            case 1:
                Check(209, s.showShapeButtons), Check(205, s.showFrequencyPanel), Check(227, s.showStepButtons);
                Check(228, s.showOctaveButtons), Check(219, s.showFrequencyHandle);
                Check(220, s.showAmplitudeHandle), Check(221, s.showPhaseHandle);
                break;
            case 2: {
                Check(204, s.holdKeys);
                // A base octave outside 1 to 5 is shown as 3, so that one radio button is checked.
                // With a stored 7, for example, button 231 is checked, and the next command on
                // this page makes 3 the stored value.
                const int shown = s.baseOctave >= 1 && s.baseOctave <= 5 ? s.baseOctave : 3;
                for (int i = 0; i < 5; ++i) Check(kOctaveRadios[i], shown == i + 1);
                break;
            }
        }
    }

    // Every command takes the whole page back, so the values survive a change of tab.
    void Store(int id, uint32_t) override {
        SoundSettings& s = dialogValues;
        switch (index_) {
            case 0: {
                s.mode = On(226) ? Sound::kKeyboard : Sound::kSynthesizer;
                // The time view is the fallback when neither 216 nor 215 is checked, so the view
                // gets a valid value in every case.
                s.view = On(216) ? Sound::kSpectrumView : On(215) ? Sound::kDistanceView : Sound::kTimeView;
                s.showXAxis = On(212), s.showRangeButtons = On(213), s.autoRange = On(218), s.axisDrag = On(217);
                break;
            }
            case 1:
                s.showShapeButtons = On(209), s.showFrequencyPanel = On(205), s.showStepButtons = On(227);
                s.showOctaveButtons = On(228), s.showFrequencyHandle = On(219);
                s.showAmplitudeHandle = On(220), s.showPhaseHandle = On(221);
                break;
            case 2:
                s.holdKeys = On(204);
                // With no radio button checked the previous octave is kept.
                for (int i = 0; i < 5; ++i)
                    if (On(kOctaveRadios[i])) s.baseOctave = i + 1;
                break;
        }
        // Button 202 is the help button named in the dialog layout. The page's values are taken
        // first, then the topic set by Load is shown.
        if (id == 202 && dialogDisplay) dialogDisplay->ShowHelpTopic();
    }

    int index_;

    double voices_ = 1;  // the voice count as its field holds it
};

// No input chooser: the display-wide pages only.
constexpr display_tabs::TabbedDialogLayout kSoundDialogLayout{203, 0, 0, 202, kSoundPages, 3, 0x7};

// Hosts the three pages with the input chooser hidden. Accepted has nothing to do because the
// pages put their values in dialogValues while the user works, and RunSettingsDialog copies them
// after DoModal returns.
class SoundSettingsDialog final : public display_tabs::TabbedDialog {
public:
    SoundSettingsDialog(const platform::modules::Module* module, int page)
        : TabbedDialog(module, 334, kSoundDialogLayout), start_(page) {}

    bool OnInitDialog() override {
        HideChooser();
        StartPages(start_, false);
        return true;
    }

private:
    std::unique_ptr<display_tabs::TabPage> MakePage(int index, const platform::modules::DialogTemplate& tpl) override {
        return std::make_unique<SoundPage>(tpl, TemplateModule(), index);
    }
    void InputChosen(int) override {}
    void ShowHelp() override {
        if (dialogDisplay) dialogDisplay->ShowHelpTopic();
    }
    void Accepted(int, bool) override {}

    int start_ = 0;
};
}  // namespace

// Runs the dialog modally on a copy of the settings. After OK it notes what changed, removes the
// controls, takes the new values and builds the controls again, then restores button states, range
// and keys to match.
int Sound::RunSettingsDialog(int startPage) {
    // kPreferencesPage is 99 and no page position, so the dialog opens on page 0 instead. In this
    // case it also has no owner window, and the values are stored without touching controls or
    // sound.
    const bool preferences = startPage == kPreferencesPage;
    dialogDisplay = this;
    dialogValues = settings;
    SoundSettingsDialog dialog(DisplayBase::LanguageModule(), preferences ? 0 : startPage);
    const intptr_t answer = dialog.DoModal(preferences ? nullptr : surface.window);
    // Load, Store and ShowHelp test this pointer before they use the display. The next line puts
    // back the display's own help topic after OK and Cancel alike, since Load had replaced it with
    // a page's topic.
    dialogDisplay = nullptr;
    SetHelpTopic(2040);
    if (answer != gui::IDOK) return 4;
    if (preferences) {
        settings = dialogValues;
        return 0;
    }

    // The differences must be worked out before settings is overwritten further down, because the
    // later steps depend on them.
    const SoundSettings before = settings;
    const bool viewChanged = dialogValues.view != before.view;
    const bool countChanged = dialogValues.voiceCount != before.voiceCount;
    const bool modeChanged = dialogValues.mode != before.mode;
    const bool holdChanged = dialogValues.holdKeys != before.holdKeys;
    surface.LockDC();
    const bool playing = generator.IsPlaying();
    DestroyControls();
    ClearControlTable();
    // The dialog's values; what the display keeps for itself (the keys sounding, the last key) stays.
    settings = dialogValues;
    // A change of mode applies the voice count again even when the number is the same. Going from
    // the time view to the distance view with three voices in both skips this call.
    if (countChanged || modeChanged || (viewChanged && settings.view == kSpectrumView && settings.voiceCount == 1))
        SetVoiceCount(settings.voiceCount);
    if (!CreateControls()) SetUpControls();
    // The remade buttons need their pressed state again. The clamp keeps the entry within the four
    // select buttons, and a rangeIndex outside 0 to 3 presses no range button.
    if (ImageButton* b = Button(kSelect + std::clamp(settings.selectedVoice, 0, 3))) b->SetDown(true);
    if (rangeIndex >= 0 && rangeIndex < 4)
        if (ImageButton* b = Button(kRange + rangeIndex)) b->SetDown(true);
    // The remade play button shows whether the sound goes on.
    if (ImageButton* b = Button(kPlay)) b->SetDown(playing);
    if (modeChanged && settings.mode == kSynthesizer)
        for (int v = 0; v < settings.voiceCount; ++v) generator.SetVoiceOn(v, true);
    if (viewChanged) {
        for (int e = kFrequencyHandle; e <= kPhaseHandle; ++e)
            if (ImageControl* c = Control(e)) c->Hide();
        ConvertRangeForView();
    }
    // A new mode or a new hold setting silences the keyboard; otherwise the keys that sound carry
    // on and are marked again. The 2000 Hz range is set after ConvertRangeForView and so replaces
    // the range that call chose.
    if (settings.mode == kKeyboard) {
        if (modeChanged || holdChanged)
            ReleaseAllKeys();
        else
            ShowSoundingKeys();
        if ((modeChanged || viewChanged) && settings.view == kSpectrumView) SetFrequencyRange(2000);
    }
    RefreshControls();
    surface.UnlockDC();
    return 0;
}
