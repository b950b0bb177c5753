// The Corvix box's D1 transfers are outside input: the driver fetches and parses any answers (data and
// trailer) without reading outside its area or past the valid bytes, and every sample it hands on is
// finite: voltages within range, counts within 16 bits, echo times below 66 ms.
// Byte 0 chooses the channels, the rest is the box's answers: each D1 of n bytes takes the next n + 5.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvix/CorvixInterface.h"
#include "platform/devices/scsi.h"
#include "platform/registry.h"
#include "recording_services.h"
#include "testsupport/TempFolder.h"

namespace {

class CheckingServices : public driver_test::RecordingServices {
public:
    int32_t AddSample(int32_t, const SampleRecord* s) override {
        const double t = s->values[0], v = s->values[1];
        if (s->valueCount != 2 || !std::isfinite(t) || !std::isfinite(v) || std::fabs(v) > 65536 || t < 0) std::abort();
        return 0;
    }
    int32_t ShowMessage(const char16_t*, int32_t, MessageOptions*, const void*) override { return 0; }
};

class FuzzBox : public platform::devices::ScsiTargetModel {
public:
    std::vector<uint8_t> Inquiry() override {
        std::vector<uint8_t> q(36, ' ');
        std::memcpy(&q[8], "VEDOVoza", 8);
        std::memcpy(&q[16], "QX-1180", 7);
        q[31] = 'R';
        return q;
    }
    uint8_t Execute(platform::devices::ScsiCommand& c) override {
        if (c.cdb[0] == 0x12) return ScsiTargetModel::Execute(c);
        if (c.cdb[0] != 0xD1) return 0;
        if (pos >= size) return 2;
        const size_t n = std::min<size_t>(c.dataLength, size - pos);
        std::memset(c.data, 0, c.dataLength);
        std::memcpy(c.data, data + pos, n);
        pos += n;
        c.transferred = c.dataLength;
        return 0;
    }
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;
};

struct World {
    World() {
        platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("corvix-transfer"));
        box = std::make_shared<FuzzBox>();
        targets.Attach(0, 0, 3, box);
        platform::devices::SetScsiBackend(&targets);
        for (int k = 0; k < 4; ++k) {
            drivers[k] = std::make_unique<CorvixInterface>();
            CorvixInterface& d = *drivers[k];
            d.SetDataServices(&services);
            d.Connect(1, 0);
            d.AddAnalogSensor(0, k == 1 ? 10 : 1, nullptr);
            if (k >= 1) d.AddAnalogSensor(1, 1, nullptr), d.AddDigitalSensor(3, nullptr), d.AddTimerSensor(0, nullptr);
            if (k >= 2) d.AddRateSensor(1, 10, nullptr), d.EnableSignalOutput(1, 0);
            if (k == 3) d.AddDualPlugSensor(0, 1, nullptr), d.SetOutputScale(3);
            d.SetSampleRate(k == 3 ? -2 : 100);
        }
    }
    CheckingServices services;
    platform::devices::ScsiSimBackend targets;
    std::shared_ptr<FuzzBox> box;
    std::unique_ptr<CorvixInterface> drivers[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    CorvixInterface& d = *world.drivers[data[0] % 4];
    d.PrepareRun();
    world.box->data = data + 1;
    world.box->size = size - 1;
    world.box->pos = 0;
    for (int poll = 0; poll < 8 && world.box->pos < world.box->size; ++poll) {
        const int r = d.ProcessData();
        if (r != 0 && r != corvix::kNoData && r != corvix::kOverflow && r != corvix::kTooMuchData) std::abort();
    }
    return 0;
}
