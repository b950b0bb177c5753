// Goals (Release): BM_FwMeterRepaint <= 150 us: one repaint (the saved dial layer copied, the needle and
// the reading drawn, flushed), beside full_ms: the dial drawn again from its ticks with the needle.
// BM_FwStopwatchTick <= 20 us: one update whose hundredths changed, beside whole_ms: the whole time text
// erased and drawn again. Thread CPU time, the tick injected.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "../bench_support.h"
#include "fw/apps/meter_app.h"
#include "fw/apps/stopwatch_app.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"

namespace {

volatile uint32_t gReadoutTick = 0;

void Setting() {
    fw::SetLanguageId(1033);
    fw::SetTickSource(&gReadoutTick);
    fw::ScreenCanvas().SelectFont(1);
}

void BM_FwMeterRepaint(benchmark::State& state) {
    Setting();
    fw::MeterApp meter;
    fw::CurrentWindow() = &meter;
    meter.Create(fw::AppClientRect(), false);
    meter.OnActivate();
    meter.reading = u"12.34";
    double ours = 0, full = 0;
    float v = -10;
    for (auto _ : state) {
        v = v > 15 ? -10 : v + 0.37f;
        meter.value = v;
        const double a = bench::ThreadCpuSeconds();
        meter.Draw();
        const double b = bench::ThreadCpuSeconds();
        meter.DrawDial(false);
        meter.DrawNeedle();
        const double c = bench::ThreadCpuSeconds();
        ours += b - a;
        full += c - b;
    }
    fw::CurrentWindow() = nullptr;
    bench::ReportAgainst(state, ours, "full", full);
}
BENCHMARK(BM_FwMeterRepaint)->Unit(benchmark::kMicrosecond);

void BM_FwStopwatchTick(benchmark::State& state) {
    Setting();
    fw::StopwatchApp watch;
    fw::CurrentWindow() = &watch;
    watch.Create(fw::AppClientRect(), false);
    watch.Draw();
    watch.OnSoftKeyDown(fw::kKeyMenu1);
    double ours = 0, whole = 0;
    for (auto _ : state) {
        // 10 ms on: the hundredths change (and now and then the groups above them).
        gReadoutTick = gReadoutTick + 10;
        watch.lastReading = gReadoutTick;
        const double a = bench::ThreadCpuSeconds();
        watch.Update();
        const double b = bench::ThreadCpuSeconds();
        watch.canvas.EraseRect(watch.timeBox);
        watch.canvas.DrawString(watch.timeText.c_str(), watch.timeBox.x, watch.timeBox.y);
        const double c = bench::ThreadCpuSeconds();
        ours += b - a;
        whole += c - b;
    }
    fw::CurrentWindow() = nullptr;
    bench::ReportAgainst(state, ours, "whole", whole);
}
BENCHMARK(BM_FwStopwatchTick)->Unit(benchmark::kMicrosecond);

}  // namespace
