// Derivative and smoothing over one million stored samples: recomputation from the stored input and
// the live path (each sample stored in the input, transformed and stored in the output). The wave
// transform (period) on a long ramp, which never completes a cycle, and on a sine: its work per
// sample must not grow with the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "datamodel/store/DataStore.h"
#include "datamodel/calculator/FunctionTransforms.h"
#include "datamodel/publishers/Publisher.h"

namespace {

// Length of the run in the derivative and smoothing benchmarks, and the larger of the two sizes
// given to the wave benchmarks.
constexpr int kSamples = 1000000;

// Needs a data set already begun on the input. One record is overwritten on each pass, so
// AddDataPoint must have taken what it needs from it by the time it returns.
void Fill(DataPublisher& input, int n) {
    SampleRecord s{};
    s.valueCount = 2;
    for (int i = 0; i < n; ++i) {
        s.values[0] = i * 0.001;
        // The ripple repeats over seven samples, from 0 to 0.006, so neighbouring samples do not
        // lie on a smooth curve: i = 8 gives sin(0.08) + 0.001.
        s.values[1] = std::sin(i * 0.01) + 0.001 * (i % 7);
        input.AddDataPoint(&s);
    }
}

// The window is passed as an array of one constant. It is the address of this function's own
// parameter, valid just for the call. Callers own the result and hold it in a unique_ptr.
Transform* Make(int code, double window) { return CreateFunctionTransform(code, &window, 1); }

// Stores the run once, untimed, then times repeated recomputations of the same samples. The
// benchmark's argument is the transform's window.
void Recompute(benchmark::State& state, int code) {
    DataPublisher input;
    DataStore* in = nullptr;
    input.BeginDataSet(1, &in, nullptr);
    Fill(input, kSamples);
    // Declared after the input, so it is destroyed before the publisher it is subscribed to.
    std::unique_ptr<Transform> t(Make(code, static_cast<double>(state.range(0))));
    t->Initialize();
    t->SubscribeAll(&input, nullptr);  // takes up the stored run: one recomputation
    for (auto _ : state) {
        // No sample is added here: the change notice alone makes the transform work through the
        // stored run again.
        input.NotifyDataSetChanged(in, nullptr);
        benchmark::DoNotOptimize(static_cast<Publisher*>(t.get())->FindDataSet(1)->GetSampleCount());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// Builds a new input and transform for each iteration, because Fill appends and a second pass
// would otherwise lengthen the run. Setup and teardown stay outside the timing.
void Live(benchmark::State& state, int code) {
    for (auto _ : state) {
        state.PauseTiming();
        auto input = std::make_unique<DataPublisher>();
        std::unique_ptr<Transform> t(Make(code, static_cast<double>(state.range(0))));
        t->Initialize();
        // Subscribed before the data set begins, so the samples reach the transform one by one
        // instead of as a stored run.
        t->SubscribeAll(input.get(), nullptr);
        DataStore* in = nullptr;
        input->BeginDataSet(1, &in, nullptr);
        state.ResumeTiming();
        Fill(*input, kSamples);
        state.PauseTiming();
        // The transform goes first, while the input it is subscribed to still exists.
        t.reset();
        input.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// Wave input: 1 ms apart; a ramp, or a sine of period 0.2 s with a small ripple.
void FillWave(DataPublisher& input, int n, bool ramp) {
    SampleRecord s{};
    s.valueCount = 2;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.001;
        s.values[0] = t;
        // The sine's period is 200 samples: i = 50 gives t = 0.05 and sin(pi / 2) = 1, plus a
        // ripple of 0.001. The ramp just rises, to 0.999 after 1000 samples.
        s.values[1] = ramp ? t : std::sin(2 * M_PI * t / 0.2) + 0.001 * (i % 7);
        input.AddDataPoint(&s);
    }
}

Transform* MakeWave() {
    const double c[3] = {10, 10, 0.5};  // period(10, 10, 0.5, x)
    return CreateFunctionTransform(FunctionCode::Period, c, 3);
}

void WaveLive(benchmark::State& state, bool ramp) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto input = std::make_unique<DataPublisher>();
        std::unique_ptr<Transform> t(MakeWave());
        t->Initialize();
        t->SubscribeAll(input.get(), nullptr);
        DataStore* in = nullptr;
        input->BeginDataSet(1, &in, nullptr);
        state.ResumeTiming();
        FillWave(*input, n, ramp);
        state.PauseTiming();
        t.reset();
        input.reset();
        state.ResumeTiming();
    }
    // Counted per sample, so the rates for the two run lengths can be compared directly: equal
    // rates mean the cost per sample did not grow.
    state.SetItemsProcessed(state.iterations() * n);
}

void WaveRecompute(benchmark::State& state, bool ramp) {
    const int n = static_cast<int>(state.range(0));
    DataPublisher input;
    DataStore* in = nullptr;
    input.BeginDataSet(1, &in, nullptr);
    FillWave(input, n, ramp);
    std::unique_ptr<Transform> t(MakeWave());
    t->Initialize();
    t->SubscribeAll(&input, nullptr);  // takes up the stored run: one recomputation
    for (auto _ : state) {
        input.NotifyDataSetChanged(in, nullptr);
        benchmark::DoNotOptimize(static_cast<Publisher*>(t.get())->FindDataSet(1)->GetSampleCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_WaveRampLive(benchmark::State& s) { WaveLive(s, true); }
void BM_WaveSineLive(benchmark::State& s) { WaveLive(s, false); }
void BM_WaveRampRecompute(benchmark::State& s) { WaveRecompute(s, true); }
void BM_WaveSineRecompute(benchmark::State& s) { WaveRecompute(s, false); }

void BM_DerivativeRecompute(benchmark::State& s) { Recompute(s, FunctionCode::Derivative); }
void BM_SmoothRecompute(benchmark::State& s) { Recompute(s, FunctionCode::Smooth); }
void BM_DerivativeLive(benchmark::State& s) { Live(s, FunctionCode::Derivative); }
void BM_SmoothLive(benchmark::State& s) { Live(s, FunctionCode::Smooth); }

}  // namespace

BENCHMARK(BM_DerivativeRecompute)->Arg(2)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothRecompute)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DerivativeLive)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothLive)->Arg(5)->Unit(benchmark::kMillisecond);
// From 50,000 to 1,000,000 samples is a factor of 20: constant work per sample takes about 20
// times as long, work that grows with the run up to 400 times. Iterations(1) keeps such a run from
// being repeated.
BENCHMARK(BM_WaveRampLive)->Arg(50000)->Arg(kSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveSineLive)->Arg(50000)->Arg(kSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveRampRecompute)->Arg(50000)->Arg(kSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveSineRecompute)->Arg(50000)->Arg(kSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
