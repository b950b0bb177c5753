// The tick's service of the eleven sensor ports while sampling with nothing arriving (goal: at most
// 0.5 µs a tick), beside eleven counter steps through calls the compiler cannot fold away; and 2-byte
// records appended on ticks and taken out again, beside copying the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../fw_bench_support.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/ram_volume.h"

namespace {

constexpr int kTicks = 1000;

void BM_FwTickPorts(benchmark::State& state) {
    if (!bench::MountRamDisk()) return state.SkipWithError("no RAM disk");
    for (int p = 0; p < fw::kSensorPortCount; ++p) {
        fw::GetSensorPort(p)->SetRecordSize(2);
        fw::GetSensorPort(p)->ResetFifo();
    }
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i) fw::ServiceSensorPorts();
    for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->ReleaseFifo();
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FwTickPorts);

std::atomic<uint32_t> counter{0};
__attribute__((noinline)) void CountOne() { counter.fetch_add(1, std::memory_order_relaxed); }

void BM_FwTickPortsReference(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            for (int p = 0; p < fw::kSensorPortCount; ++p) CountOne();
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FwTickPortsReference);

// 256 bytes a tick (the most a port gives), taken out once a batch as the firmware thread does.
void BM_FwFifoRecords(benchmark::State& state) {
    if (!bench::MountRamDisk()) return state.SkipWithError("no RAM disk");
    fw::SensorPort& port = *fw::GetSensorPort(1);
    port.SetRecordSize(2);
    port.ResetFifo();
    std::vector<uint8_t> bytes(256, 0x5A);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) port.Append(bytes.data(), uint16_t(bytes.size()));
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint32_t freed = 0;
        while (port.QueuedBytes() >= 2) {
            if (port.ReadRecords(data, length, freed)) sum += data[0] + length;
            if (freed) fw::RamDisk()->FreeSectorData(freed);
        }
    }
    benchmark::DoNotOptimize(sum);
    port.ReleaseFifo();
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * 16 * 128, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FwFifoRecords);

void BM_FwFifoRecordsReference(benchmark::State& state) {
    std::vector<uint8_t> bytes(256, 0x5A), ring(4096);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) std::memcpy(ring.data() + 256 * i, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(ring.data());
        for (size_t at = 0; at < ring.size(); at += 1024) sum += ring[at] + 1024;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * 16 * 128, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FwFifoRecordsReference);

}  // namespace
