// The help index as a damaged disk may leave it: any bytes. A parsed index always has a contents page, and
// no target it gives leaves the help folder or carries anything but plain characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/helpindex.h"

namespace {

void Check(const std::string& target) {
    if (target.empty() || target.size() > platform::kMaxHelpTarget || target.front() == '/') std::abort();
    const std::string page = target.substr(0, target.find('#'));
    if (("/" + page + "/").find("/../") != std::string::npos || ("/" + page + "/").find("/./") != std::string::npos)
        std::abort();
    for (char c : target)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '/' || c == '#'))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto index = platform::ParseHelpIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!index) return 0;
    Check(index->contents);
    Check(index->ForSearch());
    for (const auto& [context, target] : index->topics) {
        if (context == 0 || context > 0x7FFFFFFF) std::abort();
        Check(target);
    }
    return 0;
}
