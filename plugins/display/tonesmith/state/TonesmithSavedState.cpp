// Tags and order of Tonesmith's saved state, and the checks its reader applies: the record comes from a
// file, so a value outside its range is treated as missing, never applied.
#include "TonesmithSavedState.h"

#include <memory>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteSoundSettings(TaggedFile& r, const SoundSettings& s, const SoundRanges& ranges) {
    WriteSavedFields(r, {{501, s.mode},
                         {502, s.selectedVoice},
                         {503, s.voiceCount},
                         {504, s.autoRange},
                         {505, s.axisDrag},
                         {506, s.view},
                         {507, s.speedOfSound},
                         {512, s.showXAxis},
                         {513, s.showRangeButtons},
                         {508, s.soundOn}});
    WriteSavedDoubles(r, 509, {ranges.time, ranges.frequency, ranges.distance});
    WriteSavedFlags(
        r, 1502,
        {s.showShapeButtons, s.showSelectButtons, s.showOnOffButtons, s.showFrequencyPanel, s.showStepButtons,
         s.showOctaveButtons, s.showFrequencyHandle, s.showAmplitudeHandle, s.showPhaseHandle});
    WriteSavedFields(r, {{2001, s.holdKeys}, {2008, s.baseOctave}});
    return r.GetError();
}

void ReadSoundSettings(TaggedFile& r, SoundSettings& s, SoundRanges& ranges) {
    constexpr SavedCheck kPositive = SavedCheck::kPositive;
    ReadSavedFields(r, {{501, &s.mode, 0, 1},
                        {502, &s.selectedVoice, 0, 3},
                        {503, &s.voiceCount, 1, 4},
                        {504, &s.autoRange},
                        {505, &s.axisDrag},
                        {506, &s.view, 0, 2},
                        {507, &s.speedOfSound, kPositive},
                        {512, &s.showXAxis},
                        {513, &s.showRangeButtons},
                        {508, &s.soundOn},
                        {509, &ranges.time, kPositive},
                        {510, &ranges.frequency, kPositive},
                        {511, &ranges.distance, kPositive}});
    bool* flags[9] = {&s.showShapeButtons,    &s.showSelectButtons,   &s.showOnOffButtons,
                      &s.showFrequencyPanel,  &s.showStepButtons,     &s.showOctaveButtons,
                      &s.showFrequencyHandle, &s.showAmplitudeHandle, &s.showPhaseHandle};
    for (int i = 0; i < 9; ++i) ReadSavedFlag(r, uint16_t(1502 + i), *flags[i]);
    ReadSavedFields(r, {{2001, &s.holdKeys}, {2008, &s.baseOctave, 1, 5}});
    ClearSoftReadError(r);
}

bool WriteSoundVoice(TaggedFile& r, int mode, const SoundVoiceRecord& v) {
    TaggedFile child;
    if (child.Create(0, true) != 0) return false;
    if (mode == 1)
        WriteSavedFields(child, {{2005, v.key.row}, {2006, v.key.key}, {2007, v.key.voice}});
    else
        WriteSavedFields(child, {{1001, v.frequency}, {1002, v.amplitude}, {1003, v.phase}, {1004, v.on}});
    r.WriteRecord(kTonesmithTagVoice, child);
    return true;
}

bool ReadSoundVoice(TaggedFile& r, int occurrence, int mode, SoundVoiceRecord& v) {
    TaggedFile* raw = nullptr;
    if (r.ReadRecord(kTonesmithTagVoice, &raw, occurrence) != 0 || !raw) {
        ClearSoftReadError(r);
        return false;
    }
    std::unique_ptr<TaggedFile> child(raw);
    if (mode == 1) {
        int row = 99, key = 99;
        ReadSavedInt(*child, 2005, row, 0, 2);
        ReadSavedInt(*child, 2006, key, 0, 11);
        // A key is sounding only with both its row and its place.
        if (row == 99 || key == 99) row = key = 99;
        v.key.row = row;
        v.key.key = key;
        ReadSavedInt(*child, 2007, v.key.voice, 0, 3);
    } else {
        ReadSavedFields(*child, {{1001, &v.frequency}, {1002, &v.amplitude}, {1003, &v.phase}, {1004, &v.on}});
    }
    return true;
}
