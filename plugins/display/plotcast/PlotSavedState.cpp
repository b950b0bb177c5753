// Tags and order of the XY graph's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "PlotSavedState.h"

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// Turns the plain records of PlotSavedState.h into tagged fields and back, one writer and one
// reader for the graph header and the same pair for an input. Both sides name each field by its
// tag number, so a tag must mean the same field and type in the two functions of a pair. Writers
// hand back the record's error code; readers return nothing and change the record they are given
// in place, so its values on entry serve as the defaults. The limits of the enumerated fields are
// stated in the readers alone.
constexpr uint32_t kEmptyRecordLength = 5;

// Tags 11 to 25 follow the buttons' keys (1 to 14, the host's curve-fit button after key 8, its data
// button after key 11); the presence bytes follow the order of the bar. The presence index of a tag:
int PresenceOfTag(uint16_t tag) { return tag < 16 ? tag - 11 : tag == 25 ? 5 : tag - 10; }
}  // namespace

// Stores the graph-wide fields first and the tool-button flags after them. ReadGraphHeader asks
// for the tags in this same sequence, with 1069 and 1070 between 5 and 6, so a new field belongs
// at the same place in both lists.
int WriteGraphHeader(TaggedFile& r, const SavedGraphHeader& h) {
    WriteSavedFields(r, {SavedOut(2, h.panelArrangement), SavedOut(3, h.layoutMode), SavedOut(4, h.axisSharing),
                         SavedOut(5, h.addAlongside), SavedOut(1069, h.axesAtEdges), SavedOut(1070, h.titlesAtAxisEnds),
                         SavedOut(6, h.linkGraphs), SavedOut(7, h.fastDrawing), SavedOut(8, h.pickTolerance),
                         SavedOut(9, h.colourByRun), SavedOut(10, h.activeId)});
    // PresenceOfTag sends tags 11 to 15 to indices 0 to 4, tag 25 to 5 and tags 16 to 24 to 6 to
    // 14, so each of the 15 flags is written exactly once. The reader uses the same mapping;
    // changing it would move the flags of files already saved.
    for (uint16_t tag = 11; tag <= 25; ++tag) r.WriteBool(tag, h.toolButtons[PresenceOfTag(tag)]);
    return r.GetError();
}

void ReadGraphHeader(TaggedFile& r, SavedGraphHeader& h) {
    // Must run before the flags are read below, or it would wipe them. A record no longer than
    // kEmptyRecordLength skips it and keeps the caller's flags, which are all 1 in a fresh
    // SavedGraphHeader.
    if (r.GetTotalLength() > kEmptyRecordLength)
        for (uint8_t& b : h.toolButtons) b = 0;
    ReadSavedFields(
        r, {SavedIn(2, &h.panelArrangement, 0, 2), SavedIn(3, &h.layoutMode, 0, 2), SavedIn(4, &h.axisSharing, 0, 2),
            SavedIn(5, &h.addAlongside, 0, 1), SavedIn(1069, &h.axesAtEdges), SavedIn(1070, &h.titlesAtAxisEnds),
            SavedIn(6, &h.linkGraphs), SavedIn(7, &h.fastDrawing), SavedIn(8, &h.pickTolerance, 0, INT32_MAX),
            SavedIn(9, &h.colourByRun), SavedIn(10, &h.activeId)});
    for (uint16_t tag = 11; tag <= 25; ++tag) ReadSavedFlag(r, tag, h.toolButtons[PresenceOfTag(tag)]);
    ClearSoftReadError(r);
}

int WriteInputSettings(TaggedFile& r, const SavedInputSettings& s) {
    // Consecutive tags are taken from the first one given: five flags here use 1001 to 1005, and
    // 1006 is the next field. The groups below are packed just as tightly, so one more flag in a
    // group would run into a tag already in use; a new field needs a number of its own, as 1071
    // has.
    WriteSavedFlags(r, 1001, {s.flag1, s.errorBarsShown, s.markersShown, s.valueLabelsShown, s.linesShown});
    // The line width, the examine point, the second point and the tangent.
    WriteSavedFields(r, {SavedOut(1056, s.lineWidth), SavedOut(1006, s.examineActive), SavedOut(1057, s.point1X),
                         SavedOut(1058, s.point1Y), SavedOut(1059, s.point1Index), SavedOut(1007, s.secondPointActive),
                         SavedOut(1060, s.point2X), SavedOut(1061, s.point2Y), SavedOut(1009, s.deltaMode),
                         SavedOut(1062, s.point2Index)});
    // deltaMode goes out under 1009 a second time, with the same value as in the list above. The
    // reader asks for 1009 once, at the place of the first.
    WriteSavedFields(
        r, {SavedOut(1008, s.tangentActive), SavedOut(1063, s.tangentIndex), SavedOut(1064, s.tangentHalfWidth),
            SavedOut(1009, s.deltaMode), SavedOut(1010, s.deltaTextKind), SavedOut(1065, s.areaFill)});
    WriteSavedFlags(r, 1011, {s.yTickLabels, s.yTitleNames, s.yTitleUnits});
    r.WriteInt(1067, s.timeUnit);
    WriteSavedFlags(r, 1014,
                    {s.xTickLabels, s.xTitleName, s.xTitleUnits, s.grid, s.minorGrid, s.gridCrosses,
                     s.yLabelsHorizontal, s.notesShown, s.legendShown, s.flag18});
    WriteSavedFlags(r, 1024, s.legendFlags);
    r.WriteString(1030, s.title);
    WriteSavedFields(r, {SavedOut(1031, s.legendX), SavedOut(1032, s.legendY), SavedOut(1033, s.growRanges),
                         SavedOut(1034, s.growByExtending), SavedOut(1071, s.rangeIncludesOrigin),
                         SavedOut(1068, s.toolFlag), SavedOut(1035, s.axisLinesFixed), SavedOut(1036, s.axesLocked),
                         SavedOut(1037, s.equalScale), SavedOut(1038, s.flag16)});
    WriteSavedFlags(r, 1039, s.drawFlags);
    WriteSavedFields(r, {SavedOut(1044, s.xErrorBars), SavedOut(1045, s.yErrorBars), SavedOut(1046, s.xErrorKind),
                         SavedOut(1047, s.yErrorKind)});
    // Eight doubles fill tags 1048 to 1055, right up to the line width's 1056. Their order must
    // match the pointer list in ReadInputSettings, since position alone ties a value to its tag.
    WriteSavedDoubles(r, 1048, {s.xMinus, s.xPlus, s.yMinus, s.yPlus, s.xMin, s.xMax, s.yMin, s.yMax});
    return r.GetError();
}

void ReadInputSettings(TaggedFile& r, SavedInputSettings& s) {
    ReadSavedFlags(r, 1001, {&s.flag1, &s.errorBarsShown, &s.markersShown, &s.valueLabelsShown, &s.linesShown});
    ReadSavedLineWidth(r, 1056, s.lineWidth);
    ReadSavedFields(
        r, {SavedIn(1006, &s.examineActive), SavedIn(1057, &s.point1X), SavedIn(1058, &s.point1Y),
            SavedIn(1059, &s.point1Index), SavedIn(1007, &s.secondPointActive), SavedIn(1060, &s.point2X),
            SavedIn(1061, &s.point2Y), SavedIn(1009, &s.deltaMode, 0, 1), SavedIn(1062, &s.point2Index),
            SavedIn(1008, &s.tangentActive), SavedIn(1063, &s.tangentIndex), SavedIn(1064, &s.tangentHalfWidth),
            SavedIn(1010, &s.deltaTextKind, 0, 3), SavedIn(1065, &s.areaFill), SavedIn(1011, &s.yTickLabels),
            SavedIn(1012, &s.yTitleNames), SavedIn(1013, &s.yTitleUnits), SavedIn(1067, &s.timeUnit, 0, 7)});
    // Ten flags, tags 1014 to 1023, in the writer's order; swapping two names on one side only
    // would swap the options on loading.
    ReadSavedFlags(r, 1014,
                   {&s.xTickLabels, &s.xTitleName, &s.xTitleUnits, &s.grid, &s.minorGrid, &s.gridCrosses,
                    &s.yLabelsHorizontal, &s.notesShown, &s.legendShown, &s.flag18});
    ReadSavedFlags(r, 1024, s.legendFlags);
    WString title;
    // The text is read into a local first, so a failed read leaves the title already in the
    // record.
    if (r.ReadString(1030, title) == 0) s.title = title;
    ReadSavedFields(r, {SavedIn(1031, &s.legendX), SavedIn(1032, &s.legendY), SavedIn(1033, &s.growRanges),
                        SavedIn(1034, &s.growByExtending), SavedIn(1071, &s.rangeIncludesOrigin),
                        SavedIn(1068, &s.toolFlag), SavedIn(1035, &s.axisLinesFixed), SavedIn(1036, &s.axesLocked),
                        SavedIn(1037, &s.equalScale), SavedIn(1038, &s.flag16)});
    ReadSavedFlags(r, 1039, s.drawFlags);
    ReadSavedFields(r, {SavedIn(1044, &s.xErrorBars), SavedIn(1045, &s.yErrorBars), SavedIn(1046, &s.xErrorKind, 0, 2),
                        SavedIn(1047, &s.yErrorKind, 0, 2)});
    ReadSavedFinites(r, 1048, {&s.xMinus, &s.xPlus, &s.yMinus, &s.yPlus, &s.xMin, &s.xMax, &s.yMin, &s.yMax});
    // Comes after the last field in both readers, which give the caller no result of their own.
    ClearSoftReadError(r);
}
