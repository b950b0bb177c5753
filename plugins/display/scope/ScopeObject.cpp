// The Scope's object: its tables, construction and release, the input slots, adding, merging and
// removing inputs, what an input learns from the host, and the slots that only place the display.
#include <algorithm>

#include "DisplayTexts.h"
#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "base/TaggedFile.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/window.h"
#include "platform/text.h"

namespace st = scope_texts;
using platform::Rect;

// Runs from slow to fast and ends with -1.0 behind the last valid index. The rate table below has
// the same length, so index 7 stands for 0.005 here and 5000 there; an entry added to one table
// needs its partner in the other.
const double kTimeBaseTable[kScopeTimeBaseCount + 1] = {1,     0.5,   0.2,    0.1,    0.05,   0.02,    0.01,    0.005,
                                                        0.002, 0.001, 0.0005, 0.0002, 0.0001, 0.00005, 0.00002, -1.0};
const double kTimeBaseRateTable[kScopeTimeBaseCount + 1] = {50,    100,   200,   200,    500,    2000,   2500,   5000,
                                                            10000, 20000, 50000, 100000, 200000, 250000, 250000, -1.0};
// The saved state stores positions in this table, not values, so inserting or reordering entries
// changes what existing files mean. Index 9, which ResetInput gives a fresh input, is the value 1.
const double kScaleTable[kScopeScaleCount + 1] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, -1.0};
const double kRateTable[kScopeRateCount + 1] = {1,     2,     5,     10,     20,     50,     100,   200,
                                                500,   1000,  2000,  2500,   4000,   5000,   10000, 20000,
                                                25000, 40000, 50000, 100000, 200000, 250000, -1.0};

int ScopeDisplay::panelWidth = 0;
// Counts the ScopeDisplay objects alive. The first constructor creates the shared cursor styles
// and pens, and the last destructor releases them.
int ScopeDisplay::livingScopes = 0;
DrawStyle ScopeDisplay::cursorStyles[2];
ColorEntry ScopeDisplay::greyPens, ScopeDisplay::lightPens, ScopeDisplay::palePens;

namespace {

void MakeCursorStyle(DrawStyle& s) {
    using namespace platform::gui;
    s.pen = Pen::Create(PS_DOT, 1, 0);
    s.framePen = Pen::Create(PS_INSIDEFRAME, 1, 0);
    s.width = s.frameWidth = 1;
    // R2_NOT inverts the pixels under the line, so drawing the same line a second time restores
    // what was there, and the pen colour of 0 plays no part in the result.
    s.rasterOp = R2_NOT;
    s.background = 1;
    s.color = 0;
}

}  // namespace

ScopeDisplay::ScopeDisplay() {
    if (++livingScopes == 1) {
        for (DrawStyle& s : cursorStyles) MakeCursorStyle(s);
        greyPens.color = 0x646464, lightPens.color = 0xC8C8C8, palePens.color = 0xF0F0F0;
        for (ColorEntry* e : {&greyPens, &lightPens, &palePens}) CreatePenSet(*e);
    }
    SetDefaultSettings();
    for (int i = 0; i < kScopeInputs; ++i) ClearSlot(inputs[i], i);
    ClearSlot(templateInput, 0);
    // ClearSlot has just wiped the template's options that SetDefaultSettings filled in, so they
    // are set again here.
    templateInput.showName = true, templateInput.showScaleControl = true, templateInput.lineWidth = 1;
    activeInput = &inputs[0];
}

ScopeDisplay::~ScopeDisplay() {
    LockDC();
    // Slot 0 is initialised and holds pens even when there is no input, hence at least one slot is
    // released.
    for (int i = 0; i < std::max(inputCount, 1); ++i) {
        FreeBuffers(inputs[i]);
        DeletePenSet(inputs[i].colour);
    }
    PaintOffscreenIfNeeded(false, nullptr);
    UnlockDC();
    if (services) {
        int32_t accepted = 0;
        services->SetTrigger(kNoTriggerSource, 0, 0, &accepted);
    }
    if (--livingScopes == 0) {
        for (DrawStyle& s : cursorStyles) s = DrawStyle{};
        for (ColorEntry* e : {&greyPens, &lightPens, &palePens}) *e = ColorEntry{};
    }
}

// Slots beyond the end of the colour table start again at its first colour.
COLORREF ScopeDisplay::TraceColour(unsigned index) { return DataStore::kColourTable[index % DataStore::kColourCount]; }

void ScopeDisplay::SetDefaultSettings() {
    showSweepRate = false;
    horizontalOffset = 0;
    std::fill(std::begin(showButton), std::end(showButton), true);
    timeMode = applyToAll = timeBaseSetsRate = true;
    drivesSampling = wantsRawSignal = true;
    triggerSlope = 1;
    showGrid = showStrip = showPanels = true;
    horizontalScaleIndex = 9;
    templateInput.showName = true, templateInput.showRun = false, templateInput.option4 = false;
    templateInput.showScaleControl = true, templateInput.lineWidth = 1;
    FreeBuffers(templateInput);
}

// Counts and capacity are zeroed together with the buffers, so no later step can take an old count
// for samples that still exist.
void ScopeDisplay::FreeBuffers(ScopeInput& in) {
    in.bufferA = {}, in.bufferB = {};
    in.countA = in.countB = 0;
    in.capacity = 0;
    in.fillIsB = false;
}

// Puts a slot back to blank, with no name, scale control or panel. ResetInput, in contrast,
// prepares a slot for use with the template's options and a pen set.
void ScopeDisplay::ClearSlot(ScopeInput& in, int index) {
    // The pens go first, because the assignment that follows overwrites the colour entry that
    // refers to them.
    DeletePenSet(in.colour);
    in = ScopeInput{};
    // The assignment has cleared the slot number too. It comes back from the by-value argument, so
    // a caller may pass in.slot itself.
    in.slot = index;
    in.showName = in.showScaleControl = false;
    in.lineWidth = 0;
    in.bottom = in.top = in.range = 0;
    in.scaleIndex = 0;
    in.panel = {0, 0, 0, 0};
    for (Rect& r : in.panelControls) r = {0, 0, 0, 0};
}

// Covers the name, run, scale control, line width and option4 settings. Cursor switches are not
// among them, so a caller that wants those copies them itself.
void ScopeDisplay::CopyDisplayOptions(ScopeInput& to, const ScopeInput& from) const {
    to.showName = from.showName, to.showRun = from.showRun, to.option4 = from.option4;
    to.showScaleControl = from.showScaleControl, to.lineWidth = from.lineWidth;
}

// Gives a slot the state of an input without data: default texts, template options, unit scale and
// a black pen set. It leaves handle and slot alone, so AddInput can store the handle before
// calling it.
void ScopeDisplay::ResetInput(ScopeInput& in) {
    InitDataSourceInfo(in.source);
    for (int m = 0; m < 2; ++m) {
        InitMeasurementInfo(m, in.measurements[m]);
        LoadText(st::kTextVolts).CopyTo(in.measurements[m].units, 128);
    }
    InitRunInfo(in.runHeader);
    for (SavedBackground& b : in.backgrounds) InitSavedBackground(b);
    std::fill(std::begin(in.cursorOrder), std::end(in.cursorOrder), 3);
    in.panel = kScopeOffScreen;
    CopyDisplayOptions(in, templateInput);
    in.scaleIndex = 9;
    SetVerticalWindow(in);
    FreeBuffers(in);
    // An input that joins during a recording needs room for samples at once, so the buffers just
    // freed are sized again.
    if (runState == DisplayRunState::Recording) SizeSweepBuffers(in);
    DeletePenSet(in.colour);
    in.colour.color = black.color;
    CreatePenSet(in.colour);
}

// The options come from templateInput through ResetInput, then from the active input if that one
// has data and is another slot. A second trace therefore looks like the active one, while the
// first follows the template.
void ScopeDisplay::InitInputSlot(ScopeInput& in, int index) {
    in.slot = index;
    ResetInput(in);
    in.cursorsOn = in.deltaOn = false;
    if (activeInput && activeInput->handle && activeInput != &in) CopyDisplayOptions(in, *activeInput);
}

// Reads run, source and measurement details from the host. It serves both a new input and a change
// notice, so what the user may have adjusted is reset only when newInput is true.
void ScopeDisplay::LoadInputInfo(ScopeInput& in, bool newInput) {
    if (!services || !in.handle) return;
    services->GetRunInfo(in.handle, &in.runHeader);
    DeletePenSet(in.colour);
    // A run colour of 0 counts as not set, and the slot number then picks one from the colour
    // table.
    in.colour.color = in.runHeader.colour != 0 ? in.runHeader.colour : TraceColour(unsigned(in.slot));
    CreatePenSet(in.colour);
    services->GetSourceInfo(in.handle, &in.source);
    in.measurementCount = 0;
    int32_t count = 0;
    services->GetMeasurementCount(in.handle, &count);
    // The host's count is limited to 0 to 10, so a count of 14 reads ten entries and a negative
    // one reads none.
    for (int m = 0; m < std::clamp(count, 0, 10); ++m) {
        if (services->GetMeasurementInfo(in.handle, m, &in.measurements[m]) != 0) continue;
        ++in.measurementCount;
        // The format is copied into the input and the pointer then cleared, so the input does not
        // rely on the lifetime of the host's format and can be copied from slot to slot.
        if (in.measurements[m].numberFormat) in.formats[m] = *in.measurements[m].numberFormat;
        in.measurements[m].numberFormat = nullptr;
    }
    // One input whose first measurement is not of kind 1 ends time mode for the whole display.
    // This method never turns it back on; RemoveInput does so when the last input goes.
    if (in.measurements[0].kind != 1) timeMode = false;
    // The range is top minus bottom, 5 - (-5) = 10. After a change notice the current window
    // stays.
    if (newInput) in.top = 5, in.bottom = -5, in.range = 10;
    InvalidateRect(traceArea);
    InvalidateRect(in.panel);
}

// Requests are dropped for an area that has no place yet and while the display is rendering.
void ScopeDisplay::InvalidateRect(const Rect& r) {
    if (r.left == kNotPlaced || rendering) return;
    InvalidateInHost(r, false);
}

void ScopeDisplay::Beep() {
    ++beeps;
    platform::gui::MessageBeep(0xFFFFFFFF);
}

// Prepares slot 0 before the appearance and column steps, then again once the saved defaults have
// reached templateInput, because InitInputSlot copies the options from there.
ScopeDisplay::HRESULT ScopeDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* area,
                                               platform::gui::Window* container, TaggedFile* defaults,
                                               int32_t runStateWord) {
    AttachHost(svc, app, container);
    displayArea = area ? *area : Rect{};
    numberText = LoadText(st::kTextNoSweepRate);
    statusText = FormatText(st::kTextSweepRateFormat, numberText.c_str());
    LockDC();
    InitInputSlot(inputs[0], 0);
    ApplyAppearance(15);
    MeasureColumns();
    if (defaults) {
        int ignored = -1;
        ReadSettings(*defaults, &ignored);
        TaggedFile* child = nullptr;
        if (defaults->ReadRecord(kScopeTagInput, &child, 1) == 0 && child) {
            ScopeSavedInput s;
            ReadScopeInput(*child, s);
            templateInput.showName = s.showName, templateInput.showRun = s.showRun;
            templateInput.option4 = s.option4, templateInput.showScaleControl = s.showScaleControl;
            templateInput.lineWidth = s.lineWidth;
            // ReadRecord hands over the child record, so it is deleted here after its values have
            // been copied.
            delete child;
        }
        InitInputSlot(inputs[0], 0);
    }
    AddToolBarButtons();
    UpdateToolBar(inputs[0]);
    if (runStateWord == 0) {
        int32_t accepted = 0;
        if (services) services->SetTrigger(kNoTriggerSource, triggerLevel, triggerSlope, &accepted);
    } else {
        timeBaseSetsRate = false;
    }
    StepTimeBase(7);
    Layout();
    // Slot 0 has no data yet, so this last reset leaves it with the template's options and its
    // panel off screen after the layout.
    InitInputSlot(inputs[0], 0);
    activeInput = &inputs[0];
    UnlockDC();
    return 0;
}

// Takes the slot behind the last input. If the display does not drive sampling and already shows
// the same source, the new slot is given up again and the first matching input is moved to the new
// data.
ScopeDisplay::HRESULT ScopeDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t) {
    if (inputCount >= kScopeInputs) {
        ShowNoticeById(st::kTextTooManyInputs, st::kTextOk);
        return -1;
    }
    ScopeInput& slot = inputs[inputCount];
    if (slot.handle) return 0;
    LockDC();
    if (inputId) *inputId = inputCount;
    ++inputCount;
    // The handle must be in place before LoadInputInfo, which returns at once without one.
    slot.handle = handle;
    InitInputSlot(slot, slot.slot);
    LoadInputInfo(slot, true);
    int result = 0;
    ScopeInput* taken = &slot;
    if (!drivesSampling && services) {
        // Matches are kept as handles, not slot numbers, because removals shift the slots. With
        // matches in slots 0 and 2 and the new data in slot 3, slot 2 is removed and slot 0 is
        // found again by its handle.
        std::vector<DataHandle*> matches;
        for (int i = 0; i < inputCount; ++i)
            if (&inputs[i] != &slot && inputs[i].handle && SameSource(inputs[i], slot))
                matches.push_back(inputs[i].handle);
        if (!matches.empty()) {
            DataHandle* firstHandle = matches[0];
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].handle == firstHandle) {
                    CopyDisplayOptions(slot, inputs[i]);
                    slot.cursorsOn = inputs[i].cursorsOn, slot.deltaOn = inputs[i].deltaOn;
                }
            // The new slot is given up first: removing the further matches moves the slots behind them.
            ClearSlot(slot, slot.slot);
            --inputCount;
            suspendDrawing = true;
            for (size_t k = 1; k < matches.size(); ++k) services->RemoveInputData(matches[k]);
            // The first match's subscription moves to the new data.
            InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
            InputRequestMove move{firstHandle, &target};
            services->InputRequest(2, &move);
            suspendDrawing = false;
            // The result is -1 although the data is shown, since it reached the screen through the
            // older input and the new handle holds no slot.
            result = -1;
            taken = &inputs[0];
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].handle == firstHandle) taken = &inputs[i];
        }
        LoadStoredSweep(*taken);
    }
    SetActiveInput(*taken);
    Layout();
    InvalidateRect(displayArea);
    UnlockDC();
    return result;
}

// Inputs match when the source names agree and the measurements agree in number, order, kind, name
// and units. Without measurements the source name alone decides.
bool ScopeDisplay::SameSource(const ScopeInput& a, const ScopeInput& b) const {
    if (a.measurementCount != b.measurementCount || !SameText(a.source.name, b.source.name)) return false;
    for (int m = 0; m < std::min(a.measurementCount, 10); ++m) {
        const ChannelMeasurementInfo &x = a.measurements[m], &y = b.measurements[m];
        if (x.kind != y.kind || !SameText(x.name, y.name) || !SameText(x.units, y.units)) return false;
    }
    return true;
}

// The slot number belongs to the position in the array, not to the data, so it survives the copy.
void ScopeDisplay::CopyInput(ScopeInput& to, const ScopeInput& from) {
    const int slot = to.slot;
    to = from;
    to.slot = slot;
}

ScopeDisplay::HRESULT ScopeDisplay::RemoveInput(int32_t index) {
    if (index < 0 || index >= inputCount) return -1;
    LockDC();
    ScopeInput& gone = inputs[index];
    gone.handle = nullptr;
    FreeBuffers(gone);
    DeletePenSet(gone.colour);
    // Closes the gap by moving later inputs down: removing slot 0 of three copies 1 to 0 and 2 to
    // 1, after which slot 2 is cleared.
    for (int i = index; i + 1 < inputCount; ++i) CopyInput(inputs[i], inputs[i + 1]);
    ClearSlot(inputs[inputCount - 1], inputCount - 1);
    --inputCount;
    // The ids handed out by AddInput are slot indexes, so the host must learn the new ones after
    // the shift.
    for (int i = 0; i < inputCount; ++i)
        if (services && inputs[i].handle) services->SetInputID(inputs[i].handle, i);
    // The old pointer may refer to a slot that was moved or cleared. Pointing at slot 0 also makes
    // InitInputSlot below keep the template's options.
    activeInput = &inputs[0];
    if (inputCount == 0) {
        InitInputSlot(inputs[0], 0);
        timeMode = true;
        StepTimeBase(0);
    }
    SetActiveInput(inputs[0]);
    Layout();
    InvalidateRect(displayArea);
    UnlockDC();
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::DataHasChanged(int32_t index, int32_t reasons) {
    if (index < 0 || index >= inputCount || !inputs[index].handle) return -1;
    LockDC();
    ScopeInput& in = inputs[index];
    LoadInputInfo(in, false);
    // Bit 1 of reasons leads to the check for vanished samples, and only while stopped or idle, so
    // a running sweep is not dropped.
    if ((reasons & 1) && (runState == DisplayRunState::Stopped || runState == DisplayRunState::Idle)) DropGoneSweep(in);
    Layout();
    UnlockDC();
    return 0;
}

void ScopeDisplay::DropGoneSweep(ScopeInput& in) {
    // A sweep whose samples are gone (a monitor run not kept) is taken off the screen; the data the input
    // shows now is drawn in its place.
    int32_t count = 0;
    // The sweep stays if it belongs to the current data set and the sample count is above 0 or
    // cannot be read. It goes when the data set has changed or a successful count returns 0.
    if (!in.fed || !services || !in.handle ||
        (in.handle->dataSet == in.sweepOf && (services->GetSampleCount(in.handle, &count) != 0 || count > 0)))
        return;
    in.fed = false;
    in.sweepOf = nullptr;
    in.countA = in.countB = 0;
    in.offScaleMarked = false;
    if (!drivesSampling) LoadStoredSweep(in);
    // Comes after the stored sweep is loaded, so the cursor points are worked out from the data
    // now shown.
    if (in.cursorsOn) UpdateCursorPoints(in);
    InvalidateRect(TraceAreaGrown());
}

void ScopeDisplay::SetActiveInput(ScopeInput& in) {
    ScopeInput* old = activeInput;
    // Set before ApplyTrigger, which is given no input and so has to find the active one through
    // this member.
    activeInput = &in;
    if (triggerOn) ApplyTrigger(triggerOn, triggerLevel, triggerSlope);
    if (old) InvalidateRect(old->panel);
    InvalidateRect(in.panel);
    if (services && in.handle) services->SetActiveInput(in.handle);
    UpdateToolBar(in);
}

// Returns 0 after the removal was confirmed, otherwise the answer less one, so answer 2 gives 1.
// The removal is requested from the host instead of changing the slots directly.
int ScopeDisplay::ConfirmRemoveInput() {
    const int answer = AskById(st::kTextRemoveQuestion, st::kTextRemoveDetail, st::kTextRemoveButton, st::kTextCancel);
    if (answer == 1) {
        if (services && activeInput && activeInput->handle) services->RemoveInputData(activeInput->handle);
        return 0;
    }
    return answer - 1;
}

// A null area keeps the present one and just repeats the layout. The device context is locked and
// unlocked under the same test, so the calls stay paired.
ScopeDisplay::HRESULT ScopeDisplay::SetRect(Rect* area) {
    if (area) displayArea = *area;
    if (!rendering) LockDC();
    Layout();
    if (!rendering) UnlockDC();
    InvalidateRect(displayArea);
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top,
                                           int32_t right, int32_t bottom) {
    return RenderInto(target, {left, top, right, bottom}, displayArea, rendering);
}

ScopeDisplay::HRESULT ScopeDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    if (preferred) *preferred = {0, 0, 4 * panelWidth, 240};
    // The height allows 60 per input plus 16, so three inputs need 196. An empty display asks for
    // 76, the same as one input.
    if (minimum) *minimum = {0, 0, panelWidth + 48, inputCount == 0 ? 76 : 60 * inputCount + 16};
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::GetSamplingMode(int32_t* drives, int32_t* raw) {
    if (drives) *drives = drivesSampling ? 1 : 0;
    if (raw) *raw = wantsRawSignal ? 1 : 0;
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}
