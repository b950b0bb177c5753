// text/uri-list (what desktops send with a file drop) decoded into local file paths.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Paths longer than this are dropped rather than cut.
inline constexpr size_t kMaxUriPath = 4096;

// Lines end in CR LF or LF; '#' lines are comments. Only file: URIs of this machine (no host or
// "localhost") count; percent escapes are decoded. A path that is not absolute, holds a NUL, or is too long
// is left out. Returns UTF-8 paths in the order given.
std::vector<std::string> LocalPathsFromUriList(std::string_view text);

}  // namespace platform
