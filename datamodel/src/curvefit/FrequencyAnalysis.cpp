// Amplitude spectrum of a data set and its strongest peaks.
//
// Spectrum layout (entries 1 .. N/2 + 1): entry 1 the constant component |X0| / N, entry k + 1 the
// magnitude 2 |Xk| / N of bin k (k = 1 .. N/2 - 1), entry N/2 + 1 the Nyquist bin 2 |X(N/2)| / N.
// Entry j stands for the frequency (j - 1) / (N * mean sample interval).
#include "datamodel/curvefit/FrequencyAnalysis.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "datamodel/store/DataStore.h"

void ComplexFFT(double* data, unsigned n) {
    const unsigned nn = n << 1;
    // Bit reversal over the pairs.
    unsigned j = 1;
    for (unsigned i = 1; i < nn; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Butterflies, twiddles by recurrence.
    unsigned mmax = 2;
    while (nn > mmax) {
        const unsigned step = mmax << 1;
        const double theta = 6.28318530717959 / mmax;
        double wtemp = std::sin(0.5 * theta);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (unsigned m = 1; m < mmax; m += 2) {
            for (unsigned i = m; i <= nn; i += step) {
                const unsigned k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tr;
                data[k + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = step;
    }
}

void AmplitudeSpectrum(double* data, unsigned N) {
    const unsigned half = N >> 1;
    const double theta = 3.141592653589793 / static_cast<double>(half);
    ComplexFFT(data, half);
    // Split the transforms of the even and odd samples.
    const double c1 = 0.5, c2 = -0.5;
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    const unsigned np3 = N + 3;
    for (unsigned i = 2; i <= (N >> 2); ++i) {
        const unsigned i1 = i + i - 1, i2 = 1 + i1, i3 = np3 - i2, i4 = 1 + i3;
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        wtemp = wr;
        wr = wtemp * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const double h1r = data[1];
    data[1] = h1r + data[2];  // constant component
    data[2] = h1r - data[2];  // Nyquist component
    // Magnitudes, in place: entry k + 1 is written only after pairs up to k were read.
    const double n = static_cast<double>(N);
    const double dc = std::fabs(data[1]) / n;
    const double nyquist = 2.0 * std::fabs(data[2]) / n;
    data[1] = dc;
    for (unsigned k = 1; k < half; ++k) {
        const double re = data[2 * k + 1], im = data[2 * k + 2];
        data[k + 1] = 2.0 * std::sqrt(re * re + im * im) / n;
    }
    data[half + 1] = nyquist;
}

FrequencyAnalysis::FrequencyAnalysis(DataStore* data) {
    if (data == nullptr) return;
    const uint32_t count = data->GetCount();
    if (count < kMinSamples) return;
    uint32_t n = kMaxSize;
    while (n > count) n >>= 1;
    spectrum = static_cast<double*>(std::calloc(n + 1, sizeof(double)));
    if (spectrum == nullptr) return;
    size = n;

    SampleRecord s{};
    double intervalSum = 0.0;
    double previous = 0.0;
    uint32_t read = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (data->NextSelectedSample(static_cast<int>(i), &s) != 0) break;
        spectrum[i + 1] = s.values[1];
        if (i > 0) intervalSum += s.values[0] - previous;
        previous = s.values[0];
        ++read;
    }
    // N samples have N - 1 intervals between them.
    meanInterval = read >= 2 ? intervalSum / (read - 1) : 0.0;
    if (!(meanInterval > 0.0) || !std::isfinite(meanInterval)) {
        // Times that do not advance give no frequency scale.
        std::free(spectrum);
        spectrum = nullptr;
        size = 0;
        return;
    }
    AmplitudeSpectrum(spectrum, n);
    status = 0;
}

FrequencyAnalysis::~FrequencyAnalysis() { std::free(spectrum); }

double FrequencyAnalysis::GetSpectrumEntry(uint32_t j) const {
    if (status != 0 || j < 1 || j > size / 2 + 1) return 0.0;
    return spectrum[j];
}

int FrequencyAnalysis::FindPeaks(double* frequencies, double* amplitudes, int count) {
    if (count <= 0) return count - 1;
    if (status != 0 || frequencies == nullptr || amplitudes == nullptr) return -1;
    const double scale = static_cast<double>(size) * meanInterval;
    double previousValue = DBL_MAX;
    uint32_t previousEntry = 0;
    for (int p = 0; p < count; ++p) {
        uint32_t best = 0;
        double bestValue = 0.0;
        for (uint32_t j = 1; j <= size / 2; ++j) {
            const double v = spectrum[j];
            if (!(v < previousValue)) continue;
            const uint32_t distance = j > previousEntry ? j - previousEntry : previousEntry - j;
            if (distance <= 1) continue;
            if (best == 0 || v > bestValue) {
                best = j;
                bestValue = v;
            }
        }
        if (best == 0) {
            // Nothing qualifies: the lowest non-zero bin, with no amplitude, keeps 1 / f usable.
            frequencies[p] = 1.0 / scale;
            amplitudes[p] = 0.0;
            continue;
        }
        frequencies[p] = static_cast<double>(best - 1) / scale;
        amplitudes[p] = bestValue;
        previousValue = bestValue;
        previousEntry = best;
    }
    return 0;
}
