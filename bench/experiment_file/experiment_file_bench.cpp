// Saving and opening experiments: one million samples in four measurements (250,000 each, two values
// per sample, the size of a long recording of a four-sensor set-up), and one measurement of 10^6,
// 10^7 and 10^8 samples (one channel recorded for a long time). Beside each save the same number of
// bytes is written with plain write() and one fsync (the reference), and through the platform's
// atomic save (a temporary beside the target, fsync, rename, the folder's fsync: what any save that
// keeps the old file until the new one is whole must do); beside each open the save of
// the same experiment. ns_per_sample shows the scaling from 10^6 to 10^8; peak_MiB the resident
// memory the save or open itself added (the peak is reset before it). The 10^8 case needs about
// 6 GB free in the temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

namespace {

using bench::Clock;
using bench::Seconds;
using bench::StatusMiB;

// Starts the peak resident size over from the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct World {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    testsupport::TempFolder folder{"bench-experiment"};
    std::filesystem::path path = folder / "experiment.vx";
    std::filesystem::path reference = folder / "reference";
    int measurements = 0;
    uint32_t samplesEach = 0;

    World() { dm.SetObjects(&objects); }
    WString Path() const { return WString(path.u16string().c_str()); }
    uint64_t Samples() const { return static_cast<uint64_t>(measurements) * samplesEach; }

    void Build(int m, uint32_t each) {
        if (m == measurements && each == samplesEach && Loaded() == Samples()) return;
        dm.CloseExperiment(false, false, false);
        measurements = m;
        samplesEach = each;
        for (int k = 0; k < m; ++k) {
            DataStore* ds = nullptr;
            Publisher* p = dm.NewDataPublisher(nullptr, nullptr, &ds, 2, false, true, false, false);
            if (!p || !ds) std::abort();
            SampleRecord s{};
            s.valueCount = 2;
            for (uint32_t i = 0; i < each; ++i) {
                s.values[0] = i * 0.001;
                s.values[1] = (k + 1) * 0.5 * static_cast<double>(i % 1000);
                if (ds->AppendSample(&s) != 0) std::abort();
            }
        }
    }
    uint64_t Loaded() {
        uint64_t samples = 0;
        for (Publisher* p = dm.NextPublisher(nullptr); p; p = dm.NextPublisher(p))
            for (int n = 0; n < p->GetDataSetCount(); ++n) samples += p->GetDataSet(n)->GetSampleCount();
        return samples;
    }
    double Save() {
        dm.SetExperimentPath(Path());
        dm.SetModified();
        const auto t0 = Clock::now();
        if (doc.SaveExperiment(false) != 0) return -1;
        const double s = Seconds(t0, Clock::now());
        // The old file's space is given back off the saving thread; that work is not left to run into
        // the next measurement.
        platform::WaitForReplacedFilesFreed();
        return s;
    }
    // The reference: as many bytes as the saved file, with plain write() in 1 MiB pieces and an fsync.
    double PlainWrite() {
        const uint64_t size = std::filesystem::file_size(path);
        std::vector<char> chunk(1 << 20);
        {
            platform::File in =
                platform::File::Open(path, platform::FileAccess::Read, platform::FileDisposition::OpenExisting);
            in.Read(chunk.data(), chunk.size());
        }
        const auto t0 = Clock::now();
        platform::File f =
            platform::File::Open(reference, platform::FileAccess::ReadWrite, platform::FileDisposition::CreateAlways);
        for (uint64_t at = 0; at < size; at += chunk.size())
            f.Write(chunk.data(), std::min<uint64_t>(chunk.size(), size - at));
        f.Flush();
        f.Close();
        const double s = Seconds(t0, Clock::now());
        std::error_code ec;
        std::filesystem::remove(reference, ec);
        return s;
    }
    // The reference of a safe save: the same bytes in 1 MiB pieces through platform::AtomicFile, replacing
    // a file of the same size (as each save replaces the last one).
    double AtomicWrite() {
        const uint64_t size = std::filesystem::file_size(path);
        std::vector<char> chunk(1 << 20);
        {
            platform::File in =
                platform::File::Open(path, platform::FileAccess::Read, platform::FileDisposition::OpenExisting);
            in.Read(chunk.data(), chunk.size());
        }
        auto write = [&] {
            platform::Result r;
            platform::AtomicFile f = platform::AtomicFile::Create(atomicReference, &r);
            if (!r) return false;
            for (uint64_t at = 0; at < size; at += chunk.size())
                f.Stream().Write(chunk.data(), std::min<uint64_t>(chunk.size(), size - at));
            return static_cast<bool>(f.Commit());
        };
        std::error_code ec;
        if (std::filesystem::file_size(atomicReference, ec) != size && !write()) return -1;
        platform::WaitForReplacedFilesFreed();
        const auto t0 = Clock::now();
        if (!write()) return -1;
        const double s = Seconds(t0, Clock::now());
        platform::WaitForReplacedFilesFreed();
        return s;
    }
    std::filesystem::path atomicReference = folder / "reference.vx";
};

World& TheWorld() {
    static World world;
    return world;
}

// Arguments: measurements, samples each.
void BM_SaveExperiment(benchmark::State& state) {
    World& w = TheWorld();
    w.Build(static_cast<int>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    double ours = 0, ref = 0, atomic = 0, cpu = 0, peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const double before = StatusMiB("VmRSS");
        const double c0 = bench::ThreadCpuSeconds();
        const double s = w.Save();
        cpu += bench::ThreadCpuSeconds() - c0;
        peak = std::max(peak, StatusMiB("VmHWM") - before);
        if (s < 0) {
            state.SkipWithError("save failed");
            return;
        }
        ours += s;
        ref += w.PlainWrite();
        const double a = w.AtomicWrite();
        if (a < 0) {
            state.SkipWithError("reference save failed");
            return;
        }
        atomic += a;
        state.SetIterationTime(s);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(w.path));
    bench::ReportAgainst(state, ours, "ref_write_fsync", ref);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = cpu * 1e3 / n;
    state.counters["ref_atomic_ms"] = atomic * 1e3 / n;
    state.counters["ratio_atomic"] = ours / atomic;
    state.counters["ns_per_sample"] = ours * 1e9 / static_cast<double>(state.iterations() * w.Samples());
    state.counters["peak_MiB"] = peak;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.Samples()));
}

void BM_OpenExperiment(benchmark::State& state) {
    World& w = TheWorld();
    w.Build(static_cast<int>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    const uint64_t samples = w.Samples();
    const double save = w.Save();
    if (save < 0) {
        state.SkipWithError("save failed");
        return;
    }
    double ours = 0, peak = 0;
    for (auto _ : state) {
        // The experiment in memory goes first (as a user opening a file would have it), outside the
        // time and the memory figure.
        w.dm.CloseExperiment(false, false, false);
        ResetPeak();
        const double before = StatusMiB("VmRSS");
        const auto t0 = Clock::now();
        if (w.doc.LoadExperiment(w.Path()) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        const double s = Seconds(t0, Clock::now());
        peak = std::max(peak, StatusMiB("VmHWM") - before);
        ours += s;
        state.SetIterationTime(s);
    }
    if (w.Loaded() != samples) state.SkipWithError("samples lost");
    bench::ReportAgainst(state, ours, "ref_save", save * static_cast<double>(state.iterations()));
    state.counters["ns_per_sample"] = ours * 1e9 / static_cast<double>(state.iterations() * samples);
    state.counters["peak_MiB"] = peak;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({4, 250'000})->Args({1, 1'000'000})->Args({1, 10'000'000}); }
BENCHMARK(BM_SaveExperiment)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenExperiment)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SaveExperiment)->Args({1, 100'000'000})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OpenExperiment)->Args({1, 100'000'000})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
