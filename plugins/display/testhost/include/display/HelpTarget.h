// The page and anchor that a display's help request opens: the help index the display names (from the
// program's help folder, VX_HELP_SOURCE_DIR) looked up at the context the display handed to the host.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/helpindex.h"

namespace display_test {

#ifdef VX_HELP_SOURCE_DIR
inline std::string HelpTarget(const std::string& indexFile, uint32_t context) {
    std::string text;
    if (!platform::ReadWholeFile(std::filesystem::path(VX_HELP_SOURCE_DIR) / indexFile, platform::kMaxHelpIndexBytes,
                                 &text))
        return "<no index " + indexFile + ">";
    const std::optional<platform::HelpIndex> index = platform::ParseHelpIndex(text);
    return index ? index->ForContext(context) : "<bad index " + indexFile + ">";
}
#endif

}  // namespace display_test
