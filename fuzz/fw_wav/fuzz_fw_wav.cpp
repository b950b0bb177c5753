// Any file on the RAM disk offered to the signal generator as a WAV file: the play checks and the mapping
// of its blocks, its facts and its picture; whatever it holds, nothing is read outside the file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fw/measurement/signal_generator.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "platform/devices/sound.h"

namespace {

constexpr const char16_t* kPath = u"\\sounds\\fuzz";

struct World {
    World() {
        sound.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sound);
        fw::InitFlashDriver();
        if (!fw::CreateRamDisk()) std::abort();
        fw::RamDisk()->Format();
        generator = std::make_unique<fw::SignalGenerator>();
        image.resize(fw::kLcdBytes);
        canvas.Attach(image.data(), fw::kLcdWidth, fw::kLcdHeight);
        canvas.SetClipRect({0, 0, fw::kLcdWidth, fw::kLcdHeight});
    }
    platform::devices::SimulatedSound sound;
    std::unique_ptr<fw::SignalGenerator> generator;
    std::vector<uint8_t> image;
    fw::GuiCanvas canvas;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    {
        fw::FileStream s;
        if (!s.Create(kPath, 100, 100, true)) std::abort();
        for (size_t at = 0; at < size;) {
            const auto piece = uint16_t(size - at > 1024 ? 1024 : size - at);
            if (!s.Write(data + at, piece)) std::abort();
            at += piece;
        }
    }
    fw::SignalGenerator& g = *world.generator;
    g.PlayWave(kPath, nullptr);
    // Every mapped block lies inside the file's data.
    for (int b = 0; b < fw::kPlayBlocks && g.PlayBlock(b); ++b) {
        volatile uint8_t first = *static_cast<const uint8_t*>(g.PlayBlock(b));
        (void)first;
    }
    g.StopSound();
    if (g.state() != 0) std::abort();
    fw::WaveInfo info;
    const bool valid = fw::SignalGenerator::GetWaveInfo(kPath, info);
    if (valid && (info.size != size || info.rate < 1000 || info.rate > 50000)) std::abort();
    if (!valid && (info.size || info.rate || info.bits)) std::abort();
    fw::SignalGenerator::DrawWaveFile(kPath, {0, 0, 320, 240}, world.canvas);
    return 0;
}
