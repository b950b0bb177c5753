// Importing other programs' experiments: a datalogger experiment of one million samples in four
// entered columns (goal: at most 1 s), and an older text experiment whose recorded run holds a 10 MB
// hexadecimal data block of frames of four analog values, three of them the classic sensors' inputs
// (goal: at least 20 MB/s). Beside each, the same file
// is read whole with plain reads (the reference).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "app/import/ExperimentImport.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "testsupport/TempFolder.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Each benchmark writes its input file once into a temporary folder, then in every round closes
// the experiment, imports the file into a DataManager and reads the same file with PlainRead for
// comparison. The datalogger file is built from nested TaggedFile records, the older one as plain
// text. The text import also needs a port and publishers that agree on their source keys, so those
// publishers are made anew before each round. Only the import calls count towards ours.
double PlainRead(const std::filesystem::path& path) {
    const auto t0 = Clock::now();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    size_t total = 0;
    // The final read usually comes up short and fails the stream, yet gcount still holds the bytes
    // it got; without the second test the tail would not be counted. The next read gets nothing
    // and ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        total += static_cast<size_t>(in.gcount());
    benchmark::DoNotOptimize(total);
    return Seconds(t0, Clock::now());
}

// A voltage sensor on each analog input, each a publisher of the classic sensor on its channel.
class BenchPort : public LegacyClassicPort {
public:
    bool IsConnected() override { return true; }
    void GetOutputCapabilities(bool* v, bool* c) override { *v = *c = false; }
    void GetOutputState(bool* v, bool* c) override { *v = *c = false; }
    void EnableOutput(bool, bool) override {}
    int PlaceSensor(int, int, int) override { return 0; }
    // These keys must match the sourceKey values the text benchmark gives its publishers: channel
    // 2 answers 702, the key of its third publisher.
    int SensorKey(int kind, int channel) override { return kind == kAnalog ? 700 + channel : 0; }
    int SensorType(int kind, int) override { return kind == kAnalog ? 128 : 0; }
    std::vector<WString> TimingMeasurements(int) override { return {}; }
    bool HasStateMeasurement(int) override { return false; }
    void SetMotionRate(int, double) override {}
    void SetGain(int, int) override {}
    void SetSampleRate(double) override {}
};

// dm keeps a pointer to objects, so objects is declared first and outlives it.
struct World {
    DataModelObjects objects;
    DataManager dm;
    testsupport::TempFolder folder{"bench-import"};
    World() { dm.SetObjects(&objects); }
};

void BM_ImportOstroMillionSamples(benchmark::State& state) {
    World w;
    const std::filesystem::path path = w.folder / "big.ostro";
    {
        TaggedFile root;
        if (root.Open(WString(path.u16string().c_str()), true) != 0) std::abort();
        // Records are filled from the inside out: general goes into column, column into data and
        // data into root, each complete before it is written into its parent.
        TaggedFile data;
        data.Create(0, true);
        data.WriteLong(5, 4);
        // Four columns of 250,000 values make the million samples that SetItemsProcessed states as
        // a constant below; change them together.
        std::vector<double> values(250000);
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977) * 0.25;
        for (int c = 0; c < 4; ++c) {
            TaggedFile column;
            column.Create(0, true);
            TaggedFile general;
            general.Create(0, true);
            general.WriteHandle(0, uint32_t(100 + c));
            general.WriteText(1, u"Column");
            column.WriteRecord(0, general);
            column.WriteBool(1, false);
            column.WriteLong(2, int32_t(values.size()));
            column.WriteFieldRun(sizeof(double), kTfDouble, 3, uint32_t(values.size()), values.data());
            data.WriteRecord(6, column);
        }
        root.WriteRecord(4, data);
        // The file must be closed before the import opens it by path, and a failed close would
        // leave nothing valid to measure.
        if (root.Close() != 0) std::abort();
    }
    double ours = 0, ref = 0;
    for (auto _ : state) {
        // Removes what the previous round imported, so that each import starts from an empty
        // experiment; it runs before t0 and stays out of ours.
        w.dm.CloseExperiment(false, false, false);
        const auto t0 = Clock::now();
        if (ImportOstroFile(w.dm, WString(path.u16string().c_str()), nullptr) != 0) {
            state.SkipWithError("import failed");
            return;
        }
        ours += Seconds(t0, Clock::now());
        ref += PlainRead(path);
    }
    bench::ReportAgainst(state, ours, "ref_read", ref);
    state.counters["goal_ms"] = 1000;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}

void BM_ImportQksDataBlock10MB(benchmark::State& state) {
    World w;
    const std::filesystem::path path = w.folder / "big.qks";
    uint64_t blockBytes = 0;
    {
        std::string lines;
        // Gives 526,315 frames, or 9,999,985 bytes of text.
        const int frames = 10 * 1000 * 1000 / 19;  // "10" + four 16-bit values + CR: 19 bytes a line
        char line[32];
        for (int i = 0; i < frames; ++i) {
            // The mask keeps each value within four hex digits; without it, i above 65,535 would
            // print five and break the 19-byte line. Frame 1 reads 100001000300070000B with its CR
            // left off.
            std::snprintf(line, sizeof line, "10%04X%04X%04X%04X\r", i & 0x7FFF, (i * 3) & 0x7FFF, (i * 7) & 0x7FFF,
                          (i * 11) & 0x7FFF);
            lines += line;
        }
        blockBytes = lines.size();
        std::ofstream out(path, std::ios::binary);
        // The length given after 0802 counts decoded bytes: the 18 hex digits of a frame are 9
        // bytes, so 4,736,835 in all.
        out << "0800 \r0802 " << frames * 9 << "\r0804 1\r0806 1000\r0807 1\r0808 0F\r0810 \r" << lines << "\r\r";
    }
    double ours = 0, ref = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.dm.CloseExperiment(false, false, false);
        for (int c = 0; c < 4; ++c) {
            auto* p = new DataPublisher();
            p->Register();
            // Starts from the publisher's own description and changes two fields, so the others
            // keep their defaults.
            ChannelSensorInfo info = p->Description();
            info.sourceKey = 700 + c;
            info.enabled = 1;
            p->SetDescription(&info);
            p->SetDimensionCount(2);
        }
        state.ResumeTiming();
        BenchPort port;
        const auto t0 = Clock::now();
        if (ImportLegacyTextExperiment(w.dm, WString(path.u16string().c_str()), &port, nullptr) != 0) {
            state.SkipWithError("import failed");
            return;
        }
        ours += Seconds(t0, Clock::now());
        ref += PlainRead(path);
    }
    bench::ReportAgainst(state, ours, "ref_read", ref);
    // The rate counts the block as text, not decoded bytes: three rounds are about 30 MB, so 1.5 s
    // in total would just meet the goal of 20.
    state.counters["MB_per_s"] = static_cast<double>(blockBytes) * static_cast<double>(state.iterations()) / 1e6 / ours;
    state.counters["goal_MB_per_s"] = 20;
}

}  // namespace

// The library's own time for both benchmarks includes PlainRead, so the import alone is shown by
// the counters.
BENCHMARK(BM_ImportOstroMillionSamples)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportQksDataBlock10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
