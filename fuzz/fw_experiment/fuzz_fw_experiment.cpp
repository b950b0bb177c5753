// Any bytes as an experiment file read into the application object (its columns, run list and formulas),
// then dropped again as a new experiment does.
#include <algorithm>
#include <cstdint>

#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"

namespace {

struct Disk {
    Disk() {
        fw::InitFlashDriver();
        fw::CreateRamDisk();
        fw::RamDisk()->Format();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Disk disk;
    fw::FileStream stream;
    if (!stream.Create(u"\\\\__ram\\input.ostro", 5, 0, true)) return 0;
    for (size_t done = 0; done < size;) {
        const auto piece = uint16_t(std::min<size_t>(0x8000, size - done));
        if (!stream.Write(data + done, piece)) return 0;
        done += piece;
    }
    stream.Seek(0, false);
    fw::FirmwareTaggedFile record;
    if (record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0) == 0) {
        fw::RecordSink sink(&record);
        sink.SetOwner(false);
        fw::App().ReadExperiment(sink);
    }
    fw::App().NewExperiment(false);
    return 0;
}
