// The Meter display's saved state as plain records: the display-wide settings and one record per input,
// with the tags they are written under. Window-free, so that the reader can be fuzzed on its own; the
// display copies these records to and from its inputs.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "display/DisplayCore.h"

class TaggedFile;

inline constexpr int kMeterSavedMeasurements = 10;
inline constexpr uint16_t kMeterInputRecordTag = 1000;
inline constexpr uint16_t kMeterDigitsTag = 1022;  // read only: digits of records without formats
inline constexpr int kMeterStyleCount = 7;         // dial styles 0 to 6
inline constexpr int kMeterTimeFormatCount = 7;    // time formats 0 to 6

// Display-wide settings (tags 2 to 7 and 100 to 105).
struct SavedMeterDisplay : SavedReadoutSettings {
    uint8_t buttonAutoScale = 1, buttonReadout = 0, buttonStatistics = 0, buttonHost = 0, buttonRemove = 1,
            buttonOptions = 1;
};

// One input's settings (inside a tag-1000 record). Only measurement 1's scale and label are kept.
struct SavedMeterInput {
    uint8_t statistic[4] = {};  // minimum, maximum, mean, standard deviation: at most one set
    uint8_t showSymbol = 1, showSource = 1, showRun = 1, showNames = 0, showUnits = 1, showReadout = 0;
    int32_t timeFormat = 0;
    uint8_t useDigitFont = 0;
    int32_t dialStyle = 2;
    double highEndAngle = 315, lowEndAngle = 225;
    uint8_t showScaleLabels = 1;
    double low = 0, high = 10;  // measurement 1's limits, in the saved style's form
    double labelX = 0.5, labelY = 0.95, readoutX = 0.05, readoutY = 0.95;
    // Formats: from an older record's digits when it holds tag 1022 (notation 1), else one nested format
    // record per measurement; `formatRead` marks those found.
    bool fromDigits = false;
    NumberFormat formats[kMeterSavedMeasurements];
    bool formatRead[kMeterSavedMeasurements] = {};
};

int WriteMeterDisplay(TaggedFile& record, const SavedMeterDisplay& d);
// Reads over `d`; a missing or out-of-range value keeps what is there. `activeFound` tells whether tag
// 105 was read.
void ReadMeterDisplay(TaggedFile& record, SavedMeterDisplay& d, bool* activeFound = nullptr);
// Writes the input's tags and a format record for each of the `formatCount` formats.
int WriteMeterInput(TaggedFile& record, const SavedMeterInput& in, const NumberFormat* formats, int formatCount);
// Reads over `in`: styles and time formats outside their ranges, non-finite angles, limits or positions
// are ignored; positions are kept inside the cell (0..1); equal limits are moved 0.01 apart.
void ReadMeterInput(TaggedFile& record, SavedMeterInput& in);
