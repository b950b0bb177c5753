// Any bytes as the Output app's state record, read onto the signal generator on the simulated sound
// device. The read ends with every step usable (above 0, at most the largest), the generator's values
// finite and the period units a choice the rows offer; the screen it rebuilt then draws.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../FwRecordFuzz.h"
#include "fw/apps/output_app.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app_factory.h"
#include "platform/devices/sound.h"

namespace {

bool UsableStep(double step) { return step > 0 && step <= fw::OutputApp::kLargestStep; }

struct World {
    World() {
        sound.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sound);
        fw::InitFlashDriver();
        generator = std::make_unique<fw::SignalGenerator>();
    }
    platform::devices::SimulatedSound sound;
    std::unique_ptr<fw::SignalGenerator> generator;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    fuzzsupport::RecordInput input(data, size);
    if (!input.ok) return 0;
    fw::RecordSink& sink = input.sink;
    fw::OutputApp app;
    if (!app.Create(fw::AppClientRect(), false)) std::abort();
    if (app.LoadState(sink) != 0) std::abort();
    const fw::SignalGenerator& g = *world.generator;
    for (const fw::OutputApp::Channel& c : app.channels)
        if (!UsableStep(c.step)) std::abort();
    if (!UsableStep(app.amplitudeStep) || !UsableStep(app.offsetStep) || !UsableStep(app.frequencyStep) ||
        !UsableStep(app.periodStep))
        std::abort();
    if (!std::isfinite(g.GetChannelFrequency(0)) || !std::isfinite(g.GetChannelFrequency(1)) ||
        !std::isfinite(g.amplifierFrequency()) || !std::isfinite(g.amplifierPeriod()) ||
        !std::isfinite(g.amplifierAmplitude()) || !std::isfinite(g.amplifierOffset()))
        std::abort();
    if (g.periodMode() != 0 && g.periodMode() != 1) std::abort();
    app.Draw();
    return 0;
}
