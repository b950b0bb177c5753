// The Digits display's inputs: construction, the template, adding (and merging), removing and
// renumbering inputs, what an input learns from the host, live samples, run state and selections.
#include <algorithm>
#include <cfloat>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"

namespace dt = digits_texts;
using platform::Rect;

namespace {
// All four sides carry kNotPlaced, so code that tests only left can tell a rectangle without a
// layout from a real one.
constexpr Rect kNoRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// Starts from the DigitOptions defaults and clears five flags; a field not named here keeps its
// default.
DigitOptions NoOptions() {
    DigitOptions o;
    o.showSymbol = o.showSource = o.showRun = o.showNames = o.showUnits = 0;
    return o;
}

// The bounds start inverted, so the first value taken in by minimum and maximum sets both: after
// 5.0, low and high are both 5.0.
void EmptySelectionBox(DigitInput& in) {
    for (int i = 0; i < kDigitsMaxMeasurements; ++i) {
        in.selectionLow.values[i] = DBL_MAX;
        in.selectionHigh.values[i] = -DBL_MAX;
    }
}
}  // namespace

DigitDisplay::DigitDisplay() : ReadoutSlots(dt::kTextTooManyInputs, dt::kTextOk, kDigitsInputRecordTag) {
    InitDefaults();
    for (int i = 0; i < kMaxDigitInputs; ++i) InitInputRecord(inputs[i], i);
}

DigitDisplay::~DigitDisplay() {
    PaintOffscreen(false, nullptr);
    for (DigitInput& in : inputs) DeletePenSet(in.runPens);
    DeletePenSet(templateInput.runPens);
}

// The old pens must go before the assignment, which overwrites runPens and would lose them. The
// index has to equal the slot's place in inputs, since mouse moves use it that way.
void DigitDisplay::InitInputRecord(DigitInput& in, int position) {
    DeletePenSet(in.runPens);
    in = DigitInput{};
    in.index = position;
    in.options = NoOptions();
    in.savedOptions = NoOptions();
}

// InitInputRecord leaves the display flags off, so the options are set back to the DigitOptions
// defaults after it; the other order would blank the template.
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

// Refills a slot from templateInput but leaves index, handle, measurementCount and the saved
// options alone.
void DigitDisplay::ResetInput(DigitInput& in) {
    in.source = templateInput.source;
    in.measurements[0] = templateInput.measurements[0];
    in.measurements[1] = templateInput.measurements[1];
    in.run = templateInput.run;
    in.runSymbol = WString();
    // Without appearance services the ascent stays 0, and so do both symbol sizes. The half width
    // is an integer division: ascent 9 gives 4.
    int16_t ascent = 0;
    if (appearance) appearance->GetFontAscent(15, &ascent);
    in.symbolHeight = ascent;
    in.symbolHalfWidth = ascent / 2;
    in.source.description[0] = 0;
    in.sampleCount = in.shownIndex = 0;
    // A measurement without a numberFormat leaves the slot's earlier format in place.
    for (int i = 0; i < kDigitsMaxMeasurements; ++i)
        if (in.measurements[i].numberFormat) in.formats[i] = *in.measurements[i].numberFormat;
    in.options = templateInput.options;
    std::copy(std::begin(templateInput.statistic), std::end(templateInput.statistic), in.statistic);
    // The font is looked up from the flag, because reading defaults into the template can change
    // useDigitFont after its valueFont was set.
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

// The slot takes the template's values first; the options and statistic of the active input then
// replace them, provided that is another slot and has a handle.
void DigitDisplay::InitInput(DigitInput& in, int position) {
    in.index = position;
    ResetInput(in);
    if (activeInput && activeInput != &in && activeInput->handle) {
        in.options = activeInput->options;
        std::copy(std::begin(activeInput->statistic), std::end(activeInput->statistic), in.statistic);
        in.options.valueFont = FontFor(in.options.useDigitFont);
    }
    // Cleared so that LeaveCountMode does not bring back options saved for the slot's former
    // content.
    in.optionsSaved = 0;
}

void DigitDisplay::RefreshInput(DigitInput& in) {
    if (!services) return;
    bool described[kDigitsMaxMeasurements];
    RefreshReadoutInput(in, described);
    in.shownCount = in.measurementCount;
}

bool DigitDisplay::HasMeasurementOfKind(const DigitInput& in, int kind) const {
    for (int i = 0; i < in.measurementCount && i < kDigitsMaxMeasurements; ++i)
        if (in.measurements[i].kind == kind) return true;
    return false;
}

// The run is not compared, so two runs of one source with equal kinds, names and units count as
// the same set.
bool DigitDisplay::IsSameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const {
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

// This reads the previous input's area, so after slots were moved activeInput must be null first,
// or the frame would be cleared around the wrong input.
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

void DigitDisplay::ActivateSlot(int k, bool forget) {
    if (forget) activeInput = nullptr;
    SetActiveInput(inputs[k]);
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
        // Windows limits a face name to 32 characters with its terminator, so at most 31 are kept.
        lf.faceName = std::u16string(face).substr(0, 31);
        MakeFont(digitFont, lf);
    }
    FitFontsToArea(area);
    // Defaults go into the template before InitInput copies from it; read later, they would miss
    // the first input.
    if (preferences) ReadDefaults(*preferences, templateInput);
    InitInput(inputs[0], 0);
    BuildToolBar();
    UpdateToolBar(inputs[0]);
    SetActiveInput(inputs[0]);
    Layout();
    UnlockDC();
    return 0;
}

DigitDisplay::HRESULT DigitDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 450, 175};
    if (minimum) *minimum = {0, 0, 60, 20};
    return 0;
}
