// The device's one signal output: two tone channels on headphones or speakers, or the power amplifier
// whose generator and command words it sets (ports 8 to 10 report it); WAV files recorded and played,
// the sound port 7's streams, sound traces, and the amplifier's calibration.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/platform/file_stream.h"
#include "fw/string/wstring.h"

namespace fw {

class ToneGenerator;

// Who hears that a WAV file started or ended playing, or recording.
class SoundClient {
public:
    virtual ~SoundClient() = default;
    virtual void OnPlaying(bool started) = 0;
    virtual void OnRecording(bool started) = 0;
};

// Where the amplifier's command words go and its output reading (port 6) comes from. The device's own
// input accepts the words and ignores them; this one keeps the latest for anyone who looks, and reads 0.
class AmplifierPort {
public:
    static constexpr size_t kKeptWords = 4096;
    virtual ~AmplifierPort() = default;
    virtual void Command(uint16_t word);
    virtual uint32_t Read() { return 0; }
    const std::vector<uint16_t>& Words() const { return words_; }
    void ClearWords() { words_.clear(); }

private:
    std::vector<uint16_t> words_;
};

struct WaveInfo {
    uint32_t size = 0;
    float duration = 0;  // seconds
    uint32_t rate = 0;
    uint32_t bits = 0;
};

// What the generator starts from: the device settings.
struct AudioSettings {
    int32_t route = 1;
    int32_t mono = 1;
    int32_t volume = 5;
    int32_t inputGain = 5;
    // The note recorder's quality.
    int32_t sampleRate = 8000;
    int32_t bits = 8;
};

enum OutputRoute : int32_t { kRouteHeadphones = 0, kRouteSpeaker = 1, kRouteExternal = 2, kRouteAmplifier = 3 };

inline constexpr uint32_t kSoundPlaying = 0x1, kSoundRecording = 0x2, kSoundPulses = 0x4;
inline constexpr uint32_t kSoundWaveFile = 0x80000000u;
inline constexpr uint32_t kPlayingWave = 0x80000001u, kRecordingWave = 0x80000002u;
inline constexpr uint32_t kWaveFileType = 100, kWaveFileAttributes = 100;
inline constexpr int kPlayBlocks = 256;
inline constexpr int kTraceSamples = 256;

class SignalGenerator {
public:
    struct Channel {
        int32_t waveform = 0;
        uint32_t count = 0;  // frequency in steps of frequencyStep
        int32_t phase = 0;   // degrees
        uint8_t on = 0;
    };

    SignalGenerator();
    ~SignalGenerator();
    SignalGenerator(const SignalGenerator&) = delete;
    SignalGenerator& operator=(const SignalGenerator&) = delete;

    // Audio channels 0 and 1.
    double GetChannelFrequency(int i) const;
    bool SetChannelFrequency(int i, double hz);
    int32_t GetChannelPhase(int i) const;
    bool SetChannelPhase(int i, int32_t degrees);
    int32_t GetChannelWaveform(int i) const;
    bool SetChannelWaveform(int i, int32_t waveform);
    bool IsChannelOn(int i) const;
    void SetChannelOn(int i, bool on);
    // which: 0, 1 or 2 for both.
    void SwitchAudioOutput(int which, bool on);
    bool SetVolume(int32_t volume);
    bool SetVolumeLevel(float level);
    bool SetMono(int32_t mono);
    bool SetOutputRoute(int32_t route);
    bool SetInputGain(int32_t gain, int32_t agc);
    bool SetAgcMode(int32_t agc);
    // The device settings (from the application's hook, else the generator's own) applied again.
    void ApplySavedSettings();

    // The power amplifier (acting on route 3 only).
    bool SetAmplifierOffset(double volts);
    bool SetAmplifierAmplitude(double volts);
    bool SelectAmplifierWaveform(int32_t waveform);
    bool SetAmplifierPeriodMode(int32_t mode);
    bool SetAmplifierPeriod(double seconds);
    bool SetAmplifierFrequency(double hertz);
    bool SetRepeatMode(int32_t mode);
    bool SetWavePolarity(int32_t polarity);
    bool SetAmplifierOutputOn(bool on);
    bool CalibrateAmplifier();
    // The hidden service menu of the amplifier's calibration.
    void RunAmplifierCalibration();

    // Sound.
    void PlayWave(const char16_t* path, SoundClient* client);
    void RecordWave(const char16_t* path, int32_t agc, int32_t gain, uint32_t rate, uint32_t bits, SoundClient* client);
    void StopSound();
    void StopCapture();
    void Finish(uint32_t which);
    // One run of the sound service: the calibration request, and a recording's next FIFO block to its file.
    void ServiceSound();
    static bool GetWaveInfo(const char16_t* path, WaveInfo& info);
    void StartRecording(uint32_t rate, uint32_t bits);
    void StartPulseStream(float rate);
    // One millisecond, under the system lock.
    void Tick();
    void DrawTrace(const GuiRect& rect, GuiCanvas& canvas);
    static void DrawWaveFile(const char16_t* path, const GuiRect& rect, GuiCanvas& canvas);
    void SoundMenu();
    static void CheckCodecWrite(WString& text);
    static void FormatCodecRead(WString& text);

    // Read-back.
    const int16_t* WaveTable(int w) const { return waveTables_[w]; }
    int32_t route() const { return route_; }
    int32_t mono() const { return mono_; }
    int32_t volume() const { return volume_; }
    void SetVolumeStep(int32_t v) { volume_ = v; }
    int32_t inputGain() const { return inputGain_; }
    int32_t agcMode() const { return agcMode_; }
    uint32_t minCount() const { return minCount_; }
    uint32_t maxCount() const { return maxCount_; }
    double frequencyStep() const { return frequencyStep_; }
    int32_t phaseMin() const { return phaseMin_; }
    int32_t phaseMax() const { return phaseMax_; }
    uint32_t state() const { return state_; }
    bool IsPlaying() const { return state_ & kSoundPlaying; }
    bool IsRecording() const { return state_ & kSoundRecording; }
    int32_t periodMode() const { return periodMode_; }
    int32_t amplifierWaveform() const { return amplifierWaveform_; }
    int32_t wavePolarity() const { return wavePolarity_; }
    int32_t repeatMode() const { return repeatMode_; }
    double amplifierPeriod() const { return amplifierPeriod_; }
    double amplifierFrequency() const { return amplifierFrequency_; }
    double amplifierOffset() const { return amplifierOffset_; }
    double amplifierAmplitude() const { return amplifierAmplitude_; }
    bool outputOn() const { return outputOn_ != 0; }
    // The output's period for the monitor on ports 6 and 10, in microseconds.
    double outputPeriodMicros() const { return outputPeriodMicros_; }
    uint32_t dataBytes() const { return dataCount_; }
    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t bits() const { return bits_; }
    uint32_t channelsCount() const { return channelsCount_; }
    uint32_t bytesPerSecond() const { return bytesPerSecond_; }
    uint32_t phaseStep() const { return phaseStep_; }
    const void* PlayBlock(int n) const { return n >= 0 && n < kPlayBlocks ? playBlocks_[n] : nullptr; }
    uint32_t dataEnd() const { return dataEnd_; }
    uint32_t readPosition() const { return readPosition_; }
    const int16_t* TraceRing() const { return traceRing_; }
    ToneGenerator& Tones() { return *toneGenerator_; }
    void SetMonitor(bool on) { monitor_ = on; }
    bool monitor() const { return monitor_ != 0; }

    struct Calibration {
        int32_t aic = 0, mdacr = 0, squareGain = 0, odz = 0, odr = 0;
    };
    const Calibration& calibration() const { return calibration_; }
    void SetCalibration(const Calibration& c) { calibration_ = c; }

    // The amplifier's command input and reading; the default one when null.
    void SetAmplifierPort(AmplifierPort* port) { port_ = port ? port : &ownPort_; }
    AmplifierPort& Port() { return *port_; }

private:
    bool ValidChannel(int i) const { return i == 0 || i == 1; }
    void SendChannel(int i);
    void ApplyVolume();
    void ApplyAmplifierSettings();
    void Command(uint16_t word) { port_->Command(word); }
    uint32_t Measure();
    // One successive-approximation search over `bits` from the top.
    int32_t Search(int topBit, int bottomBit, int32_t commandBase, bool sendCommand, bool (*clear)(uint32_t));
    void WriteCalibrationLog();
    bool DumpCalibration();

    std::unique_ptr<ToneGenerator> toneGenerator_;
    int16_t waveTables_[4][1024] = {};
    Channel channels_[2];
    uint32_t defaultMinCount_ = 600, minCount_ = 600, maxCount_ = 50000, defaultCount_ = 4400;
    int32_t phaseMin_ = -360, phaseMax_ = 360;
    double frequencyStep_ = 0.1;
    int32_t route_ = kRouteSpeaker;
    int32_t mono_ = 1, volume_ = 5, inputGain_ = 5, agcMode_ = 0;
    int32_t repeatMode_ = 0, wavePolarity_ = 0, periodMode_ = 0, amplifierWaveform_ = 0;
    double amplifierPeriod_ = 2.0, amplifierFrequency_ = 10.0, amplifierOffset_ = 0, amplifierAmplitude_ = 5.0;
    Calibration calibration_;
    uint32_t outputOn_ = 0;
    double outputPeriodMicros_ = 0;

    uint8_t monitor_ = 0;
    uint32_t state_ = 0;
    const void* playBlocks_[kPlayBlocks] = {};
    uint32_t dataEnd_ = 0, readPosition_ = 0, dataCount_ = 0;
    uint32_t sampleRate_ = 8000, channelsCount_ = 1, bits_ = 8;
    uint32_t phaseStep_ = 0, accumulator_ = 0;
    uint32_t tableIndex_ = 0;
    uint32_t measureRate_ = 10000;
    uint32_t bytesPerSecond_ = 0;
    SoundClient* client_ = nullptr;
    FileStream waveFile_;
    int16_t traceRing_[kTraceSamples] = {};
    uint32_t traceIndex_ = 0;
    uint32_t lastTraceDraw_ = 0;
    bool traceDrawn_ = false;

    AmplifierPort ownPort_;
    AmplifierPort* port_ = &ownPort_;
};

// The level tables: volume and gain steps 0..10 to the codec's 0..127.
inline constexpr uint8_t kVolumeLevels[11] = {0, 13, 25, 38, 51, 64, 76, 89, 102, 114, 127};
inline constexpr uint8_t kGainLevels[11] = {0, 60, 80, 95, 105, 112, 115, 118, 121, 124, 127};

// The calibration record beside the generator: the log of readings and the search results.
struct AmplifierCalibrationRecord {
    static constexpr int kLogWords = 1024;
    uint32_t log[kLogWords] = {};
    uint32_t logPointer = 0;
    uint8_t requested = 0;
    uint8_t port6WasPresent = 0;
    int32_t odp = 0, odm = 0, zero = 0, ap = 0, am = 0, mdacp = 0, mdacm = 0;
    // The amplifier's test readings of gain and offset at -9, -4.5, 0, 4.5 and 9 V, shown by the dump.
    uint32_t testReadings[10] = {};
};
AmplifierCalibrationRecord& CalibrationRecord();

// The application's one generator while it lives (null otherwise); the amplifier's generator reads its
// period and polarity from it.
SignalGenerator* CurrentSignalGenerator();
// Makes the generator the application's: its tick goes into the platform's, and the sensor ports start,
// read and tick the sound port and the output generators through it.
void InstallSignalGeneratorHooks(SignalGenerator* generator);

}  // namespace fw
