// The signal output's own measurements: the amplifier's waveform generator that feeds port 8 on every
// tick, and the periodic command that reports the output frequency on port 9. The signal generator sets
// their tables, words and flags; the sensor ports start, re-rate and arm them.
#pragma once
#include <cstdint>

namespace fw {

class AmplifierGenerator {
public:
    static constexpr int kMaxSamples = 50;
    static constexpr int kTableSize = 1024;
    static constexpr uint32_t kDisabledSample = 0x80000;

    // Rates the generator for samples `micros` apart from the signal generator's period or frequency
    // (0.01 s without one). Nothing below one microsecond.
    void SetRate(int32_t micros);
    // SetRate with the stored period, phase back to 0.
    void Rerate();
    // One millisecond: the phase follows the clock; when the countdown runs out one push of samples goes
    // to port 8 (in single-shot mode one sample is kept instead).
    void Tick();
    // Fills the sample buffer with one push.
    void Generate();
    // One sample now, the streaming set-up left as it was.
    uint32_t ReadNow();

    const uint32_t* Samples() const { return samples_; }
    int32_t SamplesPerPush() const { return samplesPerPush_; }
    int32_t PhaseStep() const { return phaseStep_; }
    uint32_t Phase() const { return phase_; }
    void SetPhase(uint32_t phase) { phase_ = phase & 0xFFFFFF; }
    int32_t Period() const { return period_; }

    // Written by the signal generator.
    int32_t amplitude = 0x7FFF;
    int32_t offset = 0;
    int32_t table[kTableSize] = {};
    bool inverted = false;
    bool dc = false;
    bool enabled = false;

private:
    uint32_t samples_[kMaxSamples] = {};
    uint32_t phase_ = 0;  // 24 significant bits
    int32_t phaseStep_ = 0;
    int32_t period_ = 100;
    int32_t samplesPerPush_ = 1;
    int32_t countdown_ = 0;
    uint32_t lastSingle_ = 0;
    bool singleShot_ = false;
};

class PeriodicPortCommand {
public:
    void Arm() { countdown_ = 1; }
    void Disarm() { countdown_ = 0; }
    bool IsArmed() const { return countdown_ != 0; }
    void SetReload(uint32_t ms) { reload_ = ms; }
    // The sampling hardware's mode word whose bit 0x100 lets the command run; unbound, it never runs.
    void BindModeWord(const volatile uint32_t* mode) { mode_ = mode; }
    // One millisecond: while armed and let run, the command word goes to port 9 every reload ticks.
    void Tick();

    // The output frequency in 16.16 fixed point, as port 9 reports it.
    uint32_t commandWord = 0;

private:
    const volatile uint32_t* mode_ = nullptr;
    uint32_t reload_ = 0;
    uint32_t countdown_ = 0;
};

// The one of each for the current firmware.
AmplifierGenerator& Amplifier();
PeriodicPortCommand& PortCommand();

// What the sensor ports start, read and tick on ports 8 and 9: the amplifier re-rated (phase 0) and read
// now, the periodic command armed with its reload or disarmed and its word read, and the generators'
// share of the tick after the ports appended their own bytes.
void RateAmplifier(uint32_t micros);
bool ReadAmplifier(uint32_t* sample);
void ArmPeriodicCommand(uint32_t reloadMillis);
void DisarmPeriodicCommand();
bool PeriodicCommandWord(uint32_t* word);
void TickOutputGenerators();

}  // namespace fw
