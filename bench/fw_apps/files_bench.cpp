// Goals (Release): BM_FwDataFilesCopy <= 100 ms: a 4 MB experiment copied from the RAM disk to a stick (the
// storage driver on the simulator's stick model, FAT16) by the Data Files entry, beside raw_ms: the same
// bytes moved by the two volumes' own read and write calls in the same pieces. BM_FwDataFilesList <= 10 ms:
// the list of 200 experiments on the RAM disk built and the window drawn, beside plain_ms: the folder
// listed and each name drawn on a row. Wall time for the copy (the stick's image is memory), thread CPU
// time for the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "../fw_bench_support.h"
#include "devicesim/usb_storage_disk.h"
#include "fw/apps/data_files.h"
#include "fw/platform/usb_mass_storage.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "testsupport/TempFolder.h"
#include "usb_disk_port.h"

namespace {

// 4 MB, as large as a file of the RAM disk may be.
constexpr uint32_t kExperimentBytes = 4000000;
constexpr uint16_t kPiece = 2048;
volatile uint32_t gFilesTick = 0;

struct FilesStick {
    devicesim::UsbStorageDisk disk{""};
    std::unique_ptr<fw::UsbDiskPort> port;
    std::unique_ptr<fw::UsbMassStorage> storage;
    fw::Volume* volume = nullptr;
    FilesStick() {
        testsupport::TempFolder folder("fwfilesbench");
        const std::filesystem::path image = folder.path() / "stick.img";
        const std::string make = "mkfs.fat -C '" + image.string() + "' -S 512 -F 16 -n BENCH 32768 >/dev/null 2>&1";
        std::string error;
        if (std::system(make.c_str()) != 0 || !devicesim::UsbStorageDisk::Load(image, 512, &disk, &error)) return;
        port = std::make_unique<fw::UsbDiskPort>(disk);
        storage = std::make_unique<fw::UsbMassStorage>(*port);
        storage->Start();
        volume = storage->PartitionAt(0).volume.get();
    }
};

struct Window {
    fw::DataFilesApp app;
    Window() {
        fw::SetLanguageId(1033);
        fw::SelectLanguage(1033);
        fw::SetTickSource(&gFilesTick);
        fw::ScreenCanvas().SelectFont(1);
        fw::App().experimentName = u"Untitled";
        fw::CurrentWindow() = &app;
        app.Create(fw::AppClientRect(), false);
    }
    ~Window() { fw::CurrentWindow() = nullptr; }
};

bool WriteFile(const char16_t* path, uint32_t bytes) {
    fw::FileStream s;
    if (!s.Create(path, fw::kExperimentEntryType, 0, true)) return false;
    std::vector<uint8_t> piece(kPiece);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t(i * 13);
    for (uint32_t done = 0; done < bytes; done += kPiece)
        if (!s.Write(piece.data(), uint16_t(std::min<uint32_t>(kPiece, bytes - done)))) return false;
    return true;
}

void BM_FwDataFilesCopy(benchmark::State& state) {
    // The RAM disk first: it is the first volume of the list, as in the firmware.
    const bool mounted = bench::MountRamDisk();
    static FilesStick stick;
    if (!mounted || !stick.volume) {
        state.SkipWithError("no RAM disk or stick (mkfs.fat missing?)");
        return;
    }
    if (!WriteFile(u"\\\\__ram\\experiments\\Big Run", kExperimentBytes)) {
        state.SkipWithError("the experiment could not be written");
        return;
    }
    Window w;
    fw::FileBrowser entry(false, &w.app);
    entry.Open(fw::RamDisk(), u"\\experiments\\Big Run");
    fw::Volume& ram = *fw::RamDisk();
    fw::Volume& usb = *stick.volume;
    std::vector<uint8_t> piece(kPiece);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        usb.DeletePath(u"Big Run.ostro", false);
        usb.DeletePath(u"raw.bin", false);
        const auto a = bench::Clock::now();
        if (!entry.CopyTo(stick.volume)) state.SkipWithError("copy");
        usb.Flush();
        const auto b = bench::Clock::now();
        const fw::EntryHandle from = ram.Open(0, u"experiments\\Big Run");
        const fw::EntryHandle to = usb.Create(0, 0, 0, u"raw.bin");
        uint32_t readAt = 0, writeAt = 0;
        uint16_t got = 0;
        while (readAt < kExperimentBytes && ram.Read(from, &readAt, piece.data(), kPiece, &got) && got)
            usb.Write(to, &writeAt, piece.data(), got);
        ram.Close(from);
        usb.Close(to);
        usb.Flush();
        const auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        raw += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "raw", raw);
    fw::DeletePath(u"\\\\__ram\\experiments\\Big Run");
}
BENCHMARK(BM_FwDataFilesCopy)->Unit(benchmark::kMillisecond);

void BM_FwDataFilesList(benchmark::State& state) {
    if (!bench::MountRamDisk()) {
        state.SkipWithError("no RAM disk");
        return;
    }
    for (int i = 0; i < 200; ++i) {
        fw::WString path;
        path.Format(u"\\\\__ram\\experiments\\Run %03d", i);
        if (!WriteFile(path.c_str(), 4096)) {
            state.SkipWithError("write");
            return;
        }
    }
    Window w;
    fw::GuiCanvas& canvas = w.app.canvas;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        w.app.RebuildVolumeList();
        w.app.RebuildFileList();
        w.app.Draw();
        const double b = bench::ThreadCpuSeconds();
        fw::FileStream folder;
        folder.Open(u"\\\\__ram\\experiments");
        fw::VolumeFindState found;
        int row = 0;
        canvas.SetBackColor(0);
        canvas.EraseRect(w.app.GetClientRect());
        const int visible = w.app.VisibleRowCount();
        while (folder.FindNext(&found)) {
            if (row >= visible) continue;
            const int16_t y = int16_t(w.app.listRect.y + row++ * w.app.rowHeight);
            canvas.DrawText(found.name.c_str(), {w.app.listRect.x, y, w.app.listRect.width, int16_t(w.app.rowHeight)},
                            fw::kTextClip);
        }
        const double c = bench::ThreadCpuSeconds();
        ours += b - a;
        plain += c - b;
    }
    state.counters["entries"] = double(w.app.entries.size());
    bench::ReportAgainst(state, ours, "plain", plain);
}
BENCHMARK(BM_FwDataFilesList)->Unit(benchmark::kMillisecond);

}  // namespace
