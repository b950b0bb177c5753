// The Meter display's inputs: construction, the template, adding (and merging), removing and renumbering
// inputs, what an input learns from the host, live samples, run state and selections.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"
#include "datamodel/ZarvoAppearanceServices.h"

namespace mt = meter_texts;
using platform::Rect;

namespace {
constexpr Rect kNoRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// With low above high no value lies in the selection, and the first value taken in by minimum and
// maximum replaces both.
void EmptySelection(MeterInput& in) {
    for (int i = 0; i < kMeterMeasurements; ++i) {
        in.selectionLow.values[i] = DBL_MAX;
        in.selectionHigh.values[i] = -DBL_MAX;
    }
}

// The options carry valueFont as a pointer, so the copy points at the source's font. Both callers
// that copy into an input set it again through FontFor.
void CopyLook(MeterInput& to, const MeterInput& from) {
    to.options = from.options;
    std::copy(std::begin(from.statistic), std::end(from.statistic), to.statistic);
}
}  // namespace

MeterDisplay::MeterDisplay() : ReadoutSlots(mt::kTextTooManyInputs, mt::kTextOk, kMeterInputRecordTag) {
    for (int i = 0; i < kMaxMeterInputs; ++i) ClearInput(inputs[i], i);
    InitDefaults();
}

// The pen sets are not released by the inputs themselves, so each slot and the template must be
// emptied here.
MeterDisplay::~MeterDisplay() {
    PaintOffscreen(false, nullptr);
    for (MeterInput& in : inputs) DeletePenSet(in.runPens);
    DeletePenSet(templateInput.runPens);
}

void MeterDisplay::ClearInput(MeterInput& in, int position) {
    // The pens go first: the assignment that follows overwrites the set, and its handles would be
    // lost.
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
    // The equal angles are of no account, because ThreeQuarter has fixed ends, 315 and 225. TopArc
    // as the previous style keeps the template's limits from being exchanged.
    SetDialStyle(t, DialStyle::TopArc, DialStyle::ThreeQuarter, 0, 0);
}

// Brings an input back to the template's look and to default descriptions, but keeps its handle,
// through which the number of stored samples is asked again. The descriptions must be set before
// the scales, which copy their limits.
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
    // The host's count is signed. Only a positive one is taken over, so a failed call or a
    // negative count leaves sampleCount at 0 instead of a huge unsigned number.
    int32_t count = 0;
    if (in.handle && services && services->GetSampleCount(in.handle, &count) == 0 && count > 0)
        in.sampleCount = uint32_t(count);
    in.selectionActive = 0;
    in.followLatest = 1;
    in.area = in.titleRect = in.sourceRect = in.runRect = kNoRect;
    EmptySelection(in);
    for (int i = 0; i < kMeterMeasurements; ++i) {
        in.dials[i] = DialLayout{};
        // Fractions of the cell: the label starts in the middle, the readout near the left edge,
        // both with their bottom at 95 percent of the height.
        in.labelPositions[i][0] = 0.5, in.labelPositions[i][1] = 0.95;
        in.readoutPositions[i][0] = 0.05, in.readoutPositions[i][1] = 0.95;
        in.scales[i].low = in.measurements[i].lowerLimit;
        in.scales[i].high = in.measurements[i].upperLimit;
    }
    // The old set is released before a new one is created in its place, and the colour must be set
    // before CreatePenSet uses it.
    DeletePenSet(in.runPens);
    in.runPens.color = black.color;
    CreatePenSet(in.runPens);
}

void MeterDisplay::PrepareInput(MeterInput& in, int position) {
    in.index = position;
    ResetInput(in);
    // A further input takes over the look of the active one, provided that one has data. This
    // follows ResetInput, which would otherwise put the template's look back.
    if (activeInput && activeInput != &in && activeInput->handle) {
        CopyLook(in, *activeInput);
        in.options.valueFont = FontFor(in.options.useDigitFont);
    }
}

// Fetches the descriptions from the host and changes only the scales of measurements it has
// described. With takeRanges the limits replace the scale, in plain order even for a Vertical
// dial; without it, only scales that follow the data are adjusted.
void MeterDisplay::RefreshInput(MeterInput& in, bool takeRanges) {
    if (!services) return;
    bool described[kMeterMeasurements];
    RefreshReadoutInput(in, described);
    for (int i = 0; i < kMeterMeasurements; ++i) {
        if (!described[i]) continue;
        const ChannelMeasurementInfo& m = in.measurements[i];
        MeterScale& s = in.scales[i];
        if (takeRanges) {
            s.low = m.lowerLimit;
            s.high = m.upperLimit;
            // A scale spans at least five resolution steps (and never nothing), of a resolution the limits
            // do not fall inside of (imported values near 1e-8 carry the default 0.01).
            const double least = 5 * ValuesResolution(std::max(m.resolution, 0.0), m.lowerLimit, m.upperLimit);
            // Written as a negated comparison so that a span that is not a number is caught too.
            // Limits of 3 and 3 with a least span of 0.05 give 3 to 3.05, and with a least span of
            // 0 they give 3 to 4.
            if (!(s.high - s.low >= least) || s.high == s.low) s.high = s.low + (least > 0 ? least : 1.0);
            // Typed data and the like give no range (or none a dial can hold): the scale is the data's.
            s.followsData = !(m.upperLimit > m.lowerLimit) || !std::isfinite(m.upperLimit - m.lowerLimit);
        }
        if (s.followsData && in.options.dialStyle != DialStyle::DegreeCircle) ScaleToData(in, i, false);
    }
    in.dialCount = in.measurementCount;
}

bool MeterDisplay::SameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const {
    return IsSameMeasurementSet(a, b);
}

// Compares by position, so the same measurements in another order are a different set. The run is
// not compared: two runs of one source with like measurements count as the same.
bool MeterDisplay::IsSameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const {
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

void MeterDisplay::SetActiveInput(MeterInput& in) {
    MeterInput* previous = activeInput;
    activeInput = &in;
    LockDC();
    // The old frame is taken away before the new one is drawn. Choosing the input that is already
    // active only draws its frame again.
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

void MeterDisplay::ActivateSlot(int k, bool forget) {
    // With no previous input, SetActiveInput touches neither an old frame nor old options. This is
    // for a caller whose active pointer no longer stands for the input it meant.
    if (forget) activeInput = nullptr;
    SetActiveInput(inputs[k]);
}

void MeterDisplay::NewInputKept(int k) {
    // The ranges just taken are in plain form: the vertical scale keeps them exchanged.
    MeterInput& in = inputs[k];
    // The options already say Vertical, but naming it as the previous style would exchange the
    // limits twice and change nothing. With TopArc they are exchanged once: 0 to 10 becomes 10 to
    // 0.
    if (in.options.dialStyle == DialStyle::Vertical) SetDialStyle(in, DialStyle::TopArc, DialStyle::Vertical, 0, 0);
}

MeterDisplay::HRESULT MeterDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* r,
                                               platform::gui::Window* container, TaggedFile* preferences, int32_t) {
    // The order matters from here on: ScaleFonts needs the digits font, PrepareInput copies the
    // template that ReadDefaults fills, and SetActiveInput updates a tool bar that must have been
    // built.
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
    // ScaleFonts divides by the ascent, and an ascent of 0 would hold the digits at their smallest
    // size.
    digitFont.ascent = 12;
    ScaleFonts(area);
    if (preferences) ReadDefaults(*preferences, templateInput);
    PrepareInput(inputs[0], 0);
    BuildToolBar();
    LayoutInputs();
    SetActiveInput(inputs[0]);
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

// Only asks the host to remove the data; the slot is not touched here. The host's answer may
// change activeInput, so nothing uses it after the call, and KeyDown tests it again.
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
