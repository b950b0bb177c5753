// The sound generator's link to the sound card: picks a playback device that takes the output format,
// opens it with a playback thread of its own as the device's callback target (the device's callback
// posts each finished buffer to that thread's message queue), and offers the buffer operations a
// subclass builds continuous playback on. What is played, and what happens when a buffer comes back,
// is the subclass's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/WString.h"
#include "platform/devices/sound.h"
#include "platform/sync.h"

class WaveOutput {
public:
    // The messages the playback thread takes: the device closed, a buffer finished.
    static constexpr uint32_t kCloseMessage = platform::devices::MM_WOM_CLOSE;  // 956
    static constexpr uint32_t kDoneMessage = platform::devices::MM_WOM_DONE;    // 957
    static constexpr uint32_t kOutputFlag = 1024;                               // 44100 Hz, 16 bits, mono

    WaveOutput();
    virtual ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    // Fills the record from one of the twelve standard format bits; for any other value the record is
    // left cleared but for the PCM tag, and the answer is false.
    static bool SetFormat(platform::devices::WaveFormat* format, uint32_t flag);
    // The first device whose capabilities read and that accepts the current format; the device id is
    // kept when none does.
    void FindDevice();
    // 0 when the device accepts the format (asked without opening it).
    platform::devices::MMRESULT QueryFormat(const platform::devices::WaveFormat& format, uint32_t deviceId);

    // Opens the chosen device, starting the playback thread first when none runs. False without a
    // device, or when the open failed (reported; the thread stays for the next start).
    bool Start(WaveOutput* owner);
    // Resets and closes the device (every queued buffer comes back), or ends a thread left without a
    // device. False, with nothing changed, when the device refuses to close (reported).
    bool Close();

    // Buffer operations; each answers true when it failed (the failure is reported).
    bool PrepareBuffer(platform::devices::WaveHeader** header, char* data, WaveOutput* owner, uint32_t length);
    bool Write(platform::devices::WaveHeader* header);
    bool Unprepare(platform::devices::WaveHeader* header);
    // Unprepares and frees the header; while draining, the last one back closes the device.
    void ReleaseBuffer(platform::devices::WaveHeader* header);
    bool FinishDrain();
    void ForgetThread();

    void ReportError(platform::devices::MMRESULT code);
    WString& GetErrorText(WString& out) const;
    // Whether the last error said that there is no device to play on (none, or the chosen one is gone).
    bool LastErrorIsNoDevice() const { return noDevice.load(); }

    int DeviceCount() const { return deviceCount; }
    uint32_t DeviceId() const { return deviceId; }
    bool IsOpen() const { return open.load(); }
    bool HasThread() const { return threadRunning.load(); }
    int ErrorCount() const { return errorCount.load(); }
    // The errors recorded since the last call (the count starts again at 0).
    int TakeErrorCount() { return errorCount.exchange(0); }
    platform::devices::MMRESULT LastResult() const { return lastResult; }
    const platform::devices::WaveFormat& Format() const { return format; }

protected:
    // Called on the playback thread for every buffer the device hands back.
    virtual void OnBufferDone(platform::devices::WaveHeader* header) = 0;
    virtual void StartBuffers() = 0;
    virtual void OnThreadGone() = 0;

    // Resets the open device: every queued buffer comes back marked done.
    void ResetDevice();
    // True on the playback thread (a close made there cannot wait for the thread to end).
    bool OnPlaybackThread() const;

    int pendingBuffers = 0;
    bool draining = false;

private:
    void ThreadProc(std::shared_ptr<platform::ThreadMessageQueue> queue);
    // Joins the playback threads a close let go (told to end; never the calling thread).
    void JoinEndedThreads();

    int deviceCount = 0;
    uint32_t deviceId = 0;
    std::atomic<bool> open{false};
    std::vector<platform::devices::WaveOutCaps> capabilities;
    platform::devices::HWAVEOUT output = nullptr;
    platform::devices::WaveFormat format{};
    // Device state and the thread are touched by the user's thread and, closing, by the playback thread.
    mutable std::recursive_mutex deviceLock;
    std::thread thread;
    std::vector<std::thread> endedThreads;  // told to end; joined by the next start, close or the destructor
    std::atomic<bool> threadRunning{false};
    std::shared_ptr<platform::ThreadMessageQueue> queue;
    platform::devices::MMRESULT lastResult = 0;
    mutable std::mutex errorLock;  // the playback thread reports too
    WString errorText;
    std::atomic<int> errorCount{0};
    std::atomic<bool> noDevice{false};
};
