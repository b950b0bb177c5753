// A run of four sensors at 1 kHz for 10 s of virtual time, from StartSampling to StopSampling: each
// virtual millisecond every port takes one record (the tick's part), every 10 ms the idle step processes
// them into the runs (goal: the whole run in at most 200 ms, 50 times faster than real time). The
// reference takes the same records through plain FIFOs and scales them into an array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "acquisition/link/SensorDataSheet.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"

namespace {

constexpr int kSensors = 4;
constexpr int kMillis = 10000;
// Has to divide kMillis, so that the last idle step falls on the final millisecond; otherwise the
// reference would leave its last records unscaled.
constexpr int kIdleEvery = 10;
// Used both to create the sensors and to append their records, so sensor i always receives its
// data through kPorts[i].
constexpr int kPorts[kSensors] = {4, 5, 6, 10};

bool MountRamDisk() {
    // Drops the disks of the previous iteration first, so each run starts on a newly created,
    // formatted RAM disk.
    fw::FreeDisks();
    fw::InitFlashDriver();
    if (!fw::CreateRamDisk()) return false;
    fw::RamDisk()->Format();
    return true;
}

// A sensor of one 16-bit raw field and a linear child of it.
void AddSensor(fw::SensorManager& m, int port, int number) {
    SensorDataSheet sheet;
    // Numbers 1000 to 1003 give the ids 1500 to 1503, so no two sensors share one.
    sheet.sensorId = uint16_t(500 + number);
    sheet.name = u"Bench";
    sheet.defaultRate = 1000;
    sheet.fastestPeriod = 10000;
    sheet.slowestPeriod = 0x80000000u | 3600;
    for (int id = 0; id < 2; ++id) {
        DataSheetMeasurement* d = sheet.AddMeasurement();
        d->id = uint16_t(id);
        d->type = id == 0 ? 2 : 4;
        d->name = id == 0 ? u"raw" : u"scaled";
        d->units = u"u";
        d->flags[0] = 1;
        d->parameters.type = d->type;
        if (id == 0) {
            d->parameters.rawSize = 2;
        } else {
            d->parameters.subtype = 7;
            d->parameters.sourceCount = 1;
            // Links the child to field 0. With the constants 0.5 and 1 it yields 0.5 * raw + 1, so
            // a raw value of 10000 becomes 5001, the same arithmetic as in the reference.
            d->parameters.sourceIds[0] = 0;
            d->parameters.constants[0] = 0.5;
            d->parameters.constants[1] = 1;
            d->parameters.constantCount = 2;
        }
    }
    auto* s = new fw::Sensor(nullptr, port, number);
    s->ConfigureFromDataSheet(sheet, 0, 0);
    s->SetSamplePeriod(0.001);
    s->CreateDataSources();
    // The manager holds a plain pointer and nothing in this function deletes the sensor; the
    // benchmark clears the list with RemoveAll.
    m.sensors.push_back(s);
}

void BM_FwRunLoop(benchmark::State& state) {
    // Keeps the slowest iteration instead of the mean, so run_ms holds the goal to every run.
    double worst = 0;
    int64_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!MountRamDisk()) return state.SkipWithError("no RAM disk");
        fw::SensorManager manager(nullptr);
        for (int i = 0; i < kSensors; ++i) AddSensor(manager, kPorts[i], 1000 + i);
        state.ResumeTiming();
        const auto start = bench::Clock::now();
        if (manager.StartSampling(nullptr, false, false) != 0) return state.SkipWithError("no start");
        for (int ms = 1; ms <= kMillis; ++ms) {
            for (int i = 0; i < kSensors; ++i) {
                // Low byte first: ms = 10000 is 0x2710 and is sent as 0x10, 0x27. The counter must
                // stay below 65536 to fit the 16-bit field.
                const uint8_t record[2] = {uint8_t(ms), uint8_t(ms >> 8)};
                fw::GetSensorPort(kPorts[i])->Append(record, 2);
            }
            if (ms % kIdleEvery == 0) manager.ProcessSampling();
        }
        manager.StopSampling();
        worst = std::max(worst, bench::Seconds(start, bench::Clock::now()));
        state.PauseTiming();
        // Reset in each iteration, so the counter describes the last run alone. Four sensors take
        // 10000 records each, so a figure under 40000 would mean that some never reached the runs.
        points = 0;
        for (fw::Sensor* s : manager.sensors) points += s->GetMeasurementSource(0)->GetCount(1);
        // Comes after the count, which still needs the sensors and their sources.
        manager.RemoveAll();
        // The manager is destroyed after this, so the library's time includes its destructor while
        // run_ms does not.
        state.ResumeTiming();
    }
    state.counters["run_ms"] = worst * 1000;
    state.counters["points"] = double(points);
}
BENCHMARK(BM_FwRunLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FwRunLoopReference(benchmark::State& state) {
    std::vector<float> values(size_t(kSensors) * kMillis * 2);
    for (auto _ : state) {
        std::vector<uint8_t> fifo[kSensors];
        size_t at = 0;
        for (int ms = 1; ms <= kMillis; ++ms) {
            for (auto& f : fifo) {
                f.push_back(uint8_t(ms));
                f.push_back(uint8_t(ms >> 8));
            }
            if (ms % kIdleEvery) continue;
            for (auto& f : fifo) {
                for (size_t i = 0; i + 1 < f.size(); i += 2) {
                    uint16_t raw;
                    std::memcpy(&raw, &f[i], 2);
                    // One iteration stores 4 * 10000 * 2 = 80000 values, exactly the array's size,
                    // so the modulo does not wrap with the present constants.
                    values[at++ % values.size()] = float(raw);
                    values[at++ % values.size()] = 0.5f * float(raw) + 1;
                }
                // Clearing keeps the vector's capacity, so later steps of the same size append
                // without allocating.
                f.clear();
            }
        }
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_FwRunLoopReference)->Unit(benchmark::kMillisecond);

}  // namespace
