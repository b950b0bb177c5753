// The bus's registered-message name file as another program (or a damaged disk) may leave it: any
// bytes. Registering a name reads the file and adds the name; the answer is a registered-message id or
// 0, never a crash. Each run asks for a name not asked before, so the process cache never answers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ipc/bus.h"
#include "platform/ipc/wire.h"
#include "testsupport/TempFolder.h"

namespace {

std::filesystem::path Folder() { return testsupport::FuzzScratchFolder("fuzz-bus"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    std::filesystem::create_directory(Folder() / "vx-bus");
    std::filesystem::permissions(Folder() / "vx-bus", std::filesystem::perms::owner_all);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(Folder() / "vx-bus" / "messages", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static unsigned counter = 0;
    std::string name = "FuzzMessage" + std::to_string(++counter);
    uint32_t id = platform::ipc::RegisterMessage(std::u16string(name.begin(), name.end()));
    if (id != 0 && (id < platform::ipc::kFirstRegisteredMessage || id > platform::ipc::kLastRegisteredMessage))
        std::abort();
    return 0;
}
