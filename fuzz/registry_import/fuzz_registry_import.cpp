// Settings text import: outside text (an administrator's or installer's file) must give an error
// naming the line, never a crash or a store left half written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        char tmpl[] = "/tmp/fuzz-settings-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) std::abort();
        platform::registry::SetStoreFolder(dir);
        return true;
    }();
    (void)ready;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::registry::Status s = platform::registry::ImportText(text, &error);
    if (s != platform::registry::Status::Ok && s != platform::registry::Status::StoreError && error.empty()) std::abort();
    return 0;
}
