// The Digits display through Digits.so in the test host, 450 x 175, twenty inputs:
// BM_DigitsLive, one simulated second of 10 kS/s on each input (200,000 ReceiveData, every input
// redrawn five times: 100 drawings), beside the same samples appended to twenty data sets (the
// reference). "gate_allocs" and "gate_ms": the allocations and the time of 200,000 further samples that
// the 200 ms gate holds back (expected: no allocation).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "DigitDisplay.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/gui/testing.h"

namespace {
// Feeds a live display on a simulated clock while real time is measured around three separate
// loops: samples with the clock moving, samples with it standing still, and plain appends to data
// sets. The replaced global allocation functions below add to this counter throughout the program,
// so only the difference across a loop means anything. It is atomic because allocations may come
// from several threads.
std::atomic<uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    ++allocations;
    // malloc(0) may return null, which would look like a failed allocation; asking for one byte
    // avoids that.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using bench::Clock;
using bench::Seconds;

// Created on first use and kept until the program ends, so repeated calls share one GUI.
bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_DIGITS_MODULE);
    return gui;
}

constexpr int kInputs = 20;
constexpr int kRate = 10000;

void BM_DigitsLive(benchmark::State& state) {
    TheGui();
    platform::ManualClock clock{10000};
    platform::SetClock(&clock);
    auto host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 450, 175});
    host->Create(CLSID_DigitDisplay);
    std::vector<std::unique_ptr<display_test::StoredSource>> sources;
    for (int i = 0; i < kInputs; ++i) {
        sources.push_back(std::make_unique<display_test::StoredSource>(
            u"Probe", display_test::Axis{u"Time", u"s", 0.0001, 1}, display_test::Axis{u"Voltage", u"V"}));
        int32_t id = -1;
        host->display()->AddInput(&sources.back()->handle, &id, 1);
        sources.back()->handle.inputId = id;
    }
    host->display()->SetRunState(1);
    platform::Rect all{0, 0, 450, 175};
    // The first drawing and pending GUI work are finished here, before anything is timed.
    host->Paint(all);
    platform::gui::testing::RunUntilIdle();
    std::vector<std::unique_ptr<display_test::StoredSource>> plain;
    for (int i = 0; i < kInputs; ++i)
        plain.push_back(std::make_unique<display_test::StoredSource>(
            u"Probe", display_test::Axis{u"Time", u"s", 0.0001, 1}, display_test::Axis{u"Voltage", u"V"}));
    IZarvoDisplay* d = host->display();
    double ours = 0, ref = 0, gate = 0;
    int32_t index = 0;
    uint64_t gateAllocations = 0;
    for (auto _ : state) {
        SampleRecord s{};
        s.valueCount = 2;
        auto t0 = Clock::now();
        for (int ms = 0; ms < 1000; ++ms) {
            // Ten samples per simulated millisecond for each input. The index runs on across
            // iterations, so sample times keep rising: index 12345 is at 1.2345 s.
            for (int k = 0; k < kRate / 1000; ++k, ++index) {
                s.values[0] = index / double(kRate);
                s.values[1] = 1.0 + (index % 977) * 0.001;
                for (int i = 0; i < kInputs; ++i) d->ReceiveData(i, &s, index);
            }
            // Only this moves the display's time; 1000 steps pass the 200 ms gate five times.
            clock.Advance(1);
        }
        const double sec = Seconds(t0, Clock::now());
        ours += sec;
        // With manual timing only this live part is reported as the iteration's time; the gate and
        // reference loops are summed separately.
        state.SetIterationTime(sec);
        // The gate alone: each input drawn once more, then the clock stands still and nothing is drawn.
        for (int i = 0; i < kInputs; ++i) d->ReceiveData(i, &s, index);
        ++index;
        // Taken after the extra drawing above, so its allocations do not count against the gate.
        const uint64_t before = allocations.load();
        t0 = Clock::now();
        for (int k = 0; k < kRate; ++k, ++index)
            for (int i = 0; i < kInputs; ++i) d->ReceiveData(i, &s, index);
        gate += Seconds(t0, Clock::now());
        gateAllocations += allocations.load() - before;
        // Moves well past 200 ms, so the next iteration does not begin with the gate still closed.
        clock.Advance(1000);
        t0 = Clock::now();
        for (int k = 0; k < kRate; ++k) {
            s.values[0] = k / double(kRate);
            for (auto& p : plain) p->publisher.AddDataPoint(&s);
        }
        ref += Seconds(t0, Clock::now());
    }
    host->display()->SetRunState(0);
    bench::ReportAgainst(state, ours, "ref_store_appends", ref);
    // This is the total over the iterations, while gate_ms is an average, so a single stray
    // allocation still shows.
    state.counters["gate_allocs"] = double(gateAllocations);
    state.counters["gate_ms"] = gate * 1e3 / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kInputs * kRate);
    // The host goes first because locals are destroyed in reverse order, which would otherwise end
    // the sources while the display still had their handles. The clock is uninstalled last.
    host->Destroy();
    host.reset();
    platform::SetClock(nullptr);
}
BENCHMARK(BM_DigitsLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
