// Samples through the whole acquisition path, as a driver delivers them during a run: the data
// services' AddSample (time origin, run clock) -> the measurement's publisher -> its data store, with
// one transform (a derivative, or a smoothing) subscribed that stores its own output as well; beside
// appending the same samples to one bare data store (the reference), in CPU time of this thread. Goal:
// the path at least half as fast as the bare store (ratio at most 2). Beside it, for scale: the same
// samples appended to two bare stores side by side, as the path keeps each sample twice (the
// measurement's and the transform's output).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "../bench_support.h"
#include "datamodel/calculator/FunctionTransforms.h"
#include "testsupport/DataManagerDoubles.h"

namespace {

constexpr uint32_t kSamples = 5'000'000;

// A clock whose calls do what the system clock does (read the time), while the time it answers stays
// the manual one, so the run is the same on every machine.
class WorkingClock : public platform::ManualClock {
public:
    using ManualClock::ManualClock;
    uint32_t TickCount() override {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
        return ManualClock::TickCount();
    }
    int64_t UnixMillis() override {
        benchmark::DoNotOptimize(std::chrono::system_clock::now());
        return ManualClock::UnixMillis();
    }
};

// The data manager wired as the run-control tests wire it, with one plug-and-play source of one
// measurement.
struct Rig {
    WorkingClock clock{1000};
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost host;
    testsupport::ManualTimers timers{clock};
    testsupport::TestPage page;
    std::unique_ptr<DataManager> dm;
    testsupport::TestSource* source = nullptr;
    Publisher* measurement = nullptr;
    Transform* transform = nullptr;  // owned by the data manager once registered
    int32_t index = -1;

    explicit Rig(int code, double window) {
        platform::SetClock(&clock);
        SetUiServices(&ui);
        dm = std::make_unique<DataManager>();
        dm->SetHost(&host);
        dm->SetTimerHost(&timers);
        dm->AddDisplayContainer(&page);
        source = new testsupport::TestSource(1001);
        dm->SetDataSources(nullptr, source, nullptr);
        if (source->AddMeasurement(1, &index) == 0) measurement = source->GetMeasurement(index);
        transform = CreateFunctionTransform(code, &window, 1);
        transform->Initialize();
        if (measurement) transform->SubscribeAll(measurement, nullptr);
    }
    ~Rig() {
        dm.reset();
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
    }
};

void ThroughDataServices(benchmark::State& state, int code) {
    uint32_t stored = 0, derived = 0;
    double ours = 0, ref = 0, twoStores = 0, oursUser = 0, twoStoresUser = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(code, static_cast<double>(state.range(0)));
        if (!rig->measurement || rig->dm->StartRun(false) != 0 || rig->dm->GetRunState() != kRunRecording) {
            state.SkipWithError("the run did not start");
            return;
        }
        IZarvoDataServices* services = rig->source;
        SampleRecord s{};
        s.valueCount = 2;
        state.ResumeTiming();
        const double t0 = bench::ThreadCpuSeconds(), u0 = bench::ThreadUserSeconds();
        for (uint32_t i = 0; i < kSamples; ++i) {
            s.values[0] = i * 0.001;
            s.values[1] = static_cast<double>(i % 977) * 0.01;
            services->AddSample(rig->index, &s);
        }
        ours += bench::ThreadCpuSeconds() - t0;
        oursUser += bench::ThreadUserSeconds() - u0;
        state.PauseTiming();
        DataStore* in = rig->measurement->GetCurrentDataSet();
        DataStore* out = static_cast<Publisher*>(rig->transform)->GetCurrentDataSet();
        stored = in ? in->GetSampleCount() : 0;
        derived = out ? out->GetSampleCount() : 0;
        rig->ui.answers = {1};
        rig->dm->StopRun();
        rig.reset();
        {
            const double t1 = bench::ThreadCpuSeconds();
            DataStore bare(1, 2);
            if (bare.Open(true, nullptr) != 0) state.SkipWithError("the bare store did not open");
            for (uint32_t i = 0; i < kSamples; ++i) {
                s.values[0] = i * 0.001;
                s.values[1] = static_cast<double>(i % 977) * 0.01;
                bare.AppendSample(&s);
            }
            benchmark::DoNotOptimize(bare.GetSampleCount());
            ref += bench::ThreadCpuSeconds() - t1;
        }
        {
            const double t1 = bench::ThreadCpuSeconds(), u1 = bench::ThreadUserSeconds();
            DataStore a(1, 2), b(1, 2);
            if (a.Open(true, nullptr) != 0 || b.Open(true, nullptr) != 0) state.SkipWithError("a store did not open");
            for (uint32_t i = 0; i < kSamples; ++i) {
                s.values[0] = i * 0.001;
                s.values[1] = static_cast<double>(i % 977) * 0.01;
                a.AppendSample(&s);
                b.AppendSample(&s);
            }
            benchmark::DoNotOptimize(a.GetSampleCount() + b.GetSampleCount());
            twoStores += bench::ThreadCpuSeconds() - t1;
            twoStoresUser += bench::ThreadUserSeconds() - u1;
        }
        state.ResumeTiming();
        if (stored != kSamples || derived == 0) {
            state.SkipWithError("the samples did not reach both data stores");
            return;
        }
    }
    bench::ReportAgainst(state, ours, "ref_bare_store", ref);
    state.counters["ref_two_stores_ms"] = twoStores * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_two_stores"] = ours / twoStores;
    // The same in user time alone: the page files' system time (the same bytes for ours and the two stores)
    // swings severalfold with the machine's memory and load, and moves ratio_two_stores with it.
    state.counters["ours_user_ms"] = oursUser * 1e3 / static_cast<double>(state.iterations());
    state.counters["ref_two_stores_user_ms"] = twoStoresUser * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_two_stores_user"] = oursUser / twoStoresUser;
    state.counters["stored"] = stored;
    state.counters["transformed"] = derived;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}

void BM_AddSampleWithDerivative(benchmark::State& s) { ThroughDataServices(s, FunctionCode::Derivative); }
void BM_AddSampleWithSmoothing(benchmark::State& s) { ThroughDataServices(s, FunctionCode::Smooth); }
BENCHMARK(BM_AddSampleWithDerivative)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddSampleWithSmoothing)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
