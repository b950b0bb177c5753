// A datalogger experiment file is outside input: arbitrary bytes as a whole ".ostro" file through the
// shell's importer (runs, entered columns, calculations, graphs, tables, notes), with the plug-and-play
// manager taking the sensors, timers and measured data. No workbook shell: page requests come back
// empty, as they do in a program without windows.
#include <cstddef>
#include <cstdint>

#include "../ImportFuzzWorld.h"
#include "app/import/ExperimentImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* world = new ImportFuzzWorld("fuzz-ostro-file", "in.ostro", true);
    ImportOstroFile(world->dm, world->WriteInput(data, size), nullptr);
    world->Reset();
    return 0;
}
