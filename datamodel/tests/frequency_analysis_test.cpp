// Dominant-frequency analysis: transform size, frequency scale, peaks, and the FFT against a direct DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "datamodel/store/DataStore.h"
#include "datamodel/curvefit/FrequencyAnalysis.h"

namespace {

// Feeds generated waves into a DataStore, runs FrequencyAnalysis over them and checks the
// transform size, the frequency scale, the amplitudes and the peaks. MakeStore supplies most
// tests: it opens a two-value store and appends n records with the time i * dt in values[0] and
// f(i) in values[1]; the caller owns the store and has to keep it alive while the analysis works
// on its raw pointer. The last test needs no store and compares AmplitudeSpectrum with a directly
// summed transform.
std::unique_ptr<DataStore> MakeStore(uint32_t n, double dt, const std::function<double(int)>& f) {
    auto ds = std::make_unique<DataStore>(1, 2);
    EXPECT_EQ(0, ds->Open(true, nullptr));
    for (uint32_t i = 0; i < n; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = i * dt;
        s.values[1] = f(static_cast<int>(i));
        EXPECT_EQ(0, ds->AppendSample(&s));
    }
    return ds;
}

}  // namespace

TEST(FrequencyAnalysisTest, TransformSizeFollowsTheSampleCount) {
    const struct {
        uint32_t samples;
        int status;
        uint32_t size;
    } cases[] = {{15, -1, 0}, {16, 0, 16}, {1000, 0, 512}, {20000, 0, 8192}};
    // The size is a power of two no larger than the count: 1000 gives 512. Although 16384 would
    // fit in 20000, 8192 is expected, so the size stops there; 15 samples are too few and leave
    // size 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto ds = MakeStore(c.samples, 0.01, [](int i) { return std::sin(0.3 * i); });
        FrequencyAnalysis fa(ds.get());
        EXPECT_EQ(c.status, fa.GetStatus());
        EXPECT_EQ(c.size, fa.GetSize());
    }
    FrequencyAnalysis none(nullptr);
    EXPECT_EQ(-1, none.GetStatus());
}

TEST(FrequencyAnalysisTest, SineGivesItsFrequencyWithoutBias) {
    const double dt = 0.01;
    // Five periods per 512 samples.
    auto ds = MakeStore(1000, dt, [](int i) { return 2.0 * std::sin(2 * M_PI * 5.0 * i / 512.0); });
    FrequencyAnalysis fa(ds.get());
    ASSERT_EQ(0, fa.GetStatus());
    // Mean of the 511 intervals between the 512 samples read, not the interval sum over 512.
    EXPECT_NEAR(dt, fa.GetMeanInterval(), 1e-12);
    double f[2], a[2];
    ASSERT_EQ(0, fa.FindPeaks(f, a, 2));
    EXPECT_NEAR(5.0 / (512 * dt), f[0], 1e-9);
    EXPECT_NEAR(2.0, a[0], 1e-9);
    // Entries count from 1 and entry 1 is the constant component, so bin 5 is entry 6.
    EXPECT_NEAR(2.0, fa.GetSpectrumEntry(6), 1e-9);
    // The second peak is not a neighbour of the first.
    EXPECT_GT(std::fabs(f[1] - f[0]), 1.5 / (512 * dt));
    EXPECT_LT(a[1], a[0]);
}

TEST(FrequencyAnalysisTest, ConstantSignalHasNoPeakBesideTheConstantComponent) {
    auto ds = MakeStore(64, 0.5, [](int) { return 3.0; });
    FrequencyAnalysis fa(ds.get());
    ASSERT_EQ(0, fa.GetStatus());
    EXPECT_NEAR(3.0, fa.GetSpectrumEntry(1), 1e-12);
    // 64 samples give bins 0 to 32, held in entries 1 to 33.
    for (uint32_t j = 2; j <= 33; ++j) EXPECT_NEAR(0.0, fa.GetSpectrumEntry(j), 1e-12);
    double f[3], a[3];
    ASSERT_EQ(0, fa.FindPeaks(f, a, 3));
    // The first search excludes the constant component and finds only zeros, so every reported
    // frequency must still give a usable period.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(f[i], 0.0);
        EXPECT_TRUE(std::isfinite(1.0 / f[i]));
        EXPECT_LT(a[i], 1e-12);
    }
    EXPECT_EQ(-1, fa.FindPeaks(f, a, 0));
    EXPECT_EQ(-3, fa.FindPeaks(f, a, -2));
}

TEST(FrequencyAnalysisTest, OnlyTheSelectionIsRead) {
    // Outside the selection a fast wave, inside a slow one.
    auto ds = MakeStore(10000, 0.1, [](int i) {
        return (i >= 5000 && i < 5100) ? std::sin(2 * M_PI * 4.0 * (i - 5000) / 64.0) : std::sin(2.9 * i);
    });
    ds->SetSelection(5000, 5099);
    ASSERT_EQ(100u, ds->GetCount());
    FrequencyAnalysis fa(ds.get());
    ASSERT_EQ(0, fa.GetStatus());
    // The selection 5000 to 5099 is inclusive, 100 samples, so 64 are used; they hold four whole
    // periods, and the peak must lie at 4 / 6.4 = 0.625.
    EXPECT_EQ(64u, fa.GetSize());
    double f, a;
    ASSERT_EQ(0, fa.FindPeaks(&f, &a, 1));
    EXPECT_NEAR(4.0 / (64 * 0.1), f, 1e-9);
}

TEST(FrequencyAnalysisTest, TimesThatDoNotAdvanceGiveNoSpectrum) {
    auto ds = std::make_unique<DataStore>(1, 2);
    ASSERT_EQ(0, ds->Open(true, nullptr));
    for (int i = 0; i < 32; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        // 32 samples would be enough for a transform, so it is the standing time, a mean interval
        // of zero, that has to cause the -1.
        s.values[0] = 7.0;
        s.values[1] = i % 3;
        ASSERT_EQ(0, ds->AppendSample(&s));
    }
    FrequencyAnalysis fa(ds.get());
    EXPECT_EQ(-1, fa.GetStatus());
    double f, a;
    EXPECT_EQ(-1, fa.FindPeaks(&f, &a, 1));
}

TEST(FrequencyAnalysisTest, SpectrumMatchesADirectTransform) {
    for (unsigned n : {4u, 16u, 256u}) {
        SCOPED_TRACE(n);
        // data counts from 1: the n inputs go into data[1] to data[n], and the transform
        // overwrites them so that bin k is read at data[k + 1].
        std::vector<double> x(n), data(n + 1);
        uint32_t seed = 12345;
        for (unsigned i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            x[i] = static_cast<double>((seed >> 8) % 2001) / 1000.0 - 1.0;
            data[i + 1] = x[i];
        }
        AmplitudeSpectrum(data.data(), n);
        for (unsigned k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (unsigned i = 0; i < n; ++i) {
                re += x[i] * std::cos(2 * M_PI * k * i / n);
                im -= x[i] * std::sin(2 * M_PI * k * i / n);
            }
            // Dividing by n turns the sum into an amplitude; each bin but the constant one is
            // doubled, the last bin n / 2 included.
            const double mag = std::sqrt(re * re + im * im) / n * (k == 0 ? 1.0 : 2.0);
            EXPECT_NEAR(mag, data[k + 1], 1e-9) << "bin " << k;
        }
    }
}
