// Tags and order of the Table display's saved state, and the checks its reader applies: the record
// comes from a file, so a value outside its range is treated as missing, never applied.
#include "TableSavedState.h"

#include <algorithm>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteTableDisplay(TaggedFile& r, const SavedTableDisplay& d) {
    WriteSavedFlags(r, 2, {d.buttonIndependent, d.buttonStatistics, d.buttonLinkRows, d.buttonEdit, d.buttonInsertRow});
    r.WriteBool(108, d.buttonDeleteRows);
    WriteSavedFlags(r, 7, {d.buttonHost, d.buttonRemoveData, d.buttonSettings});
    WriteSavedFlags(
        r, 100, {d.linkRows, d.showStatistics, d.statisticsForAll, d.applyToAll, d.showScrollBar, d.outlineThumbDrag});
    r.WriteBool(107, d.replaceMatchingInput);
    r.WriteInt(106, d.currentId);
    return r.GetError();
}

void ReadTableDisplay(TaggedFile& r, SavedTableDisplay& d, bool* currentFound) {
    ReadSavedFlags(r, 2,
                   {&d.buttonIndependent, &d.buttonStatistics, &d.buttonLinkRows, &d.buttonEdit, &d.buttonInsertRow});
    ReadSavedFlag(r, 108, d.buttonDeleteRows);
    ReadSavedFlags(r, 7, {&d.buttonHost, &d.buttonRemoveData, &d.buttonSettings});
    ReadSavedFlags(
        r, 100,
        {&d.linkRows, &d.showStatistics, &d.statisticsForAll, &d.applyToAll, &d.showScrollBar, &d.outlineThumbDrag});
    ReadSavedFlag(r, 107, d.replaceMatchingInput);
    int32_t current = 0;
    const bool found = r.ReadInt(106, &current) == 0;
    if (found) d.currentId = current;
    if (currentFound) *currentFound = found;
    ClearSoftReadError(r);
}

int WriteTableColumn(TaggedFile& r, const SavedTableColumn& c, const NumberFormat* formats, int formatCount) {
    WriteSavedFlags(r, 1001, c.statistics);
    r.WriteInt(1006, c.alignment);
    r.WriteBool(1007, c.showIndependent);
    r.WriteInt(1019, c.timeFormat);
    WriteSavedFlags(r, 1010,
                    {c.showSymbol, c.showSourceName, c.showRunName, c.showMeasurementNames, c.showUnits, c.cursorOn});
    r.WriteHandle(1016, c.cursorRow);
    r.WriteInt(1017, c.cursorSubColumn);
    r.WriteHandle(1018, c.firstVisibleRow);
    r.WriteBool(1003, true);  // a second field of this tag, kept for older readers
    WriteSavedFormats(r, formats, formatCount);
    return r.GetError();
}

void ReadTableColumn(TaggedFile& r, SavedTableColumn& c, int measurementCount) {
    // -1 (or anything that is not a count of digits) leaves a format to its own record.
    double decimals[kTableMaxMeasurements];
    std::fill(std::begin(decimals), std::end(decimals), -1.0);
    ReadSavedDecimals(r, kTableDecimalsTag, decimals);
    ReadSavedFlags(r, 1001, c.statistics);
    ReadSavedInt(r, 1006, c.alignment, 0, kTableAlignments - 1);
    ReadSavedFlag(r, 1007, c.showIndependent);
    ReadSavedInt(r, 1019, c.timeFormat, 0, kTableTimeFormats - 1);
    ReadSavedFlags(
        r, 1010,
        {&c.showSymbol, &c.showSourceName, &c.showRunName, &c.showMeasurementNames, &c.showUnits, &c.cursorOn});
    ReadSavedRow(r, 1016, c.cursorRow);
    ReadSavedInt(r, 1017, c.cursorSubColumn, 0, kTableMaxMeasurements - 1);
    ReadSavedRow(r, 1018, c.firstVisibleRow);
    ClearSoftReadError(r);
    ReadSavedFormats(r, decimals, c.formats, c.formatRead, std::clamp(measurementCount, 0, kTableMaxMeasurements));
}
