// The Corvix box's fastest rate: one channel at 10 µs (100,000 samples a second). In-process, the
// staged driver fetches 10 ms of records per poll from the simulated box through the SCSI port and
// Veltrix's classic data source delivers them into a real data manager; the goal is at least 1 million
// samples a second (ten times the box's rate). The reference is the same poll's transfers taken from the
// box without parsing or storing (the ceiling of the poll). Through devicesim (wall clock, socket
// ports) a run of 2 s polled every 10 ms reports how many polls saw the overflow flag (goal: none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../bench_support.h"
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "classic_source_rig.h"
#include "corvix/CorvixInterface.h"
#include "corvix_test_support.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "devicesim/corvix_target.h"
#include "devicesim_process.h"
#include "platform/com.h"
#include "platform/devices/scsi_socket.h"
#include "recording_services.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace com = platform::com;
constexpr int kPollUs = 10000;
constexpr int kSamplesPerPoll = 1000;

// The staged driver under the classic data source and a data manager (the drivers' shared test rig), on
// the in-process box.
struct CorvixRig {
    CorvixRig() {
        classic.Start(fs::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so", VX_STAGE_LANG, VX_QKR_FILE);
        devicesim::CorvixTarget::Config config;
        config.running = true;
        target = std::make_shared<devicesim::CorvixTarget>(config);
        target->SetClock([this] { return nowUs; });
        scsi.Attach(0, 0, 3, target);
        platform::devices::SetScsiBackend(&scsi);
        classic.Connect(SignalInterface::kCorvix);
        source = classic.source;
        if (const int key = classic.Place(kQXTypeAnalog, 0)) publisher = dm.NextPublisher(nullptr, key);
        source->SetSampleRate(100000);
    }
    ~CorvixRig() {
        // The source goes before the box it talks to.
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete classic.source;
        classic.source = nullptr;
        com::CoFreeUnusedLibraries();
        platform::devices::SetScsiBackend(nullptr);
    }
    uint64_t Stored() { return driver_test::ClassicSourceRig::Count(publisher); }

    testsupport::SettingsSandbox sandbox;
    driver_test::ClassicSourceRig classic;
    DataManager& dm = classic.dm;
    platform::devices::ScsiSimBackend scsi;
    std::shared_ptr<devicesim::CorvixTarget> target;
    SignalInterface* source = nullptr;
    Publisher* publisher = nullptr;
    uint64_t nowUs = 1000;
};

// The poll's transfers without the driver: D1 requests of at most 2048 bytes until the box holds none.
void DrainBox(devicesim::CorvixTarget& box, std::vector<uint8_t>& area) {
    uint16_t request = 256;
    for (;;) {
        platform::devices::ScsiCommand c;
        c.cdb[0] = 0xD1;
        c.cdb[1] = uint8_t(request >> 8);
        c.cdb[2] = uint8_t(request);
        c.cdbLength = 10;
        c.data = area.data();
        c.dataLength = request + 5u;
        box.Execute(c);
        const uint16_t valid = uint16_t(area[request] << 8 | area[request + 1]);
        const uint16_t held = uint16_t(area[request + 2] << 8 | area[request + 3]);
        if (valid == 0 || held == 0) break;
        request = std::min<uint16_t>(held, 2048);
    }
}

void BM_CorvixFastestRate(benchmark::State& state) {
    CorvixRig rig;
    if (!rig.publisher || !rig.source->HardwareAnswered() || rig.dm.StartRun(false) != 0) {
        state.SkipWithError("the Corvix rig did not come up");
        return;
    }
    double ours = 0, ref = 0;
    uint64_t samples = 0;
    std::vector<uint8_t> area(2048 + 5);
    for (auto _ : state) {
        rig.nowUs += kPollUs;
        const uint64_t before = rig.Stored();
        auto t0 = bench::Clock::now();
        if (rig.dm.PollAcquisition() != 0) {
            state.SkipWithError("the poll failed");
            break;
        }
        auto t1 = bench::Clock::now();
        samples += rig.Stored() - before;
        ours += bench::Seconds(t0, t1);
        // The reference: the same amount of records made and handed out by the box, not parsed.
        rig.target->ClearLog();
        rig.nowUs += kPollUs;
        auto r0 = bench::Clock::now();
        DrainBox(*rig.target, area);
        auto r1 = bench::Clock::now();
        ref += bench::Seconds(r0, r1);
    }
    rig.dm.StopRun();
    bench::ReportAgainst(state, ours, "ref_transfers", ref);
    state.counters["samples_per_s"] = ours > 0 ? double(samples) / ours : 0;
    state.counters["goal_samples_per_s"] = 1e6;
    state.counters["samples_per_poll"] = state.iterations() ? double(samples) / double(state.iterations()) : 0;
    (void)kSamplesPerPoll;
}
BENCHMARK(BM_CorvixFastestRate)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_CorvixDevicesimKeepsUp(benchmark::State& state) {
    testsupport::TempFolder scsiFolder("zcorvix-sim");
    ::setenv(platform::devices::kScsiDirVariable, (scsiFolder.path() / "scsi").c_str(), 1);
    driver_test::DevicesimProcess sim;
    if (!sim.Start(VX_DEVICESIM)) {
        state.SkipWithError("devicesim did not start");
        return;
    }
    corvix_test::UseLanguageFolder(VX_STAGE_LANG);
    sim.Send("corvix 0 0 3 running=1 a=ramp:1");
    const fs::path port = scsiFolder.path() / "scsi" / "zvscsi-0";
    for (int i = 0; i < 500 && !fs::exists(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    driver_test::RecordingServices services;
    CorvixInterface driver;
    driver.SetDataServices(&services);
    int overflows = 0, failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (driver.Connect(1, 0) != 0) {
            state.SkipWithError("no Corvix box on devicesim");
            break;
        }
        driver.AddAnalogSensor(0, 1, nullptr);
        driver.SetSampleRate(100000);
        services.samples.clear();
        driver.StartSampling();
        const auto start = bench::Clock::now();
        while (bench::Seconds(start, bench::Clock::now()) < 2.0) {
            const int r = driver.ProcessData();
            overflows += r == corvix::kOverflow;
            failures += r != 0 && r != corvix::kOverflow;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        driver.StopSampling();
        seconds += 2.0;
    }
    ::unsetenv(platform::devices::kScsiDirVariable);
    state.counters["overflow_polls"] = overflows;
    state.counters["failed_polls"] = failures;
    state.counters["samples_per_s"] = seconds > 0 ? double(services.samples.size()) / 2.0 : 0;
}
BENCHMARK(BM_CorvixDevicesimKeepsUp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
