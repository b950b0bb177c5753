// Appending and reading back long two-dimensional runs through the paged data store (beside the earlier
// store loop, earlier_store.h), and the same
// samples through a publisher with one subscriber. Reads of stored samples as displays make them:
// a sequential block read beside copying the same samples from a std::vector (the reference), two
// readers interleaved on one store beside one reader, and one overwritten sample.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "earlier_store.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"

namespace {

constexpr uint32_t kSamples = 10'000'000;
constexpr uint32_t kMillion = 1'000'000;

using bench::Clock;
using bench::Seconds;

double X(uint32_t i) { return i * 0.001; }
double Y(uint32_t i) { return static_cast<double>(i & 1023); }

// A store of n two-dimensional samples.
std::unique_ptr<DataStore> Filled(uint32_t n) {
    auto store = std::make_unique<DataStore>(1, 2);
    if (store->Open(true, nullptr) != 0) return nullptr;
    SampleRecord s{};
    s.valueCount = 2;
    for (uint32_t i = 0; i < n; ++i) {
        s.values[0] = X(i);
        s.values[1] = Y(i);
        if (store->AppendSample(&s) != 0) return nullptr;
    }
    return store;
}

// The reference store with the same n samples.
bool FillEarlier(bench::EarlierStore& store, uint32_t n) {
    SampleRecord r{};
    r.valueCount = 2;
    for (uint32_t i = 0; i < n && store.Ok(); ++i) {
        r.values[0] = X(i);
        r.values[1] = Y(i);
        if (store.AppendSample(&r) != 0) return false;
    }
    return store.Ok();
}

// Ten million samples appended to our store, then to the earlier store loop (the reference), each
// timed in CPU time of this thread; the figure is ours. Goal: ours no slower than the reference and at
// least 40 M samples/s on a quiet core.
void BM_AppendTenMillion(benchmark::State& state) {
    double ours = 0, ref = 0;
    for (auto _ : state) {
        double t0 = bench::ThreadCpuSeconds();
        {
            DataStore store(1, 2);
            if (store.Open(true, nullptr) != 0) {
                state.SkipWithError("open failed");
                break;
            }
            SampleRecord s{};
            s.valueCount = 2;
            for (uint32_t i = 0; i < kSamples; ++i) {
                s.values[0] = X(i);
                s.values[1] = Y(i);
                if (store.AppendSample(&s) != 0) {
                    state.SkipWithError("append failed");
                    break;
                }
            }
            benchmark::DoNotOptimize(store.GetSampleCount());
        }
        const double s = bench::ThreadCpuSeconds() - t0;
        t0 = bench::ThreadCpuSeconds();
        {
            bench::EarlierStore store(2);
            if (!FillEarlier(store, kSamples)) state.SkipWithError("reference append failed");
            benchmark::DoNotOptimize(store.Sum(1));
        }
        ref += bench::ThreadCpuSeconds() - t0;
        ours += s;
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, "ref_earlier", ref);
    state.counters["ours_Msamples_per_s"] = static_cast<double>(state.iterations()) * kSamples / ours / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_AppendTenMillion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Appends ten million samples and reads every one back by index: both are timed (CPU time), ours beside
// the earlier store loop.
void BM_AppendAndReadBackTenMillion(benchmark::State& state) {
    double ours = 0, ref = 0;
    for (auto _ : state) {
        double t0 = bench::ThreadCpuSeconds();
        double sum = 0;
        {
            std::unique_ptr<DataStore> store = Filled(kSamples);
            if (!store) {
                state.SkipWithError("append failed");
                return;
            }
            SampleRecord r{};
            for (uint32_t i = 0; i < kSamples; ++i) {
                store->GetSample(i, &r);
                sum += r.values[1];
            }
        }
        const double s = bench::ThreadCpuSeconds() - t0;
        t0 = bench::ThreadCpuSeconds();
        {
            bench::EarlierStore store(2);
            if (!FillEarlier(store, kSamples)) state.SkipWithError("reference append failed");
            SampleRecord r{};
            for (uint32_t i = 0; i < kSamples; ++i) {
                store.GetSample(i, &r);
                sum -= r.values[1];
            }
        }
        ref += bench::ThreadCpuSeconds() - t0;
        if (sum != 0) state.SkipWithError("the reference read back other samples");
        ours += s;
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, "ref_earlier", ref);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_AppendAndReadBackTenMillion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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

// A million samples read in blocks of 4096 with GetSamples, beside copying them from a std::vector
// in the same blocks. The first pass maps and first touches the page file's pages (on some virtual
// machines a first touch costs far more than the read): first_pass_ms, and the later passes alone.
void BM_BlockReadMillion(benchmark::State& state) {
    std::unique_ptr<DataStore> store = Filled(kMillion);
    std::vector<double> source(2u * kMillion);
    for (uint32_t i = 0; i < kMillion; ++i) {
        source[2 * i] = X(i);
        source[2 * i + 1] = Y(i);
    }
    constexpr uint32_t kBlock = 4096;
    std::vector<double> out(2 * kBlock);
    double ours = 0, ref = 0, first = 0;
    // Both in CPU time of this thread (the system's share included): on a loaded machine the waiting for
    // a core is not ours.
    for (auto _ : state) {
        double t0 = bench::ThreadCpuSeconds();
        double sum = 0;
        for (uint32_t i = 0; i < kMillion; i += kBlock) {
            const uint32_t n = std::min(kBlock, kMillion - i);
            if (store->GetSamples(i, n, out.data()) != 0) state.SkipWithError("block read failed");
            sum += out[1];
        }
        const double s = bench::ThreadCpuSeconds() - t0;
        t0 = bench::ThreadCpuSeconds();
        for (uint32_t i = 0; i < kMillion; i += kBlock) {
            const uint32_t n = std::min(kBlock, kMillion - i);
            std::memcpy(out.data(), source.data() + 2u * i, n * 2 * sizeof(double));
            benchmark::ClobberMemory();
            sum += out[1];
        }
        ref += bench::ThreadCpuSeconds() - t0;
        benchmark::DoNotOptimize(sum);
        if (ours == 0) first = s;
        ours += s;
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, "ref_vector", ref);
    const double n = double(state.iterations());
    state.counters["first_pass_ms"] = first * 1e3;
    if (n > 1) {
        state.counters["later_passes_ms"] = (ours - first) * 1e3 / (n - 1);
        state.counters["later_ratio"] = (ours - first) / (n - 1) / (ref / n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMillion);
}
BENCHMARK(BM_BlockReadMillion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Two readers walking different halves of a million-sample store sample by sample, interleaved (as
// a graph and a table repainting together), beside one reader walking all of it.
void BM_InterleavedReaders(benchmark::State& state) {
    std::unique_ptr<DataStore> store = Filled(kMillion);
    double two = 0, one = 0;
    SampleRecord a{}, b{};
    for (auto _ : state) {
        double sum = 0;
        auto t0 = Clock::now();
        for (uint32_t i = 0; i < kMillion / 2; ++i) {
            store->GetSample(i, &a);
            store->GetSample(i + kMillion / 2, &b);
            sum += a.values[1] + b.values[1];
        }
        const double s = Seconds(t0, Clock::now());
        t0 = Clock::now();
        for (uint32_t i = 0; i < kMillion; ++i) {
            store->GetSample(i, &a);
            sum += a.values[1];
        }
        one += Seconds(t0, Clock::now());
        benchmark::DoNotOptimize(sum);
        two += s;
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, two, "ref_one_reader", one);
}
BENCHMARK(BM_InterleavedReaders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// One sample overwritten in the middle of a million (statistics kept up to date).
void BM_SetSampleInMillion(benchmark::State& state) {
    std::unique_ptr<DataStore> store = Filled(kMillion);
    SampleRecord s{};
    s.valueCount = 2;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint32_t i = 1000 + (k++ * 7919) % (kMillion - 2000);
        s.values[0] = X(i);
        s.values[1] = Y(i) + 0.5;
        if (store->SetSample(i, &s) != 0) state.SkipWithError("set failed");
    }
}
BENCHMARK(BM_SetSampleInMillion)->Unit(benchmark::kMicrosecond);

// Snapping a pointer to the nearest of a million samples of a noisy loop (X against Y, X not
// monotonic): FindNearest beside a plain scan of the same samples in a std::vector (the reference).
// Goal: at most 1 ms per answer.
void BM_NearestInMillion(benchmark::State& state) {
    DataStore store(1, 2);
    if (store.Open(true, nullptr) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<double> v(2u * kMillion);
    SampleRecord s{};
    s.valueCount = 2;
    uint32_t seed = 1;
    auto noise = [&] { return ((seed = seed * 1664525u + 1013904223u) >> 8) * (1.0 / 16777216.0) - 0.5; };
    for (uint32_t i = 0; i < kMillion; ++i) {
        s.values[0] = v[2 * i] = std::cos(i * 1e-4) + 0.02 * noise();
        s.values[1] = v[2 * i + 1] = std::sin(i * 1.3e-4) + 0.02 * noise();
        store.AppendSample(&s);
    }
    constexpr int kQueries = 20;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        int wrong = 0;
        for (int q = 0; q < kQueries; ++q) {
            SampleRecord p{};
            p.valueCount = 2;
            p.values[0] = 1.2 * noise() * 2, p.values[1] = 1.2 * noise() * 2;
            int at = -1;
            auto t0 = Clock::now();
            store.FindNearest(&p, 1.0, nullptr, &at);
            ours += Seconds(t0, Clock::now());
            t0 = Clock::now();
            double best = DBL_MAX;
            int scan = 0;
            for (uint32_t i = 0; i < kMillion; ++i) {
                const double dx = v[2 * i] - p.values[0], dy = v[2 * i + 1] - p.values[1];
                const double d = dx * dx + dy * dy;
                if (d < best) best = d, scan = int(i);
            }
            ref += Seconds(t0, Clock::now());
            wrong += at != scan;
        }
        if (wrong) state.SkipWithError("the nearest sample differs from the scan's");
    }
    const double n = static_cast<double>(state.iterations()) * kQueries;
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["ref_scan_ms"] = ref * 1e3 / n;
    state.counters["ratio"] = ours / ref;
    state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_NearestInMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
