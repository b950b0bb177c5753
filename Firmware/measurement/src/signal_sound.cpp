// The signal generator's sound: WAV files checked, mapped for playing and recorded from the sound port's
// FIFO, the tick's synthesized recording and pulse streams, and the trace and file pictures.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "fw/measurement/output_generators.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/system_lock.h"
#include "platform/bytes.h"

namespace fw {

namespace {

// Drives the generator's sound through the bits of state_. PlayWave checks a WAV file and maps its
// first blocks for the output, while RecordWave writes a provisional header and lets
// StartRecording set up the phase counters. From then on Tick appends samples to port 7's FIFO and
// ServiceSound moves them from there into the file, counting them in dataCount_. Finish is the
// common way out: it drains the FIFO, completes the header, closes the file and tells the client.
// state_ is shared with the tick, so a recording or pulse stream starts under the system lock.
constexpr uint32_t kMaxMappedPosition = 0x40000;
constexpr uint32_t kPlayBlockBytes = 1024;
constexpr int kStepsPerTick = 49;
constexpr uint8_t kPulseByte = 119;
constexpr uint32_t kTraceIntervalMs = 100;
constexpr uint32_t kWaveHeaderBytes = 44;

// Packs four characters the way LoadLe32 reads them from a file, so the two compare as integers.
// The literal needs at least four characters, hence the trailing space in "fmt ".
uint32_t Tag(const char* t) { return platform::LoadLe32(reinterpret_cast<const uint8_t*>(t)); }

// Where a WAV file's samples lie and how they are laid out.
struct WaveLayout {
    uint32_t fileSize = 0;
    uint32_t rate = 0, channels = 0, bits = 0;
    uint32_t dataStart = 0, dataSize = 0;
};

// A short read counts as a failure, so callers never look at bytes that were not filled.
bool ReadExactly(FileStream& f, uint32_t at, uint8_t* out, uint16_t n) {
    uint16_t got = 0;
    return f.ReadAt(out, n, &at, &got) && got == n;
}

// The walk over the RIFF chunks up to "data". Every chunk's size is checked against the file before
// anything of it is read, so a size that runs past the end refuses the file.
bool ReadWaveLayout(FileStream& f, WaveLayout& w) {
    // Cleared first, so a reused layout keeps nothing from an earlier file. After a refusal the
    // fields may still be partly filled and must not be used.
    w = WaveLayout{};
    w.fileSize = f.GetSize();
    uint8_t head[12];
    if (w.fileSize < 12 || !ReadExactly(f, 0, head, 12)) return false;
    if (platform::LoadLe32(head) != Tag("RIFF") || platform::LoadLe32(head + 8) != Tag("WAVE")) return false;
    bool haveFormat = false;
    uint32_t at = 12;
    // `at` never exceeds fileSize, so this unsigned subtraction cannot wrap. Each pass moves `at`
    // on by at least 8, which ends the loop even over chunks of size 0.
    while (w.fileSize - at >= 8) {
        uint8_t chunk[8];
        if (!ReadExactly(f, at, chunk, 8)) return false;
        const uint32_t id = platform::LoadLe32(chunk), size = platform::LoadLe32(chunk + 4);
        at += 8;
        // Compared with what is left rather than as at + size, which could wrap: a size of
        // 0xFFFFFFFF would then look small.
        if (size > w.fileSize - at) return false;
        if (id == Tag("fmt ")) {
            uint8_t fmt[16];
            // A longer format chunk is accepted. Its first 16 bytes are read and the rest is
            // passed over by the step at the loop's end.
            if (size < 16 || !ReadExactly(f, at, fmt, 16)) return false;
            const uint16_t tag = platform::LoadLe16(fmt), channels = platform::LoadLe16(fmt + 2);
            const uint32_t rate = platform::LoadLe32(fmt + 4);
            const uint16_t bits = platform::LoadLe16(fmt + 14);
            // Format tag 1 is plain PCM. The limits on rate and bits match those of RecordWave, so
            // a recorded file passes here.
            if (tag != 1 || channels < 1 || channels > 2 || rate < 1000 || rate > 50000 || (bits != 8 && bits != 16))
                return false;
            w.rate = rate;
            w.channels = channels;
            w.bits = bits;
            haveFormat = true;
        } else if (id == Tag("data")) {
            // Samples without a format before them cannot be played or measured.
            if (!haveFormat) return false;
            // An empty data chunk still succeeds with dataSize 0, so a caller that needs samples
            // has to test for that itself, as DrawWaveFile does.
            w.dataStart = at;
            w.dataSize = size;
            return true;
        }
        at += size;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- playing and recording

void SignalGenerator::PlayWave(const char16_t* path, SoundClient* client) {
    // A running recording wins and the call is ignored. If a WAV file is already playing, the call
    // acts as a toggle: it stops the sound and does not look at the new path.
    if (state_ & kSoundRecording) return;
    if ((state_ & kPlayingWave) == kPlayingWave) {
        StopSound();
        return;
    }
    if (state_ & kSoundPlaying) Finish(kSoundPlaying);
    WaveLayout w;
    // The order matters: the layout is read only from a file that opened. On failure state_ is
    // untouched and the client hears nothing.
    if (!path || !waveFile_.Open(path) || !ReadWaveLayout(waveFile_, w)) {
        waveFile_.Close();
        return;
    }
    sampleRate_ = w.rate;
    channelsCount_ = w.channels;
    bits_ = w.bits;
    // Cannot overflow, because ReadWaveLayout has checked that the data chunk ends within the
    // file.
    dataEnd_ = w.dataStart + w.dataSize;
    readPosition_ = std::min(dataEnd_, kMaxMappedPosition);
    // Entries that are not mapped below stay null, so no pointer into a previous file survives.
    std::fill(std::begin(playBlocks_), std::end(playBlocks_), nullptr);
    waveFile_.Seek(w.dataStart, false);
    // Whole blocks only, counted from the data's end position: with dataEnd_ at 10044 that is
    // 10044 / 1024 = 9, unless kPlayBlocks is smaller. A failed mapping ends the loop early and
    // playing starts with the blocks obtained so far.
    const uint32_t blocks = std::min<uint32_t>(dataEnd_ / kPlayBlockBytes, kPlayBlocks);
    for (uint32_t b = 0; b < blocks; ++b) {
        void* data = nullptr;
        uint16_t count = 0;
        if (!waveFile_.MapRead(&data, kPlayBlockBytes, &count) || !data || !count) break;
        playBlocks_[b] = data;
    }
    SwitchAudioOutput(2, true);
    state_ = kPlayingWave;
    bytesPerSecond_ = (bits_ / 8) * sampleRate_;
    client_ = client;
    if (client_) client_->OnPlaying(true);
}

void SignalGenerator::RecordWave(const char16_t* path, int32_t agc, int32_t gain, uint32_t rate, uint32_t bits,
                                 SoundClient* client) {
    // Playing blocks a recording, just as recording blocks PlayWave. A second call during a file
    // recording stops it, while a recording without a file is ended and replaced.
    if (state_ & kSoundPlaying) return;
    if (state_ == kRecordingWave) {
        StopSound();
        return;
    }
    if (state_ & kSoundRecording) Finish(state_);
    // Only what PlayWave takes back is recorded; faster rates would also overrun the tick's phase step.
    if (rate < 1000 || rate > 50000 || (bits != 8 && bits != 16)) return;
    Volume* volume = nullptr;
    const char16_t* rest = nullptr;
    // The target is checked before Create, so a path outside the RAM disk leaves no file behind.
    if (!path || !ResolvePath(path, nullptr, &volume, &rest) || !volume || volume != static_cast<Volume*>(RamDisk()))
        return;
    if (!waveFile_.Create(path, kWaveFileType, kWaveFileAttributes, true)) return;
    sampleRate_ = rate;
    channelsCount_ = 1;
    bits_ = bits;
    // Gain 0 passes agc on, with 2 standing in for an agc of 0. Gains 1 to 10 are set as given,
    // and any other value leaves the input gain as it was.
    if (gain == 0)
        SetInputGain(0, agc ? agc : 2);
    else if (gain >= 1 && gain <= 10)
        SetInputGain(gain, agc);
    uint8_t header[kWaveHeaderBytes];
    uint8_t* h = header;
    auto put32 = [&](uint32_t v) { platform::StoreLe32(h, v), h += 4; };
    auto put16 = [&](uint16_t v) { platform::StoreLe16(h, v), h += 2; };
    put32(Tag("RIFF"));
    // The size here, at offset 4, and the data size at offset 40 are unknown until the end. Finish
    // fills in both.
    put32(0);
    put32(Tag("WAVE"));
    put32(Tag("fmt "));
    put32(16);
    put16(1);
    put16(uint16_t(channelsCount_));
    put32(rate);
    // Bytes per second, then bytes per sample frame: 16 bits at 8000 Hz give 16000 and 2.
    put32(bits * channelsCount_ * rate / 8);
    put16(uint16_t(channelsCount_ * bits / 8));
    put16(uint16_t(bits));
    put32(Tag("data"));
    put32(0);
    if (!waveFile_.Write(header, kWaveHeaderBytes)) {
        waveFile_.Close();
        return;
    }
    dataCount_ = 0;
    bytesPerSecond_ = 2 * rate;
    {
        // StartRecording takes the same lock again and leaves state_ at kSoundRecording. Holding
        // the lock across both steps keeps the tick from running before the file state is set.
        SystemLockScope lock;  // the tick sees the recording start whole
        StartRecording(rate, bits);
        state_ = kRecordingWave;
    }
    client_ = client;
    if (client_) client_->OnRecording(true);
}

void SignalGenerator::StartRecording(uint32_t rate, uint32_t bits) {
    SystemLockScope lock;
    sampleRate_ = rate;
    channelsCount_ = 1;
    bits_ = bits;
    // Tick emits a sample whenever bit 31 of the accumulator flips, that is, once per 2^31 of
    // phase. At 50000 Hz the step is 50000 * 40959 = 2047950000, still below 2^31, so one step
    // flips the bit at most once.
    phaseStep_ = rate * 0x9FFF;
    accumulator_ = 0;
    if (SensorPort* port7 = GetSensorPort(7)) {
        port7->SetRecordSize(bits == 8 ? 1 : 2);
        port7->ResetFifo();
    }
    state_ = kSoundRecording;
}

void SignalGenerator::StartPulseStream(float rate) {
    SystemLockScope lock;
    channelsCount_ = 1;
    bits_ = 8;
    SetAgcMode(1);
    // Tick adds this step and fires at measureRate_ * 1000. A rate of 10 therefore gives one pulse
    // every 100 ticks.
    phaseStep_ = uint32_t(std::lround(double(measureRate_) * rate));
    // Starting at the threshold makes the first tick send a pulse at once.
    accumulator_ = measureRate_ * 1000;
    if (SensorPort* port7 = GetSensorPort(7)) {
        port7->SetRecordSize(1);
        port7->ResetFifo();
    }
    state_ = kSoundPulses;
}

void SignalGenerator::Tick() {
    // A pending stop request freezes the phase and the table position as well, since nothing below
    // runs.
    if (!(state_ & (kSoundRecording | kSoundPulses)) || Sampling().stopSamplingRequest) return;
    SensorPort* port7 = GetSensorPort(7);
    if (state_ & kSoundRecording) {
        uint8_t bytes[2 * kStepsPerTick];
        uint16_t n = 0;
        const int16_t* triangle = waveTables_[3];
        for (int step = 0; step < kStepsPerTick; ++step) {
            const int16_t value = triangle[tableIndex_];
            // The table moves on at every step, whether or not a sample is emitted, so the
            // waveform's speed in ticks does not depend on the recording rate.
            tableIndex_ = (tableIndex_ + 3) % 1024;
            const uint32_t before = accumulator_;
            accumulator_ += phaseStep_;
            // Passes only the steps that flip bit 31. At 1000 Hz that takes about 52 steps, so a
            // tick of 49 yields one sample or none; at 50000 Hz it yields 46 or 47.
            if (!((before ^ accumulator_) & 0x80000000u)) continue;
            if (monitor_) {
                traceRing_[traceIndex_] = value;
                traceIndex_ = (traceIndex_ + 1) % kTraceSamples;
            }
            // Samples enter the FIFO as 16 bits even for an 8-bit recording. ServiceSound narrows
            // them on the way to the file.
            platform::StoreLe16(bytes + n, uint16_t(value));
            n += 2;
        }
        if (n && port7) port7->Append(bytes, n);
    }
    if (state_ & kSoundPulses) {
        accumulator_ += phaseStep_;
        if (accumulator_ >= measureRate_ * 1000) {
            const uint8_t pulse = kPulseByte;
            if (port7) port7->Append(&pulse, 1);
            // Restarts from zero and drops the remainder, so the gap is a whole number of ticks: a
            // rate of 300 gives a pulse every 4 ticks.
            accumulator_ = 0;
        }
    }
}

void SignalGenerator::StopSound() {
    if (state_ & kSoundPlaying)
        Finish(kPlayingWave);
    else if (state_ & kSoundRecording)
        Finish(kRecordingWave);
}

void SignalGenerator::StopCapture() {
    if (state_ & (kSoundRecording | kSoundPulses)) Finish(state_);
}

void SignalGenerator::Finish(uint32_t which) {
    // Both flags are taken before the drain, because a failed write in ServiceSound clears state_
    // and the client must still be told that its recording ended.
    const bool playing = (which & kSoundPlaying) && (state_ & kSoundPlaying);
    const bool recording = (which & kSoundRecording) && (state_ & kSoundRecording);
    if (playing) {
        SwitchAudioOutput(2, false);
        for (int i = 0; i < 2; ++i) SendChannel(i);
    }
    const bool waveRecording = which == kRecordingWave && state_ == kRecordingWave;
    if (waveRecording) {
        // Starting from ~dataCount_ guarantees a first pass. The loop ends once a pass adds no
        // bytes or a write error has cleared state_.
        for (uint32_t before = ~dataCount_; before != dataCount_ && state_ == kRecordingWave;) {
            before = dataCount_;
            ServiceSound();
        }
        // The RIFF size leaves out its own first 8 bytes: 44 + data - 8. For 1000 bytes of samples
        // the header gets 1036 here and 1000 at offset 40.
        waveFile_.WriteU32At(dataCount_ + 36, 4);
        waveFile_.WriteU32At(dataCount_, 40);
    }
    if (state_ & kSoundWaveFile) {
        waveFile_.Close();
        std::fill(std::begin(playBlocks_), std::end(playBlocks_), nullptr);
    }
    // The sound port's blocks go back to the pool once a recording into a file is over.
    if (waveRecording)
        if (SensorPort* port7 = GetSensorPort(7)) port7->ReleaseFifo();
    if (client_ && (playing || recording)) {
        SoundClient* client = client_;
        // Cleared before the callbacks, so a client that stops the sound again from inside one is
        // not notified twice. state_ still shows the old activity while they run.
        client_ = nullptr;
        if (playing) client->OnPlaying(false);
        if (recording) client->OnRecording(false);
    }
    SystemLockScope lock;
    state_ &= ~(which & (kSoundPlaying | kSoundRecording | kSoundPulses));
    // With no activity left, the file flag goes too, and later comparisons with whole states start
    // from 0.
    if (!(state_ & (kSoundPlaying | kSoundRecording | kSoundPulses))) state_ = 0;
}

void SignalGenerator::ServiceSound() {
    AmplifierCalibrationRecord& r = CalibrationRecord();
    const SensorPort* port6 = GetSensorPort(6);
    const bool present = port6 && port6->IsPresent();
    // Only the change from absent to present asks for a calibration, and only on the amplifier
    // route. A sensor that stays plugged in does not repeat it.
    if (present && !r.port6WasPresent && route_ == kRouteAmplifier) r.requested = 1;
    r.port6WasPresent = present;
    if (r.requested) {
        r.requested = 0;
        CalibrateAmplifier();
    }
    if (state_ != kRecordingWave) return;
    SensorPort* port7 = GetSensorPort(7);
    if (!port7) return;
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    uint32_t freed = 0;
    const bool got = port7->ReadRecords(data, length, freed);
    if (got && length) {
        uint8_t narrow[kPlayBlockBytes];
        const uint8_t* out = data;
        uint16_t n = length;
        if (bits_ == 8) {
            n = length / 2;
            // Keeps the high byte and turns signed into unsigned: 0 becomes 128, 0x7FFF becomes
            // 255 and 0x8000 becomes 0. The buffer takes up to 2048 bytes of input.
            for (uint16_t i = 0; i < n; ++i) narrow[i] = uint8_t(data[2 * i + 1] - 128);
            out = narrow;
        }
        if (n && !waveFile_.Write(out, n)) {
            {
                // Ends the recording under the lock before the file and FIFO are released, so the
                // tick appends nothing more.
                SystemLockScope lock;
                state_ = 0;
            }
            waveFile_.Close();
            port7->ReleaseFifo();
        } else {
            dataCount_ += n;
        }
    }
    // The block goes back to the pool only after the write above has finished with `data`.
    if (freed) {
        SystemLockScope lock;
        if (RamVolume* pool = RamDisk()) pool->FreeSectorData(freed);
    }
}

// Works on its own stream, so a file being played or recorded through waveFile_ keeps its
// position. A false return leaves info cleared.
bool SignalGenerator::GetWaveInfo(const char16_t* path, WaveInfo& info) {
    info = WaveInfo{};
    FileStream f;
    WaveLayout w;
    if (!path || !f.Open(path) || !ReadWaveLayout(f, w)) return false;
    info.size = w.fileSize;
    info.duration = float(double(w.fileSize) / w.rate / (w.bits / 8));
    info.rate = w.rate;
    info.bits = w.bits;
    return true;
}

// ---------------------------------------------------------------- pictures

void SignalGenerator::DrawTrace(const GuiRect& rect, GuiCanvas& canvas) {
    if (!(state_ & kSoundRecording) || rect.width <= 0 || rect.height <= 0) return;
    const uint32_t now = Kernel().millisecondCounter.load();
    // The unsigned difference stays right when the counter wraps. traceDrawn_ lets the very first
    // draw through.
    if (traceDrawn_ && now - lastTraceDraw_ < kTraceIntervalMs) return;
    traceDrawn_ = true;
    lastTraceDraw_ = now;
    canvas.ToDeviceRect(rect);
    canvas.SetTextColor(3);
    canvas.SetBackColor(0);
    canvas.SetPenColor(3);
    canvas.EraseRect(rect);
    const int middle = rect.y + rect.height / 2;
    for (int i = 0; i < kTraceSamples; ++i) {
        // traceIndex_ is the slot written next and so holds the oldest sample, which puts the
        // trace in time order from left to right.
        const int16_t s = traceRing_[(traceIndex_ + uint32_t(i)) % kTraceSamples];
        // Full scale reaches half the height: a sample of -32768 in a rectangle 100 high gives 50
        // each way.
        const int half = int(std::abs(int(s)) * rect.height / 65536);
        const int x = rect.x + i * rect.width / kTraceSamples;
        canvas.DrawLine(x, middle - half, x, middle + half + 1);
    }
    canvas.ResetClip();
}

void SignalGenerator::DrawWaveFile(const char16_t* path, const GuiRect& rect, GuiCanvas& canvas) {
    if (rect.width <= 0 || rect.height <= 0) return;
    canvas.SetPenColor(3);
    const int middle = rect.y + rect.height / 2;
    FileStream f;
    WaveLayout w;
    if (!path || !f.Open(path) || !ReadWaveLayout(f, w) || w.dataSize == 0) {
        canvas.DrawLine(rect.x, middle, rect.x + rect.width, middle);
        return;
    }
    const uint32_t sampleBytes = w.bits / 8 * w.channels;
    const uint32_t step = w.dataSize / uint32_t(rect.width);
    const int halfHeight = rect.height / 2;
    for (int column = 0; column < rect.width; ++column) {
        uint32_t offset = uint32_t(column) * step;
        // Moves back to the start of a sample frame. With 100000 bytes over 300 columns the step
        // is 333, so column 1 of a 16-bit stereo file reads at 332, on the first channel.
        offset -= offset % sampleBytes;
        if (offset + w.bits / 8 > w.dataSize) break;
        uint8_t bytes[2] = {0, 0};
        if (!ReadExactly(f, w.dataStart + offset, bytes, uint16_t(w.bits / 8))) break;
        // 8-bit samples are centred on 128 and 16-bit ones on 0. With a half height of 40, a byte
        // of 192 gives 64 * 40 / 128 = 20.
        const int magnitude = w.bits == 8 ? std::abs(int(bytes[0]) - 128) * halfHeight / 128
                                          : std::abs(int(int16_t(platform::LoadLe16(bytes)))) * halfHeight / 32768;
        canvas.DrawLine(rect.x + column, middle - magnitude, rect.x + column, middle + magnitude + 1);
    }
}

}  // namespace fw
