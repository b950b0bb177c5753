// Tags and order of the histogram's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "HistogramSavedState.h"

#include <algorithm>
#include <utility>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

// Each record is written as a fixed list of tag and value pairs and read back by a function that
// names the same tags with the address of the field to fill. The readers work over a record that
// already holds defaults, so a tag that yields nothing leaves the default standing. A field must
// have the same tag in the writer and the reader, or its value is lost between saving and loading.
// Writers return the record's error code, while readers return nothing and end by clearing the
// soft error.
int WriteHistogramDisplay(TaggedFile& r, const SavedHistogramDisplay& d) {
    WriteSavedFields(r, {SavedOut(2, d.paneArrangement), SavedOut(3, d.singlePane), SavedOut(4, d.overlayMode),
                         SavedOut(5, d.keepAllRuns), SavedOut(6, d.linkAxes), SavedOut(7, d.quickRedraw),
                         SavedOut(8, d.reserved), SavedOut(9, d.useRunColours), SavedOut(10, d.activePosition)});
    WriteSavedFlags(r, 11, d.buttons);
    return r.GetError();
}

void ReadHistogramDisplay(TaggedFile& r, SavedHistogramDisplay& d) {
    // Any other arrangement gives each pane the whole area.
    ReadSavedFields(r,
                    {SavedIn(2, &d.paneArrangement), SavedIn(3, &d.singlePane, 0, 1), SavedIn(4, &d.overlayMode, 0, 2),
                     SavedIn(5, &d.keepAllRuns, 0, 1), SavedIn(6, &d.linkAxes), SavedIn(7, &d.quickRedraw),
                     SavedIn(8, &d.reserved), SavedIn(9, &d.useRunColours), SavedIn(10, &d.activePosition)});
    ReadSavedFlags(r, 11, d.buttons);
    ClearSoftReadError(r);
}

int WriteHistogramInput(TaggedFile& r, const SavedHistogramInput& s) {
    // List order, not tag order, decides where a field stands: the tool's points carry 1048 to
    // 1051 but sit beside the flags they belong to. 1052 is taken by the notes record, so it must
    // not be used here.
    WriteSavedFields(
        r, {SavedOut(1001, s.sideBySide), SavedOut(1002, s.stacked), SavedOut(1003, s.overlapped),
            SavedOut(1004, s.toolActive), SavedOut(1048, s.x1), SavedOut(1049, s.y1), SavedOut(1005, s.secondPointSet),
            SavedOut(1050, s.x2), SavedOut(1051, s.y2), SavedOut(1006, s.toolKind), SavedOut(1007, s.deltaLabelKind)});
    // The 19 flags take one tag each from 1008 to 1026, directly below the title's 1027; a
    // twentieth flag would collide with the title.
    WriteSavedFlags(r, 1008, s.flags);
    r.WriteString(1027, s.title);
    WriteSavedFields(r, {SavedOut(1028, s.legendRight), SavedOut(1029, s.legendTop), SavedOut(1030, s.followData),
                         SavedOut(1031, s.growAxes), SavedOut(1032, s.lockAxisLines), SavedOut(1033, s.lockScales),
                         SavedOut(1053, s.autoOrigin), SavedOut(1054, s.wholeNumberBins), SavedOut(1055, s.binOrigin),
                         SavedOut(1056, s.binWidth), SavedOut(1043, s.xMin), SavedOut(1044, s.xMax),
                         SavedOut(1045, s.yMin), SavedOut(1046, s.yMax), SavedOut(1047, s.spareToggle)});
    return r.GetError();
}

void ReadHistogramInput(TaggedFile& r, SavedHistogramInput& s) {
    ReadSavedFields(r, {SavedIn(1001, &s.sideBySide), SavedIn(1002, &s.stacked), SavedIn(1003, &s.overlapped),
                        SavedIn(1004, &s.toolActive), SavedIn(1048, &s.x1), SavedIn(1049, &s.y1),
                        SavedIn(1005, &s.secondPointSet), SavedIn(1050, &s.x2), SavedIn(1051, &s.y2),
                        SavedIn(1006, &s.toolKind, 0, 1), SavedIn(1007, &s.deltaLabelKind, 0, 3)});
    ReadSavedFlags(r, 1008, s.flags);
    WString title;
    // Read into a local first, so a failed read leaves the title already in the record.
    if (r.ReadString(1027, title) == 0) s.title = title;
    // The legend's place is a fraction of the plot, held to 0..1.
    for (auto [tag, to] : {std::pair{uint16_t(1028), &s.legendRight}, std::pair{uint16_t(1029), &s.legendTop}})
        if (double v = 0; ReadSavedFinite(r, tag, v)) *to = std::clamp(v, 0.0, 1.0);
    // Written one by one as 1030 to 1033 but read as a run from 1030, so the order of this list
    // must follow the tags.
    ReadSavedFlags(r, 1030, {&s.followData, &s.growAxes, &s.lockAxisLines, &s.lockScales});
    ReadSavedFields(r,
                    {SavedIn(1053, &s.autoOrigin), SavedIn(1054, &s.wholeNumberBins), SavedIn(1055, &s.binOrigin),
                     SavedIn(1056, &s.binWidth, SavedCheck::kPositive), SavedIn(1043, &s.xMin), SavedIn(1044, &s.xMax),
                     SavedIn(1045, &s.yMin), SavedIn(1046, &s.yMax), SavedIn(1047, &s.spareToggle)});
    ClearSoftReadError(r);
}
