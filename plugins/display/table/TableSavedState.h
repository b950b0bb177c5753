// The Table display's saved state as plain records: the display options and one record per column,
// with the tags they are written under. Window-free, so that the reader can be fuzzed on its own; the
// display copies these records to and from its columns.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"

class TaggedFile;

inline constexpr int kTableMaxMeasurements = 10;
inline constexpr uint16_t kTableColumnRecordTag = 1000;
inline constexpr uint16_t kTableDecimalsTag = 1009;  // read only: decimals of older records
inline constexpr int kTableAlignments = 4;           // left, decimal point, centred, right
inline constexpr int kTableTimeFormats = 8;          // display kinds 0 to 7

// The display options (tags 2 to 9, 100 to 108) and the current column.
struct SavedTableDisplay {
    uint8_t buttonIndependent = 1, buttonStatistics = 1, buttonLinkRows = 1, buttonEdit = 1, buttonInsertRow = 1;
    uint8_t buttonDeleteRows = 1, buttonHost = 1, buttonRemoveData = 1, buttonSettings = 1;
    uint8_t linkRows = 1, showStatistics = 0, statisticsForAll = 1, applyToAll = 1, showScrollBar = 1;
    uint8_t outlineThumbDrag = 0, replaceMatchingInput = 0;
    int32_t currentId = 0;
};

// One column's settings and place (inside a tag-1000 record).
struct SavedTableColumn {
    uint8_t statistics[5] = {1, 1, 1, 0, 0};  // minimum, maximum, mean, standard deviation, count rows
    int32_t alignment = 1;
    uint8_t showIndependent = 1;
    int32_t timeFormat = 0;
    uint8_t showSymbol = 1, showSourceName = 1, showRunName = 1, showMeasurementNames = 1, showUnits = 1;
    uint8_t cursorOn = 0;
    uint32_t cursorRow = 0;
    int32_t cursorSubColumn = 0;
    uint32_t firstVisibleRow = 0;
    // Formats read: from an older record's decimals (fixed notation) or the nested format records.
    NumberFormat formats[kTableMaxMeasurements];
    bool formatRead[kTableMaxMeasurements] = {};
};

int WriteTableDisplay(TaggedFile& record, const SavedTableDisplay& d);
// Reads over `d`; a missing value keeps what is there. `currentFound` tells whether tag 106 was read.
void ReadTableDisplay(TaggedFile& record, SavedTableDisplay& d, bool* currentFound = nullptr);
// Writes the column's tags and a format record for each of the `formatCount` formats (the column's
// own); the record's error code.
int WriteTableColumn(TaggedFile& record, const SavedTableColumn& c, const NumberFormat* formats, int formatCount);
// Reads over `c` the formats of the first `measurementCount` measurements too; alignments, time formats
// and sub-columns out of their ranges are treated as missing.
void ReadTableColumn(TaggedFile& record, SavedTableColumn& c, int measurementCount);
