// A short sound from the bytes of a WAVE file (PCM, 8 or 16 bits, one or two channels), played on the
// first wave-out device without waiting: a sound still playing is cut off by the next, and a device
// that cannot be opened leaves it silent.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/devices/sound.h"

struct WaveImage {
    platform::devices::WaveFormat format;
    std::span<const uint8_t> samples;  // inside the file's bytes
};

// The format and samples of a RIFF WAVE file; false for anything else, or a chunk running past the end.
bool ParseWave(std::span<const uint8_t> file, WaveImage* out);

class WaveSound {
public:
    WaveSound() = default;
    ~WaveSound();
    WaveSound(const WaveSound&) = delete;
    WaveSound& operator=(const WaveSound&) = delete;

    // Takes a copy of the file's samples; false (silent) when it is not a PCM wave.
    bool Load(std::span<const uint8_t> file);
    bool IsLoaded() const { return !samples_.empty(); }
    // Starts playing; false when silent (nothing loaded, no device).
    bool Play();
    // Cuts off what plays and lets the device go.
    void Stop();

private:
    platform::devices::WaveFormat format_{};
    std::vector<char> samples_;
    platform::devices::WaveHeader header_{};
    platform::devices::HWAVEOUT out_ = nullptr;
};
