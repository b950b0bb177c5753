#include "child_modes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace platform_test {

using namespace platform;

int RunChild(int argc, char** argv) {
    std::string mode = argv[0];
    auto arg = [&](int i) -> std::string { return i < argc ? argv[i] : ""; };
    if (mode == "mutex-try") {
        // Exit code: 0 acquired, 1 timed out, 2 acquired as abandoned, 3 failed.
        NamedMutex m(Utf8ToUtf16(arg(1)));
        WaitResult r = m.Lock(static_cast<uint32_t>(std::atoi(arg(2).c_str())));
        if (r == WaitResult::Signaled || r == WaitResult::Abandoned) m.Unlock();
        switch (r) {
            case WaitResult::Signaled: return 0;
            case WaitResult::Timeout: return 1;
            case WaitResult::Abandoned: return 2;
            default: return 3;
        }
    }
    if (mode == "mutex-die") {
        NamedMutex m(Utf8ToUtf16(arg(1)));
        if (m.Lock(0) != WaitResult::Signaled) return 3;
        _exit(0);  // ends while holding it
    }
    if (mode == "runtime-folder-is") return RuntimeFolder() == arg(1) ? 0 : 1;
    if (mode == "file-locked") return IsFileLocked(arg(1)) ? 1 : 0;
    if (mode == "save-killed") {
        // A save and a temporary file cut off by a kill: arg 2 "named" takes the named fallback.
        UseUnnamedTemporaries(arg(2) != "named");
        Result r;
        AtomicFile save = AtomicFile::Create(arg(1), &r);
        File temp = CreateTempFile(u"TF");
        if (!r || !temp.IsOpen() || save.Stream().Write("partial", 7) != 7) return 3;
        ::raise(SIGKILL);
    }
    if (mode == "open") {
        // Exit code: the FileError of opening arg(1) with access arg(2) ("r", "w", "rw") and share arg(3).
        FileAccess access =
            arg(2) == "r" ? FileAccess::Read : (arg(2) == "w" ? FileAccess::Write : FileAccess::ReadWrite);
        FileError e = FileError::None;
        File f = File::Open(arg(1), access, FileDisposition::OpenExisting,
                            static_cast<unsigned>(std::atoi(arg(3).c_str())), &e);
        return static_cast<int>(e);
    }
    if (mode == "env") {
        const char* v = std::getenv(arg(1).c_str());
        return v && arg(2) == v ? 0 : 1;
    }
    if (mode == "arg-is") return argc == 3 && arg(1) == arg(2) ? 0 : 1;
    if (mode == "exit") return std::atoi(arg(1).c_str());
    if (mode == "write-fd") {
        // Writes arg(2) to descriptor arg(1), which the parent handed over; exit code 0 when it went.
        const std::string text = arg(2);
        return ::write(std::atoi(arg(1).c_str()), text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
    }
    if (mode == "hang") {
        for (;;) pause();
    }
    return 99;
}

int RunChildProcess(const std::vector<std::string>& args) {
    std::vector<std::string> full{"--child"};
    full.insert(full.end(), args.begin(), args.end());
    auto p = Process::Start(ExecutablePath(), full);
    if (!p) return -1;
    int code = -1;
    if (!p->Wait(30000, &code)) {
        p->Kill();
        p->Wait(kInfinite);
        return -1;
    }
    return code;
}

}  // namespace platform_test
