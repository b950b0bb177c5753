// Path helpers: '\' and '/' both separate, '/' joins.
#include "platform/path.h"

#include <unistd.h>

#include <vector>

#include "platform/text.h"

namespace platform {

namespace {
// Splits and joins UTF-16 paths and converts them to and from UTF-8 host paths. The splitting
// functions share one backward scan for the last separator and return views into the caller's
// text, which must outlive them. JoinPath and the conversions return new objects instead.
size_t LastSeparator(std::u16string_view p) {
    for (size_t i = p.size(); i > 0; --i)
        if (IsPathSeparator(p[i - 1])) return i - 1;
    return std::u16string_view::npos;
}
}  // namespace

std::u16string_view PathFileName(std::u16string_view p) {
    size_t s = LastSeparator(p);
    return s == std::u16string_view::npos ? p : p.substr(s + 1);
}

std::u16string_view PathFolder(std::u16string_view p) {
    size_t s = LastSeparator(p);
    // The separator stays on the folder, so folder plus file name give back the input: "a\b.txt"
    // splits into "a\" and "b.txt".
    return s == std::u16string_view::npos ? std::u16string_view() : p.substr(0, s + 1);
}

std::u16string_view PathExtension(std::u16string_view p) {
    std::u16string_view name = PathFileName(p);
    // Searching the file name alone keeps a dot in a folder from counting: "a.b/c" has no
    // extension.
    size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty()) return std::u16string(name);
    size_t end = folder.size();
    while (end > 0 && IsPathSeparator(folder[end - 1])) --end;
    size_t start = 0;
    while (start < name.size() && IsPathSeparator(name[start])) ++start;
    std::u16string out(folder.substr(0, end));
    out += u'/';
    out += name.substr(start);
    return out;
}

std::filesystem::path ToHostPath(std::u16string_view p) {
    std::u16string s(p);
    for (char16_t& c : s)
        if (c == u'\\') c = u'/';
    return std::filesystem::path(Utf16ToUtf8(s));
}

std::u16string FromHostPath(const std::filesystem::path& p) { return Utf8ToUtf16(p.native()); }

std::filesystem::path ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long target without an error, so a completely filled buffer may be
        // incomplete and is retried at twice the size.
        if (static_cast<size_t>(n) < buf.size())
            return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n)));
        if (buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform
