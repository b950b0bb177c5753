// Opens an experiment file made of arbitrary bytes: the magic, every item's mark and length, and every
// owner's record body are outside input. Only the opening, so each input runs fast; saving what was
// rebuilt and opening it again is the round-trip target's.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/WString.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace {

// Made once: the data model, the scratch folder and its settings store, which an empty store answers
// without opening a file.
struct OpenWorld {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    std::filesystem::path input = testsupport::FuzzScratchFolder("fuzz-xo") / "in.vx";
    WString inputName{input.u16string().c_str()};
    OpenWorld() {
        dm.SetObjects(&objects);
        platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("fuzz-xo") / "store");
    }
};

// Every publisher left in the tables is whole: its data sets read from first to last sample, and the
// loading flag is down.
void CheckOpened(DataManager& dm) {
    if (dm.IsLoading()) __builtin_trap();
    for (Publisher* p = dm.NextPublisher(nullptr); p; p = dm.NextPublisher(p)) {
        for (int n = 0; n < p->GetDataSetCount(); ++n) {
            DataStore* ds = p->GetDataSet(n);
            if (!ds) __builtin_trap();
            SampleRecord s{};
            const uint32_t count = ds->GetSampleCount();
            if (count && (ds->GetSample(0, &s) != 0 || ds->GetSample(count - 1, &s) != 0)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed; its files go with the scratch folder when the fuzzer ends.
    static OpenWorld* world = new OpenWorld();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    world->doc.LoadExperiment(world->inputName);
    CheckOpened(world->dm);
    world->dm.CloseExperiment(false, false, false);
    world->doc.ForgetKeptRecords();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
