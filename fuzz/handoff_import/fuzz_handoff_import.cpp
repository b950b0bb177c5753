// A hand-off file of the full-screen programs is outside input: arbitrary bytes as a whole ".qd" file
// through the shell's importer, with the plug-and-play manager recreating the sensors it names. No
// workbook shell: no page is made.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "acquisition/sources/PlindoManager.h"
#include "app/import/ExperimentImport.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace {

struct World {
    std::filesystem::path folder = testsupport::FuzzScratchFolder("fuzz-handoff");
    std::filesystem::path input = folder / "in.qd";
    testsupport::TextTable texts;
    DataModelObjects objects;
    DataManager dm;
    World() {
        platform::registry::SetStoreFolder(folder / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        dm.SetObjects(&objects);
        dm.SetDataSources(nullptr, new PlindoManager(), nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ImportQuickdeckFile(world->dm, WString(world->input.u16string().c_str()), nullptr);
    if (auto* m = dynamic_cast<PlindoManager*>(world->dm.GetPlugAndPlay())) {
        m->RemoveAllSensors();
        m->DeleteAllTimers();
    }
    world->dm.CloseExperiment(false, false, false);
    return 0;
}
