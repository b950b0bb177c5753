// Reads a Table display's saved state from arbitrary bytes into plain records (the display options and
// every column record with its formats) and checks that what the table would apply is in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SavedStateChecks.h"
#include "TableSavedState.h"
#include "base/TaggedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SavedTableDisplay d;
    ReadTableDisplay(record, d);
    AbortUnlessFlags({d.buttonIndependent, d.buttonStatistics, d.buttonLinkRows, d.buttonEdit, d.buttonInsertRow,
                      d.buttonDeleteRows, d.buttonHost, d.buttonRemoveData, d.buttonSettings, d.linkRows,
                      d.showStatistics, d.statisticsForAll, d.applyToAll, d.showScrollBar, d.outlineThumbDrag,
                      d.replaceMatchingInput});
    ForEachNestedRecord(record, kTableColumnRecordTag, 20, [](TaggedFile& column) {
        SavedTableColumn c;
        ReadTableColumn(column, c, kTableMaxMeasurements);
        if (c.alignment < 0 || c.alignment >= kTableAlignments) std::abort();
        if (c.timeFormat < 0 || c.timeFormat >= kTableTimeFormats) std::abort();
        if (c.cursorSubColumn < 0 || c.cursorSubColumn >= kTableMaxMeasurements) std::abort();
        AbortUnlessFlags({c.showIndependent, c.showSymbol, c.showSourceName, c.showRunName, c.showMeasurementNames,
                          c.showUnits, c.cursorOn});
        for (const NumberFormat& f : c.formats)
            if (f.GetDigits() < 0 || f.GetDigits() > 100) std::abort();
    });
    return 0;
}
