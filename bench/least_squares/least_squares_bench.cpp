// A five-parameter damped sine, y = A exp(-B t) sin(C t + D) + E, fitted to 100,000 points with the
// settings the curve fit uses (finite-difference Jacobian, covariance requested).
#include "platform/numerics/least_squares.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::numerics;

struct Data {
    std::vector<double> t, y;
    explicit Data(std::size_t n) {
        uint32_t seed = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            const double ti = 10.0 * static_cast<double>(i) / static_cast<double>(n);
            seed = seed * 1664525u + 1013904223u;  // small deterministic noise
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
            t.push_back(ti);
            y.push_back(2.0 * std::exp(-0.3 * ti) * std::sin(5.0265 * ti + 0.5) + 0.1 + noise);
        }
    }
};

// Argument 1: refinement and covariance on central differences (the default); 0: forward differences.
void BM_DampedSine100k(benchmark::State& state) {
    const Data data(100000);
    const ResidualFunction residuals = [&](std::span<const double> p, std::span<double> r) {
        for (std::size_t i = 0; i < data.t.size(); ++i)
            r[i] = p[0] * std::exp(-p[1] * data.t[i]) * std::sin(p[2] * data.t[i] + p[3]) + p[4] - data.y[i];
        return Evaluation::Ok;
    };
    Settings settings;
    settings.SetIV(18, 1000);
    settings.SetIV(17, 100000);
    settings.SetIV(15, -3);
    settings.centralDifferences = state.range(0) != 0;
    const std::vector<double> start = {1.5, 0.2, 5.2, 0.3, 0.0};
    Result result;
    for (auto _ : state) {
        result = Solve(data.t.size(), start, residuals, settings);
        benchmark::DoNotOptimize(result.parameters.data());
    }
    if (!IsConvergence(result.code) || std::fabs(result.parameters[2] - 5.0265) > 1e-3)
        state.SkipWithError("the fit did not converge to the generating values");
    state.counters["code"] = result.code;
    state.counters["iterations"] = result.iterations;
    state.counters["evaluations"] = result.functionEvaluations;
    state.counters["residual_calls"] = result.residualCalls;
}
BENCHMARK(BM_DampedSine100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One evaluation of the residuals alone: the fit's time is mostly a multiple of this.
void BM_ResidualsOnly(benchmark::State& state) {
    const Data data(100000);
    std::vector<double> r(data.t.size());
    const double p[5] = {1.5, 0.2, 5.2, 0.3, 0.0};
    for (auto _ : state) {
        for (std::size_t i = 0; i < data.t.size(); ++i)
            r[i] = p[0] * std::exp(-p[1] * data.t[i]) * std::sin(p[2] * data.t[i] + p[3]) + p[4] - data.y[i];
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_ResidualsOnly)->Unit(benchmark::kMillisecond);
}  // namespace
