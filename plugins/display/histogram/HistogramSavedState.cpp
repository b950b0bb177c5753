// Tags and order of the histogram's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "HistogramSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteHistogramDisplay(TaggedFile& r, const SavedHistogramDisplay& d) {
    r.WriteInt(2, d.paneArrangement);
    r.WriteInt(3, d.singlePane);
    r.WriteInt(4, d.overlayMode);
    r.WriteInt(5, d.keepAllRuns);
    r.WriteBool(6, d.linkAxes);
    r.WriteBool(7, d.quickRedraw);
    r.WriteInt(8, d.reserved);
    r.WriteBool(9, d.useRunColours);
    r.WriteInt(10, d.activePosition);
    for (int i = 0; i < kHistogramButtonCount; ++i) r.WriteBool(uint16_t(11 + i), d.buttons[i]);
    return r.GetError();
}

void ReadHistogramDisplay(TaggedFile& r, SavedHistogramDisplay& d) {
    ReadSavedInt(r, 2, d.paneArrangement, INT32_MIN,
                 INT32_MAX);  // any other value: each pane gets the whole area
    ReadSavedInt(r, 3, d.singlePane, 0, 1);
    ReadSavedInt(r, 4, d.overlayMode, 0, 2);
    ReadSavedInt(r, 5, d.keepAllRuns, 0, 1);
    ReadSavedFlag(r, 6, d.linkAxes);
    ReadSavedFlag(r, 7, d.quickRedraw);
    ReadSavedInt(r, 8, d.reserved, INT32_MIN, INT32_MAX);
    ReadSavedFlag(r, 9, d.useRunColours);
    ReadSavedInt(r, 10, d.activePosition, INT32_MIN, INT32_MAX);
    for (int i = 0; i < kHistogramButtonCount; ++i) ReadSavedFlag(r, uint16_t(11 + i), d.buttons[i]);
    ClearSoftReadError(r);
}

int WriteHistogramInput(TaggedFile& r, const SavedHistogramInput& s) {
    r.WriteBool(1001, s.sideBySide);
    r.WriteBool(1002, s.stacked);
    r.WriteBool(1003, s.overlapped);
    r.WriteBool(1004, s.toolActive);
    r.WriteDouble(1048, s.x1);
    r.WriteDouble(1049, s.y1);
    r.WriteBool(1005, s.secondPointSet);
    r.WriteDouble(1050, s.x2);
    r.WriteDouble(1051, s.y2);
    r.WriteInt(1006, s.toolKind);
    r.WriteInt(1007, s.deltaLabelKind);
    for (int i = 0; i < 19; ++i) r.WriteBool(uint16_t(1008 + i), s.flags[i]);
    r.WriteString(1027, s.title);
    r.WriteDouble(1028, s.legendRight);
    r.WriteDouble(1029, s.legendTop);
    r.WriteBool(1030, s.followData);
    r.WriteBool(1031, s.growAxes);
    r.WriteBool(1032, s.lockAxisLines);
    r.WriteBool(1033, s.lockScales);
    r.WriteBool(1053, s.autoOrigin);
    r.WriteBool(1054, s.wholeNumberBins);
    r.WriteDouble(1055, s.binOrigin);
    r.WriteDouble(1056, s.binWidth);
    r.WriteDouble(1043, s.xMin);
    r.WriteDouble(1044, s.xMax);
    r.WriteDouble(1045, s.yMin);
    r.WriteDouble(1046, s.yMax);
    r.WriteBool(1047, s.spareToggle);
    return r.GetError();
}

void ReadHistogramInput(TaggedFile& r, SavedHistogramInput& s) {
    ReadSavedFlag(r, 1001, s.sideBySide);
    ReadSavedFlag(r, 1002, s.stacked);
    ReadSavedFlag(r, 1003, s.overlapped);
    ReadSavedFlag(r, 1004, s.toolActive);
    ReadSavedFinite(r, 1048, s.x1);
    ReadSavedFinite(r, 1049, s.y1);
    ReadSavedFlag(r, 1005, s.secondPointSet);
    ReadSavedFinite(r, 1050, s.x2);
    ReadSavedFinite(r, 1051, s.y2);
    ReadSavedInt(r, 1006, s.toolKind, 0, 1);
    ReadSavedInt(r, 1007, s.deltaLabelKind, 0, 3);
    for (int i = 0; i < 19; ++i) ReadSavedFlag(r, uint16_t(1008 + i), s.flags[i]);
    WString title;
    if (r.ReadString(1027, title) == 0) s.title = title;
    for (auto [tag, to] : {std::pair{uint16_t(1028), &s.legendRight}, std::pair{uint16_t(1029), &s.legendTop}}) {
        double v = 0;
        if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v)) *to = std::clamp(v, 0.0, 1.0);
    }
    ReadSavedFlag(r, 1030, s.followData);
    ReadSavedFlag(r, 1031, s.growAxes);
    ReadSavedFlag(r, 1032, s.lockAxisLines);
    ReadSavedFlag(r, 1033, s.lockScales);
    ReadSavedFlag(r, 1053, s.autoOrigin);
    ReadSavedFlag(r, 1054, s.wholeNumberBins);
    ReadSavedFinite(r, 1055, s.binOrigin);
    double width = 0;
    if (r.ReadDouble(1056, &width) == 0 && std::isfinite(width) && width > 0) s.binWidth = width;
    ReadSavedFinite(r, 1043, s.xMin);
    ReadSavedFinite(r, 1044, s.xMax);
    ReadSavedFinite(r, 1045, s.yMin);
    ReadSavedFinite(r, 1046, s.yMax);
    ReadSavedFlag(r, 1047, s.spareToggle);
    ClearSoftReadError(r);
}
