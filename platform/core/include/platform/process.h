// Starting programs with an argument vector (never through a shell) and waiting for them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Process {
public:
    Process() = default;
    ~Process();  // does not kill or wait; a running child is left running
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts `program` with `args` (argv[1..]). extraEnv holds "NAME=value" entries added to the
    // environment. Empty on failure (program missing or not executable).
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

}  // namespace platform
