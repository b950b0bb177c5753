// A workbook in a workbook folder is outside input: arbitrary bytes as a ".vx" file through the indexer's
// reader, which must stay inside the bytes and stop within its item and length limits.
#include <cstddef>
#include <cstdint>

#include "plindowatch/SensorWorkbookMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<int32_t> ids = WorkbookSensorIds(data, size);
    if (ids.size() > 10) __builtin_trap();
    return 0;
}
