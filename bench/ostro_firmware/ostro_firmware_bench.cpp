// A booted, idle firmware on the headless host in virtual time: one minute of the device's time (the boot
// picture, then an idle loop that finds no events and sleeps, 600 timer firings of 100 ticks), beside the
// 60,000 bare ticks that minute holds. Goal: the minute in at most 1.2 s (50 times faster than the device).
#include <benchmark/benchmark.h>

#include "../bench_support.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "ostro/headless_host.h"
#include "platform/context.h"

namespace {

constexpr uint32_t kMinuteMs = 60'000;
constexpr uint16_t kIdlePassMs = 10;  // what an idle pass of the application's loop sleeps

// The application's loop while nothing happens: events are taken, none come, the loop sleeps.
void IdleLoop() {
    fw::KernelState& k = fw::Kernel();
    const uint32_t end = k.millisecondCounter.load() + kMinuteMs;
    fw::GuiEvent e;
    while (k.millisecondCounter.load() < end) {
        while (k.events.Get(e)) benchmark::DoNotOptimize(e);
        fw::SleepMs(kIdlePassMs);
    }
}

void BM_HeadlessFirmware(benchmark::State& state) {
    double ours = 0, ref = 0;
    for (auto _ : state) {
        platform::ProcessContext context;
        {
            ostro::HeadlessHost host(ostro::HeadlessHost::Time::Virtual);
            fw::Kernel().hooks.runEventLoop = IdleLoop;
            const auto t0 = bench::Clock::now();
            host.Start(fw::FirmwareMain);
            host.WaitForEnd();
            ours += bench::Seconds(t0, bench::Clock::now());
        }
        {
            platform::ProcessContext bare;
            const auto t0 = bench::Clock::now();
            for (uint32_t i = 0; i < kMinuteMs; ++i) fw::SystemTick();
            ref += bench::Seconds(t0, bench::Clock::now());
        }
    }
    bench::ReportAgainst(state, ours, "bare_ticks", ref);
    state.counters["times_real_time"] = double(state.iterations()) * kMinuteMs / 1e3 / ours;
}
BENCHMARK(BM_HeadlessFirmware)->Unit(benchmark::kMillisecond);

}  // namespace
