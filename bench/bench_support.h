// Helpers the benchmarks share: wall-clock seconds, the resident memory of the process, and the
// counters that print our figure beside the reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <time.h>

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU seconds this thread has used (user and system), for figures that must not count waiting.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The user part of the CPU seconds this thread has used (the system's accounting, in its ticks): what the
// system spends for the thread (page cache, reclaim) swings with the machine's load, this part much less.
inline double ThreadUserSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB; -1 when unreadable.
inline double StatusMiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kib = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kib = std::strtod(line + n + 1, nullptr);
            break;
        }
    }
    std::fclose(f);
    return kib < 0 ? -1 : kib / 1024.0;
}

// Our total time and the reference's, as milliseconds per iteration and their ratio (ours / ref).
inline void ReportAgainst(benchmark::State& state, double ours, const std::string& refName, double ref) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters[refName + "_ms"] = ref * 1e3 / n;
    state.counters["ratio"] = ours / ref;
}

// Runs `ours` and `ref` `batch` times each per iteration, timed by this thread's CPU time, and prints
// microseconds per call of each (ours_us beside <refName>_us) and their ratio.
template <class Ours, class Ref>
void CompareInBatches(benchmark::State& state, int batch, Ours ours, const std::string& refName, Ref ref) {
    double oursSeconds = 0, refSeconds = 0;
    for (auto _ : state) {
        const double a = ThreadCpuSeconds();
        for (int k = 0; k < batch; ++k) ours();
        const double b = ThreadCpuSeconds();
        for (int k = 0; k < batch; ++k) ref();
        const double c = ThreadCpuSeconds();
        oursSeconds += b - a;
        refSeconds += c - b;
    }
    const double n = static_cast<double>(state.iterations()) * batch;
    state.counters["ours_us"] = oursSeconds * 1e6 / n;
    state.counters[refName + "_us"] = refSeconds * 1e6 / n;
    state.counters["ratio"] = oursSeconds / refSeconds;
}

}  // namespace bench
