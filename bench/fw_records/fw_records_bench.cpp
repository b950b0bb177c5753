// Goals (Release): BM_RunFileAppend, samples written through the RAM disk's write pointer and SetSize at
// 20 M samples/s or more (beside memcpy of the same bytes); BM_RunFileSaveLoad, a run of 500,000 samples
// (4 MB) saved into its record and loaded back in at most 50 ms each (beside a raw 4 MB copy);
// BM_FirmwareRecordRead, 1000 fields read in order and then in reverse, the in-order pass linear (beside
// a walk over the same bytes in memory; the reverse pass starts every search at the record's start).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "fw/platform/disks.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"

namespace {

bool Mounted() {
    // The static runs the lambda once per process, so the benchmarks here share one formatted
    // disk, and a failed creation is remembered rather than tried again.
    static const bool ok = [] {
        if (!fw::CreateRamDisk()) return false;
        fw::RamDisk()->Format();
        return true;
    }();
    return ok;
}

// Appends n samples a data area at a time: straight into the area, then SetSize.
bool Append(fw::RunFile& run, uint32_t n) {
    // Whole samples per data area, each an x and a y float. The fill loop must stay within this,
    // because the write pointer is used for one area at a time.
    const uint32_t perArea = fw::RamVolume::kAreaBytes / fw::RunFile::kSampleBytes;
    for (uint32_t i = 0; i < n;) {
        auto* area = static_cast<float*>(run.GetWritePointer());
        if (!area) return false;
        // The last block may be shorter: with n = perArea + 10, the second pass writes 10 samples.
        const uint32_t k = std::min(perArea, n - i);
        for (uint32_t j = 0; j < k; ++j) {
            area[2 * j] = static_cast<float>(i + j) * 0.001f;
            area[2 * j + 1] = static_cast<float>(j);
        }
        i += k;
        // `i` already counts the new block, so the size covers it and the seek puts the stream at
        // its end, where the next GetWritePointer has to start. On failure the blocks written
        // earlier stay in the run.
        if (!run.SetSize(i * fw::RunFile::kSampleBytes) || !run.Stream().Seek(i * fw::RunFile::kSampleBytes, false))
            return false;
    }
    return true;
}

void BM_RunFileAppend(benchmark::State& state) {
    if (!Mounted()) return state.SkipWithError("no RAM disk");
    constexpr uint32_t kSamples = 500000;
    std::vector<float> ref(2 * kSamples);
    // Staging buffer for the reference, which fills 256 floats at a time, so kAreaBytes must be at
    // least 1024.
    std::vector<float> area(fw::RamVolume::kAreaBytes / 4);
    double ours = 0, copy = 0;
    for (auto _ : state) {
        fw::RunFile run;
        run.key = 1;
        if (!run.CreateFile()) return state.SkipWithError("create");
        const auto a = bench::Clock::now();
        if (!Append(run, kSamples)) return state.SkipWithError("append");
        const auto b = bench::Clock::now();
        for (uint32_t i = 0; i < kSamples; i += 128) {
            for (uint32_t j = 0; j < 128; ++j) {
                area[2 * j] = static_cast<float>(i + j) * 0.001f;
                area[2 * j + 1] = static_cast<float>(j);
            }
            // 500000 is not a multiple of 128: the last block starts at 499968 and copies 32 * 8 =
            // 256 bytes instead of 1024, which keeps the copy inside `ref`.
            std::memcpy(ref.data() + 2 * i, area.data(), std::min<size_t>(1024, (kSamples - i) * 8));
        }
        benchmark::DoNotOptimize(ref.data());
        const auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        copy += bench::Seconds(b, c);
    }
    const double samples = double(kSamples) * double(state.iterations());
    state.counters["ours_Msamples_per_s"] = samples / ours / 1e6;
    state.counters["memcpy_Msamples_per_s"] = samples / copy / 1e6;
}

void BM_RunFileSaveLoad(benchmark::State& state) {
    if (!Mounted()) return state.SkipWithError("no RAM disk");
    constexpr uint32_t kSamples = 500000;
    double save = 0, load = 0, copy = 0;
    std::vector<uint8_t> from(kSamples * 8, 1), to(kSamples * 8);
    for (auto _ : state) {
        auto run = std::make_unique<fw::RunFile>();
        run->key = 2;
        if (!run->CreateFile() || !Append(*run, kSamples)) return state.SkipWithError("run");
        fw::RecordSink sink;
        const auto a = bench::Clock::now();
        if (run->Save(&sink) != 0) return state.SkipWithError("save");
        const auto b = bench::Clock::now();
        // The original run goes before loading, so the samples can come only from the saved
        // record.
        run.reset();
        fw::FirmwareTaggedFile* store = sink.GetStore();
        // Closing the header, rewinding and attaching fall between the two timed spans, so they
        // count neither as save nor as load. The rewind is needed because saving leaves the stream
        // past the data.
        store->FinishHeader();
        // Reads from the stream of the store that `sink` hands out, so `sink` is declared earlier
        // and is destroyed later than `in`.
        fw::FirmwareTaggedFile in;
        store->GetStream()->Seek(0, false);
        if (in.Attach(store->GetStream(), fw::FirmwareTaggedFile::kModeRead, 0) != 0)
            return state.SkipWithError("attach");
        fw::RecordSink reader(&in);
        // `in` is a local object with its own destructor, so the reader must not take ownership of
        // it.
        reader.SetOwner(false);
        fw::RunFile loaded;
        const auto c = bench::Clock::now();
        if (loaded.Load(&reader) != 0) return state.SkipWithError("load");
        const auto d = bench::Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        const auto e = bench::Clock::now();
        save += bench::Seconds(a, b);
        load += bench::Seconds(c, d);
        copy += bench::Seconds(d, e);
    }
    const double n = double(state.iterations());
    state.counters["save_ms"] = save * 1e3 / n;
    state.counters["load_ms"] = load * 1e3 / n;
    state.counters["copy_4MB_ms"] = copy * 1e3 / n;
}

void BM_FirmwareRecordRead(benchmark::State& state) {
    if (!Mounted()) return state.SkipWithError("no RAM disk");
    const auto kFields = static_cast<int16_t>(state.range(0));
    fw::FirmwareTaggedFile out;
    if (out.Create(0, false) != 0) return state.SkipWithError("create");
    // Tag and value are the same number, written in ascending order. The forward pass below asks
    // in that order, so each search can go on from the last field found.
    for (int16_t t = 0; t < kFields; ++t) out.WriteInt(t, t);
    out.FinishHeader();
    double forward = 0, reverse = 0, walk = 0;
    // The record is taken as 5 leading bytes and 12 per field, so 1000 fields need 12005. The
    // length is passed on as a uint16_t, which limits this benchmark to 5460 fields.
    std::vector<uint8_t> bytes(5 + 12 * kFields);
    uint32_t at = 0;
    uint16_t got = 0;
    out.GetStream()->ReadAt(bytes.data(), static_cast<uint16_t>(bytes.size()), &at, &got);
    for (auto _ : state) {
        out.GetStream()->Seek(0, false);
        // A fresh reader on a rewound stream for each iteration, so no search position carries
        // over from the previous reverse pass.
        fw::FirmwareTaggedFile in;
        if (in.Attach(out.GetStream(), fw::FirmwareTaggedFile::kModeRead, 0) != 0) return state.SkipWithError("attach");
        int32_t v = 0;
        const auto a = bench::Clock::now();
        for (int16_t t = 0; t < kFields; ++t) in.ReadInt(t, &v);
        const auto b = bench::Clock::now();
        // Counting down to 0 relies on `t` being signed; an unsigned index would wrap and never
        // end the loop.
        for (int16_t t = kFields - 1; t >= 0; --t) in.ReadInt(t, &v);
        const auto c = bench::Clock::now();
        // The reference: every field's header and value taken from the bytes in memory, in order.
        int64_t sum = 0;
        for (size_t p = 5; p + 12 <= bytes.size(); p += 12) {
            int32_t value;
            // The value is the last 4 bytes of a field. The first one sits at offset 5 + 8 = 13,
            // which is not aligned for an int32_t, so it is copied rather than read through a cast
            // pointer.
            std::memcpy(&value, bytes.data() + p + 8, 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        const auto d = bench::Clock::now();
        forward += bench::Seconds(a, b);
        reverse += bench::Seconds(b, c);
        walk += bench::Seconds(c, d);
        benchmark::DoNotOptimize(v);
    }
    const double n = double(state.iterations());
    state.counters["in_order_us"] = forward * 1e6 / n;
    state.counters["reverse_us"] = reverse * 1e6 / n;
    state.counters["memory_walk_us"] = walk * 1e6 / n;
}

// Real time makes the library choose the iteration count by wall clock. The counters come from the
// benchmark's own clock readings, so the setup inside the loop affects only the library's time
// column.
BENCHMARK(BM_RunFileAppend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunFileSaveLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// 4000 fields beside 1000: the in-order pass grows fourfold, the reverse one sixteenfold.
BENCHMARK(BM_FirmwareRecordRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1000)->Arg(4000);

}  // namespace

// Expands to main(), so nothing linked with this file may define another one.
BENCHMARK_MAIN();
