// The Ardix box's stream is outside input: the driver parses any bytes, split into polls of any size
// (a record cut by a poll's end is carried to the next), without reading outside its areas, and every
// sample it hands on is a finite voltage within the channel's range, at non-decreasing times.
// Byte 0 chooses the channels (1..7) and their gains, byte 1 the rate, byte 2 seeds the poll sizes; the
// rest is the stream.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ardix/ArdixInterface.h"
#include "platform/registry.h"
#include "recording_services.h"
#include "testsupport/TempFolder.h"

namespace {

class CheckingServices : public driver_test::RecordingServices {
public:
    int32_t AddSample(int32_t index, const SampleRecord* s) override {
        const double t = s->values[0], v = s->values[1];
        if (s->valueCount != 2 || !std::isfinite(t) || !std::isfinite(v) || std::fabs(v) > 10.001 || t < lastTime)
            std::abort();
        lastTime = t;
        (void)index;
        return 0;
    }
    double lastTime = 0;
};

struct World {
    World() {
        platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("ardix-stream"));
        for (int mask = 1; mask < 8; ++mask) {
            drivers[mask] = std::make_unique<ArdixInterface>();
            drivers[mask]->SetDataServices(&services);
            for (int c = 0; c < 3; ++c)
                if (mask & (1 << c)) drivers[mask]->AddAnalogSensor(c, c == 2 ? 1 : 10, nullptr);
        }
    }
    CheckingServices services;
    std::unique_ptr<ArdixInterface> drivers[8];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 3) return 0;
    ArdixInterface& d = *world.drivers[1 + data[0] % 7];
    static const double kRates[] = {1, 2, 3, 5, 10, 20, 50, 100, 200, -2, -0.5, 0.25};
    d.SetGain(0, data[0] & 0x40 ? 10 : 1);
    d.SetGain(1, data[0] & 0x80 ? 10 : 1);
    d.SetSampleRate(kRates[data[1] % (sizeof kRates / sizeof kRates[0])]);
    if (d.PrepareRun() < 0) return 0;
    world.services.lastTime = 0;
    uint32_t seed = data[2];
    size_t pos = 3;
    while (pos < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min(size - pos, size_t(seed >> 16) % 23);
        if (d.ParseStream(data + pos, int(n)) != 0) break;
        pos += n;
    }
    return 0;
}
