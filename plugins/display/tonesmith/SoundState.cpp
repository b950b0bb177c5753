// Tonesmith's saved state and preferences: the settings with the three ranges, then one record per
// voice; a restore builds the controls for the settings read and gives the voices back.
#include "SoundDisplay.h"
#include "base/TaggedFile.h"

namespace {
int Result(TaggedFile& record) {
    const int error = record.GetError();
    return TaggedFile::IsSticky(error) ? error : 0;
}
}  // namespace

Sound::HRESULT Sound::SaveState(TaggedFile* record) {
    if (!record) return -1;
    WriteSoundSettings(*record, settings, {timeAxis.maximum, frequencyAxis.maximum, distanceAxis.maximum});
    for (int i = 0; i < 4; ++i) {
        SoundVoiceRecord v;
        if (settings.mode == kKeyboard) {
            v.key = settings.keyVoices[i];
        } else {
            v.frequency = generator.GetFrequency(i);
            v.amplitude = generator.GetAmplitude(i);
            v.phase = generator.GetPhase(i);
            v.on = generator.IsVoiceOn(i);
        }
        if (!WriteSoundVoice(*record, settings.mode, v)) break;
    }
    return Result(*record);
}

Sound::HRESULT Sound::RestoreState(TaggedFile* record) {
    if (!record) return -1;
    DestroyControls();
    ClearControlTable();
    ReleaseAllKeys();
    surface.LockDC();
    SoundRanges ranges{timeAxis.maximum, frequencyAxis.maximum, distanceAxis.maximum};
    ReadSoundSettings(*record, settings, ranges);
    SetVoiceCount(settings.voiceCount);
    if (!CreateControls()) SetUpControls();
    // The voices: every voice the generator has (it holds four whatever the count shown); in keyboard
    // mode the keys that sounded are pressed again, each given a voice anew.
    const int count = generator.GetVoiceCount();
    if (settings.mode == kSynthesizer) generator.SetVoiceCount(ToneGenerator::kVoices);
    SoundVoiceRecord v;
    for (int b = 0; b < 4; ++b) {
        if (!ReadSoundVoice(*record, b + 1, settings.mode, v)) break;
        if (settings.mode == kKeyboard) {
            if (v.key.key != kNoKey) {
                PressKey(v.key.row, v.key.key);
                if (ImageButton* k = Key(v.key.row, v.key.key)) k->SetDown(true);
            }
        } else {
            generator.SetFrequency(b, v.frequency);
            generator.SetAmplitude(b, v.amplitude);
            generator.SetPhase(b, v.phase);
            generator.SetVoiceOn(b, v.on);
        }
    }
    generator.SetVoiceCount(count);
    // The ranges come back as saved: not snapped to the range tables (a converted or dragged range is
    // kept), the shown view's last so that its axis is the current one.
    const bool autoRange = settings.autoRange;
    settings.autoRange = false;
    const int shown = settings.view == kSpectrumView ? 0 : settings.view == kTimeView ? 1 : 2;
    const auto apply = [&](int axis) {
        if (axis == 0)
            SetFrequencyRange(ranges.frequency);
        else if (axis == 1)
            SetTimeRange(ranges.time);
        else
            SetDistanceRange(ranges.distance);
    };
    for (int axis = 0; axis < 3; ++axis)
        if (axis != shown) apply(axis);
    apply(shown);
    settings.autoRange = autoRange;
    UpdateAmplitudeAxes();
    RefreshControls();
    surface.UnlockDC();
    return Result(*record);
}

// The defaults of new displays: the settings alone, edited in the settings dialog without a display.
Sound::HRESULT Sound::EditPreferences(TaggedFile* record, IZarvoDisplayServices* given) {
    SetDefaults();
    services = given;
    SoundRanges ranges;
    if (record) ReadSoundSettings(*record, settings, ranges);
    timeAxis.maximum = ranges.time, frequencyAxis.maximum = ranges.frequency, distanceAxis.maximum = ranges.distance;
    if (RunSettingsDialog(kPreferencesPage) != 0) return 4;
    if (!record) return 0;
    record->Clear();
    WriteSoundSettings(*record, settings, {timeAxis.maximum, frequencyAxis.maximum, distanceAxis.maximum});
    return Result(*record);
}
