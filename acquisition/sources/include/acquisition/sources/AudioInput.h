// Sound-card capture: AudioInput picks the recording device, tests the twelve standard PCM formats and
// keeps capture buffers queued from a capture thread of its own; SoundRecording is the hand-over point
// between that thread and the UI thread, a ring of at most three filled blocks under one lock, and a copy of
// every filled block in the order the device filled it, for the UI thread to take, oldest first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/WString.h"
#include "platform/devices/sound.h"
#include "platform/sync.h"

// One filled capture buffer; owns the header and its data area.
class SoundBlock {
public:
    explicit SoundBlock(platform::devices::WaveHeader* header, double sequence) : sequence(sequence), header(header) {}
    virtual ~SoundBlock();
    SoundBlock(const SoundBlock&) = delete;
    SoundBlock& operator=(const SoundBlock&) = delete;

    double sequence;
    SoundBlock* previous = nullptr;
    SoundBlock* next = nullptr;
    platform::devices::WaveHeader* header;
};

// The newest filled block as the UI thread takes it: a copy made under the lock.
struct SoundBlockCopy {
    double sequence = -1.0;
    uint32_t bufferLength = 0;
    std::vector<uint8_t> bytes;
};

class SoundRecording {
public:
    static constexpr int kRingSize = 3;
    // The copies kept for the UI thread: a minute of sound. Beyond that the oldest go and are counted.
    static constexpr size_t kMaxWaitingBlocks = 900;

    SoundRecording(const platform::devices::WaveFormat& format, bool idle);
    virtual ~SoundRecording();
    SoundRecording(const SoundRecording&) = delete;
    SoundRecording& operator=(const SoundRecording&) = delete;

    void Reset(const platform::devices::WaveFormat& format);
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Capture thread: takes a filled buffer. Answers the buffer to queue again, or null when the
    // recording kept this one and a fresh buffer must be queued. While idle nothing is taken.
    platform::devices::WaveHeader* Recycle(platform::devices::WaveHeader* header);
    // Capture thread, while capture stops: keeps what the device recorded into a buffer it gave back
    // (a part-filled one, or one filled just before the stop) as the next block for the UI thread. The
    // buffer itself stays the caller's.
    void KeepLast(const platform::devices::WaveHeader* header);
    void Append(SoundBlock* block);
    void Clear();

    // UI thread: copies the newest block when its sequence is above `after`; false otherwise.
    bool CopyNewest(double after, SoundBlockCopy* out);
    // UI thread: the blocks filled since the last call, oldest first, at most `most` of them (a poll later
    // than one block still gets each of them; what it leaves waits for the next); false when there is none.
    bool TakeWaiting(std::vector<SoundBlockCopy>* out, size_t most = kMaxWaitingBlocks);
    // Blocks waiting for the UI thread now.
    size_t WaitingBlocks();
    // Blocks that waited longer than kMaxWaitingBlocks and were dropped since the last Reset.
    uint64_t LostBlocks() const { return lost_.load(); }

    void SetIdle(bool on) { idle.store(on ? 1 : 0); }
    bool IsIdle() const { return idle.load() != 0; }
    int Count() const { return count; }
    SoundBlock* Oldest() const { return oldest; }
    SoundBlock* Newest() const { return newest; }
    double SamplePeriod() const { return samplePeriod; }
    uint32_t FrameSize() const { return frameSize; }
    bool IsStereo() const { return stereo != 0; }
    bool IsSixteenBit() const { return sixteenBit != 0; }

private:
    void TakeFormat(const platform::devices::WaveFormat& format);
    void ClearLocked();
    void AppendLocked(SoundBlock* block);
    void KeepForUiLocked(const SoundBlock* block);
    void KeepCopyLocked(const platform::devices::WaveHeader* header, double sequence);

    std::atomic<uint8_t> idle{1};
    std::deque<SoundBlockCopy> waiting_;
    std::atomic<uint64_t> lost_{0};
    double lastKept_ = -1.0;  // sequence of the last block KeepLast took
    int count = 0;
    double samplePeriod = 0.0;
    SoundBlock* oldest = nullptr;
    SoundBlock* newest = nullptr;
    uint8_t stereo = 0, mono = 0, eightBit = 0, sixteenBit = 0;
    uint32_t frameSize = 0;
    platform::devices::WaveFormat format{};
    std::mutex lock_;
};

class AudioInput {
public:
    struct FormatEntry {
        uint32_t flag;
        uint8_t supported;
    };
    static constexpr int kFormatCount = 12;
    static constexpr uint32_t kCaptureFlag = 0x400;  // 44,100 Hz, mono, 16 bits
    static constexpr int kCaptureIndex = 10;
    static constexpr uint32_t kBufferSize = 5880;  // 2,940 samples, 66.7 ms

    AudioInput();
    virtual ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // The wave format of one of the twelve standard flags; false for any other value.
    static bool FillFormat(uint32_t flag, platform::devices::WaveFormat* out);

    bool Open();
    // True when starting failed.
    bool Start(SoundRecording* recording);
    bool Stop();
    bool Close();
    void Describe(WString& out) const;

    bool HasDevice() const { return deviceCount > 0; }
    bool IsOpen() const { return open.load() != 0; }
    bool HasCaptureThread() const { return captureThread_ != nullptr; }
    const platform::devices::WaveFormat& Format() const { return format; }
    const FormatEntry& FormatAt(int i) const { return formats[i]; }
    int FormatIndex() const { return formatIndex; }
    int DeviceId() const { return deviceId; }
    // Errors since the count was last taken: the count, and the device's text of the last one.
    int ErrorCount() const { return errorCount.load(); }
    WString TakeError();
    // Buffers the capture thread has finished with (kept, queued again or freed), and the buffers
    // outside the recording's blocks that exist now.
    uint64_t ReturnedBuffers() const { return returned_.load(); }
    int LiveBuffers() const { return liveBuffers_.load(); }

private:
    void ChooseDevice();
    void ProbeFormats();
    void ReportError(platform::devices::MMRESULT code);
    platform::devices::WaveHeader* AllocateBuffer(uint32_t size);
    void FreeBuffer(platform::devices::WaveHeader* header);
    bool Queue(platform::devices::WaveHeader* header);
    void CaptureThread(std::shared_ptr<platform::ThreadMessageQueue> queue);
    void OnData(platform::devices::WaveHeader* header);
    void EndCaptureThread();

    int deviceCount = 0;
    int deviceId = 0;
    platform::devices::WaveFormat format{};
    std::vector<platform::devices::WaveInCaps> deviceCaps;
    int formatIndex = kCaptureIndex;
    platform::devices::HWAVEIN handle = nullptr;
    platform::devices::WaveHeader* lastQueued = nullptr;
    std::atomic<uint8_t> open{0};
    uint8_t keepAll = 0;
    SoundRecording* recording = nullptr;
    FormatEntry formats[kFormatCount];
    std::atomic<uint8_t> stopping{0};
    uint32_t bufferSize = kBufferSize;
    std::atomic<int> errorCount{0};
    WString errorText;
    std::mutex errorLock_;  // the capture thread reports too
    // A filled buffer's handling on the capture thread (which may stop capture itself) against a stop.
    std::recursive_mutex dataLock_;

    std::shared_ptr<platform::ThreadMessageQueue> queue_;
    std::unique_ptr<std::thread> captureThread_;
    std::atomic<uint64_t> returned_{0};
    std::atomic<int> liveBuffers_{0};
};
