// The FFT display: the amplitude spectra of up to 20 data sets on one pair of axes, frequency across and
// amplitude up, computed from the stored samples or block by block while a run records; the display
// paces the run through the host's sampling rate. The model operations are public so that the module's
// tests can reach them in-process.
#pragma once
#include <cstdint>
#include <memory>

#include "FFTSavedState.h"
#include "SpectrumTransform.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "display/FreeGround.h"
#include "display/DisplaySlots.h"

// {7B14A451-5C69-11D2-83DF-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_FFTDisplay = {
    0x7B14A451, 0x5C69, 0x11D2, {0x83, 0xDF, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};
// {7B14A450-5C69-11D2-83DF-006097DF6F3A}
inline constexpr platform::com::IID IID_IFFTDisplay = {
    0x7B14A450, 0x5C69, 0x11D2, {0x83, 0xDF, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

inline constexpr int kMaxFFTInputs = 20;
inline constexpr int kRateCount = 22;
// The closest spacing of stored times that still gives a frequency scale (a nanosecond).
inline constexpr double kSmallestSpacing = 1e-9;
// The sampling rates offered to the user and asked from the host, in hertz.
inline constexpr double kSampleRateTable[kRateCount] = {1,     2,     5,     10,     20,     50,    100,   200,
                                                        500,   1000,  2000,  2500,   4000,   5000,  10000, 20000,
                                                        25000, 40000, 50000, 100000, 200000, 250000};

// The five option bytes of an input.
enum FFTInputOption { kShowSourceName = 0, kShowRunName = 1, kInputFlag3 = 2, kInputFlag4 = 3, kConnectPoints = 4 };

// Tick layout of an axis (DisplayBase::ComputeAxisTicks).
struct FFTTicks {
    int count = 0, minor = 0;
    double first = 0, step = 0, decimals = 0;
};

// A tick label where it was drawn: the rectangle, the text and whether it is shown.
struct FFTLabel {
    platform::Rect rect{};
    WString text;
    bool shown = false;
};

// One axis: its range and scale, the area it is drawn in, its ticks, labels and six option bytes (0 ticks
// and labels, 1 name, 2 units, 3 spare, 4 labels locked, 5 axis line locked; on the amplitude axis the
// sixth is the relative mode).
struct FFTAxis {
    double minimum = 0, maximum = 0, range = 0, scale = 0;
    platform::Rect area{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    FFTTicks ticks;
    FFTLabel labels[40];
    bool flags[6] = {true, true, true, false, false, false};
    platform::Rect titleRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
};

struct FFTInput {
    DataHandle* handle = nullptr;
    int index = 0;
    ChannelSensorInfo source{};
    ChannelMeasurementInfo measurements[10]{};
    int measurementCount = 0;
    bool live = false;
    RunHeader run{};
    ColorEntry colour;
    uint8_t options[5] = {1, 0, 0, 1, 1};
    int lineWidth = 1;
    bool firstMarker = false, secondMarker = false;
    double spectrumRate = 0, binCount = 0;
    // The markers (their commands and drawing come with the tool bar).
    int markerOrder[5] = {-1, -1, -1, -1, -1};
    double markerValues[4] = {};
    platform::Point markerPixels[2]{};
    double offset = 0;
    int selectionFirst = 0, selectionLast = 0;
    bool hasSelection = false;
    bool ready = false;
    bool blockDone = false;     // the block being filled is complete and transformed
    bool timesRefused = false;  // its stored times gave no rate, and the user was told so
    bool tooFewTold = false;    // its stored data had too few samples for a spectrum, and the user was told so
    bool liveSpectrum = false;  // the spectrum shown is a block of a run's samples, transformed as they came
    // Buffers A and B: the one being filled and the one shown.
    std::unique_ptr<SpectrumBuffer> buffers[2];
    int counts[2] = {0, 0};
    int filling = 0;
    platform::Rect legend{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect legendUp{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect legendBox{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect legendDown{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    SavedBackground backgrounds[3];

    // The buffer shown (null while it has nothing) and its sample count.
    const SpectrumBuffer* Shown() const { return buffers[1 - filling].get(); }
    int ShownCount() const { return counts[1 - filling]; }
    SpectrumBuffer* Filling() { return buffers[filling].get(); }
};

class FFTDisplay : public DisplayBase {
public:
    static constexpr platform::com::IID kInterfaceId = IID_IFFTDisplay;

    FFTDisplay();
    ~FFTDisplay() override;

    // ---- Slots ----
    VX_DISPLAY_SLOTS
    VX_DISPLAY_EXPORT_SLOTS
    HRESULT GetSamplingMode(int32_t* drivesSamplingOut, int32_t* wantsRawSignal) override;

    // ---- Inputs (FFTInputs.cpp) ----
    void ResetInput(FFTInput& in);
    void InitInput(FFTInput& in, int index);
    void RefreshInput(FFTInput& in);
    void SetActiveInput(FFTInput& in);
    bool SameSource(const FFTInput& a, const FFTInput& b) const;
    void FreeBuffers(FFTInput& in);
    void Invalidate(const platform::Rect& r);
    bool IsInputId(int id) const { return id >= 0 && id < inputCount && inputs[id].handle; }

    // ---- Spectra and sampling (FFTSpectra.cpp) ----
    void ResetBuffers(FFTInput& in);
    static void SwapBuffers(FFTInput& in);
    void ComputeStoredSpectrum(FFTInput& in);
    int FindRateIndex() const;
    void StepRate(int step);
    void SetTransformLength(int step);
    void FinishBlock(FFTInput& in);
    void DrawUpdateRate();
    void Beep();

    // ---- Layout, scaling and drawing (FFTDrawing.cpp) ----
    void Layout();
    void RescaleToSpectra();
    void SetAmplitudeMode(bool relative);
    bool RelativeMode() const { return amplitude.flags[5]; }
    double MaxFrequency() const;
    double MaxAmplitude() const;
    double PeakValue(const FFTInput& in) const;
    int FrequencyToX(double v) const;
    int AmplitudeToY(double v) const;
    double XToFrequency(int x) const;
    double YToAmplitude(int y) const;
    platform::Point ToPixel(double frequency, double amplitude) const;
    static WString FormatOffset(double value);
    static WString FormatNumber(double value, double decimals);
    void FormatCoordinatePair(double x, int xDecimals, double y, int yDecimals, bool timeFormat, WString& out) const;
    void DrawPlotBackground();
    WString TransformLengthText() const;
    void DrawTrace(FFTInput& in);
    void DrawRateCaption();
    void DrawLegendEntry(FFTInput& in);
    void ClipTo(const platform::Rect& r);
    platform::Rect StatusArea() const;

    // ---- Tool bar, commands, keys, drops, saved state, export (FFTTools.cpp) ----
    int AddToolBarButtons();
    void UpdateToolBarStates(FFTInput* in);
    void SpectrumAsData(FFTInput& in);
    int ConfirmDeleteInputData();
    void ShowHelp();
    void ToSaved(FFTSavedDisplay& d) const;
    void FromSaved(const FFTSavedDisplay& d);
    void ToSaved(const FFTInput& in, FFTSavedInput& s) const;
    void FromSaved(const FFTSavedInput& s, FFTInput& in);
    void ReadDefaults(TaggedFile& defaults);
    // The settings dialog (FFTSettingsDialog.cpp): page 0, 1 or 2, or 9 for the per-type defaults; 0 after
    // OK, 4 after Cancel.
    int EditSettings(int page);

    // ---- Mouse (FFTMouse.cpp) ----
    bool HitTest(int flags, int x, int y);
    void BeepOncePerDrag();
    void ScrollFrequency(double delta, bool expand);
    void ScrollAmplitude(double delta, bool expand);
    void PanDrag(int x, int y);
    void StretchDrag(int x, int y);
    void DrawZoomBox();
    void BeginZoomBox(int x, int y);
    void UpdateZoomBox(int x, int y);
    void EndZoomBox();
    void AnimatedZoom(double f0, double f1, double a0, double a1);
    void StepOffset(FFTInput& in, int step);

    // ---- Smart tool (FFTSmartTool.cpp) ----
    void ResetSmartToolOrder(FFTInput& in);
    void RemoveSmartToolElement(int e, FFTInput& in);
    void BringMarkerToFront(int e, FFTInput& in);
    void AddSmartToolElement(int e, FFTInput& in);
    bool DrawToolText(FFTInput& in, SavedBackground& box, int x, int y, const WString& text);
    void DrawCrossHair(const FFTInput& in);
    void DrawCoordinateBox(FFTInput& in);
    void DrawDifferenceLine(const FFTInput& in, bool horizontal);
    void DrawDifferenceText(FFTInput& in, bool horizontal);
    void DrawMarkers(FFTInput& in);
    void EraseMarkers(FFTInput& in);
    void SmartToolOn(FFTInput& in);
    void SmartToolOff(FFTInput& in);
    void PlaceSecondMarker(FFTInput& in, int x, int y);
    void FinishSecondMarker(FFTInput& in);
    void DragMarker(FFTInput& in, int x, int y);
    bool HitMarkers(int x, int y);

    // ---- Axes (FFTAxes.cpp) ----
    void DrawFrequencyAxis();
    void DrawAmplitudeAxis();
    void DrawAxisLabel(const FFTLabel& label);
    int AmplitudeLabelWidth();
    WString FittingTitle(const ChannelMeasurementInfo& info, const bool flags[6], int room, int* width);
    int AmplitudeAxisWidth();
    void MeasureLegend();

    // ---- Fields ----
    FFTInput inputs[kMaxFFTInputs];
    int inputCount = 0;
    FFTInput templateInput;
    FFTInput* activeInput = nullptr;
    FFTInput* hitInput = nullptr;
    int legendEntries = 1;
    int runState = 3;
    bool recording = false;
    bool adding = false;         // AddInput is merging inputs: Draw does nothing
    bool rateRequested = false;  // the display itself asked for the rate that is reported next
    bool inDraw = false, rendering = false;
    bool bufferWarningShown = false;
    bool relayout = false;
    int fftSize = 512, halfSize = 256;
    double sampleRate = 2500;
    int sampleRateIndex = 11;
    FFTAxis frequency, amplitude;
    ChannelMeasurementInfo frequencyInfo{}, amplitudeInfo{};
    platform::Rect displayArea{}, plotArea{};
    // What the last paint drew: its plot area (where the spectra lie) as data, its numbers, titles, legend
    // entries and rate caption as texts.
    FreeGround written;
    platform::Rect rateUp{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect rateDown{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect paintClip{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    // The seven tool-bar buttons.
    bool toolBar[7] = {true, true, true, true, true, true, true};
    bool showGrid = true, showFFTSize = true, showSampleRate = true, xAxisVisible = true, yAxisVisible = true,
         legendVisible = true, showUpdateRate = false, applyToAll = true, drivesSampling = true, latestRunOnly = true;
    // The update-rate readout.
    double repaintCount = 0, runStart = 0, windowCount = 0, windowStart = 0, lastRate = 0, lastRepaint = 0;
    WString rateNumberText, rateFormat, rateText;
    int rateCaptionWidth = 0;
    // The mouse: the drag, the last hit test, the press and the zoom box.
    int dragMode = 0;
    int hitKind = 0, hitShape = 21;
    platform::Rect hitRect{};
    platform::Point pressPoint{}, lastPoint{}, zoomAnchor{};
    double pressFrequency = 0, pressAmplitude = 0;
    platform::Rect zoomBox{};
    bool zoomShown = false;
    bool beepArmed = true;  // one beep per drag
    int beeps = 0;
    int drawCount = 0;
    // Shared by the FFT displays of the module: the legend column's width and the two tracking pens.
    static int legendWidth;
    static int livingDisplays;
    static DrawStyle trackDotStyle, trackFrameStyle;
};
