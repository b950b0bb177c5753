// BM_FillBuffer: one 14,000-sample buffer of the tone generator with 1 and 4 voices on, beside a plain
// loop of the same sums over local variables (the reference, measured in the same run). The buffer plays
// for 0.317 s; "realtime" is how many times faster than that a fill is (goal: at least 200 with four).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "ToneGenerator.h"

namespace {

void PlainFill(char* buffer, int voices, double* phase, const double* step) {
    for (int s = 0; s < ToneGenerator::kBufferSize / 2; ++s) {
        int16_t sample = 0;
        for (int i = 0; i < voices; ++i) {
            sample = static_cast<int16_t>(sample + static_cast<int>(std::sin(phase[i]) * 8191.75));
            phase[i] += step[i];
            if (phase[i] > ToneGenerator::kTwoPi) phase[i] -= ToneGenerator::kTwoPi;
        }
        std::memcpy(buffer + 2 * s, &sample, 2);
    }
}

void BM_FillBuffer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    ToneGenerator g;  // no device is opened by a fill
    g.SetVoiceCount(voices);
    for (int i = 0; i < voices; ++i) g.SetFrequency(i, 440.0 * (i + 1));
    std::vector<char> buffer(ToneGenerator::kBufferSize);
    double phase[4] = {}, step[4];
    for (int i = 0; i < 4; ++i) step[i] = ToneGenerator::kTwoPi * 440.0 * (i + 1) / 44100.0;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        g.FillBuffer(buffer.data());
        auto b = bench::Clock::now();
        PlainFill(buffer.data(), voices, phase, step);
        auto c = bench::Clock::now();
        benchmark::DoNotOptimize(buffer.data());
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "plain", ref);
    state.counters["realtime"] = (14000.0 / 44100.0) / (ours / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FillBuffer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
