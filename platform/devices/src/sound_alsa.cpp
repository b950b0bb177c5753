// The ALSA back end: one PCM per open device, driven by its own I/O thread that moves whole periods
// between the PCM and the queued buffers.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/devices/sound.h"

namespace platform::devices {

namespace {

std::u16string Widen(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c < 0x80 ? char16_t(c) : u'?');
    return out;
}

struct AlsaDevice {
    std::string pcm;
    std::u16string name;
};

// A device id is an index into this list, and Query and Open build the list anew, so an id holds
// only as long as the list keeps its order. VX_ALSA_PCM, when set and not empty, replaces the list
// with a single entry for both directions.
std::vector<AlsaDevice> ListPcms(bool capture) {
    std::vector<AlsaDevice> out;
    if (const char* forced = std::getenv("VX_ALSA_PCM"); forced && *forced) {
        out.push_back({forced, Widen(forced)});
        return out;
    }
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
    std::vector<AlsaDevice> cards;
    bool haveDefault = false;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // ALSA gives no IOID for a PCM that serves both directions, so null passes for capture and
        // playback alike.
        bool dirOk = !ioid || std::strcmp(ioid, capture ? "Input" : "Output") == 0;
        if (name && dirOk) {
            std::string n = name;
            std::string d = desc ? desc : n;
            // The first line break becomes a space: "Card\nFront" gives "Card Front".
            if (auto nl = d.find('\n'); nl != std::string::npos) d = d.substr(0, nl) + " " + d.substr(nl + 1);
            if (n == "default")
                haveDefault = true;
            else if (n.rfind("sysdefault:", 0) == 0)
                cards.push_back({n, Widen(d)});
        }
        // The hint strings are heap copies that the caller must free; free accepts null for a
        // missing one.
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    snd_device_name_free_hint(hints);
    // "default" comes first and takes id 0, so the cards start at id 1. It is also offered when
    // the hints named cards but no default.
    if (haveDefault || !cards.empty()) out.push_back({"default", u"Default Sound Device"});
    out.insert(out.end(), cards.begin(), cards.end());
    return out;
}

MMRESULT Configure(snd_pcm_t* pcm, const WaveFormat& f) {
    // The 1 lets ALSA resample, and 200000 is the wanted latency in microseconds, 0.2 s. Sample
    // sizes other than 8 bits are set up as 16-bit.
    int err = snd_pcm_set_params(pcm, f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                                 SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.samplesPerSec, 1, 200000);
    return err < 0 ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
}

MMRESULT OpenPcm(const std::string& name, bool capture, const WaveFormat& f, snd_pcm_t** pcm) {
    // Non-blocking mode makes a busy device fail with -EBUSY instead of stalling the open. It also
    // makes reads and writes return -EAGAIN, which AlsaStream::Loop relies on.
    int err =
        snd_pcm_open(pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    MMRESULT r = Configure(*pcm, f);
    if (r != MMSYSERR_NOERROR) {
        snd_pcm_close(*pcm);
        *pcm = nullptr;
    }
    return r;
}

// Owns the PCM from construction on. Start and Stop just set a flag; Loop sees the change on its
// own thread and makes the ALSA calls, so the PCM is not used from two threads at once. The sink
// is borrowed and must outlive the stream.
class AlsaStream : public StreamIo {
public:
    AlsaStream(snd_pcm_t* pcm, bool capture, const WaveFormat& f, StreamSink* sink)
        : pcm_(pcm), capture_(capture), format_(f), sink_(sink) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~AlsaStream() override {
        // The thread uses pcm_ until Loop returns, so it has to be joined before the PCM is
        // closed.
        quit_ = true;
        thread_.join();
        snd_pcm_close(pcm_);
    }
    void Start() override { running_ = true; }
    void Stop() override { running_ = false; }

private:
    void Loop() {
        // At 44100 Hz this is 882 frames, or 3528 bytes in 16-bit stereo.
        const size_t frames = format_.samplesPerSec / 50;  // 20 ms at a time
        std::vector<uint8_t> buf(frames * format_.blockAlign);
        bool wasRunning = false;
        while (!quit_) {
            bool run = running_;
            if (run != wasRunning) {
                wasRunning = run;
                if (run) {
                    // A dropped PCM must be prepared before it can run again. Capture is started
                    // by hand, while playback starts by itself once enough frames are written.
                    snd_pcm_prepare(pcm_);
                    if (capture_) snd_pcm_start(pcm_);
                } else {
                    // Drop discards the frames still queued in the PCM, so playback ends at once
                    // instead of playing out.
                    snd_pcm_drop(pcm_);
                }
            }
            if (!run) {
                sink_->WaitForWork(50);
                continue;
            }
            if (capture_) {
                if (snd_pcm_wait(pcm_, 50) < 0) snd_pcm_recover(pcm_, -EPIPE, 1);
                snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buf.data(), frames);
                if (n == -EAGAIN) continue;
                if (n < 0) {
                    // A successful recovery leaves the PCM prepared but not running, hence the
                    // start. After a failed one, clearing wasRunning makes the next pass prepare
                    // and start it again.
                    if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                        wasRunning = false;
                    else
                        snd_pcm_start(pcm_);
                    continue;
                }
                sink_->PushCaptured(buf.data(), static_cast<size_t>(n) * format_.blockAlign);
            } else {
                size_t got = sink_->PullPlayback(buf.data(), buf.size());
                if (got == 0) {
                    sink_->WaitForWork(50);
                    continue;
                }
                size_t off = 0;
                // A write may take fewer frames than offered: if 500 of 882 four-byte frames go
                // out, off becomes 2000 and 382 remain. Stop is not looked at here, so it takes
                // effect after this chunk.
                while (off < got && !quit_) {
                    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, buf.data() + off, (got - off) / format_.blockAlign);
                    if (n == -EAGAIN) {
                        snd_pcm_wait(pcm_, 50);
                        continue;
                    }
                    if (n < 0) {
                        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
                        continue;
                    }
                    off += static_cast<size_t>(n) * format_.blockAlign;
                }
            }
        }
    }

    snd_pcm_t* pcm_;
    const bool capture_;
    const WaveFormat format_;
    StreamSink* const sink_;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

class AlsaBackend : public SoundBackend {
public:
    std::vector<SoundDeviceInfo> Devices(bool capture) override {
        std::vector<SoundDeviceInfo> out;
        // Each device reports the same formats and channels without being probed; whether a format
        // works shows when Query or Open configures the PCM.
        for (auto& d : ListPcms(capture)) out.push_back({d.name, 0xFFF, 2});
        return out;
    }
    MMRESULT Query(bool capture, uint32_t id, const WaveFormat& f) override {
        auto list = ListPcms(capture);
        if (id >= list.size()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        // The test opens the real device, so one that is in use answers MMSYSERR_ALLOCATED
        // whatever the format.
        MMRESULT r = OpenPcm(list[id].pcm, capture, f, &pcm);
        if (pcm) snd_pcm_close(pcm);
        return r;
    }
    MMRESULT Open(bool capture, uint32_t id, const WaveFormat& f, StreamSink* sink,
                  std::unique_ptr<StreamIo>* io) override {
        auto list = ListPcms(capture);
        if (id >= list.size()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        MMRESULT r = OpenPcm(list[id].pcm, capture, f, &pcm);
        // OpenPcm has closed the PCM if configuring failed, so nothing is left to release here. On
        // success the new stream takes it over.
        if (r != MMSYSERR_NOERROR) return r;
        *io = std::make_unique<AlsaStream>(pcm, capture, f, sink);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::unique_ptr<SoundBackend> MakeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

}  // namespace platform::devices
