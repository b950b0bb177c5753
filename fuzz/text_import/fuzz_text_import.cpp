// Imports arbitrary bytes as text: lines of any length and encoding, titles, headers and numbers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/files/TextExchange.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

namespace {

struct World {
    DataModelObjects objects;
    DataManager dm;
    std::filesystem::path input = testsupport::FuzzScratchFolder("fuzz-text") / "in.txt";
    std::filesystem::path output = testsupport::FuzzScratchFolder("fuzz-text") / "out.txt";
    World() { dm.SetObjects(&objects); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed; its files go with the scratch folder when the fuzzer ends.
    static World* world = new World();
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
