// A named mutex's state file as a crashed holder, another program or a damaged disk may leave it:
// any bytes. Taking and releasing the mutex must work whatever the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sync.h"

#include "testsupport/TempFolder.h"

namespace {

std::filesystem::path Folder() { return testsupport::FuzzScratchFolder("fuzz-mutex"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(Folder() / "zarvo-mutex-Fuzz.lock", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::NamedMutex m(u"Fuzz");
    if (!m.IsValid()) std::abort();
    platform::WaitResult r = m.Lock(0);
    if (!platform::Acquired(r)) std::abort();
    if (!m.Unlock()) std::abort();
    // Released cleanly: the next owner is not told of an abandoned mutex.
    if (m.Lock(0) != platform::WaitResult::Signaled || !m.Unlock()) std::abort();
    return 0;
}
