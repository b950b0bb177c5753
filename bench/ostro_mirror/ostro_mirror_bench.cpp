// One mirrored frame of a real unit (goal: at most 20 ms; the shell spends five 100 ms firings on it): five
// 3840-byte reads of its frame buffer and the 1284-byte overlay block through a unit served on the link's
// sockets, then unpacked for painting; beside the same bytes fetched in two requests and copied: the
// link's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "acquisition/link/PlindoDriver.h"
#include "ostro/unit_mirror.h"
#include "platform/bytes.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;
using ostro::UnitMirror;
constexpr int kIndex = 4;

// The unit's memory requests (160) over its frame buffer and overlay block.
class MemoryUnit : public dev::UsbDeviceModel {
public:
    std::vector<uint8_t> frame = std::vector<uint8_t>(UnitMirror::kFrameBytes, 0x1B);
    std::vector<uint8_t> block = std::vector<uint8_t>(UnitMirror::kOverlayBytes, 0);
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code != dev::kIoctlVendorRequest || in.size() != 10 || in[4] != 160) return dev::kUsbErrorGenFailure;
        const uint32_t address = uint32_t(platform::LoadLe16(&in[8])) << 16 | platform::LoadLe16(&in[6]);
        for (const auto& [memory, base] :
             {std::pair{&frame, UnitMirror::kFrameAddress}, std::pair{&block, UnitMirror::kOverlayAddress}})
            if (address >= base && address - base + out.size() <= memory->size()) {
                std::copy_n(memory->begin() + (address - base), out.size(), out.begin());
                *returned = uint32_t(out.size());
                return 0;
            }
        return dev::kUsbErrorGenFailure;
    }
};

class Server {
public:
    Server() {
        ::setenv(dev::kUsbLinkDirVariable, folder_.str().c_str(), 1);
        std::string error;
        if (!server_.Open(folder_.str(), &error, "mirror") ||
            !server_.Plug(kIndex, std::make_shared<MemoryUnit>(), &error))
            std::abort();
        thread_ = std::thread([this] {
            while (!stop_) server_.RunOnce(20, nullptr);
        });
    }
    ~Server() {
        stop_ = true;
        thread_.join();
    }

private:
    testsupport::TempFolder folder_{"mirror-bench"};
    dev::UsbLinkServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_MirrorFrame(benchmark::State& state) {
    static Server server;
    PlindoDriver link(false);
    if (!link.Open(kIndex)) std::abort();
    UnitMirror mirror;
    std::vector<uint8_t> pixels(320 * 240), frame(UnitMirror::kFrameBytes), block(UnitMirror::kOverlayBytes);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto a = bench::Clock::now();
        bool complete = false;
        while (!complete)
            if (!mirror.Step(link, &complete)) std::abort();
        mirror.Unpack(pixels.data());
        const auto b = bench::Clock::now();
        if (!link.ReadMemory(UnitMirror::kFrameBytes, UnitMirror::kFrameAddress, frame.data()) ||
            !link.ReadMemory(UnitMirror::kOverlayBytes, UnitMirror::kOverlayAddress, block.data()))
            std::abort();
        std::copy(frame.begin(), frame.end(), pixels.begin());
        const auto c = bench::Clock::now();
        benchmark::DoNotOptimize(pixels.data());
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "ref_two_reads", ref);
    state.counters["need_ms"] = 20;
}
BENCHMARK(BM_MirrorFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
