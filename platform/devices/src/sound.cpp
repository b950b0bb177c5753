// The device-independent half of sound in/out: handles, buffer queues, and the delivery thread that
// hands buffers back in queue order.
#include "platform/devices/sound.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform::devices {

// Runs wave input and output streams on top of an interchangeable back end, and converts between
// standard PCM formats and their flag bits. Opening checks the format, asks the back end for a
// StreamIo and registers the stream in a handle map, which later calls go through. Prepared
// headers wait in a per-stream queue that the back end fills or drains through the StreamSink
// methods. Finished headers become messages, and the stream's own thread passes them to the
// callback outside the stream lock. Closing is refused while headers are queued, so a caller first
// lets them finish or resets the stream.
WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = f.blockAlign * rate;
    f.cbSize = 0;
    return f;
}

// The bit number is rate index times 4, plus 2 for 16 bits, plus 1 for stereo: 44100 Hz, 16 bits,
// stereo gives 8 + 2 + 1 = 11, so 0x800. Anything outside these twelve combinations gives 0.
uint32_t StandardFormatFlag(const WaveFormat& f) {
    int rateIndex = f.samplesPerSec == 11025 ? 0 : f.samplesPerSec == 22050 ? 1 : f.samplesPerSec == 44100 ? 2 : -1;
    if (rateIndex < 0 || (f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return 0;
    int bit = rateIndex * 4 + (f.bitsPerSample == 16 ? 2 : 0) + (f.channels == 2 ? 1 : 0);
    return 1u << bit;
}

// The inverse of StandardFormatFlag for exactly one bit. Bit 6 gives 6 / 4 = 1, so 22050 Hz, with
// the 2 set for 16 bits and the 1 clear for mono. Zero, a mask of several bits or a higher bit
// returns false and leaves out untouched.
bool StandardFormat(uint32_t flag, WaveFormat* out) {
    for (int bit = 0; bit < 12; ++bit) {
        if (flag != (1u << bit)) continue;
        static constexpr uint32_t kRates[3] = {11025, 22050, 44100};
        *out = MakePcmFormat(kRates[bit / 4], (bit & 1) ? 2 : 1, (bit & 2) ? 16 : 8);
        return true;
    }
    return false;
}

namespace {

// A PCM record whose own fields disagree is refused before any device sees it.
bool ValidPcm(const WaveFormat& f) {
    if (f.formatTag != WAVE_FORMAT_PCM) return false;
    if (f.channels < 1 || f.channels > 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < 1000 || f.samplesPerSec > 192000) return false;
    // Stereo at 16 bits must say 2 * 16 / 8 = 4. Having passed this, blockAlign is at least 1,
    // which PushCaptured relies on when it takes remainders by it.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    if (f.avgBytesPerSec != uint32_t(f.blockAlign) * f.samplesPerSec) return false;
    return true;
}

// Covers choosing and building the back end, not the calls later made on it.
std::mutex gBackendMutex;
// Not owned: whoever installs a back end keeps it alive while it is in use.
SoundBackend* gInstalled = nullptr;
std::unique_ptr<SoundBackend> gDefault;

}  // namespace

// An installed back end wins. Otherwise the default is built on first need and kept, so the
// environment variable is read only at that moment and later changes to it have no effect.
SoundBackend& soundBackend() {
    std::lock_guard<std::mutex> lock(gBackendMutex);
    if (gInstalled) return *gInstalled;
    if (!gDefault) {
        const char* v = std::getenv("VX_SOUND");
        if (v && std::strcmp(v, "sim") == 0) {
            auto sim = std::make_unique<SimulatedSound>();
            sim->PlayKnownTone();
            sim->StartPumpThread();
            gDefault = std::move(sim);
        } else {
            gDefault = MakeAlsaBackend();
        }
    }
    return *gDefault;
}

// Null goes back to the default back end. Streams already open keep the StreamIo they were opened
// with.
void SetSoundBackend(SoundBackend* backend) {
    std::lock_guard<std::mutex> lock(gBackendMutex);
    gInstalled = backend;
}

// One open device.
class WaveStream : public StreamSink {
public:
    WaveStream(bool capture, const WaveFormat& format, WaveCallback cb)
        : capture_(capture), format_(format), callback_(std::move(cb)) {}

    // Destroying a std::thread that is still joinable terminates the process, hence the detach.
    ~WaveStream() override {
        if (deliverer_.joinable()) deliverer_.detach();  // only on the delivery thread itself
    }

    // The thread holds its own shared_ptr to the stream, so the object outlives the handle's
    // removal from the map until DeliveryLoop returns.
    void Launch(std::shared_ptr<WaveStream> self) {
        Post(capture_ ? MM_WIM_OPEN : MM_WOM_OPEN, nullptr);
        deliverer_ = std::thread([self] { self->DeliveryLoop(); });
    }

    bool Capture() const { return capture_; }

    MMRESULT Prepare(WaveHeader* h) {
        if (!h || !h->data || h->bufferLength == 0) return MMSYSERR_INVALPARAM;
        std::lock_guard<std::mutex> lock(m_);
        // A queued header belongs to the stream until it is finished, so its flags may not be
        // changed from here.
        if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        h->flags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Unprepare(WaveHeader* h) {
        if (!h) return MMSYSERR_INVALPARAM;
        std::lock_guard<std::mutex> lock(m_);
        if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        h->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    // Queues a prepared header for the back end. The header and its data are not copied, so both
    // must stay valid until WHDR_DONE is set.
    MMRESULT Add(WaveHeader* h) {
        if (!h || !h->data) return MMSYSERR_INVALPARAM;
        std::lock_guard<std::mutex> lock(m_);
        if (ending_) return MMSYSERR_INVALHANDLE;
        if (!(h->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        // At least one whole frame must fit, since capture stores whole frames only.
        if (h->bufferLength < format_.blockAlign) return MMSYSERR_INVALPARAM;
        h->flags = (h->flags & ~WHDR_DONE) | WHDR_INQUEUE;
        h->next = nullptr;
        if (capture_) h->bytesRecorded = 0;
        queue_.push_back(h);
        // playOffset_ counts into the front buffer, so a buffer that lands in an empty queue
        // starts from its first byte.
        if (!capture_ && queue_.size() == 1) playOffset_ = 0;
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Leaves the queue and playOffset_ alone, so paused playback resumes in the middle of a buffer
    // where it stopped.
    void SetRunning(bool on) {
        std::lock_guard<std::mutex> lock(m_);
        running_ = on;
        cv_.notify_all();
    }

    // Only a front buffer that already holds data goes back. With 1000 bytes in the first of two
    // buffers, the first is returned with bytesRecorded 1000 and the second stays queued for the
    // next start.
    MMRESULT StopCapture() {
        std::lock_guard<std::mutex> lock(m_);
        running_ = false;
        if (!queue_.empty() && queue_.front()->bytesRecorded > 0) {
            WaveHeader* h = queue_.front();
            queue_.pop_front();
            Finish(h);
        }
        return MMSYSERR_NOERROR;
    }

    // Hands back every queued buffer in order, whether or not it was filled or played. Capture
    // also stops; playback keeps its running state.
    MMRESULT Reset() {
        std::lock_guard<std::mutex> lock(m_);
        if (capture_) running_ = false;
        while (!queue_.empty()) {
            WaveHeader* h = queue_.front();
            queue_.pop_front();
            Finish(h);
        }
        playOffset_ = 0;
        return MMSYSERR_NOERROR;
    }

    // Refused while buffers are queued; once accepted no buffer can be queued any more, so none is left
    // behind by a callback racing the close.
    MMRESULT BeginClose() {
        std::lock_guard<std::mutex> lock(m_);
        // Only the first close gets past this, so Shutdown runs once per stream.
        if (ending_) return MMSYSERR_INVALHANDLE;
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
        ending_ = true;  // also wakes a back-end thread waiting for work, so it ends at once
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Ends the stream: the back end first (no more data), then the close message, then the thread.
    // On the delivery thread itself (a callback closing its own device) the thread is let go instead of
    // joined; it delivers what is pending and the close message, then ends.
    void Shutdown() {
        {
            // Taken under ioMutex_ and not m_: the back end's thread may be inside PushCaptured or
            // PullPlayback, which need m_, and holding it here could deadlock if the teardown
            // waits for that thread.
            std::lock_guard<std::mutex> lock(ioMutex_);
            io_.reset();
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            // Goes in behind the buffers already waiting for delivery, so the callback sees those
            // first.
            Post(capture_ ? MM_WIM_CLOSE : MM_WOM_CLOSE, nullptr);
            closing_ = true;
            cv_.notify_all();
        }
        if (std::this_thread::get_id() == deliverer_.get_id())
            deliverer_.detach();
        else if (deliverer_.joinable())
            deliverer_.join();
    }

    void SetIo(std::unique_ptr<StreamIo> io) {
        std::lock_guard<std::mutex> lock(ioMutex_);
        io_ = std::move(io);
    }
    // Does nothing once Shutdown has dropped the back end, which a call racing a close can meet.
    void IoStart() {
        std::lock_guard<std::mutex> lock(ioMutex_);
        if (io_) io_->Start();
    }
    void IoStop() {
        std::lock_guard<std::mutex> lock(ioMutex_);
        if (io_) io_->Stop();
    }

    // Copies captured bytes into the queued buffers and returns how many were taken, which is less
    // than count when the buffers run out. With 4-byte frames, 12 bytes and a 10-byte front
    // buffer, 8 go into the first buffer, which is finished with 2 bytes unused, and 4 into the
    // next.
    size_t PushCaptured(const uint8_t* bytes, size_t count) override {
        std::lock_guard<std::mutex> lock(m_);
        if (!capture_ || !running_) return 0;
        size_t frame = format_.blockAlign;
        // A trailing part of a frame is not taken, and the return value shows it.
        count -= count % frame;
        size_t stored = 0;
        while (stored < count && !queue_.empty()) {
            WaveHeader* h = queue_.front();
            size_t room = h->bufferLength - h->bytesRecorded;
            room -= room % frame;
            size_t n = std::min(room, count - stored);
            std::memcpy(h->data + h->bytesRecorded, bytes + stored, n);
            h->bytesRecorded += static_cast<uint32_t>(n);
            stored += n;
            size_t left = h->bufferLength - h->bytesRecorded;
            // Less than a frame of room counts as full; otherwise room would round down to 0 and
            // the loop would never advance.
            if (left < frame) {
                queue_.pop_front();
                Finish(h);
            }
        }
        return stored;
    }

    // Fills the request across buffer borders. With two 1000-byte buffers and a request for 1500,
    // the first is finished and playOffset_ stands at 500 in the second. A short return means the
    // queue ran dry; 0 also means paused.
    size_t PullPlayback(uint8_t* bytes, size_t count) override {
        std::lock_guard<std::mutex> lock(m_);
        if (capture_ || !running_) return 0;
        size_t taken = 0;
        while (taken < count && !queue_.empty()) {
            WaveHeader* h = queue_.front();
            size_t n = std::min<size_t>(h->bufferLength - playOffset_, count - taken);
            std::memcpy(bytes + taken, h->data + playOffset_, n);
            playOffset_ += n;
            taken += n;
            if (playOffset_ >= h->bufferLength) {
                queue_.pop_front();
                // The offset must restart together with the pop, as it now refers to the next
                // buffer.
                playOffset_ = 0;
                Finish(h);
            }
        }
        return taken;
    }

    // Returns on work, on close or on time-out without saying which, so the caller finds out by
    // its next push or pull. The predicate matters because deliveries signal the same condition
    // variable.
    void WaitForWork(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return ending_ || (running_ && !queue_.empty()); });
    }

private:
    // Caller holds m_.
    void Finish(WaveHeader* h) {
        // The header is released before its message is delivered, so the callback can queue the
        // same buffer again at once.
        h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
        Post(capture_ ? MM_WIM_DATA : MM_WOM_DONE, h);
    }
    void Post(uint32_t msg, WaveHeader* h) {
        deliveries_.emplace_back(msg, h);
        cv_.notify_all();
    }

    // Takes messages one at a time in the order they were posted, which makes callbacks on one
    // stream strictly sequential.
    void DeliveryLoop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return !deliveries_.empty() || closing_; });
            // Reached empty only when closing_ is set; pending messages are delivered before the
            // thread ends.
            if (deliveries_.empty()) break;
            auto [msg, h] = deliveries_.front();
            deliveries_.pop_front();
            // The callback runs without m_, so it may call back into the stream, for example to
            // add a buffer or reset.
            lock.unlock();
            if (callback_) callback_(msg, h);
            lock.lock();
            // Nothing follows the close message.
            if (msg == MM_WIM_CLOSE || msg == MM_WOM_CLOSE) break;
        }
    }

    const bool capture_;
    const WaveFormat format_;
    WaveCallback callback_;
    // Guards the two queues, playOffset_, the three state flags and the header fields the stream
    // changes.
    std::mutex m_;
    std::condition_variable cv_;
    // Headers owned by the caller; the front one is being filled or played.
    std::deque<WaveHeader*> queue_;
    std::deque<std::pair<uint32_t, WaveHeader*>> deliveries_;
    size_t playOffset_ = 0;
    // Playback turns this on when opened, capture only when started.
    bool running_ = false;
    // Lets the delivery thread end once its queue is empty. ending_ comes earlier: it refuses new
    // buffers and releases WaitForWork.
    bool closing_ = false;
    bool ending_ = false;
    std::thread deliverer_;
    std::mutex ioMutex_;  // the back end may go (close) while another thread starts or stops it
    std::unique_ptr<StreamIo> io_;
};

namespace {

// Live handles; a call on a closed or foreign handle gets MMSYSERR_INVALHANDLE instead of a crash, and
// a call racing a close keeps the stream alive until it returns.
std::mutex gHandlesMutex;
// The handle is the stream's address, used as a key and compared without being dereferenced, so a
// stale one is simply not found.
std::map<WaveStream*, std::shared_ptr<WaveStream>> gHandles;

// An input handle passed to an output call, or the reverse, is treated as unknown.
std::shared_ptr<WaveStream> Lookup(WaveStream* h, bool capture) {
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    auto it = gHandles.find(h);
    if (it == gHandles.end() || it->second->Capture() != capture) return nullptr;
    return it->second;
}

MMRESULT GetCaps(bool capture, uint32_t id, char16_t* name, uint32_t* formats, uint16_t* channels) {
    auto devices = soundBackend().Devices(capture);
    if (id >= devices.size()) return MMSYSERR_BADDEVICEID;
    const auto& d = devices[id];
    // name must have room for 32 characters: up to 31 of the device name and the terminator.
    size_t n = std::min<size_t>(d.name.size(), 31);
    std::copy_n(d.name.data(), n, name);
    name[n] = 0;
    *formats = d.formats;
    *channels = d.channels;
    return MMSYSERR_NOERROR;
}

MMRESULT OpenStream(bool capture, HWAVEIN* handle, uint32_t id, const WaveFormat* format, WaveCallback cb,
                    uint32_t flags) {
    // A failed open leaves no stale handle behind.
    if (handle && !(flags & WAVE_FORMAT_QUERY)) *handle = nullptr;
    if (!format) return MMSYSERR_INVALPARAM;
    if (flags & ~WAVE_FORMAT_QUERY) return MMSYSERR_INVALFLAG;
    SoundBackend& backend = soundBackend();
    if (id >= backend.Devices(capture).size()) return MMSYSERR_BADDEVICEID;
    if (!ValidPcm(*format)) return WAVERR_BADFORMAT;
    // A query stops here: no stream is made, and handle may be null.
    if (flags & WAVE_FORMAT_QUERY) return backend.Query(capture, id, *format);
    if (!handle) return MMSYSERR_INVALPARAM;
    auto stream = std::make_shared<WaveStream>(capture, *format, std::move(cb));
    std::unique_ptr<StreamIo> io;
    // The back end gets a plain pointer to the sink, which is why Shutdown destroys the StreamIo
    // while the stream is still alive. If this fails, no thread has started and the stream is
    // dropped on return.
    MMRESULT r = backend.Open(capture, id, *format, stream.get(), &io);
    if (r != MMSYSERR_NOERROR) return r;
    stream->SetIo(std::move(io));
    // Output plays as soon as a buffer is written; input waits for WaveInStart.
    if (!capture) {
        stream->SetRunning(true);
        stream->IoStart();
    }
    {
        // Registered before the thread starts, so the open message may already use the handle.
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        gHandles[stream.get()] = stream;
        *handle = stream.get();
    }
    stream->Launch(stream);
    return MMSYSERR_NOERROR;
}

MMRESULT CloseStream(bool capture, WaveStream* h) {
    auto s = Lookup(h, capture);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = s->BeginClose(); r != MMSYSERR_NOERROR) return r;
    {
        // Removed before Shutdown, so a call made from the close callback already finds the handle
        // invalid. The local shared_ptr keeps the stream alive meanwhile.
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        gHandles.erase(h);
    }
    s->Shutdown();
    return MMSYSERR_NOERROR;
}

// size counts characters including the terminator. A longer text is cut, so size 1 gives an empty
// string; an unknown code leaves the buffer untouched.
MMRESULT ErrorText(MMRESULT code, char16_t* text, uint32_t size) {
    if (!text || size == 0) return MMSYSERR_INVALPARAM;
    const char* s = nullptr;
    switch (code) {
        case MMSYSERR_NOERROR: s = "The command completed successfully."; break;
        case MMSYSERR_ERROR: s = "Undefined external error."; break;
        case MMSYSERR_BADDEVICEID: s = "A device ID has been used that is out of range for your system."; break;
        case MMSYSERR_NOTENABLED: s = "The driver was not enabled."; break;
        case MMSYSERR_ALLOCATED: s = "The specified device is already in use."; break;
        case MMSYSERR_INVALHANDLE: s = "The specified device handle is invalid."; break;
        case MMSYSERR_NODRIVER: s = "There is no driver installed on your system."; break;
        case MMSYSERR_NOMEM: s = "There is not enough memory available for this task."; break;
        case MMSYSERR_NOTSUPPORTED: s = "This function is not supported."; break;
        case MMSYSERR_INVALFLAG: s = "An invalid flag was passed to a system function."; break;
        case MMSYSERR_INVALPARAM: s = "An invalid parameter was passed to a system function."; break;
        case WAVERR_BADFORMAT: s = "The specified format is not supported or cannot be translated."; break;
        case WAVERR_STILLPLAYING: s = "Cannot perform this operation while media data is still playing."; break;
        case WAVERR_UNPREPARED: s = "The wave header was not prepared."; break;
        default: return MMSYSERR_BADERRNUM;
    }
    size_t n = std::min<size_t>(std::strlen(s), size - 1);
    // The texts are plain ASCII, so widening each char gives correct UTF-16.
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(s[i]);
    text[n] = 0;
    return MMSYSERR_NOERROR;
}

}  // namespace

uint32_t WaveInGetNumDevs() { return static_cast<uint32_t>(soundBackend().Devices(true).size()); }
uint32_t WaveOutGetNumDevs() { return static_cast<uint32_t>(soundBackend().Devices(false).size()); }

MMRESULT WaveInGetDevCaps(uint32_t id, WaveInCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    *caps = WaveInCaps{};
    return GetCaps(true, id, caps->productName, &caps->formats, &caps->channels);
}
MMRESULT WaveOutGetDevCaps(uint32_t id, WaveOutCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    *caps = WaveOutCaps{};
    return GetCaps(false, id, caps->productName, &caps->formats, &caps->channels);
}

MMRESULT WaveInOpen(HWAVEIN* h, uint32_t id, const WaveFormat* f, WaveCallback cb, uint32_t flags) {
    return OpenStream(true, h, id, f, std::move(cb), flags);
}
MMRESULT WaveOutOpen(HWAVEOUT* h, uint32_t id, const WaveFormat* f, WaveCallback cb, uint32_t flags) {
    return OpenStream(false, h, id, f, std::move(cb), flags);
}

// Declares s in the calling function and returns from that function when the handle is not found.
// s then holds the stream until the function ends.
#define VX_WITH(cap, h)      \
    auto s = Lookup(h, cap); \
    if (!s) return MMSYSERR_INVALHANDLE

MMRESULT WaveInPrepareHeader(HWAVEIN h, WaveHeader* hdr) {
    VX_WITH(true, h);
    return s->Prepare(hdr);
}
MMRESULT WaveInUnprepareHeader(HWAVEIN h, WaveHeader* hdr) {
    VX_WITH(true, h);
    return s->Unprepare(hdr);
}
MMRESULT WaveInAddBuffer(HWAVEIN h, WaveHeader* hdr) {
    VX_WITH(true, h);
    return s->Add(hdr);
}
MMRESULT WaveInStart(HWAVEIN h) {
    VX_WITH(true, h);
    // Set before the back end starts, because PushCaptured drops data that arrives while the
    // stream is not running.
    s->SetRunning(true);
    s->IoStart();
    return MMSYSERR_NOERROR;
}
MMRESULT WaveInStop(HWAVEIN h) {
    VX_WITH(true, h);
    // The back end stops first, then the partly filled buffer is handed back.
    s->IoStop();
    return s->StopCapture();
}
MMRESULT WaveInReset(HWAVEIN h) {
    VX_WITH(true, h);
    s->IoStop();
    return s->Reset();
}
MMRESULT WaveInClose(HWAVEIN h) { return CloseStream(true, h); }

MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* hdr) {
    VX_WITH(false, h);
    return s->Prepare(hdr);
}
MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* hdr) {
    VX_WITH(false, h);
    return s->Unprepare(hdr);
}
MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* hdr) {
    VX_WITH(false, h);
    return s->Add(hdr);
}
MMRESULT WaveOutPause(HWAVEOUT h) {
    VX_WITH(false, h);
    // The back end is not stopped; PullPlayback just gives it nothing until the restart.
    s->SetRunning(false);
    return MMSYSERR_NOERROR;
}
MMRESULT WaveOutRestart(HWAVEOUT h) {
    VX_WITH(false, h);
    s->SetRunning(true);
    return MMSYSERR_NOERROR;
}
MMRESULT WaveOutReset(HWAVEOUT h) {
    VX_WITH(false, h);
    return s->Reset();
}
MMRESULT WaveOutClose(HWAVEOUT h) { return CloseStream(false, h); }

#undef VX_WITH

MMRESULT WaveInGetErrorText(MMRESULT code, char16_t* text, uint32_t size) { return ErrorText(code, text, size); }
MMRESULT WaveOutGetErrorText(MMRESULT code, char16_t* text, uint32_t size) { return ErrorText(code, text, size); }

}  // namespace platform::devices
