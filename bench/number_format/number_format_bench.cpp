// Formatting one million values with NumberFormat, per notation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"

namespace {

constexpr int kValues = 1000000;

// A spread of magnitudes and signs, the same every run.
const std::vector<double>& Values() {
    // Generated once, on the first call, and shared by all notations, so its cost stays outside
    // the timed loops.
    static const std::vector<double> values = [] {
        std::vector<double> v;
        v.reserve(kValues);
        uint64_t x = 88172645463325252ull;
        for (int i = 0; i < kValues; ++i) {
            // A xorshift step. The state must start nonzero, since zero would only produce zero
            // again.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The mantissa lies between 0 and 999.999 and the exponent between -6 and 6. A
            // remainder of 123456 with exponent -2 gives 123.456 and then 1.23456; at most one of
            // the two loops runs.
            double mantissa = static_cast<double>(x % 1000000) / 1000.0;
            int exponent = static_cast<int>((x >> 20) % 13) - 6;
            double value = mantissa;
            for (int k = 0; k < exponent; ++k) value *= 10;
            for (int k = 0; k > exponent; --k) value /= 10;
            v.push_back((x >> 40) & 1 ? -value : value);
        }
        return v;
    }();
    return values;
}

void FormatMillion(benchmark::State& state) {
    const std::vector<double>& values = Values();
    NumberFormat format;
    format.SetNotation(static_cast<int>(state.range(0)));
    WString out;
    for (auto _ : state) {
        for (double v : values) {
            format.FormatValue(out, v);
            benchmark::DoNotOptimize(out.GetBuffer());
        }
    }
    // Counts values, not passes, so the reported rate is values formatted per second.
    state.SetItemsProcessed(state.iterations() * kValues);
}

}  // namespace

BENCHMARK(FormatMillion)
    ->Arg(NotationScientific)
    ->Arg(NotationFixed)
    ->Arg(NotationSignificant)
    ->Arg(NotationEngineering)
    ->Arg(NotationGeographic)
    ->Unit(benchmark::kMillisecond);
