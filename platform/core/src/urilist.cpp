// Decoding text/uri-list: local files only, so a drop never names something on another machine.
#include "platform/urilist.h"

namespace platform {

namespace {

// Turns a text/uri-list into plain paths. The text is cut into lines, each line is trimmed, and
// those that are neither empty nor comments go to the URI decoder, which checks scheme and host
// before undoing the percent escapes. A line the decoder refuses is left out without any sign to
// the caller, so the result may be shorter than the list, or empty.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (a != prefix[i]) return false;
    }
    return true;
}

// On false, out may hold a partly decoded path and must not be used.
bool DecodeFileUri(std::string_view uri, std::string& out) {
    if (!StartsNoCase(uri, "file:")) return false;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return false;
        std::string_view host = rest.substr(0, slash);
        // The length test makes the match exact; by prefix alone "localhost.example" would pass.
        if (!host.empty() && !(host.size() == 9 && StartsNoCase(host, "localhost"))) return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return false;
    // A query or fragment is not part of the file name.
    if (size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    out.clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Both digits must be present, so an escape cut short at the end, as in "/a%4",
            // rejects the URI.
            if (i + 2 >= rest.size()) return false;
            int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // "%20" gives 2 * 16 + 0 = 32, a space.
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding so that "%00" is caught too; a zero byte would end the path early
        // in C calls.
        if (c == '\0') return false;
        out += c;
        if (out.size() > kMaxUriPath) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> LocalPathsFromUriList(std::string_view text) {
    std::vector<std::string> paths;
    std::string path;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (DecodeFileUri(line, path)) paths.push_back(path);
    }
    return paths;
}

}  // namespace platform
