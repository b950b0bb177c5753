// The Dorvix box sustained: devicesim's box on its own USB port (wall clock, socket link) samples channel A
// at 100,000 samples a second; the staged driver under Veltrix's classic source delivers into a real
// data manager polled every 10 ms, as the program's acquisition timer does, for 10 s. The goal is no
// overflow (the run would end with 705) and every sample stored; samples_per_s is what was stored over
// the run's 10 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../bench_support.h"
#include "classic_source_rig.h"
#include "devicesim_process.h"

namespace {

namespace fs = std::filesystem;

void BM_DorvixDevicesimKeepsUp(benchmark::State& state) {
    driver_test::DevicesimProcess sim;
    if (!sim.Start(VX_DEVICESIM)) {
        state.SkipWithError("devicesim did not start");
        return;
    }
    bool ok = false;
    sim.Send("dorvix usb0", &ok);
    driver_test::ClassicSourceRig rig;
    if (!ok || !rig.Start(fs::path(VX_DRIVER_PLUGINS) / "DorvixInterface.so", VX_STAGE_LANG, VX_QKR_FILE) ||
        !rig.Connect(SignalInterface::kDorvix)) {
        state.SkipWithError("no Dorvix box on devicesim");
        return;
    }
    const int key = rig.Place(kQXTypeAnalog, 0);
    const auto publishers = rig.PublishersOf(key);
    if (key == 0 || publishers.size() != 1 || rig.source->SetSampleRate(100000) != 0) {
        state.SkipWithError("channel A could not be placed");
        return;
    }
    int failedPolls = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (rig.dm.StartRun(false) != 0) {
            state.SkipWithError("the run did not start");
            break;
        }
        const auto start = bench::Clock::now();
        while (bench::Seconds(start, bench::Clock::now()) < 10.0) {
            if (rig.dm.PollAcquisition() != 0) {
                ++failedPolls;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        seconds = bench::Seconds(start, bench::Clock::now());
        rig.dm.StopRun();
    }
    const double stored = double(driver_test::ClassicSourceRig::Count(publishers[0]));
    const auto samples = driver_test::ClassicSourceRig::Samples(publishers[0]);
    state.counters["last_sample_s"] = samples.empty() ? 0 : samples.back().first;  // how far the box's time got
    state.counters["rate_hz"] = rig.source->GetSampleRate();
    state.counters["failed_polls"] = failedPolls;
    state.counters["samples_per_s"] = seconds > 0 ? stored / seconds : 0;
    state.counters["goal_samples_per_s"] = 100000;
}
BENCHMARK(BM_DorvixDevicesimKeepsUp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
