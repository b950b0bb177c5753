// An older text experiment is outside input: arbitrary bytes as a whole ".qks" file through the
// shell's importer, with a classic interface that places every sensor it is asked for (so sensors,
// gains, calibrations and recorded runs are all reached). No workbook shell: no page is made.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/import/ExperimentImport.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace {

class PlacingPort : public LegacyClassicPort {
public:
    struct Placed {
        int type, kind, channel, key;
    };
    std::vector<Placed> placed;
    bool IsConnected() override { return true; }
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

struct World {
    std::filesystem::path folder = testsupport::FuzzScratchFolder("fuzz-qks");
    std::filesystem::path input = folder / "in.qks";
    testsupport::TextTable texts;
    DataModelObjects objects;
    DataManager dm;
    World() {
        platform::registry::SetStoreFolder(folder / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        dm.SetObjects(&objects);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PlacingPort port;
    ImportLegacyTextExperiment(world->dm, WString(world->input.u16string().c_str()), &port, nullptr);
    world->dm.CloseExperiment(false, false, false);
    return 0;
}
