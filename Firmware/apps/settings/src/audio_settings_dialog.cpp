// The audio settings dialog: every change goes into the device settings and the sound output at once, so
// the user hears it while the dialog is open; Restore puts the six values back after Cancel.
#include <cstdint>
#include <vector>

#include "fw/apps/choice_lists.h"
#include "fw/apps/settings.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/settings.h"

namespace fw {

namespace {
constexpr uint16_t kAudioListId = 2;
constexpr uint16_t kAudioStepOptions = 139, kAudioChoiceOptions = 0, kAudioRowStyle = 1;
// The settings fields behind the six values, in the dialog's order.
int32_t DeviceSettings::*const kFields[AudioSettingsDialog::kValueCount] = {
    &DeviceSettings::audioSampleRate, &DeviceSettings::audioBits,  &DeviceSettings::inputGain,
    &DeviceSettings::outputVolume,    &DeviceSettings::audioRoute, &DeviceSettings::audioMono};

// The texts a dialog's lists point at while it lives.
struct AudioTexts {
    WString rates[3], bits[2];
};
AudioTexts g_texts;

}  // namespace

AudioSettingsDialog::AudioSettingsDialog(const char16_t* title) : FormDialog(title, kAudioListId) {}

bool AudioSettingsDialog::OnCreate() {
    generator = CurrentSignalGenerator();
    const DeviceSettings& s = Settings();
    for (int i = 0; i < kValueCount; ++i) working[i] = saved[i] = s.*kFields[i];
    AddList(2);

    const char16_t* hz = GetUiText(texts::kTextHz);
    g_texts.rates[0].Format(u"8000%s", hz);
    g_texts.rates[1].Format(u"22050%s", hz);
    g_texts.rates[2].Format(u"44100%s", hz);
    g_texts.bits[0].Format(u"8 %s", GetUiText(texts::kTextBits));
    g_texts.bits[1].Format(u"16 %s", GetUiText(texts::kTextBits));
    const std::vector<FormChoice> lists[kValueCount] = {
        {{g_texts.rates[0].c_str(), 0, 8000},
         {g_texts.rates[1].c_str(), 0, 22050},
         {g_texts.rates[2].c_str(), 0, 44100},
         {}},
        {{g_texts.bits[0].c_str(), 0, 8}, {g_texts.bits[1].c_str(), 0, 16}, {}},
        TenthSteps(texts::kTextAutomatic, texts::kTextMax596),
        TenthSteps(texts::kTextLow481, texts::kTextFull),
        // The power amplifier's route (3) is not offered here.
        {{GetUiText(texts::kTextHeadphones), 0, 0},
         {GetUiText(texts::kTextInternalSpeaker), 0, 1},
         {GetUiText(texts::kTextExternalSpeaker), 0, 2},
         {}},
        {{GetUiText(texts::kTextStereo), 0, 0}, {GetUiText(texts::kTextMono), 0, 1}, {}},
    };
    constexpr unsigned kLabels[kValueCount] = {texts::kTextSampleRate,     texts::kTextBitsPerSample,
                                               texts::kTextMicInputVolume, texts::kTextSpeakerVolume,
                                               texts::kTextOutputDevice,   texts::kTextSpeakerConfiguration};
    for (int i = 0; i < kValueCount; ++i) {
        auto* row = new FormItem(uint16_t(i), GetUiText(kLabels[i]), 0,
                                 i < kRoute ? kAudioStepOptions : kAudioChoiceOptions, kAudioRowStyle);
        row->BindInteger(&working[i], lists[i].data(), 0, 0, 1, false);
        list->AddItem(row);
    }
    return PopupWindow::OnCreate();
}

void AudioSettingsDialog::OnFormItemChanged(uint16_t id) {
    if (!generator || id >= kValueCount) return;
    DeviceSettings& s = Settings();
    auto refresh = [this](uint16_t row) {
        if (FormItem* item = list->FindItem(row)) item->Refresh(true);
    };
    switch (id) {
        case kRate:
        case kBits:
        case kGain: s.*kFields[id] = working[id]; break;
        case kVolume:
            s.outputVolume = working[kVolume];
            generator->SetVolume(working[kVolume]);
            break;
        case kRoute: {
            s.audioRoute = working[kRoute];
            const bool ok = generator->SetOutputRoute(working[kRoute]);
            if (!ok) working[kRoute] = generator->route();
            // The route decides the speakers: the internal one is always mono.
            working[kMono] = generator->mono();
            if (working[kMono] != s.audioMono) {
                s.audioMono = working[kMono];
                refresh(kMono);
            }
            if (!ok) refresh(kRoute);
            break;
        }
        case kMono:
            s.audioMono = working[kMono];
            if (!generator->SetMono(working[kMono])) {
                // The refused request stays in the settings; the row shows what the output does.
                working[kMono] = generator->mono();
                refresh(kMono);
            }
            break;
        default: break;
    }
}

void AudioSettingsDialog::Restore() {
    DeviceSettings& s = Settings();
    s.audioSampleRate = saved[kRate];
    s.audioBits = saved[kBits];
    s.inputGain = saved[kGain];
    if (saved[kVolume] != s.outputVolume) {
        s.outputVolume = saved[kVolume];
        if (generator) generator->SetVolume(saved[kVolume]);
    }
    if (saved[kRoute] != s.audioRoute) {
        s.audioRoute = saved[kRoute];
        if (generator) generator->SetOutputRoute(saved[kRoute]);
    }
    if (saved[kMono] != s.audioMono) {
        s.audioMono = saved[kMono];
        if (generator) generator->SetMono(saved[kMono]);
    }
}

}  // namespace fw
