// The full-screen session's two hot paths.
// BM_SessionCheckSensors: one check as the frame's 100 ms timer runs it while idle, the ten link indexes
// polled with one interface carrying two sensors on a devicesim process (the socket back end). The goal is
// 2 ms; the reference is the bare scan of the ten indexes through the link layer.
// BM_SessionAddSample: samples into the current runs of a restored temperature sensor, without an observer.
// The goal is 2 M samples/s; the reference appends the same samples to a bare data store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../bench_support.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoInterface.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/DataStore.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"

namespace {

namespace fs = std::filesystem;
constexpr double kCheckGoalMs = 2.0;
constexpr double kSampleGoalPerSecond = 2e6;
constexpr int kSamples = 1000000;

// The settings store, the staged sheets as the datasheet store, the program's texts, the manual clock.
struct Rig {
    explicit Rig(const char* name) {
        dir = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "datasheets");
        for (const char* s : {"Temperature.sds", "Force.sds"})
            fs::copy_file(std::string(VX_DATASHEET_DIR) + "/" + s, dir / "datasheets" / s);
        platform::registry::SetStoreFolder(dir / "store");
        WString store((dir / "datasheets").u16string().c_str());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        platform::SetClock(&clock);
    }
    ~Rig() {
        session.reset();
        sim.Stop();
        ResetLinkStateForTests();
        platform::SetClock(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
        platform::registry::SetStoreFolder({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool Control(const std::string& command) {
        bool sent = false;
        sim.Send(command, &sent);
        return sent;
    }

    fs::path dir;
    testsupport::DevicesimLauncher sim;
    testsupport::TextTable texts;
    platform::ManualClock clock;
    std::unique_ptr<QuickdeckSession> session;
};

void BM_SessionCheckSensors(benchmark::State& state) {
    Rig rig("qdcheck");
    const std::string sheets = VX_DATASHEET_DIR;
    if (!rig.sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(rig.dir / "devices")) ||
        !rig.Control("plug 0 product=5") || !rig.Control("sensor 0 0 image=" + sheets + "/Temperature.sds size=2") ||
        !rig.Control("sensor 0 1 image=" + sheets + "/Force.sds size=2")) {
        state.SkipWithError("the simulated device did not come up");
        return;
    }
    rig.session = std::make_unique<QuickdeckSession>(nullptr, -1);
    if (rig.session->CheckSensors() != QuickdeckSession::kChanged || rig.session->InterfaceCount() != 1 ||
        rig.session->InterfaceAt(0)->Sensors().size() != 2) {
        state.SkipWithError("the session did not find the interface and its two sensors");
        return;
    }
    double ours = 0, ref = 0;
    int status = 0;
    for (auto _ : state) {
        rig.clock.Advance(100);
        auto a = bench::Clock::now();
        status = rig.session->CheckSensors();
        auto b = bench::Clock::now();
        for (int i = 0; i < kLinkDeviceIndexes; ++i) benchmark::DoNotOptimize(QueryUsbDevice(i, false));
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    if (status != QuickdeckSession::kSame) state.SkipWithError("the sensor changed during the checks");
    bench::ReportAgainst(state, ours, "bare_scan", ref);
    state.counters["goal_ms"] = kCheckGoalMs;
}
BENCHMARK(BM_SessionCheckSensors)->Iterations(300)->UseRealTime();

void BM_SessionAddSample(benchmark::State& state) {
    Rig rig("qdsample");
    rig.session = std::make_unique<QuickdeckSession>(nullptr, -1);
    // A temperature sensor with one empty run of both measurements, restored from a file.
    QuickdeckContent content;
    content.programKind = 9000001;
    QuickdeckSensor& sensor = content.sensors.emplace_back();
    sensor.sensorId = 136;
    for (int id : {0, 1}) {
        QuickdeckMeasurement& m = sensor.measurements.emplace_back();
        m.measurementId = id;
        m.runs.push_back(std::make_unique<DataStore>(0, 2));
        m.runs.back()->Open(true, nullptr);
    }
    const WString path(platform::FromHostPath(rig.dir / "start.qd"));
    TaggedFile root;
    if (QuickdeckFile::Save(path, content) != 0 || root.Open(path, false) != 0 ||
        rig.session->Load(root, 9000001) != 0 || !rig.session->CurrentRun() || !rig.session->SlotAt(0)) {
        state.SkipWithError("the session did not restore the sensor");
        return;
    }
    SampleRecord sample{};
    sample.valueCount = 2;
    // Both grow over the iterations alike.
    DataStore bare(0, 2);
    bare.Open(true, nullptr);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        for (int i = 0; i < kSamples; ++i) {
            sample.values[0] = i * 0.001;
            sample.values[1] = i;
            rig.session->AddSample(0, &sample);
        }
        auto b = bench::Clock::now();
        for (int i = 0; i < kSamples; ++i) {
            sample.values[0] = i * 0.001;
            sample.values[1] = i;
            bare.AppendSample(&sample);
        }
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    if (rig.session->CurrentRun()->Count() != kSamples * static_cast<int>(state.iterations()))
        state.SkipWithError("samples were lost");
    bench::ReportAgainst(state, ours, "bare_store", ref);
    state.counters["ours_samples_per_s"] = kSamples * static_cast<double>(state.iterations()) / ours;
    state.counters["goal_samples_per_s"] = kSampleGoalPerSecond;
}
BENCHMARK(BM_SessionAddSample)->Iterations(5)->UseRealTime();

}  // namespace
