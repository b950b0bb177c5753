// Feeds bytes to the text/uri-list decoder: every path it gives is absolute, NUL-free and bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/urilist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto paths = platform::LocalPathsFromUriList(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& p : paths) {
        if (p.empty() || p[0] != '/' || p.size() > platform::kMaxUriPath) __builtin_trap();
        if (p.find('\0') != std::string::npos) __builtin_trap();
    }
    return 0;
}
