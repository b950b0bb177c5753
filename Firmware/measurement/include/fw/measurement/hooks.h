// Measurement's calls up into the application core and across to the sensor manager and the signal
// generator, filled in at start by whoever owns them; an empty entry does nothing and answers "none".
#pragma once
#include <cstdint>
#include <functional>

namespace fw {

class LoggerDataSource;
class GuiStringList;
struct AudioSettings;

// What the calculator's output functions drive.
class MeasurementOutputs {
public:
    virtual ~MeasurementOutputs() = default;
    virtual int OutputRoute() = 0;  // 3 is the power amplifier
    virtual bool IsAmplifierOutputOn() = 0;
    virtual void SetAmplifierOutputOn(bool on) = 0;
    virtual int AmplifierWaveform() = 0;
    virtual void SetAmplifierAmplitude(float volts) = 0;
    virtual void SetAmplifierFrequency(float hertz) = 0;
    virtual bool IsChannelOn(int channel) = 0;
    virtual void SetChannelOn(int channel, bool on) = 0;
    virtual void SetChannelFrequency(int channel, float hertz) = 0;
    // Both channels at this share of full scale, the stored volume setting unchanged.
    virtual void ApplyVolume(float fraction) = 0;
    virtual void SetDigitalOutput(int port, int mode, bool on) = 0;
};

// The sensor manager as the application core drives it.
class SamplingControl {
public:
    virtual ~SamplingControl() = default;
    // 0 when a run started; 7 when sample memory is too low; anything else when no sensor can start.
    virtual int StartSampling() = 0;
    virtual void StopSampling() = 0;
    virtual void ProcessSampling() = 0;
    // Plug detection while no run is going.
    virtual void Poll() = 0;
    // A slow run: the unit sleeps between samples.
    virtual bool IsSlowMode() = 0;
    // The current run's mode (2 is manual: samples kept by hand).
    virtual int SamplingMode() = 0;
    virtual uint16_t CurrentRun() = 0;
    // Attached sensors that are active.
    virtual int ActiveSensorCount() = 0;
    virtual void CloseRunState() = 0;
    // Holds the latest value of every started sensor, and stores the held values.
    virtual void SnapshotAll() = 0;
    virtual void StoreAll() = 0;
};

// What the measurement side tells the application object.
struct AppNotifications {
    std::function<void()> samplingStarted, samplingStopped;
    std::function<void()> recordingStarted, recordingStopped;
    std::function<void(int display)> sensorAttached;
    std::function<void(int arg)> sensorDetached;
    std::function<void()> runsChanged;
    std::function<void(int arg)> measurementsChanged;
    // Starts a run as the Start/Stop key does (failures shown); the sensor manager's result.
    std::function<int()> startSampling;
};

struct MeasurementHooks {
    std::function<LoggerDataSource*()> defaultDataSource;
    // The user's decimal separator, for formulas made with the locale option.
    std::function<char16_t()> localeDecimal;
    // The sensor manager: sampling now, and the run it records into.
    std::function<bool()> isSampling;
    std::function<uint16_t()> samplingRun;
    MeasurementOutputs* outputs = nullptr;
    // The application keeps file contents (notes' sounds) out of experiment records.
    std::function<bool()> keepFileContentsOut;

    // The application core's side of the sensor manager (beside `app`'s notifications). Empty, it answers
    // as a unit with nothing to ask: an untitled experiment, no budget beyond the RAM disk's free space,
    // no timing type.
    std::function<int32_t(bool eventMode)> runTimingSetup;  // the timing type chosen, 0 for none
    // Prepares storage for a run; false refuses it. `budget` receives the bytes the run may store (0: no
    // limit of its own).
    std::function<bool(uint32_t* budget)> checkSampleMemory;
    std::function<void()> saveExperiment;
    // The graph window's current view is busy: the spectrometer requests no spectrum meanwhile.
    std::function<bool()> isGraphViewActive;
    std::function<bool()> isUntitled;
    std::function<bool()> connectedMode;
    std::function<void(uint32_t textId)> showMessage;
    // A text with "%ls" and "%d": the name of the sensor it tells of and the port it was on, numbered from 1
    // as the unit's ports are.
    std::function<void(uint32_t textId, const char16_t* sensorName, int32_t portNumber)> showSensorMessage;
    // The battery manager lets the device sleep between slow samples (not while charging).
    std::function<bool()> maySleep;
    // The signal generator's menus: a list popup answering the chosen row (-1 for none) and a number
    // prompt (false when cancelled); the device's audio settings it starts from, and a device setting
    // stored by its tag (the note recorder's rate 11, bits 12 and input gain 13).
    std::function<int(GuiStringList& rows, int preselected, uint32_t timeoutMs)> runList;
    std::function<bool(const char16_t* prompt, int32_t min, int32_t max, int32_t& value)> askNumber;
    std::function<void(AudioSettings& settings)> audioSettings;
    std::function<void(uint16_t tag, int32_t value)> storeDeviceSetting;
    // Empty: no sensor manager, so nothing samples and a run cannot start.
    SamplingControl* sensors = nullptr;
    AppNotifications app;
};

MeasurementHooks& Hooks();

}  // namespace fw
