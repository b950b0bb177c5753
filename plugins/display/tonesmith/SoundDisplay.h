// Tonesmith, the sound generator display: up to four sine voices played through the sound card by the
// tone generator, shown as a spectrum, a waveform against time or against distance, with bitmap buttons
// around the plot and handles on it for the selected voice's frequency, amplitude and phase. It takes no
// data inputs. The model operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>
#include <string_view>

#include "ToneGenerator.h"
#include "TonesmithSavedState.h"
#include "base/WString.h"
#include "display/IZarvoDispatchDisplay.h"
#include "soundkit/AxisScale.h"
#include "soundkit/DrawSurface.h"
#include "soundkit/ImageControls.h"

// {E39D67D3-C39A-11D3-849B-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_Sound = {
    0xE39D67D3, 0xC39A, 0x11D3, {0x84, 0x9B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};
// The class's own interface (the display slots, then the dispatch methods).
inline constexpr platform::com::IID IID_ISound = {
    0xE39D67D2, 0xC39A, 0x11D3, {0x84, 0x9B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

// Text with its baseline's left end at (x, y); the kit's surfaces write at the current position.
inline void DrawTextAt(platform::gui::DeviceContext& dc, int x, int y, const WString& text) {
    dc.MoveTo(x, y);
    dc.TextOut(x, y, std::u16string_view(text.c_str(), static_cast<size_t>(text.GetLength())));
}

class Sound : public SoundPluginBase, public DispatchWithoutTypeLibrary {
public:
    static constexpr platform::com::IID kInterfaceId = IID_ISound;
    static constexpr int kSpectrumView = 0, kTimeView = 1, kDistanceView = 2;
    static constexpr int kSynthesizer = 0, kKeyboard = 1;
    static constexpr int kControls = 36;
    // Control table entries.
    static constexpr int kSelect = 0, kOnOff = 4, kPlay = 8, kRange = 9, kRangeIndexEntry = 13, kFrequencyHandle = 14,
                         kDistanceHandle = 15, kAmplitudeHandle = 16, kPhaseHandle = 17, kPureTone = 18,
                         kHarmonics = 19, kOddHarmonics = 20, kExport = 21, kHalve = 22, kStep = 23, kDouble = 31,
                         kLabel = 32;
    static const double kFrequencyRanges[4], kTimeRanges[4], kDistanceRanges[4];
    static const COLORREF kVoiceColors[4];
    // Keyboard mode: three rows (octaves) of twelve keys, C to B; a record with key 99 is free.
    static constexpr int kRows = 3, kKeys = 12, kNoKey = 99;
    // The settings dialog's start page that only takes the values (the display preferences).
    static constexpr int kPreferencesPage = 99;

    Sound();
    ~Sound() override;

    // IZarvoDisplay.
    HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance, platform::Rect* area,
                       platform::gui::Window* container, TaggedFile* defaults, int32_t runState) override;
    HRESULT AddInput(DataHandle*, int32_t*, int32_t) override { return 3; }
    HRESULT ReceiveData(int32_t, SampleRecord*, int32_t) override { return 3; }
    HRESULT RemoveInput(int32_t) override { return 3; }
    HRESULT DataHasChanged(int32_t, int32_t) override { return 3; }
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override {
        return 3;
    }
    HRESULT Draw(platform::Rect* area) override;
    HRESULT SetRect(platform::Rect* area) override;
    HRESULT SetActive(int32_t active) override;
    HRESULT SetRunState(int32_t) override { return 3; }
    HRESULT MouseMove(int32_t keyFlags, int32_t x, int32_t y) override;
    HRESULT MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x, int32_t y) override;
    HRESULT MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) override;
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 3; }
    HRESULT KeyDown(int32_t virtualKey, int32_t character, int32_t keyFlags) override;
    HRESULT OnTimer(int32_t changedTickBits) override;
    HRESULT DragDrop(int32_t, int32_t, int32_t, DataDropRecord*) override { return 3; }
    HRESULT ToolBarCommand(int32_t, int32_t) override { return 3; }
    HRESULT SaveState(TaggedFile* state) override;
    HRESULT RestoreState(TaggedFile* state) override;
    HRESULT ExportData(const char16_t*) override { return 3; }
    HRESULT Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) override;
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override;
    HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) override;
    HRESULT SampleRateChanged(double) override { return 3; }
    HRESULT EditPreferences(TaggedFile* typeSettings, IZarvoDisplayServices* substitute) override;
    HRESULT ReservedQuery(int32_t, int32_t) override { return 3; }

    // The object.
    void ReleasePlayIfSilent();
    void ShowDeviceError();
    bool ExportToData();
    int ShowHelpTopic();
    void SetDefaults();

    // Views, axes and plot.
    void SetFrequencyRange(double hz);
    void SetTimeRange(double seconds);
    void SetDistanceRange(double metres);
    void ApplyRangeButton(int index);
    void UpdateAxes();
    void UpdateAmplitudeAxes();
    void PlaceHandles();
    void ConvertRangeForView();
    void FollowSelectedVoice();
    void DrawPlot();
    void DrawBeyondAxis(int voice, int top);
    void DrawVoicePanel();
    void DrawVoiceCurve(int voice);
    void DrawXAxis(AxisScale* axis);
    double PeakValue() const { return peakValue; }

    // Controls, layout and paint.
    bool CreateControls();
    void SetUpControls();
    void DestroyControls();
    void RefreshControls();
    void RefreshVoiceButtons();
    void UpdateFrequencyLabel();
    void SelectVoice(int voice);
    void SetVoiceCount(int n);
    ImageButton* Button(int entry) const;
    DragHandle* Handle(int entry) const;
    ImageControl* Control(int entry) const { return entry == kRangeIndexEntry ? nullptr : controls[entry]; }
    int RangeIndex() const { return rangeIndex; }
    void ClearControlTable();

    // Keyboard mode.
    void SetUpKeyboard();
    void PlaceKeyboard(int x, int y);
    void DrawKeyboard();
    void DrawNoteReadout();
    void PressKey(int row, int key);
    void ReleaseOldestKey();
    void ReleaseAllKeys();
    int FindVoiceOfKey(int row, int key) const;
    void ShowSoundingKeys();
    void KeyboardMouseMove(int keyFlags, int x, int y);
    void KeyboardMouseButton(int button, int down, int keyFlags, int x, int y);
    ImageButton* Key(int row, int key) const;
    double RowOctave(int row) const { return keyboardRows[row].octave; }
    int CurrentVoiceSlot() const { return currentVoiceSlot; }
    const platform::Rect& KeyboardRect() const { return keyboardRect; }

    // Settings dialog: 0 when the user pressed OK, else 4; kPreferencesPage only takes the values.
    int RunSettingsDialog(int startPage);

    ToneGenerator& Generator() { return generator; }
    SoundSettings& Settings() { return settings; }
    AxisScale& TimeAxis() { return timeAxis; }
    AxisScale& FrequencyAxis() { return frequencyAxis; }
    AxisScale& DistanceAxis() { return distanceAxis; }
    AxisScale& AmplitudeAxis() { return amplitudeAxis; }
    AxisScale& PlotAmplitudeAxis() { return plotAmplitudeAxis; }
    AxisScale* CurrentXAxis() const { return currentXAxis; }
    const platform::Rect& PlotRect() const { return plotRect; }
    const platform::Rect& VoicePanelRect() const { return voicePanelRect; }
    const platform::Rect& DisplayRect() const { return displayRect; }

private:
    void Invalidate(const platform::Rect& r);
    void SetRangeButtons(double maximum, const double table[4]);
    void DrawHandles();
    bool HandleDrag(int keyFlags, int x, int y);
    void ClickControl(int entry);
    void UpdateWorkingArrays();
    // The key under a point (black keys over white ones), each key given the point as `visit` sees it;
    // false when none is under it.
    template <class Visit>
    bool VisitKeys(int x, int y, Visit visit, int* row, int* key);

    DrawSurface surface;
    ToneGenerator generator;
    IZarvoDisplayServices* services = nullptr;
    ColorEntry voiceColors[4];
    ColorEntry frameColor, panelColor, backgroundColor, sumColor, axisStripColor;
    int currentVoiceSlot = 0;
    SoundSettings settings;
    struct KeyboardRow {
        double octave = 0;
        ImageButton* keys[kKeys] = {};
    };
    KeyboardRow keyboardRows[kRows];
    ImageControl* controls[kControls] = {};
    int rangeIndex = 2;
    platform::Rect displayRect{}, voicePanelRect{}, selectBox{}, onOffBox{}, frequencyBox{}, plotRect{}, shapeBox{},
        keyboardRect{};
    AxisScale amplitudeAxis, plotAmplitudeAxis, timeAxis, frequencyAxis, distanceAxis;
    AxisScale* currentXAxis = &timeAxis;
    int dragZeroX = 0, dragZeroY = 0;
    double dragValue = 0;
    bool dragging = false;
    // Working copies of the voices, refreshed from the generator before each use.
    double frequency[4] = {}, amplitude[4] = {}, phaseOffset[4] = {}, runningPhase[4] = {}, pixelStep[4] = {};
    bool voiceOn[4] = {};
    double peakValue = 0;
};
