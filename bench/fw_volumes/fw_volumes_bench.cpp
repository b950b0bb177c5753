// Goals (Release): BM_RamVolumeIo, 4 MB written and read in 1024-byte calls through FileStream, at least
// 500 MB/s each way; BM_FlashVolumeIo, 1 MB files written, read and deleted until reclaims run, at least
// 100 MB/s writing and 500 MB/s reading; BM_ArchiveRoundTrip, full disks saved in at most twice the time of
// a raw write and fsync of the same bytes, and restored in at most 200 ms. Each prints ours beside memcpy of
// the same pieces (or the raw write) measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "fw/platform/archive.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr uint16_t kCall = 1024;

struct Disks {
    fw::FirmwareHost host;
    testsupport::TempFolder folder{"fwvolbench"};
    Disks() {
        host.SetFileFolder(folder.path());
        fw::SetHost(&host);
        fw::InitFlashDriver();
        fw::CreateRamDisk();
        fw::CreateFlashDisk();
        fw::RamDisk()->Format();
    }
};

Disks& Mounted() {
    static Disks disks;
    return disks;
}

// memcpy of the same pieces into and out of a buffer of the same size.
void CopyPieces(std::vector<uint8_t>& store, const std::vector<uint8_t>& piece, size_t bytes, double* in, double* out) {
    const auto a = bench::Clock::now();
    for (size_t at = 0; at < bytes; at += kCall) std::memcpy(store.data() + at, piece.data(), kCall);
    benchmark::DoNotOptimize(store.data());
    const auto b = bench::Clock::now();
    std::vector<uint8_t> back(kCall);
    for (size_t at = 0; at < bytes; at += kCall) {
        std::memcpy(back.data(), store.data() + at, kCall);
        benchmark::DoNotOptimize(back.data());
    }
    const auto c = bench::Clock::now();
    *in += bench::Seconds(a, b);
    *out += bench::Seconds(b, c);
}

void Rates(benchmark::State& state, double bytes, double write, double read, double refWrite, double refRead) {
    const double total = bytes * double(state.iterations()) / 1e6;
    state.counters["write_MBps"] = total / write;
    state.counters["read_MBps"] = total / read;
    state.counters["memcpy_in_MBps"] = total / refWrite;
    state.counters["memcpy_out_MBps"] = total / refRead;
}

// Writes then reads `bytes` through a stream in 1024-byte calls; adds the seconds of each.
bool WriteRead(const char16_t* path, size_t bytes, const std::vector<uint8_t>& piece, double* write, double* read,
               bool setSize) {
    fw::FileStream s;
    if (!s.Create(path, 5, 0, true)) return false;
    const auto a = bench::Clock::now();
    for (size_t at = 0; at < bytes; at += kCall)
        if (!s.Write(piece.data(), kCall)) return false;
    if (setSize) s.SetSize(uint32_t(bytes));
    const auto b = bench::Clock::now();
    s.Seek(0, false);
    std::vector<uint8_t> back(kCall);
    for (size_t at = 0; at < bytes; at += kCall) {
        uint16_t got = 0;
        if (!s.Read(back.data(), kCall, &got) || got != kCall) return false;
        benchmark::DoNotOptimize(back.data());
    }
    const auto c = bench::Clock::now();
    *write += bench::Seconds(a, b);
    *read += bench::Seconds(b, c);
    return true;
}

void BM_RamVolumeIo(benchmark::State& state) {
    Mounted();
    constexpr size_t kBytes = fw::RamVolume::kMaxAreas * size_t(kCall);  // the largest file, 4 MB less 1 KiB
    std::vector<uint8_t> piece(kCall, 0xA5), store(kBytes);
    double write = 0, read = 0, refIn = 0, refOut = 0;
    for (auto _ : state) {
        if (!WriteRead(u"\\\\__ram\\bench", kBytes, piece, &write, &read, false)) state.SkipWithError("RAM disk I/O");
        CopyPieces(store, piece, kBytes, &refIn, &refOut);
    }
    Rates(state, double(kBytes), write, read, refIn, refOut);
}
BENCHMARK(BM_RamVolumeIo)->Unit(benchmark::kMillisecond);

void BM_FlashVolumeIo(benchmark::State& state) {
    Mounted();
    constexpr size_t kBytes = 1 << 20;
    std::vector<uint8_t> piece(kCall, 0x5A), store(kBytes);
    double write = 0, read = 0, refIn = 0, refOut = 0;
    for (auto _ : state) {
        if (!WriteRead(u"\\\\__flash\\bench", kBytes, piece, &write, &read, true)) state.SkipWithError("flash I/O");
        fw::DeletePath(u"\\\\__flash\\bench");  // its pages wait for a reclaim
        CopyPieces(store, piece, kBytes, &refIn, &refOut);
    }
    Rates(state, double(kBytes), write, read, refIn, refOut);
}
BENCHMARK(BM_FlashVolumeIo)->Unit(benchmark::kMillisecond);

void FillDisks() {
    std::vector<uint8_t> piece(kCall);
    fw::FileStream s;
    for (int f = 0; fw::RamDisk()->FreeKB() > 8; ++f) {
        std::string name = "\\\\__ram\\full\\f" + std::to_string(f);
        std::u16string path(name.begin(), name.end());
        if (!s.Create(path.c_str(), 5, 0, true)) break;
        for (int k = 0; k < 1024 && s.Write(piece.data(), kCall); ++k) piece[0] = uint8_t(k);
    }
    for (int f = 0; fw::FlashDisk()->FreeKB() > 80; ++f) {
        std::string name = "\\\\__flash\\full\\f" + std::to_string(f);
        std::u16string path(name.begin(), name.end());
        if (!s.Create(path.c_str(), 5, 0, true)) break;
        int k = 0;
        for (; k < 64 && s.Write(piece.data(), kCall); ++k) piece[0] = uint8_t(k);
        s.SetSize(uint32_t(k) * kCall);
    }
}

void BM_ArchiveRoundTrip(benchmark::State& state) {
    Disks& d = Mounted();
    fw::RamDisk()->Format();
    fw::FlashDisk()->Format();
    FillDisks();
    double save = 0, raw = 0, restore = 0;
    std::string bytes;
    for (auto _ : state) {
        const auto a = bench::Clock::now();
        if (!fw::SaveFileSysArchive()) state.SkipWithError("save");
        const auto b = bench::Clock::now();
        if (bytes.empty()) bytes = testsupport::ReadFile(fw::ArchivePath());
        // The reference: the same bytes written once and forced to the disk.
        platform::File raw_file = platform::File::Open(d.folder / "raw.dat", platform::FileAccess::Write,
                                                       platform::FileDisposition::CreateAlways);
        const auto c = bench::Clock::now();
        raw_file.Write(bytes.data(), bytes.size());
        raw_file.Flush();
        raw_file.Close();
        const auto e = bench::Clock::now();
        fw::RamDisk()->Format();
        fw::FlashDisk()->Format();
        const auto f = bench::Clock::now();
        fw::RestoreFileSysArchive();
        const auto g = bench::Clock::now();
        save += bench::Seconds(a, b);
        raw += bench::Seconds(c, e);
        restore += bench::Seconds(f, g);
    }
    bench::ReportAgainst(state, save, "raw_write_fsync", raw);
    state.counters["restore_ms"] = restore * 1e3 / double(state.iterations());
    state.counters["archive_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
