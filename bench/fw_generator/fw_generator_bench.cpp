// The signal output's share of one tick on the amplifier route while the sound port records at 48000 Hz:
// the generator's 49 steps, the amplifier's push to port 8 and the periodic command on port 9 (goal: at
// most 1 µs a tick), beside a reference of 49 table steps and three 4-byte copies through calls the
// compiler cannot fold away.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fw/measurement/output_generators.h"
#include "../fw_bench_support.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "platform/devices/sound.h"

namespace {

constexpr int kTicks = 1000;

// Drops what a port queued: its blocks back to the pool, one fresh block to fill.
void Empty(int number) {
    fw::SensorPort& port = *fw::GetSensorPort(number);
    port.ReleaseFifo();
    port.ResetFifo();
}

void BM_FwGeneratorTick(benchmark::State& state) {
    if (!bench::MountRamDisk()) return state.SkipWithError("no RAM disk");
    platform::devices::SimulatedSound sound;
    sound.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
    platform::devices::SetSoundBackend(&sound);
    {
        fw::SignalGenerator g;
        g.SetOutputRoute(3);
        g.SelectAmplifierWaveform(0);
        g.SetAmplifierOutputOn(true);
        for (int p : {8, 9}) {
            fw::GetSensorPort(p)->SetRecordSize(4);
            fw::GetSensorPort(p)->ResetFifo();
        }
        fw::Amplifier().SetRate(100);  // ten samples a tick
        volatile uint32_t mode = 9 | 0x100;
        fw::PortCommand().BindModeWord(&mode);
        fw::PortCommand().SetReload(1);
        fw::PortCommand().Arm();
        g.StartRecording(48000, 16);
        for (auto _ : state) {
            for (int i = 0; i < kTicks; ++i) {
                ++fw::Kernel().millisecondCounter;
                g.Tick();
                fw::TickOutputGenerators();
            }
            state.PauseTiming();
            for (int p : {7, 8, 9}) Empty(p);
            state.ResumeTiming();
        }
        g.StopCapture();
        fw::PortCommand().BindModeWord(nullptr);
        for (int p : {7, 8, 9}) fw::GetSensorPort(p)->ReleaseFifo();
    }
    platform::devices::SetSoundBackend(nullptr);
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FwGeneratorTick);

int16_t table[1024];
uint8_t sink[256];
__attribute__((noinline)) void Copy4(const void* from, int at) { std::memcpy(sink + (at & 63) * 4, from, 4); }

void BM_FwGeneratorTickReference(benchmark::State& state) {
    for (int i = 0; i < 1024; ++i) table[i] = int16_t(i * 64);
    uint32_t index = 0, acc = 0;
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i) {
            for (int s = 0; s < 49; ++s) {
                const int16_t v = table[index];
                index = (index + 3) % 1024;
                const uint32_t before = acc;
                acc += 48000u * 0x9FFF;
                if ((before ^ acc) >> 31) Copy4(&v, s);
            }
            Copy4(&acc, 1);
            Copy4(&index, 2);
            Copy4(&acc, 3);
        }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * kTicks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FwGeneratorTickReference);

}  // namespace
