// What the sound generator plays: up to four sine voices summed into 16-bit mono samples at 44,100 a
// second, streamed through two alternating buffers refilled on the playback thread; and the two tables
// the user picks tones from, twelve notes of octave 0 and nineteen telephone signals.
//
// Voice settings cross threads: the user's thread changes them under the voice lock and each fill takes
// the lock for its buffer, so a fill never sees half a change and a change is heard from the next fill.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "WaveOutput.h"
#include "base/WString.h"
#include "platform/sync.h"

class ToneGenerator : public WaveOutput {
public:
    static constexpr int kVoices = 4;
    static constexpr int kNotes = 12;
    static constexpr int kPresets = 19;
    static constexpr double kTwoPi = 6.28318530717958;
    static constexpr int kSampleRate = 44100;
    static constexpr int kBufferSize = 28000;  // bytes: 14,000 samples, about 0.32 s
    // Stopping waits this long, in steps, for the last buffers before taking them back.
    static constexpr uint32_t kStopStepMs = 200;
    static constexpr uint32_t kStopLimitMs = 5000;

    struct Voice {
        double frequency = 0;
        double phase = 0;        // running phase, 0..2 pi
        double phaseStep = 0;    // added once per sample
        double amplitude = 0;    // 0..1
        double phaseOffset = 0;  // against voice 0; the phase at the start of playback
        bool on = false;
    };
    struct NoteEntry {
        double frequency;  // octave 0
        const char16_t* name;
    };
    struct PresetEntry {
        double first;
        double second;
        const char16_t* name;
    };
    static const NoteEntry kNoteTable[kNotes];
    static const PresetEntry kPresetTable[kPresets];

    ToneGenerator();
    ~ToneGenerator() override;

    // Voice settings; a voice outside 0..voice count - 1 changes nothing (false) and reads as the
    // lowest frequency, or 0.
    bool IsBadVoice(int voice) const { return voice < 0 || voice >= voiceCount; }
    bool SetFrequency(int voice, double hz);
    bool ShiftFrequency(int voice, double deltaHz);
    bool OctaveDown(int voice);
    bool OctaveUp(int voice);
    bool SetAmplitude(int voice, double value);
    bool SetPhase(int voice, double radians);
    bool SetVoiceOn(int voice, bool on);
    double GetFrequency(int voice) const;
    double GetAmplitude(int voice) const;
    double GetPhase(int voice) const;
    double GetPhaseStep(int voice) const;
    double GetCurrentPhase(int voice) const;
    bool IsVoiceOn(int voice) const;
    bool SetVoiceCount(int n);
    int GetVoiceCount() const { return voiceCount; }
    double GetSamplePeriod() const { return samplePeriod; }
    double GetElapsedTime() const;

    void PureTone();
    void Harmonics();
    void OddHarmonics();

    bool SetOctave(double octave);
    double GetOctaveFactor() const { return octaveFactor; }
    bool GetNote(int note, double octave, WString& name, double& hz) const;
    bool PlayNote(int note, int voice);
    bool PlayPreset(int preset);

    // Starts or stops playback. A start that cannot open the device leaves the generator idle; the
    // reason is the engine's error text. A stop lets the queued buffers play out, waiting at most five
    // seconds, then takes them back from the device.
    void Play(bool on);
    bool IsPlaying() const { return playing.load(); }

    // One buffer of samples from the voices (their running phases move on).
    void FillBuffer(char* buffer);

    // Limits and settings of the generator.
    const double highestFrequency = 22000.0;
    const double lowestFrequency = 32.0;
    const double defaultFrequency = 440.0;
    const double highestAmplitude = 1.0;
    const double lowestAmplitude = 0.0;
    const double defaultAmplitude = 1.0;
    const double highestPhase = kTwoPi;
    const double lowestPhase = -kTwoPi;
    double masterVolume = 1.0;
    const double voiceScale = 32767.0 / 4;  // the four voices share the full scale

protected:
    void OnBufferDone(platform::devices::WaveHeader* header) override;
    void StartBuffers() override;
    void OnThreadGone() override;

private:
    void ResetVoices();
    void SetFrequencyLocked(int voice, double hz);
    void MakePureTone(Voice* v) const;
    void MakeHarmonics(Voice* v, bool oddOnly) const;
    void FillBufferLocked(char* buffer);
    // Gives back a buffer that is not going round again; the last one back ends playback.
    void RetireBuffer(platform::devices::WaveHeader* header);
    // Takes every queued buffer back from the device and waits (bounded) for the loop to retire them.
    void TakeBuffersBack();
    // Waits while playing, in steps of the injected clock, up to the stop limit.
    void WaitForStop();

    mutable std::mutex voiceLock;
    Voice voices[kVoices];
    int voiceCount = kVoices;
    double elapsedTime = 0;
    const double samplePeriod = 1.0 / kSampleRate;
    double octaveFactor = 3.0;

    std::atomic<bool> playing{false};
    std::atomic<bool> continuous{false};
    platform::Event stopped{true, true};  // set while idle

    std::unique_ptr<char[]> bufferA, bufferB;
    std::mutex bufferLock;  // the headers, between the user's thread and the playback thread
    platform::devices::WaveHeader* headerA = nullptr;
    platform::devices::WaveHeader* headerB = nullptr;
};
