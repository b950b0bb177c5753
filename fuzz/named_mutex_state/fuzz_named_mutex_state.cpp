// A named mutex's state file as a crashed holder, another program or a damaged disk may leave it, and
// the names programs give their mutexes. The first byte chooses what lies at the state file's place:
//   0  a file holding the remaining bytes: taking and releasing the mutex must work whatever it holds;
//   1  a link to such a file, 2 a folder, 3 a pipe: the mutex may refuse them, but never hangs, never
//      follows the link and never writes through it;
//   4  nothing; the remaining bytes are the mutex's name (UTF-8): any name gives a working mutex of its
//      own, however long and whatever characters it holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/sync.h"
#include "platform/text.h"

#include "testsupport/TempFolder.h"

namespace {

std::filesystem::path Folder() { return testsupport::FuzzScratchFolder("fuzz-mutex"); }

void Write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes and releases the mutex twice: released cleanly, the next owner is not told of an abandoned one.
void TakeAndRelease(platform::NamedMutex& m) {
    if (!platform::Acquired(m.Lock(0))) std::abort();
    if (!m.Unlock()) std::abort();
    if (m.Lock(0) != platform::WaitResult::Signaled || !m.Unlock()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 5;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path state = Folder() / "zarvo-mutex-Fuzz.lock";
    const std::filesystem::path target = Folder() / "link-target";
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    switch (kind) {
        case 0: Write(state, rest); break;
        case 1:
            Write(target, rest);
            std::filesystem::create_symlink(target, state, ec);
            break;
        case 2: std::filesystem::create_directory(state, ec); break;
        case 3: ::mkfifo(state.c_str(), 0600); break;
        default: {
            {
                platform::NamedMutex named(platform::Utf8ToUtf16(rest));
                if (!named.IsValid()) std::abort();
                TakeAndRelease(named);
                platform::NamedMutex same(platform::Utf8ToUtf16(rest));
                // Held by this thread, the same name is the same mutex: it is taken again (recursion).
                if (!platform::Acquired(named.Lock(0)) || !platform::Acquired(same.Lock(0))) std::abort();
                if (!same.Unlock() || !named.Unlock()) std::abort();
            }
            // State files outlive their mutexes: the run's own go, or the folder grows by one per name.
            for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
                if (entry.path().filename().string().rfind("zarvo-mutex-", 0) == 0)
                    std::filesystem::remove(entry.path(), ec);
            return 0;
        }
    }
    {
        platform::NamedMutex m(u"Fuzz");
        if (kind == 0) {
            if (!m.IsValid()) std::abort();
            TakeAndRelease(m);
        } else if (m.IsValid() && platform::Acquired(m.Lock(0))) {
            if (!m.Unlock()) std::abort();
        }
    }
    // A planted link is never followed: the file it names keeps its bytes.
    if (kind == 1 && Read(target) != rest) std::abort();
    std::filesystem::remove_all(state, ec);
    return 0;
}
