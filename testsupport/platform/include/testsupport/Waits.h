// A test's wait on what it waits for, never on the machine's speed: `done` is looked at (a state that stays
// once reached: a count, a flag set when the thing happened, a file written whole) with `step` run between
// the looks (a turn of the window loop, a short sleep), and the wait fails only once the program had so much
// of its own time to get there that only a hang explains it: its bound is counted in ProcessorChance, real
// time less the time this process and those it started were kept waiting for a processor, so a loaded
// machine stretches it. The failure names what was waited for and how long, and how much of that the program
// was kept waiting.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "testsupport/ChildProcesses.h"

namespace testsupport {

// kHangBoundMs (ChildProcesses.h): a minute of the program's own time, the bound of every wait here.

// Runs `step` until `done` holds; fails naming `what` once the program had boundMs of its own time.
template <class Done, class Step>
::testing::AssertionResult WaitForStepping(const std::string& what, Done&& done, Step&& step,
                                           uint32_t boundMs = kHangBoundMs) {
    ProcessorChance chance;
    while (!done()) {
        // A check inside the step failed: waiting on would only add the bound to the failure.
        if (::testing::Test::HasFatalFailure())
            return ::testing::AssertionFailure() << "stopped waiting for " << what << ": a check failed meanwhile";
        if (chance.Sample() >= boundMs) return ::testing::AssertionFailure() << WaitedInVain(what, boundMs, chance);
        step();
    }
    return ::testing::AssertionSuccess();
}

// The bound of a wait that is not a loop of its own but a script's turns in the program's loop (called at
// every idle wait until it is done): passed once the program had a hang's bound of its own time since it
// was made.
class HangBound {
public:
    explicit HangBound(uint32_t boundMs = kHangBoundMs) : boundMs_(boundMs) {}
    bool Passed() { return chance_.Sample() >= boundMs_; }
    std::string Said() const { return chance_.Said(); }
    const ProcessorChance& Chance() const { return chance_; }

private:
    ProcessorChance chance_;
    uint32_t boundMs_;
};

// The same for a state that other threads or processes change: a millisecond's sleep between the looks.
template <class Done>
::testing::AssertionResult WaitFor(const std::string& what, Done&& done, uint32_t boundMs = kHangBoundMs) {
    return WaitForStepping(
        what, done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, boundMs);
}

// Moves a simulated sound device (platform::devices::SimulatedSound) on until it has played `bytes` on
// device 0: each step takes what the playback thread has queued so far, which is nothing while it has not
// refilled yet, however long the machine keeps it from running; fails only when playback hangs.
template <class SimulatedSound>
::testing::AssertionResult PlayUntil(SimulatedSound& sim, size_t bytes, uint64_t framesPerStep = 1400) {
    return WaitForStepping(
        std::to_string(bytes) + " bytes played", [&] { return sim.Played(0).size() >= bytes; },
        [&] {
            sim.Advance(framesPerStep);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
}

// Waits for a child to end for as long as it works (WaitWhileWorking: only a stuck child fails, and is then
// killed); *exitCode as Process::Wait gives it.
inline ::testing::AssertionResult Ended(platform::Process& child, const std::string& what, int* exitCode = nullptr) {
    std::string why;
    if (WaitWhileWorking(child, what, exitCode, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace testsupport
