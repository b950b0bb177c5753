// Any bytes as the sensors' record of an experiment file: sensors with their carried datasheets and
// calibrations, timing setups with constants and patterns, loaded into the manager and saved again.
#include <cstdint>

#include "../FwRecordFuzz.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/tagged_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool flash = [] {
        fw::InitFlashDriver();
        return fw::CreateFlashDisk();
    }();
    if (!flash) return 0;
    fuzzsupport::RecordInput input(data, size);
    if (!input.ok) return 0;
    fw::RecordSink& sink = input.sink;
    fw::SensorManager manager(nullptr);
    manager.Load(sink);
    fw::RecordSink out;
    if (out.GetStore()) manager.Save(out);
    manager.RemoveAll();
    return 0;
}
