// The programs a test's process has started, as the system lists them: for tests that must tell one
// started process from two, see what a process was started with, or end what a program under test started.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// This process's running children (started from any of its threads) whose program is `program`, by
// process id; children that have ended are left out.
inline std::vector<int> ChildrenRunning(const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    std::vector<int> found;
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    if (ec) return found;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (int pid = 0; children >> pid;)
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == wanted) found.push_back(pid);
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

}  // namespace testsupport
