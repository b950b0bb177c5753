// A datalogger experiment file is outside input: arbitrary bytes as the file's root record, whose
// set-up sensors and timers and whose experiment data go through the plug-and-play manager's three
// import operations as the shell hands them over (every sensor, every timer, then the data).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "acquisition/sources/PlindoManager.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OstroCompartment.h"
#include "datamodel/manager/DataManager.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace {

struct World {
    std::filesystem::path folder = testsupport::FuzzScratchFolder("fuzz-ostro");
    std::filesystem::path input = folder / "in.ostro";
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

// Each nested record of `tag`, occurrences 1 to the count in `countTag` (at most 16), as a compartment.
template <class Kind, class Import>
void EachRecord(TaggedFile* parent, uint16_t countTag, uint16_t tag, Import import) {
    int64_t count = 0;
    if (!parent || parent->ReadInteger(countTag, &count) != 0) return;
    for (int i = 1; i <= count && i <= 16; ++i) {
        TaggedFile* child = nullptr;
        if (parent->ReadRecord(tag, &child, i) != 0 || !child) {
            delete child;
            parent->SetError(0);
            continue;
        }
        Kind compartment;
        compartment.SetNode(child);
        import(&compartment);
    }
    parent->SetError(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        auto root = std::make_unique<TaggedFile>();
        if (root->Open(WString(world->input.u16string().c_str()), false) == 0) {
            PlindoManager* m = world->manager;
            OstroExperimentSetupCompartment setup;
            TaggedFile* node = nullptr;
            if (root->ReadRecord(3, &node) == 0 && node) {
                setup.SetNode(node);
                EachRecord<OstroPlindoSensorCompartment>(node, 0, 1,
                                                         [&](OstroCompartment* c) { m->ImportOstroSensors(c); });
                EachRecord<OstroPlindoTimerCompartment>(node, 2, 3,
                                                        [&](OstroCompartment* c) { m->ImportOstroTimers(c); });
            } else {
                delete node;
            }
            root->SetError(0);
            node = nullptr;
            if (root->ReadRecord(4, &node) == 0 && node) {
                OstroExperimentDataCompartment experimentData;
                experimentData.SetNode(node);
                int32_t run = 0;
                world->dm.NewRun(&run, WString(u""), WString(u"Run 1"));
                m->ImportOstroData(&experimentData);
            } else {
                delete node;
            }
        }
    }
    world->manager->RemoveAllSensors();
    world->manager->DeleteAllTimers();
    world->dm.CloseExperiment(false, false, false);
    return 0;
}
