// The Digits display's saved state as plain records: the display-wide settings and one record per
// input, with the tags they are written under. Window-free, so that the reader can be fuzzed on its
// own; the display copies these records to and from its inputs.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "display/DisplayCore.h"

class TaggedFile;

inline constexpr int kDigitsMaxMeasurements = 10;
inline constexpr uint16_t kDigitsInputRecordTag = 1000;
inline constexpr uint16_t kDigitsDecimalsTag = 1015;  // read only: decimals of older records
inline constexpr int kDigitsNotationCount = 7;        // time notations 0 to 6

// Display-wide settings (tags 2 to 6 and 100 to 105).
struct SavedDigitsDisplay : SavedReadoutSettings {
    uint8_t buttonIndependent = 0, buttonStatistics = 0, buttonHost = 0, buttonRemove = 1, buttonProperties = 1;
};

// One input's settings (inside a tag-1000 record).
struct SavedDigitsInput {
    uint8_t statistic[5] = {};  // minimum, maximum, mean, standard deviation, count: at most one set
    uint8_t useDigitFont = 0, showIndependent = 0;
    int32_t timeNotation = 0;
    uint8_t showSymbol = 1, showSource = 1, showRun = 1, showNames = 1, showUnits = 1;
    // Formats: from an older record's decimals when it holds tag 1015 (fixed decimals), else one nested
    // format record per measurement; `formatRead` marks those found.
    bool fromDecimals = false;
    NumberFormat formats[kDigitsMaxMeasurements];
    bool formatRead[kDigitsMaxMeasurements] = {};
};

int WriteDigitsDisplay(TaggedFile& record, const SavedDigitsDisplay& d);
// Reads over `d`; a missing or out-of-range value keeps what is there. `activeFound` tells whether tag
// 105 was read.
void ReadDigitsDisplay(TaggedFile& record, SavedDigitsDisplay& d, bool* activeFound = nullptr);
// Writes the input's tags and a format record for each of the `formatCount` formats (the input's own:
// a copy would not keep everything a format saves); the record's error code.
int WriteDigitsInput(TaggedFile& record, const SavedDigitsInput& in, const NumberFormat* formats, int formatCount);
void ReadDigitsInput(TaggedFile& record, SavedDigitsInput& in);
