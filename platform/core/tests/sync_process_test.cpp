#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_modes.h"
#include "fixture.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace platform {
namespace {

using platform_test::RunChildProcess;

TEST(CoreEventTest, ManualAndAutoReset) {
    Event automatic(false, true);
    EXPECT_EQ(automatic.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(automatic.Wait(0), WaitResult::Timeout);  // the wait consumed it
    Event manual(true);
    EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);

    // A waiting thread is woken by Set.
    Event go(false);
    std::atomic<bool> woke{false};
    Thread t;
    ASSERT_TRUE(t.Start([&] { woke = go.Wait() == WaitResult::Signaled; }));
    go.Set();
    EXPECT_TRUE(t.Join());
    EXPECT_TRUE(woke);
    EXPECT_FALSE(t.IsRunning());
}

TEST(CoreThreadMessageTest, MessagesArriveInOrderAndAnEmptyQueueTimesOut) {
    ThreadMessageQueue queue;
    ThreadMessage m;
    EXPECT_FALSE(queue.Get(&m, 0));
    std::vector<uint32_t> seen;
    Thread loop;
    ASSERT_TRUE(loop.Start([&] {
        ThreadMessage msg;
        while (queue.Get(&msg) && msg.message != 0) seen.push_back(msg.message + msg.first + msg.second);
    }));
    for (uint32_t i = 1; i <= 100; ++i) queue.Post(i, 1000, 20000);
    queue.Post(0);
    ASSERT_TRUE(loop.Join());
    ASSERT_EQ(seen.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i + 1 + 21000);
}

TEST(CoreMutexTest, RecursiveOwnedAndBounded) {
    Mutex m;
    CriticalSection cs;
    ASSERT_EQ(m.Lock(), WaitResult::Signaled);
    ASSERT_EQ(m.Lock(0), WaitResult::Signaled);  // recursion
    WaitResult other = WaitResult::Failed;
    bool foreignUnlock = true;
    bool csFree = true;
    cs.Enter();
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        other = m.Lock(0);
        foreignUnlock = m.Unlock();  // not the owner: ignored
        csFree = cs.TryEnter();
    }));
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(other, WaitResult::Timeout);
    EXPECT_FALSE(foreignUnlock);
    EXPECT_FALSE(csFree);
    cs.Leave();
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock());
    ASSERT_TRUE(t.Start([&] {
        other = m.Lock(0);
        m.Unlock();
    }));
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(other, WaitResult::Signaled);
}

TEST(CoreThreadTest, LowerPriorityIsApplied) {
    std::atomic<int> nice{-100};
    Thread t;
    errno = 0;
    int base = getpriority(PRIO_PROCESS, 0);
    if (base >= 19) GTEST_SKIP() << "already at the lowest priority";
    ASSERT_TRUE(t.Start([&] { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); },
                        ThreadPriority::Lowest));
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_GT(nice.load(), base);
    // Idle: the idle class, or where the system refuses it the lowest nice value.
    std::atomic<int> policy{-1};
    nice = -100;
    ASSERT_TRUE(t.Start(
        [&] {
            policy = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        },
        ThreadPriority::Idle));
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_TRUE(policy.load() == SCHED_IDLE || nice.load() > base) << policy.load();
    // Raising may be refused without privileges; the thread runs all the same.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(t.Start([&] { ran = true; }, ThreadPriority::Highest));
    ASSERT_TRUE(t.Join());
    EXPECT_TRUE(ran);
}

class CoreNamedMutexTest : public platform_test::ScratchTest {};

TEST_F(CoreNamedMutexTest, RuntimeFolderIsPrivate) {
    EXPECT_EQ(RuntimeFolder(), dir_.string());
    unsetenv("XDG_RUNTIME_DIR");
    std::string folder = RuntimeFolder();
    EXPECT_EQ(folder, (dir_ / ("zarvo-" + std::to_string(getuid()))).string());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Another user squats every name in the temporary folder: every copy of this user still meets in one
// private folder, in the home that no one else can write to.
TEST_F(CoreNamedMutexTest, RuntimeFolderFallsBackToTheHomeWhenEveryNameIsTaken) {
    unsetenv("XDG_RUNTIME_DIR");
    const std::string base = "zarvo-" + std::to_string(getuid());
    Put(base, "squatted");
    for (int n = 1; n <= 8; ++n) Put(base + "." + std::to_string(n), "squatted");
    const std::filesystem::path home = dir_ / "home";
    std::filesystem::create_directory(home);
    ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    testsupport::ScopedEnv homeEnv("HOME", home.c_str());
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string expected = (home / (std::string(".zarvo-runtime-") + host)).string();
    EXPECT_EQ(RuntimeFolder(), expected);
    EXPECT_EQ(RunChildProcess({"runtime-folder-is", expected}), 0);  // another copy finds the same
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CoreNamedMutexTest, SharedWithinTheProcess) {
    NamedMutex a(u"Zarvo\\Settings");
    NamedMutex b(u"Zarvo\\Settings");
    NamedMutex c(u"Zarvo/Settings");  // a different name, despite sanitising
    ASSERT_TRUE(a.IsValid());
    ASSERT_EQ(a.Lock(0), WaitResult::Signaled);
    EXPECT_EQ(b.Lock(0), WaitResult::Signaled);  // same thread, same mutex: recursion
    EXPECT_TRUE(b.Unlock());
    WaitResult fromOther = WaitResult::Failed, cOther = WaitResult::Failed;
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        fromOther = b.Lock(0);
        cOther = c.Lock(0);
        if (cOther == WaitResult::Signaled) c.Unlock();
    }));
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(fromOther, WaitResult::Timeout);
    EXPECT_EQ(cOther, WaitResult::Signaled);
    EXPECT_TRUE(a.Unlock());
    EXPECT_FALSE(a.Unlock());
}

TEST_F(CoreNamedMutexTest, TwoProcessesContend) {
    const std::string name = "core-test-mutex";
    NamedMutex m(u"core-test-mutex");
    ASSERT_EQ(m.Lock(kInfinite), WaitResult::Signaled);
    // The other process gives up after its bound.
    EXPECT_EQ(RunChildProcess({"mutex-try", name, "30"}), 1);
    ASSERT_TRUE(m.Unlock());
    EXPECT_EQ(RunChildProcess({"mutex-try", name, "0"}), 0);

    // A holder that dies leaves the mutex abandoned: the next owner is told so, once.
    EXPECT_EQ(RunChildProcess({"mutex-die", name}), 0);
    EXPECT_EQ(m.Lock(1000), WaitResult::Abandoned);
    ASSERT_TRUE(m.Unlock());
    EXPECT_EQ(m.Lock(0), WaitResult::Signaled);
    ASSERT_TRUE(m.Unlock());
}

TEST(CoreProcessTest, ArgumentsEnvironmentAndExitCodes) {
    // Arguments reach the child verbatim: no shell sees them.
    const std::string tricky = "a b; $(false) * 'q' \"x\"";
    EXPECT_EQ(RunChildProcess({"arg-is", tricky, tricky}), 0);
    EXPECT_EQ(RunChildProcess({"exit", "42"}), 42);

    auto p = Process::Start(ExecutablePath(), {"--child", "env", "CORE_TEST_VAR", "v=1"}, {"CORE_TEST_VAR=v=1"});
    ASSERT_TRUE(p);
    int code = -1;
    ASSERT_TRUE(p->Wait(30000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(p->Wait(0, &code));  // already reaped: the same answer again

    EXPECT_FALSE(Process::Start("/nonexistent/program", {}));
    EXPECT_GT(CurrentProcessId(), 0);
}

// The Result form says which program did not start and why; the process it was given stays as it was.
TEST(CoreProcessTest, AFailedStartNamesTheProgramAndWhy) {
    testsupport::TempFolder dir;
    const auto plain = dir / "not-a-program";
    testsupport::WriteFile(plain, "#!/bin/sh\n");
    ::chmod(plain.c_str(), 0644);
    struct Case {
        std::filesystem::path program;
        FileError code;
    } cases[] = {
        {dir / "missing", FileError::NotFound}, {plain, FileError::AccessDenied}, {"", FileError::InvalidArgument}};
    for (const Case& c : cases) {
        Process p;
        const Result r = Process::Start(c.program, {}, {}, &p);
        EXPECT_FALSE(r.ok()) << c.program;
        EXPECT_EQ(r.code(), c.code) << c.program;
        if (!c.program.empty()) {
            EXPECT_EQ(r.subject(), c.program.string());
        }
        EXPECT_EQ(p.Pid(), -1);
    }
    Process child;
    ASSERT_TRUE(Process::Start(ExecutablePath(), {"--child", "exit", "3"}, {}, &child).ok());
    int code = -1;
    ASSERT_TRUE(child.Wait(30000, &code));
    EXPECT_EQ(code, 3);
}

// A child whose Process goes without waiting, or is replaced by another, does not stay a zombie: a tray
// program that starts programs all day would otherwise collect them.
TEST(CoreProcessTest, ChildrenNobodyWaitsForAreReaped) {
    auto gone = [](int pid) {
        // Reaped, the child leaves /proc; a zombie stays there with state Z.
        return testsupport::WaitFor("child " + std::to_string(pid) + " reaped",
                                    [&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
    };
    int dropped = -1, replaced = -1;
    {
        auto p = Process::Start(ExecutablePath(), {"--child", "exit", "0"});
        ASSERT_TRUE(p);
        dropped = p->Pid();
    }
    Process q;
    ASSERT_TRUE(Process::Start(ExecutablePath(), {"--child", "exit", "0"}, {}, &q).ok());
    replaced = q.Pid();
    ASSERT_TRUE(Process::Start(ExecutablePath(), {"--child", "exit", "0"}, {}, &q).ok());
    EXPECT_TRUE(gone(dropped));
    EXPECT_TRUE(gone(replaced));
    int code = -1;
    ASSERT_TRUE(q.Wait(30000, &code));  // the one still held is waited for as before
    EXPECT_EQ(code, 0);
}

// A descriptor handed over reaches the child under the number it is given (a display server's -displayfd).
TEST(CoreProcessTest, AHandedDescriptorReachesTheChildUnderItsNumber) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    Process child;
    ASSERT_TRUE(
        Process::Start(ExecutablePath(), {"--child", "write-fd", "3", "ready"}, {}, {{pipe[1], 3}}, &child).ok());
    ::close(pipe[1]);
    std::string got;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1) got.push_back(c);
    ::close(pipe[0]);
    int code = -1;
    ASSERT_TRUE(child.Wait(30000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, "ready");  // and then the end: no other copy of the writing end stayed open in the child
}

TEST(CoreProcessTest, WaitTimesOutAndKillEnds) {
    auto p = Process::Start(ExecutablePath(), {"--child", "hang"});
    ASSERT_TRUE(p);
    EXPECT_GT(p->Pid(), 0);
    EXPECT_FALSE(p->Wait(0));
    Process moved = std::move(*p);
    moved.Kill();
    int code = 0;
    ASSERT_TRUE(moved.Wait(kInfinite, &code));
    EXPECT_EQ(code, 128 + 9);
}

}  // namespace
}  // namespace platform
