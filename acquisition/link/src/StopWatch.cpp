/*
 * Measures the time from Start until now, or until Stop once it has been stopped; BulkRead times
 * stream silence with it.
 */
#include "acquisition/link/StopWatch.h"

#include "platform/clock.h"

uint32_t StopWatch::Start() {
    start_ = stop_ = platform::TickCount();
    running_ = 1;
    return start_;
}

void StopWatch::Stop() {
    stop_ = platform::TickCount();
    running_ = 0;
}

uint32_t StopWatch::ElapsedMs() const {
    return running_ ? platform::TicksSince(start_, platform::TickCount()) : platform::TicksSince(start_, stop_);
}
