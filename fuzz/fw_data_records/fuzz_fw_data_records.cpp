// Any bytes as a record of an experiment file, loaded as the byte in front says: 0 a user column, 1 a
// formula (then all formulas recompiled), 2 a run with its notes, 3 one note (sounds go to the RAM disk).
#include <cstdint>
#include <memory>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"

namespace {

struct Disk {
    Disk() {
        fw::InitFlashDriver();
        fw::CreateRamDisk();
        fw::RamDisk()->Format();
        fw::FileStream folder;
        folder.Create(u"\\\\__ram\\sounds", fw::kEntryTypeFolder, 0, false);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Disk disk;
    if (size < 1) return 0;
    fw::FileStream stream;
    if (!stream.Create(u"\\\\__ram\\input.rec", 5, 0, true)) return 0;
    for (size_t done = 1; done < size;) {
        const auto piece = uint16_t(std::min<size_t>(0x8000, size - done));
        if (!stream.Write(data + done, piece)) return 0;
        done += piece;
    }
    stream.Seek(0, false);
    fw::FirmwareTaggedFile record;
    if (record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0) != 0) return 0;
    fw::RecordSink sink(&record);
    sink.SetOwner(false);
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
    stream.Close(true);
    return 0;
}
