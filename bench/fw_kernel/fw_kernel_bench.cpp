// The firmware's millisecond tick, key and pointer scans included (goal: at most 0.1 µs a tick), beside
// the least a tick can do: one counter step through a call the compiler cannot fold away.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "fw/platform/kernel.h"

namespace {

constexpr int kTicks = 1452;  // twelve battery periods: every divider fires in each batch

void BM_SystemTick(benchmark::State& state) {
    fw::KernelState& k = fw::Kernel();
    k.inputs.keyWord = 1u << (fw::kKeyUp - 1);  // a held arrow: the scans post repeats now and then
    fw::GuiEvent e;
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) fw::SystemTick();
        while (k.events.Get(e)) benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SystemTick);

std::atomic<uint32_t> counter{0};
__attribute__((noinline)) void CountOne() { counter.fetch_add(1, std::memory_order_relaxed); }

void BM_CounterStepReference(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) CountOne();
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CounterStepReference);

}  // namespace
