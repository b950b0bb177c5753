// Settings text import: outside text (an administrator's or installer's file) must give an error
// naming the line, never a crash or a store left half written. The seeds are real exports, so the
// fuzzer reaches the store itself.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry.h"

#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::registry::SetStoreFolder(testsupport::FuzzScratchFolder("fuzz-settings"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::registry::Status s = platform::registry::ImportText(text, &error);
    if (s != platform::registry::Status::Ok && error.empty()) std::abort();
    if (s == platform::registry::Status::Ok) {
        // What was imported exports again (the user's store may not exist when only machine keys came).
        std::string back;
        platform::registry::Status e =
            platform::registry::ExportTree(platform::registry::Root::CurrentUser, u"", &back);
        if (e != platform::registry::Status::Ok && e != platform::registry::Status::NotFound) std::abort();
    }
    return 0;
}
