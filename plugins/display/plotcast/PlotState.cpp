// The XY graph's saved state: what SaveState writes into the host's record, RestoreState reads back
// after the inputs are attached again, and the per-type defaults that Initialize reads and
// EditPreferences edits. The tags and checks are PlotSavedState's; this file maps them to the inputs.
#include <algorithm>
#include <cstring>
#include <memory>

#include "PlotSavedState.h"
#include "Plotcast.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// Flattens one input's settings into the saved form, with FromSaved as its mirror; a new setting
// has to be added to both or it is lost on the way. toolFlag belongs to the whole graph but is
// stored with each input, so after a restore the value from the last input read is the one that
// stays.
SavedInputSettings ToSaved(const PlotInput& in, uint8_t toolFlag) {
    SavedInputSettings s;
    const LineSettings& l = in.lineSettings;
    s.flag1 = l.flag1, s.errorBarsShown = l.errorBarsShown, s.markersShown = l.markersShown;
    s.valueLabelsShown = l.valueLabelsShown, s.linesShown = l.linesShown, s.lineWidth = l.lineWidth;
    s.examineActive = in.examineActive;
    // Sample indices travel as unsigned values and are cast back in FromSaved, so an index of -1
    // is stored as 4294967295 and returns as -1.
    s.point1X = in.point1.x, s.point1Y = in.point1.y, s.point1Index = uint32_t(in.point1.sampleIndex);
    s.secondPointActive = in.secondPointActive;
    s.point2X = in.point2.x, s.point2Y = in.point2.y, s.point2Index = uint32_t(in.point2.sampleIndex);
    s.deltaMode = l.deltaMode;
    s.tangentActive = in.tangentActive;
    s.tangentIndex = uint32_t(in.tangent.sampleIndex);
    s.tangentHalfWidth = uint32_t(l.tangentHalfWidth);
    s.deltaTextKind = l.deltaTextKind;
    s.areaFill = in.areaFill;
    const PlotOptions& o = in.options;
    s.yTickLabels = o.yTickLabels, s.yTitleNames = o.yTitleNames, s.yTitleUnits = o.yTitleUnits;
    s.timeUnit = o.timeUnit;
    s.xTickLabels = o.xTickLabels, s.xTitleName = o.xTitleName, s.xTitleUnits = o.xTitleUnits, s.grid = o.grid;
    s.minorGrid = o.minorGrid, s.gridCrosses = o.gridCrosses, s.yLabelsHorizontal = o.yLabelsHorizontal;
    s.notesShown = o.notesShown, s.legendShown = o.legendShown, s.flag18 = o.flag18;
    std::memcpy(s.legendFlags, o.legendFlags, 6);
    s.title = o.title;
    s.legendX = o.legendX, s.legendY = o.legendY;
    s.growRanges = o.growRanges, s.growByExtending = o.growByExtending, s.rangeIncludesOrigin = o.rangeIncludesOrigin;
    s.toolFlag = toolFlag;
    s.axisLinesFixed = o.axisLinesFixed, s.axesLocked = o.axesLocked, s.equalScale = o.equalScale;
    s.flag16 = o.flag16;
    std::memcpy(s.drawFlags, in.drawFlags, 5);
    const ErrorBars& e = in.errorBars;
    s.xErrorBars = e.xErrorBars, s.yErrorBars = e.yErrorBars, s.xErrorKind = e.xErrorKind, s.yErrorKind = e.yErrorKind;
    s.xMinus = e.xMinus, s.xPlus = e.xPlus, s.yMinus = e.yMinus, s.yPlus = e.yPlus;
    s.xMin = in.xAxis.min, s.xMax = in.xAxis.max, s.yMin = in.yAxis.min, s.yMax = in.yAxis.max;
    return s;
}

void FromSaved(const SavedInputSettings& s, PlotInput& in, uint8_t& toolFlag) {
    LineSettings& l = in.lineSettings;
    l.flag1 = s.flag1, l.errorBarsShown = s.errorBarsShown, l.markersShown = s.markersShown;
    l.valueLabelsShown = s.valueLabelsShown, l.linesShown = s.linesShown, l.lineWidth = s.lineWidth;
    in.examineActive = s.examineActive;
    in.point1.x = s.point1X, in.point1.y = s.point1Y, in.point1.sampleIndex = int32_t(s.point1Index);
    in.secondPointActive = s.secondPointActive;
    in.point2.x = s.point2X, in.point2.y = s.point2Y, in.point2.sampleIndex = int32_t(s.point2Index);
    l.deltaMode = s.deltaMode;
    in.tangentActive = s.tangentActive;
    in.tangent.sampleIndex = int32_t(s.tangentIndex);
    // Unlike the indices, a width must not turn negative: a stored 0x80000000 becomes 0x7FFFFFFF
    // here instead of wrapping in the cast.
    l.tangentHalfWidth = int32_t(std::min<uint32_t>(s.tangentHalfWidth, 0x7FFFFFFF));
    l.deltaTextKind = s.deltaTextKind;
    in.areaFill = s.areaFill;
    PlotOptions& o = in.options;
    o.yTickLabels = s.yTickLabels, o.yTitleNames = s.yTitleNames, o.yTitleUnits = s.yTitleUnits;
    o.timeUnit = s.timeUnit;
    o.xTickLabels = s.xTickLabels, o.xTitleName = s.xTitleName, o.xTitleUnits = s.xTitleUnits, o.grid = s.grid;
    o.minorGrid = s.minorGrid, o.gridCrosses = s.gridCrosses, o.yLabelsHorizontal = s.yLabelsHorizontal;
    o.notesShown = s.notesShown, o.legendShown = s.legendShown, o.flag18 = s.flag18;
    std::memcpy(o.legendFlags, s.legendFlags, 6);
    o.title = s.title;
    o.legendX = s.legendX, o.legendY = s.legendY;
    o.growRanges = s.growRanges, o.growByExtending = s.growByExtending, o.rangeIncludesOrigin = s.rangeIncludesOrigin;
    toolFlag = s.toolFlag;
    o.axisLinesFixed = s.axisLinesFixed, o.axesLocked = s.axesLocked, o.equalScale = s.equalScale;
    o.flag16 = s.flag16;
    std::memcpy(in.drawFlags, s.drawFlags, 5);
    ErrorBars& e = in.errorBars;
    e.xErrorBars = s.xErrorBars, e.yErrorBars = s.yErrorBars, e.xErrorKind = s.xErrorKind, e.yErrorKind = s.yErrorKind;
    e.xMinus = s.xMinus, e.xPlus = s.xPlus, e.yMinus = s.yMinus, e.yPlus = s.yPlus;
    // Only the limits are set. The spans derived from them are left to the caller, and
    // RestoreState recomputes them.
    in.xAxis.min = s.xMin, in.xAxis.max = s.xMax, in.yAxis.min = s.yMin, in.yAxis.max = s.yMax;
}

}  // namespace

void Plotcast::SetFactoryDefaults() {
    settings = GraphSettings{};
    std::fill(std::begin(toolButtons), std::end(toolButtons), uint8_t(1));
    toolFlag = 1;
}

void Plotcast::WriteHeader(TaggedFile& record) {
    SavedGraphHeader h;
    h.panelArrangement = settings.panelArrangement, h.layoutMode = settings.layoutMode;
    h.axisSharing = settings.axisSharing, h.addAlongside = settings.addAlongside;
    h.axesAtEdges = settings.axesAtEdges, h.titlesAtAxisEnds = settings.titlesAtAxisEnds;
    h.linkGraphs = settings.linkGraphs, h.fastDrawing = settings.fastDrawing;
    h.pickTolerance = settings.pickTolerance, h.colourByRun = settings.colourByRun;
    // An active input without a handle is recorded as 0, the same as having none.
    h.activeId = activeInput && activeInput->handle ? activeInput->index : 0;
    std::memcpy(h.toolButtons, toolButtons, kToolButtonCount);
    (void)WriteGraphHeader(record, h);
}

// The header starts out with the present values, so whatever ReadGraphHeader does not set stays
// unchanged; axesAtEdges is the exception and starts as 1. The arrangement and the title placement
// go into target, while linking, drawing, picking, colouring and the tool buttons go directly into
// this object, even when target is a separate copy. activeId may be null when the caller has no
// use for it.
void Plotcast::ReadHeader(TaggedFile& record, GraphSettings& target, int* activeId) {
    SavedGraphHeader h;
    h.panelArrangement = target.panelArrangement, h.layoutMode = target.layoutMode;
    h.axisSharing = target.axisSharing, h.addAlongside = target.addAlongside;
    h.axesAtEdges = 1, h.titlesAtAxisEnds = target.titlesAtAxisEnds;
    h.linkGraphs = settings.linkGraphs, h.fastDrawing = settings.fastDrawing;
    h.pickTolerance = settings.pickTolerance, h.colourByRun = settings.colourByRun;
    h.activeId = activeId ? *activeId : 0;
    std::memcpy(h.toolButtons, toolButtons, kToolButtonCount);
    ReadGraphHeader(record, h);
    target.panelArrangement = h.panelArrangement, target.layoutMode = h.layoutMode;
    target.axisSharing = h.axisSharing, target.addAlongside = h.addAlongside;
    target.axesAtEdges = h.axesAtEdges, target.titlesAtAxisEnds = h.titlesAtAxisEnds;
    settings.linkGraphs = h.linkGraphs, settings.fastDrawing = h.fastDrawing;
    settings.pickTolerance = h.pickTolerance, settings.colourByRun = h.colourByRun;
    if (activeId) *activeId = h.activeId;
    std::memcpy(toolButtons, h.toolButtons, kToolButtonCount);
}

void Plotcast::WriteInputSettings(TaggedFile& record, const PlotInput& in) {
    (void)::WriteInputSettings(record, ToSaved(in, toolFlag));
}

void Plotcast::ReadInputSettings(TaggedFile& record, PlotInput& in) {
    // Starting from the input's current settings means that a value the record does not supply is
    // written back as it was.
    SavedInputSettings s = ToSaved(in, toolFlag);
    ::ReadInputSettings(record, s);
    FromSaved(s, in, toolFlag);
}

// Returns false and leaves the template as it is when the defaults hold no input record.
bool Plotcast::ReadTemplate(TaggedFile& defaults) {
    std::unique_ptr<TaggedFile> first = ReadSavedNested(defaults, kTagInputRecord, 1);
    if (!first) return false;
    ReadInputSettings(*first, templateInput);
    return true;
}

// Writes the header and then one nested record per input in index order, which is how RestoreState
// matches them up again. The first failure ends the loop, but the lock is still released before
// returning.
Plotcast::HRESULT Plotcast::SaveState(TaggedFile* record) {
    if (!record) return 0;  // nothing to write into
    LockDC();
    WriteHeader(*record);
    // An input whose record cannot be written fails the whole state: the host then reports the save
    // as failed instead of storing a graph without it.
    int failed = 0;
    for (int i = 0; i < inputCount && failed == 0; ++i) {
        PlotInput& in = inputs[i];
        TaggedFile child;
        TaggedFile notes;
        if (child.Create(0, true) != 0 || notes.Create(0, true) != 0) {
            failed = TaggedFile::kIoError;
            break;
        }
        WriteInputSettings(child, in);
        SaveNotes(in.notes, notes);
        // The notes have to be in the child before the child goes into the record. When either
        // write fails without the record reporting a file error, kIoError stands in, so that
        // failed can never remain 0.
        if (child.WriteRecord(kTagInputNotes, notes) != 0 || record->WriteRecord(kTagInputRecord, child) != 0)
            failed = record->GetFileError() ? record->GetFileError() : TaggedFile::kIoError;
    }
    UnlockDC();
    // A failure noted in the loop takes precedence over the record's own error state.
    return failed ? failed : record->GetError();
}

// Expects the inputs to be attached already, since it fills existing slots and creates none. The
// restoring flag stays set until the lock has been released.
Plotcast::HRESULT Plotcast::RestoreState(TaggedFile* record) {
    if (!record) return 0;  // nothing to read
    LockDC();
    zoomLimited = 0;
    restoring = 1;
    int activeId = -1;
    // The arrangement is read into a copy, so settings still holds the old one until
    // SetArrangement is given the new values below.
    GraphSettings header = settings;
    ReadHeader(*record, header, &activeId);
    AddToolBarButtons();
    for (int b = 0; b < inputCount; ++b) {
        // Nested records are counted from 1, so input 0 reads record 1. The first missing record
        // ends the loop, and the remaining inputs keep the settings they have.
        std::unique_ptr<TaggedFile> child = ReadSavedNested(*record, kTagInputRecord, b + 1);
        if (!child) break;
        PlotInput& in = inputs[b];
        ReadInputSettings(*child, in);
        if (std::unique_ptr<TaggedFile> notes = ReadSavedNested(*child, kTagInputNotes, 1)) {
            // The present notes are dropped only once saved ones have been found. fitNote is
            // cleared with them so that it cannot point at a deleted note, and is set again if
            // LoadNotes returns one.
            DeleteNoteList(&in.notes);
            in.fitNote = nullptr;
            GraphNote* fit = LoadNotes(&in.notes, *notes, in.handle);
            if (fit) in.fitNote = fit;
        }
        // The spans must follow the restored limits before the points, tangent and ticks are
        // worked out: limits of 2 and 10 give a span of 8.
        in.xAxis.span = in.xAxis.max - in.xAxis.min;
        in.yAxis.span = in.yAxis.max - in.yAxis.min;
        // The saved coordinates and sample index are only starting values; points and tangents
        // that were active are set up again through the normal methods.
        if (in.examineActive) SetPoint1(in, in.point1.x, in.point1.y);
        if (in.secondPointActive) SetPoint2(in, in.point2.x, in.point2.y);
        if (in.tangentActive) ComputeTangent(in, in.tangent.sampleIndex);
        RecomputeTicks(in);
        RebuildOverlayStack(in);
    }
    SetArrangement(header.panelArrangement, header.layoutMode, header.addAlongside, header.axisSharing,
                   header.axesAtEdges);
    // SetArrangement takes no argument for this setting, so it is carried over from the copy by
    // hand.
    settings.titlesAtAxisEnds = header.titlesAtAxisEnds;
    if (services) services->ClearToolBar();
    AddToolBarButtons();
    // An id that names no input falls back to the first, like a negative one.
    PlotInput& chosen = inputs[activeId >= 0 && activeId < inputCount ? activeId : 0];
    UpdateButtonStates(chosen);
    SelectActiveInput(chosen);
    InvalidateInHost(displayArea, false);
    UnlockDC();
    restoring = 0;
    return record->GetError();
}

// Edits the stored defaults with the first input slot as their carrier, so the same dialog serves
// them and a live graph. Returns 2 when the record is missing or cannot be cleared or a new child
// cannot be created, 4 when the dialog is not accepted, and 0 otherwise.
Plotcast::HRESULT Plotcast::EditPreferences(TaggedFile* defaults, IZarvoDisplayServices* stub) {
    if (!defaults) return 2;
    services = stub;
    // The slot is prepared first and the saved defaults are laid over it, so without an input
    // record the dialog shows the prepared values.
    PrepareNewInput(inputs[0], 0);
    inputCount = std::max(inputCount, 1);
    ReadHeader(*defaults, settings, nullptr);
    if (std::unique_ptr<TaggedFile> first = ReadSavedNested(*defaults, kTagInputRecord, 1))
        ReadInputSettings(*first, inputs[0]);
    activeInput = &inputs[0];
    if (EditSettings(99) != 0) return 4;
    // Clearing waits until the dialog has been accepted, so cancelling keeps the old defaults. It
    // has to come before writing because readers take the first input record, which must be the
    // new one.
    if (defaults->Clear() != 0) return 2;
    WriteHeader(*defaults);
    TaggedFile child;
    if (child.Create(0, true) != 0) return 2;
    WriteInputSettings(child, inputs[0]);
    defaults->WriteRecord(kTagInputRecord, child);
    return 0;
}
