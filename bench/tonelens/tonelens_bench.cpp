// BM_TonelensLive: one second of a 44.1 kS/s sound input through Tonelens.so in the test host, 630 x 380:
// every sample through ReceiveData (43 spectra of 1024 samples, the triggered waveform frames) and a
// repaint of the frame's plot after every finished frame (the goal: at most 50 ms), beside the same samples stored
// without a display (the reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "TonelensDisplay.h"
#include "display/DisplayTestHost.h"
#include "platform/gui/testing.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kRate = 44100;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_TONELENS_MODULE);
    return gui;
}

double Voice(double t) { return 0.2 + 0.05 * std::sin(2 * M_PI * 440 * t) + 0.02 * std::sin(2 * M_PI * 1209 * t); }

void BM_TonelensLive(benchmark::State& state) {
    TheGui();
    display_test::DisplayHost host(platform::Rect{0, 0, 630, 380});
    host.Create(CLSID_TonelensDisplay);
    auto& lens = *static_cast<TonelensDisplay*>(host.display());
    display_test::LiveSource source(u"Sound", u"Time", u"s", u"Voltage", u"V");
    display_test::LiveSource plain(u"Sound", u"Time", u"s", u"Voltage", u"V");
    int32_t id = -1;
    host.display()->AddInput(source.handle(), &id, 0);
    source.SetDisplay(host.display());
    host.display()->SetRunState(1);
    double ours = 0, ref = 0;
    int64_t t = 0;
    int spectra = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int collected = lens.CollectingSpectrumFill(), points = lens.CollectingWaveformFill();
        for (int k = 0; k < kRate; ++k, ++t) {
            const double x = double(t) / kRate;
            source.AddSample(x, Voice(x));
            // A frame finished: its plot is repainted, as the display invalidates it.
            const int c = lens.CollectingSpectrumFill(), p = lens.CollectingWaveformFill();
            if (c < collected) {
                ++spectra;
                host.Paint(lens.SpectrumRect());
            }
            if (p < points) host.Paint(lens.WaveformRect());
            collected = c, points = p;
        }
        platform::gui::testing::RunUntilIdle();
        const double s = Seconds(t0, Clock::now());
        ours += s;
        state.SetIterationTime(s);
        t0 = Clock::now();
        for (int k = 0; k < kRate; ++k) {
            const double x = double(t + k) / kRate;
            plain.AddSample(x, Voice(x));
        }
        ref += Seconds(t0, Clock::now());
    }
    host.display()->SetRunState(0);
    bench::ReportAgainst(state, ours, "ref_store_only", ref);
    state.counters["spectra_per_s"] = double(spectra) / double(state.iterations());
    host.Destroy();
}
BENCHMARK(BM_TonelensLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
