// Plindowatch's scan and timer round against devicesim (socket back end; the id reads' waits on a manual
// clock), each beside the link-layer requests it is made of, sent straight.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "platform/clock.h"
#include "plindowatch/SensorDetection.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr int kInterfaces = 4;
constexpr int kPorts = 4;

// Counts what the detection asks for; nothing runs, nothing is started.
struct QuietHost : DetectionHost {
    int handled = 0;
    RunningAppList FindRunningApp(uint32_t) override { return {}; }
    void SetForeground(const RunningApp&) override {}
    int StartVeltrix(const WString&) override { return 1; }
    int OpenWithFullScreenApp(int32_t) override { return 1; }
    void ShowChooser(int32_t, bool) override { ++handled; }
};

// Four interfaces of four ports, a sensor on each port, all of them known to the detection.
class Bench {
public:
    Bench() {
        ResetLinkStateForTests();
        SetUsbDeviceMask(kPlindowatchDeviceMask);
        std::string error;
        if (!sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir_.path() / "devices", settings_.dir()),
                        &error))
            std::abort();
        const std::string image = (dir_.path() / "sensor.bin").string();
        testsupport::WriteFile(image, std::string("\x88\0\0\0", 4) + std::string(60, '\0'));
        for (int d = 0; d < kInterfaces; ++d) {
            Send("plug " + std::to_string(d) + " product=3");
            for (int p = 0; p < kPorts; ++p)
                Send("sensor " + std::to_string(d) + " " + std::to_string(p) + " image=" + image);
        }
        detection_ = std::make_unique<SensorDetection>(host_, map_);
        detection_->ScanInterfaces();
        for (int d = 0; d < kInterfaces; ++d) {
            if (detection_->KnownId(d, kPorts - 1) != 0x88) std::abort();
            auto driver = std::make_unique<PlindoDriver>(false);
            if (!driver->Open(d)) std::abort();
            reference_.push_back(std::move(driver));
        }
    }
    ~Bench() {
        detection_.reset();
        reference_.clear();
        sim_.Stop();
        ResetLinkStateForTests();
    }
    SensorDetection& Detection() { return *detection_; }
    const std::vector<std::unique_ptr<PlindoDriver>>& Reference() const { return reference_; }

private:
    void Send(const std::string& command) {
        bool ok = false;
        sim_.Send(command, &ok);
        if (!ok) std::abort();
    }
    testsupport::SettingsSandbox settings_;
    testsupport::TempFolder dir_{"zpwbench"};
    testsupport::InstalledClock clock_;
    testsupport::DevicesimLauncher sim_;
    SensorWorkbookMap map_;
    QuietHost host_;
    std::unique_ptr<SensorDetection> detection_;
    std::vector<std::unique_ptr<PlindoDriver>> reference_;
};

void BM_ScanOfFourIdleInterfaces(benchmark::State& state) {
    Bench bench;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        bench.Detection().ScanInterfaces();
        auto b = bench::Clock::now();
        // The same ten device queries, straight through the link layer.
        for (int i = 0; i < kLinkDeviceIndexes; ++i) {
            ZarvoUSBDriver probe;
            if (probe.Open(i)) probe.Close();
        }
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "open_close", ref);
}

void BM_TimerRoundOfFourByFourPorts(benchmark::State& state) {
    Bench bench;
    double ours = 0, ref = 0;
    uint8_t status[16];
    for (auto _ : state) {
        auto a = bench::Clock::now();
        bench.Detection().OnTimer();
        auto b = bench::Clock::now();
        for (const auto& driver : bench.Reference())
            for (int p = 0; p < kPorts; ++p)
                if (!driver->GetStatus(p, status)) std::abort();
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "status_requests", ref);
}

}  // namespace

BENCHMARK(BM_ScanOfFourIdleInterfaces)->Iterations(200)->UseRealTime();
BENCHMARK(BM_TimerRoundOfFourByFourPorts)->Iterations(200)->UseRealTime();
