// The signal generator's settings as the experiment file keeps them (item 12): waveform code,
// frequency, amplitude, DC level, the two steps, the expanded flag and the automatic flag. Read and
// written apart from the window so that the record can be checked without one.
#pragma once
#include <cstdint>

class TaggedFile;

// The step tables; each ends with 0.0, which is never a step.
inline constexpr double kAmplitudeSteps[] = {0.001, 0.01, 0.1, 1.0, 0.0};
inline constexpr double kFrequencySteps[] = {0.001, 0.01, 0.1, 1.0, 10.0, 100.0, 1000.0, 0.0};
inline constexpr int kDcLevelWaveform = 8;

struct SignalGeneratorSettings {
    int32_t waveform = 0;  // 0..7 a waveform of the interface, 8 a DC level
    double frequency = 1.0;
    double amplitude = 5.0;
    double level = 0.0;
    int amplitudeStepIndex = 3;
    int frequencyStepIndex = 5;
    bool expanded = false;
    bool automatic = true;
};

// The index of the table entry equal to value; 0 when none is.
int SignalStepIndex(const double* table, double value);
// The entry at index, or the first entry when index lies outside the table.
double SignalStepValue(const double* table, int index);

// Writes the fields in the order 1, 2, 3, 4, 6, 7, 8, 5. The record's error (1..99), else 0.
int WriteSignalGeneratorItem(TaggedFile& item, const SignalGeneratorSettings& settings);
// Reads the fields into settings: a missing field, a code outside 0..8 or a number that is not finite
// keeps the value settings holds; a step not in its table (or missing) reads as index 0; a missing
// automatic flag leaves it as it is. The record's error (1..99), else 0.
int ReadSignalGeneratorItem(TaggedFile& item, SignalGeneratorSettings& settings);
