// The FFT display's saved state as plain records: the display's fields and one record per input with
// its last spectrum, under the tags they are written with. Window-free, so that the reader can be fuzzed
// on its own; the display copies these records to and from its fields and inputs.
#pragma once
#include <cstdint>

class TaggedFile;

inline constexpr uint16_t kFFTTagInputRecord = 1000;
inline constexpr int kFFTSavedValues = 4097;

struct FFTSavedDisplay {
    // The seven tool-bar flags: buttons 10, (saved only), 11, 12, the host's, 13 and 19.
    uint8_t toolBar[7] = {1, 1, 1, 1, 1, 1, 1};
    uint8_t showGrid = 1, showFFTSize = 1, showSampleRate = 1, xAxisVisible = 1, yAxisVisible = 1, legendVisible = 1,
            showUpdateRate = 0, applyToAll = 1, drivesSampling = 1, latestRunOnly = 1;
    uint8_t frequencyFlags[6] = {1, 1, 1, 0, 0, 0};
    double frequencyMinimum = 0, frequencyMaximum = 1250;
    uint8_t amplitudeFlags[6] = {1, 1, 1, 0, 0, 1};  // the last is the relative mode
    double amplitudeMinimum = 0, amplitudeMaximum = 1.05;
    bool amplitudeMinimumRead = false, amplitudeMaximumRead = false;  // read after the mode is applied
    int32_t activeId = -1;
    int32_t fftSize = 512;
    int32_t sampleRateIndex = 11;
};

struct FFTSavedInput {
    uint8_t options[5] = {1, 0, 0, 1, 1};  // the two legend flags, two display flags, connected lines
    int32_t lineWidth = 1;
    uint8_t smartToolOn = 0;
    double toolFrequency = 0, toolAmplitude = 0;
    uint8_t deltaOn = 0;
    double deltaFrequency = 0, deltaAmplitude = 0;
    double verticalOffset = 0;
    double spectrumRate = 0, pointCount = 0;
    // The shown spectrum: elements 0..P (the peak position and the amplitudes of frequencies 0..P-1),
    // element P from its own tag; present only for a finished spectrum.
    bool hasSpectrum = false;
    double values[kFFTSavedValues] = {};
};

// Writes the display's fields in their order; the record's error code.
int WriteFFTDisplay(TaggedFile& record, const FFTSavedDisplay& d);
// Reads the display's fields over d: missing tags and values out of range (a length that is not a power
// of two in 16..4096, a rate index outside the table, non-finite ranges) keep what is there.
void ReadFFTDisplay(TaggedFile& record, FFTSavedDisplay& d);
// Writes an input's fields; the spectrum (P doubles, then element P) only when hasSpectrum.
int WriteFFTInput(TaggedFile& record, const FFTSavedInput& in);
// Reads an input's fields over in: the line width is kept within 1..3; a point count that is not a whole
// number in 0..4096, or values of another length, leave no spectrum.
void ReadFFTInput(TaggedFile& record, FFTSavedInput& in);
