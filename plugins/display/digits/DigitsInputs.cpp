// The Digits display's inputs: construction, the template, adding (and merging), removing and
// renumbering inputs, what an input learns from the host, live samples, run state and selections.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/clock.h"

namespace dt = digits_texts;
using platform::Rect;

namespace {
constexpr Rect kNoRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

DigitOptions NoOptions() {
    DigitOptions o;
    o.showSymbol = o.showSource = o.showRun = o.showNames = o.showUnits = 0;
    return o;
}

void EmptySelectionBox(DigitInput& in) {
    for (int i = 0; i < kDigitsMaxMeasurements; ++i) {
        in.selectionLow.values[i] = DBL_MAX;
        in.selectionHigh.values[i] = -DBL_MAX;
    }
}
}  // namespace

DigitDisplay::DigitDisplay() {
    InitDefaults();
    for (int i = 0; i < kMaxDigitInputs; ++i) InitInputRecord(inputs[i], i);
}

DigitDisplay::~DigitDisplay() {
    PaintOffscreen(false, nullptr);
    for (DigitInput& in : inputs) DeletePenSet(in.runPens);
    DeletePenSet(templateInput.runPens);
}

uint32_t DigitDisplay::Now() const { return platform::TickCount(); }

void DigitDisplay::InitInputRecord(DigitInput& in, int position) {
    DeletePenSet(in.runPens);
    in = DigitInput{};
    in.index = position;
    in.options = NoOptions();
    in.savedOptions = NoOptions();
}

void DigitDisplay::InitDefaults() {
    DigitInput& t = templateInput;
    InitInputRecord(t, 0);
    InitDataSourceInfo(t.source);
    InitMeasurementInfo(0, t.measurements[0]);
    InitMeasurementInfo(1, t.measurements[1]);
    InitRunInfo(t.run);
    t.options = DigitOptions{};
    t.options.valueFont = &plainFont;
}

void DigitDisplay::ResetInput(DigitInput& in) {
    in.source = templateInput.source;
    in.measurements[0] = templateInput.measurements[0];
    in.measurements[1] = templateInput.measurements[1];
    in.run = templateInput.run;
    in.runSymbol = WString();
    int16_t ascent = 0;
    if (appearance) appearance->GetFontAscent(15, &ascent);
    in.symbolHeight = ascent;
    in.symbolHalfWidth = ascent / 2;
    in.source.description[0] = 0;
    in.sampleCount = in.shownIndex = 0;
    for (int i = 0; i < kDigitsMaxMeasurements; ++i)
        if (in.measurements[i].numberFormat) in.formats[i] = *in.measurements[i].numberFormat;
    in.options = templateInput.options;
    std::copy(std::begin(templateInput.statistic), std::end(templateInput.statistic), in.statistic);
    in.options.valueFont = FontFor(in.options.useDigitFont);
    in.followLatest = 1;
    in.selectionActive = 0;
    in.area = in.headerRect = in.sourceRect = in.sensorLineRect = in.runRect = kNoRect;
    in.symbolX = in.symbolY = kNotPlaced;
    for (DigitCell& c : in.cells) c = DigitCell{};
    EmptySelectionBox(in);
    DeletePenSet(in.runPens);
    in.runPens.color = black.color;
    CreatePenSet(in.runPens);
}

void DigitDisplay::InitInput(DigitInput& in, int position) {
    in.index = position;
    ResetInput(in);
    if (activeInput && activeInput != &in && activeInput->handle) {
        in.options = activeInput->options;
        std::copy(std::begin(activeInput->statistic), std::end(activeInput->statistic), in.statistic);
        in.options.valueFont = FontFor(in.options.useDigitFont);
    }
    in.optionsSaved = 0;
}

void DigitDisplay::RefreshInput(DigitInput& in) {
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
    in.measurementCount = 0;
    int32_t measurements = 0;
    services->GetMeasurementCount(in.handle, &measurements);
    measurements = std::clamp(measurements, 0, kDigitsMaxMeasurements);
    char16_t start[32] = {}, stop[32] = {};
    const bool haveTimes = services->GetRunTimes(in.handle, start, stop) == 0;
    for (int i = 0; i < measurements; ++i) {
        ChannelMeasurementInfo m{};
        if (services->GetMeasurementInfo(in.handle, i, &m) != 0) continue;
        in.measurements[i] = m;
        ++in.measurementCount;
        NumberFormat& f = in.formats[i];
        if (f.IsCustomized()) continue;
        if (m.numberFormat) f = *m.numberFormat;
        f.ClearCustomized();
        if (haveTimes) f.SetStartTime(start);
        f.SetLongDate(false);
    }
    in.shownCount = in.measurementCount;
    in.independentIsTime = in.measurements[0].kind == 1 || in.measurements[0].kind == 2;
    if (in.sampleCount > 0) in.shownIndex = in.sampleCount - 1;
    InvalidateRect(in.area);
}

bool DigitDisplay::HasMeasurementOfKind(const DigitInput& in, int kind) const {
    for (int i = 0; i < in.measurementCount && i < kDigitsMaxMeasurements; ++i)
        if (in.measurements[i].kind == kind) return true;
    return false;
}

bool DigitDisplay::IsSameMeasurementSet(const DigitInput& a, const DigitInput& b) const {
    if (a.measurementCount != b.measurementCount || a.independentIsTime != b.independentIsTime) return false;
    if (!SameText(WString(a.source.name), WString(b.source.name))) return false;
    for (int i = 0; i < a.measurementCount && i < kDigitsMaxMeasurements; ++i) {
        const ChannelMeasurementInfo &x = a.measurements[i], &y = b.measurements[i];
        if (x.kind != y.kind || !SameText(WString(x.name), WString(y.name)) ||
            !SameText(WString(x.units), WString(y.units)))
            return false;
    }
    return true;
}

void DigitDisplay::InvalidateRect(const Rect& r) {
    if (r.left == kNotPlaced) return;
    InvalidateInHost(r, false);
}

void DigitDisplay::SetActiveInput(DigitInput& in) {
    DigitInput* previous = activeInput;
    activeInput = &in;
    LockDC();
    if (previous && previous != &in) DrawInputFrame(previous->area, false);
    DrawInputFrame(in.area, true);
    UnlockDC();
    UpdateToolBar(in);
    if (services) services->SetActiveInput(in.handle);
}

DigitDisplay::HRESULT DigitDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* r,
                                               platform::gui::Window* container, TaggedFile* preferences,
                                               int32_t state) {
    AttachHost(svc, app, container);
    area = r ? *r : Rect{};
    runState = state;
    live = state == 1 || state == 2;
    LockDC();
    if (appearance) {
        char16_t face[64] = {};
        appearance->GetFontFaceName(21, face);
        platform::gui::LogFont lf;
        lf.height = 12;
        lf.charSet = 2;       // symbol
        lf.outPrecision = 4;  // TrueType
        lf.quality = 2;       // proof
        lf.faceName = std::u16string(face).substr(0, 31);
        MakeFont(digitFont, lf);
    }
    FitFontsToArea(area);
    if (preferences) {
        int active = 0;
        LoadDisplaySettings(*preferences, active);
        TaggedFile* first = nullptr;
        if (preferences->ReadRecord(kDigitsInputRecordTag, &first, 1) == 0 && first) {
            LoadInputSettings(*first, templateInput);
            delete first;
        }
    }
    InitInput(inputs[0], 0);
    BuildToolBar();
    UpdateToolBar(inputs[0]);
    SetActiveInput(inputs[0]);
    Layout();
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t noMerge) {
    if (inputCount >= kMaxDigitInputs) {
        ShowNoticeById(dt::kTextTooManyInputs, dt::kTextOk);
        return -1;
    }
    DigitInput& slot = inputs[inputCount];
    if (slot.handle) return 0;
    LockDC();
    if (inputId) *inputId = inputCount;
    ++inputCount;
    slot.handle = handle;
    InitInput(slot, inputCount - 1);
    RefreshInput(slot);

    int result = 0;
    DigitInput* becomesActive = &slot;
    if (mergeDuplicates && noMerge == 0) {
        std::vector<DataHandle*> matches;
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
                    InitInputRecord(inputs[inputCount], inputCount);
                    break;
                }
            becomesActive = &inputs[0];
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].handle == matches[0]) RefreshInput(inputs[i]);
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].handle == handle) becomesActive = &inputs[i];
            result = -1;
        }
    }
    SetActiveInput(*becomesActive);
    Layout();
    InvalidateRect(area);
    UnlockDC();
    return result;
}

DigitDisplay::HRESULT DigitDisplay::RemoveInput(int32_t id) {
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
    InitInputRecord(inputs[inputCount], inputCount);
    if (services)
        for (int k = 0; k < inputCount && inputs[k].handle; ++k) services->SetInputID(inputs[k].handle, k);
    activeInput = nullptr;
    if (inputCount == 0) InitInput(inputs[0], 0);
    SetActiveInput(inputs[0]);
    if (inputCount > 0) RefreshInput(inputs[0]);
    Layout();
    InvalidateRect(area);
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::DataHasChanged(int32_t id, int32_t) {
    if (id < 0 || id >= inputCount || !inputs[id].handle) return -1;
    LockDC();
    RefreshInput(inputs[id]);
    Layout();
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (id < 0 || id >= kMaxDigitInputs || !sample) return -1;
    DigitInput& in = inputs[id];
    const uint32_t at = index < 0 ? 0 : uint32_t(index);
    if (live) {
        if (runState == 1) {
            if (at >= in.sampleCount) in.sampleCount = at + 1;
            if (!in.followLatest) return 0;
            in.shownIndex = at;
        }
        if (runState == 1 || runState == 2) {
            const uint32_t now = Now();
            if (uint32_t(now - in.lastDrawTick) < uint32_t(kDigitRedrawMs)) return 0;
            in.lastDrawTick = now;
        }
    }
    LockDC();
    if (live) PaintOffscreenIfNeeded(true, &in.area);
    DrawSample(in, *sample, at);
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::SetRunState(int32_t state) {
    runState = state;
    for (DigitInput& in : inputs) in.lastDrawTick = 0;
    if (state == 0) {
        live = 0;
        for (int i = 0; i < inputCount; ++i) {
            DigitInput& in = inputs[i];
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

DigitDisplay::HRESULT DigitDisplay::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high,
                                                        int32_t first, int32_t last, int32_t exists, int32_t) {
    if (id < 0 || id >= inputCount || !inputs[id].handle) return -1;
    DigitInput& in = inputs[id];
    if (low) in.selectionLow = *low;
    if (high) in.selectionHigh = *high;
    in.selectionFirst = uint32_t(first);
    in.selectionLast = uint32_t(last);
    in.selectionActive = exists ? 1 : 0;
    if (exists && draggingKind == 0 && !mouseDown) in.shownIndex = uint32_t(last);
    InvalidateRect(in.area);
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::SetRect(Rect* r) {
    if (!r) return 0;
    area = *r;
    if (inputCount >= 2) area = {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    LockDC();
    Layout();
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::SetActive(int32_t active) {
    displayActive = active ? 1 : 0;
    if (activeInput) {
        LockDC();
        DrawInputFrame(activeInput->area, true);
        UnlockDC();
    }
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 450, 175};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}
