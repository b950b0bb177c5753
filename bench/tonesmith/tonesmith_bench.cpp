// Tonesmith through Tonesmith.so in the test host, 630 x 380. BM_TonesmithPaint: a Draw of the time
// view with four voices (repainted every second timer tick while they play; goal <= 5 ms), beside a
// Draw of the same view with one voice (the reference: no voice panel, one curve).
#include <benchmark/benchmark.h>

#include <memory>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "SoundDisplay.h"
#include "display/DisplayTestHost.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_TONESMITH_MODULE);
    return gui;
}

struct SoundUnderTest {
    explicit SoundUnderTest(int voices) {
        TheGui();
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 630, 380});
        host->Create(CLSID_Sound);
        platform::Rect all{0, 0, 630, 380};
        host->display()->SetRect(&all);
        for (int v = 1; v < voices; ++v) host->display()->KeyDown(0, '+', 0);
    }
    std::unique_ptr<display_test::DisplayHost> host;
};

void BM_TonesmithPaint(benchmark::State& state) {
    SoundUnderTest four(4), one(1);
    const platform::Rect all{0, 0, 630, 380};
    auto paint = [&](SoundUnderTest& s) {
        const auto t0 = Clock::now();
        s.host->Paint(all);
        return Seconds(t0, Clock::now());
    };
    paint(four);
    paint(one);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const double t = paint(four);
        ours += t;
        ref += paint(one);
        state.SetIterationTime(t);
    }
    bench::ReportAgainst(state, ours, "ref_one_voice", ref);
}
BENCHMARK(BM_TonesmithPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace
