// Tonelens, the sound analyzer display: one input, normally the sound sensor, shown as its latest
// triggered waveform above its amplitude spectrum, with a sine model fitted by dragging its markers or
// with the arrow keys. A start/stop button starts and stops the host's run; two panel buttons show the
// model and copy the shown data into the experiment. It draws with the sound plug-ins' kit; the
// operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>

#include "TonelensSavedState.h"
#include "base/WString.h"
#include "display/DisplaySlots.h"
#include "display/IZarvoDisplay.h"
#include "soundkit/AxisScale.h"
#include "soundkit/DrawSurface.h"
#include "soundkit/ImageControls.h"

// {253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}
inline constexpr platform::com::CLSID CLSID_TonelensDisplay = {
    0x253B66AF, 0xF5D7, 0x11D3, {0x8D, 0x10, 0x00, 0x50, 0xDA, 0xC7, 0xC2, 0xBB}};
// The class's own interface (the display slots, then the dispatch methods).
inline constexpr platform::com::IID IID_ITonelensDisplay = {
    0x253B66AE, 0xF5D7, 0x11D3, {0x8D, 0x10, 0x00, 0x50, 0xDA, 0xC7, 0xC2, 0xBB}};
inline constexpr const char16_t* kTonelensTypeLib = u"{253B66A2-F5D7-11D3-8D10-0050DAC7C2BB}";

// Samples go into one buffer of a pair while painting reads the other. ReceiveData fills the
// current buffer, SwapBuffers turns a full one into the shown one, and Invalidate asks for a
// repaint of that plot alone. The spectrum and the waveform have separate pairs and swap
// independently. Ranges live in the four axes, whose scales depend on the rectangles that SetRect
// lays out.
class TonelensDisplay : public SoundPluginBase, public IZarvoDisplay {
public:
    static constexpr platform::com::IID kInterfaceId = IID_ITonelensDisplay;
    static constexpr int kWaveformPoints = kTonelensBufferLength;
    static const double kTimePresets[3], kFrequencyPresets[3];
    static constexpr int kGeneralPage = 0, kWaveformPage = 1, kSpectrumPage = 2, kPreferencesPage = 99;

    TonelensDisplay();
    ~TonelensDisplay() override;

    // IZarvoDisplay.
    VX_DISPLAY_INPUT_SLOTS
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override;
    VX_DISPLAY_VIEW_SLOTS
    HRESULT SetActive(int32_t) override;
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override;
    HRESULT OnTimer(int32_t) override;
    VX_DISPLAY_RECORD_SLOTS
    HRESULT ExportData(const char16_t*) override;
    HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) override;
    HRESULT SampleRateChanged(double rate) override;
    HRESULT EditPreferences(TaggedFile* typeSettings, IZarvoDisplayServices* substitute) override;
    HRESULT ReservedQuery(int32_t, int32_t) override;

    // The object.
    int ShowHelp();
    void SetDefaults();

    // Analysis.
    void SwapBuffers(int kind);
    // The spectrum buffer that is not being filled. Its contents count as a spectrum only while
    // settings.spectrumValid is set, because the buffers are swapped after a failed transform too.
    const double* ShownSpectrum() const { return spectrumBuffers[spectrumCurrent == 1 ? 0 : 1]; }
    const WaveformPoint* ShownWaveform() const { return waveformBuffers[waveformCurrent == 1 ? 0 : 1]; }
    // Zero until the first full frame. After a swap it stays at kWaveformPoints, since SwapBuffers
    // clears only the count of the buffer that is filled next.
    int ShownWaveformCount() const { return waveformFill[waveformCurrent == 1 ? 0 : 1]; }
    int ShownSpectrumFill() const { return spectrumFill[spectrumCurrent == 1 ? 0 : 1]; }
    int CollectingSpectrumFill() const { return spectrumFill[spectrumCurrent]; }
    int CollectingWaveformFill() const { return waveformFill[waveformCurrent]; }

    // Layout and drawing.
    void SetTimeWindow(double seconds);
    void SetFrequencyMax(double hertz);
    void SetAmplitudeRange(double range);
    void SetMagnitudeMax(double maximum);
    void RecomputeAxis(AxisScale* axis);
    // The three Show functions return 0 when the buttons were created or removed, and 1 when they
    // already exist or could not be created. Removing deletes the buttons, so pointers taken from
    // the accessors below must not be kept across such a call.
    int ShowFrequencyRangeButtons(bool on);
    int ShowTimeRangeButtons(bool on);
    int ShowPanelButtons(bool on);
    // Group 0 is the frequency buttons, any other number the time buttons.
    void PlaceRangeButtons(int group, int x, int y);
    void PlacePanelButtons(int x, int y);
    platform::Point GetPanelButtonSize() const;
    platform::Rect GetRangeGroupRect(int group) const;
    platform::Rect GetPanelRect() const;
    // Where a trace goes farthest above its axis' maximum and below its minimum.
    struct BeyondEdges {
        struct Farthest {
            bool found = false;
            double value = 0;
            int x = 0;
        };
        // The edges are copied, so a change of the axis after construction is not seen.
        explicit BeyondEdges(const AxisScale& axis) : low(axis.minimum), high(axis.maximum) {}
        // Both comparisons are strict: a value exactly on an edge is not beyond it, and of equal
        // extremes the first one keeps the mark. With a maximum of 1, the values 1.2, 1.5, 1.5
        // keep the x of the second.
        void Note(double v, int x) {
            if (v > high && (!above.found || v > above.value)) above = {true, v, x};
            if (v < low && (!below.found || v < below.value)) below = {true, v, x};
        }
        double low, high;
        Farthest above, below;
    };
    // Draws from the buffer being collected. Painting calls DrawShownTrace, which turns the index
    // to the finished buffer for the length of this call.
    void DrawTrace(int kind);
    void DrawBeyondMarks(const BeyondEdges& beyond, const platform::Rect& plot);
    void DrawShownTrace(int kind);
    void DrawAxis(AxisScale* axis);

    // Sine model and interaction.
    int ShowModel(bool on);
    void UpdateModelMarkers();
    void DrawModel(int kind);
    bool ExportShownData();

    // Settings and saved state.
    int EditSettings(int page);
    void WriteState(TaggedFile* record);
    void ReadState(TaggedFile* record);

    // Read by the tests and the dialog.
    TonelensSettings& Settings() { return settings; }
    const TonelensSettings& Settings() const { return settings; }
    TonelensOptions& Options() { return settings.options; }
    AxisScale& TimeAxis() { return timeAxis; }
    AxisScale& AmplitudeAxis() { return amplitudeAxis; }
    AxisScale& FrequencyAxis() { return frequencyAxis; }
    AxisScale& MagnitudeAxis() { return magnitudeAxis; }
    const platform::Rect& WaveformRect() const { return waveformRect; }
    const platform::Rect& SpectrumRect() const { return spectrumRect; }
    const platform::Rect& PanelRect() const { return panelRect; }
    const platform::Rect& DisplayRect() const { return displayRect; }
    ImageButton* RunButton() const { return runButton; }
    ImageButton* ModelButton() const { return modelButton; }
    ImageButton* ExportButton() const { return exportButton; }
    // The index must be 0 to 2 and is not checked. The pointer is null while the group is hidden.
    ImageButton* TimeRangeButton(int i) const { return timeRangeButtons[i]; }
    ImageButton* FrequencyRangeButton(int i) const { return frequencyRangeButtons[i]; }
    DragHandle* PeriodMarker() const { return periodMarker; }
    DragHandle* AmplitudeMarker() const { return amplitudeMarker; }
    DragHandle* PhaseMarker() const { return phaseMarker; }
    bool HasInput() const { return hasInput; }
    double TriggerLevel() const { return triggerLevel; }
    bool Triggered() const { return triggered; }
    double FirstSampleTime() const { return firstSampleTime; }

private:
    void Invalidate(const platform::Rect& r);
    // May leave the group partly filled when it returns false. The caller then has to call
    // DeleteGroup.
    bool MakeRangeGroup(ImageButton* group[3]);
    void DeleteGroup(ImageButton* group[3]);
    void PressRangeGroup(ImageButton* const group[3], const double presets[3], double value);
    void DeleteMarkers();
    void FreeBuffers();

    DrawSurface surface;
    IZarvoDisplayServices* services = nullptr;
    platform::Rect displayRect{};
    TonelensSettings settings;
    bool hasInput = false;
    // While this is false ReceiveData returns at once, so the write pointers are not used before
    // there are buffers behind them.
    bool buffersReady = false;
    ImageButton* modelButton = nullptr;
    ImageButton* exportButton = nullptr;
    platform::Rect panelRect{};
    ImageButton* runButton = nullptr;
    platform::Rect runButtonRect{};
    AxisScale timeAxis, amplitudeAxis, magnitudeAxis, frequencyAxis;
    ImageButton* timeRangeButtons[3] = {};
    ImageButton* frequencyRangeButtons[3] = {};
    platform::Rect waveformRect{}, spectrumRect{};
    // Time of the collected spectrum frame's first sample. The second sample's distance from it
    // becomes the sample interval.
    double firstSampleTime = 0;
    double lastSampleTime = 0;  // of the spectrum frame's latest sample
    bool triggerEnabled = false, triggered = false;
    // Successive samples seen on the far side of the trigger level. One sample on the wrong side
    // sets it back to 0. At 3 the next sample that reaches the level starts the frame, so noise
    // around the level does not trigger at once.
    int armCount = 0;
    // Taken from element 1 of each transformed spectrum if it lies between -1 and 1. The waveform
    // is drawn relative to it, which puts the level on the amplitude axis' zero.
    double triggerLevel = 0;
    // Slope 0 waits for a rise to the level, slope 1 for a fall to it.
    int triggerSlope = 0, triggerMode = 0;
    DragHandle* periodMarker = nullptr;
    DragHandle* amplitudeMarker = nullptr;
    DragHandle* phaseMarker = nullptr;
    bool dragX = false, dragY = false;
    double dragStartY = 0, dragStartX = 0;
    platform::Point dragOrigin{};
    AxisScale* dragXAxis = nullptr;
    AxisScale* dragYAxis = nullptr;
    // Samples are stored from element 1 on. After the transform element 0 holds the index of the
    // value by which DrawTrace normalizes.
    double* spectrumBuffers[2] = {};
    // Points at the current buffer's element 1 + spectrumFill. Whoever resets one must reset the
    // other, or the transform would run over stale samples.
    double* spectrumWrite = nullptr;
    int spectrumFill[2] = {};
    int spectrumCurrent = 0;
    WaveformPoint* waveformBuffers[2] = {};
    WaveformPoint* waveformWrite = nullptr;
    int waveformFill[2] = {};
    int waveformCurrent = 0;
    ColorEntry axisColor, plotColor;
};
