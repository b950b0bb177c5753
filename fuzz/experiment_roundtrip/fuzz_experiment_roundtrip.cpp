// Opens an experiment file made of arbitrary bytes, then saves whatever was rebuilt and opens that
// again: what any file rebuilds must be written whole and read back (the opening alone is the
// experiment-file target's).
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
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/files/ExperimentFile.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace {

struct World {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    std::filesystem::path input = testsupport::FuzzScratchFolder("fuzz-xf") / "in.vx";
    std::filesystem::path output = testsupport::FuzzScratchFolder("fuzz-xf") / "out.vx";
    World() {
        dm.SetObjects(&objects);
        // The settings store lives in the scratch folder: the fuzzer never reads or writes the user's, and
        // an empty store answers the language look-ups of every load and save without opening a file.
        platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("fuzz-xf") / "store");
    }
};

WString Path(const std::filesystem::path& p) { return WString(p.u16string().c_str()); }

// After any opening, damaged or not, every publisher left in the tables is whole: its data sets read
// from first to last sample, and the loading flag is down.
void CheckWhole(DataManager& dm) {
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
    static World* world = new World();
    {
        std::ofstream out(world->input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ExperimentDocument& doc = world->doc;
    DataManager& dm = world->dm;
    const int loaded = doc.LoadExperiment(Path(world->input));
    CheckWhole(dm);
    if (loaded == 0) {
        dm.SetExperimentPath(Path(world->output));
        if (doc.SaveExperiment(false) == 0) {
            doc.LoadExperiment(Path(world->output));
            CheckWhole(dm);
        }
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
