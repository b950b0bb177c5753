/*
 * Turns the bytes of a WAVE file into a sound that plays while the program goes on. ParseWave
 * checks the file and points at its samples, Load copies them, and Play opens the device anew for
 * each sound. Load, Play and the destructor all go through Stop first, because the device may
 * still be reading samples_ and header_.
 */
#include "qdheartrate/WaveSound.h"

#include <cstring>

namespace dev = platform::devices;

namespace {

// Least significant byte first, whatever the machine's own order: 22 56 00 00 in hex gives 0x5622,
// or 22050.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// On success the samples point into the file's bytes, which must outlive them. On false the format
// may already have been overwritten.
bool ParseWave(std::span<const uint8_t> file, WaveImage* out) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size may claim less than the file holds, never more.
    const uint64_t riffEnd = uint64_t(U32(file.data() + 4)) + 8;
    if (riffEnd > file.size()) return false;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= riffEnd) {
        const uint8_t* chunk = file.data() + at;
        const uint64_t size = U32(chunk + 4);
        if (at + 8 + size > riffEnd) return false;
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the chunk.
            if (size < 16) return false;
            dev::WaveFormat f;
            f.formatTag = U16(body);
            f.channels = U16(body + 2);
            f.samplesPerSec = U32(body + 4);
            f.bitsPerSample = U16(body + 14);
            if (f.formatTag != dev::WAVE_FORMAT_PCM || f.channels < 1 || f.channels > 2 ||
                (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec < 1000 || f.samplesPerSec > 192000)
                return false;
            // Byte rate and block size are not taken from the file; the format is built from rate,
            // channels and bits.
            out->format = dev::MakePcmFormat(f.samplesPerSec, f.channels, f.bitsPerSample);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size used below comes from the format chunk, so that one must come first.
            if (!haveFormat) return false;
            // Whole frames only.
            const size_t bytes = size_t(size) - size_t(size) % out->format.blockAlign;
            out->samples = file.subspan(at + 8, bytes);
            return true;
        }
        // A one-byte chunk at 12 takes 8 + 1 + 1 bytes, so the next starts at 22.
        at += 8 + size + (size & 1);  // chunks are padded to an even size
    }
    return false;
}

WaveSound::~WaveSound() { Stop(); }

bool WaveSound::Load(std::span<const uint8_t> file) {
    Stop();
    WaveImage image;
    // Emptied before parsing, so a failed load leaves silence and not the previous sound.
    samples_.clear();
    if (!ParseWave(file, &image) || image.samples.empty()) return false;
    format_ = image.format;
    samples_.assign(image.samples.begin(), image.samples.end());
    return true;
}

bool WaveSound::Play() {
    Stop();
    if (samples_.empty()) return false;
    // No device, or a busy one: the beat stays silent rather than waiting.
    if (dev::WaveOutOpen(&out_, 0, &format_, [](uint32_t, dev::WaveHeader*) {}) != dev::MMSYSERR_NOERROR) {
        out_ = nullptr;
        return false;
    }
    // Header and samples are members because the device uses them after Play has returned.
    header_ = dev::WaveHeader{};
    header_.data = samples_.data();
    header_.bufferLength = uint32_t(samples_.size());
    if (dev::WaveOutPrepareHeader(out_, &header_) != dev::MMSYSERR_NOERROR ||
        dev::WaveOutWrite(out_, &header_) != dev::MMSYSERR_NOERROR) {
        Stop();
        return false;
    }
    return true;
}

void WaveSound::Stop() {
    if (!out_) return;
    // Reset ends playback and gives the buffer back; a header still queued cannot be unprepared.
    dev::WaveOutReset(out_);
    dev::WaveOutUnprepareHeader(out_, &header_);
    dev::WaveOutClose(out_);
    out_ = nullptr;
}
