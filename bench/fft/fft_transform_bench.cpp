// BM_RealFFT: the spectrum transform (samples to amplitudes and the peak) at 512, 1024 and 4096 points,
// beside FFTW's planned real-to-complex transform followed by the same amplitudes (the reference).
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "../bench_support.h"
#include "SpectrumTransform.h"

namespace {

using bench::Clock;
using bench::Seconds;

void BM_RealFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> samples(n);
    for (double& v : samples) v = value(rng);
    SpectrumBuffer buffer{};
    double* in = fftw_alloc_real(n);
    // A real input of n samples has n / 2 + 1 distinct bins, both ends included: 257 for n = 512.
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE overwrites both arrays while it tries out plans, so the input is filled only
    // later, and the planning stays outside the timed part.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::vector<double> amplitudes(n / 2 + 1);
    constexpr int kRepeats = 200;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            // The transform is handed nothing but this buffer, so the samples go in afresh for
            // each repeat, from element 1 on. The reference copies its input too, so both sides
            // carry that cost.
            std::copy(samples.begin(), samples.end(), buffer.element + 1);
            RealFFT(buffer.element, n);
            benchmark::DoNotOptimize(buffer.element[0]);
        }
        const double s = Seconds(t0, Clock::now());
        ours += s;
        // Only our batch counts as the iteration's time, and it covers 200 transforms, not one.
        state.SetIterationTime(s);
        t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            std::copy(samples.begin(), samples.end(), in);
            fftw_execute(plan);
            // Bins between the ends count twice for their mirrored halves: a unit sine on bin k
            // has magnitude n / 2, and 2 * (n / 2) / n gives 1.
            for (int k = 0; k <= n / 2; ++k)
                amplitudes[k] = (k == 0 || k == n / 2 ? 1.0 : 2.0) * std::hypot(out[k][0], out[k][1]) / n;
            benchmark::DoNotOptimize(amplitudes[1]);
        }
        ref += Seconds(t0, Clock::now());
    }
    bench::ReportAgainst(state, ours, "ref_fftw", ref);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_RealFFT)->Arg(512)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
