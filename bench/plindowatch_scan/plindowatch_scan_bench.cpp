// Plindowatch's scan and timer round against devicesim (socket back end; the id reads' waits on a manual
// clock), each beside the link-layer requests it is made of, sent straight.
#include <benchmark/benchmark.h>

#include <cstdint>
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
constexpr uint32_t kDeviceArrival = 0x8000;   // a device came
constexpr uint32_t kRemoveComplete = 0x8004;  // a device went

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
        image_ = (dir_.path() / "sensor.bin").string();
        const std::string& image = image_;
        // A sensor of id 0x88 whose datasheet is 64 bytes, its checksum last.
        std::string sheet = std::string("\x88\0\x40\0\x40\0", 6) + std::string(58, '\0');
        uint32_t sum = 0;
        for (size_t i = 0; i < 60; ++i) sum += uint8_t(sheet[i]);
        for (int i = 0; i < 4; ++i) sheet[size_t(60 + i)] = char((~sum >> (8 * i)) & 0xFF);
        testsupport::WriteFile(image, sheet);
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
    int Handled() const { return host_.handled; }
    // A further interface with the sensor on its first port and its other ports empty, or that interface
    // gone again.
    void PlugNew() {
        const std::string index = std::to_string(kInterfaces);
        Send("plug " + index + " product=3");
        Send("sensor " + index + " 0 image=" + image_);
        for (int p = 1; p < kPorts; ++p) Send("sensor " + index + " " + std::to_string(p) + " present=0");
    }
    void UnplugNew() { Send("unplug " + std::to_string(kInterfaces)); }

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
    std::string image_;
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

// An interface arriving with a sensor: from the arrival event until the sensor is handled. The id read's
// wait passes on the manual clock, so each side's time is its work plus the wait it asked for.
void BM_NewInterfaceSensorHandled(benchmark::State& state) {
    Bench bench;
    double ours = 0, ref = 0;
    uint8_t status[16];
    for (auto _ : state) {
        bench.PlugNew();
        const int before = bench.Handled();
        uint32_t tick = platform::TickCount();
        auto a = bench::Clock::now();
        bench.Detection().OnDeviceChange(kDeviceArrival);
        auto b = bench::Clock::now();
        if (bench.Handled() != before + 1) std::abort();
        ours += bench::Seconds(a, b) + platform::TicksSince(tick, platform::TickCount()) / 1e3;
        // The link requests it is made of, straight: open, the ports' status, the id read, close.
        tick = platform::TickCount();
        auto c = bench::Clock::now();
        PlindoDriver driver(false);
        if (!driver.Open(kInterfaces)) std::abort();
        for (int p = kPorts - 1; p >= 0; --p)
            if (!driver.GetStatus(p, status)) std::abort();
        if (driver.ReadSensorId(0) != 0x88) std::abort();
        driver.Close();
        auto d = bench::Clock::now();
        ref += bench::Seconds(c, d) + platform::TicksSince(tick, platform::TickCount()) / 1e3;
        bench.UnplugNew();
        bench.Detection().OnDeviceChange(kRemoveComplete);
    }
    bench::ReportAgainst(state, ours, "link_requests", ref);
}

}  // namespace

BENCHMARK(BM_ScanOfFourIdleInterfaces)->Iterations(200)->UseRealTime();
BENCHMARK(BM_TimerRoundOfFourByFourPorts)->Iterations(200)->UseRealTime();
BENCHMARK(BM_NewInterfaceSensorHandled)->Iterations(50)->UseRealTime();
