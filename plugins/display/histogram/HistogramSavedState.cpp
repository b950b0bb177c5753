// Tags and order of the histogram's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "HistogramSavedState.h"

#include <algorithm>
#include <utility>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteHistogramDisplay(TaggedFile& r, const SavedHistogramDisplay& d) {
    WriteSavedFields(r, {{2, d.paneArrangement},
                         {3, d.singlePane},
                         {4, d.overlayMode},
                         {5, d.keepAllRuns},
                         {6, d.linkAxes},
                         {7, d.quickRedraw},
                         {8, d.reserved},
                         {9, d.useRunColours},
                         {10, d.activePosition}});
    WriteSavedFlags(r, 11, d.buttons);
    return r.GetError();
}

void ReadHistogramDisplay(TaggedFile& r, SavedHistogramDisplay& d) {
    // Any other arrangement gives each pane the whole area.
    ReadSavedFields(r, {{2, &d.paneArrangement},
                        {3, &d.singlePane, 0, 1},
                        {4, &d.overlayMode, 0, 2},
                        {5, &d.keepAllRuns, 0, 1},
                        {6, &d.linkAxes},
                        {7, &d.quickRedraw},
                        {8, &d.reserved},
                        {9, &d.useRunColours},
                        {10, &d.activePosition}});
    ReadSavedFlags(r, 11, d.buttons);
    ClearSoftReadError(r);
}

int WriteHistogramInput(TaggedFile& r, const SavedHistogramInput& s) {
    WriteSavedFields(r, {{1001, s.sideBySide},
                         {1002, s.stacked},
                         {1003, s.overlapped},
                         {1004, s.toolActive},
                         {1048, s.x1},
                         {1049, s.y1},
                         {1005, s.secondPointSet},
                         {1050, s.x2},
                         {1051, s.y2},
                         {1006, s.toolKind},
                         {1007, s.deltaLabelKind}});
    WriteSavedFlags(r, 1008, s.flags);
    r.WriteString(1027, s.title);
    WriteSavedFields(r, {{1028, s.legendRight},
                         {1029, s.legendTop},
                         {1030, s.followData},
                         {1031, s.growAxes},
                         {1032, s.lockAxisLines},
                         {1033, s.lockScales},
                         {1053, s.autoOrigin},
                         {1054, s.wholeNumberBins},
                         {1055, s.binOrigin},
                         {1056, s.binWidth},
                         {1043, s.xMin},
                         {1044, s.xMax},
                         {1045, s.yMin},
                         {1046, s.yMax},
                         {1047, s.spareToggle}});
    return r.GetError();
}

void ReadHistogramInput(TaggedFile& r, SavedHistogramInput& s) {
    ReadSavedFields(r, {{1001, &s.sideBySide},
                        {1002, &s.stacked},
                        {1003, &s.overlapped},
                        {1004, &s.toolActive},
                        {1048, &s.x1},
                        {1049, &s.y1},
                        {1005, &s.secondPointSet},
                        {1050, &s.x2},
                        {1051, &s.y2},
                        {1006, &s.toolKind, 0, 1},
                        {1007, &s.deltaLabelKind, 0, 3}});
    ReadSavedFlags(r, 1008, s.flags);
    WString title;
    if (r.ReadString(1027, title) == 0) s.title = title;
    // The legend's place is a fraction of the plot, held to 0..1.
    for (auto [tag, to] : {std::pair{uint16_t(1028), &s.legendRight}, std::pair{uint16_t(1029), &s.legendTop}})
        if (double v = 0; ReadSavedFinite(r, tag, v)) *to = std::clamp(v, 0.0, 1.0);
    ReadSavedFlags(r, 1030, {&s.followData, &s.growAxes, &s.lockAxisLines, &s.lockScales});
    ReadSavedFields(r, {{1053, &s.autoOrigin},
                        {1054, &s.wholeNumberBins},
                        {1055, &s.binOrigin},
                        {1056, &s.binWidth, SavedCheck::kPositive},
                        {1043, &s.xMin},
                        {1044, &s.xMax},
                        {1045, &s.yMin},
                        {1046, &s.yMax},
                        {1047, &s.spareToggle}});
    ClearSoftReadError(r);
}
