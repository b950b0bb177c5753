// Any bytes as a record of an experiment file, loaded as the byte in front says: 0 a user column, 1 a
// formula (then all formulas recompiled), 2 a run with its notes, 3 one note (sounds go to the RAM disk).
#include <cstdint>
#include <memory>

#include "../FwRecordFuzz.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool flash = [] {
        fw::InitFlashDriver();
        return true;
    }();
    (void)flash;
    if (size < 1) return 0;
    fuzzsupport::RecordInput in(data + 1, size - 1);
    static const bool sounds = [] {
        fw::FileStream folder;
        return folder.Create(u"\\\\__ram\\sounds", fw::kEntryTypeFolder, 0, false);
    }();
    (void)sounds;
    if (!in.ok) return 0;
    fw::RecordSink& sink = in.sink;
    switch (data[0] & 3) {
        case 0: {
            fw::UserDataSource user;
            user.Load(sink);
            user.MakeLabel();
            break;
        }
        case 1: {
            auto* f = new fw::LoggerCalculation(false, true);
            f->Load(sink);
            fw::LoggerCalculation::RecompileAll();
            float rows[200];
            uint32_t position = 0;
            uint16_t got = 0;
            f->ReadPoints(position, 0, rows, 100, got);
            fw::LoggerCalculation::DeleteAll();
            break;
        }
        case 2: {
            fw::RunData run(nullptr, 0);
            run.Load(sink);
            break;
        }
        default: {
            fw::DataNote note;
            note.Load(sink);
            break;
        }
    }
    in.stream.Close(true);
    return 0;
}
