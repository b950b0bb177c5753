// One periodic service of the plug-and-play manager with its device scan due: three interfaces with
// 20 sensors in all on a devicesim process (the socket back end), the ten indexes scanned and every
// present device asked for its sensors. The goal is 5 ms, well inside the 63 ms service period. The
// reference is the bare scan: the ten indexes polled through the link layer without any sensor work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../bench_support.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/clock.h"
#include "platform/devices/usb_link.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"

namespace {

namespace fs = std::filesystem;
constexpr double kGoalMs = 5.0;
constexpr double kServicePeriodMs = 63.0;

// Sets up process-wide state (store folder, language source, clock) that the destructor resets, so
// two rigs must not be alive at once.
struct Rig {
    Rig() {
        // The process id keeps concurrent runs apart, and the removal clears what an earlier
        // process with the same id may have left.
        dir = fs::temp_directory_path() / ("pmbench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "datasheets");
        for (const char* s : {"Temperature.sds", "Force.sds", "Voltage.sds"})
            fs::copy_file(std::string(VX_DATASHEET_DIR) + "/" + s, dir / "datasheets" / s);
        platform::registry::SetStoreFolder(dir / "store");
        WString store((dir / "datasheets").u16string().c_str());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        platform::SetClock(&clock);
        // Leaving early keeps manager null while ok stays true, so a user of the rig has to test
        // both.
        if (!sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir / "devices"))) return;
        // 7 + 7 + 6 sensors.
        const char* sheets[] = {"Temperature.sds", "Force.sds", "Voltage.sds"};
        // Runs on across the interfaces, so the sheets keep rotating: port 0 of interface 1 has n
        // = 7 and gets Force.sds. In all, 7 sensors use Temperature, 7 Force and 6 Voltage.
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const int ports = i < 2 ? 7 : 6;
            Control("plug " + std::to_string(i) + " product=5 ports=" + std::to_string(ports));
            for (int port = 0; port < ports; ++port, ++n)
                Control("sensor " + std::to_string(i) + " " + std::to_string(port) + " image=" + VX_DATASHEET_DIR +
                        "/" + sheets[n % 3] + " size=2");
        }
        dm.SetHost(&shell);
        manager = new PlindoManager();
        dm.SetDataSources(nullptr, manager, nullptr);
        dm.SetSourceConnected(manager, true);
        manager->Connect(0);
        // The first scan happens here, so that the devices can be counted before timing starts.
        Service();
    }
    ~Rig() {
        // The manager is detached before it is deleted, because dm is a member and outlives it.
        // After an early return the pointer is null and the delete does nothing.
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete manager;
        sim.Stop();
        ResetLinkStateForTests();
        // The installed clock is a member of this rig and must be taken out before it is
        // destroyed.
        platform::SetClock(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
        platform::registry::SetStoreFolder({});
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A failed send is only remembered in ok; the remaining commands still go out and the
    // benchmark checks once at the end of setup.
    void Control(const std::string& command) {
        bool sent = false;
        sim.Send(command, &sent);
        if (!sent) ok = false;
    }
    // The manual clock moves only when advanced, so a full scan interval is added before the poll
    // to make a scan due.
    void Service() {
        clock.Advance(PlindoManager::kScanIntervalMs);
        manager->Poll();
    }
    int SensorCount() {
        int n = 0;
        for (PlindoSensor* s = manager->NextSensor(nullptr); s; s = manager->NextSensor(s)) ++n;
        return n;
    }

    fs::path dir;
    testsupport::DevicesimLauncher sim;
    testsupport::TextTable texts;
    testsupport::RecordingHost shell;
    platform::ManualClock clock;
    // Declared after shell, so it is destroyed before the host it was given.
    DataManager dm;
    PlindoManager* manager = nullptr;
    bool ok = true;
};

void BM_PlindoManagerService(benchmark::State& state) {
    Rig rig;
    // The manager is tested for null before the counts are taken through it.
    if (!rig.ok || !rig.manager || rig.manager->InterfaceCount() != 3 || rig.SensorCount() != 20) {
        state.SkipWithError("the simulated devices did not come up");
        return;
    }
    double ours = 0, ref = 0;
    for (auto _ : state) {
        // Advanced before the first time stamp, so that each timed poll includes a scan and not
        // the clock's change.
        rig.clock.Advance(PlindoManager::kScanIntervalMs);
        auto a = bench::Clock::now();
        rig.manager->Poll();
        auto b = bench::Clock::now();
        for (int i = 0; i < kLinkDeviceIndexes; ++i) benchmark::DoNotOptimize(QueryUsbDevice(i, false));
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    // Counted again because polls that had lost devices would have less work and give a flattering
    // time.
    if (rig.manager->InterfaceCount() != 3 || rig.SensorCount() != 20) state.SkipWithError("devices were lost");
    bench::ReportAgainst(state, ours, "bare_scan", ref);
    state.counters["goal_ms"] = kGoalMs;
    state.counters["service_period_ms"] = kServicePeriodMs;
}
// A fixed count spares the trial runs that would each build a new rig and simulator process. The
// framework's own time covers the poll and the reference together; ours and ref keep them apart.
BENCHMARK(BM_PlindoManagerService)->Iterations(200)->UseRealTime();

}  // namespace
