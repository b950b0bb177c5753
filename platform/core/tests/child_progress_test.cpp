// Waits on child processes bounded by their progress (testsupport/ChildProcesses.h), as the setup step and
// devicesim's start are waited for: a child that works past the bound is waited for, one that is stuck fails.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
