// The histogram through Histogram.so in the test host, 800 x 600, one input:
// BM_HistogramRecount, a Draw that counts 10^7 stored samples again (after a rate change emptied the
// bins), beside reading the same samples from the data store one by one (the reference).
// BM_HistogramLive, a second of a 48 kS/s live source, each sample counted and its bar drawn, beside the
// same samples stored without a display (the reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "HistogramDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/gui/testing.h"
#include "testsupport/Sandbox.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_HISTOGRAM_MODULE);
    return gui;
}

// A histogram of one live source holding `history` samples of a noisy 1 kHz tone.
struct Histogram {
    explicit Histogram(uint32_t history) : live(u"Tone", u"Time", u"s", u"Voltage", u"V") {
        TheGui();
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 800, 600});
        host->Create(CLSID_HistogramDisplay);
        host->services().logSampleReads = false;
        for (uint32_t i = 0; i < history; ++i) Add();
        live.SetDisplay(host->display());
        int32_t id = -1;
        host->display()->AddInput(live.handle(), &id, 0);
        host->display()->DataHasChanged(id, 1);
    }
    void Add() {
        const double t = count / 48000.0;
        live.AddSample(t, std::sin(2 * M_PI * 1000 * t) + noise(rng));
        ++count;
    }
    display_test::LiveSource live;
    std::unique_ptr<display_test::DisplayHost> host;
    std::mt19937 rng{5};
    std::normal_distribution<double> noise{0, 0.05};
    uint32_t count = 0;
};

void BM_HistogramRecount(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    Histogram h(n);
    platform::Rect all{0, 0, 800, 600};
    h.host->Paint(all);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        h.host->display()->SampleRateChanged(48000);
        auto t0 = Clock::now();
        h.host->Paint(all);
        const double s = Seconds(t0, Clock::now());
        ours += s;
        state.SetIterationTime(s);
        t0 = Clock::now();
        double sum = 0;
        SampleRecord r{};
        for (uint32_t i = 0; i < n; ++i)
            if (h.live.store()->GetSample(i, &r) == 0) sum += r.values[1];
        benchmark::DoNotOptimize(sum);
        ref += Seconds(t0, Clock::now());
    }
    bench::ReportAgainst(state, ours, "ref_store_reads", ref);
}
BENCHMARK(BM_HistogramRecount)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_HistogramLive(benchmark::State& state) {
    Histogram h(0);
    h.host->display()->SetRunState(1);
    platform::Rect all{0, 0, 800, 600};
    h.host->Paint(all);
    display_test::LiveSource plain(u"Tone", u"Time", u"s", u"Voltage", u"V");
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < 48000; ++k) h.Add();
        platform::gui::testing::RunUntilIdle();
        const double s = Seconds(t0, Clock::now());
        ours += s;
        state.SetIterationTime(s);
        t0 = Clock::now();
        for (int k = 0; k < 48000; ++k) plain.AddSample(k / 48000.0, 0.5);
        ref += Seconds(t0, Clock::now());
    }
    h.host->display()->SetRunState(0);
    bench::ReportAgainst(state, ours, "ref_store_only", ref);
    state.SetItemsProcessed(int64_t(state.iterations()) * 48000);
}
BENCHMARK(BM_HistogramLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
