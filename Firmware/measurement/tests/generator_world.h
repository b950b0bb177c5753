// The signal generator's world for tests: the simulated sound device with one output, a fresh RAM disk
// and the generator; everything it set up is taken back at the end.
#pragma once
#include <memory>

#include "fw/measurement/hooks.h"
#include "fw/measurement/output_generators.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "platform/devices/sound.h"

namespace fwtest {

class GeneratorWorld {
public:
    // False when the RAM disk cannot be made.
    bool Start() {
        sound.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sound);
        fw::InitFlashDriver();
        if (!fw::CreateRamDisk()) return false;
        fw::RamDisk()->Format();
        generator = std::make_unique<fw::SignalGenerator>();
        return true;
    }
    void Stop() {
        generator.reset();
        for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->Close();
        fw::Hooks() = fw::MeasurementHooks{};
        fw::Kernel().hooks = fw::PlatformHooks{};
        fw::Generators() = fw::PortGenerators{};
        fw::SamplingHardware().words[0] = 0;
        fw::PortCommand().BindModeWord(nullptr);
        fw::FreeDisks();
        platform::devices::SetSoundBackend(nullptr);
    }

    platform::devices::SimulatedSound sound;
    std::unique_ptr<fw::SignalGenerator> generator;
};

}  // namespace fwtest
