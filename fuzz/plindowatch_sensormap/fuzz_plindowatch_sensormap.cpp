// An index file ("sensormap.smp") in a workbook folder is outside input: arbitrary bytes read as one, then
// every list looked up again; each entry carries its list's id.
#include <cstddef>
#include <cstdint>

#include "plindowatch/SensorWorkbookMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SensorWorkbookMap map;
    map.AddIndex(data, size);
    for (const auto& list : map.Lists()) {
        if (list->empty() || map.FindWorkbooks(list->front().sensorId) != list.get()) __builtin_trap();
        for (const WorkbookEntry& e : *list)
            if (e.sensorId != list->front().sensorId || e.sensorId == 0 || e.path.IsEmpty()) __builtin_trap();
    }
    return 0;
}
