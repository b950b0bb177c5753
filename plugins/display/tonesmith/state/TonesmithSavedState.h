// Tonesmith's settings record and its saved state: the settings fields and the three ranges under their
// tags, one nested record per voice (the voice in synthesizer mode, the sounding key in keyboard mode)
// and the checks applied when reading. Window-free, so that the reader can be fuzzed on its own.
#pragma once
#include <cstdint>

class TaggedFile;

inline constexpr uint16_t kTonesmithTagVoice = 1000;

// Everything the user sets, copied whole into the settings dialog and back.
struct SoundSettings {
    struct KeyVoice {
        int row = 99, key = 99, voice = 0;
    };
    bool holdKeys = false;
    int baseOctave = 3;
    int lastRow = 99, lastKey = 99;
    KeyVoice keyVoices[4];
    bool showShapeButtons = false;
    bool showSelectButtons = true;
    bool showOnOffButtons = true;
    bool showFrequencyPanel = false;
    bool showStepButtons = true;
    bool showOctaveButtons = true;
    bool showFrequencyHandle = true;
    bool showAmplitudeHandle = true;
    bool showPhaseHandle = false;
    int mode = 0;  // 0 synthesizer, 1 keyboard
    bool soundOn = false;
    int selectedVoice = 0;
    int voiceCount = 1;
    bool autoRange = true;
    bool axisDrag = false;
    int view = 1;  // 0 spectrum, 1 time, 2 distance
    double speedOfSound = 344.0;
    bool showVoicePanel = true;
    bool showXAxis = true;
    bool showRangeButtons = true;
};

// The ranges of the three horizontal axes (their maxima).
struct SoundRanges {
    double time = 0.01, frequency = 10000, distance = 10;
};
// One voice record: the voice (synthesizer mode) or the key it sounds (keyboard mode).
struct SoundVoiceRecord {
    double frequency = 0, amplitude = 0, phase = 0;
    bool on = false;
    SoundSettings::KeyVoice key;
};

// Writes the settings and ranges in their order; the record's error code.
int WriteSoundSettings(TaggedFile& record, const SoundSettings& s, const SoundRanges& ranges);
// Reads the settings over `s` and `ranges`: missing tags keep what is there, and so do values outside
// their range (view 0..2, mode 0..1, base octave 1..5, ranges and the speed of sound finite and positive).
void ReadSoundSettings(TaggedFile& record, SoundSettings& s, SoundRanges& ranges);
// Writes one voice record under tag 1000 (1001..1004 or, in keyboard mode, 2005..2007); false when the
// nested record could not be made.
bool WriteSoundVoice(TaggedFile& record, int mode, const SoundVoiceRecord& voice);
// Reads voice record `occurrence` (1..4) over `voice` (fields missing or out of range keep what is there;
// keys outside 0..2 / 0..11 read as free); false when there is none.
bool ReadSoundVoice(TaggedFile& record, int occurrence, int mode, SoundVoiceRecord& voice);
