// Reads a Tonesmith saved state from arbitrary bytes (settings and the voice records in both modes) and
// checks that what the display would apply is within its ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TonesmithSavedState.h"
#include "base/TaggedFile.h"

namespace {
void Check(const SoundSettings& s, const SoundRanges& r) {
    if (s.mode < 0 || s.mode > 1 || s.view < 0 || s.view > 2 || s.baseOctave < 1 || s.baseOctave > 5) std::abort();
    if (s.voiceCount < 1 || s.voiceCount > 4 || s.selectedVoice < 0 || s.selectedVoice > 3) std::abort();
    for (double v : {s.speedOfSound, r.time, r.frequency, r.distance})
        if (!std::isfinite(v) || !(v > 0)) std::abort();
}
void CheckVoice(const SoundVoiceRecord& v) {
    for (double x : {v.frequency, v.amplitude, v.phase})
        if (!std::isfinite(x)) std::abort();
    const bool free = v.key.row == 99 && v.key.key == 99;
    if (!free && (v.key.row < 0 || v.key.row > 2 || v.key.key < 0 || v.key.key > 11)) std::abort();
    if (v.key.voice < 0 || v.key.voice > 3) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SoundSettings s;
    SoundRanges r;
    ReadSoundSettings(record, s, r);
    Check(s, r);
    for (int mode = 0; mode <= 1; ++mode) {
        SoundVoiceRecord v;
        for (int n = 1; n <= 4; ++n) {
            if (!ReadSoundVoice(record, n, mode, v)) break;
            CheckVoice(v);
        }
    }
    return 0;
}
