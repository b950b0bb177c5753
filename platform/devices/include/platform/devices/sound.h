// Sound in and out, shaped like the wave-in/wave-out calls the programs make: devices by index, PCM
// formats, prepared buffers queued to a device and handed back, marked done, in queue order on a
// thread of this layer. Two back ends: ALSA for real machines and a simulated device (a caller-supplied
// signal for capture, a recorder for playback) so tests and headless runs need no sound card.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::devices {

using MMRESULT = uint32_t;

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Buffer header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// Messages delivered to the callback.
constexpr uint32_t MM_WOM_OPEN = 0x3BB;
constexpr uint32_t MM_WOM_CLOSE = 0x3BC;
constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_OPEN = 0x3BE;
constexpr uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr uint32_t MM_WIM_DATA = 0x3C0;

// Open flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
    uint16_t formatTag = WAVE_FORMAT_PCM;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

// A PCM format from its parts (block alignment and byte rate derived).
WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);
// The standard format capability bit for a format (0x001..0x800), 0 when it is not one of the twelve.
uint32_t StandardFormatFlag(const WaveFormat& f);
// The format of one standard capability bit; false (the record untouched) for any other value.
bool StandardFormat(uint32_t flag, WaveFormat* out);

struct WaveHeader {
    char* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
    WaveHeader* next = nullptr;
    uintptr_t reserved = 0;
};

// Capability records (80 and 84 bytes, as the programs keep them).
struct WaveInCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    char16_t productName[32] = {};
    uint32_t formats = 0;
    uint16_t channels = 0;
    uint16_t reserved = 0;
};
struct WaveOutCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    char16_t productName[32] = {};
    uint32_t formats = 0;
    uint16_t channels = 0;
    uint16_t reserved = 0;
    uint32_t support = 0;
};
static_assert(sizeof(WaveInCaps) == 80);
static_assert(sizeof(WaveOutCaps) == 84);

// Called on the open device's own delivery thread, one message at a time, in order: the open message,
// then one data/done message per buffer in queue order, then the close message. The header is null for
// open and close. The callback may queue, unprepare, reset and even close the device it serves; after a
// close from the callback the messages already due are still delivered, then the close message.
using WaveCallback = std::function<void(uint32_t message, WaveHeader* header)>;

class WaveStream;
using HWAVEIN = WaveStream*;
using HWAVEOUT = WaveStream*;

// Capture.
uint32_t WaveInGetNumDevs();
MMRESULT WaveInGetDevCaps(uint32_t deviceId, WaveInCaps* caps);
// With WAVE_FORMAT_QUERY only asks whether the device accepts the format (handle may be null).
MMRESULT WaveInOpen(HWAVEIN* handle, uint32_t deviceId, const WaveFormat* format, WaveCallback callback,
                    uint32_t flags = 0);
MMRESULT WaveInPrepareHeader(HWAVEIN h, WaveHeader* header);
MMRESULT WaveInUnprepareHeader(HWAVEIN h, WaveHeader* header);
MMRESULT WaveInAddBuffer(HWAVEIN h, WaveHeader* header);
MMRESULT WaveInStart(HWAVEIN h);
// Stops input; a partly filled buffer comes back done, empty buffers stay queued.
MMRESULT WaveInStop(HWAVEIN h);
// Stops input and returns every queued buffer, marked done.
MMRESULT WaveInReset(HWAVEIN h);
// Refused with WAVERR_STILLPLAYING while buffers are queued.
MMRESULT WaveInClose(HWAVEIN h);
MMRESULT WaveInGetErrorText(MMRESULT code, char16_t* text, uint32_t size);

// Playback.
uint32_t WaveOutGetNumDevs();
MMRESULT WaveOutGetDevCaps(uint32_t deviceId, WaveOutCaps* caps);
MMRESULT WaveOutOpen(HWAVEOUT* handle, uint32_t deviceId, const WaveFormat* format, WaveCallback callback,
                     uint32_t flags = 0);
MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* header);
MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header);
MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* header);
MMRESULT WaveOutPause(HWAVEOUT h);
MMRESULT WaveOutRestart(HWAVEOUT h);
// Stops playback and returns every queued buffer, marked done.
MMRESULT WaveOutReset(HWAVEOUT h);
MMRESULT WaveOutClose(HWAVEOUT h);
MMRESULT WaveOutGetErrorText(MMRESULT code, char16_t* text, uint32_t size);

// ---- Back ends ---------------------------------------------------------------------------------------

// The device side of one open stream. Capture back ends hand recorded frames to PushCaptured; playback
// back ends take bytes with PullPlayback.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // Whole frames only; frames arriving with no buffer queued (or while stopped) are lost. Returns the
    // number of bytes stored.
    virtual size_t PushCaptured(const uint8_t* bytes, size_t count) = 0;
    // Copies up to count bytes of queued playback data; 0 when nothing is queued or playback is paused.
    virtual size_t PullPlayback(uint8_t* bytes, size_t count) = 0;
    // Waits at most timeoutMs for playback data or a state change (for back-end threads).
    virtual void WaitForWork(uint32_t timeoutMs) = 0;
};

class StreamIo {
public:
    virtual ~StreamIo() = default;  // stops any back-end thread; no calls into the sink afterwards
    virtual void Start() {}
    virtual void Stop() {}
};

struct SoundDeviceInfo {
    std::u16string name;
    uint32_t formats = 0xFFF;  // the standard format bits the device accepts
    uint16_t channels = 2;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual std::vector<SoundDeviceInfo> Devices(bool capture) = 0;
    // Checks the (already validated PCM) format against the device.
    virtual MMRESULT Query(bool capture, uint32_t deviceId, const WaveFormat& format) = 0;
    virtual MMRESULT Open(bool capture, uint32_t deviceId, const WaveFormat& format, StreamSink* sink,
                          std::unique_ptr<StreamIo>* io) = 0;
};

// The back end in use. Chosen on first use from VX_SOUND ("sim" for the simulated device, running on
// the clock with its known tone; "alsa" or unset for ALSA) unless one was installed. SetSoundBackend(nullptr) returns
// to that choice; the caller keeps ownership and must close its devices before removing it.
SoundBackend& soundBackend();
void SetSoundBackend(SoundBackend* backend);

// ALSA. Devices are "default" and each card's "sysdefault" PCM; VX_ALSA_PCM names one PCM to use
// instead (for example "null").
std::unique_ptr<SoundBackend> MakeAlsaBackend();

// The simulated device. Capture plays the signal, playback records every byte taken from the buffers.
// Time runs by Advance (frames) or, after UseClock, by the installed clock's tick at each Pump.
class SimulatedSound : public SoundBackend {
public:
    // Raw sample value of frame `frame` (counted from the first frame captured since open) and channel:
    // 0..255 for 8 bits, -32768..32767 for 16 bits; values outside are clamped.
    using Signal = std::function<int32_t(uint64_t frame, uint32_t channel)>;

    SimulatedSound();
    ~SimulatedSound() override;

    void SetDevices(bool capture, std::vector<SoundDeviceInfo> devices);
    void SetSignal(Signal signal);
    // A sine of `hz` at `level` (a share of full scale, 0 to 1) on every channel of every input, at each
    // stream's own rate, its phase 0 at the stream's first frame; a signal set with SetSignal goes first.
    void SetTone(double hz, double level);
    // The tone the run command's simulated card carries (VX_SOUND=sim): 440 Hz at half of full scale.
    static constexpr double kKnownToneHz = 440.0, kKnownToneLevel = 0.5;
    void PlayKnownTone() { SetTone(kKnownToneHz, kKnownToneLevel); }
    // Moves every open stream on by this many frames (at its own rate).
    void Advance(uint64_t frames);
    // Clock-driven time: each Pump moves every running stream on by the ticks since its start or the
    // previous Pump.
    void Pump();
    // For headless runs: a thread of its own calls Pump every periodMs until destruction.
    void StartPumpThread(uint32_t periodMs = 10);
    // Everything played on an output device since the simulation began.
    std::vector<uint8_t> Played(uint32_t deviceId);

    std::vector<SoundDeviceInfo> Devices(bool capture) override;
    MMRESULT Query(bool capture, uint32_t deviceId, const WaveFormat& format) override;
    MMRESULT Open(bool capture, uint32_t deviceId, const WaveFormat& format, StreamSink* sink,
                  std::unique_ptr<StreamIo>* io) override;

    struct State;

private:
    std::shared_ptr<State> state_;
    struct PumpThread;
    std::unique_ptr<PumpThread> pump_;
};

}  // namespace platform::devices
