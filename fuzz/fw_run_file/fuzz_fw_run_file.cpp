// Any bytes as a run record: the load ends, and a run it rebuilt holds whole samples within its record's
// promise.
#include <cstdint>
#include <cstdlib>

#include "../FwRecordFuzz.h"
#include "fw/platform/run_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fw::FileStream s;
    fuzzsupport::RecordFile(s, data, size);
    fw::FirmwareTaggedFile record;
    if (record.Attach(&s, fw::FirmwareTaggedFile::kModeRead, 0) == 0) {
        fw::RecordSink sink(&record);
        sink.SetOwner(false);
        fw::RunFile run;
        // Samples are only rebuilt from the record's own bytes.
        if (run.Load(&sink) == 0 && run.Stream().GetSize() > size) std::abort();
    }
    s.Close(true);
    return 0;
}
