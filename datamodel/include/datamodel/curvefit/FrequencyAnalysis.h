// FrequencyAnalysis: the amplitude spectrum of one data set (its selection when it has one), used to
// find starting values for the sine models of the curve fit. The samples are taken as equally spaced;
// no window is applied and the mean is not removed.
#pragma once

#include <cstdint>

class DataStore;

class FrequencyAnalysis {
public:
    static constexpr uint32_t kMaxSize = 8192;
    static constexpr uint32_t kMinSamples = 16;

    // Analyses at once; GetStatus tells whether it succeeded.
    explicit FrequencyAnalysis(DataStore* data);
    ~FrequencyAnalysis();
    FrequencyAnalysis(const FrequencyAnalysis&) = delete;
    FrequencyAnalysis& operator=(const FrequencyAnalysis&) = delete;

    // Fills count entries of both arrays with the strongest peaks, strongest first. 0, count - 1 when
    // count is 0 or less, -1 when there is no spectrum. A peak that cannot be found (flat spectrum,
    // fewer peaks than asked) is reported at the lowest non-zero bin with amplitude 0, so that
    // 1 / frequency is always a usable period.
    int FindPeaks(double* frequencies, double* amplitudes, int count);

    int GetStatus() const { return status; }
    uint32_t GetSize() const { return size; }
    double GetMeanInterval() const { return meanInterval; }
    // Entries 1 .. N/2 + 1 (see the class comment in the source); 0 when out of range or not ready.
    double GetSpectrumEntry(uint32_t j) const;

private:
    double meanInterval = 0.0;
    uint32_t size = 0;
    int32_t status = -1;
    double* spectrum = nullptr;
};

// The transform-and-magnitude step over entries 1 .. N of data (N a power of two, at least 4).
void AmplitudeSpectrum(double* data, unsigned N);
// In-place forward complex FFT of n complex values held as (re, im) pairs in entries 1 .. 2n.
void ComplexFFT(double* data, unsigned n);
