// A hand-off file of the full-screen programs is outside input: arbitrary bytes as a whole ".qd" file
// through the shell's importer, with the plug-and-play manager recreating the sensors it names. No
// workbook shell: no page is made.
#include <cstddef>
#include <cstdint>

#include "../ImportFuzzWorld.h"
#include "app/import/ExperimentImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* world = new ImportFuzzWorld("fuzz-handoff", "in.qd", true);
    ImportQuickdeckFile(world->dm, world->WriteInput(data, size), nullptr);
    world->Reset();
    return 0;
}
