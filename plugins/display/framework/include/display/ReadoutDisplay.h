// What the readout displays (values in digits, values on dials) share: up to 20 inputs in slots whose
// position is the host's id, each showing one sample (or a statistic) that the display asks the host to
// send again; live samples redrawn at most every 200 ms per input; merging an equal data set into the
// input that shows its source; moving and removing inputs; the title row of source, run and symbol; the
// saved state as display settings followed by one nested record per input; drawing into another DC.
// A readout display keeps its inputs (derived from ReadoutInput) and answers for them by slot.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"

class TaggedFile;

inline constexpr int kReadoutInputs = 20;
inline constexpr int kReadoutMeasurements = 10;
inline constexpr int kReadoutRedrawMs = 200;  // live redraws of one input at most this often

// What every readout input holds: the host's handle and descriptions, the shown sample, the selection,
// the run with its pens and symbol, and the title's places.
struct ReadoutInput {
    DataHandle* handle = nullptr;
    int32_t index = 0;
    ChannelSensorInfo source{};
    ChannelMeasurementInfo measurements[kReadoutMeasurements]{};
    NumberFormat formats[kReadoutMeasurements];
    uint8_t independentIsTime = 0;
    int32_t measurementCount = 0;
    uint32_t shownIndex = 0;
    uint32_t sampleCount = 0;
    uint8_t followLatest = 1;
    uint8_t selectionActive = 0;
    SampleRecord selectionLow{}, selectionHigh{};
    uint32_t selectionFirst = 0, selectionLast = 0;
    uint32_t lastDrawTick = 0;
    RunHeader run{};
    ColorEntry runPens;
    WString runSymbol;
    int32_t symbolHalfWidth = 0, symbolHeight = 0, symbolDescent = 0;
    int32_t statLabelX = 0, statLabelY = 0;
    WString statLabel;
    platform::Rect area = kNotPlacedRect, sourceRect = kNotPlacedRect, runRect = kNotPlacedRect;
    int32_t symbolX = kNotPlaced, symbolY = kNotPlaced;
};

// Which parts of a title an input shows.
struct ReadoutTitle {
    bool symbol, source, run;
};

class ReadoutDisplay : public DisplayBase {
public:
    // ---- Slots the readouts answer alike ----
    HRESULT AddInput(DataHandle* handle, int32_t* inputId, int32_t noMerge) override;
    HRESULT RemoveInput(int32_t inputId) override;
    HRESULT ReceiveData(int32_t inputId, SampleRecord* sample, int32_t index) override;
    HRESULT DataHasChanged(int32_t inputId, int32_t reason) override;
    HRESULT SelectionHasChanged(int32_t inputId, SampleRecord* low, SampleRecord* high, int32_t first, int32_t last,
                                int32_t exists, int32_t reason) override;
    HRESULT SetRect(platform::Rect* area) override;
    HRESULT SetActive(int32_t active) override;
    HRESULT SetRunState(int32_t state) override;
    HRESULT SaveState(TaggedFile* record) override;
    HRESULT RestoreState(TaggedFile* record) override;
    HRESULT Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) override;
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT ExportData(const char16_t*) override { return kExportByHost; }
    HRESULT SampleRateChanged(double) override { return 0; }
    HRESULT ReservedQuery(int32_t, int32_t) override { return 3; }

    static bool Placed(const platform::Rect& r) { return r.left != kNotPlaced; }
    void InvalidateRect(const platform::Rect& r);
    uint32_t Now() const;
    void Beep();
    void MakeFont(FontRecord& f, const platform::gui::LogFont& lf);
    void WriteText(int x, int y, const WString& text, bool number);
    // An input's title font: appearance type 19 for a source that asks for it, else 15.
    void TitleFont(const ReadoutInput& in);
    void DrawRunSymbol(int x, int y, ReadoutInput& in);
    void DrawInputFrame(const platform::Rect& r, bool active);
    // A number too wide for `width` loses digits from its end (or from before its exponent) down to its
    // decimal separator; still too wide, it becomes '<' throughout.
    void FitNumberToWidth(WString& text, int width, bool keepExponent);

    // The display-wide settings as the saved state holds them (position 0), and taken back from it.
    SavedReadoutSettings SavedSettings() const {
        return {statisticsMode, statisticForAll, optionsForAll, mergeDuplicates, stackVertically, 0};
    }
    void TakeSettings(const SavedReadoutSettings& s) {
        statisticsMode = s.statisticsMode, statisticForAll = s.statisticForAll, optionsForAll = s.optionsForAll;
        mergeDuplicates = s.mergeDuplicates, stackVertically = s.stackVertically;
    }

    // ---- Display-wide settings and state ----
    uint8_t statisticsMode = 0, statisticForAll = 1, optionsForAll = 1, mergeDuplicates = 1, stackVertically = 1;
    int32_t inputCount = 0;
    platform::Rect area{}, updateRect{};
    int32_t runState = 0;
    uint8_t live = 0, displayActive = 1, suppressDraw = 0;
    bool rendering = false;
    int beeps = 0;

protected:
    // The texts of the message about too many inputs and its button, and the tag of the inputs' records.
    ReadoutDisplay(unsigned tooManyText, unsigned okText, uint16_t inputRecordTag)
        : tooManyText_(tooManyText), okText_(okText), inputRecordTag_(inputRecordTag) {}

    // ---- What the display answers for its inputs ----
    virtual ReadoutInput& Slot(int k) = 0;
    // Two slots' whole records exchanged; slot k emptied for position k.
    virtual void SwapSlots(int a, int b) = 0;
    virtual void ClearSlot(int k) = 0;
    virtual ReadoutInput* ActiveSlot() = 0;
    // Slot k made active; with forget, the previous active input is not drawn inactive (it moved or went).
    virtual void ActivateSlot(int k, bool forget) = 0;
    // Slot k prepared for position k; refreshed from the host (added: a new input, which may take ranges).
    virtual void PrepareSlot(int k) = 0;
    virtual void RefreshSlot(int k, bool added) = 0;
    virtual bool SameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const = 0;
    // A new input that stayed (no merge took it) before it is made active.
    virtual void NewInputKept(int) {}
    virtual void LayoutAll() = 0;
    // A sample of slot k drawn; the rectangle a live sample repaints.
    virtual void DrawSlotSample(int k, const SampleRecord& sample, uint32_t index) = 0;
    virtual const platform::Rect& LiveRect(int k) = 0;
    // A mouse drag in progress keeps the shown sample when a selection is reported.
    virtual bool Dragging() const { return false; }
    // The saved state's parts; after restoring, the bar built again with the input at `position` active.
    virtual void SaveDisplaySettings(TaggedFile& record) = 0;
    virtual void LoadDisplaySettings(TaggedFile& record, int& activePosition) = 0;
    virtual void SaveInputRecord(TaggedFile& record, ReadoutInput& in) = 0;
    virtual void LoadInputRecord(TaggedFile& record, ReadoutInput& in) = 0;
    virtual void ActivateRestored(int position) = 0;

    // ---- Helpers for the display's own steps ----
    // What an input learns from the host: sample count, run and its symbol and pens, source, measurements
    // (described[i] set for each the host described) and the formats not set by the user.
    void RefreshReadoutInput(ReadoutInput& in, bool described[kReadoutMeasurements]);
    // The active input into the slot of position `to`, the inputs between moving one place; each told its id.
    void MoveActiveSlot(int from, int to);
    // The display settings and the first input record of a defaults record into `in` (a template or input 0).
    void ReadDefaults(TaggedFile& record, ReadoutInput& in);
    // The defaults record written again: display settings and `in` as the one input record; 2 when the
    // nested record cannot be made.
    int WriteDefaults(TaggedFile& record, ReadoutInput& in);
    // The title row of an input with area L, T, R: source, run (on a second row when `secondRow`, then
    // placed with the given ascent and descent) and symbol placed; answers the baseline of the last row.
    int PlaceTitle(ReadoutInput& in, const ReadoutTitle& show, bool secondRow, bool anyRun, int runAscent,
                   int runDescent);
    // The statistic's caption one row below y; answers that row.
    int PlaceStatisticCaption(ReadoutInput& in, const WString& caption, int y);
    // Frame, symbol, source and run of an input's title, then the statistic's caption in statistics mode;
    // answers whether any of symbol, source and run was drawn.
    bool DrawTitleTexts(ReadoutInput& in, const ReadoutTitle& show);
    // Draw's frame: the rectangle cleared in the off-screen buffer (unless rendering elsewhere), with the
    // DC taken; and at the end the buffer shown, the active frame drawn again and the DC given back.
    void BeginDraw(const platform::Rect& r);
    void EndDraw(const platform::Rect& r);
    // Draw's resend of the shown sample of an input that has samples; false when none was drawn (none to
    // resend, or the data set it was in is gone, as a monitored run's that was not kept).
    bool ResendShown(ReadoutInput& in);

private:
    // Slot `id` taken out: its pens deleted, the slots behind it one place down, the count one less.
    void DropSlot(int id);

    uint32_t samplesDrawn_ = 0;  // samples ReceiveData drew, for ResendShown
    unsigned tooManyText_, okText_;
    uint16_t inputRecordTag_;
};

// A readout display over its own input type: the slots the framework asks for answered from its array of
// inputs, through the typed steps the display gives for drawing, saving and loading one input.
template <class Input>
class ReadoutSlots : public ReadoutDisplay {
public:
    Input inputs[kReadoutInputs];
    Input templateInput;
    Input* activeInput = nullptr;

protected:
    ReadoutSlots(unsigned tooManyText, unsigned okText, uint16_t inputRecordTag)
        : ReadoutDisplay(tooManyText, okText, inputRecordTag) {}

    virtual void DrawSample(Input& in, const SampleRecord& sample, uint32_t index) = 0;
    virtual void SaveInputSettings(TaggedFile& record, Input& in) = 0;
    virtual void LoadInputSettings(TaggedFile& record, Input& in) = 0;

    ReadoutInput& Slot(int k) override { return inputs[k]; }
    void SwapSlots(int a, int b) override { std::swap(inputs[a], inputs[b]); }
    ReadoutInput* ActiveSlot() override { return activeInput; }
    void DrawSlotSample(int k, const SampleRecord& sample, uint32_t index) override {
        DrawSample(inputs[k], sample, index);
    }
    void SaveInputRecord(TaggedFile& record, ReadoutInput& in) override {
        SaveInputSettings(record, static_cast<Input&>(in));
    }
    void LoadInputRecord(TaggedFile& record, ReadoutInput& in) override {
        LoadInputSettings(record, static_cast<Input&>(in));
    }
};
