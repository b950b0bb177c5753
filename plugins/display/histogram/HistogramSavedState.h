// The histogram's saved state as plain records: the display-wide fields and one record per input, with
// the tags they are written under. Window-free, so that the reader can be fuzzed on its own; the display
// copies these records to and from its inputs.
#pragma once
#include <cstdint>

#include "base/WString.h"

class TaggedFile;

inline constexpr int kHistogramButtonCount = 11;
inline constexpr uint16_t kTagHistogramInput = 1000;
inline constexpr uint16_t kTagHistogramNotes = 1052;

// The display fields. The button presence follows tags 11 to 21 (keys 1, 2, 3, 4, 5, 6, 8, the host's
// button, 11, 12 and 9).
struct SavedHistogramDisplay {
    int32_t paneArrangement = 0, singlePane = 0, overlayMode = 1, keepAllRuns = 1;
    uint8_t linkAxes = 0, quickRedraw = 0;
    int32_t reserved = 10;
    uint8_t useRunColours = 1;
    int32_t activePosition = -1;
    uint8_t buttons[kHistogramButtonCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// What an input record holds (the stored parts of an input; the notes record is the caller's).
struct SavedHistogramInput {
    uint8_t sideBySide = 0, stacked = 1, overlapped = 0;
    uint8_t toolActive = 0;
    double x1 = 0, y1 = 0;
    uint8_t secondPointSet = 0;
    double x2 = 0, y2 = 0;
    int32_t toolKind = 0, deltaLabelKind = 3;
    // Tags 1008 to 1026 in their order: yTickLabels, yName, yUnit, xTickLabels, xNames, xUnit, grid,
    // binLines, dottedGrid, horizontalYLabels, notesShown, legendShown, the spare flag, legendTitle,
    // legendFilled, legendFramed, legendSource, legendRun, legendUnit.
    uint8_t flags[19] = {1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0};
    WString title;
    double legendRight = 0.9, legendTop = 0.1;
    uint8_t followData = 1, growAxes = 1, lockAxisLines = 0, lockScales = 0;
    uint8_t autoOrigin = 1, wholeNumberBins = 0;
    double binOrigin = 0, binWidth = 1;
    double xMin = 0, xMax = 10, yMin = 0, yMax = 10;
    uint8_t spareToggle = 0;
};

// Writes the display fields in their order; the record's error code.
int WriteHistogramDisplay(TaggedFile& record, const SavedHistogramDisplay& fields);
// Reads the display fields over `fields`: missing tags and values out of their range keep what is there.
void ReadHistogramDisplay(TaggedFile& record, SavedHistogramDisplay& fields);

// Writes an input's fields in their order (the notes record follows, the caller's); the record's error.
int WriteHistogramInput(TaggedFile& record, const SavedHistogramInput& in);
// Reads an input record over `in` with the same rules; a width must be finite and positive, the legend
// fractions are held to 0..1.
void ReadHistogramInput(TaggedFile& record, SavedHistogramInput& in);
