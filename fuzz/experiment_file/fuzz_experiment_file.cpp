// Opens an experiment file made of arbitrary bytes, then saves whatever was rebuilt and opens that
// again: the magic, every item's mark and length, and every owner's record body are outside input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/WString.h"
#include "datamodel/DataManager.h"
#include "datamodel/DataModelObjects.h"
#include "datamodel/ExperimentFile.h"
#include "platform/file.h"

namespace {

struct World {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    std::filesystem::path input = platform::TempFolder() / ("vx_fuzz_in_" + std::to_string(::getpid()) + ".vx");
    std::filesystem::path output = platform::TempFolder() / ("vx_fuzz_out_" + std::to_string(::getpid()) + ".vx");
    World() { dm.SetObjects(&objects); }
    ~World() {
        std::error_code ec;
        std::filesystem::remove(input, ec);
        std::filesystem::remove(output, ec);
    }
};

WString Path(const std::filesystem::path& p) { return WString(p.u16string().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = [] {
        auto* w = new World();
        // The files go when the fuzzer ends (the world itself lives until then).
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(world->input, ec);
            std::filesystem::remove(world->output, ec);
        });
        return w;
    }();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ExperimentDocument& doc = world->doc;
    DataManager& dm = world->dm;
    if (doc.LoadExperiment(Path(world->input)) == 0) {
        dm.SetExperimentPath(Path(world->output));
        if (doc.SaveExperiment(false) == 0) doc.LoadExperiment(Path(world->output));
    }
    dm.CloseExperiment(false, false, false);
    doc.ForgetKeptRecords();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
