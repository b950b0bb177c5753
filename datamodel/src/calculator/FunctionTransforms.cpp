// The function transforms of the calculator's data functions.
#include "datamodel/calculator/FunctionTransforms.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "datamodel/store/DataStore.h"

namespace {
constexpr double kHuge = 1.7976931348623157e308;
constexpr double kFilterEpsilon = 2.220446049250313e-16;   // 2^-52
constexpr double kTimeTolerance = 1.1920928955078125e-07;  // 2^-23

void SetPublisherName(Publisher* p, const char16_t* name, char16_t* field, size_t fieldSize) {
    (void)p;
    std::memset(field, 0, fieldSize);
    const size_t max = fieldSize / sizeof(char16_t) - 1;
    for (size_t i = 0; i < max && name[i] != 0; ++i) field[i] = name[i];
}

// A copy of the sample with a new value 1.
SampleRecord WithValue(const SampleRecord* s, double v) {
    SampleRecord out = *s;
    out.values[1] = v;
    return out;
}

// The rest of the record zero, written value by value: a zero fill of the whole record compiles to a
// string store, which costs more than the transform's sum on every sample.
SampleRecord TwoValues(double t, double v) {
    SampleRecord out;
    out.valueCount = 2;
    out.values[0] = t;
    out.values[1] = v;
    for (int d = 2; d < kMaxDimensions; ++d) out.values[d] = 0;
    return out;
}

unsigned HistoryFor(int32_t n) { return n > 0 ? static_cast<unsigned>(n) : 0u; }
}  // namespace

int32_t WindowFromConstant(double c) {
    if (!(c > 0)) return 0;  // negative, zero and NaN
    if (c >= kMaxTransformWindow) return kMaxTransformWindow;
    return static_cast<int32_t>(c);
}

#define VX_NAME(text) SetPublisherName(this, text, description.name, sizeof(description.name))

// ---- Minimum / Maximum ----
MinimumTransform::MinimumTransform() : Transform(0), minimum(kHuge) { VX_NAME(u"Min"); }
void MinimumTransform::Reset() {
    Transform::Reset();
    minimum = kHuge;
}
void MinimumTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    if (s->values[1] < minimum) minimum = s->values[1];
    const SampleRecord out = WithValue(s, minimum);
    Publish(&out);
}

MaximumTransform::MaximumTransform() : Transform(0), maximum(-kHuge) { VX_NAME(u"Max"); }
void MaximumTransform::Reset() {
    Transform::Reset();
    maximum = -kHuge;
}
void MaximumTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    if (s->values[1] > maximum) maximum = s->values[1];
    const SampleRecord out = WithValue(s, maximum);
    Publish(&out);
}

// ---- Average, standard deviation, count, sum ----
AverageTransform::AverageTransform() : Transform(0), sum(0), count(0) { VX_NAME(u"Avg"); }
void AverageTransform::Reset() {
    Transform::Reset();
    sum = 0;
    count = 0;
}
void AverageTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    sum += s->values[1];
    count += 1;
    const SampleRecord out = WithValue(s, sum / count);
    Publish(&out);
}

StandardDeviationTransform::StandardDeviationTransform() : Transform(0), sum(0), sumOfSquares(0), count(0) {
    VX_NAME(u"Std Dev");
}
void StandardDeviationTransform::Reset() {
    Transform::Reset();
    sum = 0;
    sumOfSquares = 0;
    count = 0;
}
void StandardDeviationTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double v = s->values[1];
    sum += v;
    sumOfSquares += v * v;
    count += 1;
    if (count < 2) return;
    const SampleRecord out = WithValue(s, std::sqrt((sumOfSquares - sum * sum / count) / (count - 1)));
    Publish(&out);
}

CountTransform::CountTransform() : Transform(0), count(0) { VX_NAME(u"Count"); }
void CountTransform::Reset() {
    Transform::Reset();
    count = 0;
}
void CountTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    count += 1;
    const SampleRecord out = WithValue(s, count);
    Publish(&out);
}

SumTransform::SumTransform() : Transform(0), sum(0) { VX_NAME(u"Sum"); }
void SumTransform::Reset() {
    Transform::Reset();
    sum = 0;
}
void SumTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    sum += s->values[1];
    const SampleRecord out = WithValue(s, sum);
    Publish(&out);
}

// ---- Integral ----
IntegralTransform::IntegralTransform() : Transform(2), integral(0) { VX_NAME(u"Integral"); }
void IntegralTransform::Reset() {
    Transform::Reset();
    integral = 0;
}
void IntegralTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    AddToHistory(s);
    if (historyCount < 2) return;
    const HistoryEntry& prev = HistoryAt(2);
    const double t = s->values[0];
    integral += (prev.value + s->values[1]) * (t - prev.time) * 0.5;
    const SampleRecord out = TwoValues((prev.time + t) * 0.5, integral);
    Publish(&out);
}

// ---- Derivative ----
DerivativeTransform::DerivativeTransform(int32_t n) : Transform(HistoryFor(n)), window(n) { VX_NAME(u"Derivative"); }
void DerivativeTransform::Reset() { Transform::Reset(); }
void DerivativeTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    AddToHistory(s);
    // A slope needs two distinct points: a window of one would divide zero by zero.
    if (window < 2 || historyCount < static_cast<uint32_t>(window)) return;
    const unsigned n = static_cast<unsigned>(window);
    const HistoryEntry& oldest = HistoryAt(n);
    const double t = s->values[0];
    double slope;
    if (n <= 4) {
        const double dt = t - oldest.time;
        if (dt == 0) return;
        slope = (s->values[1] - oldest.value) / dt;
    } else {
        double sumT = 0;
        for (unsigned k = 1; k <= n; ++k) sumT += HistoryAt(k).time;
        const double mean = sumT / n;
        double num = 0, den = 0;
        for (unsigned k = 1; k <= n; ++k) {
            const HistoryEntry& e = HistoryAt(k);
            const double d = e.time - mean;
            num += d * e.value;
            den += d * d;
        }
        if (den == 0) return;
        slope = num / den;
    }
    const SampleRecord out = TwoValues((oldest.time + t) * 0.5, slope);
    Publish(&out);
}

// ---- Smooth ----
SmoothTransform::SmoothTransform(int32_t n) : Transform(HistoryFor(n)), window(n) { VX_NAME(u"Smooth"); }
void SmoothTransform::Reset() { Transform::Reset(); }
void SmoothTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    AddToHistory(s);
    if (window < 1 || historyCount < static_cast<uint32_t>(window)) return;
    const unsigned n = static_cast<unsigned>(window);
    double sum = 0;
    for (unsigned k = 1; k <= n; ++k) sum += HistoryAt(k).value;
    const SampleRecord out = TwoValues((HistoryAt(n).time + s->values[0]) * 0.5, sum / n);
    Publish(&out);
}

// ---- Timeof ----
TimeofTransform::TimeofTransform() : Transform(0) { VX_NAME(u"Timeof"); }
void TimeofTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const SampleRecord out = WithValue(s, s->values[0]);
    Publish(&out);
}

// ---- Last ----
LastTransform::LastTransform(int32_t n) : Transform(HistoryFor(n)), window(n) { VX_NAME(u"Last"); }
void LastTransform::Reset() { Transform::Reset(); }
void LastTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    SampleRecord earlier{};
    const bool have = window > 0 && GetHistory(static_cast<unsigned>(window), &earlier);
    AddToHistory(s);
    if (!have) return;
    const SampleRecord out = TwoValues(s->values[0], earlier.values[1]);
    Publish(&out);
}

// ---- Wave: period and amplitude ----

// The stored values from an index on (kept from the older of the last peak and the window start),
// with the extremes of blocks of kBlock values in a tree, so that range extremes and "first value at
// or after p below / above x" cost a logarithmic number of steps however far back they reach. Values
// that are not numbers take part in no extreme and match no search, as in a plain scan.
class WaveScanIndex {
public:
    static constexpr uint32_t kBlock = 16;
    static constexpr uint32_t kMinDrop = 256;  // fewer are not worth moving the rest for

    DataStore* store = nullptr;  // the data set the index was built from

    void Clear() {
        store = nullptr;
        values.clear();
        valueBase = 0;
        times.clear();
        timeBase = 0;
        leaves = 0;
        treeMax.clear();
        treeMin.clear();
    }
    uint32_t End() const { return valueBase + static_cast<uint32_t>(values.size()); }
    double Time(uint32_t i) const { return times[i - timeBase]; }

    void Append(double t, double v) {
        times.push_back(t);
        const size_t k = values.size();
        values.push_back(v);
        const size_t block = k / kBlock;
        if (block >= leaves) {
            Rebuild();
            return;
        }
        // Leaves of blocks not yet begun already hold -inf / +inf.
        const size_t n = leaves + block;
        if (std::isnan(v)) return;
        // Appending only raises maxima and lowers minima, so the walk up stops where nothing changes.
        for (size_t m = n; m >= 1 && v > treeMax[m]; m >>= 1) treeMax[m] = v;
        for (size_t m = n; m >= 1 && v < treeMin[m]; m >>= 1) treeMin[m] = v;
    }

    // Forgets values before keepValues and times before keepTimes; the work is only done once at
    // least half of what is held can go, so it stays constant per sample on average.
    void DropBefore(uint32_t keepValues, uint32_t keepTimes) {
        if (keepTimes > timeBase) {
            const size_t drop = keepTimes - timeBase;
            if (drop >= kMinDrop && drop * 2 >= times.size() && drop <= times.size()) {
                times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(drop));
                timeBase = keepTimes;
            }
        }
        if (keepValues > valueBase) {
            const size_t drop = keepValues - valueBase;
            if (drop >= kMinDrop && drop * 2 >= values.size() && drop <= values.size()) {
                values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(drop));
                valueBase = keepValues;
                Rebuild();
            }
        }
    }

    // Extremes over [l, r] of the values that are numbers (-inf and +inf when there are none).
    void Extremes(uint32_t l, uint32_t r, double* mx, double* mn) const {
        double hi = -HUGE_VAL, lo = HUGE_VAL;
        auto take = [&](double v) {
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        };
        const size_t a = l - valueBase, b = r - valueBase;
        // Whole blocks firstFull .. lastFull - 1 from the tree, the rest value by value.
        const size_t firstFull = (a + kBlock - 1) / kBlock, lastFull = (b + 1) / kBlock;
        if (firstFull >= lastFull) {
            for (size_t k = a; k <= b; ++k) take(values[k]);
        } else {
            for (size_t k = a; k < firstFull * kBlock; ++k) take(values[k]);
            for (size_t k = lastFull * kBlock; k <= b; ++k) take(values[k]);
            for (size_t x = leaves + firstFull, y = leaves + lastFull; x < y; x >>= 1, y >>= 1) {
                if (x & 1) {
                    take(treeMax[x]);
                    take(treeMin[x]);
                    ++x;
                }
                if (y & 1) {
                    --y;
                    take(treeMax[y]);
                    take(treeMin[y]);
                }
            }
        }
        *mx = hi;
        *mn = lo;
    }

    // First index in [l, r] whose value is below / above / at least x; -1 for none.
    int64_t FirstBelow(int64_t l, int64_t r, double x) const {
        return First(
            l, r, [x](double v) { return v < x; }, [this, x](size_t n) { return treeMin[n] < x; });
    }
    int64_t FirstAbove(int64_t l, int64_t r, double x) const {
        return First(
            l, r, [x](double v) { return v > x; }, [this, x](size_t n) { return treeMax[n] > x; });
    }
    int64_t FirstAtLeast(int64_t l, int64_t r, double x) const {
        return First(
            l, r, [x](double v) { return v >= x; }, [this, x](size_t n) { return treeMax[n] >= x; });
    }

private:
    void Rebuild() {
        const size_t blocks = (values.size() + kBlock - 1) / kBlock;
        size_t cap = 4;
        while (cap < blocks + 1) cap *= 2;  // room for the next block too
        leaves = cap;
        treeMax.assign(2 * cap, -HUGE_VAL);
        treeMin.assign(2 * cap, HUGE_VAL);
        for (size_t k = 0; k < values.size(); ++k) {
            const double v = values[k];
            const size_t n = cap + k / kBlock;
            if (v > treeMax[n]) treeMax[n] = v;
            if (v < treeMin[n]) treeMin[n] = v;
        }
        for (size_t n = cap - 1; n >= 1; --n) {
            treeMax[n] = treeMax[2 * n] > treeMax[2 * n + 1] ? treeMax[2 * n] : treeMax[2 * n + 1];
            treeMin[n] = treeMin[2 * n] < treeMin[2 * n + 1] ? treeMin[2 * n] : treeMin[2 * n + 1];
        }
    }

    template <class ValueTest, class NodeTest>
    int64_t First(int64_t l, int64_t r, ValueTest match, NodeTest node) const {
        if (l > r) return -1;
        const size_t a = static_cast<size_t>(l) - valueBase, b = static_cast<size_t>(r) - valueBase;
        const size_t firstBlock = a / kBlock, lastBlock = b / kBlock;
        auto scan = [&](size_t from, size_t to) -> int64_t {
            for (size_t k = from; k <= to; ++k)
                if (match(values[k])) return static_cast<int64_t>(valueBase + k);
            return -1;
        };
        if (firstBlock == lastBlock) return scan(a, b);
        if (int64_t hit = scan(a, firstBlock * kBlock + kBlock - 1); hit >= 0) return hit;
        if (firstBlock + 1 < lastBlock) {
            const int64_t block = FindBlock(1, 0, leaves - 1, firstBlock + 1, lastBlock - 1, node);
            if (block >= 0) {
                const size_t from = static_cast<size_t>(block) * kBlock;
                if (int64_t hit = scan(from, from + kBlock - 1); hit >= 0) return hit;
            }
        }
        return scan(lastBlock * kBlock, b);
    }

    // First block in [qa, qb] whose node passes the test, below node n covering blocks [nl, nr].
    template <class NodeTest>
    int64_t FindBlock(size_t n, size_t nl, size_t nr, size_t qa, size_t qb, const NodeTest& node) const {
        if (nr < qa || nl > qb || !node(n)) return -1;
        if (nl == nr) return static_cast<int64_t>(nl);
        const size_t mid = nl + (nr - nl) / 2;
        const int64_t left = FindBlock(2 * n, nl, mid, qa, qb, node);
        return left >= 0 ? left : FindBlock(2 * n + 1, mid + 1, nr, qa, qb, node);
    }

    std::vector<double> values;  // values[k] is stored sample valueBase + k
    uint32_t valueBase = 0;
    std::vector<double> times;  // times[k] is stored sample timeBase + k
    uint32_t timeBase = 0;
    size_t leaves = 0;                     // blocks the tree has room for (a power of two)
    std::vector<double> treeMax, treeMin;  // 1-based heap order; leaf of block k at leaves + k
};

WaveTransform::WaveTransform(double topPercent, double bottomPercent, double w, int32_t m)
    : Transform(0), topFraction(topPercent * 0.01), bottomFraction(bottomPercent * 0.01), window(w), mode(m) {
    VX_NAME(u"Wave");
}
WaveTransform::~WaveTransform() = default;

void WaveTransform::Reset() {
    Transform::Reset();
    samplesSeen = 0;
    lastPeak = 0;
    maximum = 0;
    minimum = 0;
    firstTime = 0;
    rescanning = false;
    windowStart = 1;
    lastTime = 0;
    if (index) index->Clear();
}

void WaveTransform::StopTracking() {
    rescanning = true;
    index.reset();
}

bool WaveTransform::Track(DataStore* data, const SampleRecord* s) {
    if (!index) index = std::make_unique<WaveScanIndex>();
    if (samplesSeen == 0) {
        index->Clear();
        index->store = data;
        windowStart = 1;
    }
    if (index->store != data || samplesSeen < 0 || index->End() != static_cast<uint32_t>(samplesSeen)) return false;
    if (data->GetDimensionCount() < 2) return false;
    // The cycle search reads the store; the index stands in for it only while the store holds exactly
    // the samples passed on.
    SampleRecord r{};
    if (data->GetSample(static_cast<uint32_t>(samplesSeen), &r) != 0) return false;
    if (std::memcmp(r.values, s->values, 2 * sizeof(double)) != 0) return false;
    // The window's start only moves forward while the times do (index 0 never counts).
    const double t = r.values[0];
    if (samplesSeen >= 1 && (std::isnan(t) || (samplesSeen >= 2 && !(t >= lastTime)))) return false;
    lastTime = t;
    index->Append(t, r.values[1]);
    return true;
}

void WaveTransform::ReceiveData(DataHandle* handle, const SampleRecord* s, bool) {
    if (handle == nullptr || handle->dataSet == nullptr) return;
    DataStore* data = handle->dataSet;
    if (!rescanning && (!followWithIndex || !Track(data, s))) StopTracking();
    if (rescanning) {
        ReceiveByRescan(data, s);
        return;
    }

    const double t = s->values[0];
    const double v = s->values[1];
    const double first = samplesSeen == 0 ? t : firstTime;
    const bool early = t - first < window;
    const double limit = t - window;
    // A limit that is not a number ends the window at index 1, where the index may no longer reach.
    if (!early && std::isnan(limit) && windowStart > 1) {
        StopTracking();
        ReceiveByRescan(data, s);
        return;
    }
    firstTime = first;
    samplesSeen += 1;
    const uint32_t newest = static_cast<uint32_t>(samplesSeen - 1);
    WaveScanIndex& ix = *index;
    if (!early) {
        // Levels from the extremes over the last window: back from the newest sample to the first
        // one more than the window before it (at most to index 1).
        if (!std::isnan(limit))
            while (windowStart + 1 <= newest && ix.Time(windowStart + 1) < limit) ++windowStart;
        maximum = minimum = v;
        if (newest >= 1) {
            double hi, lo;
            ix.Extremes(windowStart, newest, &hi, &lo);
            if (hi > maximum) maximum = hi;
            if (lo < minimum) minimum = lo;
        }
        const double span = maximum - minimum;
        const double low = minimum + span * bottomFraction;
        const double high = maximum - span * topFraction;

        // One cycle since the last peak: below the low level, above the high level, and down below
        // high again; the peak is the first largest value in between.
        const int64_t below = ix.FirstBelow(lastPeak, newest, low);
        const int64_t above = below < 0 ? -1 : ix.FirstAbove(below + 1, newest, high);
        const int64_t fall = above < 0 ? -1 : ix.FirstBelow(above + 1, newest, high);
        if (fall >= 0) {
            double top, unused;
            ix.Extremes(static_cast<uint32_t>(above), static_cast<uint32_t>(fall - 1), &top, &unused);
            const int64_t candidate = ix.FirstAtLeast(above, fall - 1, top);
            SampleRecord peak{}, previous{};
            if (data->GetSample(static_cast<uint32_t>(candidate), &peak) != 0) return;
            if (data->GetSample(static_cast<uint32_t>(lastPeak), &previous) != 0) return;
            const bool hadPeak = lastPeak != 0;
            if (mode == kPeriod) peak.values[1] = peak.values[0] - previous.values[0];
            if (peak.values[0] > window && (mode != kPeriod || hadPeak)) Publish(&peak);
            lastPeak = static_cast<int32_t>(candidate);
        }
    }
    const uint32_t peak = static_cast<uint32_t>(lastPeak);
    ix.DropBefore(peak < windowStart ? peak : windowStart, windowStart + 1);
}

// The plain form: rescans the stored samples of the window and from the last peak on every sample.
void WaveTransform::ReceiveByRescan(DataStore* data, const SampleRecord* s) {
    const double t = s->values[0];
    if (samplesSeen == 0) firstTime = t;
    samplesSeen += 1;
    if (t - firstTime < window) return;

    // Levels from the extremes over the last window.
    maximum = minimum = s->values[1];
    SampleRecord r{};
    for (int32_t i = samplesSeen - 1; i >= 1; --i) {
        if (data->GetSample(static_cast<uint32_t>(i), &r) != 0) break;
        if (r.values[1] > maximum) maximum = r.values[1];
        if (r.values[1] < minimum) minimum = r.values[1];
        if (r.values[0] < t - window) break;
    }
    const double span = maximum - minimum;
    const double low = minimum + span * bottomFraction;
    const double high = maximum - span * topFraction;

    // One cycle: below the low level, above the high level, up to the peak, and down below high.
    int phase = 0;
    int32_t candidate = -1;
    double candidateValue = 0;
    for (int32_t i = lastPeak; i <= samplesSeen - 1; ++i) {
        if (data->GetSample(static_cast<uint32_t>(i), &r) != 0) return;
        const double v = r.values[1];
        if (phase == 0) {
            if (v < low) phase = 1;
        } else if (phase == 1) {
            if (v > high) {
                candidate = i;
                candidateValue = v;
                phase = 2;
            }
        } else if (v > candidateValue) {
            candidate = i;
            candidateValue = v;
        } else if (v < high) {
            SampleRecord peak{}, previous{};
            if (data->GetSample(static_cast<uint32_t>(candidate), &peak) != 0) return;
            if (data->GetSample(static_cast<uint32_t>(lastPeak), &previous) != 0) return;
            // Index 0 can never be a peak (a cycle starts below the low level first), so it marks
            // "no peak yet": the first peak only starts the period, it does not end one.
            const bool hadPeak = lastPeak != 0;
            if (mode == kPeriod) peak.values[1] = peak.values[0] - previous.values[0];
            if (peak.values[0] > window && (mode != kPeriod || hadPeak)) Publish(&peak);
            lastPeak = candidate;
            return;
        }
    }
}

// ---- Filter ----
FilterTransform::FilterTransform(double l, double h) : Transform(0), lo(l), hi(h) { VX_NAME(u"Filter"); }
void FilterTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double v = s->values[1];
    if (v > hi || v < lo) return;
    Publish(s);
}

// ---- PeakAmp ----
PeakAmpTransform::PeakAmpTransform(double w) : Transform(0), maximum(-kHuge), minimum(kHuge), window(w) {
    VX_NAME(u"PeakAmp");
}
void PeakAmpTransform::Reset() {
    Transform::Reset();
    maximum = -kHuge;
    minimum = kHuge;
    windowStart = 0;
}
void PeakAmpTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double t = s->values[0];
    const double v = s->values[1];
    if (v > maximum) maximum = v;
    if (v < minimum) minimum = v;
    if (t - windowStart >= window) {
        const SampleRecord out = WithValue(s, (maximum - minimum) * 0.5);
        Publish(&out);
        maximum = -kHuge;
        minimum = kHuge;
        windowStart = t;
    }
}

// ---- ChangeFilter ----
ChangeFilterTransform::ChangeFilterTransform(double d) : Transform(0), step(d == 0 ? kFilterEpsilon : d) {
    VX_NAME(u"Change Filter");
}
void ChangeFilterTransform::Reset() {
    Transform::Reset();
    hasLast = 0;
}
void ChangeFilterTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double v = s->values[1];
    if (hasLast && std::fabs(v - lastKept) < step) return;
    lastKept = v;
    hasLast = 1;
    Publish(s);
}

// ---- TimeFilter ----
TimeFilterTransform::TimeFilterTransform(double t) : Transform(0), start(t) { VX_NAME(u"Time Shift"); }
void TimeFilterTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double t = s->values[0];
    const double d = t - start;
    if (std::fabs(d) > kTimeTolerance && t < start) return;
    SampleRecord out = *s;
    out.values[0] = d;
    Publish(&out);
}

// ---- FirstValue ----
FirstValueTransform::FirstValueTransform() : Transform(0) { VX_NAME(u"First Value"); }
void FirstValueTransform::Reset() {
    Transform::Reset();
    hasFirst = 0;
}
void FirstValueTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    if (!hasFirst) {
        first = s->values[1];
        hasFirst = 1;
    }
    const SampleRecord out = WithValue(s, first);
    Publish(&out);
}

// ---- AvgFilter ----
AvgFilterTransform::AvgFilterTransform(int32_t n) : Transform(0), blockSize(n < 1 ? 1 : n) { VX_NAME(u"Avg Filter"); }
void AvgFilterTransform::Reset() {
    Transform::Reset();
    blockSum = 0;
    blockCount = 0;
    blockStart = 0;
}
void AvgFilterTransform::ReceiveData(DataHandle*, const SampleRecord* s, bool) {
    const double t = s->values[0];
    blockCount += 1;
    if (blockCount == 1) {
        blockStart = t;
        blockSum = s->values[1];
    } else {
        blockSum += s->values[1];
    }
    if (blockCount < blockSize) return;
    blockCount = 0;
    SampleRecord out = WithValue(s, blockSum / blockSize);
    out.values[0] = (blockStart + t) * 0.5;
    Publish(&out);
}

// ---- Factory ----
int FunctionTransformArgumentCount(int code) {
    using namespace FunctionCode;
    switch (code) {
        case Min:
        case Max:
        case Avg:
        case StdDev:
        case Count:
        case Sum:
        case Integral:
        case Timeof:
        case First: return 0;
        case Derivative:
        case Smooth:
        case Last:
        case PeakAmp:
        case ChgFilter:
        case TimeFilter:
        case AvgFilter: return 1;
        case Filter: return 2;
        case Period:
        case Amplitude: return 3;
        default: return -1;
    }
}

Transform* CreateFunctionTransform(int code, const double* c, int count) {
    const int need = FunctionTransformArgumentCount(code);
    if (need < 0 || count < need || (need > 0 && c == nullptr)) return nullptr;
    using namespace FunctionCode;
    switch (code) {
        case Min: return new MinimumTransform();
        case Max: return new MaximumTransform();
        case Avg: return new AverageTransform();
        case StdDev: return new StandardDeviationTransform();
        case Count: return new CountTransform();
        case Sum: return new SumTransform();
        case Integral: return new IntegralTransform();
        case Derivative: return new DerivativeTransform(WindowFromConstant(c[0]));
        case Smooth: return new SmoothTransform(WindowFromConstant(c[0]));
        case Timeof: return new TimeofTransform();
        case Last: return new LastTransform(WindowFromConstant(c[0]));
        case Period: return new WaveTransform(c[0], c[1], c[2], WaveTransform::kPeriod);
        case Amplitude: return new WaveTransform(c[0], c[1], c[2], WaveTransform::kAmplitude);
        case Filter: return new FilterTransform(c[0], c[1]);
        case PeakAmp: return new PeakAmpTransform(c[0]);
        case ChgFilter: return new ChangeFilterTransform(c[0]);
        case TimeFilter: return new TimeFilterTransform(c[0]);
        case First: return new FirstValueTransform();
        case AvgFilter: {
            // Truncated toward zero like the windows; below 1 becomes 1.
            const double v = c[0];
            return new AvgFilterTransform(v >= 1 ? WindowFromConstant(v) : 1);
        }
        default: return nullptr;
    }
}
