// Sound-card capture on the device layer: device choice, format test, the capture thread's own message
// queue, buffer rotation through the recording's ring of three blocks.
#include "acquisition/sources/AudioInput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace dev = platform::devices;

// ---- SoundBlock ----------------------------------------------------------------------------------

SoundBlock::~SoundBlock() {
    if (header) {
        std::free(header->data);
        std::free(header);
    }
}

// ---- SoundRecording ------------------------------------------------------------------------------

SoundRecording::SoundRecording(const dev::WaveFormat& f, bool idleAtStart) : idle(idleAtStart ? 1 : 0) {
    TakeFormat(f);
}

SoundRecording::~SoundRecording() { Clear(); }

void SoundRecording::TakeFormat(const dev::WaveFormat& f) {
    format = f;
    stereo = f.channels == 2;
    mono = f.channels == 1;
    eightBit = f.bitsPerSample == 8;
    sixteenBit = f.bitsPerSample == 16;
    frameSize = f.channels * (f.bitsPerSample / 8u);
    samplePeriod = f.samplesPerSec ? 1.0 / f.samplesPerSec : 0.0;
}

void SoundRecording::Reset(const dev::WaveFormat& f) {
    std::lock_guard<std::mutex> guard(lock_);
    TakeFormat(f);
    ClearLocked();
}

void SoundRecording::Append(SoundBlock* block) {
    std::lock_guard<std::mutex> guard(lock_);
    AppendLocked(block);
}

void SoundRecording::AppendLocked(SoundBlock* block) {
    block->previous = newest;
    block->next = nullptr;
    if (newest)
        newest->next = block;
    else
        oldest = block;
    newest = block;
    ++count;
}

void SoundRecording::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    ClearLocked();
}

void SoundRecording::ClearLocked() {
    waiting_.clear();
    lost_ = 0;
    lastKept_ = -1.0;
    if (newest) newest->next = nullptr;  // open the ring
    for (SoundBlock* b = oldest; b;) {
        SoundBlock* next = b->next;
        delete b;
        b = next;
    }
    oldest = newest = nullptr;
    count = 0;
}

dev::WaveHeader* SoundRecording::Recycle(dev::WaveHeader* header) {
    if (idle.load()) return header;
    std::lock_guard<std::mutex> guard(lock_);
    if (count < kRingSize) {
        auto* block = new SoundBlock(header, count);
        AppendLocked(block);
        block->next = oldest;  // close the ring
        oldest->previous = block;
        KeepForUiLocked(block);
        return nullptr;
    }
    // The ring turns by one: the oldest block's buffer goes back to the device and the block takes
    // the buffer just filled, so no block ever points at a buffer the device may be writing.
    SoundBlock* turned = oldest;
    dev::WaveHeader* result = turned->header;
    turned->header = header;
    turned->sequence = newest->sequence + 1;
    oldest = turned->next;
    newest = turned;
    if (newest->header->bytesRecorded == 0) newest->sequence += 1;
    KeepForUiLocked(newest);
    return result;
}

// The ring lets a block go once three newer ones came; the copy keeps it until the UI thread takes it.
void SoundRecording::KeepForUiLocked(const SoundBlock* block) { KeepCopyLocked(block->header, block->sequence); }

void SoundRecording::KeepCopyLocked(const dev::WaveHeader* header, double sequence) {
    const uint32_t n = std::min(header->bytesRecorded, header->bufferLength);
    if (n == 0) return;
    if (waiting_.size() >= kMaxWaitingBlocks) {
        waiting_.pop_front();
        ++lost_;
    }
    SoundBlockCopy& copy = waiting_.emplace_back();
    copy.sequence = sequence;
    copy.bufferLength = header->bufferLength;
    copy.bytes.assign(header->data, header->data + n);
}

// The buffers the device hands back at a stop follow the ring's newest block in time, in the order given.
void SoundRecording::KeepLast(const dev::WaveHeader* header) {
    if (idle.load() || !header || header->bytesRecorded == 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    const double sequence = std::max(newest ? newest->sequence : -1.0, lastKept_) + 1.0;
    lastKept_ = sequence;
    KeepCopyLocked(header, sequence);
}

bool SoundRecording::TakeWaiting(std::vector<SoundBlockCopy>* out, size_t most) {
    out->clear();
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_.empty() || most == 0) return false;
    const auto end = waiting_.begin() + static_cast<std::ptrdiff_t>(std::min(most, waiting_.size()));
    out->assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(end));
    waiting_.erase(waiting_.begin(), end);
    return true;
}

size_t SoundRecording::WaitingBlocks() {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_.size();
}

bool SoundRecording::CopyNewest(double after, SoundBlockCopy* out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!newest || newest->sequence <= after) return false;
    out->sequence = newest->sequence;
    out->bufferLength = newest->header->bufferLength;
    const uint32_t n = std::min(newest->header->bytesRecorded, newest->header->bufferLength);
    out->bytes.assign(newest->header->data, newest->header->data + n);
    return true;
}

// ---- AudioInput ----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kFlags[AudioInput::kFormatCount] = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020,
                                                       0x040, 0x080, 0x100, 0x200, 0x400, 0x800};

}  // namespace

bool AudioInput::FillFormat(uint32_t flag, dev::WaveFormat* out) { return dev::StandardFormat(flag, out); }

AudioInput::AudioInput() {
    for (int i = 0; i < kFormatCount; ++i) formats[i] = {kFlags[i], 0};
    ChooseDevice();
    ProbeFormats();
    FillFormat(kCaptureFlag, &format);
    formatIndex = kCaptureIndex;
}

AudioInput::~AudioInput() { Close(); }

void AudioInput::ChooseDevice() {
    deviceCount = static_cast<int>(dev::WaveInGetNumDevs());
    deviceCaps.assign(static_cast<size_t>(deviceCount), dev::WaveInCaps{});
    FillFormat(kCaptureFlag, &format);
    for (int i = 0; i < deviceCount; ++i) {
        if (dev::WaveInGetDevCaps(static_cast<uint32_t>(i), &deviceCaps[static_cast<size_t>(i)]) != 0) continue;
        if (dev::WaveInOpen(nullptr, static_cast<uint32_t>(i), &format, nullptr, dev::WAVE_FORMAT_QUERY) != 0) continue;
        deviceId = i;
        return;
    }
    deviceCount = 0;
}

void AudioInput::ProbeFormats() {
    for (auto& f : formats) f.supported = 0;
    if (deviceCount == 0) return;
    for (auto& f : formats) {
        dev::WaveFormat wf;
        FillFormat(f.flag, &wf);
        const dev::MMRESULT r =
            dev::WaveInOpen(nullptr, static_cast<uint32_t>(deviceId), &wf, nullptr, dev::WAVE_FORMAT_QUERY);
        if (r == 0)
            f.supported = 1;
        else
            ReportError(r);
    }
}

void AudioInput::ReportError(dev::MMRESULT code) {
    char16_t text[256] = {};
    dev::WaveInGetErrorText(code, text, 256);
    std::lock_guard<std::mutex> guard(errorLock_);
    errorText = WString(text);
    errorCount.fetch_add(1);
}

WString AudioInput::TakeError() {
    std::lock_guard<std::mutex> guard(errorLock_);
    errorCount.store(0);
    return errorText;
}

void AudioInput::Describe(WString& out) const {
    if (deviceCount == 0) {
        out = WString(u"No Valid Sound Input Device, ");
        return;
    }
    // The product name field need not end in a NUL when it is full.
    const auto& product = deviceCaps[static_cast<size_t>(deviceId)].productName;
    std::u16string name(product, std::find(std::begin(product), std::end(product), u'\0'));
    name += u", ";
    if (!formats[formatIndex].supported) name += u" (NOT SUPPORTED)";
    out = WString(name.c_str());
}

bool AudioInput::Open() {
    if (deviceCount == 0) return false;
    if (!captureThread_) {
        queue_ = std::make_shared<platform::ThreadMessageQueue>();
        captureThread_ = std::make_unique<std::thread>([this, q = queue_] { CaptureThread(q); });
    }
    std::shared_ptr<platform::ThreadMessageQueue> q = queue_;
    const dev::MMRESULT r = dev::WaveInOpen(
        &handle, static_cast<uint32_t>(deviceId), &format,
        [q](uint32_t message, dev::WaveHeader* header) { q->Post(message, 0, reinterpret_cast<uintptr_t>(header)); });
    if (r != 0) {
        handle = nullptr;
        ReportError(r);
        return false;
    }
    open = 1;
    return true;
}

bool AudioInput::Start(SoundRecording* rec) {
    if (deviceCount == 0 || !rec) {
        // Nothing to record from: the run goes on without samples, and the next poll says why.
        if (deviceCount == 0) ReportError(dev::MMSYSERR_NODRIVER);
        return false;
    }
    lastQueued = nullptr;
    stopping = 0;
    keepAll = 0;
    recording = rec;
    rec->SetIdle(false);
    dev::MMRESULT r = dev::WaveInStart(handle);
    if (r != 0) {
        ReportError(r);
        Stop();
        return true;
    }
    dev::WaveHeader* a = AllocateBuffer(bufferSize);
    if (!a) return true;
    dev::WaveHeader* b = AllocateBuffer(bufferSize);
    if (!b) {
        FreeBuffer(a);
        return true;
    }
    if (!Queue(a)) {
        FreeBuffer(a);
        FreeBuffer(b);
        return true;
    }
    if (!Queue(b)) {
        FreeBuffer(b);
        return true;
    }
    return false;
}

bool AudioInput::Stop() {
    if (handle && open) {
        {
            // A buffer the capture thread is queueing again goes in before the reset below hands every
            // queued one back; after this, none is queued again.
            std::lock_guard<std::recursive_mutex> guard(dataLock_);
            stopping = 1;
        }
        dev::MMRESULT r = dev::WaveInStop(handle);
        if (r != 0) ReportError(r);
        r = dev::WaveInReset(handle);
        if (r != 0) ReportError(r);
    } else if (captureThread_) {
        // No device will close the thread's queue: end the thread here, so the next Open starts one.
        queue_->Post(dev::MM_WIM_CLOSE);
        EndCaptureThread();
    }
    return true;
}

bool AudioInput::Close() {
    bool ok = true;
    Stop();
    if (handle) {
        // Reset handed every queued buffer back; the layer delivers them and then the close message
        // before its close returns, so no fixed pause is needed here.
        const dev::MMRESULT r = dev::WaveInClose(handle);
        if (r != 0) {
            ReportError(r);
            ok = false;
            queue_->Post(dev::MM_WIM_CLOSE);  // the device will not; end the thread anyway
        }
    }
    EndCaptureThread();
    handle = nullptr;
    open = 0;
    recording = nullptr;
    return ok;
}

// Waits until the capture thread has ended: it alone touches the recording and the buffers.
void AudioInput::EndCaptureThread() {
    if (!captureThread_) return;
    if (captureThread_->joinable()) captureThread_->join();
    captureThread_.reset();
    queue_.reset();
}

dev::WaveHeader* AudioInput::AllocateBuffer(uint32_t size) {
    auto* h = static_cast<dev::WaveHeader*>(std::calloc(1, sizeof(dev::WaveHeader)));
    char* data = static_cast<char*>(std::calloc(1, size));
    if (!h || !data) {
        std::free(data);
        std::free(h);
        return nullptr;
    }
    h->data = data;
    h->bufferLength = size;
    h->user = reinterpret_cast<uintptr_t>(this);
    const dev::MMRESULT r = dev::WaveInPrepareHeader(handle, h);
    if (r != 0) {
        ReportError(r);
        std::free(data);
        std::free(h);
        return nullptr;
    }
    liveBuffers_.fetch_add(1);
    return h;
}

void AudioInput::FreeBuffer(dev::WaveHeader* h) {
    if (!h) return;
    dev::WaveInUnprepareHeader(handle, h);
    std::free(h->data);
    std::free(h);
    liveBuffers_.fetch_sub(1);
}

bool AudioInput::Queue(dev::WaveHeader* h) {
    const dev::MMRESULT r = dev::WaveInAddBuffer(handle, h);
    if (r != 0) {
        ReportError(r);
        return false;
    }
    lastQueued = h;
    return true;
}

void AudioInput::CaptureThread(std::shared_ptr<platform::ThreadMessageQueue> q) {
    for (;;) {
        platform::ThreadMessage m;
        q->Get(&m);
        const uint32_t message = m.message;
        auto* header = reinterpret_cast<dev::WaveHeader*>(m.second);
        if (message == dev::MM_WIM_OPEN) {
            open = 1;
        } else if (message == dev::MM_WIM_DATA) {
            OnData(header);
            returned_.fetch_add(1);  // counted once the buffer is in the ring or queued again
        } else if (message == dev::MM_WIM_CLOSE) {
            break;
        }
    }
}

void AudioInput::OnData(dev::WaveHeader* h) {
    if (!h) return;
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    const dev::MMRESULT r = dev::WaveInUnprepareHeader(handle, h);
    if (r != 0 && !stopping) ReportError(r);
    if (stopping) {
        // Not queued again; what the device recorded into it up to the stop still goes to the run. A
        // buffer that belongs to no block is freed here.
        if (recording) recording->KeepLast(h);
        FreeBuffer(h);
        return;
    }
    dev::WaveHeader* reuse = recording ? recording->Recycle(h) : h;
    if (!reuse) {
        liveBuffers_.fetch_sub(1);  // the recording's block owns it now
        reuse = AllocateBuffer(bufferSize);
        if (!reuse) {
            Stop();
            return;
        }
    } else {
        // Either h itself (idle) or the ring's oldest buffer, which the block gave up for h.
        const dev::MMRESULT p = dev::WaveInPrepareHeader(handle, reuse);
        if (p != 0) {
            ReportError(p);
            FreeBuffer(reuse);
            Stop();
            return;
        }
    }
    if (!Queue(reuse)) FreeBuffer(reuse);
}
