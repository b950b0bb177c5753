// Tags and order of the Table display's saved state, and the checks its reader applies: the record
// comes from a file, so a value outside its range is treated as missing, never applied.
#include "TableSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteTableDisplay(TaggedFile& r, const SavedTableDisplay& d) {
    r.WriteBool(2, d.buttonIndependent);
    r.WriteBool(3, d.buttonStatistics);
    r.WriteBool(4, d.buttonLinkRows);
    r.WriteBool(5, d.buttonEdit);
    r.WriteBool(6, d.buttonInsertRow);
    r.WriteBool(108, d.buttonDeleteRows);
    r.WriteBool(7, d.buttonHost);
    r.WriteBool(8, d.buttonRemoveData);
    r.WriteBool(9, d.buttonSettings);
    r.WriteBool(100, d.linkRows);
    r.WriteBool(101, d.showStatistics);
    r.WriteBool(102, d.statisticsForAll);
    r.WriteBool(103, d.applyToAll);
    r.WriteBool(104, d.showScrollBar);
    r.WriteBool(105, d.outlineThumbDrag);
    r.WriteBool(107, d.replaceMatchingInput);
    r.WriteInt(106, d.currentId);
    return r.GetError();
}

void ReadTableDisplay(TaggedFile& r, SavedTableDisplay& d, bool* currentFound) {
    ReadSavedFlag(r, 2, d.buttonIndependent);
    ReadSavedFlag(r, 3, d.buttonStatistics);
    ReadSavedFlag(r, 4, d.buttonLinkRows);
    ReadSavedFlag(r, 5, d.buttonEdit);
    ReadSavedFlag(r, 6, d.buttonInsertRow);
    ReadSavedFlag(r, 108, d.buttonDeleteRows);
    ReadSavedFlag(r, 7, d.buttonHost);
    ReadSavedFlag(r, 8, d.buttonRemoveData);
    ReadSavedFlag(r, 9, d.buttonSettings);
    ReadSavedFlag(r, 100, d.linkRows);
    ReadSavedFlag(r, 101, d.showStatistics);
    ReadSavedFlag(r, 102, d.statisticsForAll);
    ReadSavedFlag(r, 103, d.applyToAll);
    ReadSavedFlag(r, 104, d.showScrollBar);
    ReadSavedFlag(r, 105, d.outlineThumbDrag);
    ReadSavedFlag(r, 107, d.replaceMatchingInput);
    int32_t current = 0;
    const bool found = r.ReadInt(106, &current) == 0;
    if (found) d.currentId = current;
    if (currentFound) *currentFound = found;
    ClearSoftReadError(r);
}

int WriteTableColumn(TaggedFile& r, const SavedTableColumn& c, const NumberFormat* formats, int formatCount) {
    for (int i = 0; i < 5; ++i) r.WriteBool(uint16_t(1001 + i), c.statistics[i]);
    r.WriteInt(1006, c.alignment);
    r.WriteBool(1007, c.showIndependent);
    r.WriteInt(1019, c.timeFormat);
    r.WriteBool(1010, c.showSymbol);
    r.WriteBool(1011, c.showSourceName);
    r.WriteBool(1012, c.showRunName);
    r.WriteBool(1013, c.showMeasurementNames);
    r.WriteBool(1014, c.showUnits);
    r.WriteBool(1015, c.cursorOn);
    r.WriteHandle(1016, c.cursorRow);
    r.WriteInt(1017, c.cursorSubColumn);
    r.WriteHandle(1018, c.firstVisibleRow);
    r.WriteBool(1003, true);  // a second field of this tag, kept for older readers
    for (int i = 0; formats && i < formatCount && i < kTableMaxMeasurements; ++i) formats[i].Save(r);
    return r.GetError();
}

void ReadTableColumn(TaggedFile& r, SavedTableColumn& c, int measurementCount) {
    const int count = std::clamp(measurementCount, 0, kTableMaxMeasurements);
    double decimals[kTableMaxMeasurements];
    std::fill(std::begin(decimals), std::end(decimals), -1.0);
    double stored[kTableMaxMeasurements] = {};
    if (ReadSavedDoubles(r, kTableDecimalsTag, stored, kTableMaxMeasurements))
        std::copy(std::begin(stored), std::end(stored), decimals);
    ClearSoftReadError(r);
    for (int i = 0; i < 5; ++i) ReadSavedFlag(r, uint16_t(1001 + i), c.statistics[i]);
    ReadSavedInt(r, 1006, c.alignment, 0, kTableAlignments - 1);
    ReadSavedFlag(r, 1007, c.showIndependent);
    ReadSavedInt(r, 1019, c.timeFormat, 0, kTableTimeFormats - 1);
    ReadSavedFlag(r, 1010, c.showSymbol);
    ReadSavedFlag(r, 1011, c.showSourceName);
    ReadSavedFlag(r, 1012, c.showRunName);
    ReadSavedFlag(r, 1013, c.showMeasurementNames);
    ReadSavedFlag(r, 1014, c.showUnits);
    ReadSavedFlag(r, 1015, c.cursorOn);
    ReadSavedRow(r, 1016, c.cursorRow);
    ReadSavedInt(r, 1017, c.cursorSubColumn, 0, kTableMaxMeasurements - 1);
    ReadSavedRow(r, 1018, c.firstVisibleRow);
    ClearSoftReadError(r);
    for (int i = 0; i < count; ++i) {
        const double d = decimals[i];
        // -1 (or anything that is not a count of digits) leaves the format to its own record.
        if (std::isfinite(d) && d >= 0) {
            c.formats[i].SetNotation(NotationFixed);
            c.formats[i].SetDigits(int(std::fmin(d, 100.0)));
            c.formatRead[i] = true;
        } else {
            c.formatRead[i] = c.formats[i].Load(r, i + 1) == 0;
            ClearSoftReadError(r);
        }
    }
}
