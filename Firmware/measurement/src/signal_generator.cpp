// The signal generator's channels, routes and power amplifier, its calibration and service menu, the
// sound menu and the codec register texts.
#include "fw/measurement/signal_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/output_generators.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/kernel.h"
#include "fw/platform/sound_output.h"
#include "platform/context.h"

namespace fw {

namespace {

// Runs two tone channels and a power amplifier, with the current route deciding which of them
// receives a setting. Many setters clamp or check a value and store it, then return false if the
// route does not fit; changing the route replays the stored values. One generator is current per
// context, and the installed hooks look it up whenever they are called. Calibration sends command
// words, sums port readings and leaves constants that the offset and gain setters turn into later
// command words. The menus and the codec text checks work on top of this state.
struct GeneratorGlobals {
    SignalGenerator* current = nullptr;
    AmplifierCalibrationRecord calibration;
};
// Its address is the key under which the context keeps these globals; its value is not used.
const char kGlobalsKey = 0;
GeneratorGlobals& Globals() { return platform::ContextState<GeneratorGlobals>(&kGlobalsKey); }

// Clamps in place and tells whether the value was already in range: 12 limited to 0 to 10 becomes
// 10 and returns false. The setters pass that result on.
template <class T>
bool Limit(T& v, T lo, T hi) {
    const T was = v;
    v = std::clamp(v, lo, hi);
    return v == was;
}

// Paired by index with the ids below: port 8 takes 2005, port 9 takes 2006 and port 10 takes 2007.
constexpr int kAmplifierPorts[3] = {8, 9, 10};
constexpr uint16_t kAmplifierPortIds[3] = {2005, 2006, 2007};
constexpr uint16_t kOutputSensorId = 2005;
constexpr uint32_t kListTimeoutMs = 15000;

// Command words of the amplifier.
constexpr uint16_t kOffsetCommand = 0x6000, kGainCommand = 0x5000, kZeroCommand = 0x7000;
// Complete words, unlike the bases above, which have a value added or merged into their low bits.
constexpr uint16_t kOutputOnCommand = 50092, kOutputOffCommand = 53949;

bool PortPresent(int port) {
    const SensorPort* p = GetSensorPort(port);
    return p && p->IsPresent();
}

// Without a hook the result is -1, which the menus treat as no choice.
int RunList(GuiStringList& list, int preselected) {
    auto& hook = Hooks().runList;
    return hook ? hook(list, preselected, kListTimeoutMs) : -1;
}

int Message(const char16_t* text) {
    auto* hook = Kernel().hooks.showMessage;
    return hook ? hook(1, text) : 0;
}

}  // namespace

AmplifierCalibrationRecord& CalibrationRecord() { return Globals().calibration; }
SignalGenerator* CurrentSignalGenerator() { return Globals().current; }

// The callbacks capture nothing and look up the current generator each time, so they do nothing
// once it has been destroyed and the pointer cleared.
void InstallSignalGeneratorHooks(SignalGenerator* generator) {
    Globals().current = generator;
    Kernel().hooks.generatorTick = [] {
        if (SignalGenerator* g = CurrentSignalGenerator()) g->Tick();
    };
    PortGenerators& ports = Generators();
    ports.startMeasurement = [](uint32_t samplesPerSecond) {
        if (SignalGenerator* g = CurrentSignalGenerator()) g->StartRecording(samplesPerSecond, 16);
    };
    ports.startPulseStream = [](float rate) {
        if (SignalGenerator* g = CurrentSignalGenerator()) g->StartPulseStream(rate);
    };
    ports.stopMeasurement = [] {
        if (SignalGenerator* g = CurrentSignalGenerator()) g->StopCapture();
    };
    ports.rateAmplifier = RateAmplifier;
    ports.readAmplifier = ReadAmplifier;
    ports.armPeriodicCommand = ArmPeriodicCommand;
    ports.disarmPeriodicCommand = DisarmPeriodicCommand;
    ports.periodicCommandWord = PeriodicCommandWord;
    ports.outputPeriod = [] {
        const SignalGenerator* g = CurrentSignalGenerator();
        // The period is cut to whole microseconds, and 0 stands for no generator.
        return g ? uint32_t(g->outputPeriodMicros()) : 0u;
    };
    ports.tick = TickOutputGenerators;
    PortCommand().BindModeWord(&SamplingHardware().words[0]);
}

void AmplifierPort::Command(uint16_t word) {
    // When the history is full, its older half goes in one step, so the most recent words survive
    // and the list does not grow beyond kKeptWords.
    if (words_.size() >= kKeptWords) words_.erase(words_.begin(), words_.begin() + kKeptWords / 2);
    words_.push_back(word);
}

// Frequencies are held as whole counts of frequencyStep_. The channels start at 440 Hz, with a
// floor of 250 Hz until a route is chosen.
SignalGenerator::SignalGenerator() : toneGenerator_(std::make_unique<ToneGenerator>()) {
    minCount_ = uint32_t(std::lround(250 / frequencyStep_));
    defaultCount_ = std::clamp(uint32_t(std::lround(440 / frequencyStep_)), minCount_, maxCount_);
    for (Channel& c : channels_) c = Channel{0, defaultCount_, 0, 0};
    for (int i = 0; i < 1024; ++i) {
        // The factor is 2π/1024, so the 1024 entries hold exactly one sine cycle. The tables after
        // it are a square, a rising ramp and a triangle.
        waveTables_[0][i] = int16_t(std::sin(i * 0.0061359233) * 32767);
        waveTables_[1][i] = int16_t(i < 512 ? 32767 : -32768);
        // The cast to 16 bits wraps the ramp: entry 0 is 32768, read as -32768, entry 512 wraps to
        // 0 and entry 1023 ends at 32704.
        waveTables_[2][i] = int16_t(uint16_t((i + 512) * 64));
        waveTables_[3][i] = int16_t(i < 512 ? (i - 256) * 128 : (768 - i) * 128);
    }
    // The ramp and the triangle both begin at -32768, and these lines raise that to -32767.
    waveTables_[2][0] = -32767;
    waveTables_[3][0] = -32767;
    // The formula gives 256 * 128 = 32768 here, which does not fit in 16 bits and would turn the
    // triangle's peak into its lowest value.
    waveTables_[3][512] = 32767;
    // The first generator becomes current by itself; a later one has to be installed.
    if (!Globals().current) Globals().current = this;
}

SignalGenerator::~SignalGenerator() {
    // Playback stops before the tone generator is released.
    toneGenerator_->Play(false);
    toneGenerator_.reset();
    state_ = 0;
    waveFile_.Close();
    // Destroying a generator that is not the current one must leave the current one in place.
    if (Globals().current == this) Globals().current = nullptr;
}

// ---------------------------------------------------------------- channels

double SignalGenerator::GetChannelFrequency(int i) const {
    return (ValidChannel(i) ? channels_[i].count : defaultCount_) * frequencyStep_;
}

// The frequency is rounded to the nearest step and then clamped, so reading it back can differ
// slightly from what was asked. On the amplifier route the count is stored but the result is
// false.
bool SignalGenerator::SetChannelFrequency(int i, double hz) {
    if (!ValidChannel(i)) return false;
    // Kept in 64 bits until clamped, so a negative or very large request ends at a limit instead
    // of wrapping when narrowed.
    int64_t count = std::llround(hz / frequencyStep_);
    const bool kept = Limit<int64_t>(count, minCount_, maxCount_);
    channels_[i].count = uint32_t(count);
    if (route_ == kRouteAmplifier) return false;
    toneGenerator_->SetFrequency(i, channels_[i].count * frequencyStep_);
    return kept;
}

int32_t SignalGenerator::GetChannelPhase(int i) const { return ValidChannel(i) ? channels_[i].phase : 0; }

bool SignalGenerator::SetChannelPhase(int i, int32_t degrees) {
    if (!ValidChannel(i)) return false;
    const bool kept = Limit(degrees, phaseMin_, phaseMax_);
    channels_[i].phase = degrees;
    if (route_ == kRouteAmplifier) return false;
    // Converts degrees to radians: 90 becomes about 1.5708.
    toneGenerator_->SetPhase(i, degrees * 0.017453292);
    return kept;
}

int32_t SignalGenerator::GetChannelWaveform(int i) const { return ValidChannel(i) ? channels_[i].waveform : 0; }

bool SignalGenerator::SetChannelWaveform(int i, int32_t waveform) {
    if (!ValidChannel(i)) return false;
    const bool kept = Limit(waveform, 0, 3);
    // Stored without telling the tone generator, for the reason given in SendChannel.
    channels_[i].waveform = waveform;
    return route_ != kRouteAmplifier && kept;
}

bool SignalGenerator::IsChannelOn(int i) const { return ValidChannel(i) && channels_[i].on; }

void SignalGenerator::SetChannelOn(int i, bool on) {
    if (ValidChannel(i)) SwitchAudioOutput(i, on);
}

// A value of 2 addresses both channels. On the amplifier route nothing happens, and even the
// stored on flag stays unchanged.
void SignalGenerator::SwitchAudioOutput(int which, bool on) {
    if (route_ == kRouteAmplifier) return;
    for (int i = 0; i < 2; ++i) {
        if (which != 2 && which != i) continue;
        channels_[i].on = on;
        toneGenerator_->SetEnabled(i, on);
    }
}

void SignalGenerator::SendChannel(int i) {
    // The tone generator sounds sines only; the channel's waveform stays the generator's own setting.
    toneGenerator_->SetFrequency(i, channels_[i].count * frequencyStep_);
}

void SignalGenerator::ApplyVolume() {
    const double span = ToneGenerator::kHighestAmplitude - ToneGenerator::kLowestAmplitude;
    // Volume runs from 0 to 10, so 5 gives half of the span between the lowest and highest
    // amplitude.
    for (int i = 0; i < 2; ++i) toneGenerator_->SetAmplitude(i, span * volume_ * 0.1);
}

bool SignalGenerator::SetVolume(int32_t volume) {
    const bool kept = Limit(volume, 0, 10);
    volume_ = volume;
    if (route_ == kRouteAmplifier) return false;
    ApplyVolume();
    return kept;
}

// The level goes straight to the tone generator and is not stored, so the next ApplyVolume
// replaces it with the stored volume.
bool SignalGenerator::SetVolumeLevel(float level) {
    if (route_ == kRouteAmplifier) return false;
    const double span = ToneGenerator::kHighestAmplitude - ToneGenerator::kLowestAmplitude;
    for (int i = 0; i < 2; ++i) toneGenerator_->SetAmplitude(i, span * level * 0.1);
    return true;
}

bool SignalGenerator::SetMono(int32_t mono) {
    const int32_t asked = mono;
    Limit(mono, 0, 1);
    // The speaker forces mono, so asking for 0 there stores 1 and returns false.
    mono_ = route_ == kRouteSpeaker ? 1 : mono;
    if (route_ == kRouteAmplifier) return false;
    return mono_ == asked;
}

bool SignalGenerator::SetOutputRoute(int32_t route) {
    const int32_t asked = route;
    // A negative route becomes 0 and one above 3 becomes 2, not the nearest limit.
    if (route < 0) route = 0;
    if (route > 3) route = 2;
    const int32_t previous = route_;
    // Set before the calls below, because the setters they use test route_ to decide whether to
    // act.
    route_ = route;
    if (route == kRouteAmplifier) {
        for (int n = 0; n < 3; ++n) GetSensorPort(kAmplifierPorts[n])->SetPresence(true, kAmplifierPortIds[n]);
        // Calibration is only requested here, not run: on entering this route, or while the gain
        // constant is still 0, and in both cases only with port 6 present.
        if ((previous != kRouteAmplifier || calibration_.mdacr == 0) && PortPresent(6))
            CalibrationRecord().requested = 1;
        ApplyAmplifierSettings();
        // Choosing the route leaves the output off; it has to be switched on separately.
        SetAmplifierOutputOn(false);
        return true;
    }
    // Leaving the amplifier frees its ports and silences both channels. Frequencies set meanwhile
    // were only stored, so they are sent now.
    if (previous == kRouteAmplifier) {
        for (int port : kAmplifierPorts) GetSensorPort(port)->SetPresence(false, 0);
        SwitchAudioOutput(2, false);
        for (int i = 0; i < 2; ++i) SendChannel(i);
    }
    ApplyVolume();
    if (route == kRouteSpeaker) {
        mono_ = 1;
        minCount_ = uint32_t(std::lround(250 / frequencyStep_));
        // Channels below the speaker's floor are raised to 250 Hz. Going to another route later
        // lowers the floor again but does not bring back the old frequency.
        for (int i = 0; i < 2; ++i)
            if (channels_[i].count < minCount_) SetChannelFrequency(i, 250);
    } else {
        minCount_ = defaultMinCount_;
        SetMono(mono_);
    }
    return route_ == asked;
}

bool SignalGenerator::SetAgcMode(int32_t agc) {
    const bool kept = Limit(agc, 0, 3);
    agcMode_ = agc;
    return kept;
}

// The result covers the gain alone; a clamped agc value is not reported.
bool SignalGenerator::SetInputGain(int32_t gain, int32_t agc) {
    const bool kept = Limit(gain, 0, 10);
    inputGain_ = gain;
    SetAgcMode(agc);
    return kept;
}

void SignalGenerator::ApplySavedSettings() {
    // All partials are silenced first, and the loop at the end turns on just the channels whose
    // flag is set.
    for (int i = 0; i < ToneGenerator::kPartials; ++i) toneGenerator_->SetEnabled(i, false);
    AudioSettings s{route_, mono_, volume_, inputGain_};
    // Without a hook, the generator's present settings are applied again.
    if (auto& hook = Hooks().audioSettings) hook(s);
    // The route comes first because mono, volume and the channel setters all depend on it.
    SetOutputRoute(s.route);
    SetMono(s.mono);
    SetVolume(s.volume);
    // A saved gain of 0 selects agc mode 2, and any other gain selects mode 0.
    SetInputGain(s.inputGain, s.inputGain == 0 ? 2 : 0);
    if (!toneGenerator_->IsPlaying()) toneGenerator_->Play(true);
    for (int i = 0; i < 2; ++i) {
        // Works from a copy because the setters write back into the same channel.
        const Channel c = channels_[i];
        SetChannelPhase(i, c.phase);
        SetChannelFrequency(i, c.count * frequencyStep_);
        SetChannelWaveform(i, c.waveform);
        SetChannelOn(i, c.on);
    }
}

// ---------------------------------------------------------------- power amplifier

bool SignalGenerator::SetAmplifierOffset(double volts) {
    // Offset and amplitude together must stay within ±10 V: an offset of 4 with an amplitude of 7
    // would reach 11 and is refused, keeping the old offset.
    if (volts + amplifierAmplitude_ > 10 || volts - amplifierAmplitude_ < -10) return false;
    amplifierOffset_ = volts;
    if (route_ != kRouteAmplifier) return false;
    // More volts mean a lower code. With odz 2048 and odr 2000, 5 V gives 2048 - 1000 = 1048, or
    // 0x418, and the word sent is 0x6418.
    Command(uint16_t((int32_t(calibration_.odz - volts * calibration_.odr * 0.1) & 0xFFF) | kOffsetCommand));
    // Fixed point with 16 fractional bits: 5 V becomes 4.0 * 65536 = 262144.
    Amplifier().offset = int32_t(volts * 0.8 * 65536);
    return true;
}

bool SignalGenerator::SetAmplifierAmplitude(double volts) {
    const double a = std::fabs(volts);
    // Waveform 4 is steady, so its amplitude is checked alone; the others share the ±10 V range
    // with the offset.
    if (amplifierWaveform_ == 4 ? a > 10 : (amplifierOffset_ + a > 10 || amplifierOffset_ - a < -10)) return false;
    amplifierAmplitude_ = volts;
    if (route_ != kRouteAmplifier) return false;
    // The square wave has its own gain constant, taken from the first pass of the gain
    // calibration.
    const int32_t gain = amplifierWaveform_ == 1 ? calibration_.squareGain : calibration_.mdacr;
    // The constant is the code for 10 V. With a gain of 4000, 5 V gives 2000, or 0x7D0, and the
    // word is 0x57D0.
    Command(uint16_t((int32_t(a * gain * 0.1) & 0xFFF) | kGainCommand));
    // The sign is kept here although the gain word uses the absolute value: 5 V gives 16383 and -5
    // V gives -16383.
    Amplifier().amplitude = int32_t(amplifierAmplitude_ * 3276.7);
    return true;
}

bool SignalGenerator::SetAmplifierPeriod(double seconds) {
    amplifierPeriod_ = seconds;
    Amplifier().Rerate();
    // The command word is the frequency with 16 fractional bits, so 0.5 s gives 131072, the same
    // word SetAmplifierFrequency makes from 2 Hz. Neither setter depends on the route.
    PortCommand().commandWord = uint32_t(65536 / seconds);
    outputPeriodMicros_ = seconds * 1000000;
    return false;
}

bool SignalGenerator::SetAmplifierFrequency(double hertz) {
    amplifierFrequency_ = hertz;
    Amplifier().Rerate();
    PortCommand().commandWord = uint32_t(hertz * 65536);
    outputPeriodMicros_ = 1000000 / hertz;
    return false;
}

// Period and frequency are stored separately, and changing the mode puts the chosen one back into
// effect.
bool SignalGenerator::SetAmplifierPeriodMode(int32_t mode) {
    periodMode_ = mode;
    if (route_ != kRouteAmplifier) return false;
    if (mode == 1)
        SetAmplifierPeriod(amplifierPeriod_);
    else
        SetAmplifierFrequency(amplifierFrequency_);
    return true;
}

bool SignalGenerator::SelectAmplifierWaveform(int32_t waveform) {
    if (waveform < 0 || waveform > 4) return false;
    amplifierWaveform_ = waveform;
    if (route_ != kRouteAmplifier) return false;
    AmplifierGenerator& g = Amplifier();
    g.dc = waveform == 4;
    // Waveforms 0 to 3 copy a full cycle into the amplifier; waveform 4 sets the dc flag and
    // leaves the table as it was.
    if (waveform < 4) std::copy(waveTables_[waveform], waveTables_[waveform] + 1024, g.table);
    return true;
}

bool SignalGenerator::SetRepeatMode(int32_t mode) {
    repeatMode_ = mode;
    return route_ == kRouteAmplifier;
}

bool SignalGenerator::SetWavePolarity(int32_t polarity) {
    wavePolarity_ = polarity;
    return route_ == kRouteAmplifier;
}

bool SignalGenerator::SetAmplifierOutputOn(bool on) {
    // Off the amplifier route the request is dropped, not remembered for later.
    if (route_ != kRouteAmplifier) return false;
    outputOn_ = on;
    Command(on ? kOutputOnCommand : kOutputOffCommand);
    Amplifier().enabled = on;
    return true;
}

// Sends the stored settings again after a route change or a calibration, so the words reflect the
// constants now in calibration_.
void SignalGenerator::ApplyAmplifierSettings() {
    if (periodMode_ == 1)
        SetAmplifierPeriod(amplifierPeriod_);
    else
        SetAmplifierFrequency(amplifierFrequency_);
    SetAmplifierOffset(amplifierOffset_);
    SetAmplifierAmplitude(amplifierAmplitude_);
    SelectAmplifierWaveform(amplifierWaveform_);
    SetWavePolarity(wavePolarity_);
}

// ---------------------------------------------------------------- calibration

uint32_t SignalGenerator::Measure() {
    // Returns the sum of four readings, not their average, so the thresholds in CalibrateAmplifier
    // are four times a single reading. A full log stops recording, but the measuring goes on.
    AmplifierCalibrationRecord& r = CalibrationRecord();
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t reading = port_->Read();
        if (r.logPointer < uint32_t(AmplifierCalibrationRecord::kLogWords)) r.log[r.logPointer++] = reading;
        sum += reading;
    }
    return sum;
}

// Finds a code bit by bit from the top: each bit is set on trial and taken out again if the
// reading says so. Over bits 2 to 0 with trials above 5 refused, 4 is kept, 6 is refused and 5 is
// kept. This needs readings that move in one direction as the code grows.
int32_t SignalGenerator::Search(int topBit, int bottomBit, int32_t commandBase, bool sendCommand,
                                bool (*clear)(uint32_t)) {
    int32_t value = 0;
    for (int bit = topBit; bit >= bottomBit; --bit) {
        value |= 1 << bit;
        if (sendCommand) Command(uint16_t(commandBase + value));
        // Gives the output time to settle after the command before it is measured.
        SleepMs(10);
        if (clear(Measure())) value &= ~(1 << bit);
    }
    AmplifierCalibrationRecord& r = CalibrationRecord();
    // Skips eight log words, leaving a gap that separates this search from the next, and stops at
    // the end of the log.
    r.logPointer = std::min<uint32_t>(r.logPointer + 8, AmplifierCalibrationRecord::kLogWords);
    return value;
}

// The order matters: the offset centre is found first and then held while the zero value is
// sought, and the gain passes come last. Intermediate results go into the shared record for the
// dump, while the constants used later go into calibration_.
bool SignalGenerator::CalibrateAmplifier() {
    PlatformHooks& ui = Kernel().hooks;
    auto progress = [&](int32_t n) {
        if (ui.stepProgress) ui.stepProgress(n, nullptr);
    };
    if (ui.beginProgress) ui.beginProgress(u"Power Amplifier", u"Calibrating...", 100);
    progress(10);
    SleepMs(500);
    AmplifierCalibrationRecord& r = CalibrationRecord();
    r.logPointer = 0;
    // Fills the log with all ones so that unused entries and the gaps between searches stand out.
    std::fill(std::begin(r.log), std::end(r.log), 0xFFFFFFFFu);

    SetAmplifierOutputOn(false);
    for (uint16_t w : {46225, 6652, 20480}) Command(w);

    Calibration& c = calibration_;
    // Keeps the largest code whose summed reading is still at least 0x200000. The next two
    // searches do the same with a higher and a lower threshold.
    c.odz = Search(11, 0, kOffsetCommand, true, [](uint32_t m) { return m < 0x200000; });
    progress(20);
    r.odp = Search(11, 0, kOffsetCommand, true, [](uint32_t m) { return m < 3987456; });
    progress(30);
    r.odm = Search(11, 0, kOffsetCommand, true, [](uint32_t m) { return m < 0x33800; });
    progress(40);
    // This is the distance of odm from 2048, stretched by 10/9: 3848 gives (38480 - 20480) / 9 =
    // 2000. The cap of 2047 keeps it within half of the 12-bit range.
    c.odr = std::min((r.odm * 10 - 20480) / 9, 2047);

    // Puts the centre code back, since the searches just before left the offset at another trial
    // value.
    Command(uint16_t(kOffsetCommand + c.odz));
    Command(0x5FFF);
    r.zero = Search(9, 0, kZeroCommand, true, [](uint32_t m) { return m > 0x200000; });
    progress(50);

    Command(24560);
    r.ap = Search(6, 0, 0, false, [](uint32_t m) { return m > 4177919; });
    progress(60);
    r.am = Search(6, 0, 0, false, [](uint32_t m) { return m <= 0x4000; });
    progress(70);
    const int32_t top = std::max(r.ap, r.am);
    // One step above the larger result, held at 127, the most that seven bits can carry: 90 and
    // 100 give 101.
    c.aic = top == 127 ? 127 : top + 1;

    for (int pass = 0; pass < 2; ++pass) {
        Command(pass == 0 ? 57494 : 6652);
        r.mdacp = Search(11, 0, kGainCommand, true, [](uint32_t m) { return m > 3987455; });
        progress(pass == 0 ? 80 : 90);
        r.mdacm = Search(11, 0, kGainCommand, true, [](uint32_t m) { return m <= 0x33800; });
        progress(pass == 0 ? 85 : 95);
        // The smaller limit is stretched by 10/9 and increased by one, so 3600 gives 4001, capped
        // at the 12-bit maximum. The first pass is copied to squareGain, and the second leaves its
        // own value in mdacr.
        c.mdacr = std::min(std::min(r.mdacp, r.mdacm) * 10 / 9 + 1, 4095);
        if (pass == 0) c.squareGain = c.mdacr;
    }

    if (ui.endProgress) ui.endProgress();
    Command(42368);
    // Replays the settings with the new constants; the amplifier then stays disabled until the
    // output is switched on.
    ApplyAmplifierSettings();
    Amplifier().enabled = false;
    return true;
}

void SignalGenerator::WriteCalibrationLog() {
    FileStream log;
    if (!log.Create(u"\\\\__ram\\PACal.log", 0, 0, true)) return;
    const AmplifierCalibrationRecord& r = CalibrationRecord();
    // Room for eight words of eight digits and a space, then the line end and the terminating
    // zero: 72 + 3 = 75.
    char line[8 * 9 + 3];
    // 64 rows of 8 read 512 words, so the log array must hold at least that many.
    for (int row = 0; row < 64; ++row) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%08x ", unsigned(r.log[row * 8 + i]));
        n += std::snprintf(line + n, sizeof line - size_t(n), "\r\n");
        log.Write(line, uint16_t(n));
    }
    log.Write("\r\n", 2);
}

bool SignalGenerator::DumpCalibration() {
    const AmplifierCalibrationRecord& r = CalibrationRecord();
    const Calibration& c = calibration_;
    WString text;
    text.Format(u"zero=%x, ap=%x, am=%x, aic=%x\nmdacp=%x, mdacm=%x, mdacr=%x\nodp=%x, odm=%x, odz=%x, odr=%x\n",
                r.zero, r.ap, r.am, c.aic, r.mdacp, r.mdacm, c.mdacr, r.odp, r.odm, c.odz, c.odr);
    Message(text.c_str());
    // The amplifier's test record: ten readings at -9, -4.5, 0, 4.5 and 9 V of gain and offset. Nothing
    // takes them in this system, so they read 0.
    const uint32_t* t = r.testReadings;
    text.Format(u"m:-9v=%x, -4.5v=%x, 0v=%x, 4.5v=%x, 9v=%x, o:-9v=%x, -4.5v=%x, 0v=%x, 4.5v=%x, 9v=%x\n", t[0] >> 10,
                t[1] >> 10, t[2] >> 10, t[3] >> 10, t[4] >> 10, t[5] >> 10, t[6] >> 10, t[7] >> 10, t[8] >> 10,
                t[9] >> 10);
    Message(text.c_str());
    WriteCalibrationLog();
    Command(57494);
    return true;
}

void SignalGenerator::RunAmplifierCalibration() {
    // A row's position is its id and its case number in the switch below, so inserting a row
    // shifts the meaning of those after it.
    static const char16_t* const kRows[] = {
        u"Enable Output Voltage Sensor", u"Init for Power Amplifier", u"Measure Voltage",     u"Measure Current",
        u"Enable Square Generator",      u"Disable Square Generator", u"Enable Output",       u"Disable Output",
        u"Send AIC Amplitude...",        u"Send MDAC value...",       u"Set DC NCO value...", u"Send Offset value...",
        u"Send Zero Offset value...",    u"Send Command...",          u"NCO Prescale...",     u"NCO Reverse",
        u"NCO Auto Reverse...",          u"Dump Cal Info..."};
    GuiStringList list;
    for (uint16_t i = 0; i < std::size(kRows); ++i) list.AddRow(kRows[i], i);
    const int row = RunList(list, 0);
    // False when there is no hook or the entry is declined, and no command is sent in that case.
    auto ask = [](const char16_t* prompt, int32_t lo, int32_t hi, int32_t& value) {
        auto& hook = Hooks().askNumber;
        return hook && hook(prompt, lo, hi, value);
    };
    int32_t value = 0;
    switch (row) {
        case 0: {
            SensorPort* p6 = GetSensorPort(6);
            // Toggles port 6, whose presence SetOutputRoute requires before it requests a
            // calibration.
            p6->SetPresence(!p6->IsPresent(), kOutputSensorId);
            break;
        }
        case 1:
            SetOutputRoute(kRouteAmplifier);
            SetChannelWaveform(0, 0);
            SetChannelFrequency(0, 1000);
            break;
        case 6:
        case 7: SetAmplifierOutputOn(row == 6); break;
        case 9:
            if (ask(u"Send MDAC value...", 0, 4095, value)) Command(uint16_t(kGainCommand + value));
            break;
        case 11:
            if (ask(u"Enter Offset value... (from 0 to 4096)", 0, 4095, value))
                Command(uint16_t(kOffsetCommand + value));
            break;
        case 12:
            if (ask(u"Send Zero Offset value...", 0, 1023, value)) Command(uint16_t(kZeroCommand + value));
            break;
        case 13:
            if (ask(u"Enter Command... (from 0 to 255)", 0, 255, value)) Command(uint16_t(value));
            break;
        case 17: DumpCalibration(); break;
        default:
            // The other rows drive parts of the amplifier that have no back end here.
            break;
    }
}

// ---------------------------------------------------------------- sound menu

void SignalGenerator::SoundMenu() {
    // While a sound is playing or recording, calling the menu stops it and shows no list.
    if (state_ & (kSoundPlaying | kSoundRecording)) {
        StopSound();
        return;
    }
    GuiStringList list;
    list.AddRow(u"Record New File...", 0);
    list.AddRow(u"Set Microphone Gain...", 1);
    std::vector<WString> files;
    // A folder that cannot be opened is skipped, so the list may hold just the two fixed rows.
    for (const char16_t* folderPath : {u"\\\\__ram\\sounds", u"\\\\__flash\\sounds"}) {
        FileStream folder;
        if (!folder.Open(folderPath)) continue;
        VolumeFindState found;
        while (folder.FindNext(&found)) {
            if (found.type == kEntryTypeFolder) continue;
            WString path(folderPath);
            path += u"\\";
            path += found.name;
            files.push_back(path);
        }
    }
    // Files start at row 2, after the two fixed rows, and the playback branch subtracts the same 2
    // to find the path.
    for (size_t i = 0; i < files.size(); ++i) list.AddRow(files[i].c_str(), uint16_t(2 + i));
    const int row = RunList(list, 0);
    if (row == 0) {
        static constexpr uint32_t kFormats[8][2] = {{8000, 8},  {22050, 8},  {44100, 8},  {48000, 8},
                                                    {8000, 16}, {22050, 16}, {44100, 16}, {48000, 16}};
        GuiStringList formats;
        for (uint16_t i = 0; i < 8; ++i) {
            WString text;
            text.Format(u"%uHz, %u bits", unsigned(kFormats[i][0]), unsigned(kFormats[i][1]));
            formats.AddRow(text.c_str(), i);
        }
        const int f = RunList(formats, 0);
        // Also catches -1 from a cancelled list, before it could index the format table.
        if (f < 0 || f >= 8) return;
        WString path;
        // The name comes from the format alone, such as sound_22050_8, so recording in the same
        // format again uses the same path.
        path.Format(u"\\sounds\\sound_%d_%d", int(kFormats[f][0]), int(kFormats[f][1]));
        RecordWave(path.c_str(), 2, 0, kFormats[f][0], kFormats[f][1], nullptr);
    } else if (row == 1) {
        GuiStringList gains;
        gains.AddRow(u"Auto", 0);
        for (uint16_t g = 1; g <= 10; ++g) {
            WString text;
            text.Format(u"%d", int(g));
            gains.AddRow(text.c_str(), g);
        }
        RunList(gains, inputGain_);  // shown for the current gain; the choice changes nothing here
    } else if (row >= 2 && size_t(row - 2) < files.size()) {
        PlayWave(files[size_t(row - 2)].c_str(), nullptr);
    }
}

// ---------------------------------------------------------------- codec register texts

namespace {

// Up to two hexadecimal numbers separated by white space; the count read (0 for a malformed text).
int ParseHexPair(const WString& text, uint32_t out[2]) {
    const char16_t* p = text.c_str();
    int n = 0;
    for (;;) {
        while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n') ++p;
        if (!*p) break;
        // A third number makes the whole text malformed instead of being ignored.
        if (n == 2) return 0;
        uint64_t v = 0;
        int digits = 0;
        for (;; ++p, ++digits) {
            const char16_t ch = *p;
            int d = -1;
            if (ch >= u'0' && ch <= u'9')
                d = ch - u'0';
            else if (ch >= u'a' && ch <= u'f')
                d = ch - u'a' + 10;
            else if (ch >= u'A' && ch <= u'F')
                d = ch - u'A' + 10;
            if (d < 0) break;
            // Holding the value at 2^32 keeps long input from overflowing while still marking it
            // as too large.
            v = std::min<uint64_t>(v * 16 + uint64_t(d), 0x100000000ull);
        }
        // A number must end at white space or the end of the text, so "12G" is refused, as is a
        // word without hexadecimal digits.
        if (!digits || (*p && *p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n')) return 0;
        // Too large a number becomes FFFFFFFF. Plain narrowing would turn 100000000 into 0, which
        // would pass the range checks of the callers.
        out[n++] = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFull));
    }
    return n;
}

}  // namespace

// A valid text is left as it is. The register limit of 39 is 27 in the hexadecimal the text uses,
// so "27 FFFF" passes and "28 0" becomes ERROR.
void SignalGenerator::CheckCodecWrite(WString& text) {
    uint32_t v[2] = {0, 0};
    const int n = ParseHexPair(text, v);
    if (n == 2 && v[0] <= 39 && v[1] <= 0xFFFF) return;
    text = WString(u"ERROR");
}

void SignalGenerator::FormatCodecRead(WString& text) {
    uint32_t v[2] = {0, 0};
    // One number is enough and a second is ignored. The reply is the register followed by 0xCD00
    // plus its number, so "A" becomes "A CD0A".
    if (ParseHexPair(text, v) >= 1 && v[0] <= 39) {
        text.Format(u"%X %X", unsigned(v[0]), unsigned(0xCD00 + v[0]));
        return;
    }
    text = WString(u"ERROR");
}

}  // namespace fw
