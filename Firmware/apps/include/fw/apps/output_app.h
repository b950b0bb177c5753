// The Output app: the front end of the signal generator. On an audio route it drives the two tone
// channels (waveform, frequency, phase, on/off) with the speaker volume and configuration; on the
// power-amplifier route it drives the amplifier (waveform or DC voltage, amplitude, offset, frequency or
// period, repeat mode, polarity, output switch). Every edit goes to the generator at once and the rows show
// what the generator holds. The number rows keep their own steps (the "Step" soft key), which the Graph's
// amplifier panel reads too; the settings are saved with the experiment as the app's state record.
//
// A hidden chord turns the same window into the audio-codec debug screen: codec and clock rows, register
// read and write, the AGC rows and status, a live trace of the output and three short test recordings.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/string/wstring.h"
#include "fw/ui/form_list.h"
#include "fw/ui/window.h"

namespace fw {

class RecordSink;
class SignalGenerator;
class GuiMenu;

class OutputApp : public GuiWindow, public FormObserver {
public:
    // Controls.
    enum : uint16_t { kSettingsListId = 5, kDebugListId = 10, kChannelListBase = 100 };
    // Rows of the settings list.
    enum : uint16_t {
        kRowAmpWaveform = 2,
        kRowAmpFrequency = 3,
        kRowVolume = 6,
        kRowRoute = 7,
        kRowMono = 8,
        kRowAmplitude = 9,
        kRowOffset = 10,
        kRowPeriod = 11,
        kRowRepeatMode = 12,
        kRowPolarity = 13,
        kRowPeriodUnits = 15,
    };
    // Rows of channel ch: 100 (ch + 1) + 2, 3, 4.
    enum : uint16_t { kChannelWaveform = 2, kChannelFrequency = 3, kChannelPhase = 4 };
    // Soft keys of channel ch, 100 ch added: on/off, the step submenu and its steps; the amplifier's Graph.
    enum : uint16_t {
        kCommandOn = 101,
        kCommandStep01 = 102,
        kCommandStep05 = 103,
        kCommandStep1 = 104,
        kCommandStep10 = 105,
        kCommandStep100 = 106,
        kCommandStep2 = 107,
        kCommandCustomStep = 108,
        kStepMenu = 110,
        kCommandGraph = 11,
        kCommandPrint = 12345,
    };
    // The Graph app's command that opens its power-amplifier panel.
    static constexpr uint16_t kGraphAmplifierPanel = 66;
    // The highest step a stored record may bring.
    static constexpr double kLargestStep = 10000;

    struct Channel {
        int32_t waveform = 0;
        double frequency = 0;  // Hz
        int32_t phase = 0;     // degrees
        double step = 1.0;
        uint8_t stepChosen = 0;
    };
    struct Amplifier {
        int32_t waveform = 0;  // 4: DC voltage
        double amplitude = 5.0, offset = 0, frequency = 10.0, period = 2.0;
        int32_t periodUnits = 0;  // 0 frequency, 1 period
        int32_t repeatMode = 0;   // 0 continuous, 1 one shot
        int32_t polarity = 0;
    };

    SignalGenerator* generator = nullptr;  // the system's, taken at construction
    int16_t splitX = 0, splitY = 0, headerHeight = 0, margin = 2;
    FormList* settingsList = nullptr;
    FormList* lastChannelList = nullptr;  // the channel list edge navigation last left
    FormList* channelLists[2] = {};
    Channel channels[2];
    int32_t volume = 0, route = 0, mono = 0;
    Amplifier amp;
    double amplitudeStep = 0.5, offsetStep = 0.5, frequencyStep = 1.0, periodStep = 1.0;
    uint8_t frequencyStepChosen = 0, periodStepChosen = 0;
    uint8_t oneShotRunning = 0;

    // The codec debug screen.
    static constexpr size_t kRegisterChars = 32;
    uint8_t debugMode = 0;
    uint8_t agcStatusOff = 0;
    char16_t registerText[kRegisterChars] = {};
    FormList* debugList = nullptr;
    int32_t debugOutput = 1, dacVolume = 0, adcVolume = 0, mclkSource = 0, mclkDivisor = 1, bclkSource = 0,
            bclkDivisor = 5;
    double pllMultiplier = 12.8;
    int32_t pllDivider = 1, adcMin = 0, adcMax = 4000, dacRateDivisor = 0, adcRateDivisor = 0, ncoFrequency = 4400,
            waveType = 0, agcEnable = 0, agcTargetGain = 0, agcAttackDecay = 0, agcNoiseThreshold = 1;
    uint32_t recordRate = 44100, recordBits = 16;
    uint8_t recording = 0;
    WString recordings[3];  // newest first
    uint32_t nextAgcTime = 0;
    uint8_t agcGain = 0, agcSaturated = 0, agcBelow = 0;

    uint8_t relayout = 0;

    OutputApp();
    ~OutputApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnKeyChord(uint16_t last, uint16_t previous, uint16_t first) override;
    void OnControlStateChanged(uint16_t id, int32_t oldState, int32_t newState) override;
    void SetRect(const GuiRect& r) override;
    void OnFormItemChanged(uint16_t id) override;
    void OnFormSelectionChanged(uint16_t id) override;

    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

    void BuildScreen();
    // ch -1: the channel of the focused list.
    void UpdateStepMenu(int ch);
    static WString FormatStep(double step);
    double GetRowStep(uint16_t row) const;
    void SetRowStep(uint16_t row, double step, uint8_t chosen);
    void ToggleOutput(uint16_t item, int ch);
    bool IsAmplifierRoute() const;
    // A row of any of the lists; null when none shows it.
    FormItem* FindRow(uint16_t row) const;

    // The debug screen's operations.
    void BuildDebugMenu();
    void BuildDebugForm();
    void OnDebugActivate();
    void DrawDebug();
    void OnDebugIdle();
    bool OnDebugCommand(uint16_t id);
    void OnDebugItemChanged(uint16_t id);

private:
    void ClearControls();
    void BuildSettingsList();
    void BuildChannelList(int ch);
    void LoadFromGenerator();
    void Refresh(uint16_t row);
    void ShowMenu();
    void FocusSettingsList();
    void SetChannelLimits();
    bool ApplyStep(uint16_t id, int k, int ch);
    void LoadChannelRecord(RecordSink& sink, int ch);
    void LoadAmplifierRecord(RecordSink& sink);
    int DebugLineTop() const;
    static void OnListEdge(void* context, FormList* list, FormListEvent* event);
    void ListEdge(FormList* list, FormListEvent* event);
};

// Registers the Output app with the application core's factory.
void RegisterOutputApp();

}  // namespace fw
