// Whole capture blocks (2,940 16-bit samples) through CMicrophone::DeliverBlock -> AddSample into a data
// set of a real data manager. The reference, measured in the same run, hands the same values to
// AddSample directly: the data model's own share of the cost. The device produces 44,100 samples a
// second; the goal is at least 2 million.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/sources/Microphone.h"
#include "platform/devices/sound.h"
#include "testsupport/DataManagerDoubles.h"

namespace {

constexpr uint32_t kFrames = 2940;
// 700 * 2,940 = 2,058,000 samples, about 46.7 seconds of sound at the device's rate.
constexpr uint32_t kBlocks = 700;  // about 2 million samples

struct Rig {
    platform::devices::SimulatedSound sim;
    testsupport::ScriptedUi ui;
    std::unique_ptr<DataManager> dm;
    CMicrophone* mic = nullptr;

    Rig() {
        sim.SetDevices(true, {{u"Line In", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sim);
        SetUiServices(&ui);
        dm = std::make_unique<DataManager>();
        mic = new CMicrophone();
        dm->SetDataSources(nullptr, nullptr, mic);
        dm->SetSourceConnected(mic, true);
        mic->Connect(0);
        mic->Poll();
        int32_t run = 0;
        mic->BeginDataSet(mic->MeasurementIndex(0), &run, u"", 0.0);
    }
    ~Rig() {
        // The data manager goes first, while the UI services and the sound backend are still
        // installed. Both globals point at members of this rig, so they are cleared before sim and
        // ui are destroyed.
        dm.reset();
        SetUiServices(nullptr);
        platform::devices::SetSoundBackend(nullptr);
    }
    // Gives 0 when there is no publisher or no current data set, so a failed setup ends in Run's
    // count check instead of a null access.
    uint32_t Stored() {
        Publisher* p = mic->GetMeasurement(mic->MeasurementIndex(0));
        return p && p->GetCurrentDataSet() ? p->GetCurrentDataSet()->GetSampleCount() : 0;
    }
};

std::vector<uint8_t> Block() {
    std::vector<uint8_t> bytes(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        // The peak of 16,000 fits in 16 bits. Going through int16_t to uint16_t keeps the two's
        // complement pattern for the byte split, low byte first: i = 1 gives 2272 = 0x08E0, stored
        // as E0 08.
        auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000 * std::sin(i * 0.1425))));
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

template <typename Feed>
void Run(benchmark::State& state, Feed feed) {
    static const std::vector<uint8_t> block = Block();
    uint32_t stored = 0;
    for (auto _ : state) {
        // Each iteration gets a new rig, so its data set starts empty and the exact count below
        // holds. Setup, counting and teardown stay outside the measured time.
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        feed(*rig, block);
        state.PauseTiming();
        stored = rig->Stored();
        rig.reset();
        state.ResumeTiming();
        if (stored != kBlocks * kFrames) {
            state.SkipWithError("the samples did not reach the data store");
            return;
        }
    }
    state.counters["stored"] = stored;
    state.counters["device samples/s"] = 44100;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kFrames);
}

void BM_DeliverBlock(benchmark::State& state) {
    Run(state, [](Rig& rig, const std::vector<uint8_t>& block) {
        // The start time is the block's first frame over the rate: block 1 starts at 2940 / 44100
        // = 0.0667 s.
        for (uint32_t b = 0; b < kBlocks; ++b)
            rig.mic->DeliverBlock(block.data(), static_cast<uint32_t>(block.size()), b * kFrames / 44100.0);
    });
}

// Reference: the same values straight into AddSample.
void BM_AddSampleReference(benchmark::State& state) {
    Run(state, [](Rig& rig, const std::vector<uint8_t>& block) {
        IZarvoDataServices* services = rig.mic;
        const int32_t index = rig.mic->MeasurementIndex(0);
        SampleRecord s{};
        s.valueCount = 2;
        for (uint32_t b = 0; b < kBlocks; ++b)
            for (uint32_t i = 0; i < kFrames; ++i) {
                s.values[0] = (b * kFrames + i) / 44100.0;
                // Undoes the byte split of Block(); the int16_t cast brings back the sign. E0 08
                // becomes 2272, and 2272 / 32768 = 0.0693.
                s.values[1] = static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8)) / 32768.0;
                services->AddSample(index, &s);
            }
    });
}

BENCHMARK(BM_DeliverBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddSampleReference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
