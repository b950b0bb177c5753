// Opens an experiment file made of arbitrary bytes: the magic, every item's mark and length, and every
// owner's record body are outside input. Only the opening, so each input runs fast; saving what was
// rebuilt and opening it again is the round-trip target's.
#include <cstddef>
#include <cstdint>

#include "../ExperimentFuzzWorld.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed; its files go with the scratch folder when the fuzzer ends.
    static ExperimentFuzzWorld* world = new ExperimentFuzzWorld("fuzz-xo");
    world->Write(data, size);
    world->doc.LoadExperiment(world->inputName);
    world->CheckWhole();
    world->Close();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
