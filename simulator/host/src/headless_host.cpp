// The headless host: virtual or real time, the firmware thread and the tick pump.
#include "ostro/headless_host.h"

#include <algorithm>

#include "fw/platform/kernel.h"
#include "fw/platform/usb_host.h"

namespace ostro {

// Runs the firmware without a window, as the host it calls back into. In virtual time the clock
// moves only through Advance, which fires the tick pump on the calling thread; in real time Start
// adds a thread that fires it each timer period.
HeadlessHost::HeadlessHost(Time time) : time_(time) {
    if (time_ == Time::Virtual) {
        clock_ = std::make_unique<platform::ManualClock>(0);
        platform::SetClock(clock_.get());
    }
    fw::SetHost(this);
}

HeadlessHost::~HeadlessHost() {
    StopPump();
    // The firmware thread must end before the host and clock it may still use are taken away.
    thread_.Join();
    if (transport_) fw::SetUsbTransport(nullptr);
    fw::SetHost(nullptr);
    if (clock_) platform::SetClock(nullptr);
}

void HeadlessHost::Advance(uint32_t ms) {
    if (!clock_) return;
    while (ms > 0) {
        // Steps end on timer edges: with 4 ms left to the next firing, Advance(10) moves 4, fires,
        // then moves the other 6.
        const uint32_t step = std::min(ms, kTimerPeriodMs - sinceFiring_);
        clock_->Advance(step);
        ms -= step;
        sinceFiring_ += step;
        if (sinceFiring_ == kTimerPeriodMs) {
            sinceFiring_ = 0;
            pump_.Fire(clock_->TickCount());
        }
    }
}

void HeadlessHost::SleepMs(uint16_t ms) {
    if (clock_)
        Advance(ms);
    else
        platform::Sleep(ms);
}

bool HeadlessHost::Start(std::function<void()> firmwareMain) {
    if (!thread_.Start(std::move(firmwareMain))) return false;
    if (time_ == Time::Real && !pumping_.exchange(true)) {
        stop_.Reset();
        pumpThread_.Start([this] {
            while (stop_.Wait(kTimerPeriodMs) == platform::WaitResult::Timeout) pump_.Fire(platform::TickCount());
        });
    }
    return true;
}

uint32_t HeadlessHost::WaitForEnd(uint32_t timeoutMs) {
    thread_.Join(timeoutMs);
    return thread_.ExitCode();
}

void HeadlessHost::StopPump() {
    if (!pumping_.exchange(false)) return;
    stop_.Set();
    pumpThread_.Join();
}

}  // namespace ostro
