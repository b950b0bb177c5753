// The XY graph's saved state as plain records: the graph-wide header and one record per input, with
// the tags they are written under. Window-free, so that the reader can be fuzzed on its own; the
// display copies these records to and from its inputs.
#pragma once
#include <cstdint>

#include "base/WString.h"

class TaggedFile;

inline constexpr int kToolButtonCount = 15;
inline constexpr uint16_t kTagInputRecord = 1000;
inline constexpr uint16_t kTagInputNotes = 1066;

// The header: GraphSettings, the active input's id and the presence of the optional tool-bar buttons.
struct SavedGraphHeader {
    int32_t panelArrangement = 0, layoutMode = 0, axisSharing = 2, addAlongside = 1;
    uint8_t axesAtEdges = 1, titlesAtAxisEnds = 0;
    uint8_t linkGraphs = 1, fastDrawing = 0;
    int32_t pickTolerance = 10;
    uint8_t colourByRun = 1;
    int32_t activeId = 0;
    uint8_t toolButtons[kToolButtonCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// What an input record holds (the stored parts of a PlotInput).
struct SavedInputSettings {
    // Line settings.
    uint8_t flag1 = 0, errorBarsShown = 0, markersShown = 1, valueLabelsShown = 0, linesShown = 1;
    int32_t lineWidth = 1;
    // Examine, second point and tangent.
    uint8_t examineActive = 0;
    double point1X = 0, point1Y = 0;
    uint32_t point1Index = 0;
    uint8_t secondPointActive = 0;
    double point2X = 0, point2Y = 0;
    int32_t deltaMode = 0;
    uint32_t point2Index = 0;
    uint8_t tangentActive = 0;
    uint32_t tangentIndex = 0;
    uint32_t tangentHalfWidth = 1;
    int32_t deltaTextKind = 3;
    uint8_t areaFill = 0;
    // Options.
    uint8_t yTickLabels = 1, yTitleNames = 1, yTitleUnits = 1;
    int32_t timeUnit = 0;
    uint8_t xTickLabels = 1, xTitleName = 1, xTitleUnits = 1, grid = 1, minorGrid = 1, gridCrosses = 0,
            yLabelsHorizontal = 1, notesShown = 0;
    uint8_t legendShown = 1, flag18 = 0;
    uint8_t legendFlags[6] = {0, 1, 1, 0, 1, 0};
    WString title;
    double legendX = 0.9, legendY = 0.1;
    uint8_t growRanges = 1, growByExtending = 1, rangeIncludesOrigin = 0;
    uint8_t toolFlag = 1;
    uint8_t axisLinesFixed = 0, axesLocked = 0, equalScale = 0;
    uint8_t flag16 = 0;
    uint8_t drawFlags[5] = {1, 1, 1, 0, 0};
    // Error bars.
    uint8_t xErrorBars = 0, yErrorBars = 1;
    int32_t xErrorKind = 0, yErrorKind = 0;
    double xMinus = 0, xPlus = 0, yMinus = 0, yPlus = 0;
    // Ranges.
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// Writes the header's fields in their order; the record's error code.
int WriteGraphHeader(TaggedFile& record, const SavedGraphHeader& header);
// Reads the header over `header`: missing tags and values out of their range keep what is there. A
// record that holds anything clears the button presence first, so that missing buttons are absent.
void ReadGraphHeader(TaggedFile& record, SavedGraphHeader& header);

// Writes an input's fields in their order (the notes record is the caller's); the record's error code.
int WriteInputSettings(TaggedFile& record, const SavedInputSettings& in);
// Reads an input record over `in`, with the same rules as the header; deltaMode from its first field.
void ReadInputSettings(TaggedFile& record, SavedInputSettings& in);
