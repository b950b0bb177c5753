// BM_FftLive: one second of four live inputs at 250 kS/s through FFT.so in the test host, 800 x 600, with
// N = 4096 and a repaint after every completed block (the goal: at most 0.5 s), beside the same samples
// stored without a display (the reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "FFTDisplay.h"
#include "display/DisplayTestHost.h"
#include "platform/gui/testing.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kRate = 250000, kInputs = 4, kLength = 4096;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_FFT_MODULE);
    return gui;
}

void BM_FftLive(benchmark::State& state) {
    TheGui();
    display_test::DisplayHost host(platform::Rect{0, 0, 800, 600});
    host.Create(CLSID_FFTDisplay, nullptr, 3);
    // The module's object (the same class layout): its length and, with no run control here, the blocks
    // run on by themselves.
    auto& fft = *static_cast<FFTDisplay*>(host.display());
    fft.fftSize = kLength, fft.halfSize = kLength / 2;
    fft.drivesSampling = false;
    std::vector<std::unique_ptr<display_test::LiveSource>> sources, plain;
    for (int i = 0; i < kInputs; ++i) {
        const char16_t name[] = {u'S', char16_t(u'0' + i), 0};
        sources.push_back(std::make_unique<display_test::LiveSource>(name, u"Time", u"s", u"Voltage", u"V"));
        plain.push_back(std::make_unique<display_test::LiveSource>(name, u"Time", u"s", u"Voltage", u"V"));
        int32_t id = -1;
        host.display()->AddInput(sources.back()->handle(), &id, 0);
        sources.back()->handle()->inputId = id;
        sources.back()->SetDisplay(host.display());
    }
    host.display()->SampleRateChanged(kRate);
    host.display()->SetRunState(1);
    platform::Rect all{0, 0, 800, 600};
    double ours = 0, ref = 0;
    int64_t t = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < kRate; ++k, ++t) {
            const double x = double(t) / kRate;
            for (int i = 0; i < kInputs; ++i) sources[i]->AddSample(x, std::sin(2 * M_PI * 1000 * (i + 1) * x));
            if ((k + 1) % kLength == 0) host.Paint(all);
        }
        platform::gui::testing::RunUntilIdle();
        const double s = Seconds(t0, Clock::now());
        ours += s;
        state.SetIterationTime(s);
        t0 = Clock::now();
        for (int k = 0; k < kRate; ++k) {
            const double x = double(t + k) / kRate;
            for (int i = 0; i < kInputs; ++i) plain[i]->AddSample(x, std::sin(2 * M_PI * 1000 * (i + 1) * x));
        }
        ref += Seconds(t0, Clock::now());
    }
    host.display()->SetRunState(0);
    bench::ReportAgainst(state, ours, "ref_store_only", ref);
    state.counters["spectra"] = double(fft.inputs[0].binCount);
    host.Destroy();
}
BENCHMARK(BM_FftLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
