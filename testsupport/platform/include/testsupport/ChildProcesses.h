// The programs a test's process has started, as the system lists them: for tests that must tell one
// started process from two, see what a process was started with, or end what a program under test started;
// waits on a child bounded by its progress (processor time it and its own children use), not by a guess
// at how long it needs on a loaded machine, and by one outer bound in the program's own time that only a
// hang reaches (a child idling on its timers never looks stuck); and the share of real time a program had
// to run at all.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace testsupport {

// A minute of the program's own time: every wait of a test is for something that takes a fraction of that.
inline constexpr uint32_t kHangBoundMs = 60000;

// The processes a process started (from any of its threads) that have not ended, by process id.
inline std::vector<int> ChildrenOf(int pid) {
    std::vector<int> found;
    std::error_code ec;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (int child = 0; children >> child;) found.push_back(child);
    }
    return found;
}

// This process's running children (started from any of its threads) whose program is `program`, by
// process id; children that have ended are left out.
inline std::vector<int> ChildrenRunning(const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    std::vector<int> found;
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    if (ec) return found;
    for (int pid : ChildrenOf(::getpid())) {
        const std::string proc = "/proc/" + std::to_string(pid);
        if (fs::read_symlink(proc + "/exe", ec) != wanted) continue;
        // A child in the middle of its exec already names the new program but has no arguments yet
        // (its command line reads empty until the new program's stack is laid out): not started yet.
        std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
        if (cmdline.peek() != std::ifstream::traits_type::eof()) found.push_back(pid);
    }
    return found;
}

// The arguments a running process was started with, after its program's name; empty when it has ended.
inline std::vector<std::string> ArgumentsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// The processor time (ms) a process and everything below it used: the live ones and, through each one's
// count of its ended children, those already gone. 0 when the process has ended. Without `withOwn`, only
// what its children used.
inline uint64_t ProcessorTimeOfTree(int pid, bool withOwn = true) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // Fields after the program's name (which may hold spaces and parentheses): state is field 3,
    // utime/stime/cutime/cstime fields 14-17.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f && fields.size() < 15;) fields.push_back(f);
    if (fields.size() < 15) return 0;
    uint64_t ticks = 0;
    for (size_t i = withOwn ? 11 : 13; i <= 14; ++i) ticks += std::stoull(fields[i]);
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    uint64_t ms = ticks * 1000 / uint64_t(perSecond > 0 ? perSecond : 100);
    for (int child : ChildrenOf(pid)) ms += ProcessorTimeOfTree(child);
    return ms;
}

// Nanoseconds on a run queue (ready to run, kept off the processor) by thread id.
using RunQueueWaits = std::map<int, uint64_t>;

// How long each thread of a process and of every process below it has waited on a run queue, as the
// scheduler counts it (/proc/<pid>/task/<tid>/schedstat, its second field). Ended threads are left out;
// empty where the system keeps no such count.
inline RunQueueWaits RunQueueWaitsOfTree(int pid) {
    RunQueueWaits waits;
    std::error_code ec;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t running = 0, waiting = 0;
        if (schedstat >> running >> waiting) waits[std::stoi(task.path().filename().string())] = waiting;
    }
    for (int child : ChildrenOf(pid)) waits.merge(RunQueueWaitsOfTree(child));
    return waits;
}

// How much of a stretch of real time a program had to run: the real time less the time its threads, and
// those of every process it started, were kept waiting for a processor. On a loaded machine a wait bounded
// by this stretches by as much as the program was starved, and fails only one that had its chance. What a
// wait waits on passes through a chain (a device process sends, a reader thread takes it, the loop handles
// it), where a thread kept waiting anywhere delays the outcome by as much: the threads' waits add up, and
// each sample counts at most its own stretch of real time (waits that overlapped are not counted past it).
// However loaded the machine, a tenth of the real time counts as the program's own: the threads' waits can
// add up to the whole of it while the program still runs (a thread that polls every millisecond at a low
// priority is waiting almost all the time), and a wait bounded by a chance that never grows would never end,
// whatever it waits for. So a bound is reached at the latest after ten times its length of real time.
// Polled by a waiting loop; the clock and the waits are injected in tests.
class ProcessorChance {
public:
    // The real clock and the run-queue waits of `pid`'s tree (by default, this process and its children).
    explicit ProcessorChance(int pid = ::getpid())
        : ProcessorChance(
              [] {
                  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
              },
              [pid] { return RunQueueWaitsOfTree(pid); }) {}
    // `nowNs`: a monotonic clock in ns; `waits`: the run-queue waits of the program's threads.
    ProcessorChance(std::function<uint64_t()> nowNs, std::function<RunQueueWaits()> waits)
        : nowNs_(std::move(nowNs)), waits_(std::move(waits)), start_(nowNs_()), last_(start_), seen_(waits_()) {}

    // Samples closer than this are not taken (reading every thread's count costs).
    static constexpr uint64_t kSampleEveryNs = 10'000'000;

    // Samples the program; answers its chance so far (ms).
    uint64_t Sample() {
        const uint64_t now = nowNs_();
        if (now - last_ < kSampleEveryNs) return ChanceMs();
        RunQueueWaits waits = waits_();
        uint64_t kept = 0;
        for (const auto& [thread, ns] : waits) {
            // A thread new since the last sample waited all of its count since; a lower count is a new
            // thread under an ended one's id.
            const auto before = seen_.find(thread);
            kept += before != seen_.end() && before->second <= ns ? ns - before->second : ns;
        }
        keptNs_ += std::min(kept, now - last_);
        last_ = now;
        seen_ = std::move(waits);
        return ChanceMs();
    }
    // The share of real time (tenths) that counts as the program's own however long it was kept waiting.
    static constexpr uint64_t kLeastChanceTenths = 1;

    // Real time from the start to the last sample, the part of it the program was kept waiting, and the
    // rest: its chance to run (ms), never less than a tenth of the real time.
    uint64_t RealMs() const { return (last_ - start_) / 1000000; }
    uint64_t KeptWaitingMs() const { return keptNs_ / 1000000; }
    uint64_t ChanceMs() const {
        const uint64_t real = last_ - start_;
        return std::max(real - keptNs_, real * kLeastChanceTenths / 10) / 1000000;
    }
    // "R ms of real time, of which it was kept waiting for a processor K ms".
    std::string Said() const {
        return std::to_string(RealMs()) + " ms of real time, of which it was kept waiting for a processor " +
               std::to_string(KeptWaitingMs()) + " ms";
    }

private:
    std::function<uint64_t()> nowNs_;
    std::function<RunQueueWaits()> waits_;
    uint64_t start_, last_;
    RunQueueWaits seen_;
    uint64_t keptNs_ = 0;
};

// Whether a child still works: it is stuck once neither it nor its children used processor time for
// `stuckMs` of real time. Polled by a waiting loop; the clock is real time, as the child's is. Without
// `withOwn`, the process's children only: ChildProgress(getpid(), ms, false) follows every program this
// process started.
class ChildProgress {
public:
    explicit ChildProgress(int pid, uint32_t stuckMs = kStuckMs, bool withOwn = true)
        : pid_(pid),
          stuckMs_(stuckMs),
          withOwn_(withOwn),
          start_(Clock::now()),
          lastChange_(start_),
          used_(ProcessorTimeOfTree(pid, withOwn)) {}

    // A child that used no processor time for this long (on a machine however loaded) waits on something
    // that will not come.
    static constexpr uint32_t kStuckMs = 30000;

    // Samples the child; true while it is not stuck.
    bool Working() {
        const uint64_t used = ProcessorTimeOfTree(pid_, withOwn_);
        const Clock::time_point now = Clock::now();
        if (used != used_) {
            used_ = used;
            lastChange_ = now;
        }
        return now - lastChange_ < std::chrono::milliseconds(stuckMs_);
    }
    // "<what> (pid N) is stuck: no processor time used for S s (ran S s, used S s of processor time)".
    std::string Stuck(const std::string& what) const {
        auto seconds = [](auto d) {
            return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
        };
        return what + " (pid " + std::to_string(pid_) + ") is stuck: no processor time used for " +
               seconds(Clock::now() - lastChange_) + " s (ran " + seconds(Clock::now() - start_) + " s, used " +
               std::to_string(used_ / 1000) + " s of processor time)";
    }

private:
    using Clock = std::chrono::steady_clock;
    int pid_;
    uint32_t stuckMs_;
    bool withOwn_;
    Clock::time_point start_, lastChange_;
    uint64_t used_;
};

// Waits for a child to end for as long as it works (ChildProgress); false with *error naming `what` when it
// is stuck (it is then killed). *exitCode as Process::Wait gives it.
inline bool WaitWhileWorking(platform::Process& child, const std::string& what, int* exitCode, std::string* error,
                             uint32_t stuckMs = ChildProgress::kStuckMs) {
    ChildProgress progress(child.Pid(), stuckMs);
    for (;;) {
        if (child.Wait(200, exitCode)) return true;
        if (!progress.Working()) {
            if (error) *error = progress.Stuck(what);
            child.Kill();
            child.Wait(5000, exitCode);
            return false;
        }
    }
}

// "waited in vain for <what>: not there after B ms of the program's own time (...)": the failure of a wait
// that reached its outer bound.
inline std::string WaitedInVain(const std::string& what, uint32_t boundMs, const ProcessorChance& chance) {
    return "waited in vain for " + what + ": not there after " + std::to_string(boundMs) +
           " ms of the program's own time (" + chance.Said() + ")";
}

// Waits for a child that is to end by itself: false with *error naming `what` once it has used `workMs` of
// processor time since the wait began without ending (so at least that much of its own time went by, on a
// machine however loaded: a program that ends on its next timer tick had many), when it is stuck, or once
// the programs had boundMs of their own time (a child that idles between its timer ticks uses little
// processor time); it is then killed. For a program that keeps polling while it waits, so that it never
// looks stuck.
inline bool WaitForEndWithin(platform::Process& child, const std::string& what, uint32_t workMs, int* exitCode,
                             std::string* error, uint32_t boundMs = kHangBoundMs) {
    const uint64_t before = ProcessorTimeOfTree(child.Pid());
    ChildProgress progress(child.Pid());
    ProcessorChance chance;
    for (;;) {
        if (child.Wait(200, exitCode)) return true;
        const uint64_t used = ProcessorTimeOfTree(child.Pid());
        const bool working = progress.Working();
        const bool bounded = chance.Sample() >= boundMs;
        if (used >= before + workMs || !working || bounded) {
            if (error)
                *error = used >= before + workMs
                             ? what + " (pid " + std::to_string(child.Pid()) + ") did not end: it used " +
                                   std::to_string(used - before) + " ms of processor time meanwhile"
                         : !working ? progress.Stuck(what)
                                    : WaitedInVain(what + " (pid " + std::to_string(child.Pid()) + ") to end", boundMs,
                                                   chance);
            child.Kill();
            child.Wait(5000, exitCode);
            return false;
        }
    }
}

// Polls `done` until it holds, for as long as the child works and the programs (this process and those it
// started) had less than boundMs of their own time: false with *error when the child ended first (its
// status), is stuck, or the bound came first, naming `what`.
inline bool WaitForChild(platform::Process& child, const std::string& what, const std::function<bool()>& done,
                         std::string* error, uint32_t stuckMs = ChildProgress::kStuckMs,
                         uint32_t boundMs = kHangBoundMs) {
    ChildProgress progress(child.Pid(), stuckMs);
    ProcessorChance chance;
    for (;;) {
        if (done()) return true;
        int code = 0;
        if (child.Wait(0, &code)) {
            if (done()) return true;
            if (error) *error = what + " ended with status " + std::to_string(code);
            return false;
        }
        if (!progress.Working()) {
            if (error) *error = progress.Stuck(what);
            return false;
        }
        if (chance.Sample() >= boundMs) {
            if (error) *error = WaitedInVain(what, boundMs, chance);
            return false;
        }
    }
}

}  // namespace testsupport
