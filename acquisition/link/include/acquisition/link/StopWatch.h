// Elapsed milliseconds on the system tick (the injectable clock), safe across the 32-bit wrap.
#pragma once
#include <cstdint>

class StopWatch {
public:
    StopWatch() = default;
    virtual ~StopWatch() = default;

    uint32_t Start();
    void Stop();
    uint32_t ElapsedMs() const;
    double ElapsedSeconds() const { return ElapsedMs() * 0.001; }
    bool IsRunning() const { return running_ != 0; }

private:
    uint32_t stop_ = 0;
    uint32_t start_ = 0;
    uint8_t running_ = 0;
};
