// Opens an experiment file made of arbitrary bytes, then saves whatever was rebuilt and opens that
// again: what any file rebuilds must be written whole and read back (the opening alone is the
// experiment-file target's).
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "../ExperimentFuzzWorld.h"
#include "base/WString.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed; its files go with the scratch folder when the fuzzer ends.
    static ExperimentFuzzWorld* world = new ExperimentFuzzWorld("fuzz-xf");
    static const WString output((world->folder / "out.vx").u16string().c_str());
    world->Write(data, size);
    const int loaded = world->doc.LoadExperiment(world->inputName);
    world->CheckWhole();
    if (loaded == 0) {
        world->dm.SetExperimentPath(output);
        if (world->doc.SaveExperiment(false) == 0) {
            world->doc.LoadExperiment(output);
            world->CheckWhole();
        }
    }
    world->Close();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
