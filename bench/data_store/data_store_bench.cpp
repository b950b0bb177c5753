// Appending and reading back long two-dimensional runs through the paged data store, and the same
// samples through a publisher with one subscriber.
#include <benchmark/benchmark.h>

#include "datamodel/DataStore.h"
#include "datamodel/Publisher.h"

namespace {

constexpr uint32_t kSamples = 10'000'000;

void BM_AppendTenMillion(benchmark::State& state) {
    for (auto _ : state) {
        DataStore store(1, 2);
        if (store.Open(true, nullptr) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        SampleRecord s{};
        s.valueCount = 2;
        for (uint32_t i = 0; i < kSamples; ++i) {
            s.values[0] = i * 0.001;
            s.values[1] = static_cast<double>(i & 1023);
            if (store.AppendSample(&s) != 0) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(store.GetSampleCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_AppendTenMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendAndReadBackTenMillion(benchmark::State& state) {
    DataStore store(1, 2);
    if (store.Open(true, nullptr) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    SampleRecord s{};
    s.valueCount = 2;
    for (uint32_t i = 0; i < kSamples; ++i) {
        s.values[0] = i * 0.001;
        s.values[1] = static_cast<double>(i & 1023);
        store.AppendSample(&s);
    }
    for (auto _ : state) {
        double sum = 0;
        SampleRecord r{};
        for (uint32_t i = 0; i < kSamples; ++i) {
            store.GetSample(i, &r);
            sum += r.values[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_AppendAndReadBackTenMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

class Counter : public Subscriber {
public:
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord* s, bool) override { sum += s->values[1]; }
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    double sum = 0;
};

void BM_PublishTenMillion(benchmark::State& state) {
    for (auto _ : state) {
        DataPublisher pub;
        Counter display, manager;
        display.Subscribe(&pub, nullptr);
        manager.Subscribe(&pub, nullptr);
        pub.BeginDataSet(1, nullptr, nullptr);
        SampleRecord s{};
        s.valueCount = 2;
        for (uint32_t i = 0; i < kSamples; ++i) {
            s.values[0] = i * 0.001;
            s.values[1] = 1.0;
            pub.AddDataPoint(&s);
        }
        benchmark::DoNotOptimize(display.sum + manager.sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_PublishTenMillion)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
