// Curve fits through the engine: the samples are read from a data set, fitted, and the curve is written
// back, as a fit in the program does. Goals: a five-parameter damped sine (a user formula) to 100,000
// points under 100 ms; a straight line to 1,000,000 points under 50 ms. The fit runs on several
// threads, so the figures are wall time; the input is set (and fitted once) before timing, each
// timed iteration is one Fit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "measurement.h"

namespace {

using vxbench::Measurement;

void BM_DampedSineUserFormula100k(benchmark::State& state) {
    auto data =
        Measurement(100000, 10.0, [](double t) { return 2.0 * std::exp(-0.3 * t) * std::sin(5.0265 * t + 0.5) + 0.1; });
    CurveFit fit;
    fit.SetModel(kModelUserFormula);
    if (fit.SetUserFormula(WString(u"a*exp(-k*x)*sin(w*x+p)+c"), 2) != 0) {
        state.SkipWithError("formula");
        return;
    }
    const double start[5] = {1.5, 0.2, 5.2, 0.3, 0.0};  // a, k, w, p, c
    for (int i = 0; i < 5; ++i) fit.SetParameterValue(i, start[i]);
    fit.SetInput(data.get(), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 5; ++i) fit.SetParameterValue(i, start[i]);
        state.ResumeTiming();
        fit.Fit();
    }
    if (!fit.Succeeded() || std::fabs(fit.Parameter(2).fittedValue - 5.0265) > 1e-3)
        state.SkipWithError("the fit did not reach the generating values");
    state.counters["result"] = fit.GetLastResult();
}
BENCHMARK(BM_DampedSineUserFormula100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StraightLine1M(benchmark::State& state) {
    auto data = Measurement(1000000, 100.0, [](double x) { return 3.0 * x - 2.0; });
    CurveFit fit;
    fit.SetInput(data.get(), nullptr);
    for (auto _ : state) fit.Fit();
    if (!fit.Succeeded() || std::fabs(fit.Parameter(0).fittedValue - 3.0) > 1e-4)
        state.SkipWithError("the line is off");
}
BENCHMARK(BM_StraightLine1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
