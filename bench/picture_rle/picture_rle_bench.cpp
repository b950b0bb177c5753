// Run-length encoding and decoding of a 1920 x 1080 picture of 24 bits, shaped like a screen shot: flat
// areas, gradients and noisy patches. The figure is megabytes of plain rows per second (goal: 300 or
// more each way); a memcpy of the same rows in the same iteration is the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "app/RLECompressor.h"

namespace {

constexpr int kW = 1920, kH = 1080, kStride = kW * 3;

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rows(size_t(kStride) * kH);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = rows.data() + size_t(y) * kStride + size_t(x) * 3;
            if (x < kW / 3) {  // flat
                p[0] = 240, p[1] = 240, p[2] = 240;
            } else if (x < 2 * kW / 3) {  // gradient: runs of a few pixels
                p[0] = uint8_t(x / 4), p[1] = uint8_t(y / 4), p[2] = 128;
            } else {  // noise
                seed = seed * 1103515245u + 12345u;
                p[0] = uint8_t(seed >> 16), p[1] = uint8_t(seed >> 8), p[2] = uint8_t(seed >> 24);
            }
        }
    return rows;
}

void BM_Encode(benchmark::State& state) {
    const std::vector<uint8_t> rows = Picture();
    RLECompressor c(kH, kStride, 3, kW);
    std::vector<uint8_t> stream(size_t(c.Encode(rows.data(), nullptr)));
    std::vector<uint8_t> copy(rows.size());
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = bench::Clock::now();
        benchmark::DoNotOptimize(c.Encode(rows.data(), stream.data()));
        auto t1 = bench::Clock::now();
        std::memcpy(copy.data(), rows.data(), rows.size());
        benchmark::ClobberMemory();
        auto t2 = bench::Clock::now();
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    bench::ReportAgainst(state, ours, "memcpy", ref);
    state.counters["MB_per_s"] = double(rows.size()) * double(state.iterations()) / ours / 1e6;
}

void BM_Decode(benchmark::State& state) {
    const std::vector<uint8_t> rows = Picture();
    RLECompressor c(kH, kStride, 3, kW);
    std::vector<uint8_t> stream(size_t(c.Encode(rows.data(), nullptr)));
    c.Encode(rows.data(), stream.data());
    std::vector<uint8_t> out(rows.size()), copy(rows.size());
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = bench::Clock::now();
        benchmark::DoNotOptimize(c.Decode(int(stream.size()), stream.data(), out.data(), int64_t(out.size())));
        auto t1 = bench::Clock::now();
        std::memcpy(copy.data(), rows.data(), rows.size());
        benchmark::ClobberMemory();
        auto t2 = bench::Clock::now();
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    if (out != rows) state.SkipWithError("decoded rows differ");
    bench::ReportAgainst(state, ours, "memcpy", ref);
    state.counters["MB_per_s"] = double(rows.size()) * double(state.iterations()) / ours / 1e6;
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
