// The histogram's inputs: construction, adding, removing and renumbering inputs, what an input learns
// from the host, grouping into panes, the active input and the run state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "HistogramDisplay.h"
#include "HistogramTexts.h"

namespace ht = histogram_texts;
using platform::Rect;

// Pens shared by all displays of this class. They are made when the first display is constructed
// and dropped when the last one is destroyed, so they must not be used outside that span.
DrawStyle HistogramDisplay::gridMajorStyle, HistogramDisplay::gridMinorStyle, HistogramDisplay::toolDotStyle,
    HistogramDisplay::toolLineStyle;
int HistogramDisplay::livingDisplays = 0;

namespace {
// Fills both the line pen and the inside-frame pen of a style in one colour and width 1, so lines
// and rectangles drawn with it match.
void MakeHistogramStyle(DrawStyle& s, uint32_t penStyle, COLORREF colour, int rop, int background) {
    s.pen = platform::gui::Pen::Create(penStyle, 1, colour);
    s.framePen = platform::gui::Pen::Create(platform::gui::PS_INSIDEFRAME, 1, colour);
    s.width = s.frameWidth = 1;
    s.rasterOp = rop;
    s.background = background;
    s.color = colour;
}

// Units match when they are equal or either is empty.
bool UnitsMatch(const char16_t* a, const char16_t* b) { return !a[0] || !b[0] || WString(a) == WString(b); }
}  // namespace

HistogramDisplay::HistogramDisplay() {
    // The count is raised before the comparison, so just the display that takes it from 0 to 1
    // creates the shared styles.
    if (++livingDisplays == 1) {
        using namespace platform::gui;
        MakeHistogramStyle(gridMajorStyle, PS_SOLID, 0x00F0E54A, R2_COPYPEN, 0);
        MakeHistogramStyle(gridMinorStyle, PS_SOLID, 0x00F0F0F0, R2_COPYPEN, 0);
        // R2_NOT inverts the pixels under the line, so the colour given here has no effect and
        // drawing the same line a second time restores what was there.
        MakeHistogramStyle(toolDotStyle, PS_DOT, 0x000000, R2_NOT, 1);
        MakeHistogramStyle(toolLineStyle, PS_DOT, 0x000000, R2_NOT, 1);
    }
    // The defaults record has to be reset first, because ResetInput copies its settings and tool
    // state into the other inputs.
    ResetInput(defaults, 0);
    for (int i = 0; i < kMaxHistogramInputs; ++i) ResetInput(inputs[i], i);
    // -1 marks a free cell in both tables, since 0 is a valid input index.
    for (auto& pane : paneTable) std::fill(std::begin(pane), std::end(pane), -1);
    std::fill(std::begin(zOrder), std::end(zOrder), -1);
}

HistogramDisplay::~HistogramDisplay() {
    LockDC();
    // Goes over all slots and not just the first inputCount, because ResetInput creates pens for
    // unused slots too.
    for (HistogramInput& in : inputs) FreeInput(in);
    FreeInput(defaults);
    UnlockDC();
    if (--livingDisplays == 0)
        for (DrawStyle* s : {&gridMajorStyle, &gridMinorStyle, &toolDotStyle, &toolLineStyle}) *s = DrawStyle{};
}

// Releases the notes, saved backgrounds and pens of a record but leaves its settings, ranges and
// data handle. Callers reset or overwrite the record afterwards, or are about to drop it.
void HistogramDisplay::FreeInput(HistogramInput& in) {
    DeleteNoteList(&in.notes);
    for (SavedBackground& b : in.backgrounds) b = SavedBackground{};
    DeletePenSet(in.runPens);
    DeletePenSet(in.greyPens);
}

// An empty input with the default settings, tool flags and kinds and bin origin: ranges from the default
// measurement descriptions, bin width 1.
void HistogramDisplay::ResetInput(HistogramInput& in, int id) {
    // What the record owns is released before the assignment below overwrites the pointers to it.
    FreeInput(in);
    // Resetting the defaults record itself starts from built-in settings, since it has no other
    // record to copy from.
    const bool fromDefaults = &in != &defaults;
    const HistogramSettings settings = fromDefaults ? defaults.settings : HistogramSettings{};
    in = HistogramInput{};
    in.index = id;
    in.settings = settings;
    if (fromDefaults) {
        in.toolActive = defaults.toolActive, in.secondPointSet = defaults.secondPointSet;
        in.toolKind = defaults.toolKind, in.deltaKind = defaults.deltaKind;
        in.binOrigin = defaults.binOrigin;
    }
    // The copied settings may carry a legend position from elsewhere. kNotPlaced makes
    // InvalidateRect and the hit test ignore the rectangle until the legend is placed.
    in.settings.legendRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    in.settings.autoscaleOn = true;
    InitDataSourceInfo(in.sourceInfo);
    InitMeasurementInfo(1, in.xInfo);
    InitMeasurementInfo(0, in.yInfo);
    InitRunInfo(in.runHeader);
    in.xMin = in.xInfo.lowerLimit, in.xMax = in.xInfo.upperLimit, in.xRange = in.xMax - in.xMin;
    in.yMin = 0, in.yMax = 10, in.yRange = 10;
    // Provisional smallest range of five resolution steps. RefreshInfo replaces it once the real
    // values are known.
    in.minXRange = 5 * in.xInfo.resolution;
    in.runPens.color = black.color;
    in.greyPens.color = 0x00C0C0C0;
    CreatePenSet(in.runPens);
    CreatePenSet(in.greyPens);
    // Both pointers refer into this same record. After a record is copied to another slot they
    // still point at the old slot until they are set again, as MakeActive does for the inputs in
    // use.
    in.colour = &in.runPens;
    in.style = &in.runStyle;
    in.isPaneMain = in.showsAxes = true;
}

// Finds the input that owns the axes of the pane, which is the first entry of its row in
// paneTable. With a row of {0, 2, -1}, input 2 yields inputs[0]. An empty row or an index past
// inputCount yields the input itself.
HistogramInput& HistogramDisplay::PaneMain(const HistogramInput& in) {
    const int first = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)][0];
    return first >= 0 && first < inputCount ? inputs[first] : inputs[in.index];
}

// Reads again what the host knows of the run, its source and its measurements, and derives pens,
// formats and smallest ranges from it. Without a host or a data handle the record stays as it was.
void HistogramDisplay::RefreshInfo(HistogramInput& in) {
    if (!services || !in.dataHandle) return;
    services->GetRunInfo(in.dataHandle, &in.runHeader);
    const char16_t marker[2] = {in.runHeader.symbol, 0};
    in.markerText = WString(marker);
    // The marker is measured between the two ApplyAppearance calls, so its width and height are
    // those under appearance 21.
    ApplyAppearance(21);
    in.markerHalfWidth = GetTextWidth(in.markerText) / 2;
    in.markerHeight = GetFontHeight();
    ApplyAppearance(15);

    // The run colour may have changed, so the old pens go before new ones are created. The styles
    // below hold copies of the pens and have to be filled again each time.
    DeletePenSet(in.runPens);
    DeletePenSet(in.greyPens);
    in.runPens.color = in.runHeader.colour;
    in.greyPens.color = 0x00C0C0C0;
    CreatePenSet(in.runPens);
    CreatePenSet(in.greyPens);
    for (auto [style, pens] : {std::pair{&in.runStyle, &in.runPens}, std::pair{&in.greyStyle, &in.greyPens}}) {
        style->pen = pens->pens[0];
        style->framePen = pens->framePen;
        style->width = style->frameWidth = 1;
        style->rasterOp = platform::gui::R2_COPYPEN;
        style->color = pens->color;
    }

    services->GetSourceInfo(in.dataHandle, &in.sourceInfo);
    char16_t start[32] = {}, stop[32] = {};
    const bool haveTimes = services->GetRunTimes(in.dataHandle, start, stop) == 0;
    // Sets up a number format once per input. On later refreshes the flag is already set and the
    // format is left alone; the start time is passed on only if the host could supply the run
    // times.
    auto setUp = [&](NumberFormat& f, bool& set, const ChannelMeasurementInfo& m) {
        if (set) return;
        if (m.numberFormat) f = *m.numberFormat;
        if (haveTimes) f.SetStartTime(start);
        f.SetLongDate(false);
        set = true;
    };
    services->GetMeasurementInfo(in.dataHandle, 1, &in.xInfo);
    setUp(in.xFormat, in.xFormatSet, in.xInfo);
    services->GetMeasurementInfo(in.dataHandle, 0, &in.yInfo);
    setUp(in.yFormat, in.yFormatSet, in.yInfo);
    // The y axis shows counts, not the measured quantity, so name, units and resolution replace
    // what the host has just filled in. Doing this before GetMeasurementInfo would lose them.
    LoadText(ht::kTextCountName).CopyTo(in.yInfo.name, 128);
    LoadText(ht::kTextCountUnit).CopyTo(in.yInfo.units, 128);
    in.yInfo.resolution = 1.0;

    int32_t count = 0;
    if (services->GetMeasurementCount(in.dataHandle, &count) == 0) in.measurementCount = count;
    in.minYRange = 2.0;
    // A title that was read from the defaults or copied from the active input is kept.
    if (in.settings.title.IsEmpty()) in.settings.title = LoadText(ht::kTextDefaultTitle);
    count = 0;
    if (services->GetSampleCount(in.dataHandle, &count) == 0) in.sampleCount = count;
    // The smallest x range and the bins are made of a resolution that the values do not fall inside of.
    double low = in.xInfo.lowerLimit, high = in.xInfo.upperLimit;
    // The measurement limits stay in use when there are no samples or the statistics cannot be
    // had.
    DataStatistics st{};
    if (in.sampleCount > 0 && services->GetStatistics(in.dataHandle, 1, 0, &st) == 0 && st.count > 0)
        low = st.minimum, high = st.maximum;
    in.minXRange = 5 * ValuesResolution(in.xInfo.resolution, low, high);
}

HistogramDisplay::HRESULT HistogramDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app,
                                                       Rect* area, platform::gui::Window* container,
                                                       TaggedFile* typeSettings, int32_t) {
    // The run state argument is not used: SetRunState follows.
    AttachHost(svc, app, container);
    LockDC();
    // The slot is valid before the stored defaults are read, and is reset again afterwards to take
    // over what the defaults record then holds.
    ResetInput(inputs[0], 0);
    if (typeSettings) ReadDefaults(*typeSettings);
    ResetInput(inputs[0], 0);
    // From here on there is at least one input. A display without data is an input 0 that has no
    // data handle.
    inputCount = 1;
    zOrder[0] = 0;
    // Panes are grouped before SetRect, because SetRect lays them out.
    GroupPanes();
    activeInput = &inputs[0];
    AddToolBarButtons();
    Rect whole = area ? *area : Rect{};
    SetRect(&whole);
    UpdateButtonStates();
    UnlockDC();
    return 0;
}

// Mode 0 gives each input its own pane, mode 1 asks for matching x units and the same source name,
// and the other modes ask for matching x units alone. As empty units match everything, two inputs
// can both match a third without matching each other.
bool HistogramDisplay::SharesPane(const HistogramInput& a, const HistogramInput& b) const {
    if (overlayMode == 0) return false;
    if (!UnitsMatch(a.xInfo.units, b.xInfo.units)) return false;
    return overlayMode != 1 || WString(a.sourceInfo.name) == WString(b.sourceInfo.name);
}

// Stricter than SharesPane about units: here an empty unit equals only another empty one. The
// names are compared in modes 0 and 1 alone.
bool HistogramDisplay::SameYQuantity(const HistogramInput& a, const HistogramInput& b) const {
    if (overlayMode == 0 && keepAllRuns != 0) return false;
    if (overlayMode <= 1 && WString(a.yInfo.name) != WString(b.yInfo.name)) return false;
    return WString(a.yInfo.units) == WString(b.yInfo.units);
}

// Rebuilds paneTable from nothing, in input order: an input joins the first pane whose main input
// accepts it, else it opens a new one. In mode 2 with x units s, V, s the rows become {0, 2} and
// {1}. Rectangles are not touched, so LayoutPanes has to follow.
void HistogramDisplay::GroupPanes() {
    for (auto& pane : paneTable) std::fill(std::begin(pane), std::end(pane), -1);
    paneCount = 0;
    auto openPane = [&](HistogramInput& in) {
        paneTable[paneCount][0] = in.index;
        in.paneNumber = paneCount++;
        in.isPaneMain = in.showsAxes = true;
        in.hasOverlays = false;
        in.colour = &in.runPens;
        in.style = &in.runStyle;
    };
    // Without data in slot 0 there is a single empty pane.
    if (!inputs[0].dataHandle) {
        openPane(inputs[0]);
        return;
    }
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& in = inputs[i];
        bool joined = false;
        for (int p = 0; p < paneCount && !joined && overlayMode != 0; ++p) {
            // Candidates are compared with the main input of the pane and not with its other
            // members, as the main input supplies the axes.
            HistogramInput& main = inputs[paneTable[p][0]];
            if (!SharesPane(main, in)) continue;
            // Cell 0 belongs to the main input, so overlays start at 1.
            for (int k = 1; k < kMaxHistogramInputs; ++k)
                if (paneTable[p][k] < 0) {
                    paneTable[p][k] = i;
                    break;
                }
            in.paneNumber = p;
            in.isPaneMain = in.showsAxes = false;
            main.hasOverlays = true;
            joined = true;
        }
        if (!joined) openPane(in);
    }
}

// Takes a new data handle into a slot and makes it active. The result is -1 when no slot is free
// and also when the data went to an input already present, in place of a new one.
HistogramDisplay::HRESULT HistogramDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t option) {
    if (inputCount >= kMaxHistogramInputs) {
        ShowNoticeById(ht::kTextTooManyInputs, ht::kTextOk);
        return -1;
    }
    int slot = inputCount;
    // An empty last slot is used before a new one is opened. The first data therefore goes to slot
    // 0 with inputCount staying 1, and the next to slot 1 with inputCount 2.
    if (inputCount > 0 && !inputs[inputCount - 1].dataHandle) slot = inputCount - 1;
    if (inputs[slot].dataHandle) return 0;
    LockDC();
    if (inputId) *inputId = slot;
    inputCount = slot + 1;
    HistogramInput& in = inputs[slot];
    ResetInput(in, slot);
    in.xMin = in.xInfo.lowerLimit, in.xMax = in.xInfo.upperLimit;
    // A further input starts with the look, tool kinds and bins of the active one, so that bars
    // drawn together can be compared.
    if (activeInput && activeInput != &in && activeInput->dataHandle) {
        in.settings = activeInput->settings;
        in.toolKind = activeInput->toolKind, in.deltaKind = activeInput->deltaKind;
        in.binOrigin = activeInput->binOrigin, in.binWidth = activeInput->binWidth;
    }
    // The handle must be stored before RefreshInfo, which returns at once without it.
    in.dataHandle = handle;
    RefreshInfo(in);
    // Values far finer than their measurement's resolution: the first bins are of their own size, not of the
    // default width, which would make three of them the whole range.
    if (inputCount <= 1 && in.minXRange < 5 * in.xInfo.resolution) in.binWidth = in.minXRange;
    Extents e{};
    InputExtents(in, e);
    in.xMin = e.x0, in.xMax = e.x1, in.xRange = in.xMax - in.xMin;
    EmptyBins(in);
    if (inputCount <= 1) {
        // A first input gets bins of 2 % of its range, but not below the smallest range: a range
        // of 500 gives a width of 10. The test below also catches NaN, which fails every
        // comparison, and infinity.
        in.binWidth = in.xRange > 0 ? std::max(in.xRange * 0.02, in.minXRange) : 1.0;
        if (!(in.binWidth > 0) || !std::isfinite(in.binWidth)) in.binWidth = 1.0;
    }
    // Enters the input at the back; MakeActive brings it to the front at the end.
    zOrder[inputCount - 1] = in.index;
    GroupPanes();

    HRESULT result = 0;
    HistogramInput* added = &in;
    // When runs are not kept, new data takes the place of inputs with the same pane and y
    // quantity. In overlay mode 0 nothing matches, as SharesPane refuses every pair.
    if (keepAllRuns == 0 && option == 0) {
        // Handles are collected instead of indices, because removing an input renumbers those
        // after it.
        DataHandle* matching[kMaxHistogramInputs];
        int found = 0;
        for (int i = 0; i < inputCount; ++i)
            if (i != slot && inputs[i].dataHandle && SharesPane(inputs[i], in) && SameYQuantity(inputs[i], in))
                matching[found++] = inputs[i].dataHandle;
        if (found > 0) {
            busy = true;
            // Starts at 1: the first match is kept to receive the new data set through the request
            // below, the others go.
            for (int k = 1; k < found; ++k) services->RemoveInputData(matching[k]);
            InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
            InputRequestMove move{matching[0], &target};
            services->InputRequest(2, &move);
            busy = false;
            // The new slot is given up again (the host may have removed inputs meanwhile).
            const int given = std::min(slot, inputCount - 1);
            if (given >= 0 && inputs[given].dataHandle == handle && given == inputCount - 1) {
                FreeInput(inputs[given]);
                ResetInput(inputs[given], given);
                std::replace(std::begin(zOrder), std::end(zOrder), given, -1);
                --inputCount;
            }
            // Slot 0 serves as fallback if no input carries the new handle.
            added = &inputs[0];
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].dataHandle == handle) added = &inputs[i];
            GroupPanes();
            result = -1;
        }
    }
    LayoutPanes();
    if (result == 0) {
        // Data with samples, or a sole input, is scaled to its own values. An overlay that is
        // still empty takes the axes of its main input instead, so that it does not disturb them.
        if (in.sampleCount > 0 || inputCount <= 1) {
            if (option == 0) AutoScale(in);
        } else if (option == 0) {
            HistogramInput& main = PaneMain(in);
            if (&main != &in) {
                in.xMin = main.xMin, in.xMax = main.xMax, in.xRange = main.xRange;
                in.yMin = main.yMin, in.yMax = main.yMax, in.yRange = main.yRange;
                LayoutInput(in);
            }
        }
    }
    MakeActive(*added);
    ShareAllPanes();
    InvalidateRect(displayRect);
    UnlockDC();
    return result;
}

// Removes an input and closes the gap by moving the later records down one slot. Pointers and
// indices to those slots have to be renewed, which the rest of the method does.
HistogramDisplay::HRESULT HistogramDisplay::RemoveInput(int32_t id) {
    if (!IsInputId(id)) return -1;
    LockDC();
    // Live counts of the input going (a monitor run not kept) may have grown its pane's axes: the inputs left
    // in the pane are scaled to what they show.
    DataHandle* sharing = nullptr;
    // The neighbour is remembered by its data handle, because its index may change below.
    if (inputs[id].liveCounts && inputs[id].settings.autoscaleOn) {
        const int* pane = paneTable[std::clamp(inputs[id].paneNumber, 0, kMaxHistogramInputs - 1)];
        for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount && !sharing; ++k)
            if (pane[k] != id) sharing = inputs[pane[k]].dataHandle;
    }
    // The record's own notes and pens are released before the next record is copied over it.
    FreeInput(inputs[id]);
    inputs[id].dataHandle = nullptr;
    for (int i = id; i + 1 < inputCount; ++i) {
        inputs[i] = inputs[i + 1];
        inputs[i].index = i;
        inputs[i + 1].notes = nullptr;  // the notes moved with the record
    }
    // The last record's pens and backgrounds now belong to the slot before it.
    inputs[inputCount - 1].runPens = ColorEntry{}, inputs[inputCount - 1].greyPens = ColorEntry{};
    // ResetInput frees what it finds in the record, so the notes pointer and the pens had to be
    // cleared first; otherwise it would free those of the moved input.
    ResetInput(inputs[inputCount - 1], inputCount - 1);
    // The removed index is taken out and the higher ones drop by one. Removing 1 from {2, 0, 1,
    // -1} gives {2, 0, -1, -1} and then {1, 0, -1, -1}.
    int* end = std::remove(std::begin(zOrder), std::end(zOrder), id);
    std::fill(end, std::end(zOrder), -1);
    for (int& z : zOrder)
        if (z > id) --z;
    --inputCount;
    // The host addresses inputs by index, so it has to learn the new numbers.
    for (int i = id; i < inputCount; ++i)  // the inputs that moved forward
        if (services && inputs[i].dataHandle) services->SetInputID(inputs[i].dataHandle, i);
    // Restores the state of an empty display: one input without data.
    if (inputCount <= 0) {
        inputCount = 1;
        ResetInput(inputs[0], 0);
        std::fill(std::begin(zOrder), std::end(zOrder), -1);
        zOrder[0] = 0;
    }
    GroupPanes();
    LayoutPanes();
    HistogramInput& front = inputs[zOrder[0] >= 0 ? zOrder[0] : 0];
    // The old pointer may refer to a slot that now holds another record. hitInput is renewed below
    // for the same reason, as mouse moves use it.
    activeInput = nullptr;
    MakeActive(front);
    hitInput = activeInput;
    for (int i = 0; sharing && i < inputCount; ++i)
        if (inputs[i].dataHandle == sharing) {
            AutoScale(inputs[i]);
            break;
        }
    ShareAllPanes();
    InvalidateRect(displayRect);
    UnlockDC();
    return 0;
}

HistogramDisplay::HRESULT HistogramDisplay::DataHasChanged(int32_t id, int32_t reasons) {
    if (!IsInputId(id) || !inputs[id].dataHandle) return -1;
    LockDC();
    HistogramInput& in = inputs[id];
    RefreshInfo(in);
    Recompute(in);
    EmptyBins(in);
    // Data gone altogether (a monitor run not kept) leaves nothing to show: automatic scaling brings the axes
    // back to their empty ranges instead of the bars no longer there.
    if ((reasons & 1) && !(reasons & 4) && in.settings.followData && (in.sampleCount > 0 || in.settings.autoscaleOn))
        AutoScale(in);
    // The refresh may have changed units or source names, on which the grouping depends.
    if (reasons & 2) {
        GroupPanes();
        LayoutPanes();
    }
    ShareAllPanes();
    UnlockDC();
    return 0;
}

// Stores the selection limits and whether just the selection is shown, and counts again only if
// one of these differs. Null limits leave the stored ones in place.
HistogramDisplay::HRESULT HistogramDisplay::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high,
                                                                int32_t, int32_t, int32_t kind, int32_t) {
    if (!IsInputId(id) || !inputs[id].dataHandle) return -1;
    HistogramInput& in = inputs[id];
    in.bulk = {};
    bool changed = in.selectionOnly != (kind != 0);
    in.selectionOnly = kind != 0;
    if (low && high) {
        // Compares the two values but stores the whole record. The callers use |= because || would
        // skip the second call, and with it the storing, once a change was found.
        auto moved = [](SampleRecord& stored, const SampleRecord& given) {
            const bool differs = stored.values[0] != given.values[0] || stored.values[1] != given.values[1];
            stored = given;
            return differs;
        };
        changed |= moved(in.selectionLow, *low);
        changed |= moved(in.selectionHigh, *high);
    }
    if (changed) {
        EmptyBins(in);
        InvalidateRect(in.paneRect);
    }
    return 0;
}

// A null rectangle changes nothing. The panes get the area less 5 pixels on each side: 450 by 300
// at the origin becomes 5, 5, 445, 295.
HistogramDisplay::HRESULT HistogramDisplay::SetRect(Rect* area) {
    if (!area) return 0;
    LockDC();
    displayRect = *area;
    innerRect = {area->left + 5, area->top + 5, area->right - 5, area->bottom - 5};
    LayoutPanes();
    UnlockDC();
    return 0;
}

HistogramDisplay::HRESULT HistogramDisplay::SetActive(int32_t active) {
    LockDC();
    hasFocus = active != 0;
    DrawFocusFrame();
    UnlockDC();
    return 0;
}

// State 0 ends a run and turns automatic scaling on for the inputs, 1 starts a run, and 2 marks it
// active without clearing counts.
HistogramDisplay::HRESULT HistogramDisplay::SetRunState(int32_t state) {
    LockDC();
    runState = state;
    overflowWarning = true;
    if (state == 0) {
        runActive = false;
        for (int i = 0; i < inputCount; ++i) inputs[i].settings.autoscaleOn = true;
    } else if (state == 1) {
        // A run that starts counts anew; counts of an earlier run are the stored data's, counted again.
        if (!runActive)
            for (int i = 0; i < inputCount; ++i) inputs[i].liveCounts = false;
        // Set after the test above, so state 1 during an active run keeps the live counts.
        runActive = true;
        for (int i = 0; i < inputCount; ++i) ResetSavedBackground(inputs[i].backgrounds[0]);
    } else if (state == 2) {
        runActive = true;
    }
    UnlockDC();
    return 0;
}

HistogramDisplay::HRESULT HistogramDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

HistogramDisplay::HRESULT HistogramDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 450, 300};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}

HistogramDisplay::HRESULT HistogramDisplay::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top,
                                                   int32_t right, int32_t bottom) {
    return RenderInto(target, {left, top, right, bottom}, displayRect, rendering);
}

void HistogramDisplay::InvalidateRect(const Rect& r) {
    // An unplaced rectangle has no area on the screen to redraw.
    if (r.left == kNotPlaced) return;
    InvalidateInHost(r, false);
}

void HistogramDisplay::MakeActive(HistogramInput& in) {
    // A record outside the inputs in use becomes active without redraw, z-order or notice to the
    // host.
    if (in.index >= inputCount) {
        activeInput = &in;
        return;
    }
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& each = inputs[i];
        // Without run colours the inputs are turned grey here, and the active one gets its own
        // colours back after the loop.
        const bool own = useRunColours;
        each.colour = own ? &each.runPens : &each.greyPens;
        each.style = own ? &each.runStyle : &each.greyStyle;
        if (each.settings.legendShown) InvalidateRect(each.settings.legendRect);
        if (!useRunColours && each.paneNumber != in.paneNumber) InvalidateRect(each.paneRect);
    }
    activeInput = &in;
    in.colour = &in.runPens;
    in.style = &in.runStyle;
    // Moves the input to the front and keeps the order of the others: index 1 in {0, 2, 1, -1}
    // gives {1, 0, 2, -1}. An input not listed yet takes the first free cell.
    int* at = std::find(std::begin(zOrder), std::end(zOrder), in.index);
    if (at == std::end(zOrder)) at = std::find(std::begin(zOrder), std::end(zOrder), -1);
    if (at != std::end(zOrder)) {
        std::rotate(std::begin(zOrder), at, at + 1);
        zOrder[0] = in.index;
    }
    DrawFocusFrame();
    Recompute(in);
    if (services && in.dataHandle) services->SetActiveInput(in.dataHandle);
}
