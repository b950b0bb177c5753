// The simulated sound device: capture plays a signal function, playback records what it is given.
// Time moves only when the owner says so (Advance or Pump), so tests are exact and never sleep.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <map>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/devices/sound.h"

namespace platform::devices {

namespace {
class SimStream;
}

// Held by shared_ptr in the SimulatedSound and in each stream, so a stream can still lock and
// unregister after the SimulatedSound is gone. The mutex also guards the streams' running flag,
// position and clock fields.
struct SimulatedSound::State {
    std::mutex m;
    std::vector<SoundDeviceInfo> inputs{{u"Simulated Sound Input", 0xFFF, 2}};
    std::vector<SoundDeviceInfo> outputs{{u"Simulated Sound Output", 0xFFF, 2}};
    Signal signal;
    double toneHz = 0, toneLevel = 0;
    // Plain pointers, valid under the lock because a stream enters itself on construction and
    // leaves on destruction.
    std::set<SimStream*> streams;
    // Bytes by output device id. Streams on the same device append to one record, and it stays
    // after they close.
    std::map<uint32_t, std::vector<uint8_t>> played;
};

namespace {

// Moves audio when Advance or Pump calls in: capture makes samples and pushes them to the sink,
// playback pulls from the sink and records. The sink is called with the state's mutex held, so it
// must not call Start, Stop or the SimulatedSound from there, nor destroy a stream; the mutex is
// not recursive.
class SimStream : public StreamIo {
public:
    SimStream(std::shared_ptr<SimulatedSound::State> st, bool capture, uint32_t device, const WaveFormat& f,
              StreamSink* sink)
        : state(std::move(st)), capture(capture), device(device), format(f), sink(sink) {
        lastTick = platform::TickCount();
        std::lock_guard<std::mutex> lock(state->m);
        state->streams.insert(this);
    }
    ~SimStream() override {
        // Waits for an Advance or Pump in progress, which may be using this stream.
        std::lock_guard<std::mutex> lock(state->m);
        state->streams.erase(this);
    }
    void Start() override {
        std::lock_guard<std::mutex> lock(state->m);
        // A second Start changes nothing; resetting lastTick would lose the time since the last
        // Pump. The position is kept, so after a Stop the signal goes on where it left off.
        if (!running) {
            running = true;
            lastTick = platform::TickCount();
            tickRemainder = 0;
        }
    }
    void Stop() override {
        std::lock_guard<std::mutex> lock(state->m);
        running = false;
    }

    // Caller holds state->m.
    void Run(uint64_t frames) {
        if (!running || frames == 0) return;
        const size_t frameBytes = format.blockAlign;
        std::vector<uint8_t> buf;
        // Bounds the buffer and each sink call: 10000 frames go as 4096, 4096 and 1808.
        const uint64_t chunk = 4096;
        while (frames > 0) {
            uint64_t n = std::min(frames, chunk);
            frames -= n;
            buf.resize(n * frameBytes);
            if (capture) {
                uint8_t* p = buf.data();
                for (uint64_t i = 0; i < n; ++i, ++position) {
                    const int32_t tone = Tone(position);
                    for (uint32_t c = 0; c < format.channels; ++c) {
                        // A set signal takes precedence over the tone. It is asked once per
                        // channel with the same position and returns a raw sample value, clamped
                        // below to the format's range.
                        int32_t v = state->signal ? state->signal(position, c) : tone;
                        if (format.bitsPerSample == 8) {
                            *p++ = static_cast<uint8_t>(std::clamp(v, 0, 255));
                        } else {
                            // Low byte first, as 16-bit PCM in wave buffers has it: -2 is 0xFFFE
                            // and is stored as FE FF.
                            auto u = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
                            *p++ = static_cast<uint8_t>(u & 0xFF);
                            *p++ = static_cast<uint8_t>(u >> 8);
                        }
                    }
                }
                sink->PushCaptured(buf.data(), buf.size());
            } else {
                // A short pull is recorded at its real length; no silence is added for the missing
                // bytes.
                size_t got = sink->PullPlayback(buf.data(), buf.size());
                auto& out = state->played[device];
                out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
            }
        }
    }

    // The tone's raw value at a frame (the silence of the format without one). Caller holds state->m.
    int32_t Tone(uint64_t frame) const {
        const bool eight = format.bitsPerSample == 8;
        // 8-bit samples are unsigned with their middle at 128, so silence is 128 there and 0 in
        // 16-bit.
        if (state->toneHz <= 0 || format.samplesPerSec == 0) return eight ? 128 : 0;
        // The phase comes from the frame number, so chunk borders leave no jump. For 1000 Hz at
        // 8000 frames per second and level 1, frame 2 is the peak: 255 in 8-bit, 32767 in 16-bit.
        const double v =
            state->toneLevel * std::sin(2 * M_PI * state->toneHz * double(frame) / double(format.samplesPerSec));
        return eight ? 128 + int32_t(std::lround(v * 127)) : int32_t(std::lround(v * 32767));
    }

    // Caller holds state->m. The remainder, in thousandths of a frame, carries over so that
    // rounding never adds up: at 11025 Hz three steps of 15 ms give 165, 165 and 166 frames, with
    // 125 left.
    void RunByClock() {
        uint32_t now = platform::TickCount();
        uint64_t ms = platform::TicksSince(lastTick, now);
        lastTick = now;
        tickRemainder += ms * format.samplesPerSec;
        uint64_t frames = tickRemainder / 1000;
        tickRemainder %= 1000;
        Run(frames);
    }

    std::shared_ptr<SimulatedSound::State> state;
    const bool capture;
    const uint32_t device;
    const WaveFormat format;
    StreamSink* const sink;
    bool running = false;
    uint64_t position = 0;  // frames of the signal captured so far
    uint32_t lastTick = 0;
    uint64_t tickRemainder = 0;
};

}  // namespace

// Has its own mutex, which guards quit, so that stopping the thread does not depend on the audio
// state's lock.
struct SimulatedSound::PumpThread {
    std::mutex m;
    std::condition_variable cv;
    bool quit = false;
    std::thread thread;
};

SimulatedSound::SimulatedSound() : state_(std::make_shared<State>()) {}

SimulatedSound::~SimulatedSound() {
    // The thread calls Pump on this object, so it must be joined before the members go away.
    if (pump_) {
        {
            std::lock_guard<std::mutex> lock(pump_->m);
            pump_->quit = true;
            pump_->cv.notify_all();
        }
        pump_->thread.join();
    }
}

void SimulatedSound::StartPumpThread(uint32_t periodMs) {
    // A later call has no effect, even with another period; the thread runs until the destructor.
    if (pump_) return;
    pump_ = std::make_unique<PumpThread>();
    pump_->thread = std::thread([this, p = pump_.get(), periodMs] {
        std::unique_lock<std::mutex> lock(p->m);
        // False means the period passed without quit, so it is time to pump; the predicate keeps
        // spurious wakeups from counting. A late wakeup loses no audio, since RunByClock measures
        // the time that really passed.
        while (!p->cv.wait_for(lock, std::chrono::milliseconds(periodMs), [p] { return p->quit; })) {
            // Unlocked during Pump so that the destructor can set quit without waiting for the
            // sinks.
            lock.unlock();
            Pump();
            lock.lock();
        }
    });
}

// Affects later Query and Open calls; streams already open keep running.
void SimulatedSound::SetDevices(bool capture, std::vector<SoundDeviceInfo> devices) {
    std::lock_guard<std::mutex> lock(state_->m);
    (capture ? state_->inputs : state_->outputs) = std::move(devices);
}

void SimulatedSound::SetSignal(Signal signal) {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->signal = std::move(signal);
}

void SimulatedSound::SetTone(double hz, double level) {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->toneHz = hz;
    state_->toneLevel = std::clamp(level, 0.0, 1.0);
}

// Gives each running stream the same number of frames whatever its sample rate. The clock fields
// stay untouched, so a later Pump still adds the time that passed.
void SimulatedSound::Advance(uint64_t frames) {
    std::lock_guard<std::mutex> lock(state_->m);
    for (SimStream* s : state_->streams) s->Run(frames);
}

void SimulatedSound::Pump() {
    std::lock_guard<std::mutex> lock(state_->m);
    for (SimStream* s : state_->streams) {
        if (s->running)
            s->RunByClock();
        else
            s->lastTick = platform::TickCount();
    }
}

std::vector<uint8_t> SimulatedSound::Played(uint32_t deviceId) {
    std::lock_guard<std::mutex> lock(state_->m);
    auto it = state_->played.find(deviceId);
    return it == state_->played.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<SoundDeviceInfo> SimulatedSound::Devices(bool capture) {
    std::lock_guard<std::mutex> lock(state_->m);
    return capture ? state_->inputs : state_->outputs;
}

MMRESULT SimulatedSound::Query(bool capture, uint32_t deviceId, const WaveFormat& format) {
    std::lock_guard<std::mutex> lock(state_->m);
    const auto& list = capture ? state_->inputs : state_->outputs;
    if (deviceId >= list.size()) return MMSYSERR_BADDEVICEID;
    // Zero stands for a format without a standard flag, which is refused on each device; otherwise
    // the device's own mask decides.
    uint32_t flag = StandardFormatFlag(format);
    if (flag == 0 || !(list[deviceId].formats & flag)) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

MMRESULT SimulatedSound::Open(bool capture, uint32_t deviceId, const WaveFormat& format, StreamSink* sink,
                              std::unique_ptr<StreamIo>* io) {
    // Query releases the mutex before returning, which matters because the SimStream constructor
    // locks it again.
    MMRESULT r = Query(capture, deviceId, format);
    if (r != MMSYSERR_NOERROR) return r;
    *io = std::make_unique<SimStream>(state_, capture, deviceId, format, sink);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::devices
