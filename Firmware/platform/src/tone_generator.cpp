// Tone synthesis and the two buffers going round through the device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fw/platform/kernel.h"
#include "fw/platform/sound_output.h"
#include "platform/clock.h"

namespace fw {

ToneGenerator::ToneGenerator()
    : buffer1_(std::make_unique<char[]>(kBufferBytes)), buffer2_(std::make_unique<char[]>(kBufferBytes)) {
    for (Partial& p : partials_) p.increment = p.frequency * kTwoPi / kSampleRate;
}

ToneGenerator::~ToneGenerator() {
    Play(false);
    if (playing_) ForceStop();
    Close();
    JoinThread();
}

bool ToneGenerator::SetFrequency(int channel, double hz) {
    if (BadChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(partialLock_);
    Partial& p = partials_[channel];
    p.frequency = std::clamp(hz, kLowestFrequency, kHighestFrequency);
    p.increment = p.frequency * kTwoPi / kSampleRate;
    p.phase = p.offset + partials_[0].phase;
    ++phaseSets_[channel];
    return true;
}

bool ToneGenerator::SetAmplitude(int channel, double value) {
    if (BadChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(partialLock_);
    partials_[channel].amplitude = std::clamp(value, kLowestAmplitude, kHighestAmplitude);
    return true;
}

bool ToneGenerator::SetPhase(int channel, double radians) {
    if (BadChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(partialLock_);
    Partial& p = partials_[channel];
    p.phase = partials_[0].phase - partials_[0].offset + radians;
    p.offset = radians;
    ++phaseSets_[channel];
    return true;
}

bool ToneGenerator::SetEnabled(int channel, bool on) {
    if (BadChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(partialLock_);
    partials_[channel].enabled = on;
    return true;
}

ToneGenerator::Partial ToneGenerator::GetPartial(int channel) const {
    if (BadChannel(channel)) return {};
    std::lock_guard<std::mutex> lock(partialLock_);
    return partials_[channel];
}

double ToneGenerator::ElapsedTime() const {
    std::lock_guard<std::mutex> lock(partialLock_);
    return elapsed_;
}

void ToneGenerator::Synthesize(char* buffer) {
    // One consistent copy of the settings per buffer: a change made meanwhile sounds from the next one.
    Partial p[kPartials];
    uint64_t sets[kPartials];
    double volume;
    {
        std::lock_guard<std::mutex> lock(partialLock_);
        std::copy(std::begin(partials_), std::end(partials_), p);
        std::copy(std::begin(phaseSets_), std::end(phaseSets_), sets);
        volume = volume_;
    }
    for (uint32_t i = 0; i < kBufferSamples; ++i) {
        int s = 0;
        for (Partial& q : p) {
            if (q.enabled) s += static_cast<int>(kPartialScale * volume * std::sin(q.phase) * q.amplitude);
            q.phase += q.increment;
            if (q.phase > kTwoPi) q.phase -= kTwoPi;
        }
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(s));
        buffer[2 * i] = static_cast<char>(v & 0xFF);
        buffer[2 * i + 1] = static_cast<char>(v >> 8);
    }
    std::lock_guard<std::mutex> lock(partialLock_);
    for (int c = 0; c < kPartials; ++c)
        if (phaseSets_[c] == sets[c]) partials_[c].phase = p[c].phase;  // a setter's new phase stands
    elapsed_ += kBufferSamples * kSamplePeriod;
}

void ToneGenerator::Play(bool on) {
    if (on == playing_.load() || (on && IsOpen())) return;
    {
        std::lock_guard<std::mutex> lock(partialLock_);
        elapsed_ = 0;
        for (int c = 0; c < kPartials; ++c) {
            partials_[c].phase = partials_[c].offset;
            ++phaseSets_[c];
        }
    }
    if (on) {
        refill_.store(true);
        playing_.store(true);
        if (!Open()) {
            playing_.store(false);
            return;
        }
        Prime();
        return;
    }
    refill_.store(false);
    const uint32_t start = platform::TickCount();
    for (uint32_t waited = 0; playing_.load() && waited < kStopLimitMs; waited += kStopStepMs) {
        if (platform::TicksSince(start, platform::TickCount()) >= kStopLimitMs) break;
        SleepMs(kStopStepMs);
    }
    // A device that keeps its buffers is made to give them back, so none is in flight afterwards.
    if (playing_.load()) ForceStop();
}

void ToneGenerator::Prime() {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    header1_ = PrepareHeader(buffer1_.get(), kBufferBytes, this);
    header2_ = PrepareHeader(buffer2_.get(), kBufferBytes, this);
    bool gone = false;
    for (WaveHeader* h : {header1_, header2_}) {
        if (!h) continue;
        Synthesize(h->data);
        if (!Write(h)) gone = Retire(h);  // the cycle of that buffer ends
    }
    if (!header1_ && !header2_) gone = true;
    if (gone) {
        playing_.store(false);
        Close();
    }
}

bool ToneGenerator::Retire(WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (IsOpen()) Unprepare(header);
    if (header == header1_) header1_ = nullptr;
    if (header == header2_) header2_ = nullptr;
    delete header;
    return !header1_ && !header2_;
}

void ToneGenerator::BufferDone(WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (header != header1_ && header != header2_) return;  // not one of this playing's buffers
    if (playing_.load() && refill_.load()) {
        Synthesize(header->data);
        if (Write(header)) return;
    }
    if (playing_.load()) {
        if (Retire(header)) {
            // Closed before it says it stopped: a start right after a stop must not find the device
            // still open and take the tone for already playing.
            Close();
            playing_.store(false);
        }
        return;
    }
    // Stopped while the device still held it: given back by the reset.
    if (header == header1_) header1_ = nullptr;
    if (header == header2_) header2_ = nullptr;
    Release(header);
}

void ToneGenerator::ForceStop() {
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock_);
        playing_.store(false);
        refill_.store(false);
        pendingRelease_ = (header1_ ? 1 : 0) + (header2_ ? 1 : 0);
        closing_ = pendingRelease_ > 0;
        Close();  // the buffers come back done before the close message, and the callback frees them
    }
    JoinThread();
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (HasThread()) return;  // a thread that never ended may still hold them: leave them
    // The thread has ended: whatever it did not see is ours to free.
    delete header1_;
    delete header2_;
    header1_ = header2_ = nullptr;
    pendingRelease_ = 0;
    closing_ = false;
}

}  // namespace fw
