// The Scope display: up to five inputs shown as traces of their latest sweep against time (or, in XY
// mode, against other data) on a grid of 10 by 10 divisions, with a panel per input, a strip with the
// time base and the sampling rate, a trigger level and measurement cursors. When it drives sampling it
// paces the host's run sweep by sweep. The model operations are public so that the module's tests can
// reach them in-process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ScopeSavedState.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "display/DisplaySlots.h"

// {9F5096D9-3082-11D2-83C7-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_ScopeDisplay = {
    0x9F5096D9, 0x3082, 0x11D2, {0x83, 0xC7, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

inline constexpr int kScopeInputs = 5;
inline constexpr platform::Rect kScopeOffScreen{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
// A rectangle grown by `by` pixels on every side (shrunk when negative).
inline platform::Rect GrownRect(const platform::Rect& r, int by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}
// The tables, each ending with the terminator -1.0.
extern const double kTimeBaseTable[kScopeTimeBaseCount + 1];
extern const double kTimeBaseRateTable[kScopeTimeBaseCount + 1];
extern const double kScaleTable[kScopeScaleCount + 1];
extern const double kRateTable[kScopeRateCount + 1];

// One sample of a sweep buffer.
struct SweepSample {
    double x = 0, y = 0;
};

struct ScopeInput {
    DataHandle* handle = nullptr;
    int slot = 0;
    ChannelSensorInfo source{};
    ChannelMeasurementInfo measurements[10]{};
    NumberFormat formats[10];
    int measurementCount = 0;
    RunHeader runHeader{};
    ColorEntry colour;
    bool showName = true, showRun = false, option4 = false, showScaleControl = true;
    int lineWidth = 1;
    bool cursorsOn = false, deltaOn = false;
    platform::Point lastPoint{kNotPlaced, kNotPlaced};
    bool offScaleMarked = false;  // this sweep has drawn live beyond an edge: its mark is painted
    // A sample came in this run: the input shows live data. One of a stored run (the display opened on a
    // kept run) takes none, so it neither ends nor holds back a sweep.
    bool fed = false;
    // The data set the sweep's samples came in for (none while monitoring): once the input shows another,
    // or its samples are gone, the sweep is of a run that is gone.
    const void* sweepOf = nullptr;
    int cursorOrder[5] = {3, 3, 3, 3, 3};
    platform::Point crossPoint{kNotPlaced, kNotPlaced}, deltaPoint{kNotPlaced, kNotPlaced};
    double crossX = 0, crossY = 0, deltaX = 0, deltaY = 0;
    SavedBackground backgrounds[3];
    double bottom = -5, top = 5, range = 10;
    double offset = 0;
    double yScale = 0;
    int scaleIndex = 9;
    // The two sweep buffers (standing for the private heap): the fill buffer takes the current sweep,
    // the other keeps the last complete one. `fillIsB` names the fill buffer; its count is the fill count.
    std::vector<SweepSample> bufferA, bufferB;
    int countA = 0, countB = 0;
    int capacity = 0;
    bool fillIsB = false;
    platform::Rect panel{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect panelControls[5];

    bool HasBuffers() const { return capacity > 0 && !bufferA.empty() && !bufferB.empty(); }
    std::vector<SweepSample>& Fill() { return fillIsB ? bufferB : bufferA; }
    int& FillCount() { return fillIsB ? countB : countA; }
    const std::vector<SweepSample>& Shown() const { return fillIsB ? bufferA : bufferB; }
    int ShownCount() const { return fillIsB ? countA : countB; }
    int FillCountOf() const { return fillIsB ? countB : countA; }
    const std::vector<SweepSample>& FillOf() const { return fillIsB ? bufferB : bufferA; }
};

class ScopeDisplay : public DisplayBase {
public:
    ScopeDisplay();
    ~ScopeDisplay() override;

    // ---- Slots ----
    VX_DISPLAY_INPUT_SLOTS
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    VX_DISPLAY_VIEW_SLOTS
    HRESULT SetActive(int32_t) override { return 0; }
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override;
    HRESULT OnTimer(int32_t) override { return 0; }
    VX_DISPLAY_RECORD_SLOTS
    VX_DISPLAY_EXPORT_SLOTS
    HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) override;

    // ---- Object and inputs (ScopeObject.cpp) ----
    void SetDefaultSettings();
    void ClearSlot(ScopeInput& in, int index);
    void ResetInput(ScopeInput& in);
    void InitInputSlot(ScopeInput& in, int index);
    void LoadInputInfo(ScopeInput& in, bool newInput);
    bool SameSource(const ScopeInput& a, const ScopeInput& b) const;
    void SetActiveInput(ScopeInput& in);
    // Between runs: an input's sweep of samples that are gone is dropped for the data it shows now.
    void DropGoneSweep(ScopeInput& in);
    int ConfirmRemoveInput();
    static void CopyInput(ScopeInput& to, const ScopeInput& from);
    void CopyDisplayOptions(ScopeInput& to, const ScopeInput& from) const;
    void FreeBuffers(ScopeInput& in);
    void InvalidateRect(const platform::Rect& r);
    void Beep();
    static COLORREF TraceColour(unsigned index);

    // ---- Sweeps, trigger and buffers (ScopeSweeps.cpp) ----
    int SamplesPerSweep() const;
    double SecondsPerDivision() const { return kTimeBaseTable[timeBaseIndex]; }
    void SizeSweepBuffers(ScopeInput& in);
    void ResizeAllBuffers();
    void SwapSweepBuffers(ScopeInput& in);
    bool IsSweepComplete();
    // The input whose sweep paces the others: the active one, or while it takes no samples the first that does.
    ScopeInput& SweepLead();
    void LoadStoredSweep(ScopeInput& in);
    void ApplyTrigger(bool on, double level, int slope);
    void CountSweep();
    void StepTimeBase(int n);
    void StepSampleRate(int n);
    void StepVerticalScale(ScopeInput& in, int n);
    void StepOffset(ScopeInput& in, int n);
    void StepHorizontalScale(int n);
    void StepHorizontalOffset(int n);
    void SetVerticalWindow(ScopeInput& in);
    void SetTimeWindow();
    void SetXYWindow();
    int XToPixel(double x) const;
    int YToPixel(double y, const ScopeInput& in) const;
    double PixelToX(int px) const;
    double PixelToY(int py, const ScopeInput& in) const;
    platform::Point ValueToPoint(double x, double y, const ScopeInput& in) const;
    // The value of the input's data drawn at a height (its offset taken off): what its cursors read.
    double DataValueAt(int py, const ScopeInput& in) const;
    // A trace beyond the top or bottom of the trace area gets a mark at that edge: an arrow in its colour
    // and its newest value beyond the edge, so that an empty grid never hides the data.
    void DrawOffScaleMarks(ScopeInput& in, const std::vector<SweepSample>& buffer, int count, double shift = 0);
    platform::Rect TraceAreaGrown() const;
    platform::Rect StripBand() const;

    // ---- Layout and drawing (ScopeDrawing.cpp) ----
    static WString FormatMilli(double x);
    static WString FormatScale(double x);
    static WString FormatOffset(double x);
    static WString PerDivisionLabel(const WString& units);
    static WString RateText(double rate);
    void MeasureColumns();
    void Layout();
    void DrawGrid();
    void DrawTrace(ScopeInput& in, const std::vector<SweepSample>& buffer, int count, double shift = 0);
    // Whether the input's trace is the sweep still filling rather than the last whole one.
    bool ShowsFillingSweep(const ScopeInput& in) const;
    void DrawLastSweep(ScopeInput& in);
    void DrawNewSegment(double x, double y, ScopeInput& in);
    std::u16string PanelName(const ScopeInput& in) const;
    void DrawInputPanel(ScopeInput& in);
    void FramePanel(const platform::Rect& r, bool active);
    void DrawStrip();
    void DrawHorizontalControls();
    void DrawTriggerMark();
    void DrawVerticalArrow(const platform::Rect& r, bool up, bool active);
    void DrawHorizontalArrow(const platform::Rect& r, bool right, bool active);
    void ClipTo(const platform::Rect& r);
    void TextAt(int x, int y, const WString& text);
    void TextCentred(int left, int right, int y, const WString& text);
    void TextEndingAt(int right, int y, const WString& text);
    void Line(int x0, int y0, int x1, int y1);

    // ---- Interaction, cursors and tool bar (ScopeInteraction.cpp, ScopeCursors.cpp) ----
    bool HitTest(int keyFlags, int x, int y);
    void StepOnRelease(int kind, int sub, ScopeInput* in);
    void ShowCursors(ScopeInput& in);
    void HideCursors(ScopeInput& in);
    void ShowDeltaCursor(ScopeInput& in, int x, int y);
    void HideDeltaCursor(ScopeInput& in);
    static void ResetCursorOrder(ScopeInput& in);
    static void AddCursorElement(ScopeInput& in, int e);
    static void RemoveCursorElement(ScopeInput& in, int e);
    static void BringCursorElementToFront(ScopeInput& in, int e);
    void DrawCursors(ScopeInput& in);
    void EraseCursors(ScopeInput& in);
    void DragCursor(ScopeInput& in, int x, int y);
    void MoveCursorPoint(ScopeInput& in, int x, int y);
    void UpdateCursorPoints(ScopeInput& in);
    void DrawCrosshair(ScopeInput& in);
    void DrawCrosshairLabel(ScopeInput& in);
    void DrawDeltaXMark(ScopeInput& in);
    void DrawDeltaXLabel(ScopeInput& in);
    void DrawDeltaYMark(ScopeInput& in);
    void DrawDeltaYLabel(ScopeInput& in);
    void CursorLabel(ScopeInput& in, int which, const WString& text, platform::Rect box);
    int AddToolBarButtons();
    void UpdateToolBar(ScopeInput& active);
    void ShowDialogHelp();
    void MakeDataSet();

    // ---- Saved state and export (ScopeState.cpp) ----
    void WriteSettings(TaggedFile& record);
    void ReadSettings(TaggedFile& record, int* activeIndex);
    void WriteInputSettings(TaggedFile& record, ScopeInput& in);
    void ReadInputSettings(TaggedFile& record, ScopeInput& in);

    // ---- Settings dialog (ScopeDialog.cpp) ----
    int EditSettings(int page);

    // ---- Fields ----
    // The sweep buffers' room in bytes (the private heap's limit); a buffer beyond it is not allocated.
    size_t heapLimit = size_t(1) << 31;
    bool showButton[6] = {true, true, true, true, true, true};
    int runState = 0;
    bool showGrid = true, showStrip = true, showPanels = true, showSweepRate = false, applyToAll = true;
    // Whether the last layout gave the panels their place (they are shown): the trace gives way to them, down
    // to no width in a narrow window.
    bool panelsPlaced = true;
    // Where the texts of the paint go (the rectangle drawing is clipped to): a text that would be cut there is
    // left out. The boxes of the texts written since the paint began.
    platform::Rect textRoom{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    std::vector<platform::Rect> textsWritten;
    int dragMode = 0;
    int hitKind = 0;
    int inputCount = 0;
    ScopeInput inputs[kScopeInputs];
    ScopeInput templateInput;
    ScopeInput* hitInput = nullptr;
    ScopeInput* activeInput = nullptr;
    int panelCount = 1;
    platform::Rect displayArea{};
    bool painting = false;
    platform::Rect paintArea{};
    platform::Rect stripArea{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced}, traceArea{};
    bool drivesSampling = true, wantsRawSignal = true;
    uint32_t lastCountTick = 0, lastRateTick = 0;
    int sweepsCounted = 0;
    double sweepsPerSecond = 0;
    WString statusText, numberText;
    bool singleSweep = false;
    bool triggerOn = false, triggered = false;
    int armCount = 0;
    int triggerInput = -1;
    double triggerTime = 0, triggerLevel = 0;
    int triggerSlope = 1;
    bool softwareTrigger = false;
    platform::Rect triggerStrip{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect triggerMark{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    bool timeBaseSetsRate = true;
    double sampleRate = 2500;
    int rateIndex = 11;
    bool wholeSweep = true;
    double shownShift = 0;  // added to the shown sweep's times: it ran in the window before the run's time moved on
    int rateAnswers = 0;    // rates the host has told: a sweep's request left untold leaves the run on its own time
    // The time a paced sweep began at, taken from its first sample: a source that goes on sampling through
    // the request for the next sweep keeps the run's time, and the sweep is drawn from the grid's left edge.
    double sweepOrigin = 0;
    bool sweepOriginPending = false;
    bool sweepJustSwapped = false;  // the host's answer began a sweep: the other buffer holds the one that ended
    platform::Point pressPoint{};
    platform::Rect dragBounds{};
    int grabOffset = 0;
    bool timeMode = true;
    double xStart = 0, xEnd = 2, xRange = 2, xScale = 0;
    int horizontalScaleIndex = 9;
    double horizontalOffset = 0;
    int timeBaseIndex = 0;
    // Strip controls. XY mode: horizontal scale up, down, offset up, down, reset, rate up, down; time
    // mode: time base right, left in the first two places.
    platform::Rect stripControls[7];
    int offsetColumn = 0, rateColumn = 0, timeBaseColumn = 0, scaleColumn = 0;
    bool suspendDrawing = false;
    int hitSub = 19;
    platform::Rect hitRect{};
    bool rendering = false;
    int beeps = 0;
    // Draws a trace through every sample (the reference the reduced trace is measured and tested against).
    bool drawEverySample = false;

    // Module-wide: the panel width, the objects alive and the two inverting dotted cursor styles.
    static int panelWidth;
    static int livingScopes;
    static DrawStyle cursorStyles[2];
    // The grid's and the controls' colours: grey 0x646464, light grey 0xC8C8C8, very light grey 0xF0F0F0.
    static ColorEntry greyPens, lightPens, palePens;
};
