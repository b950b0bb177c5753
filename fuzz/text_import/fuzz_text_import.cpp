// Imports arbitrary bytes as text: lines of any length and encoding, titles, headers and numbers.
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
#include "datamodel/TextExchange.h"
#include "platform/file.h"

namespace {

struct World {
    DataModelObjects objects;
    DataManager dm;
    std::filesystem::path input = platform::TempFolder() / ("vx_fuzz_text_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::path output = platform::TempFolder() / ("vx_fuzz_text_out_" + std::to_string(::getpid()) + ".txt");
    World() { dm.SetObjects(&objects); }
    ~World() {
        std::error_code ec;
        std::filesystem::remove(input, ec);
        std::filesystem::remove(output, ec);
    }
};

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
    Publisher* p = nullptr;
    DataStore* ds = nullptr;
    if (ImportText(world->dm, WString(world->input.u16string().c_str()), false, &p, &ds) == 0 && p && ds)
        ExportDataSet(world->dm, WString(world->output.u16string().c_str()), p, ds);
    world->dm.CloseExperiment(false, false, false);
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
