/*
 * Collects files and folders that match a name pattern, optionally down a whole folder tree.
 * Search calls itself for subfolders and shares one result list and one visited set across the
 * recursion. Results keep the folder text the caller gave, while the visited set holds resolved
 * paths. Both entry points append to the caller's list and return true only if this call added
 * something.
 */
#include "base/FileSearch.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "base/FilePath.h"
#include "platform/path.h"
#include "platform/search.h"

namespace {

bool Search(const WString& folder, const WString& pattern, bool recursive, std::vector<WString>& list,
            std::set<std::filesystem::path>& visited) {
    std::filesystem::path host = platform::ToHostPath(folder.View());
    // Each folder once, also when links lead back into the tree.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(host, ec);
    // When the path can't be resolved, the unresolved one serves as the key.
    if (!visited.insert(ec ? host : real).second) return false;

    size_t before = list.size();
    // Only a flat search reports matching folders as hits.
    unsigned flags = recursive ? platform::SearchFiles : (platform::SearchFiles | platform::SearchDirectories);
    for (const platform::FoundFile& f : platform::FindFiles(host, pattern.View(), flags)) {
        WString path(folder);
        path += WString(std::u16string_view(f.name));
        list.push_back(path);
    }
    if (recursive) {
        // Descends by "*" so that pattern filters the hits alone: "*.txt" still reaches files
        // inside a folder named "docs".
        for (const platform::FoundFile& d : platform::FindFiles(host, u"*", platform::SearchDirectories)) {
            WString sub(folder);
            sub += WString(std::u16string_view(d.name));
            sub += u'/';
            Search(sub, pattern, true, list, visited);
        }
    }
    return list.size() > before;
}

}  // namespace

bool FileSearch::FindFiles(const WString& folder, const WString& pattern, bool recursive, std::vector<WString>& list) {
    std::set<std::filesystem::path> visited;
    return Search(WithSeparator(folder), pattern, recursive, list, visited);
}

bool FileSearch::ListSubfolders(const WString& folder, const WString& pattern, std::vector<WString>& list) {
    size_t before = list.size();
    for (const platform::FoundFile& d :
         platform::FindFiles(platform::ToHostPath(folder.View()), pattern.View(), platform::SearchDirectories)) {
        if (d.name == u"." || d.name == u"..") continue;
        list.emplace_back(std::u16string_view(d.name));
    }
    return list.size() > before;
}
