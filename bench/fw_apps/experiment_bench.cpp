// Goal (Release): BM_FwExperimentSaveOpen: an experiment of 4 sensor columns x 100,000 points on the RAM
// disk saved in <= 200 ms (save_ms) and opened again in <= 200 ms (open_ms), beside copy_ms: the same
// run files' bytes copied into one file and read back in 32 KB pieces. Thread CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "../fw_bench_support.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/experiment.h"
#include "sensor_fixture.h"

namespace {

constexpr uint32_t kPoints = 100000;
constexpr int kColumns = 4;

// The sensor manager's part: one sensor of four raw measurements, made again when the file is read.
std::unique_ptr<fw::Sensor>& TheSensor() {
    // The hooks' lambdas capture nothing, so they and the benchmark share the sensor through this
    // static pointer.
    static std::unique_ptr<fw::Sensor> sensor;
    return sensor;
}

// The new sensor replaces the shared one only after its data sheet is accepted; on failure the
// former one stays.
bool MakeSensor() {
    fwtest::SheetBuilder b(136);
    for (uint16_t id = 0; id < kColumns; ++id) b.Raw(id, 2, 2);
    auto sensor = std::make_unique<fw::Sensor>(nullptr, 0, 1000);
    if (!sensor->ConfigureFromDataSheet(b.sheet, 0, 0)) return false;
    sensor->CreateDataSources();
    TheSensor() = std::move(sensor);
    return true;
}

void InstallSensorRecord() {
    fw::ExperimentServices& h = fw::ExperimentHooks();
    // Only a flag is stored, 1 for a sensor and 0 for none. Loading a 1 builds the sensor again
    // from the fixed sheet, and a failure there is returned as -1.
    h.save = [](fw::RecordSink& sink) { return sink.GetStore()->WriteLong(0, TheSensor() ? 1 : 0); };
    h.load = [](fw::RecordSink& sink) {
        int32_t n = 0;
        if (sink.GetStore()->ReadLong(0, &n) != 0) return sink.GetStore()->GetError();
        return n == 1 && !MakeSensor() ? -1 : 0;
    };
    h.removeAll = [] { TheSensor().reset(); };
    // Matches the single run that RecordRun opens; a new highest run is ignored.
    h.highestRun = [] { return 1u; };
    h.setHighestRun = [](uint32_t) {};
}

// 100,000 samples of every measurement in run 1.
bool RecordRun() {
    fw::Sensor& s = *TheSensor();
    s.Start(false);
    if (!s.OpenRuns(1, 0)) return false;
    fwtest::Bytes block;
    // Samples are interleaved, one 16-bit value per column in each record. Values wrap at 65536: i
    // = 20000 in column 3 gives 80000, stored as 14464.
    for (uint32_t i = 0; i < kPoints; ++i)
        for (int c = 0; c < kColumns; ++c) block.U16(uint16_t(i * (c + 1)));
    // A record is 8 bytes, so each call decodes 8000 bytes and the 800,000 bytes take 100 calls.
    // Cutting at whole records keeps the columns aligned.
    const size_t record = 2 * kColumns, perCall = 1000;
    for (size_t at = 0; at < block.v.size(); at += record * perCall)
        if (!s.DecodeSamples(block.v.data() + at, int32_t(std::min(record * perCall, block.v.size() - at)), 0.001f))
            return false;
    // A column that is absent or short fails the recording, so the timings never start on partial
    // data.
    for (uint16_t id = 0; id < kColumns; ++id) {
        fw::SensorDataSource* column = s.GetMeasurementSource(id);
        if (!column || column->GetCount(1) != int32_t(kPoints)) return false;
    }
    return true;
}

// Returns 0 when the file cannot be opened, which then fails the caller's size check. The name has
// to match the one given to SetExperimentName.
uint32_t ExperimentBytes() {
    fw::FileStream f;
    return f.Open(u"\\experiments\\Bench.ostro") ? f.GetSize() : 0;
}

// The run files' bytes into one file and back.
void CopyRunFiles(std::vector<uint8_t>& buffer) {
    fw::FileStream folder;
    if (!folder.Open(u"\\rundata")) return;
    // The copy lies outside the listed folder, so the search does not come across it.
    fw::FileStream out;
    if (!out.Create(u"\\copy", 5, 0, true)) return;
    fw::VolumeFindState state;
    while (folder.FindNext(&state)) {
        fw::FileStream in;
        if (!in.Open((fw::WString(u"\\rundata\\") + state.name).c_str())) continue;
        uint32_t at = 0;
        for (uint16_t got = 1; got > 0;) {
            // Cleared before each read, so that a count left from the previous piece cannot keep
            // the loop going.
            got = 0;
            if (!in.ReadAt(buffer.data(), uint16_t(buffer.size()), &at, &got) || got == 0) break;
            out.Write(buffer.data(), got);
        }
    }
    // Reading back starts from offset 0 through the same open stream. The bytes are only read, not
    // compared.
    uint32_t at = 0;
    for (uint16_t got = 1; got > 0;) {
        got = 0;
        if (!out.ReadAt(buffer.data(), uint16_t(buffer.size()), &at, &got)) break;
    }
    out.Close(true);
}

void BM_FwExperimentSaveOpen(benchmark::State& state) {
    if (!bench::MountRamDisk()) {
        state.SkipWithError("no RAM disk");
        return;
    }
    fw::SetLanguageId(1033);
    InstallSensorRecord();
    fw::LoggerApp& app = fw::App();
    app.NewExperiment(false);
    if (!MakeSensor() || !RecordRun()) {
        state.SkipWithError("the run was not recorded");
        return;
    }
    app.SetExperimentName(fw::WString(u"Bench.ostro"));
    // 32 KB still fits the 16-bit length that ReadAt and Write take; 64 KB would turn into 0.
    std::vector<uint8_t> buffer(0x8000);
    double save = 0, open = 0, copy = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        const bool saved = app.SaveExperiment(false);
        const double b = bench::ThreadCpuSeconds();
        // A new experiment comes between saving and opening, and the name is set again so that the
        // saved file is the one opened. This lies between b and c, so neither figure includes it.
        app.NewExperiment(false);
        app.SetExperimentName(fw::WString(u"Bench.ostro"));
        const double c = bench::ThreadCpuSeconds();
        const bool opened = app.OpenExperiment(false);
        const double d = bench::ThreadCpuSeconds();
        CopyRunFiles(buffer);
        const double e = bench::ThreadCpuSeconds();
        // The file must hold at least 8 bytes per sample, 4 * 100,000 * 8 = 3,200,000. The sensor
        // pointer is tested before its point count is read, and a failed pass adds nothing to the
        // sums.
        if (!saved || !opened || ExperimentBytes() < kColumns * kPoints * 8 || !TheSensor() ||
            TheSensor()->GetMeasurementSource(0)->GetCount(1) != int32_t(kPoints)) {
            state.SkipWithError("the experiment did not save or open");
            break;
        }
        save += b - a;
        open += d - c;
        copy += e - d;
    }
    // Keeps the divisor at 1 or more even if no pass was counted.
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["save_ms"] = 1000 * save / n;
    state.counters["open_ms"] = 1000 * open / n;
    // Saving and opening are summed because the copy also goes both ways, writing the bytes and
    // reading them back.
    bench::ReportAgainst(state, save + open, "copy", copy);
    // The last experiment is replaced while the hooks are still installed; clearing them
    // afterwards keeps this sensor out of other benchmarks in the process.
    app.NewExperiment(false);
    fw::ExperimentHooks() = {};
}
BENCHMARK(BM_FwExperimentSaveOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
