// A long two-dimensional run in one data store: 100 million samples appended, the resident memory of
// the process while they are held (full pages live in the store's page file, not in memory), then
// reads of random samples by index, each of which must fetch its page directly rather than scan
// the run, then searches by value and interpolations on the never-decreasing dimension 0 (goal: at
// most 10 microseconds each). Then a ten-dimensional run whose page file passes 4 GiB, read back at both ends. Its own
// program, so the peak resident size belongs to these runs alone. Needs about 4.2 GB free in the
// temporary folder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../bench_support.h"
#include "datamodel/store/DataStore.h"

namespace {

constexpr uint32_t kSamples = 100'000'000;
constexpr int kReads = 100'000;
constexpr int kSearches = 10'000;
constexpr int kChunk = 1'000;  // divides both counts

using bench::StatusMiB;

double MaxRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double Value1(uint32_t i) { return static_cast<double>(i % 1000) * 0.5; }

void BM_HundredMillionSamples(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        DataStore store(1, 2);
        if (store.Open(true, nullptr) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        const double rssBefore = StatusMiB("VmRSS");
        SampleRecord s{};
        s.valueCount = 2;
        const auto t0 = Clock::now();
        const double cpu0 = bench::ThreadCpuSeconds();
        for (uint32_t i = 0; i < kSamples; ++i) {
            s.values[0] = i * 0.001;
            s.values[1] = Value1(i);
            if (store.AppendSample(&s) != 0) {
                state.SkipWithError("append failed");
                return;
            }
        }
        const auto t1 = Clock::now();
        const double appendCpuS = bench::ThreadCpuSeconds() - cpu0;
        const double rssAfterAppend = StatusMiB("VmRSS");

        // The random indexes and values are drawn a chunk at a time outside the timed parts: arrays of all
        // of them would be the benchmark's own memory in the peak resident size, not the store's.
        std::mt19937 rng(12345);
        std::uniform_int_distribution<uint32_t> pick(0, kSamples - 1);
        std::vector<uint32_t> indexes(kChunk);
        SampleRecord r{};
        int wrong = 0;
        Clock::duration readTime{};
        for (int done = 0; done < kReads; done += kChunk) {
            for (uint32_t& i : indexes) i = pick(rng);
            const auto t2 = Clock::now();
            for (uint32_t i : indexes) {
                if (store.GetSample(i, &r) != 0 || r.values[1] != Value1(i) || r.values[0] != i * 0.001) ++wrong;
            }
            readTime += Clock::now() - t2;
        }
        if (wrong != 0) {
            state.SkipWithError("a sample read back differs from the one appended");
            return;
        }
        // The last sample and the first: both ends of the run by index.
        if (store.GetSample(kSamples - 1, &r) != 0 || store.GetSample(0, &r) != 0) {
            state.SkipWithError("end samples unreadable");
            return;
        }
        // Searches on the never-decreasing dimension 0, as a cursor or a readout asks.
        std::uniform_real_distribution<double> where(0.0, (kSamples - 1) * 0.001);
        std::vector<double> targets(kChunk);
        uint32_t found = 0;
        double sum = 0;
        Clock::duration findTime{}, interpolateTime{};
        for (int done = 0; done < kSearches; done += kChunk) {
            for (double& t : targets) t = where(rng);
            const auto t4 = Clock::now();
            for (double t : targets) {
                uint32_t index = 0;
                if (store.FindByValue(0, t, &r, &index, 0) != 0) ++wrong;
                found += index;
            }
            const auto t5 = Clock::now();
            for (double t : targets) {
                double y = 0;
                if (store.Interpolate(0, t, 1, &y, nullptr) != 0) ++wrong;
                sum += y;
            }
            findTime += t5 - t4;
            interpolateTime += Clock::now() - t5;
        }
        benchmark::DoNotOptimize(found + sum);
        if (wrong != 0) {
            state.SkipWithError("a search failed");
            return;
        }
        state.counters["find_by_value_us"] = std::chrono::duration<double>(findTime).count() * 1e6 / kSearches;
        state.counters["interpolate_us"] = std::chrono::duration<double>(interpolateTime).count() * 1e6 / kSearches;
        state.counters["search_goal_us"] = 10;
        const double appendS = std::chrono::duration<double>(t1 - t0).count();
        const double readS = std::chrono::duration<double>(readTime).count();
        state.counters["append_per_s"] = kSamples / appendS;
        // Wall time waits for the disk on a busy machine; CPU time is the store's own.
        state.counters["append_cpu_per_s"] = kSamples / appendCpuS;
        state.counters["rss_goal_MiB"] = 12;
        state.counters["read_us"] = readS * 1e6 / kReads;
        state.counters["rss_start_MiB"] = rssBefore;
        state.counters["rss_end_MiB"] = StatusMiB("VmRSS");
        state.counters["rss_appended_MiB"] = rssAfterAppend;
        state.counters["VmHWM_MiB"] = StatusMiB("VmHWM");
        state.counters["ru_maxrss_MiB"] = MaxRssMiB();
        state.counters["page_file_MiB"] = static_cast<double>(store.GetPageFileSize()) / (1024.0 * 1024.0);
        if (MaxRssMiB() >= 256.0) state.SkipWithError("peak resident memory reached 256 MiB");
    }
}
BENCHMARK(BM_HundredMillionSamples)->Unit(benchmark::kSecond)->Iterations(1);

// A ten-dimensional run whose page file passes 4 GiB: samples stored beyond that point must still
// read back.
void BM_PageFileBeyondFourGiB(benchmark::State& state) {
    constexpr uint32_t kLong = 55'000'000;  // 55 M samples x 80 bytes = 4.1 GiB
    for (auto _ : state) {
        DataStore store(1, 10);
        if (store.Open(true, nullptr) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        SampleRecord s{};
        s.valueCount = 10;
        for (uint32_t i = 0; i < kLong; ++i) {
            s.values[0] = i;
            if (store.AppendSample(&s) != 0) {
                state.SkipWithError("append failed");
                return;
            }
        }
        SampleRecord r{};
        int bad = 0;
        for (uint32_t i : {0u, 1000u, 53'000'000u, 54'000'000u, kLong - 2000, kLong - 1}) {
            if (store.GetSample(i, &r) != 0 || r.values[0] != i) ++bad;
        }
        state.counters["unreadable"] = bad;
        state.counters["page_file_GiB"] = static_cast<double>(store.GetPageFileSize()) / (1 << 30);
        if (bad) state.SkipWithError("samples beyond 4 GiB of page file did not read back");
    }
}
BENCHMARK(BM_PageFileBeyondFourGiB)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
