// The Meter display's inputs: construction, the template, adding (and merging), removing and renumbering
// inputs, what an input learns from the host, live samples, run state and selections.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/clock.h"

namespace mt = meter_texts;
using platform::Rect;

namespace {
constexpr Rect kNoRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

void EmptySelection(MeterInput& in) {
    for (int i = 0; i < kMeterMeasurements; ++i) {
        in.selectionLow.values[i] = DBL_MAX;
        in.selectionHigh.values[i] = -DBL_MAX;
    }
}

void CopyLook(MeterInput& to, const MeterInput& from) {
    to.options = from.options;
    std::copy(std::begin(from.statistic), std::end(from.statistic), to.statistic);
}
}  // namespace

MeterDisplay::MeterDisplay() {
    for (int i = 0; i < kMaxMeterInputs; ++i) ClearInput(inputs[i], i);
    InitDefaults();
}

MeterDisplay::~MeterDisplay() {
    PaintOffscreen(false, nullptr);
    for (MeterInput& in : inputs) DeletePenSet(in.runPens);
    DeletePenSet(templateInput.runPens);
}

uint32_t MeterDisplay::Now() const { return platform::TickCount(); }

void MeterDisplay::ClearInput(MeterInput& in, int position) {
    DeletePenSet(in.runPens);
    in = MeterInput{};
    in.index = position;
    in.selectionLow = in.selectionHigh = SampleRecord{};
}

void MeterDisplay::InitDefaults() {
    MeterInput& t = templateInput;
    ClearInput(t, 0);
    t.options = MeterOptions{};
    t.options.valueFont = &plainFont;
    for (int i = 0; i < kMeterMeasurements; ++i) t.scales[i] = MeterScale{0, 0, 0, 0, 0, 0, 10};
    SetDialStyle(t, DialStyle::TopArc, DialStyle::ThreeQuarter, 0, 0);
}

void MeterDisplay::ResetInput(MeterInput& in) {
    InitDataSourceInfo(in.source);
    InitMeasurementInfo(1, in.measurements[1]);
    InitMeasurementInfo(0, in.measurements[0]);
    InitRunInfo(in.run);
    in.runSymbol = WString();
    CopyLook(in, templateInput);
    in.options.valueFont = FontFor(in.options.useDigitFont);
    int16_t ascent = 0;
    if (appearance) appearance->GetFontAscent(15, &ascent);
    in.symbolHeight = ascent;
    in.symbolHalfWidth = ascent / 2;
    in.shownIndex = in.sampleCount = 0;
    int32_t count = 0;
    if (in.handle && services && services->GetSampleCount(in.handle, &count) == 0 && count > 0)
        in.sampleCount = uint32_t(count);
    in.selectionActive = 0;
    in.followLatest = 1;
    in.area = in.titleRect = in.sourceRect = in.runRect = kNoRect;
    EmptySelection(in);
    for (int i = 0; i < kMeterMeasurements; ++i) {
        in.dials[i] = DialLayout{};
        in.labelPositions[i][0] = 0.5, in.labelPositions[i][1] = 0.95;
        in.readoutPositions[i][0] = 0.05, in.readoutPositions[i][1] = 0.95;
        in.scales[i].low = in.measurements[i].lowerLimit;
        in.scales[i].high = in.measurements[i].upperLimit;
    }
    DeletePenSet(in.runPens);
    in.runPens.color = black.color;
    CreatePenSet(in.runPens);
}

void MeterDisplay::PrepareInput(MeterInput& in, int position) {
    in.index = position;
    ResetInput(in);
    if (activeInput && activeInput != &in && activeInput->handle) {
        CopyLook(in, *activeInput);
        in.options.valueFont = FontFor(in.options.useDigitFont);
    }
}

void MeterDisplay::RefreshInput(MeterInput& in, bool takeRanges) {
    if (!services) return;
    int32_t count = 0;
    if (services->GetSampleCount(in.handle, &count) == 0 && count >= 0) in.sampleCount = uint32_t(count);
    services->GetRunInfo(in.handle, &in.run);
    const char16_t symbol[2] = {in.run.symbol, 0};
    in.runSymbol = WString(symbol);
    LockDC();
    ApplyAppearance(21);
    in.symbolHalfWidth = GetTextWidth(in.runSymbol) / 2;
    in.symbolHeight = GetFontHeight();
    in.symbolDescent = GetFontDescent();
    UnlockDC();
    DeletePenSet(in.runPens);
    in.runPens.color = in.run.colour;
    CreatePenSet(in.runPens);

    services->GetSourceInfo(in.handle, &in.source);
    in.measurementCount = in.dialCount = 0;
    int32_t measurements = 0;
    services->GetMeasurementCount(in.handle, &measurements);
    measurements = std::clamp(measurements, 0, kMeterMeasurements);
    char16_t start[32] = {}, stop[32] = {};
    const bool haveTimes = services->GetRunTimes(in.handle, start, stop) == 0;
    for (int i = 0; i < measurements; ++i) {
        ChannelMeasurementInfo m{};
        if (services->GetMeasurementInfo(in.handle, i, &m) != 0) continue;
        in.measurements[i] = m;
        ++in.measurementCount;
        NumberFormat& f = in.formats[i];
        if (!f.IsCustomized()) {
            if (m.numberFormat) f = *m.numberFormat;
            f.ClearCustomized();
            if (haveTimes) f.SetStartTime(start);
            f.SetLongDate(false);
        }
        if (takeRanges) {
            MeterScale& s = in.scales[i];
            s.low = m.lowerLimit;
            s.high = m.upperLimit;
            // A scale spans at least five resolution steps (and never nothing).
            const double least = 5 * std::max(m.resolution, 0.0);
            if (!(s.high - s.low >= least) || s.high == s.low) s.high = s.low + (least > 0 ? least : 1.0);
        }
    }
    in.dialCount = in.measurementCount;
    in.independentIsTime = in.measurements[0].kind == 1 || in.measurements[0].kind == 2;
    if (in.sampleCount > 0) in.shownIndex = in.sampleCount - 1;
    InvalidateRect(in.area);
}

bool MeterDisplay::IsSameMeasurementSet(const MeterInput& a, const MeterInput& b) const {
    if (a.measurementCount != b.measurementCount || a.independentIsTime != b.independentIsTime) return false;
    if (!SameText(WString(a.source.name), WString(b.source.name))) return false;
    // A name or units text missing on one side only does not tell the sets apart.
    auto same = [](const char16_t* x, const char16_t* y) {
        const WString p(x), q(y);
        return p.IsEmpty() != q.IsEmpty() || SameText(p, q);
    };
    for (int i = 0; i < a.measurementCount && i < kMeterMeasurements; ++i) {
        const ChannelMeasurementInfo &x = a.measurements[i], &y = b.measurements[i];
        if (x.kind != y.kind || !same(x.name, y.name) || !same(x.units, y.units)) return false;
    }
    return true;
}

void MeterDisplay::InvalidateRect(const Rect& r) {
    if (r.left == kNotPlaced) return;
    InvalidateInHost(r, false);
}

void MeterDisplay::SetActiveInput(MeterInput& in) {
    MeterInput* previous = activeInput;
    activeInput = &in;
    LockDC();
    if (previous && previous != &in) DrawInputFrame(previous->area, false);
    DrawInputFrame(in.area, true);
    UnlockDC();
    // The options menu offers the digits entries only with the readout.
    if (services && buttonOptions && previous && previous->options.showReadout != in.options.showReadout) {
        services->ClearToolBar();
        BuildToolBar();
    }
    UpdateToolBarStates(in);
    if (services) services->SetActiveInput(in.handle);
}

MeterDisplay::HRESULT MeterDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* r,
                                               platform::gui::Window* container, TaggedFile* preferences, int32_t) {
    AttachHost(svc, app, container);
    area = r ? *r : Rect{};
    LockDC();
    platform::gui::LogFont lf;
    lf.height = 12;
    lf.charSet = 2;       // symbol
    lf.outPrecision = 4;  // TrueType
    lf.quality = 2;       // proof
    if (appearance) {
        char16_t face[64] = {};
        appearance->GetFontFaceName(21, face);
        lf.faceName = std::u16string(face).substr(0, 31);
    }
    MakeFont(digitFont, lf);
    digitFont.ascent = 12;
    ScaleFonts(area);
    if (preferences) {
        int unused = 0;
        LoadDisplaySettings(*preferences, unused);
        TaggedFile* first = nullptr;
        if (preferences->ReadRecord(kMeterInputRecordTag, &first, 1) == 0 && first)
            LoadInputSettings(*first, templateInput);
        delete first;
        if (!TaggedFile::IsSticky(preferences->GetError())) preferences->SetError(0);
    }
    PrepareInput(inputs[0], 0);
    BuildToolBar();
    LayoutInputs();
    SetActiveInput(inputs[0]);
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t noMerge) {
    if (inputCount >= kMaxMeterInputs) {
        MessageOptions rec{};
        LoadText(mt::kTextOk).CopyTo(rec.button1, 128);
        rec.answer = 1;
        ShowMessageById(mt::kTextTooManyInputs, 4, &rec, 0);
        return -1;
    }
    MeterInput& slot = inputs[inputCount];
    if (slot.handle) return 0;
    LockDC();
    if (inputId) *inputId = inputCount;
    ++inputCount;
    slot.handle = handle;
    PrepareInput(slot, inputCount - 1);
    RefreshInput(slot, true);

    int result = 0;
    MeterInput* becomesActive = &slot;
    std::vector<DataHandle*> matches;
    if (mergeDuplicates && noMerge == 0 && services)
        for (int i = 0; i < inputCount; ++i)
            if (&inputs[i] != &slot && inputs[i].handle && IsSameMeasurementSet(inputs[i], slot))
                matches.push_back(inputs[i].handle);
    if (!matches.empty()) {
        suppressDraw = 1;
        for (size_t k = 1; k < matches.size(); ++k) services->RemoveInputData(matches[k]);
        InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
        InputRequestMove move{matches[0], &target};
        services->InputRequest(2, &move);
        suppressDraw = 0;
        // The new input goes again (the host may have moved it down while removing the others).
        for (int i = inputCount - 1; i >= 0; --i)
            if (inputs[i].handle == handle) {
                for (int k = i; k < inputCount - 1; ++k) {
                    inputs[k] = inputs[k + 1];
                    inputs[k].index = k;
                }
                --inputCount;
                inputs[inputCount].runPens = ColorEntry{};
                ClearInput(inputs[inputCount], inputCount);
                break;
            }
        becomesActive = &inputs[0];
        for (int i = 0; i < inputCount; ++i)
            if (inputs[i].handle == matches[0]) RefreshInput(inputs[i], false);
        for (int i = 0; i < inputCount; ++i)
            if (inputs[i].handle == handle) becomesActive = &inputs[i];
        result = -1;
    } else if (slot.options.dialStyle == DialStyle::Vertical) {
        // The ranges just taken are in plain form: the vertical scale keeps them exchanged.
        SetDialStyle(slot, DialStyle::TopArc, DialStyle::Vertical, 0, 0);
    }
    SetActiveInput(*becomesActive);
    LayoutInputs();
    InvalidateRect(area);
    UnlockDC();
    return result;
}

MeterDisplay::HRESULT MeterDisplay::RemoveInput(int32_t id) {
    if (id < 0 || id >= inputCount) return -1;
    LockDC();
    DeletePenSet(inputs[id].runPens);
    inputs[id].handle = nullptr;
    for (int k = id; k < inputCount - 1; ++k) {
        inputs[k] = inputs[k + 1];
        inputs[k].index = k;
    }
    --inputCount;
    inputs[inputCount].runPens = ColorEntry{};
    ClearInput(inputs[inputCount], inputCount);
    if (services)
        for (int k = 0; k < inputCount && inputs[k].handle; ++k) services->SetInputID(inputs[k].handle, k);
    activeInput = nullptr;
    if (inputCount == 0) PrepareInput(inputs[0], 0);
    SetActiveInput(inputs[0]);
    if (inputCount > 0) RefreshInput(inputs[0], false);
    LayoutInputs();
    InvalidateRect(area);
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::DataHasChanged(int32_t id, int32_t) {
    if (id < 0 || id >= inputCount || !inputs[id].handle) return -1;
    LockDC();
    RefreshInput(inputs[id], false);
    LayoutInputs();
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (id < 0 || id >= kMaxMeterInputs || !sample) return -1;
    MeterInput& in = inputs[id];
    const uint32_t at = index < 0 ? 0 : uint32_t(index);
    if (live) {
        if (runState == 1) {
            if (at >= in.sampleCount) in.sampleCount = at + 1;
            if (!in.followLatest) return 0;
            in.shownIndex = at;
        }
        if (runState == 1 || runState == 2) {
            const uint32_t now = Now();
            if (uint32_t(now - in.lastDrawTick) < uint32_t(kMeterRedrawMs)) return 0;
            in.lastDrawTick = now;
        }
    }
    LockDC();
    if (live) PaintOffscreenIfNeeded(true, &in.valuesRect);
    DrawSample(in, *sample, at);
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::SetRunState(int32_t state) {
    runState = state;
    for (MeterInput& in : inputs) in.lastDrawTick = 0;
    if (state == 0) {
        live = 0;
        for (int i = 0; i < inputCount; ++i) {
            MeterInput& in = inputs[i];
            in.followLatest = 1;
            int32_t count = 0;
            if (services && services->GetSampleCount(in.handle, &count) == 0 && count >= 0)
                in.sampleCount = uint32_t(count);
        }
        InvalidateRect(area);
    } else if (state == 1 || state == 2) {
        live = 1;
    }
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high,
                                                        int32_t first, int32_t last, int32_t exists, int32_t) {
    if (id < 0 || id >= inputCount || !inputs[id].handle) return -1;
    MeterInput& in = inputs[id];
    if (low) in.selectionLow = *low;
    if (high) in.selectionHigh = *high;
    in.selectionFirst = uint32_t(first);
    in.selectionLast = uint32_t(last);
    in.selectionActive = exists ? 1 : 0;
    if (exists) in.shownIndex = uint32_t(last);
    InvalidateRect(in.area);
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::SetRect(Rect* r) {
    if (!r) return 0;
    area = *r;
    if (inputCount >= 2) area = {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    LockDC();
    LayoutInputs();
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::SetActive(int32_t active) {
    displayActive = active ? 1 : 0;
    if (activeInput) {
        LockDC();
        DrawInputFrame(activeInput->area, true);
        UnlockDC();
    }
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

int MeterDisplay::ConfirmRemoveInput() {
    if (!activeInput || !activeInput->handle) return 0;
    MessageOptions rec{};
    LoadText(mt::kTextRemoveDetail).CopyTo(rec.detail, 256);
    LoadText(mt::kTextRemoveButton).CopyTo(rec.button1, 128);
    LoadText(mt::kTextCancelButton).CopyTo(rec.button2, 128);
    rec.answer = 1;
    ShowMessageById(mt::kTextRemoveQuestion, 4, &rec, 0);
    if (rec.answer == 1 && services) services->RemoveInputData(activeInput->handle);
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 230, 270};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}
