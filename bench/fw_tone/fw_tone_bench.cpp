// Tone synthesis: one 14,000-sample buffer of four partials (goal: at least 200 times faster than it
// plays, 317.5 ms), beside the floor of the same work: the four sines per sample summed into a buffer
// with nothing else, in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../bench_support.h"
#include "fw/platform/sound_output.h"

namespace {

constexpr double kBufferPlaysMs = 1000.0 * fw::ToneGenerator::kBufferSamples / fw::ToneGenerator::kSampleRate;

__attribute__((noinline)) void SineFloor(double* phases, const double* steps, int16_t* out) {
    for (uint32_t i = 0; i < fw::ToneGenerator::kBufferSamples; ++i) {
        int s = 0;
        for (int p = 0; p < fw::ToneGenerator::kPartials; ++p) {
            s += static_cast<int>(8191.75 * std::sin(phases[p]));
            phases[p] += steps[p];
        }
        out[i] = static_cast<int16_t>(s);
    }
}

void BM_ToneSynthesis(benchmark::State& state) {
    fw::ToneGenerator g;  // no device is opened: synthesis only
    g.SetFrequency(0, 440);
    g.SetFrequency(1, 880);
    g.SetFrequency(2, 1320);
    g.SetFrequency(3, 1760);
    std::vector<char> buffer(fw::ToneGenerator::kBufferBytes);
    std::vector<int16_t> floor(fw::ToneGenerator::kBufferSamples);
    double phases[4] = {0, 0, 0, 0};
    const double steps[4] = {0.0627, 0.1254, 0.1881, 0.2508};
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        g.Synthesize(buffer.data());
        auto b = bench::Clock::now();
        SineFloor(phases, steps, floor.data());
        auto c = bench::Clock::now();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(floor.data());
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "sine_floor", ref);
    state.counters["times_real_time"] = kBufferPlaysMs / (ours * 1e3 / double(state.iterations()));
}
BENCHMARK(BM_ToneSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
