// The wave-out device, its format and the callback thread.
#include <cstring>

#include "fw/platform/sound_output.h"

namespace fw {

namespace dev = platform::devices;

namespace {
// Plays buffers on a wave-out device and handles their completion on a thread of its own. The
// device's callback only posts messages to a queue; ThreadLoop takes them off and passes each
// finished header to the player that prepared it. Headers come from PrepareHeader, go out through
// Write and are freed by Release, and the first two need a successful Open. Close makes the close
// message arrive that ends the thread, and JoinThread collects it. A recursive lock guards the
// device and a separate one the last error.
constexpr uint32_t kThreadEndWaitMs = 5000;
constexpr uint32_t kErrorTextChars = 128;
}  // namespace

bool WaveOutPlayer::SetFormat(dev::WaveFormat* format, uint32_t flag) {
    *format = dev::WaveFormat{};
    format->formatTag = dev::WAVE_FORMAT_PCM;
    return dev::StandardFormat(flag, format);
}

WaveOutPlayer::WaveOutPlayer() {
    SetFormat(&format_, kPlayerFormat);
    deviceCount_ = int(dev::WaveOutGetNumDevs());
    capabilities_.resize(size_t(deviceCount_));
    bool found = false;
    for (int i = 0; i < deviceCount_; ++i) {
        const MMRESULT caps = dev::WaveOutGetDevCaps(uint32_t(i), &capabilities_[size_t(i)]);
        if (caps != dev::MMSYSERR_NOERROR) {
            RecordError(caps);
            continue;
        }
        // Goes on instead of leaving the loop, so the capabilities of the later devices are still
        // read; the first device that takes the format stays chosen.
        if (found) continue;
        // A query only asks whether the format is supported and opens nothing, so no handle is
        // needed.
        if (dev::WaveOutOpen(nullptr, uint32_t(i), &format_, nullptr, dev::WAVE_FORMAT_QUERY) ==
            dev::MMSYSERR_NOERROR) {
            deviceId_ = uint32_t(i);
            found = true;
        }
    }
}

WaveOutPlayer::~WaveOutPlayer() {
    Close();
    JoinThread();
    // A thread that never saw its close message cannot be joined without bound; it is let go.
    if (thread_) (void)thread_.release();
}

// The stored id is the empty one before the thread runs and after it is joined, and that equals no
// running thread's id.
bool WaveOutPlayer::OnCallbackThread() const { return threadId_.load() == std::this_thread::get_id(); }

// The result is false in every case, so callers can return it directly as their own failure.
bool WaveOutPlayer::RecordError(MMRESULT result) {
    char16_t text[kErrorTextChars] = {};
    if (dev::WaveOutGetErrorText(result, text, kErrorTextChars) != dev::MMSYSERR_NOERROR) text[0] = 0;
    std::lock_guard<std::mutex> lock(errorLock_);
    lastError_ = result;
    errorText_ = text;
    errorCount_.fetch_add(1);
    return false;
}

WaveOutPlayer::MMRESULT WaveOutPlayer::LastError() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return lastError_;
}

WString WaveOutPlayer::ErrorText() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return errorText_;
}

void WaveOutPlayer::ThreadLoop(const std::shared_ptr<platform::ThreadMessageQueue>& queue) {
    threadId_.store(std::this_thread::get_id());
    platform::ThreadMessage m;
    while (queue->Get(&m)) {
        if (m.message == kCloseMessage) break;
        if (m.message != kDoneMessage || !m.first) continue;
        // The header carries its owner in the user field, set by PrepareHeader. BufferDone may
        // free the header, so nothing after that call may touch it.
        auto* header = reinterpret_cast<WaveHeader*>(m.first);
        reinterpret_cast<WaveOutPlayer*>(header->user)->BufferDone(header);
        buffersDone_.fetch_add(1);
    }
    ThreadEnding();
    threadRunning_.store(false);
}

void WaveOutPlayer::JoinThread() {
    // A thread cannot join itself, so a call made from a callback returns at once.
    if (OnCallbackThread() || !thread_) return;
    // Without a close message on its way, the wait below would run to its full 5000 ms.
    if (!threadToldToEnd_) Close();
    // The thread ends at its close message; a thread that never gets one is left to the process's end
    // rather than waited for without bound.
    if (!thread_->Join(kThreadEndWaitMs)) return;
    thread_.reset();
    // Systems reuse thread ids; a stale one could make an unrelated thread pass for the callback
    // thread.
    threadId_.store(std::thread::id{});
}

bool WaveOutPlayer::Open() {
    if (deviceCount_ <= 0) return false;
    std::unique_lock<std::recursive_mutex> lock(deviceLock_);
    // The thread of the last open ends at its close message; it is joined outside the lock, which its
    // last callbacks may still need (a close made on it may have been under way a moment ago).
    for (int attempt = 0; attempt < 2 && thread_ && threadToldToEnd_; ++attempt) {
        // While the lock is free another thread may open or close the player, so the loop tests
        // its conditions afresh after taking it again.
        lock.unlock();
        JoinThread();
        lock.lock();
    }
    if (open_) return true;
    if (thread_ && threadToldToEnd_) return false;  // still ending
    // A thread left running by an open that failed at the device is used again, together with its
    // queue.
    if (!thread_) {
        queue_ = std::make_shared<platform::ThreadMessageQueue>();
        thread_ = std::make_unique<platform::Thread>();
        threadToldToEnd_ = false;
        // Set before the start, as a thread that ends quickly would otherwise have its false
        // overwritten.
        threadRunning_.store(true);
        auto queue = queue_;
        if (!thread_->Start([this, queue] { ThreadLoop(queue); })) {
            threadRunning_.store(false);
            thread_.reset();
            return false;
        }
    }
    auto queue = queue_;
    const MMRESULT r = dev::WaveOutOpen(
        &handle_, deviceId_, &format_,
        [queue](uint32_t message, WaveHeader* header) {
            // Nothing but posting happens here: calling wave-out functions from inside a device
            // callback can deadlock.
            if (message == kDoneMessage || message == kCloseMessage)
                queue->Post(message, reinterpret_cast<uintptr_t>(header));
        },
        0);
    if (r != dev::MMSYSERR_NOERROR) {
        handle_ = nullptr;
        return RecordError(r);
    }
    open_.store(true);
    return true;
}

// Calling it again does nothing more, since the player is then no longer open and the thread has
// been told to end.
void WaveOutPlayer::Close() {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (open_) {
        // A device refuses to close while buffers are queued. The reset hands them back as done
        // first.
        MMRESULT r = dev::WaveOutReset(handle_);
        if (r != dev::MMSYSERR_NOERROR) RecordError(r);
        r = dev::WaveOutClose(handle_);  // the device sends the close message, which ends the thread
        if (r != dev::MMSYSERR_NOERROR) {
            RecordError(r);
            // A failed close sends no message, so it is posted by hand to let the thread end.
            if (queue_) queue_->Post(kCloseMessage);
        }
        threadToldToEnd_ = true;
    } else if (thread_ && !threadToldToEnd_ && queue_) {
        // The thread was started but the device never opened, so no device will send the message.
        queue_->Post(kCloseMessage);
        threadToldToEnd_ = true;
    }
    handle_ = nullptr;
    open_.store(false);
}

// The header points at the caller's buffer without copying it, so the buffer must outlive
// playback. The caller passes the header to Release in the end; null means nothing was allocated.
WaveOutPlayer::WaveHeader* WaveOutPlayer::PrepareHeader(char* buffer, uint32_t length, WaveOutPlayer* owner) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    auto* header = new WaveHeader;
    header->data = buffer;
    header->bufferLength = length;
    header->user = reinterpret_cast<uintptr_t>(owner);
    const MMRESULT r = open_ ? dev::WaveOutPrepareHeader(handle_, header) : dev::MMSYSERR_INVALHANDLE;
    if (r != dev::MMSYSERR_NOERROR) {
        delete header;
        RecordError(r);
        return nullptr;
    }
    return header;
}

bool WaveOutPlayer::Write(WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    const MMRESULT r = open_ ? dev::WaveOutWrite(handle_, header) : dev::MMSYSERR_INVALHANDLE;
    return r == dev::MMSYSERR_NOERROR || RecordError(r);
}

bool WaveOutPlayer::Unprepare(WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    const MMRESULT r = open_ ? dev::WaveOutUnprepareHeader(handle_, header) : dev::MMSYSERR_INVALHANDLE;
    return r == dev::MMSYSERR_NOERROR || RecordError(r);
}

void WaveOutPlayer::Release(WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (open_) Unprepare(header);  // a closed device has forgotten its headers
    delete header;
    // Carries out a postponed close. With two releases pending and closing_ set, the first call
    // leaves 1 and the second reaches 0 and closes. Close takes the same lock again, which works
    // because it is recursive.
    if (pendingRelease_ > 0 && --pendingRelease_ == 0 && closing_) {
        closing_ = false;
        Close();
    }
}

}  // namespace fw
