// The help index: the program's help is a folder of HTML pages, and the help file a program names (for
// example "Veltrix.hlp") is a small text index beside them that says which page and anchor shows the
// contents, the search and each help context number. One entry a line:
//   ; a comment
//   contents index.html
//   search index.html#index
//   83 workbook.html#pages
// Targets are relative to the index's folder: letters, digits, ".", "_", "-" and "/" (no ".." step, not
// absolute), then an optional "#" and an anchor of letters, digits, ".", "_" and "-".
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kMaxHelpIndexBytes = 64 * 1024;
inline constexpr size_t kMaxHelpTarget = 255;

struct HelpIndex {
    std::string contents;  // required
    std::string search;    // empty: the contents
    std::map<uint32_t, std::string> topics;

    // The page (and "#anchor") for a context number; a number without a topic gives the contents.
    const std::string& ForContext(uint32_t context) const;
    const std::string& ForSearch() const { return search.empty() ? contents : search; }
};

// Parses an index. On failure gives nothing and *error names the line and what is wrong with it.
std::optional<HelpIndex> ParseHelpIndex(std::string_view text, std::string* error = nullptr);

// The file: URL of an absolute path (UTF-8; bytes other than letters, digits and "/-._~" percent-encoded,
// in the fragment too), followed by "#fragment" when one is given.
std::string FileUrl(std::string_view absolutePath, std::string_view fragment = {});

}  // namespace platform
