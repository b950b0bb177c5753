// Test help for full disks: a child process that sees a small private tmpfs on a folder, so tests
// can fill it and watch what a program does without room. Needs a mount namespace (root, or an
// unprivileged user namespace); where neither can be had the caller skips.
#pragma once
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace testsupport {

inline constexpr int kNoSmallFileSystem = 77;

// Runs body in a forked child with a tmpfs of `bytes` mounted on `folder`; answers the child's exit
// code (body's answer), -1 when it died, or kNoSmallFileSystem when no tmpfs could be mounted.
inline int RunOnSmallFileSystem(const std::string& folder, size_t bytes, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            uid_t uid = ::getuid();
            gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoSmallFileSystem);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        }
        std::string options = "size=" + std::to_string(bytes);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(kNoSmallFileSystem);
        std::fflush(nullptr);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills the file system that holds `folder` to its last byte (with a file named "filler").
inline void FillFileSystem(const std::string& folder) {
    std::FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fputc('f', f) != EOF) {
    }
    std::fclose(f);
}

}  // namespace testsupport
