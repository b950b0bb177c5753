// One LCD frame unpacked for painting with the pointer layer ORed in (the shell does this every 100 ms;
// the window's blit and doubling come on top), beside a plain copy of the 76,800 bytes it produces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ostro/screen.h"

namespace {

void BM_UnpackFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(ostro::kLcdFrameBytes), overlay(ostro::kPointerLayerBytes, 0x0C);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> pixels(ostro::kLcdWidth * ostro::kLcdHeight);
    for (auto _ : state) {
        ostro::UnpackFrame(frame.data(), overlay.data(), 100, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnpackFrame);

void BM_CopyPixelsReference(benchmark::State& state) {
    std::vector<uint8_t> from(ostro::kLcdWidth * ostro::kLcdHeight, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyPixelsReference);

}  // namespace
