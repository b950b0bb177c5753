// Waits on child processes bounded by their progress (testsupport/ChildProcesses.h), as the setup step and
// devicesim's start are waited for: a child that works past the bound is waited for, one that is stuck fails.
// And the share of real time a program had to run, as the journeys' waits are bounded by it.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testsupport/ChildProcesses.h"

namespace {

constexpr uint32_t kStuckMs = 1000;

// A shell that starts a shell that counts for `seconds` of wall time (twice the stuck bound and more): the
// work is done by a grandchild while the child itself waits.
platform::Process StartBusyGrandchild(int seconds) {
    platform::Process child;
    const std::string loop = "end=$(($(date +%s)+" + std::to_string(seconds) +
                             ")); while [ $(date +%s) -lt $end ]; do i=0; while [ $i -lt 2000 ]; do i=$((i+1)); "
                             "done; done";
    EXPECT_TRUE(platform::Process::Start("/bin/sh", {"-c", "/bin/sh -c '" + loop + "'; exit 7"}, {}, &child));
    return child;
}

TEST(ChildProgress, AChildWhoseChildrenWorkIsWaitedForPastTheStuckBound) {
    // Counting goes on for at least two seconds of wall time, busy all along.
    platform::Process child = StartBusyGrandchild(3);
    int code = -1;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::WaitWhileWorking(child, "counter", &code, &error, kStuckMs)) << error;
    EXPECT_EQ(code, 7);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kStuckMs));
}

TEST(ChildProgress, AStuckChildFailsByNameAndIsEnded) {
    platform::Process child;
    ASSERT_TRUE(platform::Process::Start("/bin/sleep", {"600"}, {}, &child));
    const int pid = child.Pid();
    int code = -1;
    std::string error;
    EXPECT_FALSE(testsupport::WaitWhileWorking(child, "sleeper", &code, &error, kStuckMs));
    EXPECT_NE(error.find("sleeper (pid " + std::to_string(pid) + ") is stuck"), std::string::npos) << error;
    EXPECT_TRUE(child.Wait(0));

    // Waiting for a condition: a child that ends first is named with its status.
    platform::Process quitter;
    ASSERT_TRUE(platform::Process::Start("/bin/sh", {"-c", "exit 3"}, {}, &quitter));
    EXPECT_FALSE(testsupport::WaitForChild(
        quitter, "quitter", [] { return false; }, &error, kStuckMs));
    EXPECT_EQ(error, "quitter ended with status 3");
}

// A child that keeps working (as a program idling on its timers keeps using a little processor time) never
// looks stuck: waiting for a state it never reaches, or for an end it never comes to, fails once the
// programs had the outer bound of their own time, naming what was waited for.
TEST(ChildProgress, AWorkingChildWaitedForInVainFailsAtTheOuterBound) {
    constexpr uint32_t kBoundMs = 300;
    struct Case {
        const char* what;
        std::function<bool(platform::Process&, std::string*)> wait;
        std::string said;  // the failure's start
    };
    const std::vector<Case> cases = {
        {"a state",
         [](platform::Process& child, std::string* error) {
             return testsupport::WaitForChild(
                 child, "the ticker's window", [] { return false; }, error, kStuckMs, kBoundMs);
         },
         "waited in vain for the ticker's window: not there after 300 ms of the program's own time"},
        {"an end",
         [](platform::Process& child, std::string* error) {
             return testsupport::WaitForEndWithin(child, "ticker", 1u << 30, nullptr, error, kBoundMs);
         },
         "waited in vain for ticker (pid "},
    };
    for (const Case& c : cases) {
        platform::Process ticker;
        // Counts a little, then sleeps a tenth of a second, again and again: a program idling on its timer.
        ASSERT_TRUE(platform::Process::Start(
            "/bin/sh", {"-c", "while :; do i=0; while [ $i -lt 2000 ]; do i=$((i+1)); done; sleep 0.1; done"}, {},
            &ticker));
        std::string error;
        EXPECT_FALSE(c.wait(ticker, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << c.what << ": " << error;
        ticker.Kill();
        ticker.Wait(5000);
    }
}

// The program's chance is the real time less what its threads waited on a run queue: waits since the last
// sample add up (a new thread's whole count, a thread whose count went down is a new one under an old id, an
// ended one counts no more), each sample counting at most its own stretch of real time; at least a tenth of
// the real time counts.
TEST(ProcessorChance, IsTheRealTimeLessTheThreadsWaitsForAProcessor) {
    constexpr uint64_t kMs = 1000000;
    uint64_t now = 7 * kMs;
    testsupport::RunQueueWaits waits{{1, 500 * kMs}};  // waited before the wait began: not counted
    int reads = 0;
    testsupport::ProcessorChance chance([&] { return now; },
                                        [&] {
                                            ++reads;
                                            return waits;
                                        });
    struct Step {
        uint64_t advanceMs;
        testsupport::RunQueueWaits waitsMs;
        uint64_t chanceMs, keptMs;
    };
    const std::vector<Step> steps = {
        {100, {{1, 500}}, 100, 0},              // nobody waited
        {100, {{1, 540}, {2, 20}}, 140, 60},    // 40 more on thread 1, a new thread's whole 20
        {100, {{1, 640}, {2, 100}}, 140, 160},  // 180 waited in 100: all of them lost, no more
        {100, {{2, 110}, {3, 5}}, 225, 175},    // thread 1 ended; 10 more on 2, a new one's 5
        {100, {{2, 30}, {3, 5}}, 295, 205},     // thread 2's id taken by a new thread: its whole 30
        {5, {{2, 1000}, {3, 1000}}, 295, 205},  // too soon after the last sample: not taken
        // Kept waiting all of the 3005 ms since the last sample: a tenth of the real time still counts, so that
        // no bound stays out of reach (3505 ms of real time, 3210 kept: at least 350).
        {3000, {{2, 5000}, {3, 5000}}, 350, 3210},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now += steps[i].advanceMs * kMs;
        waits.clear();
        for (const auto& [thread, ms] : steps[i].waitsMs) waits[thread] = ms * kMs;
        EXPECT_EQ(chance.Sample(), steps[i].chanceMs) << "step " << i;
        EXPECT_EQ(chance.ChanceMs(), steps[i].chanceMs) << "step " << i;
        EXPECT_EQ(chance.KeptWaitingMs(), steps[i].keptMs) << "step " << i;
    }
    EXPECT_EQ(reads, 7);  // the first at the start, none for the sample that came too soon
    EXPECT_EQ(chance.RealMs(), 3505u);
    EXPECT_EQ(chance.Said(), "3505 ms of real time, of which it was kept waiting for a processor 3210 ms");
}

// The scheduler's counts cover the process's threads and those of the processes it started.
TEST(ProcessorChance, ReadsTheWaitsOfThisProcessAndItsChildren) {
    if (!std::filesystem::exists("/proc/self/schedstat")) GTEST_SKIP() << "the system keeps no run-queue counts";
    platform::Process child;
    ASSERT_TRUE(platform::Process::Start("/bin/sleep", {"600"}, {}, &child));
    const testsupport::RunQueueWaits waits = testsupport::RunQueueWaitsOfTree(::getpid());
    child.Kill();
    child.Wait(5000);
    EXPECT_EQ(waits.count(int(::syscall(SYS_gettid))), 1u);
    EXPECT_EQ(waits.count(child.Pid()), 1u);
}

}  // namespace
