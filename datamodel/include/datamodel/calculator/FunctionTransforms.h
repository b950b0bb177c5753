// The function transforms behind the calculator's data functions (min, max, avg, stddev, count, sum,
// integral, derivative, smooth, timeof, last, period/amplitude, filter, peakamp, chgfilter,
// timefilter, first, avgfilter). Each keeps its running state in its own fields; Reset returns them to
// their initial values so that a recomputation over the stored input starts from scratch and gives
// the same output as the live run did.
#pragma once

#include <cstdint>
#include <memory>

#include "datamodel/calculator/Transform.h"

// Function codes of the data functions.
namespace FunctionCode {
inline constexpr int Min = 101, Max = 102, Avg = 103, StdDev = 104, Count = 105, Sum = 106;
inline constexpr int Integral = 201, Derivative = 202, Smooth = 203, Timeof = 204, Last = 205;
inline constexpr int Period = 206, Amplitude = 207, Filter = 209, PeakAmp = 211;
inline constexpr int ChgFilter = 214, TimeFilter = 215, First = 216, AvgFilter = 217;
}  // namespace FunctionCode

// What GetKind answers for the function transforms.
namespace PublisherKind {
inline constexpr int32_t Minimum = 3;
inline constexpr int32_t Maximum = 4;
inline constexpr int32_t Wave = 6;  // also PeakAmp
inline constexpr int32_t Timeof = 7;
inline constexpr int32_t Last = 8;
inline constexpr int32_t Smooth = 9;
inline constexpr int32_t Derivative = 10;
inline constexpr int32_t Integral = 11;
inline constexpr int32_t Filter = 12;  // stddev, filter, chgfilter, timefilter, avgfilter, first
inline constexpr int32_t Average = 13;
inline constexpr int32_t Sum = 14;
inline constexpr int32_t Count = 15;
}  // namespace PublisherKind

// A window size from a formula constant: truncated toward zero; negative and non-finite values give 0
// and sizes are capped so a typo cannot ask for gigabytes of history.
int32_t WindowFromConstant(double c);
inline constexpr int32_t kMaxTransformWindow = 1 << 20;

class MinimumTransform : public Transform {
public:
    MinimumTransform();
    int GetKind() override { return PublisherKind::Minimum; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double minimum;
};

class MaximumTransform : public Transform {
public:
    MaximumTransform();
    int GetKind() override { return PublisherKind::Maximum; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double maximum;
};

class AverageTransform : public Transform {
public:
    AverageTransform();
    int GetKind() override { return PublisherKind::Average; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double sum;
    int32_t count;
};

class StandardDeviationTransform : public Transform {
public:
    StandardDeviationTransform();
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double sum;
    double sumOfSquares;
    int32_t count;
};

class CountTransform : public Transform {
public:
    CountTransform();
    int GetKind() override { return PublisherKind::Count; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t count;
};

class SumTransform : public Transform {
public:
    SumTransform();
    int GetKind() override { return PublisherKind::Sum; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double sum;
};

class IntegralTransform : public Transform {
public:
    IntegralTransform();
    int GetKind() override { return PublisherKind::Integral; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t window = 2;
    double integral;
};

// Slope over the last n samples: the end points for n up to 4, the least-squares slope from 5 on.
// Windows below 2 and samples whose times coincide give no slope and publish nothing.
class DerivativeTransform : public Transform {
public:
    explicit DerivativeTransform(int32_t n);
    int GetKind() override { return PublisherKind::Derivative; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t window;
};

class SmoothTransform : public Transform {
public:
    explicit SmoothTransform(int32_t n);
    int GetKind() override { return PublisherKind::Smooth; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t window;
};

class TimeofTransform : public Transform {
public:
    TimeofTransform();
    int GetKind() override { return PublisherKind::Timeof; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
};

class LastTransform : public Transform {
public:
    explicit LastTransform(int32_t n);
    int GetKind() override { return PublisherKind::Last; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t window;
};

class WaveScanIndex;

// Period (mode 1) or amplitude (mode 2) of a wave, from the stored input. A period is only published
// between two detected peaks: the first peak of a run starts the measurement.
// The levels follow the extremes of the last window and so move with every sample; each sample asks
// whether the samples since the last peak now hold a complete cycle. An index over those samples
// answers that in logarithmic time, so a run that never completes a cycle (a long ramp) does not
// slow down. Inputs the index cannot follow (times that go back or are not numbers, a stored input
// that differs from the samples passed on) are scanned from the store sample by sample instead.
class WaveTransform : public Transform {
public:
    static constexpr int32_t kPeriod = 1;
    static constexpr int32_t kAmplitude = 2;
    WaveTransform(double topPercent, double bottomPercent, double window, int32_t mode);
    ~WaveTransform() override;
    int GetKind() override { return PublisherKind::Wave; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    // The run so far is scanned from the store rather than followed by the index.
    bool IsRescanning() const { return rescanning; }
    // False: every run is scanned from the store (the plain form, against which the index is checked).
    bool followWithIndex = true;
    int32_t samplesSeen = 0;
    int32_t lastPeak = 0;  // 0: no peak found yet (a cycle needs a low before its peak)
    double maximum = 0;
    double minimum = 0;
    double topFraction;
    double bottomFraction;
    double window;
    int32_t mode;
    double firstTime = 0;

private:
    // Adds stored sample samplesSeen to the index; false when the index cannot follow this input.
    bool Track(DataStore* data, const SampleRecord* sample);
    void ReceiveByRescan(DataStore* data, const SampleRecord* sample);
    void StopTracking();

    std::unique_ptr<WaveScanIndex> index;
    bool rescanning = false;
    uint32_t windowStart = 1;  // first stored index of the extremes' window (index 0 never counts)
    double lastTime = 0;       // time of the newest tracked sample
};

class FilterTransform : public Transform {
public:
    FilterTransform(double lo, double hi);
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override {}
    uint8_t dropFlag = 1;
    double lo;
    double hi;
};

class PeakAmpTransform : public Transform {
public:
    explicit PeakAmpTransform(double window);
    int GetKind() override { return PublisherKind::Wave; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    double maximum;
    double minimum;
    double window;
    double windowStart = 0;
};

class ChangeFilterTransform : public Transform {
public:
    explicit ChangeFilterTransform(double step);
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    uint8_t hasLast = 0;
    double lastKept = 0;
    double step;
};

class TimeFilterTransform : public Transform {
public:
    explicit TimeFilterTransform(double start);
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    double start;
};

class FirstValueTransform : public Transform {
public:
    FirstValueTransform();
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    uint8_t hasFirst = 0;
    double first = 0;
};

class AvgFilterTransform : public Transform {
public:
    explicit AvgFilterTransform(int32_t n);
    int GetKind() override { return PublisherKind::Filter; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override;
    int32_t blockSize;
    double blockSum = 0;
    int32_t blockCount = 0;
    double blockStart = 0;
};
