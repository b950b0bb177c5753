// The FFT display's object and inputs: construction, Initialize, adding (and merging runs of one
// source), removing and refreshing inputs, the active input.
#include <algorithm>
#include <utility>

#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "platform/gui/gdi.h"
#include "platform/text.h"

namespace ft = fft_texts;
using platform::Rect;

// One width for all displays, so a change made through one display counts for the others at their
// next Layout.
int FFTDisplay::legendWidth = 0;
// Counts the displays alive: the first creates the shared tracking styles and the last releases
// them.
int FFTDisplay::livingDisplays = 0;
DrawStyle FFTDisplay::trackDotStyle, FFTDisplay::trackFrameStyle;

namespace {
void MakeTrackingStyle(DrawStyle& s, uint32_t penStyle, COLORREF colour) {
    s.pen = platform::gui::Pen::Create(penStyle, 1, colour);
    s.framePen = platform::gui::Pen::Create(platform::gui::PS_INSIDEFRAME, 1, colour);
    s.width = s.frameWidth = 1;
    // R2_NOT inverts the pixels under the pen, so drawing the same line a second time removes it
    // without a repaint.
    s.rasterOp = platform::gui::R2_NOT;
    s.background = 1;
    s.color = colour;
}

bool SameName(const char16_t* a, const char16_t* b) {
    const std::u16string_view x(a), y(b);
    // Two empty names are equal, one empty name matches nothing else, and Collate sees just filled
    // ones. Both pointers must be valid, terminated strings.
    if (x.empty() || y.empty()) return x.empty() && y.empty();
    return platform::Collate(x, y, false) == 0;
}
}  // namespace

FFTDisplay::FFTDisplay() {
    rateNumberText = LoadText(ft::kTextUpdateRateNumber);
    rateFormat = LoadText(ft::kTextUpdateRateFormat);
    rateText = FormatText(ft::kTextUpdateRateFormat, rateNumberText.c_str());
    InitMeasurementInfo(0, frequencyInfo);
    LoadText(ft::kTextFrequencyName).CopyTo(frequencyInfo.name, 128);
    LoadText(ft::kTextFrequencyUnits).CopyTo(frequencyInfo.units, 128);
    InitMeasurementInfo(1, amplitudeInfo);
    amplitude.flags[5] = true;
    frequency.minimum = 0, frequency.maximum = sampleRate / 2;
    frequency.range = frequency.maximum;
    // No input exists yet, so the relative maximum comes out as 1 * 1.05 = 1.05.
    SetAmplitudeMode(true);
    for (int i = 0; i < kMaxFFTInputs; ++i) {
        inputs[i].index = i;
        // Until the first Layout the entries count as not placed, which keeps them out of painting
        // and invalidating.
        inputs[i].legend = inputs[i].legendUp = inputs[i].legendBox = inputs[i].legendDown =
            Rect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    }
    if (++livingDisplays == 1) {
        MakeTrackingStyle(trackDotStyle, platform::gui::PS_DOT, defaultLine.color);
        MakeTrackingStyle(trackFrameStyle, platform::gui::PS_INSIDEFRAME, defaultLine.color);
    }
}

FFTDisplay::~FFTDisplay() {
    LockDC();
    // Record 0 is prepared even when no input is connected and then owns pens, so at least one
    // record is freed.
    for (int i = 0; i < std::max(inputCount, 1); ++i) FreeBuffers(inputs[i]);
    FreeBuffers(templateInput);
    UnlockDC();
    if (--livingDisplays == 0) trackDotStyle = trackFrameStyle = DrawStyle{};
}

void FFTDisplay::FreeBuffers(FFTInput& in) {
    in.buffers[0].reset();
    in.buffers[1].reset();
    in.counts[0] = in.counts[1] = 0;
    // The pens go with the buffers, so a record that is to be used again has to pass through
    // ResetInput, which creates new ones.
    DeletePenSet(in.colour);
}

// The record in its initial state with the template's display options.
void FFTDisplay::ResetInput(FFTInput& in) {
    // Handle, index and the marker flags are left alone here, so AddInput can set the handle
    // before the record is initialized.
    InitDataSourceInfo(in.source);
    InitRunInfo(in.run);
    in.legend = in.legendUp = in.legendBox = in.legendDown = Rect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    for (SavedBackground& b : in.backgrounds) b = SavedBackground{};
    std::fill(std::begin(in.markerOrder), std::end(in.markerOrder), -1);
    for (ChannelMeasurementInfo& m : in.measurements) m = ChannelMeasurementInfo{};
    for (int m = 0; m < 2; ++m) {
        InitMeasurementInfo(m, in.measurements[m]);
        LoadText(ft::kTextDefaultUnits).CopyTo(in.measurements[m].units, 128);
    }
    in.measurementCount = 0;
    std::copy(std::begin(templateInput.options), std::end(templateInput.options), in.options);
    in.lineWidth = templateInput.lineWidth;
    in.hasSelection = false;
    in.selectionFirst = in.selectionLast = 0;
    in.offset = 0;
    in.spectrumRate = in.binCount = 0;
    in.ready = in.live = in.liveSpectrum = false;
    // The old pens must go before the colour is changed and new ones are created, or they would
    // leak.
    DeletePenSet(in.colour);
    in.colour.color = black.color;
    CreatePenSet(in.colour);
    ResetBuffers(in);
}

void FFTDisplay::InitInput(FFTInput& in, int index) {
    in.index = index;
    ResetInput(in);
    // An active input with data passes its display options on, so a new trace looks like the one
    // in use. This has to follow ResetInput, which writes the template's options.
    if (activeInput && activeInput->handle && activeInput != &in)
        std::copy(std::begin(activeInput->options), std::end(activeInput->options), in.options);
    in.firstMarker = in.secondMarker = false;
    in.timesRefused = false;
    in.tooFewTold = false;
}

void FFTDisplay::RefreshInput(FFTInput& in) {
    if (!services || !in.handle) return;
    // If the host can't give the run's details, the present colour and its pens stay.
    if (services->GetRunInfo(in.handle, &in.run) == 0) {
        DeletePenSet(in.colour);
        in.colour.color = in.run.colour;
        CreatePenSet(in.colour);
    }
    services->GetSourceInfo(in.handle, &in.source);
    // Stays 0 if the host doesn't fill it in, and the record then has no measurements.
    int32_t count = 0;
    services->GetMeasurementCount(in.handle, &count);
    in.measurementCount = 0;
    // Measurements that can't be read are skipped and the rest move up: of three with the second
    // failing, the first and third end at 0 and 1. At most ten are kept.
    for (int m = 0; m < count && in.measurementCount < 10; ++m) {
        ChannelMeasurementInfo info{};
        if (services->GetMeasurementInfo(in.handle, m, &info) == 0) {
            info.numberFormat = nullptr;  // the publisher's own; not kept
            in.measurements[in.measurementCount++] = info;
        }
    }
    ComputeStoredSpectrum(in);
    Invalidate(plotArea);
    Invalidate(in.legend);
}

// The run isn't compared, so two runs of one source count as the same; AddInput relies on that to
// replace the older run. Measurements are compared position by position, so the same ones in
// another order don't match.
bool FFTDisplay::SameSource(const FFTInput& a, const FFTInput& b) const {
    if (a.measurementCount != b.measurementCount || !SameName(a.source.name, b.source.name)) return false;
    for (int m = 0; m < a.measurementCount; ++m) {
        const ChannelMeasurementInfo &x = a.measurements[m], &y = b.measurements[m];
        if (!SameName(x.name, y.name) || !SameName(x.units, y.units) || x.kind != y.kind) return false;
    }
    return true;
}

void FFTDisplay::SetActiveInput(FFTInput& in) {
    // Must come before the pointer changes, as the old entry has to lose its black frame. The plot
    // is repainted too, because the active trace is drawn on top.
    if (activeInput) Invalidate(activeInput->legend);
    activeInput = &in;
    Invalidate(in.legend);
    Invalidate(plotArea);
    if (services && in.handle) services->SetActiveInput(in.handle);
    UpdateToolBarStates(&in);
}

void FFTDisplay::Invalidate(const Rect& r) {
    // During rendering nothing on the window changes, so no repaint is asked for.
    if (r.left == kNotPlaced || rendering) return;
    InvalidateInHost(r, false);
}

FFTDisplay::HRESULT FFTDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* area,
                                           platform::gui::Window* container, TaggedFile* defaults, int32_t state) {
    // First of all, because the texts, fonts and buttons below depend on the host's services.
    AttachHost(svc, app, container);
    displayArea = area ? *area : Rect{};
    LockDC();
    InitInput(inputs[0], 0);
    ApplyAppearance(15);
    rateCaptionWidth = GetTextWidth(LoadText(ft::kTextRateCaption));
    // The caption is as wide as the widest rate in the table, so the arrows don't move when the
    // rate is stepped.
    for (double rate : kSampleRateTable)
        rateCaptionWidth = std::max(rateCaptionWidth, GetTextWidth(FormatNumber(rate, 0)));
    rateCaptionWidth += 10;
    legendWidth = GetTextWidth(LoadText(ft::kTextOffset)) + 42;
    if (defaults) {
        ReadDefaults(*defaults);
        // Initialized a second time, so that record 0 takes over the display options just read.
        InitInput(inputs[0], 0);
    }
    if (AddToolBarButtons() != 0) {
        UnlockDC();
        return -1;
    }
    UpdateToolBarStates(&inputs[0]);
    activeInput = &inputs[0];
    Layout();
    UnlockDC();
    // The host is told the rate last, when the display is ready to be called back.
    if (state == 0 && services) services->SetSampleRate(kSampleRateTable[sampleRateIndex]);
    return 0;
}

// The new record is first filled in like any other. With latestRunOnly and option 0, earlier
// records of the same source are then merged: with A1, B and A2 present, adding A3 removes A2,
// points A1's record at A3's data and frees the new record, leaving two inputs.
FFTDisplay::HRESULT FFTDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t option) {
    if (inputCount >= kMaxFFTInputs) {
        ShowNoticeById(ft::kTextTooManyInputs, ft::kTextOk);
        return -1;
    }
    LockDC();
    const int slot = inputCount;
    FFTInput* added = &inputs[slot];
    added->handle = handle;
    if (inputId) *inputId = slot;
    ++inputCount;
    InitInput(*added, slot);
    RefreshInput(*added);
    HRESULT result = 0;
    if (latestRunOnly && option == 0) {
        // Handles are collected instead of indexes, since each removal shifts the records behind
        // it.
        DataHandle* matches[kMaxFFTInputs];
        int found = 0, firstIndex = -1;
        for (int i = 0; i < inputCount; ++i)
            if (i != slot && inputs[i].handle && SameSource(inputs[i], *added)) {
                if (firstIndex < 0) firstIndex = i;
                matches[found++] = inputs[i].handle;
            }
        if (found > 0) {
            // The options have to be copied before the removals below, because the reference names
            // a slot whose contents may move.
            const FFTInput& first = inputs[firstIndex];
            std::copy(std::begin(first.options), std::end(first.options), added->options);
            added->lineWidth = first.lineWidth;
            added->firstMarker = first.firstMarker, added->secondMarker = first.secondMarker;
            // Holds off Draw while the host calls back into this display.
            adding = true;
            // The host removes each further match (RemoveInput) before it returns: records move down.
            for (int k = 1; k < found; ++k) services->RemoveInputData(matches[k]);
            // Target and request live on the stack, so they are valid just for the duration of the
            // call.
            InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
            InputRequestMove move{matches[0], &target};
            services->InputRequest(2, &move);
            adding = false;
            // Tells the host that the new handle wasn't kept; its data is now shown by an existing
            // record.
            result = -1;
            // The new record is the last one: freed again.
            FFTInput& last = inputs[inputCount - 1];
            if (last.handle == handle) {
                FreeBuffers(last);
                last.handle = nullptr;
                --inputCount;
                InitInput(last, inputCount);
            }
            // The removals made the old pointer useless, so the record is searched by publisher
            // and data set. The first input serves if none fits.
            added = &inputs[0];
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].handle && handle && inputs[i].handle->publisher == handle->publisher &&
                    inputs[i].handle->dataSet == handle->dataSet)
                    added = &inputs[i];
        }
    }
    if (legendVisible) legendEntries = std::max(inputCount, 1);
    SetActiveInput(*added);
    MeasureLegend();
    Layout();
    // The surviving record still holds the spectrum and run details of its former data.
    if (result != 0 && added->handle) RefreshInput(*added);
    // The axes follow the spectra while no run records (a run's rate reports rescale them then).
    if (!recording) RescaleToSpectra();
    Invalidate(displayArea);
    UnlockDC();
    return result;
}

FFTDisplay::HRESULT FFTDisplay::RemoveInput(int32_t id) {
    if (!IsInputId(id)) return -1;
    LockDC();
    // Freed before the shift, which overwrites this record.
    FreeBuffers(inputs[id]);
    inputs[id].handle = nullptr;
    for (int i = id; i + 1 < inputCount; ++i) {
        // Removing 1 of four moves 2 and 3 to 1 and 2; the host learns the new numbers below.
        inputs[i] = std::move(inputs[i + 1]);
        inputs[i].index = i;
        // Otherwise two records would name the same pens, and freeing both would delete them
        // twice.
        inputs[i + 1].colour = ColorEntry{};  // the pens moved with the record
        inputs[i + 1].handle = nullptr;
    }
    --inputCount;
    if (legendVisible) legendEntries = std::max(inputCount, 1);
    for (int i = 0; i < inputCount; ++i)
        if (services && inputs[i].handle) services->SetInputID(inputs[i].handle, i);
    // The pointer may now name another input's record. With it cleared, an emptied record 0 takes
    // the template's options, and the first input becomes the active one whichever was removed.
    activeInput = nullptr;
    if (inputCount == 0) InitInput(inputs[0], 0);
    SetActiveInput(inputs[0]);
    MeasureLegend();
    Layout();
    Invalidate(displayArea);
    UnlockDC();
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::DataHasChanged(int32_t id, int32_t) {
    if (!IsInputId(id)) return -1;
    LockDC();
    RefreshInput(inputs[id]);
    // While a run records, the axis limits stay as they are and just the layout follows the new
    // data.
    if (!recording)
        RescaleToSpectra();
    else
        Layout();
    UnlockDC();
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::SetRect(Rect* area) {
    if (!area) return 0;
    LockDC();
    displayArea = *area;
    Layout();
    UnlockDC();
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    // Both sizes follow the legend: a width of 80 gives 240 by 240, and 160 by 120 as the minimum.
    if (preferred) *preferred = {0, 0, 3 * legendWidth, 240};
    if (minimum) *minimum = {0, 0, 2 * legendWidth, 120};
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::GetSamplingMode(int32_t* drives, int32_t* raw) {
    if (drives) *drives = drivesSampling ? 1 : 0;
    if (raw) *raw = 0;
    return 0;
}

FFTDisplay::HRESULT FFTDisplay::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom) {
    // Draw and Invalidate read the same rendering flag: while it is set, the one leaves out the
    // offscreen steps and the other does nothing.
    return RenderInto(target, {left, top, right, bottom}, displayArea, rendering);
}
