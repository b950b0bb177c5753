// Saving and opening an experiment of one million samples in four measurements (250,000 each, two
// values per sample), the size of a long recording of a four-sensor set-up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "datamodel/DataManager.h"
#include "datamodel/DataModelObjects.h"
#include "datamodel/DataStore.h"
#include "datamodel/ExperimentFile.h"
#include "datamodel/Publisher.h"
#include "platform/file.h"

namespace {

constexpr int kMeasurements = 4;
constexpr uint32_t kSamplesEach = 250000;

struct World {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    std::filesystem::path path = platform::TempFolder() / ("vx_bench_experiment_" + std::to_string(::getpid()) + ".vx");

    World() {
        dm.SetObjects(&objects);
        Build();
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    WString Path() const { return WString(path.u16string().c_str()); }

    void Build() {
        dm.CloseExperiment(false, false, false);
        for (int m = 0; m < kMeasurements; ++m) {
            DataStore* ds = nullptr;
            Publisher* p = dm.NewDataPublisher(nullptr, nullptr, &ds, 2, false, true, false, false);
            if (!p || !ds) std::abort();
            SampleRecord s{};
            s.valueCount = 2;
            for (uint32_t i = 0; i < kSamplesEach; ++i) {
                s.values[0] = i * 0.001;
                s.values[1] = (m + 1) * 0.5 * static_cast<double>(i % 1000);
                if (ds->AppendSample(&s) != 0) std::abort();
            }
        }
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_SaveExperiment(benchmark::State& state) {
    World& w = TheWorld();
    w.Build();
    for (auto _ : state) {
        w.dm.SetExperimentPath(w.Path());
        w.dm.SetModified();
        if (w.doc.SaveExperiment(false) != 0) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(w.path));
    state.SetItemsProcessed(state.iterations() * kMeasurements * kSamplesEach);
}
BENCHMARK(BM_SaveExperiment)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenExperiment(benchmark::State& state) {
    World& w = TheWorld();
    w.Build();
    w.dm.SetExperimentPath(w.Path());
    if (w.doc.SaveExperiment(false) != 0) state.SkipWithError("save failed");
    for (auto _ : state) {
        if (w.doc.LoadExperiment(w.Path()) != 0) state.SkipWithError("open failed");
    }
    uint64_t samples = 0;
    for (Publisher* p = w.dm.NextPublisher(nullptr); p; p = w.dm.NextPublisher(p))
        for (int n = 0; n < p->GetDataSetCount(); ++n) samples += p->GetDataSet(n)->GetSampleCount();
    if (samples != static_cast<uint64_t>(kMeasurements) * kSamplesEach) state.SkipWithError("samples lost");
    state.SetItemsProcessed(state.iterations() * kMeasurements * kSamplesEach);
}
BENCHMARK(BM_OpenExperiment)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
