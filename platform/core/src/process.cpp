// Starting programs with an argument vector and waiting for them.
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

// Starts programs through posix_spawn and tracks each child in a movable handle holding its pid,
// its status and whether it has been waited for. The shorter Start forms all end in the longest
// one, which builds the argument and environment arrays. Wait collects the status once and keeps
// it for later calls. Kill only sends a signal, so the child still has to be collected by Wait or,
// when the handle goes away, by a background thread.
extern char** environ;

namespace platform {

namespace {
// A child nobody waits for any more is waited for on a thread of its own, so that it does not stay a
// zombie for the rest of this process's life; it goes on running.
void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends, as before.
    }
}
}  // namespace

Process::~Process() {
    if (pid_ > 0 && !reaped_) ReapInBackground(pid_);
}

// The source gives up its pid, so just one object answers for the child and the source's
// destructor does nothing.
Process::Process(Process&& o) noexcept : pid_(o.pid_), reaped_(o.reaped_), status_(o.status_) { o.pid_ = -1; }

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // The child held so far would lose its last record here, so it is handed over for reaping
        // before being overwritten.
        if (pid_ > 0 && !reaped_) ReapInBackground(pid_);
        pid_ = o.pid_;
        reaped_ = o.reaped_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

std::optional<Process> Process::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv) {
    Process p;
    if (!Start(program, args, extraEnv, &p)) return std::nullopt;
    return p;
}

Result Process::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, Process* out) {
    return Start(program, args, extraEnv, {}, out);
}

Result Process::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, const std::vector<HandedDescriptor>& handed,
                      Process* out) {
    if (program.empty()) return Result(FileError::InvalidArgument, "program", "no program named");
    // Neither this check nor posix_spawn searches PATH: a bare name is taken relative to the
    // current folder. FindProgramOnPath supplies a full path.
    if (::access(program.c_str(), X_OK) != 0) return Result::FromErrno(errno, program.string());

    std::vector<char*> argv;
    std::string arg0 = program.string();
    argv.push_back(arg0.data());
    // argv needs writable strings, hence the copy. The pointers lead into it, so it must stay
    // unchanged until the spawn returns.
    std::vector<std::string> argCopy(args);
    for (auto& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The parent's environment, with the extra entries replacing ones of the same name.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An extra entry without '=' removes a variable: "FOO" matches the inherited "FOO=1" here
        // and is then not added by the loop below.
        for (const auto& x : extraEnv)
            if (std::string_view(x).substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& x : extraEnv)
        if (x.find('=') != std::string::npos && x.find('=') > 0) env.push_back(x);
    // Pointers are taken only once env is complete, since growing it could move the strings.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child starts with default signal handling and nothing blocked, whatever this
    // process has set up for itself (an ignored SIGPIPE would otherwise be inherited).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These run in the child in list order, so a descriptor replaced by an earlier entry can no
    // longer serve as the source of a later one.
    for (const HandedDescriptor& h : handed) posix_spawn_file_actions_adddup2(&actions, h.from, h.as);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), handed.empty() ? nullptr : &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) return Result::FromErrno(rc, program.string());
    // *out is touched only after a successful spawn; the move also hands over any unreaped child
    // it held.
    Process started;
    started.pid_ = pid;
    *out = std::move(started);
    return {};
}

bool Process::Wait(uint32_t timeoutMs, int* exitCode) {
    if (pid_ <= 0) return false;
    // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    auto decode = [this, exitCode] {
        if (exitCode) {
            if (WIFEXITED(status_))
                *exitCode = WEXITSTATUS(status_);
            else if (WIFSIGNALED(status_))
                *exitCode = 128 + WTERMSIG(status_);
            else
                *exitCode = -1;
        }
        return true;
    };
    // A child can be collected only once, so later calls answer from the stored status.
    if (reaped_) return decode();
    // Gives 1 when the child was collected, 0 when it is still running (WNOHANG only) and -1 on an
    // error. Interrupted calls are repeated.
    auto reap = [this](int flags) {
        for (;;) {
            pid_t r = ::waitpid(pid_, &status_, flags);
            if (r == pid_) {
                // From here on the system may reuse the pid, so Kill and the destructor must leave
                // it alone.
                reaped_ = true;
                return 1;
            }
            if (r == 0) return 0;
            if (errno != EINTR) return -1;
        }
    };
    if (timeoutMs == 0xFFFFFFFFu) return reap(0) == 1 && decode();
    // waitpid has no time-out: poll with a growing pause, never past the bound.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        // Polling comes before the deadline check, so a time-out of 0 still looks once.
        int r = reap(WNOHANG);
        if (r == 1) return decode();
        if (r < 0) return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // The pause doubles from 0.5 ms through 1, 2, 4, 8 and 16 ms, then stays at 20 ms.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

void Process::Kill() {
    // An uncollected child keeps its pid even after it has ended, so the signal cannot reach an
    // unrelated process.
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

std::filesystem::path FindProgramOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return {};
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        const std::string_view dir = dirs.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        // Empty PATH entries are skipped, so they do not stand for the current folder here.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon after it; the bound keeps the removal from running past the
        // end.
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    return {};
}

}  // namespace platform
