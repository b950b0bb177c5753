// Sound output of the simulated datalogger on the computer's sound card: WaveOutPlayer owns a wave-out
// device, its output format and a callback thread that takes the device's buffer-done messages;
// ToneGenerator sums four sine partials into 16-bit mono samples at 44100 Hz and keeps two buffers
// going round through the device. The signal generator drives the tone generator's channels 0 and 1.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "fw/string/wstring.h"
#include "platform/devices/sound.h"
#include "platform/sync.h"

namespace fw {

class WaveOutPlayer {
public:
    using WaveHeader = platform::devices::WaveHeader;
    using MMRESULT = platform::devices::MMRESULT;

    static constexpr uint32_t kCloseMessage = platform::devices::MM_WOM_CLOSE;  // 956
    static constexpr uint32_t kDoneMessage = platform::devices::MM_WOM_DONE;    // 957
    static constexpr uint32_t kPlayerFormat = 0x400;                            // 44100 Hz, mono, 16 bits

    // One of the twelve standard format bits as a PCM record; any other value leaves the record cleared
    // (PCM, nothing else) and fails.
    static bool SetFormat(platform::devices::WaveFormat* format, uint32_t flag);

    // Sets up the format, reads every device's capabilities and takes the first device that reads them
    // and accepts the format (device 0 when none does).
    WaveOutPlayer();
    // Closes the device and joins the callback thread. A subclass stops its own playing first.
    virtual ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // Opens the chosen device with the callback thread (started on the first open after a close) as its
    // callback. False without devices or when the device refuses.
    bool Open();
    // Resets and closes an open device (its queued buffers come back done); a thread left without a
    // device is sent the close message itself.
    void Close();

    // A wave header on the heap for a buffer, with its owner as user data; null on failure.
    WaveHeader* PrepareHeader(char* buffer, uint32_t length, WaveOutPlayer* owner);
    bool Write(WaveHeader* header);
    bool Unprepare(WaveHeader* header);
    // Unprepares (while the device is open) and frees the header; the last one pending while closing
    // closes the player.
    void Release(WaveHeader* header);

    int DeviceCount() const { return deviceCount_; }
    uint32_t DeviceId() const { return deviceId_; }
    bool IsOpen() const { return open_.load(); }
    bool HasThread() const { return threadRunning_.load(); }
    const platform::devices::WaveFormat& Format() const { return format_; }
    MMRESULT LastError() const;
    WString ErrorText() const;
    int ErrorCount() const { return errorCount_.load(); }
    // Buffer-done messages the callback thread has handled since the player was made (a test waits on it
    // for the buffers the device has played to be taken back).
    uint64_t BuffersDone() const { return buffersDone_.load(); }

protected:
    // On the callback thread: the device is done with a buffer of this player.
    virtual void BufferDone(WaveHeader* header) = 0;
    // Queues the first buffers after an open.
    virtual void Prime() = 0;
    // The callback thread is ending.
    virtual void ThreadEnding() {}

    // Stores a failed call's result, its text and counts it; false for convenience.
    bool RecordError(MMRESULT result);
    // Tells the callback thread to end when nobody has, waits (bounded) for it and forgets it; never on
    // the thread itself.
    void JoinThread();
    bool OnCallbackThread() const;

    // The device handle, the open flag and the players' headers, between the firmware thread and the
    // callback thread.
    mutable std::recursive_mutex deviceLock_;
    int pendingRelease_ = 0;  // headers still to come back while closing
    bool closing_ = false;

private:
    void ThreadLoop(const std::shared_ptr<platform::ThreadMessageQueue>& queue);

    int deviceCount_ = 0;
    uint32_t deviceId_ = 0;
    std::vector<platform::devices::WaveOutCaps> capabilities_;
    platform::devices::WaveFormat format_{};
    platform::devices::HWAVEOUT handle_ = nullptr;
    std::atomic<bool> open_{false};
    std::shared_ptr<platform::ThreadMessageQueue> queue_;
    std::unique_ptr<platform::Thread> thread_;
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> threadToldToEnd_{false};  // its close message is on the way
    std::atomic<uint64_t> buffersDone_{0};
    std::atomic<std::thread::id> threadId_{};

    mutable std::mutex errorLock_;
    MMRESULT lastError_ = 0;
    WString errorText_;
    std::atomic<int> errorCount_{0};
};

class ToneGenerator : public WaveOutPlayer {
public:
    static constexpr int kPartials = 4;
    static constexpr double kTwoPi = 2 * std::numbers::pi;
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr double kSamplePeriod = 1.0 / kSampleRate;
    static constexpr uint32_t kBufferBytes = 28000;  // 14000 samples, about 317.5 ms
    static constexpr uint32_t kBufferSamples = kBufferBytes / 2;
    static constexpr double kLowestFrequency = 32.0, kHighestFrequency = 22000.0;
    static constexpr double kLowestAmplitude = 0.0, kHighestAmplitude = 1.0;
    static constexpr double kDefaultFrequency = 440.0, kDefaultAmplitude = 1.0;
    static constexpr double kPartialScale = 8191.75;  // four partials at full amplitude reach 32767
    // A stop waits in these steps, up to the limit, for the last buffers to come back.
    static constexpr uint32_t kStopStepMs = 200, kStopLimitMs = 5000;

    struct Partial {
        double frequency = kDefaultFrequency;
        double phase = 0;      // radians, running
        double increment = 0;  // per sample
        double amplitude = kDefaultAmplitude;
        double offset = 0;  // radians
        bool enabled = true;
    };

    ToneGenerator();
    // Stops as Play(false) does (forcing the device to give its buffers back) and joins the thread.
    ~ToneGenerator() override;

    // Channel operations; false for a channel outside 0..3.
    bool SetFrequency(int channel, double hz);
    bool SetAmplitude(int channel, double value);
    bool SetPhase(int channel, double radians);
    bool SetEnabled(int channel, bool on);
    Partial GetPartial(int channel) const;

    // Starts (opening the device and priming both buffers) or stops (letting both buffers drain; after
    // five seconds the device is reset and closed so nothing stays in flight).
    void Play(bool on);
    bool IsPlaying() const { return playing_.load(); }
    double ElapsedTime() const;

    // One buffer of samples from the partials; their running phases move on.
    void Synthesize(char* buffer);

protected:
    void BufferDone(WaveHeader* header) override;
    void Prime() override;

private:
    bool BadChannel(int channel) const { return channel < 0 || channel >= kPartials; }
    // Frees a header that is not going round again; true when neither buffer is left.
    bool Retire(WaveHeader* header);
    void ForceStop();

    mutable std::mutex partialLock_;  // settings and phases; each buffer takes one copy
    Partial partials_[kPartials];
    uint64_t phaseSets_[kPartials] = {};  // counts phase changes by the setters
    double elapsed_ = 0;
    double volume_ = 1.0;

    std::atomic<bool> playing_{false};
    std::atomic<bool> refill_{false};
    std::unique_ptr<char[]> buffer1_, buffer2_;
    WaveHeader* header1_ = nullptr;  // under deviceLock_
    WaveHeader* header2_ = nullptr;
};

}  // namespace fw
