// Tags and order of the XY graph's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "PlotSavedState.h"

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint32_t kEmptyRecordLength = 5;

// Tags 11 to 25 follow the buttons' keys (1 to 14, the host's curve-fit button after key 8, its data
// button after key 11); the presence bytes follow the order of the bar. The presence index of a tag:
int PresenceOfTag(uint16_t tag) { return tag < 16 ? tag - 11 : tag == 25 ? 5 : tag - 10; }
}  // namespace

int WriteGraphHeader(TaggedFile& r, const SavedGraphHeader& h) {
    WriteSavedFields(r, {{2, h.panelArrangement},
                         {3, h.layoutMode},
                         {4, h.axisSharing},
                         {5, h.addAlongside},
                         {1069, h.axesAtEdges},
                         {1070, h.titlesAtAxisEnds},
                         {6, h.linkGraphs},
                         {7, h.fastDrawing},
                         {8, h.pickTolerance},
                         {9, h.colourByRun},
                         {10, h.activeId}});
    for (uint16_t tag = 11; tag <= 25; ++tag) r.WriteBool(tag, h.toolButtons[PresenceOfTag(tag)]);
    return r.GetError();
}

void ReadGraphHeader(TaggedFile& r, SavedGraphHeader& h) {
    if (r.GetTotalLength() > kEmptyRecordLength)
        for (uint8_t& b : h.toolButtons) b = 0;
    ReadSavedFields(r, {{2, &h.panelArrangement, 0, 2},
                        {3, &h.layoutMode, 0, 2},
                        {4, &h.axisSharing, 0, 2},
                        {5, &h.addAlongside, 0, 1},
                        {1069, &h.axesAtEdges},
                        {1070, &h.titlesAtAxisEnds},
                        {6, &h.linkGraphs},
                        {7, &h.fastDrawing},
                        {8, &h.pickTolerance, 0, INT32_MAX},
                        {9, &h.colourByRun},
                        {10, &h.activeId}});
    for (uint16_t tag = 11; tag <= 25; ++tag) ReadSavedFlag(r, tag, h.toolButtons[PresenceOfTag(tag)]);
    ClearSoftReadError(r);
}

int WriteInputSettings(TaggedFile& r, const SavedInputSettings& s) {
    WriteSavedFields(
        r, {{1001, s.flag1},        {1002, s.errorBarsShown},   {1003, s.markersShown},      {1004, s.valueLabelsShown},
            {1005, s.linesShown},   {1056, s.lineWidth},        {1006, s.examineActive},     {1057, s.point1X},
            {1058, s.point1Y},      {1059, s.point1Index},      {1007, s.secondPointActive}, {1060, s.point2X},
            {1061, s.point2Y},      {1009, s.deltaMode},        {1062, s.point2Index},       {1008, s.tangentActive},
            {1063, s.tangentIndex}, {1064, s.tangentHalfWidth}, {1009, s.deltaMode},         {1010, s.deltaTextKind},
            {1065, s.areaFill},     {1011, s.yTickLabels},      {1012, s.yTitleNames},       {1013, s.yTitleUnits},
            {1067, s.timeUnit}});
    WriteSavedFlags(r, 1014,
                    {s.xTickLabels, s.xTitleName, s.xTitleUnits, s.grid, s.minorGrid, s.gridCrosses,
                     s.yLabelsHorizontal, s.notesShown, s.legendShown, s.flag18});
    WriteSavedFlags(r, 1024, s.legendFlags);
    r.WriteString(1030, s.title);
    WriteSavedFields(r, {{1031, s.legendX},
                         {1032, s.legendY},
                         {1033, s.growRanges},
                         {1034, s.growByExtending},
                         {1071, s.rangeIncludesOrigin},
                         {1068, s.toolFlag},
                         {1035, s.axisLinesFixed},
                         {1036, s.axesLocked},
                         {1037, s.equalScale},
                         {1038, s.flag16}});
    WriteSavedFlags(r, 1039, s.drawFlags);
    WriteSavedFields(r, {{1044, s.xErrorBars}, {1045, s.yErrorBars}, {1046, s.xErrorKind}, {1047, s.yErrorKind}});
    WriteSavedDoubles(r, 1048, {s.xMinus, s.xPlus, s.yMinus, s.yPlus, s.xMin, s.xMax, s.yMin, s.yMax});
    return r.GetError();
}

void ReadInputSettings(TaggedFile& r, SavedInputSettings& s) {
    ReadSavedFlags(r, 1001, {&s.flag1, &s.errorBarsShown, &s.markersShown, &s.valueLabelsShown, &s.linesShown});
    ReadSavedLineWidth(r, 1056, s.lineWidth);
    ReadSavedFields(r, {{1006, &s.examineActive},
                        {1057, &s.point1X},
                        {1058, &s.point1Y},
                        {1059, &s.point1Index},
                        {1007, &s.secondPointActive},
                        {1060, &s.point2X},
                        {1061, &s.point2Y},
                        {1009, &s.deltaMode, 0, 1},
                        {1062, &s.point2Index},
                        {1008, &s.tangentActive},
                        {1063, &s.tangentIndex},
                        {1064, &s.tangentHalfWidth},
                        {1010, &s.deltaTextKind, 0, 3},
                        {1065, &s.areaFill},
                        {1011, &s.yTickLabels},
                        {1012, &s.yTitleNames},
                        {1013, &s.yTitleUnits},
                        {1067, &s.timeUnit, 0, 7}});
    ReadSavedFlags(r, 1014,
                   {&s.xTickLabels, &s.xTitleName, &s.xTitleUnits, &s.grid, &s.minorGrid, &s.gridCrosses,
                    &s.yLabelsHorizontal, &s.notesShown, &s.legendShown, &s.flag18});
    ReadSavedFlags(r, 1024, s.legendFlags);
    WString title;
    if (r.ReadString(1030, title) == 0) s.title = title;
    ReadSavedFields(r, {{1031, &s.legendX},
                        {1032, &s.legendY},
                        {1033, &s.growRanges},
                        {1034, &s.growByExtending},
                        {1071, &s.rangeIncludesOrigin},
                        {1068, &s.toolFlag},
                        {1035, &s.axisLinesFixed},
                        {1036, &s.axesLocked},
                        {1037, &s.equalScale},
                        {1038, &s.flag16}});
    ReadSavedFlags(r, 1039, s.drawFlags);
    ReadSavedFields(
        r, {{1044, &s.xErrorBars}, {1045, &s.yErrorBars}, {1046, &s.xErrorKind, 0, 2}, {1047, &s.yErrorKind, 0, 2}});
    ReadSavedFinites(r, 1048, {&s.xMinus, &s.xPlus, &s.yMinus, &s.yPlus, &s.xMin, &s.xMax, &s.yMin, &s.yMax});
    ClearSoftReadError(r);
}
