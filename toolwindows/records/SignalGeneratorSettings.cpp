// Item 12 of the experiment file: the signal generator's settings.
#include "toolwindows/SignalGeneratorSettings.h"

#include <cmath>

#include "base/TaggedFile.h"

namespace {

// These numbers are the field tags inside the record, so changing one makes the matching field of
// files already saved unreadable.
constexpr uint16_t kTagWaveform = 1, kTagFrequency = 2, kTagAmplitude = 3, kTagLevel = 4, kTagAutomatic = 5,
                   kTagAmplitudeStep = 6, kTagFrequencyStep = 7, kTagExpanded = 8;

int GeneratorRecordError(const TaggedFile& item) { return item.GetFileError(); }

// The number lands in a local first, so the caller's value changes only after the read has
// answered 0 and the number has proved finite.
void ReadFiniteDouble(TaggedFile& item, uint16_t tag, double& into) {
    double value = 0.0;
    if (item.ReadDouble(tag, &value) == 0 && std::isfinite(value)) into = value;
}

}  // namespace

int SignalStepIndex(const double* table, double value) {
    // The comparison is exact, which suits values written from the same table: 0.1 gives 2 in
    // either table, while 0.05 gives 0. Without the closing 0.0 the loop would run past the end.
    for (int i = 0; table[i] != 0.0; ++i)
        if (table[i] == value) return i;
    return 0;
}

double SignalStepValue(const double* table, int index) {
    if (index < 0) return table[0];
    // The length is not known here, so the walk checks the index: 7 in the frequency table meets
    // the closing 0.0 and yields 0.001.
    for (int i = 0; table[i] != 0.0; ++i)
        if (i == index) return table[i];
    return table[0];
}

int WriteSignalGeneratorItem(TaggedFile& item, const SignalGeneratorSettings& s) {
    item.WriteInt(kTagWaveform, s.waveform);
    item.WriteDouble(kTagFrequency, s.frequency);
    item.WriteDouble(kTagAmplitude, s.amplitude);
    item.WriteDouble(kTagLevel, s.level);
    // A step is stored as its value, not its index: index 3 is written as 1.0.
    item.WriteDouble(kTagAmplitudeStep, SignalStepValue(kAmplitudeSteps, s.amplitudeStepIndex));
    item.WriteDouble(kTagFrequencyStep, SignalStepValue(kFrequencySteps, s.frequencyStepIndex));
    item.WriteBool(kTagExpanded, s.expanded);
    item.WriteBool(kTagAutomatic, s.automatic);
    return GeneratorRecordError(item);
}

int ReadSignalGeneratorItem(TaggedFile& item, SignalGeneratorSettings& s) {
    // A record that did not open changes nothing.
    if (const int e = GeneratorRecordError(item)) return e;
    int32_t code = 0;
    if (item.ReadInt(kTagWaveform, &code) == 0 && code >= 0 && code <= kDcLevelWaveform) s.waveform = code;
    ReadFiniteDouble(item, kTagFrequency, s.frequency);
    ReadFiniteDouble(item, kTagAmplitude, s.amplitude);
    ReadFiniteDouble(item, kTagLevel, s.level);
    double step = 0.0;
    // Index 0 stands for a missing step, not the index held before.
    s.amplitudeStepIndex = item.ReadDouble(kTagAmplitudeStep, &step) == 0 ? SignalStepIndex(kAmplitudeSteps, step) : 0;
    step = 0.0;
    s.frequencyStepIndex = item.ReadDouble(kTagFrequencyStep, &step) == 0 ? SignalStepIndex(kFrequencySteps, step) : 0;
    bool flag = false;
    if (item.ReadBool(kTagExpanded, &flag) == 0) s.expanded = flag;
    if (item.ReadBool(kTagAutomatic, &flag) == 0) s.automatic = flag;
    return GeneratorRecordError(item);
}
