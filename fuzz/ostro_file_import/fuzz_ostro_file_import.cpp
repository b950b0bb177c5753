// A datalogger experiment file is outside input: arbitrary bytes as a whole ".ostro" file through the
// shell's importer (runs, entered columns, calculations, graphs, tables, notes), with the plug-and-play
// manager taking the sensors, timers and measured data. No workbook shell: page requests come back
// empty, as they do in a program without windows.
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
    std::filesystem::path folder = testsupport::FuzzScratchFolder("fuzz-ostro-file");
    std::filesystem::path input = folder / "in.ostro";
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
    ImportOstroFile(world->dm, WString(world->input.u16string().c_str()), nullptr);
    if (auto* m = dynamic_cast<PlindoManager*>(world->dm.GetPlugAndPlay())) {
        m->RemoveAllSensors();
        m->DeleteAllTimers();
    }
    world->dm.CloseExperiment(false, false, false);
    return 0;
}
