// Starting programs with an argument vector (never through a shell) and waiting for them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

class Process {
public:
    Process() = default;
    ~Process();  // does not kill; a running child is left running and waited for in the background
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts `program` with `args` (argv[1..]) into *out. extraEnv holds "NAME=value" entries added to
    // the environment. A failure names the program and why (missing, not executable, no resources);
    // *out is left as it was.
    static Result Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv, Process* out);
    // A descriptor of this process that the child gets as its descriptor `as`: a standard stream, or one a
    // program is told of on its command line. `from` must differ from `as`; every other descriptor of this
    // process marked close-on-exec stays behind as usual.
    struct HandedDescriptor {
        int from = -1;
        int as = -1;
    };
    // The same, with descriptors handed to the child.
    static Result Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv, const std::vector<HandedDescriptor>& handed,
                        Process* out);
    // The same without the reason: empty on failure.
    static std::optional<Process> Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {});
    int Pid() const { return pid_; }
    // True when the process has ended within the time-out; *exitCode gets its code (128+signal if killed).
    bool Wait(uint32_t timeoutMs, int* exitCode = nullptr);
    void Kill();

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

int CurrentProcessId();

// The program `name` as PATH finds it (the system's usual folders when PATH is unset); empty when it is not
// there. A name holding a '/' is not looked up.
std::filesystem::path FindProgramOnPath(std::string_view name);

}  // namespace platform
