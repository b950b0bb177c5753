// Function transforms and the calibration transform: live output (sample by sample) and the output
// recomputed from the stored input must agree, and the per-sample rules give the expected values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/calculator/FunctionTransforms.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/calculator/Transform.h"

namespace {

// Drives transforms end to end: samples go into a DataPublisher one at a time, a subscribed
// transform writes an output data set for each run, and the outcome is read back through
// FindDataSet. Reporting an input data set as changed makes the transform compute that run again,
// which gives a second output to hold against the first. Many cases share a rig that owns input
// and transform; look-ups by name need a host with a publisher table installed first. The order is
// Initialize, subscribe, begin a run, add points. The wave cases also compare two ways of
// following the input, record by record.
struct Pt {
    double t;
    double v;
};

// A null store yields an empty vector, so a missing output and an empty one look the same here;
// cases where that matters check the pointer themselves. Only the first two values of a sample are
// kept.
std::vector<Pt> ReadAll(DataStore* ds) {
    std::vector<Pt> out;
    if (ds == nullptr) return out;
    SampleRecord s{};
    for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
        EXPECT_EQ(0, ds->GetSample(i, &s));
        out.push_back({s.values[0], s.values[1]});
    }
    return out;
}

std::vector<Pt> Line(int n, double t0, double dt, const std::function<double(double)>& f) {
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) {
        // The time comes from the index rather than from adding dt repeatedly, so rounding errors
        // do not pile up over long inputs.
        const double t = t0 + i * dt;
        pts.push_back({t, f(t)});
    }
    return pts;
}

// An input publisher with one run, a transform following all of its data sets, and the outputs live
// and recomputed.
class TransformRig {
public:
    // Takes ownership of t, which must not be null because it is used at once. The null data set
    // makes the transform follow whatever runs the input begins later.
    explicit TransformRig(Transform* t) : transform(t) {
        EXPECT_EQ(0, transform->Initialize());
        EXPECT_EQ(0, transform->SubscribeAll(&input, nullptr));
    }
    // Drops the transform while the input it subscribes to still exists. The reverse order of
    // member destruction would do the same, but only as long as transform stays declared after
    // input.
    ~TransformRig() { transform.reset(); }

    // Returns the input's own store for the run; callers keep it to edit samples or to report the
    // data set changed later.
    DataStore* Begin(uint32_t run) {
        DataStore* ds = nullptr;
        EXPECT_EQ(0, input.BeginDataSet(run, &ds, nullptr));
        return ds;
    }
    // Each point is a separate AddDataPoint call, so the transform has to work sample by sample
    // and never sees the run as one block.
    void Add(const std::vector<Pt>& pts) {
        for (const Pt& p : pts) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = p.t;
            s.values[1] = p.v;
            EXPECT_EQ(0, input.AddDataPoint(&s));
        }
    }
    // A transform is both a subscriber and a publisher; the cast picks the publisher side, which
    // holds the output. The run number is that of the input run.
    DataStore* Output(uint32_t run) { return static_cast<Publisher*>(transform.get())->FindDataSet(run); }
    // Live output of one run, then the output after the input data set is reported changed.
    void Run(const std::vector<Pt>& pts, std::vector<Pt>* live, std::vector<Pt>* recomputed) {
        DataStore* in = Begin(1);
        Add(pts);
        *live = ReadAll(Output(1));
        // The live samples were copied out before this notice, since it makes the transform
        // compute the run again. The output is then looked up afresh instead of through an older
        // pointer.
        input.NotifyDataSetChanged(in, nullptr);
        *recomputed = ReadAll(Output(1));
    }

    DataPublisher input;
    std::unique_ptr<Transform> transform;
};

// A publisher table for look-ups by name.
class TransformTableHost : public DataModelHost {
public:
    // Installs itself as the one program-wide host, so only one may exist at a time. Declare it
    // before the publishers that use it: locals are destroyed in reverse order, and they can then
    // still remove themselves from the table.
    TransformTableHost() { SetDataModelHost(this); }
    ~TransformTableHost() override { SetDataModelHost(nullptr); }
    int AddPublisher(Publisher* p) override {
        table.push_back(p);
        return 0;
    }
    int RemovePublisher(Publisher* p) override {
        for (auto it = table.begin(); it != table.end(); ++it)
            if (*it == p) {
                // The erase invalidates the iterator, so the loop must end here. Only the first
                // match goes; a publisher that is not in the table gives -1.
                table.erase(it);
                return 0;
            }
        return -1;
    }
    // Steps through the table in the order of registration. With entries A and B, null gives A, A
    // gives B and B gives null.
    Publisher* NextPublisher(Publisher* after) override {
        size_t i = 0;
        if (after != nullptr) {
            while (i < table.size() && table[i] != after) ++i;
            // Moves past the match. If `after` was not found, i already equals the size and now
            // exceeds it, so an unknown publisher ends the walk with null as well.
            ++i;
        }
        return i < table.size() ? table[i] : nullptr;
    }
    // Holds plain pointers and owns none of them; whoever made a publisher deletes it.
    std::vector<Publisher*> table;
};

// NaN counts as equal to NaN, which == would deny. Zeros of either sign are equal here too, unlike
// in ExpectIdentical.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void ExpectSame(const std::vector<Pt>& a, const std::vector<Pt>& b) {
    // Stops this helper on unequal sizes, so the loop cannot index past the end of b. It does not
    // stop the calling test.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(SameValue(a[i].t, b[i].t)) << "sample " << i;
        EXPECT_TRUE(SameValue(a[i].v, b[i].v)) << "sample " << i;
    }
}

// Published values must never be infinities or NaN for a finite input.
void ExpectFinite(const std::vector<Pt>& a) {
    for (const Pt& p : a) {
        EXPECT_TRUE(std::isfinite(p.t));
        EXPECT_TRUE(std::isfinite(p.v));
    }
}

// The 400 samples reach 7.98 s, nearly 16 periods of 25 samples, so windows of a second or two
// fill up and still leave plenty of output.
std::vector<Pt> WaveInput() {
    // A sine of period 0.5 s with a slow drift and a deterministic ripple, 20 ms apart.
    return Line(400, 0.0, 0.02,
                [](double t) { return 3.0 * std::sin(2 * M_PI * t / 0.5) + 0.1 * t + 0.05 * std::sin(37.0 * t); });
}

// The code and constants go into the factory; the kind and name are what the created transform
// must report. Several codes may share one kind, and Period and Amplitude share the name too.
struct KindCase {
    int code;
    std::vector<double> constants;
    int kind;
    const char16_t* name;
};

}  // namespace

TEST(Transforms, LiveAndRecomputedAgreeForEveryKind) {
    const KindCase cases[] = {
        {FunctionCode::Min, {}, 3, u"Min"},
        {FunctionCode::Max, {}, 4, u"Max"},
        {FunctionCode::Avg, {}, 13, u"Avg"},
        {FunctionCode::StdDev, {}, 12, u"Std Dev"},
        {FunctionCode::Count, {}, 15, u"Count"},
        {FunctionCode::Sum, {}, 14, u"Sum"},
        {FunctionCode::Integral, {}, 11, u"Integral"},
        {FunctionCode::Derivative, {2}, 10, u"Derivative"},
        {FunctionCode::Derivative, {7.9}, 10, u"Derivative"},
        {FunctionCode::Smooth, {5}, 9, u"Smooth"},
        {FunctionCode::Timeof, {}, 7, u"Timeof"},
        {FunctionCode::Last, {3}, 8, u"Last"},
        {FunctionCode::Period, {10, 10, 1}, 6, u"Wave"},
        {FunctionCode::Amplitude, {10, 10, 1}, 6, u"Wave"},
        {FunctionCode::Filter, {-1, 2}, 12, u"Filter"},
        {FunctionCode::PeakAmp, {1}, 6, u"PeakAmp"},
        {FunctionCode::ChgFilter, {0.5}, 12, u"Change Filter"},
        {FunctionCode::TimeFilter, {2}, 12, u"Time Shift"},
        {FunctionCode::First, {}, 12, u"First Value"},
        {FunctionCode::AvgFilter, {4}, 12, u"Avg Filter"},
    };
    const std::vector<Pt> in = WaveInput();
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.code);
        Transform* t = CreateFunctionTransform(c.code, c.constants.data(), static_cast<int>(c.constants.size()));
        // Must stop the test here, because the rig below uses the pointer without a check and
        // takes it over.
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.kind, static_cast<Publisher*>(t)->GetKind());
        // Wrapping both sides in string views compares the characters; the bare pointers would
        // only compare addresses.
        EXPECT_EQ(std::u16string_view(c.name), std::u16string_view(t->Description().name));
        TransformRig rig(t);
        std::vector<Pt> live, again;
        rig.Run(in, &live, &again);
        // Two empty outputs would pass the comparison below, so a kind that publishes nothing has
        // to fail here.
        EXPECT_FALSE(live.empty());
        ExpectFinite(live);
        ExpectSame(live, again);
    }
}

TEST(Transforms, FactoryRefusesUnknownCodesAndMissingConstants) {
    EXPECT_EQ(nullptr, CreateFunctionTransform(999, nullptr, 0));
    EXPECT_EQ(nullptr, CreateFunctionTransform(FunctionCode::Period, nullptr, 0));
    // Period takes three constants. An array of two must be refused by its count, since reading a
    // third would run past its end.
    const double two[] = {1, 2};
    EXPECT_EQ(nullptr, CreateFunctionTransform(FunctionCode::Period, two, 2));
    EXPECT_EQ(-1, FunctionTransformArgumentCount(208));
    EXPECT_EQ(3, FunctionTransformArgumentCount(FunctionCode::Amplitude));
    // Windows: truncated toward zero; negative, NaN and absurd sizes stay harmless.
    EXPECT_EQ(3, WindowFromConstant(3.99));
    EXPECT_EQ(0, WindowFromConstant(-4));
    EXPECT_EQ(0, WindowFromConstant(NAN));
    // 1e300 fits no integer type, so the value has to be limited before it is converted; the
    // result is the largest window allowed.
    EXPECT_EQ(kMaxTransformWindow, WindowFromConstant(1e300));
}

// Small inputs with results worked out by hand. Integral adds trapezoids and dates them at the
// middle: values 2, 2 one second apart give 2 at 0.5, then 4 at 1.5. Derivative over (0, 1), (1,
// 3), (3, 4) gives 2/1 = 2 at 0.5 and 1/2 = 0.5 at 2.
TEST(Transforms, PerSampleRules) {
    struct Case {
        const char* what;
        int code;
        std::vector<double> constants;
        std::vector<Pt> in;
        // Shorter than the input where a rule waits for more samples or drops some; an empty list
        // means that nothing may be published.
        std::vector<Pt> expected;
    };
    // The deviation of 1 and 3: the mean is 2, the squared differences add up to 2, and dividing
    // by n - 1 = 1 leaves the root of 2.
    const double r2 = std::sqrt(2.0);
    // AvgFilter averages separate blocks: 1, 2, 3 give 2 at time 1, then 4, 5, 9 give 6 at time 4.
    // Smooth slides by one sample: 3, 6, 9 give 6, then 6, 9, 0 give 5. ChgFilter measures from
    // the last value it published: with limit 1, 0.5 is dropped, 1.2 passes against 0, and 1.5 is
    // dropped because it is only 0.3 from 1.2.
    const Case cases[] = {
        {"stddev waits for two samples", FunctionCode::StdDev, {}, {{0, 1}, {1, 3}}, {{1, r2}}},
        {"min", FunctionCode::Min, {}, {{0, 2}, {1, 1}, {2, 5}}, {{0, 2}, {1, 1}, {2, 1}}},
        {"max", FunctionCode::Max, {}, {{0, 2}, {1, 1}, {2, 5}}, {{0, 2}, {1, 2}, {2, 5}}},
        {"avg", FunctionCode::Avg, {}, {{0, 2}, {1, 4}}, {{0, 2}, {1, 3}}},
        {"count", FunctionCode::Count, {}, {{0, 7}, {1, 7}}, {{0, 1}, {1, 2}}},
        {"sum", FunctionCode::Sum, {}, {{0, 1}, {1, 2.5}}, {{0, 1}, {1, 3.5}}},
        {"integral of a constant", FunctionCode::Integral, {}, {{0, 2}, {1, 2}, {2, 2}}, {{0.5, 2}, {1.5, 4}}},
        {"last(3) gives the value three samples earlier",
         FunctionCode::Last,
         {3},
         {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}},
         {{3, 10}, {4, 11}}},
        {"avgfilter(3) over six samples",
         FunctionCode::AvgFilter,
         {3},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 9}},
         {{1, 2}, {4, 6}}},
        {"avgfilter below 1 averages nothing", FunctionCode::AvgFilter, {0}, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}},
        {"timefilter(5)", FunctionCode::TimeFilter, {5}, {{4, 1}, {5, 2}, {6, 3}}, {{0, 2}, {1, 3}}},
        {"chgfilter(0) keeps every change",
         FunctionCode::ChgFilter,
         {0},
         {{0, 1}, {1, 1}, {2, 1 + 4.440892098500626e-16}, {3, 1 + 4.440892098500626e-16}},
         {{0, 1}, {2, 1 + 4.440892098500626e-16}}},
        {"chgfilter(1)", FunctionCode::ChgFilter, {1}, {{0, 0}, {1, 0.5}, {2, 1.2}, {3, 1.5}}, {{0, 0}, {2, 1.2}}},
        {"filter keeps lo..hi", FunctionCode::Filter, {0, 1}, {{0, -1}, {1, 0}, {2, 1}, {3, 2}}, {{1, 0}, {2, 1}}},
        {"first", FunctionCode::First, {}, {{0, 4}, {1, 5}}, {{0, 4}, {1, 4}}},
        {"timeof", FunctionCode::Timeof, {}, {{0.5, 4}, {1.5, 5}}, {{0.5, 0.5}, {1.5, 1.5}}},
        {"derivative(2): end points", FunctionCode::Derivative, {2}, {{0, 1}, {1, 3}, {3, 4}}, {{0.5, 2}, {2, 0.5}}},
        {"derivative(5): least squares of a line",
         FunctionCode::Derivative,
         {5},
         {{0, 1}, {1, 4}, {2, 7}, {3, 10}, {4, 13}, {5, 16}},
         {{2, 3}, {3, 3}}},
        {"derivative(1) has no slope and publishes nothing",
         FunctionCode::Derivative,
         {1},
         {{0, 1}, {1, 2}, {2, 3}},
         {}},
        {"derivative over samples at one instant is skipped",
         FunctionCode::Derivative,
         {2},
         {{0, 1}, {0, 2}, {1, 4}},
         {{0.5, 2}}},
        {"derivative(0) never publishes", FunctionCode::Derivative, {0}, {{0, 1}, {1, 2}}, {}},
        {"smooth(3)", FunctionCode::Smooth, {3}, {{0, 3}, {1, 6}, {2, 9}, {3, 0}}, {{1, 6}, {2, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransformRig rig(CreateFunctionTransform(c.code, c.constants.data(), static_cast<int>(c.constants.size())));
        std::vector<Pt> live, again;
        rig.Run(c.in, &live, &again);
        ASSERT_EQ(c.expected.size(), live.size());
        for (size_t i = 0; i < live.size(); ++i) {
            // EXPECT_DOUBLE_EQ allows four rounding steps. The values in the chgfilter(0) row lie
            // only two steps apart, so that row really rests on its times and its count.
            EXPECT_DOUBLE_EQ(c.expected[i].t, live[i].t) << i;
            EXPECT_DOUBLE_EQ(c.expected[i].v, live[i].v) << i;
        }
        ExpectSame(live, again);
    }
}

// The input reaches 5.5 s, so five windows of 1 s are completed and the last half second publishes
// nothing. The value is the amplitude 2.5, not the swing of 5 from low to high.
TEST(Transforms, PeakAmpGivesTheAmplitudeOncePerWindow) {
    const double a = 2.5;
    TransformRig rig(new PeakAmpTransform(1.0));
    std::vector<Pt> live, again;
    rig.Run(Line(1101, 0.0, 0.005, [&](double t) { return a * std::sin(2 * M_PI * t / 0.3); }), &live, &again);
    ASSERT_EQ(5u, live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        // The tolerance is a little over two sample steps of 0.005 s, as a window closes on a
        // sample near the full second and not exactly on it.
        EXPECT_NEAR(1.0 * static_cast<double>(i + 1), live[i].t, 0.011);
        EXPECT_NEAR(a, live[i].v, 0.01);
    }
    ExpectSame(live, again);
}

TEST(Transforms, WavePeriodIsMeasuredBetweenPeaksOnly) {
    // A flat start, then a wave of period 0.5 s whose first peak lies at 0.9 s: the first stored
    // sample is no peak, so no "period" from it (0.9 s) may appear.
    const double period = 0.5;
    // At 0.65 s the signal drops from 0 straight to its low of -0.6. Crests of 1.4 follow at 0.9,
    // 1.4, 1.9, 2.4 and 2.9 s, before the input ends at 2.99 s.
    const std::vector<Pt> in =
        Line(300, 0.0, 0.01, [&](double t) { return t < 0.645 ? 0.0 : 0.4 + std::cos(2 * M_PI * (t - 0.9) / period); });
    {
        TransformRig rig(new WaveTransform(10, 10, 0.6, WaveTransform::kPeriod));
        std::vector<Pt> live, again;
        rig.Run(in, &live, &again);
        ASSERT_GE(live.size(), 3u);
        // The first period needs two crests: 1.4 - 0.9 = 0.5, published at the time of the second
        // one.
        EXPECT_NEAR(1.4, live[0].t, 1e-9);
        for (const Pt& p : live) EXPECT_NEAR(period, p.v, 1e-9) << "at " << p.t;
        ExpectSame(live, again);
    }
    {
        // Amplitude mode publishes the height of the crest itself, 0.4 + 1 = 1.4, not half the
        // swing, which would be 1. It needs no earlier crest, so output starts at 0.9 s and one
        // more sample is expected than for the period.
        TransformRig rig(new WaveTransform(10, 10, 0.6, WaveTransform::kAmplitude));
        std::vector<Pt> live, again;
        rig.Run(in, &live, &again);
        ASSERT_GE(live.size(), 4u);
        EXPECT_NEAR(0.9, live[0].t, 1e-9);
        for (const Pt& p : live) EXPECT_NEAR(1.4, p.v, 1e-9);
        ExpectSame(live, again);
    }
}

namespace {

// Every output sample of one data set, bit for bit.
std::vector<SampleRecord> RawSamples(DataStore* ds) {
    std::vector<SampleRecord> out;
    if (ds == nullptr) return out;
    for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
        // A fresh zeroed record for each sample, because ExpectIdentical compares whole records
        // and nothing left from an earlier sample may get in.
        SampleRecord s{};
        EXPECT_EQ(0, ds->GetSample(i, &s));
        out.push_back(s);
    }
    return out;
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
// match. The values in the message are there because memcmp only says that something differs.
void ExpectIdentical(const std::vector<SampleRecord>& expected, const std::vector<SampleRecord>& got) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&expected[i], &got[i], sizeof(SampleRecord)))
            << "sample " << i << ": expected (" << expected[i].values[0] << ", " << expected[i].values[1] << "), got ("
            << got[i].values[0] << ", " << got[i].values[1] << ")";
}

// A deterministic noise in [-1, 1).
double Noise(int i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the same index gives the same noise
    // on every run and platform.
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The remainder lies in 0 to 20000: 0 gives -1, 10000 gives 0 and 20000 gives 1.
    return (x % 20001) / 10000.0 - 1.0;
}

// Runs of one scenario: each run's samples, and samples passed on while the input only monitors.
struct WaveScenario {
    const char* what;
    // The run at index r gets run number r + 1.
    std::vector<std::vector<Pt>> runs;
    // Half open: sample monitorFrom is the first one added in that mode, monitorTo the first one
    // after it. -1 matches no index, so the mode is never touched.
    int monitorFrom = -1, monitorTo = -1;  // sample range of run 1 added in monitor-only mode
    bool indexed = true;                   // the transform can follow the input with its index
    bool allConstants = false;             // also the unusual constants (zero, negative, long windows)
};

struct WaveOutputs {
    std::vector<std::vector<SampleRecord>> live, recomputed;
    // Read at the end of the first run only.
    bool rescanning = false;
};

// Takes ownership of t through the rig, so the pointer is dead once this returns. It feeds every
// run first, copies all live outputs, and only then recomputes run by run.
WaveOutputs RunWave(Transform* t, const WaveScenario& sc) {
    TransformRig rig(t);
    WaveOutputs out;
    std::vector<DataStore*> inputs;
    for (size_t r = 0; r < sc.runs.size(); ++r) {
        inputs.push_back(rig.Begin(static_cast<uint32_t>(r + 1)));
        const std::vector<Pt>& pts = sc.runs[r];
        for (size_t i = 0; i < pts.size(); ++i) {
            // Switched before the sample is added: a range of 300 to 450 covers samples 300 to
            // 449.
            if (r == 0 && static_cast<int>(i) == sc.monitorFrom) rig.input.SetMonitorOnly(1);
            if (r == 0 && static_cast<int>(i) == sc.monitorTo) rig.input.SetMonitorOnly(0);
            rig.Add({pts[i]});
        }
        // Taken before a second run begins or any recompute happens, so that it tells how the live
        // samples of run 1 were followed.
        if (auto* w = dynamic_cast<WaveTransform*>(t); w != nullptr && r == 0) out.rescanning = w->IsRescanning();
    }
    // A loop of its own, so that no recompute can touch a live output that has not been copied
    // yet.
    for (size_t r = 0; r < sc.runs.size(); ++r)
        out.live.push_back(RawSamples(rig.Output(static_cast<uint32_t>(r + 1))));
    for (size_t r = 0; r < sc.runs.size(); ++r) {
        rig.input.NotifyDataSetChanged(inputs[r], nullptr);
        out.recomputed.push_back(RawSamples(rig.Output(static_cast<uint32_t>(r + 1))));
    }
    return out;
}

std::vector<Pt> Sine(int n, double period, double amplitude) {
    return Line(n, 0.0, 0.01, [=](double t) { return amplitude * std::sin(2 * M_PI * t / period); });
}

}  // namespace

// A triangle wave 0, 1, 0, -1, ... sampled every 0.1 s (period 0.4 s), worked out by hand: with the
// window of 0.3 s the extremes are always 1 and -1, so the levels are -0.8 and 0.8 (10 % each). The
// first cycle (a low at 0.3 s) ends at the peak of 0.5 s: it starts the period; the peaks of 0.9 s and
// 1.3 s each end one. The peak of 0.1 s has no low before it. Both the index and the plain scan of the
// store publish these.
TEST(Transforms, WavePeaksOfAHandWorkedTriangle) {
    const double shape[] = {0, 1, 0, -1};
    // The time is turned back into a sample number by rounding; a product just below a whole
    // number would otherwise be cut to the sample before. The 16 samples end at 1.5 s, short of
    // the 2 s window in the last case.
    const std::vector<Pt> in = Line(16, 0.0, 0.1, [&](double t) { return shape[std::lround(t * 10) % 4]; });
    struct Case {
        int32_t mode;
        double window;
        std::vector<Pt> expected;
    };
    const Case cases[] = {
        {WaveTransform::kPeriod, 0.3, {{0.9, 0.4}, {1.3, 0.4}}},
        {WaveTransform::kAmplitude, 0.3, {{0.5, 1}, {0.9, 1}, {1.3, 1}}},
        {WaveTransform::kPeriod, 2.0, {}},  // the run is shorter than the window
    };
    for (const Case& c : cases) {
        for (bool indexed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", window " << c.window << ", index " << indexed);
            auto* wave = new WaveTransform(10, 10, c.window, c.mode);
            // Set before the rig subscribes the transform, so the chosen way of following applies
            // from the first sample. The pointer is kept only for this; the rig owns the object.
            wave->followWithIndex = indexed;
            TransformRig rig(wave);
            std::vector<Pt> live, again;
            rig.Run(in, &live, &again);
            ASSERT_EQ(c.expected.size(), live.size());
            for (size_t i = 0; i < live.size(); ++i) {
                EXPECT_NEAR(c.expected[i].t, live[i].t, 1e-9);
                EXPECT_NEAR(c.expected[i].v, live[i].v, 1e-9);
            }
            ExpectSame(live, again);
        }
    }
}

// The plain scan of the store is the reference, and the index must give the same records byte for
// byte, both live and recomputed. The signals are picked for ties, gaps, odd numbers and
// disordered times.
TEST(Transforms, WaveIndexPublishesExactlyWhatTheRescanDid) {
    std::vector<Pt> noisy = Line(800, 0.0, 0.01, [](double t) {
        return 2.0 * std::sin(2 * M_PI * t / 0.37) + 0.4 * Noise(static_cast<int>(std::lround(t * 100)));
    });
    // Thirty equal samples in a row, so a window's highest and lowest values are tied many times
    // over.
    std::vector<Pt> square = Line(500, 0.0, 0.01, [](double t) { return std::fmod(t, 0.6) < 0.3 ? 1.0 : -1.0; });
    std::vector<Pt> withNaN = Sine(700, 0.5, 3.0);
    for (size_t i = 0; i < withNaN.size(); i += 37) withNaN[i].v = NAN;
    withNaN[0].v = NAN;
    // The two infinities are neighbours, so one window can hold both as its extremes.
    withNaN[400].v = INFINITY;
    withNaN[401].v = -INFINITY;
    std::vector<Pt> nanTime = Sine(400, 0.5, 1.0);
    // A NaN time is neither before nor after any other, so the samples can no longer be put in
    // order by time.
    nanTime[200].t = NAN;
    std::vector<Pt> backwards = Sine(500, 0.5, 1.0);
    // The time falls from 2.49 s to 0.50 s at sample 250 and then rises again over a span already
    // covered.
    for (size_t i = 250; i < backwards.size(); ++i) backwards[i].t -= 2.0;
    std::vector<Pt> swapped = Sine(400, 0.5, 1.0);  // two neighbours' times exchanged
    // The times now run 2.49, 2.51, 2.50, 2.52: a single step back, the smallest disorder there
    // can be.
    std::swap(swapped[250].t, swapped[251].t);
    // Large swings, then small ones: the small cycles only count once the window has forgotten the
    // large ones, so completed cycles are found one per sample for a while.
    std::vector<Pt> fading = Line(1000, 0.0, 0.01, [](double t) {
        return (t < 4 ? 10.0 : 0.2) * std::sin(2 * M_PI * t / 0.3) + (t < 4 ? 0 : 0.5 * std::sin(2 * M_PI * t / 7));
    });
    // Repeated times, uneven steps and signed zeros.
    std::vector<Pt> uneven;
    for (int i = 0; i < 500; ++i) {
        // Gives 0, 7, 11, 12, 19, 23 ms and so on, always rising. Cutting to 10 ms below leaves 0,
        // 0, 10, 10, 10, 20: times repeat but never go back, so this signal can still use the
        // index.
        const double t = 0.004 * i + 0.003 * (i % 3) - 0.003 * ((i + 1) % 3 == 0 ? 1 : 0);
        // The low half alternates 0.0 and -0.0. They tie as extremes but differ in their bits, so
        // choosing the other one of a tie would show in the byte comparison.
        uneven.push_back({std::floor(t * 100) / 100, i % 50 < 25 ? (i % 2 ? 0.0 : -0.0) : 1.0 + (i % 7) * 0.1});
    }
    // The level grows three times a second and its sign flips every second, so new extremes keep
    // replacing the old ones in the window.
    std::vector<Pt> steps =
        Line(400, 0.0, 0.01, [](double t) { return std::floor(t * 3) * (std::fmod(t, 2) < 1 ? 1 : -1); });

    // After the name and runs come the monitor-only range, then whether the index is expected to
    // hold, then whether to use the long list of constants. The index is expected to be given up
    // for a NaN time, for both kinds of disordered times and for the monitor-only stretch.
    const WaveScenario scenarios[] = {
        {"sine", {Sine(700, 0.5, 3.0)}, -1, -1, true, true},
        {"noisy sine", {noisy}},
        {"square", {square}},
        {"ramp", {Line(400, 0.0, 0.01, [](double t) { return t; })}, -1, -1, true, true},
        {"falling ramp", {Line(300, 0.0, 0.01, [](double t) { return 5 - 2 * t; })}},
        {"constant", {Line(200, 0.0, 0.01, [](double) { return 1.5; })}},
        {"values that are not numbers or infinite", {withNaN}, -1, -1, true, true},
        {"fading", {fading}},
        {"uneven times, signed zeros", {uneven}},
        {"steps", {steps}},
        {"two runs", {Sine(500, 0.4, 1.0), square}},
        {"a time that is not a number", {nanTime}, -1, -1, false},
        {"times going back", {backwards}, -1, -1, false},
        {"times slightly out of order", {swapped}, -1, -1, false},
        {"monitor only for a while", {Sine(600, 0.5, 2.0)}, 300, 450, false},
    };
    // Top and bottom are percentages as in the triangle case, the window is in seconds. The sets
    // include percentages that add up to more than 100, a negative one, and windows that are zero,
    // negative, NaN or, at 100 s, longer than any signal here.
    struct Constants {
        double top, bottom, window;
    };
    // The first five for every signal; the rest only where the scenario asks for them.
    const Constants constants[] = {
        {10, 10, 0.6}, {0, 0, 0.3}, {60, 70, 0.25}, {-20, 120, 0.5}, {10, 10, 0.05},
        {50, 50, 1},   {10, 10, 0}, {10, 10, -1},   {10, 10, 100},   {25, 5, NAN},
    };
    for (const WaveScenario& sc : scenarios) {
        // A scenario normally makes 5 period and 2 amplitude comparisons; with all ten sets it
        // makes 10 and 2.
        for (size_t k = 0; k < (sc.allConstants ? std::size(constants) : 5); ++k) {
            const Constants& c = constants[k];
            for (int32_t mode : {WaveTransform::kPeriod, WaveTransform::kAmplitude}) {
                // Both modes find the same cycles; amplitude only differs in what it publishes.
                if (mode == WaveTransform::kAmplitude && k != 0 && k != 3) continue;
                SCOPED_TRACE(testing::Message() << sc.what << ", period/amplitude " << mode << " (" << c.top << ", "
                                                << c.bottom << ", " << c.window << ")");
                auto* plain = new WaveTransform(c.top, c.bottom, c.window, mode);
                // Only the reference is switched to the plain scan; the second transform keeps its
                // default, which the check on rescanning below relies on.
                plain->followWithIndex = false;
                const WaveOutputs expected = RunWave(plain, sc);
                const WaveOutputs got = RunWave(new WaveTransform(c.top, c.bottom, c.window, mode), sc);
                ASSERT_EQ(expected.live.size(), got.live.size());
                for (size_t r = 0; r < got.live.size(); ++r) {
                    ExpectIdentical(expected.live[r], got.live[r]);
                    ExpectIdentical(expected.recomputed[r], got.recomputed[r]);
                }
                // Without this, an index that always fell back to scanning would pass, since both
                // sides would then do the same work. It also demands the fallback where the index
                // cannot hold.
                EXPECT_EQ(!sc.indexed, got.rescanning);
            }
        }
    }
}

TEST(Transforms, RecomputeOfAnEmptyRunBeginsAnEmptyOutput) {
    TransformRig rig(CreateFunctionTransform(FunctionCode::Sum, nullptr, 0));
    DataStore* in = rig.Begin(4);
    rig.input.NotifyDataSetChanged(in, nullptr);
    DataStore* out = rig.Output(4);
    // Checked directly because ReadAll would turn a missing output into an empty list and hide the
    // difference.
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0u, out->GetSampleCount());
}

TEST(Transforms, EveryRunHasItsOwnOutputAndARecomputedOldRunLeavesTheLiveOneIntact) {
    TransformRig rig(CreateFunctionTransform(FunctionCode::Sum, nullptr, 0));
    DataStore* run1 = rig.Begin(1);
    rig.Add({{0, 1}, {1, 2}});
    DataStore* end = nullptr;
    rig.input.BeginDataSet(RunNumber::None, &end, nullptr);
    rig.Begin(2);
    rig.Add({{0, 10}, {1, 20}});
    // An edit of run 1 while run 2 records.
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = 1;
    s.values[1] = 5;
    // Index 1 is the second sample: its value goes from 2 to 5, so the sums of run 1 become 1 and
    // 6.
    ASSERT_EQ(0, run1->SetSample(1, &s));
    rig.input.NotifyDataSetChanged(run1, nullptr);
    rig.Add({{2, 30}});
    const std::vector<Pt> out1 = ReadAll(rig.Output(1));
    const std::vector<Pt> out2 = ReadAll(rig.Output(2));
    ASSERT_EQ(2u, out1.size());
    EXPECT_EQ(6, out1[1].v);
    ASSERT_EQ(3u, out2.size());
    EXPECT_EQ(10, out2[0].v);
    // 10 + 20 + 30. Had the recompute of run 1 left its total in the live state, this would be 6 +
    // 30 = 36.
    EXPECT_EQ(60, out2[2].v);
}

TEST(Transforms, ChainOfTransformsFollowsLiveAndRecomputedRuns) {
    // The temporary vector lives until the end of this statement, so its pointer is good for the
    // factory call but must not be used later.
    TransformRig rig(CreateFunctionTransform(FunctionCode::Derivative, std::vector<double>{2}.data(), 1));
    const double three = 3;
    std::unique_ptr<Transform> smooth(CreateFunctionTransform(FunctionCode::Smooth, &three, 1));
    ASSERT_EQ(0, smooth->Initialize());
    ASSERT_EQ(0, smooth->SubscribeAll(rig.transform.get(), nullptr));
    DataStore* in = rig.Begin(1);
    rig.Add(Line(50, 0, 0.1, [](double t) { return t * t; }));
    const std::vector<Pt> live = ReadAll(static_cast<Publisher*>(smooth.get())->FindDataSet(1));
    // Fifty samples make 49 slopes between neighbours, and a sliding mean of three leaves 47.
    ASSERT_EQ(47u, live.size());
    // d(t^2)/dt over neighbours is exact at the middle time; the mean of three of them too.
    for (const Pt& p : live) EXPECT_NEAR(2 * p.t, p.v, 1e-9);
    // Only the raw input is reported changed; the first transform's recompute has to reach the
    // second one by itself.
    rig.input.NotifyDataSetChanged(in, nullptr);
    ExpectSame(live, ReadAll(static_cast<Publisher*>(smooth.get())->FindDataSet(1)));
    // The second transform goes first, as it subscribes to the one the rig owns.
    smooth.reset();
}

TEST(Transforms, OneChosenDataSetIsComputedAtOnce) {
    DataPublisher input;
    DataStore* in = nullptr;
    ASSERT_EQ(0, input.BeginDataSet(3, &in, nullptr));
    for (int i = 0; i < 4; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = i;
        s.values[1] = 1;
        ASSERT_EQ(0, input.AddDataPoint(&s));
    }
    std::unique_ptr<Transform> t(CreateFunctionTransform(FunctionCode::Integral, nullptr, 0));
    ASSERT_EQ(0, t->Initialize());
    // The four samples are already stored and none follow, so the output read below can only come
    // from this call. Three trapezoids of area 1 end with the total 3 at 2.5 s.
    ASSERT_EQ(0, t->SubscribeAll(&input, in));
    EXPECT_FALSE(t->FollowsAll());
    const std::vector<Pt> out = ReadAll(static_cast<Publisher*>(t.get())->FindDataSet(3));
    ASSERT_EQ(3u, out.size());
    EXPECT_DOUBLE_EQ(3, out[2].v);
    EXPECT_DOUBLE_EQ(2.5, out[2].t);
}

// Positions count from 1, the newest. With room for three, adding 1 to 5 leaves 5, 4, 3; positions
// 0 and 4 are refused.
TEST(Transforms, HistoryKeepsTheNewestEntriesFirst) {
    SmoothTransform t(3);
    SampleRecord s{}, out{};
    EXPECT_FALSE(t.GetHistory(1, &out));
    for (int i = 1; i <= 5; ++i) {
        s.values[0] = i;
        s.values[1] = 10 * i;
        t.AddToHistory(&s);
    }
    EXPECT_EQ(3u, t.GetHistoryCount());
    ASSERT_TRUE(t.GetHistory(1, &out));
    EXPECT_EQ(5, out.values[0]);
    EXPECT_EQ(50, out.values[1]);
    ASSERT_TRUE(t.GetHistory(3, &out));
    EXPECT_EQ(3, out.values[0]);
    // The records added had a value count of 0, so the history fills in the 2 itself.
    EXPECT_EQ(2, out.valueCount);
    EXPECT_FALSE(t.GetHistory(0, &out));
    EXPECT_FALSE(t.GetHistory(4, &out));
    t.Reset();
    EXPECT_FALSE(t.GetHistory(1, &out));

    TimeofTransform none;
    // Timeof needs no earlier samples and keeps none, so adding one has no effect.
    none.AddToHistory(&s);
    EXPECT_FALSE(none.GetHistory(1, &out));
}

TEST(Transforms, BaseSetsUpTheOutputPublisher) {
    SumTransform t;
    const Publisher& p = t;
    EXPECT_EQ(0, p.IsEnabled());
    EXPECT_EQ(1, p.Dimension(0).kind);
    EXPECT_FALSE(t.FollowsAll());
    // The two bases may lie at different addresses within the object, so each pointer is compared
    // with the cast to its own base.
    EXPECT_EQ(static_cast<Subscriber*>(&t), p.GetOwner());
    EXPECT_EQ(static_cast<Publisher*>(&t), t.GetOwnPublisher());
}

// Make does more than the constructor: the result is already enabled, follows all data sets and is
// entered in the host's table, so the host has to be there first.
TEST(CalibrationTransformTest, MadeNamedEnabledAndFollowingAll) {
    TransformTableHost host;
    CalibrationTransform* c = nullptr;
    ASSERT_EQ(0, CalibrationTransform::Make(&c));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(std::u16string_view(u"Calibration"), std::u16string_view(c->Description().name));
    EXPECT_EQ(1, c->IsEnabled());
    EXPECT_TRUE(c->FollowsAll());
    ASSERT_EQ(1u, host.table.size());
    EXPECT_EQ(static_cast<Publisher*>(c), host.table[0]);
    // Must come before the host is gone: the destructor takes the transform out of the host's
    // table.
    delete c;
    EXPECT_TRUE(host.table.empty());
}

// Slope (20 - 10) / (3 - 1) = 5 and offset 10 - 5 * 1 = 5, so the value 2 becomes 5 * 2 + 5 = 15.
// The time in the first value stays as it was.
TEST(CalibrationTransformTest, LineThroughTwoPoints) {
    CalibrationTransform c;
    EXPECT_EQ(PublisherKind::Calibration, c.GetKind());
    const CalibrationTransform::Point pts[2] = {{1, 10}, {3, 20}};
    c.SetCalibration(2, pts);
    EXPECT_EQ(2, c.GetPointCount());
    EXPECT_DOUBLE_EQ(5, c.GetSlope());
    EXPECT_DOUBLE_EQ(5, c.GetOffset());
    CalibrationTransform::Point back[2];
    c.GetPoints(back);
    EXPECT_EQ(3, back[1].x);
    EXPECT_EQ(20, back[1].y);
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = 7;
    s.values[1] = 2;
    c.Apply(&s);
    EXPECT_DOUBLE_EQ(15, s.values[1]);
    EXPECT_EQ(7, s.values[0]);
}

TEST(CalibrationTransformTest, PointsAtOneXGiveNoLineAndPassValuesThrough) {
    CalibrationTransform c;
    c.SetPoints({1, 10}, {3, 20});
    // Replaces a good line of slope 5, so the slope of 1 and offset of 0 expected below show that
    // the old line is dropped and not kept. The points themselves are still stored.
    c.SetPoints({2, 5}, {2, 9});
    EXPECT_FALSE(c.HasLine());
    EXPECT_EQ(1, c.GetSlope());
    EXPECT_EQ(0, c.GetOffset());
    CalibrationTransform::Point back[2];
    c.GetPoints(back);
    EXPECT_EQ(9, back[1].y);
    SampleRecord s{};
    s.valueCount = 2;
    s.values[1] = 4;
    c.Apply(&s);
    EXPECT_EQ(4, s.values[1]);
}

TEST(CalibrationTransformTest, FollowsItsInputByNameAndCalibratesLiveAndRecomputed) {
    TransformTableHost host;
    DataPublisher other, raw;
    ChannelSensorInfo info{};
    other.GetDescription(&info);
    info.sourceKey = 120;
    // Eight bytes are three 16-bit characters and the terminating zero.
    std::memcpy(info.variableName, u"RAW", 8);
    other.SetDescription(&info);  // same name, other sensor
    info.sourceKey = 130;
    raw.SetDescription(&info);
    // The wrong sensor's publisher is registered first, so a look-up that went by name alone would
    // stop at it.
    ASSERT_EQ(0, other.Register());
    ASSERT_EQ(0, raw.Register());

    auto* c = new CalibrationTransform();
    ASSERT_EQ(0, c->Initialize());
    ChannelSensorInfo mine{};
    c->GetDescription(&mine);
    // Has to be set before subscribing by name: both inputs are called RAW, and the key 130
    // decides for the second one.
    mine.sourceKey = 130;
    std::memcpy(mine.variableName, u"CAL", 8);
    c->SetDescription(&mine);
    // Slope 2 and offset 1, so the last raw value 2 is published as 5.
    c->SetPoints({0, 1}, {1, 3});
    EXPECT_EQ(-1, c->SubscribeByName(WString(u"NOPE")));
    ASSERT_EQ(0, c->SubscribeByName(WString(u"RAW")));
    EXPECT_TRUE(c->FollowsAll());
    EXPECT_EQ(1, c->CountSubscriptions(&raw));
    EXPECT_EQ(0, c->CountSubscriptions(&other));

    DataStore* in = nullptr;
    ASSERT_EQ(0, raw.BeginDataSet(1, &in, nullptr));
    for (int i = 0; i < 3; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = i;
        s.values[1] = i;
        raw.AddDataPoint(&s);
    }
    const std::vector<Pt> live = ReadAll(static_cast<Publisher*>(c)->FindDataSet(1));
    ASSERT_EQ(3u, live.size());
    EXPECT_EQ(5, live[2].v);
    raw.NotifyDataSetChanged(in, nullptr);
    ExpectSame(live, ReadAll(static_cast<Publisher*>(c)->FindDataSet(1)));
    // Deleted while its input and the host still exist; both are locals that go only at the end of
    // the test.
    delete c;
}
