// The XY graph's inputs: construction, adding, removing and renumbering inputs, what an input learns
// from the host, the active input, and the run state.
#include <algorithm>
#include <cstring>
#include <memory>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/window.h"

namespace pt = plotcast_texts;
using platform::Rect;

// Shared by every graph in the process: the first graph constructed creates the pens and the
// destructor of the last one resets them, so no single graph may release them.
DrawStyle Plotcast::tangentStyle, Plotcast::deltaLineStyle, Plotcast::crosshairStyle, Plotcast::minorGridStyle,
    Plotcast::majorGridStyle;
// Counts the live graphs; the steps from 0 to 1 and from 1 to 0 decide when the shared styles
// above are made and dropped.
int Plotcast::instanceCount = 0;

namespace {
// Marks a rectangle that has no place yet. Code here tests just the left side against kNotPlaced,
// so a rectangle must be marked or placed as a whole.
constexpr Rect kNone{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// Builds two pens of the same width and colour, one in the requested line style and one that stays
// inside the outline it draws, so that frames do not spill over their rectangle.
void MakeStyle(DrawStyle& s, uint32_t penStyle, int width, COLORREF colour, int rop, int background) {
    s.pen = platform::gui::Pen::Create(penStyle, width, colour);
    s.framePen = platform::gui::Pen::Create(platform::gui::PS_INSIDEFRAME, width, colour);
    s.width = s.frameWidth = width;
    s.rasterOp = rop;
    s.background = background;
    s.color = colour;
}

// Resets an axis to the full limits of its measurement, discarding any scaled or panned range.
// With limits 0 and 10 and a resolution of 0.01 the span is 10 and the smallest span 0.05.
void SetAxisFromDescription(AxisState& a) {
    a.min = a.measurement.lowerLimit;
    a.max = a.measurement.upperLimit;
    a.span = a.max - a.min;
    a.minSpan = 5 * a.measurement.resolution;
    int length = a.axisRect.left == kNotPlaced ? 0 : (a.axisRect.right - a.axisRect.left);
    // The new range has to be in the axis before this call, because the scale is worked out from
    // the axis itself. An axis without a place counts as 0 pixels long.
    a.scale = PixelsPerUnit(length, a);
}

// A measurement that brings no format leaves the target as it was, so a format set earlier
// survives.
void TakeFormat(NumberFormat& to, const ChannelMeasurementInfo& m) {
    if (m.numberFormat) to = *m.numberFormat;
}
}  // namespace

// Prepares the template that later inputs copy their options from. The host is not attached yet,
// so nothing here asks it for anything; Initialize does that part.
Plotcast::Plotcast() {
    InitDataSourceInfo(templateInput.source);
    InitMeasurementInfo(0, templateInput.xAxis.measurement);
    InitMeasurementInfo(1, templateInput.yAxis.measurement);
    InitRunInfo(templateInput.run);
    templateInput.options.title = LoadText(pt::kTextGraphTitle);
    // Must come before SetAxisFromDescription, which reads the rectangle to get the axis length in
    // pixels.
    templateInput.yAxis.axisRect = kNone;
    SetAxisFromDescription(templateInput.xAxis);
    SetAxisFromDescription(templateInput.yAxis);
    const auto& xm = templateInput.xAxis.measurement;
    const auto& ym = templateInput.yAxis.measurement;
    // Error bars start at one resolution step to either side, the minus part stored as a negative
    // offset: a resolution of 0.1 gives -0.1 and 0.1.
    templateInput.errorBars.xMinus = -xm.resolution, templateInput.errorBars.xPlus = xm.resolution;
    templateInput.errorBars.yMinus = -ym.resolution, templateInput.errorBars.yPlus = ym.resolution;
    // Even unused slots get their index, so a record can tell its own slot number from the start.
    for (int i = 0; i < kMaxPlotInputs; ++i) ClearInput(inputs[i], i);
    if (++instanceCount == 1) {
        using namespace platform::gui;
        // R2_NOT inverts the pixels under the line, so drawing the same line a second time removes
        // it without a repaint. That suits the tangent, delta lines and crosshair, while the grids
        // are painted normally with R2_COPYPEN.
        MakeStyle(tangentStyle, PS_SOLID, 2, 0x000000, R2_NOT, 0);
        MakeStyle(deltaLineStyle, PS_DOT, 1, black.color, R2_NOT, 1);
        MakeStyle(crosshairStyle, PS_DOT, 1, black.color, R2_NOT, 1);
        MakeStyle(minorGridStyle, PS_SOLID, 1, 0xF0F0F0, R2_COPYPEN, 0);
        // COLORREF holds red in its lowest byte, so this value is red 0x4A, green 0xE6 and blue
        // 0xF0.
        MakeStyle(majorGridStyle, PS_SOLID, 1, 0xF0E64A, R2_COPYPEN, 0);
    }
    ResetLayout();
    // -1 means an empty place in the drawing order; the searches for a free place in RemoveInput
    // depend on it.
    for (int& o : layout.order) o = -1;
    SetFactoryDefaults();
}

// Slot 0 is freed outside the loop because the count may still be 0 when Initialize was not
// called; the loop then has nothing to do.
Plotcast::~Plotcast() {
    LockDC();
    FreeInputResources(inputs[0]);
    for (int i = 1; i < inputCount; ++i) FreeInputResources(inputs[i]);
    UnlockDC();
    if (--instanceCount == 0)
        for (DrawStyle* s : {&tangentStyle, &deltaLineStyle, &crosshairStyle, &minorGridStyle, &majorGridStyle})
            *s = DrawStyle{};
}

// Overwrites the record without releasing its notes. The caller must have freed them with
// FreeInputResources, or handed them to another slot, or the list is lost.
void Plotcast::ClearInput(PlotInput& in, int id) {
    in = PlotInput{};
    in.index = id;
    in.plotArea = in.graphArea = Rect{};
}

// After the copy both records point to the same note list, so one of them has to give up its
// pointer before either list is deleted. RemoveInput does this for the last slot it moved.
void Plotcast::CopyInput(PlotInput& to, const PlotInput& from) {
    if (&to != &from) to = from;  // formats, texts and pens by their own assignment; notes by pointer
}

// fitNote points at a note within the list deleted here, so it is cleared along with it and cannot
// be used afterwards.
void Plotcast::FreeInputResources(PlotInput& in) {
    DeleteNoteList(&in.notes);
    in.fitNote = nullptr;
    for (SavedBackground& b : in.savedBackgrounds) b = SavedBackground{};
    DeletePenSet(in.runPens);
    DeletePenSet(in.silverPens);
}

// True for a curve fit whose fitted input is in this graph too. fitInput stays -1 when the host
// names no such input, and the fit is then treated like ordinary data.
bool Plotcast::IsCurveFitWithData(const PlotInput& in) const {
    return in.source.sourceKey == SourceKey::CurveFit && IsValidInputId(in.fitInput);
}

// Puts a slot back to an empty input with the template's settings. The index must be right
// beforehand, since it is one of the two things carried across the reset.
void Plotcast::InitInputFromTemplate(PlotInput& in) {
    const int id = in.index;
    // The note list is held aside so that it can be put back and deleted properly; assigning a
    // fresh record straight away would drop the pointer to it.
    GraphNote* notes = in.notes;
    in = PlotInput{};
    in.index = id;
    in.notes = notes;
    DeleteNoteList(&in.notes);
    InitDataSourceInfo(in.source);
    InitMeasurementInfo(0, in.xAxis.measurement);
    InitMeasurementInfo(1, in.yAxis.measurement);
    InitRunInfo(in.run);
    // Stays 0 when there are no appearance services, which gives a label of no size until
    // AttachInput measures the real one.
    int16_t h = 0;
    if (appearance) appearance->GetFontHeight(21, &h);
    in.labelHeight = h;
    in.labelHalfHeight = h / 2;
    in.labelHalfWidth = h / 2;
    in.options = templateInput.options;
    std::memcpy(in.drawFlags, templateInput.drawFlags, sizeof in.drawFlags);
    in.lineSettings = templateInput.lineSettings;
    in.errorBars = templateInput.errorBars;
    in.options.title = LoadText(pt::kTextGraphTitle);
    // The layout has not placed these yet. SelectActiveInput, for one, skips the legend repaint
    // while the box is marked this way.
    in.options.legendBox = in.legendEntry = in.plotArea = kNone;
    in.xAxis.axisRect = in.yAxis.axisRect = kNone;
    SetAxisFromDescription(in.xAxis);
    SetAxisFromDescription(in.yAxis);
    in.xAxis.primary = in.xAxis.shown = in.yAxis.primary = in.yAxis.shown = 1;
    // The colours go in first because CreatePenSet makes the pens from the set it is given.
    in.runPens.color = black.color;
    in.silverPens.color = lightGray.color;
    CreatePenSet(in.runPens);
    CreatePenSet(in.silverPens);
    // Points at a pen set inside this same record, not at a separate object; AttachInput and
    // ChoosePens set it again when the pens to draw with change.
    in.colour = &in.runPens;
    TakeFormat(in.xFormat, in.xAxis.measurement);
    TakeFormat(in.yFormat, in.yAxis.measurement);
}

// Two layers of defaults: the template first, then the options, line settings, error bars and
// ranges of the active input if that one holds data. The first input of a graph therefore gets the
// template alone.
void Plotcast::PrepareNewInput(PlotInput& in, int id) {
    in.index = id;
    InitInputFromTemplate(in);
    if (activeInput && activeInput->handle && activeInput != &in) {
        in.options = activeInput->options;
        in.lineSettings = activeInput->lineSettings;
        in.errorBars = activeInput->errorBars;
        CopyXRange(*activeInput, in);
        CopyYRange(*activeInput, in);
    }
    in.examineActive = in.secondPointActive = in.tangentActive = in.areaFill = 0;
}

// Reads what the host knows about the data behind the handle. It runs for a new input and again
// whenever the data changes, so it must leave alone what the user has set on the graph. Without
// services the record stays as it is.
void Plotcast::AttachInput(PlotInput& in) {
    if (!services) return;
    services->GetRunInfo(in.handle, &in.run);
    in.label = WString();
    // The run's symbol is a single character; a symbol of 0 ends the string at once and gives an
    // empty label.
    char16_t symbol[2] = {in.run.symbol, 0};
    in.label = WString(symbol);
    // The widths below are measured in the font selected here, so they have to be taken before
    // appearance 22 is applied.
    ApplyAppearance(21);
    in.labelHalfWidth = GetTextWidth(in.label) / 2;
    // A font height of 0 or less is ignored, keeping the height found when the input was
    // initialized.
    if (GetFontHeight() > 0) in.labelHeight = GetFontHeight(), in.labelHalfHeight = GetFontHeight() / 2;
    markerGlyphHalfWidth = GetTextWidth(WString(u"@")) / 2;
    ApplyAppearance(22);

    // The run may have another colour since the last call, so the old pens are released and both
    // sets made anew.
    DeletePenSet(in.runPens);
    DeletePenSet(in.silverPens);
    in.runPens.color = in.run.colour;
    in.silverPens.color = lightGray.color;
    CreatePenSet(in.runPens);
    CreatePenSet(in.silverPens);
    for (DrawStyle* s : {&in.lineStyle, &in.axisStyle}) {
        s->rasterOp = platform::gui::R2_COPYPEN;
        s->width = s->frameWidth = 1;
    }
    // A first choice that lights up just the active input; SelectActiveInput later decides again
    // with the colour setting and the fits taken into account.
    const bool isActive = &in == activeInput;
    in.colour = isActive ? &in.runPens : &in.silverPens;
    in.lineStyle.pen = in.colour->pens[0];
    in.lineStyle.color = in.colour->color;

    services->GetSourceInfo(in.handle, &in.source);
    char16_t start[32] = {}, stop[32] = {};
    // The host's calls report success with 0. Without run times the formats keep whatever start
    // time they have.
    const bool haveTimes = services->GetRunTimes(in.handle, start, stop) == 0;
    for (int m = 0; m < 2; ++m) {
        AxisState& a = m == 0 ? in.xAxis : in.yAxis;
        NumberFormat& f = m == 0 ? in.xFormat : in.yFormat;
        services->GetMeasurementInfo(in.handle, m, &a.measurement);
        // A format changed on the graph stays; any other follows the measurement's own.
        if (f.IsCustomized()) continue;
        TakeFormat(f, a.measurement);
        // The format just taken may carry its own customized mark. Clearing it lets the next call
        // follow the measurement again instead of treating this format as a choice made on the
        // graph.
        f.ClearCustomized();
        if (haveTimes) f.SetStartTime(start);
        f.SetLongDate(false);
    }
    // Set back to -1 first, so that data which is no longer a fit, or a fit the host cannot
    // describe, does not keep pointing at an earlier input.
    in.fitInput = -1;
    if (in.source.sourceKey == SourceKey::CurveFit) {
        auto fit = std::make_unique<CurveFitInfo>();
        fit->inputId = -1;
        if (services->GetCurveFitInfo(in.handle, fit.get()) == 0) in.fitInput = fit->inputId;
    }
    // Repeated here because the real resolution has only now arrived; at 0.02 the axis cannot be
    // narrowed below 0.1.
    in.xAxis.minSpan = 5 * in.xAxis.measurement.resolution;
    in.yAxis.minSpan = 5 * in.yAxis.measurement.resolution;
    // Kind 0 means the bars follow the resolution and must be renewed with it. Other kinds keep
    // the sizes they were given.
    if (in.errorBars.xErrorKind == 0)
        in.errorBars.xMinus = -in.xAxis.measurement.resolution, in.errorBars.xPlus = in.xAxis.measurement.resolution;
    if (in.errorBars.yErrorKind == 0)
        in.errorBars.yMinus = -in.yAxis.measurement.resolution, in.errorBars.yPlus = in.yAxis.measurement.resolution;
    int32_t count = 0;
    // If the host cannot give a count, the previous one is kept rather than replaced by 0.
    if (services->GetSampleCount(in.handle, &count) == 0) in.sampleCount = count;
}

Plotcast::HRESULT Plotcast::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* area,
                                       platform::gui::Window* container, TaggedFile* defaults, int32_t) {
    // The run state argument is not used: SetRunState follows.
    AttachHost(svc, app, container);
    // The host has to be attached before this point, because preparing an input reads the font
    // height from it and the toolbar needs it.
    LockDC();
    PrepareNewInput(inputs[0], 0);
    AddToolBarButtons();
    if (defaults) {
        // The header is read into a copy, so that the arrangement changes through SetArrangement
        // with the current settings still in place for comparison, instead of being overwritten
        // directly.
        GraphSettings header = settings;
        ReadHeader(*defaults, header, nullptr);
        ReadTemplate(*defaults);
        SetArrangement(header.panelArrangement, header.layoutMode, header.addAlongside, header.axisSharing,
                       header.axesAtEdges);
        settings.titlesAtAxisEnds = header.titlesAtAxisEnds;
        // Slot 0 was filled before the template was read from the defaults, so it is prepared a
        // second time to pick up the new values. The toolbar is emptied and filled again for the
        // same reason.
        PrepareNewInput(inputs[0], 0);
        if (services) services->ClearToolBar();
        AddToolBarButtons();
    }
    Rect whole = area ? *area : Rect{};
    SetRect(&whole);
    // The graph starts with one input that has no handle. This gives activeInput something to
    // point at, and AddInput fills this slot before it opens a new one.
    inputCount = 1;
    layout.order[0] = 0;
    AssignAxes();
    activeInput = &inputs[0];
    UpdateButtonStates(inputs[0]);
    UnlockDC();
    return 0;
}

// Returns 0 when the handle got an input of its own. -1 means it was refused, or that an input
// with a matching measurement was switched to the new data instead.
Plotcast::HRESULT Plotcast::AddInput(DataHandle* handle, int32_t* inputId, int32_t option) {
    if (inputCount >= kMaxPlotInputs) {
        ShowNoticeById(pt::kTextTooManyInputs, pt::kTextOk);
        return -1;
    }
    // CopyShifted sets captureHandle while it creates a data source; the handle that arrives here
    // meanwhile is how it finds its copy.
    if (captureHandle) capturedHandle = handle;
    LockDC();
    restoring = option != 0;
    int slot = inputCount;
    // A last slot without data is reused. A fresh graph, count 1 and no handle, puts its first
    // data in slot 0 and stays at 1; with three filled inputs the slot is 3 and the count becomes
    // 4.
    if (inputCount > 0 && !inputs[inputCount - 1].handle) slot = inputCount - 1;
    if (inputs[slot].handle) {
        // Nothing beyond the count may hold data; refuse rather than overwrite it.
        ShowMessage(WString(u"Plotcast::AddInput,Insertion Location was not empty"), 5, nullptr, 0);
        restoring = 0;
        UnlockDC();
        return -1;
    }
    if (inputId) *inputId = slot;
    inputCount = slot + 1;
    PlotInput& in = inputs[slot];
    // Has to precede setting the handle, since preparing the record wipes it.
    PrepareNewInput(in, slot);
    in.handle = handle;
    AttachInput(in);
    // Takes the range of the first input it can share a graph with, replacing the one
    // PrepareNewInput copied from the active input, which may measure something else entirely.
    for (int i = 0; i < inputCount - 1; ++i)
        if (CanShareGraph(inputs[i], in)) {
            CopyXRange(inputs[i], in);
            CopyYRange(inputs[i], in);
            break;
        }

    HRESULT result = 0;
    addingInput = 1;
    // With adding alongside switched off, new data takes the place of inputs with the same kind of
    // measurement. Fits belong beside their data and restored inputs were saved together, so
    // neither replaces anything.
    if (settings.addAlongside == 0 && !IsCurveFitWithData(in) && !restoring) {
        // Handles are collected rather than slot numbers, because removing an input renumbers the
        // ones behind it.
        DataHandle* matching[kMaxPlotInputs];
        int found = 0;
        for (int i = 0; i < inputCount - 1; ++i)
            if (inputs[i].handle && !IsCurveFitWithData(inputs[i]) && CanShareGraph(inputs[i], in))
                matching[found++] = inputs[i].handle;
        if (found > 0) {
            // Matches from the second on are removed; the first is kept and moved to the new data
            // by the request below. With three matches, two go and one is redirected.
            for (int k = 1; k < found; ++k) services->RemoveInputData(matching[k]);
            InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
            InputRequestMove move{matching[0], &target};
            services->InputRequest(2, &move);
            FreeInputResources(in);
            ClearInput(in, slot);
            --inputCount;
            // Tells the caller that this handle has no input here, although its data is now shown
            // through the input that was moved.
            result = -1;
            bool present = false;
            for (int i = 0; i < inputCount; ++i) present |= inputs[i].handle == matching[0];
            if (!present)
                ShowMessage(WString(u"Plotcast::AddInput, Replace Matching measurement is confused!"), 5, nullptr, 0);
        }
    }
    addingInput = 0;
    // The new input goes to the end of the order; SelectActiveInput brings it to the front if it
    // becomes active.
    if (result == 0) layout.order[inputCount - 1] = slot;
    AssignAxes();
    PlotInput& added = result == 0 ? in : inputs[0];
    if (result == 0) {
        PlotInput* primary = Primary(in);
        // Model runs are drawn as a plain line. Measured data takes the look of the primary input
        // on its axis, so inputs that share an axis match.
        if (in.run.isModel) {
            in.lineSettings.markersShown = 0, in.lineSettings.valueLabelsShown = 0, in.lineSettings.linesShown = 1;
        } else if (primary && primary != &in) {
            in.lineSettings.errorBarsShown = primary->lineSettings.errorBarsShown;
            in.lineSettings.markersShown = primary->lineSettings.markersShown;
            in.lineSettings.valueLabelsShown = primary->lineSettings.valueLabelsShown;
            in.lineSettings.linesShown = primary->lineSettings.linesShown;
            in.lineSettings.lineWidth = primary->lineSettings.lineWidth;
            in.options.flag16 = primary->options.flag16;
            std::memcpy(in.drawFlags, primary->drawFlags, sizeof in.drawFlags);
        }
    }
    LayoutGraphs();
    if (result == 0) {
        PlotInput* primary = Primary(in);
        // Restored inputs, fits and inputs whose ranges may not grow adopt the primary's range and
        // leave the visible scale alone. Others are scaled to their samples; an empty input is
        // scaled only if it is itself the primary.
        if (restoring || IsCurveFitWithData(in) || !in.options.growRanges || !in.options.growByExtending) {
            if (primary && primary != &in) CopyXRange(*primary, in), CopyYRange(*primary, in);
        } else if (in.sampleCount > 0 || primary == &in) {
            AutoScale(in);
        }
    }
    // Follows the scaling, as selecting recomputes the axes from the ranges. A fit made from an
    // input of this graph only gets its pens here and does not become active.
    SelectActiveInput(added);
    LinkAxes();
    PlaceAxisStrips();
    // A newly made fit gets a note with its results, anchored on the curve. A restored one is left
    // without a new note here.
    if (result == 0 && in.source.sourceKey == SourceKey::CurveFit && !restoring) {
        double cx = 0, cy = 0;
        FitNoteAnchor(in, cx, cy);
        in.fitNote = CreateFitNote(&in.notes, cx, cy, XToPixel(cx, in), YToPixel(cy, in), in.plotArea, handle);
        if (in.fitNote) LayoutNote(in.fitNote, in.plotArea);
        in.fitNoteFree = 1;
        InvalidatePlot(in);
        in.options.notesShown = 1;
        ShareOptions(in);
        in.lineSettings.lineWidth = 2;
    }
    InvalidateInHost(displayArea, false);
    UnlockDC();
    restoring = 0;
    return result;
}

// Starts from the middle of the visible range and moves to the nearest sample if one is found.
// Ranges of 0 to 10 and -2 to 4 start at (5, 1), which is also the answer when the search fails.
void Plotcast::FitNoteAnchor(PlotInput& in, double& x, double& y) {
    x = in.xAxis.min + (in.xAxis.max - in.xAxis.min) / 2;
    y = in.yAxis.min + (in.yAxis.max - in.yAxis.min) / 2;
    double point[2] = {x, y};
    int32_t index = 0;
    SampleRecord sample{};
    // The ratio of the pixel scales lets the search measure nearness as seen on screen rather than
    // in mixed units. It falls back to 1 when the y axis has no scale, avoiding a division by
    // zero.
    const double scale = in.yAxis.scale != 0 ? in.xAxis.scale / in.yAxis.scale : 1;
    if (services && services->FindNearestSample(in.handle, point, scale, &index, &sample, 0) == 0)
        x = sample.values[0], y = sample.values[1];
}

// Needs an existing fit note; the caller checks that. The anchor's pixels are renewed before the
// note is placed, since its position follows from them.
void Plotcast::MoveFitNoteAnchor(PlotInput& in) {
    GraphNote* n = in.fitNote;
    FitNoteAnchor(in, n->anchorX, n->anchorY);
    n->anchorPx = {XToPixel(n->anchorX, in), YToPixel(n->anchorY, in)};
    UpdateNotePosition(n);
    LayoutNote(n, in.plotArea);
    InvalidatePlot(in);
}

// Closes the gap left by the input: later inputs move down one slot, so ids above the removed one
// drop by 1 and the host is told the new numbers.
Plotcast::HRESULT Plotcast::RemoveInput(int32_t id) {
    if (!IsValidInputId(id)) {
        ShowMessage(WString(u"Plotcast::RemoveInput, bad inputID"), 5, nullptr, 0);
        return -1;
    }
    LockDC();
    // Live samples of the input going (a monitor run not kept) may have grown the ranges of its axis: the
    // inputs left on that axis are scaled to what they show.
    DataHandle* sharing = nullptr;
    // A handle is remembered instead of a slot, because the slots shift before the rescaling near
    // the end.
    if (inputs[id].grewLive && inputs[id].options.autoscale) {
        const int* members = layout.members[inputs[id].graph][inputs[id].axisIndex];
        for (int k = 0; k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount && !sharing; ++k)
            if (members[k] != id) sharing = inputs[members[k]].handle;
    }
    FreeInputResources(inputs[id]);
    // Removing slot 1 of four moves 2 to 1 and 3 to 2. The removed record's notes and pens were
    // freed just before, as it is overwritten here.
    for (int i = id; i < inputCount; ++i) {
        ClearInput(inputs[i], i);
        if (i + 1 < inputCount) {
            CopyInput(inputs[i], inputs[i + 1]);
            inputs[i].index = i;
        }
    }
    // The moved record's notes now belong to its new slot.
    if (inputCount - 1 > id) inputs[inputCount - 1].notes = nullptr, inputs[inputCount - 1].fitNote = nullptr;
    ClearInput(inputs[inputCount - 1], inputCount - 1);
    int* order = layout.order;
    // Takes the id out of the order, then lowers the higher ones: from 2, 0, 1 with id 1 removed,
    // 2, 0 is left and becomes 1, 0.
    int* end = std::remove(order, order + kMaxPlotInputs, id);
    std::fill(end, order + kMaxPlotInputs, -1);
    for (int k = 0; k < kMaxPlotInputs; ++k)
        if (order[k] > id) --order[k];
    if (inputCount - 1 < kMaxPlotInputs) order[std::max(0, inputCount - 1)] = -1;
    --inputCount;
    for (int i = 0; i < inputCount && inputs[i].handle; ++i)
        if (services) services->SetInputID(inputs[i].handle, i);
    // Removing the last input leaves an empty one in slot 0, the same state Initialize creates, so
    // the rest of the code still has a record to work on.
    if (inputCount <= 0) {
        inputCount = 1;
        inputs[0].index = 0;
        InitInputFromTemplate(inputs[0]);
        layout.order[0] = 0;
    }
    for (int i = 0; i < inputCount; ++i) {
        // Inputs that were already last in line come back when the list lost them.
        if (std::find(order, order + kMaxPlotInputs, i) == order + kMaxPlotInputs) {
            int* free = std::find(order, order + kMaxPlotInputs, -1);
            if (free != order + kMaxPlotInputs) *free = i;
        }
    }
    AssignAxes();
    LayoutGraphs();
    // The pointer may now refer to a slot that holds another input or none, so it is dropped
    // before the front input is selected.
    activeInput = nullptr;
    PlotInput& front = inputs[layout.order[0] >= 0 ? layout.order[0] : 0];
    SelectActiveInput(front);
    // SelectActiveInput returns early for a fit with data and would leave the pointer null; in
    // that case the fit is made active directly.
    if (!activeInput) activeInput = &front;
    hitInput = activeInput;
    for (int i = 0; sharing && i < inputCount; ++i)
        if (inputs[i].handle == sharing) {
            AutoScale(inputs[i]);
            break;
        }
    LinkAxes();
    PlaceAxisStrips();
    InvalidateInHost(displayArea, false);
    UnlockDC();
    return 0;
}

// The bits of reasons steer the work: 1 allows rescaling, 2 has the axes assigned and laid out
// again, and 4 marks a restore, which leaves ranges and fit notes untouched.
Plotcast::HRESULT Plotcast::DataHasChanged(int32_t id, int32_t reasons) {
    if (!IsValidInputId(id)) {
        ShowMessage(WString(u"Plotcast::DataHasChanged, bad inputID"), 5, nullptr, 0);
        return -1;
    }
    PlotInput& in = inputs[id];
    if (!in.handle) {
        ShowMessage(WString(u"Plotcast::DataHasChanged, No longer a valid inputID."), 5, nullptr, 0);
        return -1;
    }
    if (deferChanges) {
        // Bit 1 is added so that even a call with reasons 0 is remembered as a change; reasons 2
        // is kept as 3. The code that set deferChanges makes one call with the collected bits.
        changesDeferred |= reasons | 1;
        return 0;
    }
    restoring = (reasons & 4) != 0;
    LockDC();
    // Refreshes sampleCount, which the comparison with liveTop below depends on.
    AttachInput(in);
    RecomputeAxes(in);
    if (!(reasons & 4)) {
        // Live samples gone (a monitor run not kept, told before or after the stop: the input is empty again
        // or back at the earlier run it showed) leave the ranges they grew or scrolled to: automatic scaling
        // brings back the ranges of what is shown.
        const bool emptied = in.grewLive && in.sampleCount < in.liveTop && in.options.autoscale;
        if (reasons & 1) in.grewLive = false, in.liveTop = 0;
        // A shrunken live input is rescaled even without the growth options; otherwise it needs
        // samples and both options on. Fits keep the range of the data they belong to.
        if ((reasons & 1) && !IsCurveFitWithData(in) &&
            (emptied || (in.sampleCount > 0 && in.options.growRanges && in.options.growByExtending)))
            AutoScale(in);
        // A refitted curve: its note moves with the curve (keeping its offset) and is measured again, so
        // that new values and uncertainties fit in its box.
        if (in.source.sourceKey == SourceKey::CurveFit && in.fitNote) MoveFitNoteAnchor(in);
    }
    if (reasons & 2) {
        if (in.xAxis.measurement.kind != 1) in.options.timeUnit = 0;
        AssignAxes();
        LayoutGraphs();
        // The new assignment may have put another input first on the axis, so the active one is
        // selected again to become its primary.
        SelectActiveInput(*activeInput);
    }
    LinkAxes();
    PlaceAxisStrips();
    restoring = 0;
    UnlockDC();
    return 0;
}

Plotcast::HRESULT Plotcast::SetRunState(int32_t state) {
    LockDC();
    // Leaving state 2 repaints the whole display, and the test has to come before runState is
    // overwritten.
    if (runState == 2 && state != 2) InvalidateInHost(displayArea, false);
    runState = state;
    if (state == 0) {
        live = 0;
        for (int i = 0; i < inputCount; ++i) {
            PlotInput& in = inputs[i];
            in.options.autoscale = 1;
            ResetPreviousPoint(in);
            if (in.areaFill) InvalidatePlot(in);
            int32_t count = 0;
            // The stored count is fetched again because it may differ from what was counted while
            // the run was going.
            if (services && in.handle && services->GetSampleCount(in.handle, &count) == 0) in.sampleCount = count;
        }
        // Autoscale is on again; the checks show it for the input the commands act on.
        UpdateButtonStates(activeInput ? *activeInput : inputs[0]);
    } else if (state == 1) {
        live = 1;
        // State 1 discards the background saved under the waiting marker, so that old pixels are
        // not put back over the new run.
        for (int i = 0; i < inputCount; ++i) ResetSavedBackground(inputs[i].savedBackgrounds[SavedSlot::WaitingMarker]);
    } else if (state == 2) {
        live = 1;
    }
    UnlockDC();
    return 0;
}

Plotcast::HRESULT Plotcast::SetActive(int32_t on) {
    LockDC();
    active = on != 0;
    if (activeInput) DrawActiveFrame(activeInput->graphArea, true);
    UnlockDC();
    return 0;
}

// Picks the run colours or the silver set and carries the choice into the line and axis styles,
// which hold their own copies of pen and colour and would otherwise go on using the old ones.
void Plotcast::ChoosePens(PlotInput& in) {
    in.colour = settings.colourByRun ? &in.runPens : &in.silverPens;
    for (DrawStyle* st : {&in.lineStyle, &in.axisStyle}) {
        st->pen = in.colour->pens[0];
        st->framePen = in.colour->framePen;
        st->color = in.colour->color;
        st->rasterOp = platform::gui::R2_COPYPEN;
        st->width = st->frameWidth = 1;
    }
}

void Plotcast::SelectActiveInput(PlotInput& in) {
    // A fit does not take over as active input: it gets its run colour and nothing else changes,
    // so activeInput can still be null or another input afterwards.
    if (IsCurveFitWithData(in)) {
        in.colour = &in.runPens;
        return;
    }
    for (int i = 0; i < inputCount; ++i) {
        PlotInput& other = inputs[i];
        ChoosePens(other);
        if (other.options.legendShown && other.options.legendBox.left != kNotPlaced)
            InvalidateInHost(other.options.legendBox, false);
        // Without colouring by run, inputs other than the active one are silver. Fits made from
        // the active input are the exception and keep their run colour with it.
        if (!settings.colourByRun) {
            if (other.graph != in.graph || other.axisIndex != in.axisIndex) InvalidatePlot(other);
            if (other.fitInput == in.index && other.source.sourceKey == SourceKey::CurveFit)
                other.colour = &other.runPens;
        }
    }
    if (activeInput) InvalidateInHost(displayArea, false);
    activeInput = &in;
    in.colour = &in.runPens;
    // The input becomes the primary of its axis and takes the axis flags with it.
    int* members = layout.members[in.graph][in.axisIndex];
    // An empty input has no claim on an axis, and one that is first already needs no exchange.
    if (in.handle && members[0] >= 0 && members[0] != in.index) {
        PlotInput& old = inputs[members[0]];
        // The two inputs trade places in the member list: with 0, 2, 1 and input 1 selected, the
        // list becomes 1, 2, 0.
        for (int k = 1; k < kMaxPlotInputs; ++k)
            if (members[k] == in.index) members[k] = old.index;
        members[0] = in.index;
        std::swap(in.yAxis.primary, old.yAxis.primary);
        std::swap(in.yAxis.shown, old.yAxis.shown);
        std::swap(in.xAxis.primary, old.xAxis.primary);
        std::swap(in.xAxis.shown, old.xAxis.shown);
        std::swap(in.lineSettings.axisShown, old.lineSettings.axisShown);
        // The swap hands the old primary's flags to the new one; clearing what came back leaves
        // the old input with none, so the two do not both draw the axis.
        old.yAxis.primary = old.yAxis.shown = old.xAxis.primary = old.xAxis.shown = old.lineSettings.axisShown = 0;
    }
    MoveIdToFront(in);
    UpdateButtonStates(in);
    RecomputeAxes(in);
    if (services && in.handle) services->SetActiveInput(in.handle);
}

// The others keep their relative order: 2, 0, 1 becomes 1, 2, 0 for input 1. An id that is not in
// the list changes nothing.
void Plotcast::MoveIdToFront(PlotInput& in) {
    int* order = layout.order;
    int* at = std::find(order, order + kMaxPlotInputs, in.index);
    if (at == order + kMaxPlotInputs) return;
    std::rotate(order, at, at + 1);
}

Plotcast::HRESULT Plotcast::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

// The host exports the active input's data itself; an empty graph has nothing to export.
Plotcast::HRESULT Plotcast::ExportData(const char16_t*) {
    // An active input without a handle counts as empty, and 0 then ends the export with nothing
    // written.
    return activeInput && activeInput->handle ? kExportByHost : 0;
}

Plotcast::HRESULT Plotcast::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 550, 300};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}

// A new rate redraws the graph from the stored data; during a run it is a display that paces the run
// asking for its next sweep, and a repaint would wipe the samples drawn live that nothing stores (a
// monitor run's), so the graph is left as it is.
Plotcast::HRESULT Plotcast::SampleRateChanged(double) {
    if (hostWindow && !live) hostWindow->InvalidateRect(&displayArea, false);
    return 0;
}
