// An older text experiment is outside input: arbitrary bytes as a whole ".qks" file through the
// shell's importer, with a classic interface that places every sensor it is asked for (so sensors,
// gains, calibrations and recorded runs are all reached), then with none (the file's groups are only
// walked). No workbook shell: no page is made.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../ImportFuzzWorld.h"
#include "app/import/ExperimentImport.h"

namespace {

class PlacingPort : public LegacyClassicPort {
public:
    struct Placed {
        int type, kind, channel, key;
    };
    std::vector<Placed> placed;
    bool connected = true;
    bool IsConnected() override { return connected; }
    void GetOutputCapabilities(bool* v, bool* c) override { *v = *c = true; }
    void GetOutputState(bool* v, bool* c) override { *v = *c = false; }
    void EnableOutput(bool, bool) override {}
    int PlaceSensor(int type, int kind, int channel) override {
        placed.push_back({type, kind, channel, 100 + static_cast<int>(placed.size())});
        return placed.back().key;
    }
    int SensorKey(int kind, int channel) override {
        for (const Placed& p : placed)
            if (p.kind == kind && p.channel == channel) return p.key;
        return 0;
    }
    int SensorType(int kind, int channel) override {
        for (const Placed& p : placed)
            if (p.kind == kind && p.channel == channel) return p.type;
        return 0;
    }
    std::vector<WString> TimingMeasurements(int) override { return {WString(u"Time")}; }
    bool HasStateMeasurement(int) override { return true; }
    void SetMotionRate(int, double) override {}
    void SetGain(int, int) override {}
    void SetSampleRate(double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* world = new ImportFuzzWorld("fuzz-qks", "in.qks", false);
    const WString input = world->WriteInput(data, size);
    PlacingPort port;
    ImportLegacyTextExperiment(world->dm, input, &port, nullptr);
    // Without an interface only the walk over the file's groups runs.
    port.connected = false;
    ImportLegacyTextExperiment(world->dm, input, &port, nullptr);
    world->Reset();
    return 0;
}
