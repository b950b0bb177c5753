// The histogram's saved state: what SaveState writes into the host's record, RestoreState reads back after
// the inputs are attached again, the per-type defaults that Initialize reads and EditPreferences edits,
// the text export and the data made from the bins. The tags and checks are HistogramSavedState's.
#include <algorithm>
#include <memory>

#include "HistogramDisplay.h"
#include "HistogramSavedState.h"
#include "HistogramTexts.h"
#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace ht = histogram_texts;

namespace {
// Takes a full copy of the input's saved fields, which serves twice: WriteInputRecord writes it
// out, and ReadInputRecord hands it to the reader as the starting values. Each assignment has its
// mirror in FromSaved, so a field added here must be added there as well. Notes are not part of
// the copy; they travel in a nested record of their own.
SavedHistogramInput ToSaved(const HistogramInput& in) {
    SavedHistogramInput s;
    const HistogramSettings& g = in.settings;
    s.sideBySide = g.sideBySide, s.stacked = g.stacked, s.overlapped = g.overlapped;
    s.toolActive = in.toolActive;
    s.x1 = in.toolPoints[0], s.y1 = in.toolPoints[1];
    s.secondPointSet = in.secondPointSet;
    s.x2 = in.toolPoints[2], s.y2 = in.toolPoints[3];
    s.toolKind = in.toolKind, s.deltaLabelKind = in.deltaKind;
    // The position in this table is the flag's only identity in s.flags: index 6 is the grid,
    // index 11 the shown legend. FromSaved has the same order in its table of pointers, and moving
    // an entry in one of them alone would restore one setting into another.
    const bool flags[19] = {g.yTickLabels,  g.yName,        g.yUnit,     g.xTickLabels, g.xNames,
                            g.xUnit,        g.grid,         g.binLines,  g.dottedGrid,  g.horizontalYLabels,
                            g.notesShown,   g.legendShown,  g.spareFlag, g.legendTitle, g.legendFilled,
                            g.legendFramed, g.legendSource, g.legendRun, g.legendUnit};
    for (int i = 0; i < 19; ++i) s.flags[i] = flags[i];
    s.title = g.title;
    s.legendRight = g.legendRight, s.legendTop = g.legendTop;
    s.followData = g.followData, s.growAxes = g.growAxes, s.lockAxisLines = g.lockAxisLines;
    s.lockScales = g.lockScales;
    s.autoOrigin = g.autoOrigin, s.wholeNumberBins = g.wholeNumberBins;
    s.binOrigin = in.binOrigin, s.binWidth = in.binWidth;
    s.xMin = in.xMin, s.xMax = in.xMax, s.yMin = in.yMin, s.yMax = in.yMax;
    s.spareToggle = in.spareToggle;
    return s;
}

// Only assigns the stored fields. Whatever is computed from them, such as xRange, yRange, the
// bins, the tool's layers and its pixels, still belongs to the old values afterwards and is left
// to the caller, as RestoreState does.
void FromSaved(const SavedHistogramInput& s, HistogramInput& in) {
    HistogramSettings& g = in.settings;
    g.sideBySide = s.sideBySide, g.stacked = s.stacked, g.overlapped = s.overlapped;
    in.toolActive = s.toolActive;
    in.toolPoints[0] = s.x1, in.toolPoints[1] = s.y1;
    in.secondPointSet = s.secondPointSet;
    in.toolPoints[2] = s.x2, in.toolPoints[3] = s.y2;
    in.toolKind = s.toolKind, in.deltaKind = s.deltaLabelKind;
    bool* flags[19] = {&g.yTickLabels,  &g.yName,        &g.yUnit,     &g.xTickLabels, &g.xNames,
                       &g.xUnit,        &g.grid,         &g.binLines,  &g.dottedGrid,  &g.horizontalYLabels,
                       &g.notesShown,   &g.legendShown,  &g.spareFlag, &g.legendTitle, &g.legendFilled,
                       &g.legendFramed, &g.legendSource, &g.legendRun, &g.legendUnit};
    for (int i = 0; i < 19; ++i) *flags[i] = s.flags[i] != 0;
    g.title = s.title;
    g.legendRight = s.legendRight, g.legendTop = s.legendTop;
    g.followData = s.followData, g.growAxes = s.growAxes, g.lockAxisLines = s.lockAxisLines;
    g.lockScales = s.lockScales;
    g.autoOrigin = s.autoOrigin, g.wholeNumberBins = s.wholeNumberBins;
    in.binOrigin = s.binOrigin, in.binWidth = s.binWidth;
    in.xMin = s.xMin, in.xMax = s.xMax, in.yMin = s.yMin, in.yMax = s.yMax;
    in.spareToggle = s.spareToggle;
}

}  // namespace

// Takes over a layout and carries it through to the screen. LayoutNote needs each input's plot
// rectangle, so the notes come after the panes have been grouped and laid out. RestoreState and
// the tool bar's layout commands both end up here.
void HistogramDisplay::ApplyLayout(const Layout& l) {
    paneArrangement = l.paneArrangement, singlePane = l.singlePane, keepAllRuns = l.keepAllRuns;
    overlayMode = l.overlayMode;
    // Remembers the last mode other than 0, so that overlay can be switched off and on again
    // without losing its kind: from mode 2, command 1215 passes 0, and the next time it passes 2.
    if (overlayMode != 0) lastOverlayMode = overlayMode;
    GroupPanes();
    LayoutPanes();
    for (int i = 0; i < inputCount; ++i)
        for (GraphNote* n = inputs[i].notes; n; n = n->next) LayoutNote(n, inputs[i].plotRect);
    ShareAllPanes();
    InvalidateRect(displayRect);
}

void HistogramDisplay::WriteDisplayFields(TaggedFile& record, int activePosition) {
    SavedHistogramDisplay d;
    d.paneArrangement = paneArrangement, d.singlePane = singlePane, d.overlayMode = overlayMode;
    d.keepAllRuns = keepAllRuns, d.linkAxes = linkAxes, d.quickRedraw = quickRedraw, d.reserved = reserved8;
    d.useRunColours = useRunColours, d.activePosition = activePosition;
    for (int i = 0; i < kHistogramButtonCount; ++i) d.buttons[i] = buttons[i];
    (void)WriteHistogramDisplay(record, d);
}

// The structure starts from the current members, so a field the reader leaves alone comes back
// unchanged. With aside given, the four layout fields go there and the members keep theirs, which
// lets the caller apply them at the right moment; without it they go straight into the members,
// with no panes regrouped. The remaining fields are set in both cases.
void HistogramDisplay::ReadDisplayFields(TaggedFile& record, Layout* aside, int* activePosition) {
    SavedHistogramDisplay d;
    d.paneArrangement = paneArrangement, d.singlePane = singlePane, d.overlayMode = overlayMode;
    d.keepAllRuns = keepAllRuns, d.linkAxes = linkAxes, d.quickRedraw = quickRedraw, d.reserved = reserved8;
    d.useRunColours = useRunColours, d.activePosition = activePosition ? *activePosition : -1;
    for (int i = 0; i < kHistogramButtonCount; ++i) d.buttons[i] = buttons[i];
    ReadHistogramDisplay(record, d);
    const Layout layout{d.paneArrangement, d.singlePane, d.overlayMode, d.keepAllRuns};
    if (aside) {
        *aside = layout;
    } else {
        paneArrangement = layout.paneArrangement, singlePane = layout.singlePane, keepAllRuns = layout.keepAllRuns;
        overlayMode = layout.overlayMode;
        if (overlayMode != 0) lastOverlayMode = overlayMode;
    }
    linkAxes = d.linkAxes, quickRedraw = d.quickRedraw, reserved8 = d.reserved, useRunColours = d.useRunColours;
    for (int i = 0; i < kHistogramButtonCount; ++i) buttons[i] = d.buttons[i] != 0;
    if (activePosition) *activePosition = d.activePosition;
}

// Starts from the input's present values, as ReadDisplayFields does for the display. The old notes
// are deleted only once a notes record has been found, so a record without one leaves the list as
// it was.
void HistogramDisplay::ReadInputRecord(TaggedFile& record, HistogramInput& in) {
    SavedHistogramInput s = ToSaved(in);
    ReadHistogramInput(record, s);
    FromSaved(s, in);
    if (std::unique_ptr<TaggedFile> notes = ReadSavedNested(record, kTagHistogramNotes, 1)) {
        DeleteNoteList(&in.notes);
        LoadNotes(&in.notes, *notes, nullptr);
    }
}

// The notes record is written even when the input's list is empty. The value returned is the
// result for the notes alone.
int HistogramDisplay::WriteInputRecord(TaggedFile& record, HistogramInput& in) {
    (void)WriteHistogramInput(record, ToSaved(in));
    TaggedFile notes;
    if (notes.Create(0, true) != 0) return TaggedFile::kIoError;
    SaveNotes(in.notes, notes);
    return record.WriteRecord(kTagHistogramNotes, notes);
}

// Writes one nested record per input, all under the same tag, so their order is what ties them to
// the inputs later. The active input is stored as its index, or -1 when there is none.
HistogramDisplay::HRESULT HistogramDisplay::SaveState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    WriteDisplayFields(*record, activeInput ? activeInput->index : -1);
    for (int i = 0; i < inputCount; ++i) {
        // A nested record that cannot be made ends the inputs; what is written stays.
        TaggedFile child;
        if (child.Create(0, true) != 0) break;
        WriteInputRecord(child, inputs[i]);
        record->WriteRecord(kTagHistogramInput, child);
    }
    UnlockDC();
    return record->GetError();
}

// The layout is kept aside until the inputs have been read, because ApplyLayout works on their
// notes and rectangles. The tool bar follows after that, since its buttons and ticks show restored
// values.
HistogramDisplay::HRESULT HistogramDisplay::RestoreState(TaggedFile* record) {
    if (!record) return 0;
    LockDC();
    Layout layout{};
    int active = -1;
    ReadDisplayFields(*record, &layout, &active);
    // Inputs are matched by position: records beyond the inputs are passed over, inputs beyond the
    // records keep their state. The counts come again from the stored samples at the next draw.
    for (int b = 0; b < inputCount; ++b) {
        // Records of one tag are counted from 1 and inputs from 0, so input 0 takes record 1.
        std::unique_ptr<TaggedFile> child = ReadSavedNested(*record, kTagHistogramInput, b + 1);
        if (!child) break;
        HistogramInput& in = inputs[b];
        ReadInputRecord(*child, in);
        // The ranges are not saved but derived from the limits: xMin 2 and xMax 10 give an xRange
        // of 8.
        in.xRange = in.xMax - in.xMin;
        in.yRange = in.yMax - in.yMin;
        // Bins counted with the earlier origin and width would not match the restored ones.
        EmptyBins(in);
        LayoutInput(in);
        // The order of the tool's parts is not saved either; it is built anew from the restored
        // flags and kind. This also places the tool's pixels, so it comes after LayoutInput.
        RebuildToolLayers(in);
    }
    ApplyLayout(layout);
    if (services) services->ClearToolBar();
    AddToolBarButtons();
    // A stored -1, or an index past the present inputs, falls back to the first: a saved 3 with
    // two inputs attached selects input 0.
    HistogramInput& chosen = inputs[active >= 0 && active < inputCount ? active : 0];
    activeInput = &chosen;
    UpdateButtonStates();
    MakeActive(chosen);
    InvalidateRect(displayRect);
    UnlockDC();
    return record->GetError();
}

// Reads the display fields and the first input record only. The layout is set without ApplyLayout,
// so nothing is laid out or drawn here.
void HistogramDisplay::ReadDefaults(TaggedFile& record) {
    Layout layout{};
    ReadDisplayFields(record, &layout, nullptr);
    if (std::unique_ptr<TaggedFile> first = ReadSavedNested(record, kTagHistogramInput, 1)) {
        ReadInputRecord(*first, defaults);
        DeleteNoteList(&defaults.notes);  // notes belong to a display, not to the defaults
    }
    paneArrangement = layout.paneArrangement, singlePane = layout.singlePane, keepAllRuns = layout.keepAllRuns;
    overlayMode = layout.overlayMode;
    if (overlayMode != 0) lastOverlayMode = overlayMode;
}

// Uses inputs[0] as the working copy for the dialog: it is reset, filled from the record, edited,
// and written back as the single input record. A nonzero result from EditSettings returns 4 before
// the record is cleared, so its contents stay as they were.
HistogramDisplay::HRESULT HistogramDisplay::EditPreferences(TaggedFile* record, IZarvoDisplayServices* stub) {
    if (!record) return 2;
    services = stub;
    ResetInput(inputs[0], 0);
    inputCount = std::max(inputCount, 1);
    ReadDisplayFields(*record, nullptr, nullptr);
    if (std::unique_ptr<TaggedFile> first = ReadSavedNested(*record, kTagHistogramInput, 1))
        ReadInputRecord(*first, inputs[0]);
    activeInput = &inputs[0];
    if (EditSettings(9) != 0) return 4;
    if (record->Clear() != 0) return 2;
    WriteDisplayFields(*record, inputs[0].index);
    TaggedFile child;
    if (child.Create(0, true) != 0) return 2;
    WriteInputRecord(child, inputs[0]);
    record->WriteRecord(kTagHistogramInput, child);
    return 0;
}

// Writes the active input as text: a header line, the column titles, then one line per bin with
// centre and count separated by a tab. Every failure returns -1, and Commit is reached only when
// all lines were written.
HistogramDisplay::HRESULT HistogramDisplay::ExportData(const char16_t* fileName) {
    if (!activeInput || !fileName || !fileName[0]) return -1;
    HistogramInput& in = *activeInput;
    // Bins thrown away since the last paint (a file just opened, new settings) are counted first.
    if (!in.hasBins && in.dataHandle) CountStored(in);
    DiskFile file;
    if (file.OpenForSave(WString(fileName), kEncodingAnsi) != 0) return -1;
    WString runName(in.runHeader.name);
    WString line = FormatText(ht::kTextExportHeader, in.sourceInfo.name, runName.c_str());
    int failed = file.WriteLine(line);
    line = WString(in.xInfo.name);
    if (in.xInfo.units[0]) {
        WString units;
        DecorateLabel(WString(in.xInfo.units), units);
        line += u" ";
        line += units;
    }
    line += u"\t";
    line += LoadText(ht::kTextExportCountColumn);
    failed |= file.WriteLine(line);
    // lastBin is the index of the last bin, not a count: 4 writes five lines, -1 none.
    for (int i = 0; i <= in.lastBin && failed == 0; ++i) {
        WString x;
        in.xFormat.FormatValue(x, BinCentre(in, i));
        x += u"\t";
        x += WString(BinCount(in, i), 0, false);
        failed |= file.WriteLine(x);
    }
    if (failed != 0) return -1;
    return file.Commit() == 0 ? 0 : -1;
}

// Offers the bins to the host as a new source with one sample per bin. The source's description is
// copied from the input's, then given its own name and exactly two measurements: the x measurement
// as it was, and the y measurement renamed to the count and stripped of its unit.
void HistogramDisplay::CreateDataFromBins() {
    if (!activeInput || !services) return;
    HistogramInput& in = *activeInput;
    if (!in.hasBins && in.dataHandle) CountStored(in);
    ChannelSensorInfo source = in.sourceInfo;
    WString name = LoadText(ht::kTextDisplayName);
    name += LoadText(ht::kTextNameSeparator);
    name += WString(in.sourceInfo.name);
    name.CopyTo(source.name, 128);
    source.dimensionCount = 2;  // the two measurements below, whatever the source had
    ChannelMeasurementInfo measurements[2] = {in.xInfo, in.yInfo};
    LoadText(ht::kTextCountName).CopyTo(measurements[1].name, 128);
    measurements[1].units[0] = 0;
    // Samples are added only once the source exists; otherwise the user gets a message and nothing
    // is sent.
    if (services->CreateDataSource(&source, measurements) != 0) {
        ShowMessageById(ht::kTextCreateDataFailed, 1, nullptr, 0);
        return;
    }
    for (int i = 0; i <= in.lastBin; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = BinCentre(in, i);
        s.values[1] = BinCount(in, i);
        services->AddGeneratedSample(&s);
    }
}
