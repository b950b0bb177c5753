// The sound analyzer's settings and its saved record: the options the settings dialog edits (three
// groups: general, waveform, spectrum), the model, the measured values and the axis ranges, written under
// their tags with the last shown waveform and spectrum frames, and read back with the checks a record from
// a file needs. Window-free, so that the reader can be fuzzed on its own.
#pragma once
#include <cstdint>
#include <vector>

class TaggedFile;

inline constexpr int kTonelensBufferLength = 2048;  // doubles of a spectrum buffer, points of a waveform one
inline constexpr int kTonelensLargestTransform = 1024;

// One point of a waveform frame.
struct WaveformPoint {
    double time;
    double value;
};

// What the settings dialog edits, by page.
struct TonelensOptions {
    // General.
    uint8_t showSpectrum = 1, showWaveform = 1, showButtons = 1;
    // Waveform.
    uint8_t waveformAxesDraggable = 1, showAmplitudeAxis = 1, showTimeAxis = 1, showTimeRangeButtons = 1;
    uint8_t showPhaseMarker = 0, showAmplitudeMarker = 1, showPeriodMarker = 1, periodLabelAsFrequency = 0;
    // Spectrum.
    uint8_t spectrumAxesDraggable = 1, showMagnitudeAxis = 1, showFrequencyAxis = 1, showFrequencyRangeButtons = 1;
    uint8_t normalizeSpectrum = 0, spectrumAsLine = 0;
    bool operator==(const TonelensOptions&) const = default;
};

// Everything the record holds besides the frames.
struct TonelensSettings {
    TonelensOptions options;
    uint8_t reservedFlag = 0;
    int32_t waveformLineWidth = 2;
    double sampleInterval = 1.0 / 44100;
    double timeMaximum = 0.005, timeMinimum = 0;
    double amplitudeMaximum = 0.1, amplitudeMinimum = -0.1;
    double modelFrequency = 440, modelAmplitude = 0.1, modelOffset = 0, modelPhase = 0;
    uint8_t showModel = 0;
    int32_t spectrumLineWidth = 1;
    int32_t fftSize = kTonelensLargestTransform;
    double sampleRate = 44100;
    int32_t spectrumCount = 0;
    double spectrumRate = 0;
    uint8_t spectrumValid = 0;
    double frequencyMaximum = 10000, frequencyMinimum = 0;
    double magnitudeMaximum = 0.1, magnitudeMinimum = 0;
};

// The shown frames as saved: the waveform's points and the spectrum buffer from its element 0.
struct TonelensFrames {
    std::vector<WaveformPoint> waveform;
    std::vector<double> spectrum;
};

// Writes the record's fields in their order; the waveform frame (with its count) only when it has points,
// the spectrum only when `spectrumValid` and it has values. The record's error code.
int WriteTonelensState(TaggedFile& record, const TonelensSettings& s, const WaveformPoint* waveform, int32_t points,
                       const double* spectrum, int32_t values);
// Reads the record over `s`: a missing field keeps what is there, and so does a value the analyzer could not
// use (widths 1..3, a transform length that is not a power of two 16..1024 reads as 1024, a spectrum point
// count above half of it, intervals and rates that are not finite and positive, axis maxima that are not
// finite and positive, other numbers not finite). A frame is taken only whole and in range: at most 2048
// points with exactly twice as many doubles, at most 2048 spectrum values with exactly that many doubles
// and a peak position that names one of them; anything else leaves that frame out.
void ReadTonelensState(TaggedFile& record, TonelensSettings& s, TonelensFrames& frames);
