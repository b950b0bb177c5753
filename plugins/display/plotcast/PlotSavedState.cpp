// Tags and order of the XY graph's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "PlotSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint32_t kEmptyRecordLength = 5;

// Tags 11 to 25 follow the buttons' keys (1 to 14, the host's curve-fit button after key 8, its data
// button after key 11); the presence bytes follow the order of the bar. The presence index of a tag:
int PresenceOfTag(uint16_t tag) { return tag < 16 ? tag - 11 : tag == 25 ? 5 : tag - 10; }

void GetHandle(TaggedFile& r, uint16_t tag, uint32_t& to) {
    uint32_t v = 0;
    if (r.ReadHandle(tag, &v) == 0) to = v;
}
}  // namespace

int WriteGraphHeader(TaggedFile& r, const SavedGraphHeader& h) {
    r.WriteInt(2, h.panelArrangement);
    r.WriteInt(3, h.layoutMode);
    r.WriteInt(4, h.axisSharing);
    r.WriteInt(5, h.addAlongside);
    r.WriteBool(1069, h.axesAtEdges);
    r.WriteBool(1070, h.titlesAtAxisEnds);
    r.WriteBool(6, h.linkGraphs);
    r.WriteBool(7, h.fastDrawing);
    r.WriteInt(8, h.pickTolerance);
    r.WriteBool(9, h.colourByRun);
    r.WriteInt(10, h.activeId);
    for (uint16_t tag = 11; tag <= 25; ++tag) r.WriteBool(tag, h.toolButtons[PresenceOfTag(tag)]);
    return r.GetError();
}

void ReadGraphHeader(TaggedFile& r, SavedGraphHeader& h) {
    if (r.GetTotalLength() > kEmptyRecordLength)
        for (uint8_t& b : h.toolButtons) b = 0;
    ReadSavedInt(r, 2, h.panelArrangement, 0, 2);
    ReadSavedInt(r, 3, h.layoutMode, 0, 2);
    ReadSavedInt(r, 4, h.axisSharing, 0, 2);
    ReadSavedInt(r, 5, h.addAlongside, 0, 1);
    ReadSavedFlag(r, 1069, h.axesAtEdges);
    ReadSavedFlag(r, 1070, h.titlesAtAxisEnds);
    ReadSavedFlag(r, 6, h.linkGraphs);
    ReadSavedFlag(r, 7, h.fastDrawing);
    ReadSavedInt(r, 8, h.pickTolerance, 0, 0x7FFFFFFF);
    ReadSavedFlag(r, 9, h.colourByRun);
    ReadSavedInt(r, 10, h.activeId, INT32_MIN, 0x7FFFFFFF);
    for (uint16_t tag = 11; tag <= 25; ++tag) ReadSavedFlag(r, tag, h.toolButtons[PresenceOfTag(tag)]);
    ClearSoftReadError(r);
}

int WriteInputSettings(TaggedFile& r, const SavedInputSettings& s) {
    r.WriteBool(1001, s.flag1);
    r.WriteBool(1002, s.errorBarsShown);
    r.WriteBool(1003, s.markersShown);
    r.WriteBool(1004, s.valueLabelsShown);
    r.WriteBool(1005, s.linesShown);
    r.WriteInt(1056, s.lineWidth);
    r.WriteBool(1006, s.examineActive);
    r.WriteDouble(1057, s.point1X);
    r.WriteDouble(1058, s.point1Y);
    r.WriteHandle(1059, s.point1Index);
    r.WriteBool(1007, s.secondPointActive);
    r.WriteDouble(1060, s.point2X);
    r.WriteDouble(1061, s.point2Y);
    r.WriteInt(1009, s.deltaMode);
    r.WriteHandle(1062, s.point2Index);
    r.WriteBool(1008, s.tangentActive);
    r.WriteHandle(1063, s.tangentIndex);
    r.WriteHandle(1064, s.tangentHalfWidth);
    r.WriteInt(1009, s.deltaMode);
    r.WriteInt(1010, s.deltaTextKind);
    r.WriteBool(1065, s.areaFill);
    r.WriteBool(1011, s.yTickLabels);
    r.WriteBool(1012, s.yTitleNames);
    r.WriteBool(1013, s.yTitleUnits);
    r.WriteInt(1067, s.timeUnit);
    const uint8_t opts[] = {s.xTickLabels, s.xTitleName,  s.xTitleUnits,       s.grid,
                            s.minorGrid,   s.gridCrosses, s.yLabelsHorizontal, s.notesShown};
    for (int i = 0; i < 8; ++i) r.WriteBool(uint16_t(1014 + i), opts[i]);
    r.WriteBool(1022, s.legendShown);
    r.WriteBool(1023, s.flag18);
    for (int i = 0; i < 6; ++i) r.WriteBool(uint16_t(1024 + i), s.legendFlags[i]);
    r.WriteString(1030, s.title);
    r.WriteDouble(1031, s.legendX);
    r.WriteDouble(1032, s.legendY);
    r.WriteBool(1033, s.growRanges);
    r.WriteBool(1034, s.growByExtending);
    r.WriteBool(1071, s.rangeIncludesOrigin);
    r.WriteBool(1068, s.toolFlag);
    r.WriteBool(1035, s.axisLinesFixed);
    r.WriteBool(1036, s.axesLocked);
    r.WriteBool(1037, s.equalScale);
    r.WriteBool(1038, s.flag16);
    for (int i = 0; i < 5; ++i) r.WriteBool(uint16_t(1039 + i), s.drawFlags[i]);
    r.WriteBool(1044, s.xErrorBars);
    r.WriteBool(1045, s.yErrorBars);
    r.WriteInt(1046, s.xErrorKind);
    r.WriteInt(1047, s.yErrorKind);
    r.WriteDouble(1048, s.xMinus);
    r.WriteDouble(1049, s.xPlus);
    r.WriteDouble(1050, s.yMinus);
    r.WriteDouble(1051, s.yPlus);
    r.WriteDouble(1052, s.xMin);
    r.WriteDouble(1053, s.xMax);
    r.WriteDouble(1054, s.yMin);
    r.WriteDouble(1055, s.yMax);
    return r.GetError();
}

void ReadInputSettings(TaggedFile& r, SavedInputSettings& s) {
    ReadSavedFlag(r, 1001, s.flag1);
    ReadSavedFlag(r, 1002, s.errorBarsShown);
    ReadSavedFlag(r, 1003, s.markersShown);
    ReadSavedFlag(r, 1004, s.valueLabelsShown);
    ReadSavedFlag(r, 1005, s.linesShown);
    int32_t width = 0;
    if (r.ReadInt(1056, &width) == 0) s.lineWidth = width < 1 ? 1 : width > 3 ? 3 : width;
    ReadSavedFlag(r, 1006, s.examineActive);
    ReadSavedFinite(r, 1057, s.point1X);
    ReadSavedFinite(r, 1058, s.point1Y);
    GetHandle(r, 1059, s.point1Index);
    ReadSavedFlag(r, 1007, s.secondPointActive);
    ReadSavedFinite(r, 1060, s.point2X);
    ReadSavedFinite(r, 1061, s.point2Y);
    ReadSavedInt(r, 1009, s.deltaMode, 0, 1);
    GetHandle(r, 1062, s.point2Index);
    ReadSavedFlag(r, 1008, s.tangentActive);
    GetHandle(r, 1063, s.tangentIndex);
    GetHandle(r, 1064, s.tangentHalfWidth);
    ReadSavedInt(r, 1010, s.deltaTextKind, 0, 3);
    ReadSavedFlag(r, 1065, s.areaFill);
    ReadSavedFlag(r, 1011, s.yTickLabels);
    ReadSavedFlag(r, 1012, s.yTitleNames);
    ReadSavedFlag(r, 1013, s.yTitleUnits);
    ReadSavedInt(r, 1067, s.timeUnit, 0, 7);
    uint8_t* opts[] = {&s.xTickLabels, &s.xTitleName,  &s.xTitleUnits,       &s.grid,
                       &s.minorGrid,   &s.gridCrosses, &s.yLabelsHorizontal, &s.notesShown};
    for (int i = 0; i < 8; ++i) ReadSavedFlag(r, uint16_t(1014 + i), *opts[i]);
    ReadSavedFlag(r, 1022, s.legendShown);
    ReadSavedFlag(r, 1023, s.flag18);
    for (int i = 0; i < 6; ++i) ReadSavedFlag(r, uint16_t(1024 + i), s.legendFlags[i]);
    WString title;
    if (r.ReadString(1030, title) == 0) s.title = title;
    ReadSavedFinite(r, 1031, s.legendX);
    ReadSavedFinite(r, 1032, s.legendY);
    ReadSavedFlag(r, 1033, s.growRanges);
    ReadSavedFlag(r, 1034, s.growByExtending);
    ReadSavedFlag(r, 1071, s.rangeIncludesOrigin);
    ReadSavedFlag(r, 1068, s.toolFlag);
    ReadSavedFlag(r, 1035, s.axisLinesFixed);
    ReadSavedFlag(r, 1036, s.axesLocked);
    ReadSavedFlag(r, 1037, s.equalScale);
    ReadSavedFlag(r, 1038, s.flag16);
    for (int i = 0; i < 5; ++i) ReadSavedFlag(r, uint16_t(1039 + i), s.drawFlags[i]);
    ReadSavedFlag(r, 1044, s.xErrorBars);
    ReadSavedFlag(r, 1045, s.yErrorBars);
    ReadSavedInt(r, 1046, s.xErrorKind, 0, 2);
    ReadSavedInt(r, 1047, s.yErrorKind, 0, 2);
    ReadSavedFinite(r, 1048, s.xMinus);
    ReadSavedFinite(r, 1049, s.xPlus);
    ReadSavedFinite(r, 1050, s.yMinus);
    ReadSavedFinite(r, 1051, s.yPlus);
    ReadSavedFinite(r, 1052, s.xMin);
    ReadSavedFinite(r, 1053, s.xMax);
    ReadSavedFinite(r, 1054, s.yMin);
    ReadSavedFinite(r, 1055, s.yMax);
    ClearSoftReadError(r);
}
