// Device choice, the playback thread's message loop, opening and closing, and the buffer operations of
// the sound generator's output.
#include "WaveOutput.h"

#include <new>
#include <utility>

namespace dev = platform::devices;

WaveOutput::WaveOutput() {
    SetFormat(&format, kOutputFlag);
    FindDevice();
}

WaveOutput::~WaveOutput() {
    if (!Close()) {
        // The device would not close: end the loop anyway, the object is going.
        std::lock_guard<std::recursive_mutex> guard(deviceLock);
        if (thread.joinable()) queue->Post(kCloseMessage, 0, reinterpret_cast<uintptr_t>(this));
        ForgetThread();
    }
    JoinEndedThreads();
}

bool WaveOutput::SetFormat(dev::WaveFormat* out, uint32_t flag) {
    *out = dev::WaveFormat{};  // the PCM tag alone unless the flag is one of the twelve
    return dev::StandardFormat(flag, out);
}

void WaveOutput::FindDevice() {
    deviceCount = static_cast<int>(dev::WaveOutGetNumDevs());
    capabilities.assign(static_cast<size_t>(deviceCount), dev::WaveOutCaps{});
    for (int i = 0; i < deviceCount; ++i) {
        const auto id = static_cast<uint32_t>(i);
        if (dev::WaveOutGetDevCaps(id, &capabilities[static_cast<size_t>(i)]) != dev::MMSYSERR_NOERROR) continue;
        if (QueryFormat(format, id) == dev::MMSYSERR_NOERROR) {
            deviceId = id;
            break;
        }
    }
}

dev::MMRESULT WaveOutput::QueryFormat(const dev::WaveFormat& f, uint32_t id) {
    return dev::WaveOutOpen(nullptr, id, &f, nullptr, dev::WAVE_FORMAT_QUERY);
}

bool WaveOutput::OnPlaybackThread() const {
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    return thread.get_id() == std::this_thread::get_id();
}

void WaveOutput::JoinEndedThreads() {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::recursive_mutex> guard(deviceLock);
        for (auto it = endedThreads.begin(); it != endedThreads.end();) {
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
                continue;
            }
            ended.push_back(std::move(*it));
            it = endedThreads.erase(it);
        }
    }
    // Outside the lock: an ending thread may still hand back buffers, which takes it.
    for (auto& t : ended) t.join();
}

void WaveOutput::ThreadProc(std::shared_ptr<platform::ThreadMessageQueue> messages) {
    platform::ThreadMessage m;
    while (messages->Get(&m) && m.message != kCloseMessage) {
        if (m.message != kDoneMessage) continue;
        auto* header = reinterpret_cast<dev::WaveHeader*>(m.second);
        if (!header || !header->user) continue;
        reinterpret_cast<WaveOutput*>(header->user)->OnBufferDone(header);
    }
    threadRunning = false;
}

bool WaveOutput::Start(WaveOutput* owner) {
    (void)owner;  // the loop finds the owner of each buffer in its header
    if (deviceCount == 0) {
        // Said, not only refused: the display tells the user there is nothing to play on.
        ReportError(dev::MMSYSERR_NODRIVER);
        return false;
    }
    JoinEndedThreads();
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    if (!thread.joinable()) {
        queue = std::make_shared<platform::ThreadMessageQueue>();
        threadRunning = true;
        try {
            thread = std::thread([this, q = queue] { ThreadProc(q); });
        } catch (...) {
            threadRunning = false;
            return false;
        }
    }
    // The device's callback only posts to the thread's queue, which outlives either side.
    std::shared_ptr<platform::ThreadMessageQueue> q = queue;
    lastResult = dev::WaveOutOpen(&output, deviceId, &format, [q](uint32_t message, dev::WaveHeader* header) {
        q->Post(message, 0, reinterpret_cast<uintptr_t>(header));
    });
    if (lastResult != dev::MMSYSERR_NOERROR) {
        output = nullptr;
        ReportError(lastResult);
        return false;
    }
    open = true;
    return true;
}

bool WaveOutput::Close() {
    {
        std::lock_guard<std::recursive_mutex> guard(deviceLock);
        if (open) {
            dev::WaveOutReset(output);
            lastResult = dev::WaveOutClose(output);
            if (lastResult != dev::MMSYSERR_NOERROR) {
                ReportError(lastResult);
                return false;
            }
            // The device hands back what was queued, then sends the close message that ends the loop.
        } else if (thread.joinable()) {
            queue->Post(kCloseMessage, 0, reinterpret_cast<uintptr_t>(this));
        }
        output = nullptr;
        open = false;
        ForgetThread();
    }
    JoinEndedThreads();  // not the playback thread itself, when it is the one closing
    return true;
}

void WaveOutput::ResetDevice() {
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    if (open) dev::WaveOutReset(output);
}

bool WaveOutput::PrepareBuffer(dev::WaveHeader** header, char* data, WaveOutput* owner, uint32_t length) {
    *header = nullptr;
    auto* h = new (std::nothrow) dev::WaveHeader{};
    if (!h) {
        ReportError(dev::MMSYSERR_NOMEM);
        return true;
    }
    h->data = data;
    h->bufferLength = length;
    h->user = reinterpret_cast<uintptr_t>(owner);
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    lastResult = dev::WaveOutPrepareHeader(output, h);
    if (lastResult != dev::MMSYSERR_NOERROR) {
        ReportError(lastResult);
        delete h;
        return true;
    }
    *header = h;
    return false;
}

bool WaveOutput::Write(dev::WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    const dev::MMRESULT r = dev::WaveOutWrite(output, header);
    if (r == dev::MMSYSERR_NOERROR) return false;
    ReportError(r);
    return true;
}

bool WaveOutput::Unprepare(dev::WaveHeader* header) {
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    const dev::MMRESULT r = dev::WaveOutUnprepareHeader(output, header);
    if (r == dev::MMSYSERR_NOERROR) return false;
    ReportError(r);
    return true;
}

void WaveOutput::ReleaseBuffer(dev::WaveHeader* header) {
    Unprepare(header);
    delete header;
    if (draining && --pendingBuffers <= 0) FinishDrain();
}

bool WaveOutput::FinishDrain() {
    draining = false;
    pendingBuffers = 0;
    return Close();
}

void WaveOutput::ForgetThread() {
    std::lock_guard<std::recursive_mutex> guard(deviceLock);
    if (thread.joinable()) endedThreads.push_back(std::move(thread));
}

void WaveOutput::ReportError(dev::MMRESULT code) {
    char16_t text[256] = {};
    dev::WaveOutGetErrorText(code, text, 256);
    std::lock_guard<std::mutex> guard(errorLock);
    errorText = WString(text);
    noDevice = code == dev::MMSYSERR_NODRIVER || code == dev::MMSYSERR_BADDEVICEID;
    errorCount.fetch_add(1);
}

WString& WaveOutput::GetErrorText(WString& out) const {
    std::lock_guard<std::mutex> guard(errorLock);
    out = errorText;
    return out;
}
