// Loads the plug-and-play manager's experiment item (or a full-screen data file) made of arbitrary
// bytes: the record's fields, its nested sensor, timer and instrument records, the datasheet block
// and its claimed length are outside input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "acquisition/sources/PlindoManager.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace {

struct World {
    std::filesystem::path folder = testsupport::FuzzScratchFolder("fuzz-pm");
    std::filesystem::path input = folder / "in.rec";
    testsupport::TextTable texts;
    DataManager dm;
    PlindoManager* manager = nullptr;
    World() {
        // Settings of its own and no datasheet folder: nothing outside the scratch folder is touched.
        platform::registry::SetStoreFolder(folder / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        manager = new PlindoManager();
        dm.SetDataSources(nullptr, manager, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        TaggedFile record;
        if (record.Open(WString(world->input.u16string().c_str()), false) == 0) world->manager->Load(&record);
    }
    world->manager->RemoveAllSensors();
    world->dm.CloseExperiment(false, false, false);
    return 0;
}
