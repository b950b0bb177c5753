// Tags and order of Tonesmith's saved state, and the checks its reader applies: the record comes from a
// file, so a value outside its range is treated as missing, never applied.
#include "TonesmithSavedState.h"

#include <cmath>
#include <memory>

#include "base/TaggedFile.h"

namespace {
void ReadFlag(TaggedFile& r, uint16_t tag, bool& to) {
    bool v = false;
    if (r.ReadBool(tag, &v) == 0) to = v;
}
void ReadBounded(TaggedFile& r, uint16_t tag, int& to, int low, int high) {
    int32_t v = 0;
    if (r.ReadInt(tag, &v) == 0 && v >= low && v <= high) to = v;
}
void ReadFinite(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v)) to = v;
}
void ReadPositive(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v) && v > 0) to = v;
}
// A stored error code other than "missing" is sticky; readers go on with the next tag regardless.
void ForgetMissing(TaggedFile& r) {
    if (!TaggedFile::IsSticky(r.GetError())) r.SetError(0);
}
}  // namespace

int WriteSoundSettings(TaggedFile& r, const SoundSettings& s, const SoundRanges& ranges) {
    r.WriteInt(501, s.mode);
    r.WriteInt(502, s.selectedVoice);
    r.WriteInt(503, s.voiceCount);
    r.WriteBool(504, s.autoRange);
    r.WriteBool(505, s.axisDrag);
    r.WriteInt(506, s.view);
    r.WriteDouble(507, s.speedOfSound);
    r.WriteBool(512, s.showXAxis);
    r.WriteBool(513, s.showRangeButtons);
    r.WriteBool(508, s.soundOn);
    r.WriteDouble(509, ranges.time);
    r.WriteDouble(510, ranges.frequency);
    r.WriteDouble(511, ranges.distance);
    const bool flags[9] = {s.showShapeButtons,    s.showSelectButtons,   s.showOnOffButtons,
                           s.showFrequencyPanel,  s.showStepButtons,     s.showOctaveButtons,
                           s.showFrequencyHandle, s.showAmplitudeHandle, s.showPhaseHandle};
    for (int i = 0; i < 9; ++i) r.WriteBool(uint16_t(1502 + i), flags[i]);
    r.WriteBool(2001, s.holdKeys);
    r.WriteInt(2008, s.baseOctave);
    return r.GetError();
}

void ReadSoundSettings(TaggedFile& r, SoundSettings& s, SoundRanges& ranges) {
    ReadBounded(r, 501, s.mode, 0, 1);
    ReadBounded(r, 502, s.selectedVoice, 0, 3);
    ReadBounded(r, 503, s.voiceCount, 1, 4);
    ReadFlag(r, 504, s.autoRange);
    ReadFlag(r, 505, s.axisDrag);
    ReadBounded(r, 506, s.view, 0, 2);
    ReadPositive(r, 507, s.speedOfSound);
    ReadFlag(r, 512, s.showXAxis);
    ReadFlag(r, 513, s.showRangeButtons);
    ReadFlag(r, 508, s.soundOn);
    ReadPositive(r, 509, ranges.time);
    ReadPositive(r, 510, ranges.frequency);
    ReadPositive(r, 511, ranges.distance);
    bool* flags[9] = {&s.showShapeButtons,    &s.showSelectButtons,   &s.showOnOffButtons,
                      &s.showFrequencyPanel,  &s.showStepButtons,     &s.showOctaveButtons,
                      &s.showFrequencyHandle, &s.showAmplitudeHandle, &s.showPhaseHandle};
    for (int i = 0; i < 9; ++i) ReadFlag(r, uint16_t(1502 + i), *flags[i]);
    ReadFlag(r, 2001, s.holdKeys);
    ReadBounded(r, 2008, s.baseOctave, 1, 5);
    ForgetMissing(r);
}

bool WriteSoundVoice(TaggedFile& r, int mode, const SoundVoiceRecord& v) {
    TaggedFile child;
    if (child.Create(0, true) != 0) return false;
    if (mode == 1) {
        child.WriteInt(2005, v.key.row);
        child.WriteInt(2006, v.key.key);
        child.WriteInt(2007, v.key.voice);
    } else {
        child.WriteDouble(1001, v.frequency);
        child.WriteDouble(1002, v.amplitude);
        child.WriteDouble(1003, v.phase);
        child.WriteBool(1004, v.on);
    }
    r.WriteRecord(kTonesmithTagVoice, child);
    return true;
}

bool ReadSoundVoice(TaggedFile& r, int occurrence, int mode, SoundVoiceRecord& v) {
    TaggedFile* raw = nullptr;
    if (r.ReadRecord(kTonesmithTagVoice, &raw, occurrence) != 0 || !raw) {
        ForgetMissing(r);
        return false;
    }
    std::unique_ptr<TaggedFile> child(raw);
    if (mode == 1) {
        int row = 99, key = 99;
        ReadBounded(*child, 2005, row, 0, 2);
        ReadBounded(*child, 2006, key, 0, 11);
        // A key is sounding only with both its row and its place.
        if (row == 99 || key == 99) row = key = 99;
        v.key.row = row;
        v.key.key = key;
        ReadBounded(*child, 2007, v.key.voice, 0, 3);
    } else {
        ReadFinite(*child, 1001, v.frequency);
        ReadFinite(*child, 1002, v.amplitude);
        ReadFinite(*child, 1003, v.phase);
        ReadFlag(*child, 1004, v.on);
    }
    return true;
}
