// Wildcard search with Windows rules and case-insensitive name resolution.
#include "platform/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/path.h"
#include "platform/text.h"

namespace platform {
namespace {

// Simple case folding per UTF-16 unit (surrogates fold to themselves), enough for file names.
inline char16_t Fold(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return f <= 0xFFFF ? static_cast<char16_t>(f) : c;
}

// The whole name must match: '?' takes exactly one UTF-16 unit, '*' any run including an empty
// one.
bool GlobMatch(std::u16string_view p, std::u16string_view n) {
    // Iterative match with back-tracking to the last '*'.
    size_t pi = 0, ni = 0, starP = std::u16string_view::npos, starN = 0;
    while (ni < n.size()) {
        // A '*' in the pattern is kept out of the literal comparison, so it acts as a wildcard
        // even where the name holds a '*'.
        if (pi < p.size() && (p[pi] == u'?' || (p[pi] != u'*' && Fold(p[pi]) == Fold(n[ni])))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::u16string_view::npos) {
            // On a mismatch the last '*' takes one more unit and matching resumes behind it. With
            // "*ab" on "aab", 'b' fails against the second 'a'; the star then takes the first 'a'
            // and "ab" fits. Earlier stars need no retry.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

std::u16string FoldAll(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r) c = Fold(c);
    return r;
}

bool StatEntry(const std::filesystem::path& path, FoundFile& out, bool& isLink) {
    struct stat st {};
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0) return false;
    isLink = S_ISLNK(lst.st_mode);
    // For a working link the attributes are the target's, while isLink still records the link,
    // which Search needs to avoid entering it.
    if (!isLink || ::stat(path.c_str(), &st) != 0) st = lst;  // a dangling link shows as itself
    out.isDirectory = S_ISDIR(st.st_mode);
    // Read-only means that no one has a write bit: mode 0444 counts, 0644 does not.
    out.readOnly = (st.st_mode & 0222) == 0;
    out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    out.modifiedUnixMillis = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

// The folded name is kept beside the file so that sorting and ResolveNoCase need not fold it again
// for each comparison.
struct Entry {
    FoundFile file;
    std::u16string folded;
    bool isLink = false;
};

std::vector<Entry> ListFolder(const std::filesystem::path& folder) {
    std::vector<Entry> out;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened gives the same empty list as one without entries.
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        Entry entry;
        entry.file.path = folder / std::string(n);
        entry.file.name = Utf8ToUtf16(n);
        entry.folded = FoldAll(entry.file.name);
        // An entry may vanish between readdir and lstat; it is then left out.
        if (!StatEntry(entry.file.path, entry.file, entry.isLink)) continue;
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    // readdir promises no order. Sorting makes results repeatable and settles which name
    // ResolveNoCase picks when several differ only in case.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folded != b.folded) return a.folded < b.folded;
        return a.file.name < b.file.name;  // names differing only in case: a fixed order all the same
    });
    return out;
}

// The starting folder has depth 0, so folders at depth 64 are still listed but not descended into.
constexpr int kMaxDepth = 64;

void Search(const std::filesystem::path& folder, std::u16string_view pattern, unsigned flags, int depth,
            std::vector<FoundFile>& out) {
    // The listing is complete and its handle closed before any recursion, so deep trees do not
    // pile up open folders.
    std::vector<Entry> entries = ListFolder(folder);
    for (const auto& e : entries) {
        bool wanted = e.file.isDirectory ? (flags & SearchDirectories) : (flags & SearchFiles);
        if (wanted && WildcardMatch(pattern, e.file.name)) out.push_back(e.file);
    }
    if (!(flags & SearchRecursive) || depth >= kMaxDepth) return;
    // Linked folders are not entered: they could lead back up the tree.
    for (const auto& e : entries)
        if (e.file.isDirectory && !e.isLink) Search(e.file.path, pattern, flags, depth + 1, out);
}

}  // namespace

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    if (pattern.empty()) return name.empty();
    // "*.*" has to be caught here because GlobMatch would demand a real dot and miss "README".
    if (pattern == u"*" || pattern == u"*.*") return true;
    bool nameHasDot = name.find(u'.') != std::u16string_view::npos;
    // "name." asks for names without an extension.
    if (pattern.back() == u'.') return !nameHasDot && GlobMatch(pattern.substr(0, pattern.size() - 1), name);
    if (GlobMatch(pattern, name)) return true;
    // "x.*" also finds "x": a missing extension counts as an empty one.
    if (!nameHasDot && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*")
        return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::vector<FoundFile> FindFiles(const std::filesystem::path& folder, std::u16string_view pattern, unsigned flags) {
    std::vector<FoundFile> out;
    // A folder's own matches come before those of its subfolders.
    Search(folder, pattern, flags, 0, out);
    return out;
}

bool FileFinder::First(const std::filesystem::path& folderAndPattern, unsigned flags) {
    // A bare pattern has an empty parent, which lists the current folder. A path ending in '/' has
    // an empty pattern, which finds nothing.
    items_ = FindFiles(folderAndPattern.parent_path(), FromHostPath(folderAndPattern.filename()), flags);
    index_ = 0;
    return !items_.empty();
}

const FoundFile& FileFinder::Current() const {
    // Past the end, callers get this empty record instead of a bad reference. A reference into
    // items_ holds only until the next First.
    static const FoundFile kNone;
    return index_ < items_.size() ? items_[index_] : kNone;
}

bool FileFinder::Next() {
    // The index stops at the end, so further calls keep returning false.
    if (index_ >= items_.size()) return false;
    return ++index_ < items_.size();
}

std::optional<std::filesystem::path> ResolveNoCase(const std::filesystem::path& folder, std::u16string_view name) {
    // Resolves each component in turn, so "Sub\\File.TXT" finds "sub/file.txt".
    std::filesystem::path current = folder;
    size_t start = 0;
    bool any = false;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && name[end] != u'/' && name[end] != u'\\') ++end;
        std::u16string_view part = name.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing separators give empty parts, so "/a//./b/" resolves like
        // "a/b".
        if (part.empty() || part == u".") {
            if (end >= name.size()) break;
            continue;
        }
        if (part == u"..") return std::nullopt;  // stays inside the folder
        any = true;
        std::filesystem::path exact = current / Utf16ToUtf8(part);
        struct stat st {};
        // An exact name wins over one differing in case and saves listing the folder. lstat lets a
        // dangling link count as present.
        if (::lstat(exact.c_str(), &st) == 0) {
            current = exact;
        } else {
            std::u16string folded = FoldAll(part);
            std::optional<std::filesystem::path> hit;
            for (const auto& e : ListFolder(current))
                if (e.folded == folded) {
                    hit = e.file.path;
                    break;
                }
            if (!hit) return std::nullopt;
            current = *hit;
        }
        if (end >= name.size()) break;
    }
    // A name made only of separators and "." parts, or an empty one, names no entry, so the folder
    // itself is not returned.
    if (!any) return std::nullopt;
    return current;
}

}  // namespace platform
