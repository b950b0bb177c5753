// 4 MB read from an ostro-unit process through the remote file requests in 16384-byte pieces (goal: at
// least 5 MB/s; USB full speed moves 1.2 MB/s), beside the same 16384-byte vendor reads answered at once
// by a device on a server thread: the link's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "ostro/unit_program.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/process.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;

// A file on the unit's RAM disk holds at most 4095 KB: the 4 MB are four files of 1 MB.
constexpr uint32_t kFileBytes = 4u << 20;
constexpr int kFiles = 4;
constexpr const char16_t* kNames[kFiles] = {u"\\\\__ram\\bench0.bin", u"\\\\__ram\\bench1.bin",
                                            u"\\\\__ram\\bench2.bin", u"\\\\__ram\\bench3.bin"};
// A 1 MB file takes 64 full pieces of this size (1048576 / 16384).
constexpr uint32_t kPiece = 16384;
// The two indexes must differ, because the unit process and the in-process reference device share
// one link folder.
constexpr int kUnitIndex = 5, kReferenceIndex = 6;

// The unit with a 4 MB file on its RAM disk, for the whole run.
class Unit {
public:
    // Runs in a fixed order: the link folder is named in the environment before any driver opens,
    // the unit must answer before files are written to it, and the reference device is plugged in
    // before its thread starts. Any failure aborts, since the benchmarks would have nothing to
    // measure.
    Unit() {
        ::setenv(dev::kUsbLinkDirVariable, folder_.str().c_str(), 1);
        unit_ = platform::Process::Start(
            VX_OSTRO_UNIT, {"--folder", folder_.str(), "--index", std::to_string(kUnitIndex), "--data", data_.str()});
        std::string answer;
        // Waiting for the server is not enough: the status request must also be answered before
        // the driver opens the unit.
        if (!unit_ || !dev::UsbLinkServer::WaitForServer(folder_.str(), 20000, ostro::UnitControlName(kUnitIndex)) ||
            !dev::UsbLinkServer::SendControl(folder_.str(), "status", &answer, 5000,
                                             ostro::UnitControlName(kUnitIndex)))
            std::abort();
        PlindoDriver d(false);
        if (!d.Open(kUnitIndex)) std::abort();
        std::vector<uint8_t> piece(8192);
        for (const char16_t* name : kNames) {
            const uint16_t h = d.FileOpen(name, 0, 0, true);
            for (uint32_t at = 0; at < kFileBytes / kFiles; at += uint32_t(piece.size())) {
                // Each piece is filled with its own number: at >> 13 divides by 8192, so the 128
                // pieces of a file hold 0 to 127, which fits a byte.
                std::fill(piece.begin(), piece.end(), uint8_t(at >> 13));
                if (!h || !d.FileWrite(h, piece.data(), uint32_t(piece.size()))) std::abort();
            }
            d.FileClose(h);
        }
        // A device that answers every vendor request at once, in this process.
        std::string error;
        if (!reference_.Open(folder_.str(), &error, "reference") ||
            !reference_.Plug(kReferenceIndex, std::make_shared<Instant>(), &error))
            std::abort();
        // The reference device is served by repeated RunOnce calls, so they need a thread of their
        // own while the benchmark thread waits for its reads.
        thread_ = std::thread([this] {
            while (!stop_) reference_.RunOnce(20, nullptr);
        });
    }
    // The thread is joined first, because destroying a joinable std::thread ends the program. The
    // unit is then told to quit and waited for while both folders still exist.
    ~Unit() {
        stop_ = true;
        thread_.join();
        std::string answer;
        dev::UsbLinkServer::SendControl(folder_.str(), "quit", &answer, 5000, ostro::UnitControlName(kUnitIndex));
        unit_->Wait(20000);
    }

private:
    class Instant : public dev::UsbDeviceModel {
    public:
        uint32_t Control(uint32_t code, const std::vector<uint8_t>&, std::vector<uint8_t>& out,
                         uint32_t* returned) override {
            if (code != dev::kIoctlVendorRequest) return dev::kUsbErrorInvalidFunction;
            // The whole output buffer is filled and reported as returned, so a 16384-byte request
            // yields 16384 bytes with no file work behind it.
            std::fill(out.begin(), out.end(), 0x42);
            *returned = uint32_t(out.size());
            return 0;
        }
    };
    // Members are destroyed in reverse order, so the folders, declared first, outlast the server
    // and the process object.
    testsupport::TempFolder folder_{"remote-read-link"};
    testsupport::TempFolder data_{"remote-read-data"};
    std::optional<platform::Process> unit_;
    dev::UsbLinkServer reference_;
    // Written by the destructor and read by the server thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Built on the first call and shared by both benchmarks, so the start-up and the file writing
// happen once, outside the timed loops.
Unit& TheUnit() {
    static Unit unit;
    return unit;
}

void BM_RemoteFileRead(benchmark::State& state) {
    TheUnit();
    PlindoDriver d(false);
    if (!d.Open(kUnitIndex)) std::abort();
    std::vector<uint8_t> piece(kPiece);
    for (auto _ : state) {
        uint32_t total = 0;
        for (const char16_t* name : kNames) {
            const uint16_t h = d.FileOpen(name, 0, 0, false);
            // Starts at 1 only to enter the loop; a read that returns zero bytes marks the end of
            // the file.
            for (uint32_t got = 1; got;) {
                if (!d.FileRead(h, piece.data(), kPiece, &got)) std::abort();
                total += got;
            }
            d.FileClose(h);
        }
        // A short read would make the rate look better than it is, so the four files must add up
        // to exactly 4194304 bytes.
        if (total != kFileBytes) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.counters["need_MB/s"] = 5;
}
// Real time is used because much of the work happens in the unit process, which this thread's CPU
// time would not show.
BENCHMARK(BM_RemoteFileRead)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReferenceInstantVendorReads(benchmark::State& state) {
    TheUnit();
    PlindoDriver d(false);
    if (!d.Open(kReferenceIndex)) std::abort();
    std::vector<uint8_t> piece(kPiece);
    for (auto _ : state) {
        // 4 MB in 16384-byte pieces makes 256 requests per iteration.
        for (uint32_t at = 0; at < kFileBytes; at += kPiece) {
            uint32_t got = 0;
            if (!d.VendorRequestIn(144, 4, 1, piece.data(), kPiece, &got)) std::abort();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_ReferenceInstantVendorReads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
