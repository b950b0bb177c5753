/*
 * Simulates a sampling box: works out which frames of signals, counters, echoes and plug levels
 * have fallen due by now and hands them out as bytes. The block accepted by TakeSetup steers
 * nearly everything else through setup_, so it must be in place before Start. Start fixes the time
 * origin and finds the trigger sample; Frames then compares elapsed time with framesSent_ and
 * echoesSent_ and emits the difference. Output changes the generated voltage, which signal code 5
 * reads back through Volts.
 */
#include "devicesim/dorvix_sampler.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace devicesim {

namespace {

uint32_t SamplerBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutSamplerWord(std::vector<uint8_t>& out, int value) {
    out.push_back(uint8_t(uint16_t(value) >> 8));
    out.push_back(uint8_t(value));
}

// Full scale is 10 V at 32767 and the fraction is cut toward zero: 5 V gives 16383.5, so 16383.
// The clamp comes before the conversion because a double outside int's range has no defined result
// there; 12 V ends at 32767.
int VoltsToWord(double v) {
    const double w = std::trunc(v * 32767.0 / 10.0);
    return int(std::fmax(-32768.0, std::fmin(32767.0, w)));
}

double WordToVolts(int word) { return double(int16_t(uint16_t(word))) * 10.0 / 32767.0; }

// The record's name of a signal code of the sequence.
std::string SignalName(int code) {
    static const char* const kNames[] = {"A", "B", "C", "signal3", "signal4", "out", "signal6", "signal7"};
    return kNames[code & 7];
}

}  // namespace

// The 32 bytes must add up to 0xFF modulo 256. A refused block leaves the earlier setup in force.
bool DorvixSampler::TakeSetup(std::span<const uint8_t> block) {
    uint8_t sum = 0;
    for (uint8_t b : block) sum = uint8_t(sum + b);
    if (block.size() != 32 || sum != 0xFF) {
        ++badSetups_;
        return false;
    }
    setup_.assign(block.begin(), block.end());
    ++setups_;
    return true;
}

// Without an injected clock_, the steady clock keeps elapsed times from going backwards when the
// wall clock is set.
uint64_t DorvixSampler::NowUs() const {
    if (clock_) return clock_();
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void DorvixSampler::Start() {
    running_ = true;
    overflowed_ = false;
    framesSent_ = 0;
    startUs_ = NowUs();  // before the trigger's search: the signal is one of the box's time
    firstSample_ = TriggerSample();
    echoesSent_ = 0;
    record_.Event("", DeviceRecord::What::Start, BoxUs(startUs_));
}

// Sample n lies n * base * count microseconds after the start: with base 100 and count 10, sample
// 3 is 3000 us in. Working from the number, not a running sum, lets the trigger search and Frames
// ask for samples independently.
int DorvixSampler::Word(int code, uint64_t sample) const {
    const double periodUs = double(SamplerBe32(&setup_[6])) * double(SamplerBe32(&setup_[10]));
    return VoltsToWord(Volts(code, (double(BoxUs(startUs_)) + double(sample) * periodUs) * 0.000001));
}

// Gives the number of the first sample to send: 0 without a usable trigger, the largest uint64_t
// when the level is not reached. Frames must test for that largest value before adding framesSent_
// to it, or the sum would wrap.
uint64_t DorvixSampler::TriggerSample() const {
    const int position = setup_[17];
    const std::vector<int> codes = Signals();
    if (position == 0 || position > int(codes.size()) || SamplerBe32(&setup_[6]) == 0 || SamplerBe32(&setup_[10]) == 0)
        return 0;  // no analog trigger (a plug trigger is not modelled)
    const int code = codes[size_t(position - 1)];
    const int level = int16_t(uint16_t(setup_[19] << 8 | setup_[20]));
    const bool rising = setup_[18] == 1;
    // The sine repeats within a cycle; a level it never crosses is looked for a cycle and a second only.
    const uint64_t periodUs = uint64_t(SamplerBe32(&setup_[6])) * SamplerBe32(&setup_[10]);
    // At 50 Hz and a period of 1000 us this is about 1022 samples.
    const uint64_t samples = std::max<uint64_t>(2, uint64_t((1.0 / frequency_ + 1.0) * 1e6) / periodUs + 2);
    int before = Word(code, 0);
    for (uint64_t n = 1; n < samples; ++n) {
        const int now = Word(code, n);
        // The earlier sample must lie strictly on the other side, so a signal that begins at the
        // level does not trigger at once. Rising to level 100, the words 90 and 104 return the
        // number of the 104.
        if (rising ? before < level && now >= level : before > level && now <= level) return n;
        before = now;
    }
    return std::numeric_limits<uint64_t>::max();
}

// Pending level frames are dropped because their ticks count from this run's start and would be
// wrong in the next.
void DorvixSampler::Stop() {
    if (running_) record_.Event("", DeviceRecord::What::Stop, BoxUs(NowUs()));
    running_ = false;
    levelFrames_.clear();
}

// The levels are stored even when no frame results, since Reading reports them. A frame is queued
// only while running and only if a plug enabled in the low four bits of setup_[4] changed.
void DorvixSampler::SetPlugLevels(uint8_t levels) {
    levels &= 0x0F;
    const uint8_t changed = uint8_t(levels ^ plugLevels_);
    plugLevels_ = levels;
    if (!running_ || !(changed & setup_[4] & 0x0F)) return;
    const uint64_t now = NowUs();
    // Ticks are 100 us long and the record uses the rounded time, as the frame does: a change
    // 12345 us after the start is tick 123, recorded at 12300 us.
    const uint32_t ticks = uint32_t((now - startUs_) / 100);
    record_.Value("plugs", DeviceRecord::What::Sample, BoxUs(startUs_ + uint64_t(ticks) * 100), levels, "levels");
    levelFrames_.insert(levelFrames_.end(), {uint8_t(0x20 | levels), uint8_t(ticks >> 24), uint8_t(ticks >> 16),
                                             uint8_t(ticks >> 8), uint8_t(ticks)});
}

// Codes are packed three bits each, lowest first: 0x0088 with a count of 3 gives 0, 1, 2, that is
// A, B, C. The 16 bits hold five whole codes; later ones run into the zeros shifted in.
std::vector<int> DorvixSampler::Signals() const {
    std::vector<int> codes;
    uint32_t sequence = uint32_t(setup_[0]) << 8 | setup_[1];
    for (int i = 0; i < setup_[2] && i < 8; ++i) {
        codes.push_back(int(sequence & 7));
        sequence >>= 3;
    }
    return codes;
}

double DorvixSampler::Volts(int code, double t) const {
    if (code <= 2) {
        static const int kGains[4] = {1, 10, 100, 1};
        // Two bits per signal choose the gain: 0x24 gives A 1, B 10 and C 100.
        const int gain = kGains[(setup_[3] >> (2 * code)) & 3];
        return amplitude_ * std::sin(2 * M_PI * frequency_ * t) * gain;
    }
    if (code == 5) return OutputVolts(uint64_t(std::llround(t * 1e6)));
    return 0.0;
}

// Builds what is due in a fixed order: level changes, the overflow check, echoes, then sample
// frames. Frames are placed whole or left for a later call; the sent counters keep the place, so a
// small maxBytes delays frames without losing them.
std::vector<uint8_t> DorvixSampler::Frames(size_t maxBytes, uint32_t lineBytesPerSecond) {
    std::vector<uint8_t> out;
    // The bytes placed since the last call carry the values given meanwhile.
    size_t carried = 0;
    const auto queue = [&] {
        held_.Carried(carried, out.size());
        carried = out.size();
    };
    if (running_ && !levelFrames_.empty() && levelFrames_.size() <= maxBytes) {
        out.swap(levelFrames_);
        maxBytes -= out.size();
        queue();
    }
    if (!running_) {
        held_.Given(out.size());
        return out;
    }
    const uint32_t base = SamplerBe32(&setup_[6]), count = SamplerBe32(&setup_[10]);
    const double elapsedUs = double(NowUs() - startUs_);
    const size_t limit = out.size() + maxBytes;
    const std::vector<int> codes = Signals();
    int counters = 0;
    for (int plug = 0; plug < 4; ++plug) counters += (setup_[4] >> (4 + plug)) & 1;
    const size_t frameLength = 1 + 2 * (codes.size() + size_t(counters));
    const double periodUs = double(base) * double(count);
    const uint8_t echoMask = setup_[5] & 7;
    const double echoPeriodUs = double(uint16_t(setup_[14] << 8 | setup_[15])) * kEchoUnitUs;
    // Both conditions also guard the divisions below by periodUs, echoPeriodUs and base.
    const bool framing = base != 0 && count != 0, echoing = echoMask != 0 && echoPeriodUs > 0 && base != 0;

    // What the stream asks of a serial line beyond what it carries waits in the send buffer.
    if (lineBytesPerSecond != 0) {
        double bytes = 0;
        if (framing)
            bytes += std::max(0.0, std::floor(elapsedUs / periodUs) + 1 - double(firstSample_)) * double(frameLength);
        if (echoing) bytes += (std::floor(elapsedUs / echoPeriodUs) + 1) * 7.0;
        if (bytes - elapsedUs * 0.000001 * lineBytesPerSecond > double(kSendBuffer)) {
            running_ = false;
            overflowed_ = true;
            record_.Event("", DeviceRecord::What::Stop, BoxUs(NowUs()));
            out.push_back(0x62);
            queue();
            held_.Given(out.size());
            return out;
        }
    }
    if (echoing) {
        const uint64_t due = uint64_t(elapsedUs / echoPeriodUs) + 1;
        while (echoesSent_ < due && out.size() + 7 <= limit) {
            // The echo's time is cut to whole base units, in the frame and the record alike: with
            // an echo period of 50000 us and base 3000, the third echo is tick 33, recorded at
            // 99000 us.
            const uint32_t ticks = uint32_t(double(echoesSent_) * echoPeriodUs / double(base));
            held_.Value("echo", DeviceRecord::What::Sample, BoxUs(startUs_ + uint64_t(ticks) * base), echoUs_, "us");
            out.insert(out.end(), {uint8_t(0x50 | echoMask), uint8_t(echoUs_ >> 8), uint8_t(echoUs_),
                                   uint8_t(ticks >> 24), uint8_t(ticks >> 16), uint8_t(ticks >> 8), uint8_t(ticks)});
            queue();
            ++echoesSent_;
        }
    }
    if (!framing || firstSample_ == std::numeric_limits<uint64_t>::max()) {
        held_.Given(out.size());
        return out;
    }
    const uint64_t due = uint64_t(elapsedUs / periodUs) + 1;  // the first frame at the start (or the trigger)
    // After 2500 us at a period of 1000 us, due is 3: samples 0, 1 and 2, or only sample 2 if the
    // trigger fell there.
    while (firstSample_ + framesSent_ < due && out.size() + frameLength <= limit) {
        const uint64_t sample = firstSample_ + framesSent_;
        const uint64_t atUs = BoxUs(startUs_ + uint64_t(double(sample) * periodUs));
        out.push_back(0x10);
        for (int code : codes) {
            const int word = Word(code, sample);
            PutSamplerWord(out, word);
            held_.Value(SignalName(code), DeviceRecord::What::Sample, atUs, WordToVolts(word), "V");
        }
        for (int plug = 0; plug < 4; ++plug) {
            if (!((setup_[4] >> (4 + plug)) & 1)) continue;
            // Counters are derived from the frame number, so they begin at 0 and wrap at 16 bits:
            // 300 pulses per frame give 65700 at frame 219, sent as 164.
            const int count = int((framesSent_ * pulses_[plug]) & 0xFFFF);
            PutSamplerWord(out, count);
            held_.Value("plug" + std::to_string(plug), DeviceRecord::What::Sample, atUs, count, "count");
        }
        queue();
        ++framesSent_;
    }
    held_.Given(out.size());
    return out;
}

// A single reading works without a running stream. An enabled echo takes precedence; otherwise the
// plug levels and the first signal of the sequence are given, with word 0 and no voltage recorded
// if the sequence is empty.
std::vector<uint8_t> DorvixSampler::Reading() const {
    std::vector<uint8_t> out(32, 0);
    const uint64_t nowUs = BoxUs(NowUs());
    if (setup_[5] & 7) {
        out[0] = 0x50;
        out[1] = uint8_t(echoUs_ >> 8);
        out[2] = uint8_t(echoUs_);
        record_.Value("echo", DeviceRecord::What::Reading, nowUs, echoUs_, "us");
        return out;
    }
    out[0] = uint8_t(0x10 | (plugLevels_ & 0x0F));
    const std::vector<int> codes = Signals();
    const int word = codes.empty() ? 0 : VoltsToWord(Volts(codes[0], double(nowUs) * 0.000001));
    out[1] = uint8_t(uint16_t(word) >> 8);
    out[2] = uint8_t(word);
    if (!codes.empty()) record_.Value(SignalName(codes[0]), DeviceRecord::What::Reading, nowUs, WordToVolts(word), "V");
    return out;
}

double DorvixSampler::OutputVolts(uint64_t boxUs) const {
    if (waveform_ < 0) return level_;
    // The subtraction is done in doubles because Frames may ask for a time before phaseUs_. At 2
    // Hz and phase 0, 100 ms earlier gives -0.2 cycles, which floor brings to x = 0.8.
    const double cycles = phase_ + waveHz_ * (double(boxUs) - double(phaseUs_)) * 0.000001;
    const double x = cycles - std::floor(cycles);  // 0 <= x < 1 within the cycle
    double shape = 0;
    switch (waveform_) {
        case 0: shape = std::sin(2 * M_PI * x); break;
        case 1: shape = x < 0.5 ? 1 : -1; break;
        case 2: shape = x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4; break;
        case 3: shape = 2 * x - 1; break;
        case 4: shape = 1 - 2 * x; break;
        // Shapes 0 to 4 swing between -1 and 1, shapes 5 to 7 between 0 and 1.
        case 5: shape = x < 0.5 ? 1 : 0; break;
        case 6: shape = x; break;
        case 7: shape = 1 - x; break;
        default: break;
    }
    return waveAmplitude_ * shape;
}

// Settles the cycles run so far at the old frequency, so it must be called before waveHz_ changes
// or the wave would jump. From phase 0 at 2 Hz, 0.6 s makes 1.2 cycles and leaves 0.2.
void DorvixSampler::CarryPhase(uint64_t boxUs) {
    phase_ += waveHz_ * (double(boxUs) - double(phaseUs_)) * 0.000001;
    phase_ -= std::floor(phase_);
    phaseUs_ = boxUs;
}

void DorvixSampler::Output(const uint8_t b[6]) {
    const uint64_t nowUs = BoxUs(NowUs());
    const auto word = [&](int at) { return double(int16_t(uint16_t(b[at] << 8 | b[at + 1]))); };
    switch (b[0]) {
        case 0x11:
            // The sign is inverted: word 32767 sets -5 V.
            level_ = -word(1) / 6553.4;
            waveform_ = -1;
            record_.Value("output", DeviceRecord::What::Output, nowUs, level_, "V");
            break;
        case 0x0E:
            waveAmplitude_ = word(1) / 819.0;
            record_.Value("amplitude", DeviceRecord::What::Output, nowUs, waveAmplitude_, "V");
            break;
        case 0x0D:
            CarryPhase(nowUs);
            // Sent in thousandths of a hertz: 50000 is 50 Hz.
            waveHz_ = double(uint32_t(b[1]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 8 | b[4]) / 1000.0;
            record_.Value("frequency", DeviceRecord::What::Output, nowUs, waveHz_, "Hz");
            break;
        case 0x0F:
            waveform_ = b[1] & 7;
            phase_ = 0;
            phaseUs_ = nowUs;
            record_.Value("waveform", DeviceRecord::What::Output, nowUs, b[1], "number");
            break;
        case 0x10:
            // Ending the waveform brings back level_, the last fixed voltage.
            waveform_ = -1;
            record_.Event("output", DeviceRecord::What::Stop, nowUs);
            break;
        default: break;
    }
    char line[48];
    // Logged after the switch, so commands without a case appear too.
    std::snprintf(line, sizeof line, "%02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    outputLog_.push_back(line);
}

}  // namespace devicesim
