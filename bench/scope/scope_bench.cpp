// The Scope through Scope.so in the test host, 800 x 600. BM_ScopeRepaint: a Draw of a sweep of 10^6
// noisy samples, each pixel column reduced to its first, lowest, highest and last point, beside drawing
// every sample (the reference; goal <= 16 ms). BM_ScopeLive: five inputs at 250 kS/s at 1 s per division,
// where every sample draws its segment as it arrives: a second of samples (goal <= 1 s), beside the same
// samples stored without drawing (a whole-sweep time base).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "ScopeDisplay.h"
#include "display/DisplayTestHost.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_SCOPE_MODULE);
    return gui;
}

// A Scope in the host with `inputs` live sources added.
struct ScopeUnderTest {
    explicit ScopeUnderTest(int inputs) {
        TheGui();
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 800, 600});
        host->Create(CLSID_ScopeDisplay);
        platform::Rect all{0, 0, 800, 600};
        host->display()->SetRect(&all);
        for (int i = 0; i < inputs; ++i) {
            sources.push_back(std::make_unique<display_test::LiveSource>(u"Tone", u"Time", u"s", u"Voltage", u"V"));
            int32_t id = -1;
            host->display()->AddInput(sources.back()->handle(), &id, 0);
            sources.back()->handle()->inputId = id;
        }
    }
    ScopeDisplay& scope() const { return *static_cast<ScopeDisplay*>(host->display()); }
    std::vector<std::unique_ptr<display_test::LiveSource>> sources;
    std::unique_ptr<display_test::DisplayHost> host;
};

void BM_ScopeRepaint(benchmark::State& state) {
    const int n = int(state.range(0));
    ScopeUnderTest s(1);
    ScopeDisplay& scope = s.scope();
    ScopeInput& in = scope.inputs[0];
    in.bufferA.assign(size_t(n), {});
    in.bufferB.assign(size_t(n), {});
    in.capacity = n;
    uint32_t noise = 1;
    for (int i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = scope.xEnd * i / n;
        in.bufferA[size_t(i)] = {t, 3 * std::sin(2 * M_PI * 200 * t) + 0.5 * ((noise >> 16) / 65536.0 - 0.5)};
    }
    in.countA = n, in.fillIsB = true;
    scope.wholeSweep = true;
    const platform::Rect all{0, 0, 800, 600};
    auto paint = [&](bool every) {
        scope.drawEverySample = every;
        const auto t0 = Clock::now();
        s.host->Paint(all);
        return Seconds(t0, Clock::now());
    };
    paint(false);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const double t = paint(false);
        ours += t;
        ref += paint(true);
        state.SetIterationTime(t);
    }
    bench::ReportAgainst(state, ours, "ref_every_sample", ref);
}
BENCHMARK(BM_ScopeRepaint)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// One second of five inputs at `rate` delivered sample by sample at time-base index `timeBase`. A display
// that does not drive sampling starts its next sweep itself (no host answers the rate here).
double DeliverOneSecond(ScopeUnderTest& s, int timeBase, double rate, bool drives) {
    ScopeDisplay& scope = s.scope();
    scope.drivesSampling = drives;
    scope.SetRunState(DisplayRunState::Recording);
    scope.StepTimeBase(timeBase - scope.timeBaseIndex);
    scope.SampleRateChanged(rate);
    scope.ResizeAllBuffers();
    SampleRecord sample{};
    sample.valueCount = 2;
    const int n = int(rate);
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        sample.values[0] = t;
        for (int k = 0; k < 5; ++k) {
            sample.values[1] = 3 * std::sin(2 * M_PI * 2 * t + k);
            scope.ReceiveData(k, &sample, i);
        }
    }
    const double seconds = Seconds(t0, Clock::now());
    scope.SetRunState(DisplayRunState::Stopped);
    return seconds;
}

void BM_ScopeLive(benchmark::State& state) {
    double ours = 0, ref = 0;
    for (auto _ : state) {
        bool live = false, whole = false;
        double t = 0;
        {
            ScopeUnderTest s(5);
            t = DeliverOneSecond(s, 0, 250000, true);  // 1 s per division: 10 s sweeps, drawn sample by sample
            live = !s.scope().wholeSweep;
        }
        {
            ScopeUnderTest s(5);
            ref += DeliverOneSecond(s, 7, 250000, false);  // 5 ms per division: whole sweeps, none drawn
            whole = s.scope().wholeSweep;
        }
        ours += t;
        state.SetIterationTime(t);
        state.counters["live_mode"] = live ? 1 : 0;
        state.counters["ref_whole_sweep"] = whole ? 1 : 0;
    }
    bench::ReportAgainst(state, ours, "ref_stored_only", ref);
}
BENCHMARK(BM_ScopeLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
