// The amplifier's generator on port 8 and the periodic command on port 9.
#include "fw/measurement/output_generators.h"

#include <cstring>

#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/kernel.h"
#include "platform/context.h"

namespace fw {

namespace {

// Produces sample words for sensor port 8 and a repeating four-byte command for port 9, both
// driven by TickOutputGenerators. The two states sit in one context block, so the free functions
// reach the same objects. Setting a rate yields a push size, a countdown and a phase step; the
// tick counts down, fills the sample buffer and appends it to the port. Countdowns are in
// milliseconds, so the rates hold when the tick comes once a millisecond.
struct GeneratorState {
    AmplifierGenerator amplifier;
    PeriodicPortCommand command;
};
const char kGeneratorStateKey = 0;
GeneratorState& OutputGenerators() { return platform::ContextState<GeneratorState>(&kGeneratorStateKey); }

}  // namespace

AmplifierGenerator& Amplifier() { return OutputGenerators().amplifier; }
PeriodicPortCommand& PortCommand() { return OutputGenerators().command; }

void RateAmplifier(uint32_t micros) {
    AmplifierGenerator& a = Amplifier();
    a.SetRate(int32_t(micros));
    a.SetPhase(0);
}

bool ReadAmplifier(uint32_t* sample) {
    if (!sample) return false;
    *sample = Amplifier().ReadNow();
    return true;
}

void ArmPeriodicCommand(uint32_t reloadMillis) {
    PortCommand().SetReload(reloadMillis);
    PortCommand().Arm();
}

void DisarmPeriodicCommand() { PortCommand().Disarm(); }

bool PeriodicCommandWord(uint32_t* word) {
    if (!word) return false;
    *word = PortCommand().commandWord;
    return true;
}

void TickOutputGenerators() {
    Amplifier().Tick();
    PortCommand().Tick();
}

void AmplifierGenerator::SetRate(int32_t micros) {
    if (micros < 1) return;
    period_ = micros;
    countdown_ = 1;
    // Periods up to a millisecond are sent in groups: 100 microseconds gives 10 samples per push,
    // 2500 gives one.
    samplesPerPush_ = micros <= 1000 ? 1000 / micros : 1;
    double signalPeriod = 0.01;
    if (const SignalGenerator* g = CurrentSignalGenerator()) {
        inverted = g->wavePolarity() == 1;
        signalPeriod = g->periodMode() == 1 ? g->amplifierPeriod() : 1.0 / g->amplifierFrequency();
    }
    // A full signal period is 2^24 phase units, and 16.777216 is 2^24 / 10^6. With 100
    // microseconds and a 0.01 s signal the step is 167772, about a hundredth of the circle.
    phaseStep_ = int32_t(micros * 16.777216 / signalPeriod);
    if (samplesPerPush_ > kMaxSamples) samplesPerPush_ = 1;
}

void AmplifierGenerator::Rerate() {
    SetRate(period_);
    phase_ = 0;
}

void AmplifierGenerator::Tick() {
    if (singleShot_) {
        Generate();
        lastSingle_ = samples_[0];
        return;
    }
    phase_ = (Kernel().millisecondCounter.load() % 128) << 17;
    if (--countdown_ > 0) return;
    countdown_ = period_ / 1000 >= 1 ? period_ / 1000 : 1;
    Generate();
    uint8_t bytes[kMaxSamples * 4];
    std::memcpy(bytes, samples_, size_t(samplesPerPush_) * 4);
    if (SensorPort* port = GetSensorPort(8)) port->Append(bytes, uint16_t(samplesPerPush_ * 4));
}

void AmplifierGenerator::Generate() {
    for (int32_t i = 0; i < samplesPerPush_; ++i) {
        if (!enabled) {
            samples_[i] = kDisabledSample;
        } else if (dc) {
            samples_[i] = uint32_t(amplitude + 0x8000) << 4;
        } else {
            // The product is scaled back by 2^15: table value 16384 and amplitude 2000 give 1000.
            // The top 10 of the 24 phase bits pick the table entry.
            int32_t k = int32_t((int64_t(table[(phase_ >> 14) & 0x3FF]) * amplitude) >> 15);
            if (inverted) k = -k;
            samples_[i] = (uint32_t((k + 0x8000) & 0xFFFF) << 4) + uint32_t(offset);
            phase_ += uint32_t(phaseStep_);
        }
    }
    phase_ &= 0xFFFFFF;
}

uint32_t AmplifierGenerator::ReadNow() {
    // A reading between pushes must not stop the stream: its set-up comes back afterwards.
    const bool wasSingle = singleShot_;
    const int32_t perPush = samplesPerPush_, countdown = countdown_;
    singleShot_ = true;
    samplesPerPush_ = 1;
    countdown_ = 1;
    // The phase moved by this reading needs no restoring, because a streaming Tick derives it from
    // the millisecond counter again.
    Tick();
    singleShot_ = wasSingle;
    samplesPerPush_ = perPush;
    countdown_ = countdown;
    return lastSingle_;
}

void PeriodicPortCommand::Tick() {
    if (!countdown_ || !mode_ || !(*mode_ & 0x100)) return;
    if (--countdown_ > 0) return;
    // A countdown of 0 means disarmed, so a reload of 0 becomes 1 to keep the command running.
    countdown_ = reload_ ? reload_ : 1;
    uint8_t bytes[4];
    std::memcpy(bytes, &commandWord, 4);
    if (SensorPort* port = GetSensorPort(9)) port->Append(bytes, 4);
}

}  // namespace fw
