// Tags and order of Tonesmith's saved state, and the checks its reader applies: the record comes from a
// file, so a value outside its range is treated as missing, never applied.
#include "TonesmithSavedState.h"

#include <memory>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

// Tags, not positions, tie this writer to ReadSoundSettings, so a number changed here must change
// there too. Results of the single writes are not looked at; the record's error code is taken
// once, at the end.
int WriteSoundSettings(TaggedFile& r, const SoundSettings& s, const SoundRanges& ranges) {
    WriteSavedFields(
        r, {SavedOut(501, s.mode), SavedOut(502, s.selectedVoice), SavedOut(503, s.voiceCount),
            SavedOut(504, s.autoRange), SavedOut(505, s.axisDrag), SavedOut(506, s.view), SavedOut(507, s.speedOfSound),
            SavedOut(512, s.showXAxis), SavedOut(513, s.showRangeButtons), SavedOut(508, s.soundOn)});
    // One starting tag for three values: the reader looks for time at 509, frequency at 510 and
    // distance at 511, so their order here matters.
    WriteSavedDoubles(r, 509, {ranges.time, ranges.frequency, ranges.distance});
    // The nine flags take 1502 to 1510 by position and must stay in the same order as the reader's
    // flags array, or saved switches would come back swapped.
    WriteSavedFlags(
        r, 1502,
        {s.showShapeButtons, s.showSelectButtons, s.showOnOffButtons, s.showFrequencyPanel, s.showStepButtons,
         s.showOctaveButtons, s.showFrequencyHandle, s.showAmplitudeHandle, s.showPhaseHandle});
    WriteSavedFields(r, {SavedOut(2001, s.holdKeys), SavedOut(2008, s.baseOctave)});
    return r.GetError();
}

void ReadSoundSettings(TaggedFile& r, SoundSettings& s, SoundRanges& ranges) {
    constexpr SavedCheck kPositive = SavedCheck::kPositive;
    ReadSavedFields(
        r, {SavedIn(501, &s.mode, 0, 1), SavedIn(502, &s.selectedVoice, 0, 3), SavedIn(503, &s.voiceCount, 1, 4),
            SavedIn(504, &s.autoRange), SavedIn(505, &s.axisDrag), SavedIn(506, &s.view, 0, 2),
            SavedIn(507, &s.speedOfSound, kPositive), SavedIn(512, &s.showXAxis), SavedIn(513, &s.showRangeButtons),
            SavedIn(508, &s.soundOn), SavedIn(509, &ranges.time, kPositive), SavedIn(510, &ranges.frequency, kPositive),
            SavedIn(511, &ranges.distance, kPositive)});
    bool* flags[9] = {&s.showShapeButtons,    &s.showSelectButtons,   &s.showOnOffButtons,
                      &s.showFrequencyPanel,  &s.showStepButtons,     &s.showOctaveButtons,
                      &s.showFrequencyHandle, &s.showAmplitudeHandle, &s.showPhaseHandle};
    // Tag and slot advance together: i = 3 reads 1505 into showFrequencyPanel.
    for (int i = 0; i < 9; ++i) ReadSavedFlag(r, uint16_t(1502 + i), *flags[i]);
    ReadSavedFields(r, {SavedIn(2001, &s.holdKeys), SavedIn(2008, &s.baseOctave, 1, 5)});
    ClearSoftReadError(r);
}

// The mode is not stored in the nested record, so ReadSoundVoice must be given the same one. A
// free key is written as 99, which the reader's range check turns down, leaving it free.
bool WriteSoundVoice(TaggedFile& r, int mode, const SoundVoiceRecord& v) {
    TaggedFile child;
    if (child.Create(0, true) != 0) return false;
    if (mode == 1)
        WriteSavedFields(child, {SavedOut(2005, v.key.row), SavedOut(2006, v.key.key), SavedOut(2007, v.key.voice)});
    else
        WriteSavedFields(child, {SavedOut(1001, v.frequency), SavedOut(1002, v.amplitude), SavedOut(1003, v.phase),
                                 SavedOut(1004, v.on)});
    r.WriteRecord(kTonesmithTagVoice, child);
    return true;
}

bool ReadSoundVoice(TaggedFile& r, int occurrence, int mode, SoundVoiceRecord& v) {
    TaggedFile* raw = nullptr;
    if (r.ReadRecord(kTonesmithTagVoice, &raw, occurrence) != 0 || !raw) {
        ClearSoftReadError(r);
        return false;
    }
    // ReadRecord hands over a raw pointer; holding it here frees the nested record on return.
    std::unique_ptr<TaggedFile> child(raw);
    if (mode == 1) {
        // Starting from 99 rather than from v.key makes a missing or refused value read as free.
        // With row 1 and key 12, the key fails 0..11 and stays 99, so the row is dropped too.
        int row = 99, key = 99;
        ReadSavedInt(*child, 2005, row, 0, 2);
        ReadSavedInt(*child, 2006, key, 0, 11);
        // A key is sounding only with both its row and its place.
        if (row == 99 || key == 99) row = key = 99;
        v.key.row = row;
        v.key.key = key;
        ReadSavedInt(*child, 2007, v.key.voice, 0, 3);
    } else {
        ReadSavedFields(*child, {SavedIn(1001, &v.frequency), SavedIn(1002, &v.amplitude), SavedIn(1003, &v.phase),
                                 SavedIn(1004, &v.on)});
    }
    return true;
}
