// One interface's acquisition poll from its ring buffers to samples stored in the data manager: three
// voltage sensors of 2-byte samples on an in-process simulated device. The goal is 2 million samples
// a second; USB full speed brings about 600,000. The reference drains the same bytes from the ring
// buffers without decoding them (the ceiling of the poll).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "devicesim/plindo_device.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/ScriptedUi.h"
#include "platform/devices/usb_link.h"
#include "plindo_test_host.h"
#include "testsupport/LanguageModule.h"

namespace {

namespace dev = platform::devices;
constexpr int kPorts = 3;
constexpr int kSamplesPerPort = 1000;  // per poll: 10 ms of a 100 kHz port
constexpr double kUsbFullSpeedSamples = 600000.0;

struct Rig {
    Rig() {
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        dm.SetHost(&shell);
        host = new plindotest::TestHost();
        dm.SetDataSources(nullptr, host, nullptr);
        dm.SetSourceConnected(host, true);
        std::ifstream f(std::string(VX_DATASHEET_DIR) + "/Voltage.sds", std::ios::binary);
        devicesim::SensorModel sensor;
        sensor.memory.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        devicesim::DeviceConfig config = devicesim::DeviceConfig::ForProduct(5);
        config.ports.assign(kPorts, sensor);
        backend.Plug(0, std::make_shared<devicesim::PlindoDevice>(config));
        dev::SetUsbLinkBackend(&backend);
        auto device = std::make_unique<PlindoInterface>(host, host);
        device->Initialize(0, kInvalidLinkHandle, 0);
        interface = device.get();
        // The host finds a sensor's measurements through its interfaces: the interface is the host's
        // before its sensors are announced, as in the program.
        host->AddInterface(std::move(device));
        interface->DetectSensors(false);
        int32_t run = 0;
        for (PlindoSensor* s : interface->Sensors()) {
            s->SetSamplePeriod(0.00001);
            s->BeginDataSets(&run, u"", 0.0);
        }
        host->InterfaceManager::StartSampling();
        for (int i = 0; i < kSamplesPerPort; ++i) block.insert(block.end(), {uint8_t(i), uint8_t(i >> 8)});
    }
    ~Rig() {
        host->InterfaceManager::StopSampling();
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete host;
        dev::SetUsbLinkBackend(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
    }
    // What the reader thread would have put into each port's ring buffer.
    void Fill() {
        for (int p = 0; p < kPorts; ++p) interface->Driver().GetRingBuffer(p)->Write(block.data(), int(block.size()));
    }

    testsupport::TextTable texts;
    testsupport::RecordingHost shell;
    DataManager dm;
    dev::UsbLinkModelBackend backend;
    plindotest::TestHost* host = nullptr;
    PlindoInterface* interface = nullptr;
    std::vector<uint8_t> block;
};

void BM_PlindoProcessData(benchmark::State& state) {
    Rig rig;
    if (rig.interface->Sensors().size() != kPorts || !rig.interface->IsRunPrepared()) {
        state.SkipWithError("the simulated device did not come up");
        return;
    }
    std::vector<uint8_t> drain(kSamplesPerPort * 2);
    double ours = 0, ref = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        rig.Fill();
        auto a = bench::Clock::now();
        if (rig.interface->ProcessData() != 0) state.SkipWithError("poll failed");
        auto b = bench::Clock::now();
        rig.Fill();
        auto c = bench::Clock::now();
        for (int p = 0; p < kPorts; ++p) {
            int got = 0;
            rig.interface->Driver().ReadChannelData(p, drain.data(), int(drain.size()), 2, &got);
            benchmark::DoNotOptimize(drain.data());
        }
        auto d = bench::Clock::now();
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(c, d);
        samples += kPorts * kSamplesPerPort;
    }
    // Every sample reached its data set.
    const MeasurementDefinition* first = rig.interface->Sensors().front()->FirstSampled();
    Publisher* publisher = first ? rig.host->GetMeasurement(first->index) : nullptr;
    DataStore* stored = publisher ? publisher->GetCurrentDataSet() : nullptr;
    if (!stored || int64_t(stored->GetCount()) != samples / kPorts) state.SkipWithError("samples were not stored");
    bench::ReportAgainst(state, ours, "ring_drain", ref);
    state.counters["samples_per_s"] = double(samples) / ours;
    state.counters["usb_full_speed_samples_per_s"] = kUsbFullSpeedSamples;
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_PlindoProcessData)->Iterations(1000)->UseRealTime();

}  // namespace
