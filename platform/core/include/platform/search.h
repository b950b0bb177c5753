// File search with Windows wildcard rules: '*' and '?', case-insensitive; "*.*" also matches names
// without a dot. Results come in case-insensitive name order so every run sees the same order.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

struct FoundFile {
    std::filesystem::path path;  // folder + name
    std::u16string name;
    bool isDirectory = false;
    bool readOnly = false;
    uint64_t size = 0;
    int64_t modifiedUnixMillis = 0;
};

enum SearchFlags : unsigned {
    SearchFiles = 1,
    SearchDirectories = 2,
    SearchRecursive = 4,  // depth first; a folder's own matches come before its subfolders' contents
};
// The entries of `folder` whose names match `pattern` ("." and ".." never appear).
std::vector<FoundFile> FindFiles(const std::filesystem::path& folder, std::u16string_view pattern,
                                 unsigned flags = SearchFiles | SearchDirectories);

// FindFirstFile / FindNextFile in one object: First takes "folder/pattern".
class FileFinder {
public:
    bool First(const std::filesystem::path& folderAndPattern, unsigned flags = SearchFiles | SearchDirectories);
    bool Next();
    // The entry found last; an empty entry when the search has run out.
    const FoundFile& Current() const;

private:
    std::vector<FoundFile> items_;
    size_t index_ = 0;
};

// The entry of `folder` whose name equals `name` without regard to case (exact match preferred).
std::optional<std::filesystem::path> ResolveNoCase(const std::filesystem::path& folder, std::u16string_view name);

}  // namespace platform
