// Goal (Release): BM_FatFileIo, 4 MB written and read in 4096-byte calls through FatVolume, the USB
// storage driver and the simulator's stick on a FAT32 image, at least 20 MB/s each way. Printed beside
// pwrite/pread of the same pieces on the image file, measured in the same run, and USB full speed
// (1.2 MB/s), what a real stick behind the unit would give at best.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "devicesim/usb_storage_disk.h"
#include "fw/platform/usb_mass_storage.h"
#include "testsupport/TempFolder.h"
#include "usb_disk_port.h"

namespace {

constexpr size_t kBytes = 4 << 20;
constexpr uint16_t kCall = 4096;

struct Stick {
    testsupport::TempFolder folder{"fwfatbench"};
    std::filesystem::path image = folder.path() / "stick.img";
    devicesim::UsbStorageDisk disk{""};
    std::unique_ptr<fw::UsbDiskPort> port;
    std::unique_ptr<fw::UsbMassStorage> storage;
    bool ok = false;
    Stick() {
        // FAT32 with 1 KiB clusters: the smallest image above 65524 clusters.
        const std::string make = "mkfs.fat -C '" + image.string() + "' -F 32 -S 512 -s 2 73728 >/dev/null 2>&1";
        std::string error;
        if (std::system(make.c_str()) != 0 || !devicesim::UsbStorageDisk::Load(image, 512, &disk, &error)) return;
        port = std::make_unique<fw::UsbDiskPort>(disk);
        storage = std::make_unique<fw::UsbMassStorage>(*port);
        storage->Start();
        ok = storage->PartitionAt(0).volume != nullptr;
    }
};

void BM_FatFileIo(benchmark::State& state) {
    static Stick stick;
    if (!stick.ok) {
        state.SkipWithError("no FAT32 stick (mkfs.fat missing?)");
        return;
    }
    fw::Volume& v = *stick.storage->PartitionAt(0).volume;
    std::vector<uint8_t> piece(kCall, 0x5A), back(kCall);
    const int fd = ::open(stick.image.c_str(), O_RDWR);
    double write = 0, read = 0, refWrite = 0, refRead = 0;
    for (auto _ : state) {
        const auto a = bench::Clock::now();
        const fw::EntryHandle h = v.Create(0, 0, 0, u"Bench Recording.bin");
        uint32_t at = 0;
        while (at < kBytes)
            if (!v.Write(h, &at, piece.data(), kCall)) state.SkipWithError("write");
        v.Close(h);
        v.Flush();
        const auto b = bench::Clock::now();
        const fw::EntryHandle r = v.Open(0, u"Bench Recording.bin");
        at = 0;
        uint16_t got = 0;
        while (at < kBytes) {
            if (!v.Read(r, &at, back.data(), kCall, &got)) state.SkipWithError("read");
            benchmark::DoNotOptimize(back.data());
        }
        const auto c = bench::Clock::now();
        v.Delete(r, false);
        v.Flush();
        const auto d = bench::Clock::now();
        for (size_t k = 0; k < kBytes; k += kCall)
            if (::pwrite(fd, piece.data(), kCall, off_t(1 << 20) + off_t(k)) != kCall) state.SkipWithError("pwrite");
        const auto e = bench::Clock::now();
        for (size_t k = 0; k < kBytes; k += kCall) {
            if (::pread(fd, back.data(), kCall, off_t(1 << 20) + off_t(k)) != kCall) state.SkipWithError("pread");
            benchmark::DoNotOptimize(back.data());
        }
        const auto f = bench::Clock::now();
        write += bench::Seconds(a, b);
        read += bench::Seconds(b, c);
        refWrite += bench::Seconds(d, e);
        refRead += bench::Seconds(e, f);
    }
    ::close(fd);
    const double total = double(kBytes) * double(state.iterations()) / 1e6;
    state.counters["write_MBps"] = total / write;
    state.counters["read_MBps"] = total / read;
    state.counters["pwrite_MBps"] = total / refWrite;
    state.counters["pread_MBps"] = total / refRead;
    state.counters["usb_full_speed_MBps"] = 1.2;
}
BENCHMARK(BM_FatFileIo)->Unit(benchmark::kMillisecond);

}  // namespace
