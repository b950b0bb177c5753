// The tick's service of the eleven sensor ports while sampling with nothing arriving (goal: at most
// 0.5 µs a tick), beside eleven counter steps through calls the compiler cannot fold away; and 2-byte
// records appended on ticks and taken out again, beside copying the same bytes; and those records decoded
// by a sensor (the raw value, a linear child, the child's derivative) into run files, beside a plain loop
// computing the same values into an array (goal: at least 10 M records per second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../fw_bench_support.h"
#include "acquisition/link/SensorDataSheet.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"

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

// Raw 16-bit field 0, 1 = 2 × raw + 1 (read through the raw run), 2 = derivative of 1.
std::unique_ptr<fw::Sensor> MakeSamplePathSensor() {
    SensorDataSheet sheet;
    sheet.sensorId = 136;
    sheet.defaultRate = 1000;
    auto add = [&](uint16_t id, uint8_t type, const char16_t* name) {
        DataSheetMeasurement* m = sheet.AddMeasurement();
        m->id = id;
        m->type = type;
        m->name = name;
        m->flags[0] = 1;
        m->resolution = 0.01;
        m->parameters.type = type;
        return m;
    };
    add(0, 2, u"Raw")->parameters.rawSize = 2;
    DataSheetMeasurement* scaled = add(1, 4, u"Scaled");
    scaled->parameters.subtype = 7;
    scaled->parameters.sourceCount = 1;
    scaled->parameters.constants[0] = 2;
    scaled->parameters.constants[1] = 1;
    DataSheetMeasurement* slope = add(2, 4, u"Slope");
    slope->parameters.subtype = 5;
    slope->parameters.sourceCount = 1;
    slope->parameters.sourceIds[0] = 1;
    auto sensor = std::make_unique<fw::Sensor>(nullptr, 1, 1000);
    if (!sensor->ConfigureFromDataSheet(sheet, 0, 0)) return nullptr;
    sensor->CreateDataSources();
    sensor->Start(false);
    if (!sensor->OpenRuns(1, 0)) return nullptr;
    return sensor;
}

constexpr int kAppendsPerBatch = 16;
constexpr int kRecordsPerBatch = kAppendsPerBatch * 128;
// Runs start again after this many points, so the RAM disk never fills.
constexpr int32_t kRunBytesLimit = 4 << 20;

std::vector<uint8_t> RampRecords() {
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = uint8_t(i * 7);
        bytes[i + 1] = uint8_t(i / 3);
    }
    return bytes;
}

void BM_FwSamplePath(benchmark::State& state) {
    if (!bench::MountRamDisk()) return state.SkipWithError("no RAM disk");
    std::unique_ptr<fw::Sensor> sensor = MakeSamplePathSensor();
    if (!sensor) return state.SkipWithError("sensor not linked");
    fw::SensorPort& port = *fw::GetSensorPort(1);
    port.SetRecordSize(2);
    port.ResetFifo();
    const std::vector<uint8_t> bytes = RampRecords();
    for (auto _ : state) {
        for (int i = 0; i < kAppendsPerBatch; ++i) port.Append(bytes.data(), uint16_t(bytes.size()));
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint32_t freed = 0;
        while (port.QueuedBytes() >= 2) {
            if (port.ReadRecords(data, length, freed)) sensor->OnSampleData(data, length);
            if (freed) fw::RamDisk()->FreeSectorData(freed);
        }
        for (fw::SensorMeasurement* m = sensor->measurements; m; m = m->next)
            if (m->run && m->bytesWritten > kRunBytesLimit) m->ResetRun();
    }
    port.ReleaseFifo();
    sensor.reset();
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRecordsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FwSamplePath);

// The same values computed by a plain loop into an array: the raw value and the derivative stored, the
// linear child only computed.
void BM_FwSamplePathReference(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RampRecords();
    std::vector<float> store(size_t(kRecordsPerBatch) * 4);
    const float period = 0.001f;
    float time = 0, previousTime = 0, previousValue = 0;
    bool havePrevious = false;
    for (auto _ : state) {
        size_t at = 0;
        for (int a = 0; a < kAppendsPerBatch; ++a) {
            for (size_t i = 0; i < bytes.size(); i += 2) {
                const float raw = float(uint16_t(bytes[i] | bytes[i + 1] << 8));
                const float scaled = 2 * raw + 1;
                store[at++] = time;
                store[at++] = raw;
                if (havePrevious) {
                    store[at++] = (time + previousTime) / 2;
                    store[at++] = (scaled - previousValue) / (time - previousTime);
                }
                previousTime = time;
                previousValue = scaled;
                havePrevious = true;
                time += period;
            }
        }
        benchmark::DoNotOptimize(store.data());
    }
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRecordsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FwSamplePathReference);

}  // namespace
