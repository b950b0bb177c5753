// Reading the help index: every line is checked, so a damaged index can never name a page outside the
// help folder or a URL that means something else.
#include "platform/helpindex.h"

#include <algorithm>
#include <charconv>

namespace platform {

namespace {

// Turns the text of a help index into lookups from a context number to a page, and builds file
// URLs. ParseHelpIndex takes the text line by line, splits each into key and target, and stores
// the target only after CheckTarget has passed it; the first bad line ends the parse with no index
// at all. ForContext answers from the finished index, and FileUrl escapes a path and fragment on
// its own, without using the index.
bool PathChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/';
}

// Empty when the target is good, else what is wrong.
const char* CheckTarget(std::string_view t) {
    if (t.empty()) return "no page";
    if (t.size() > kMaxHelpTarget) return "target too long";
    const size_t hash = t.find('#');
    const std::string_view page = t.substr(0, hash);
    // A target such as "#top" has an anchor but an empty page, so it is refused here.
    if (page.empty() || page.front() == '/' || page.back() == '/') return "bad page name";
    for (char c : page)
        if (!PathChar(c)) return "bad character in the page name";
    // Checks the page one step at a time. For "a/../b" the steps are "a" and then "..", which is
    // refused; "a//b" fails on its empty middle step. The last step has no slash after it, so
    // min() ends it at the page's size and the next start lies past the end, which stops the loop.
    for (size_t at = 0; at <= page.size();) {
        const size_t slash = std::min(page.find('/', at), page.size());
        const std::string_view step = page.substr(at, slash - at);
        if (step.empty() || step == "." || step == "..") return "bad step in the page name";
        at = slash + 1;
    }
    if (hash != std::string_view::npos) {
        const std::string_view anchor = t.substr(hash + 1);
        if (anchor.empty()) return "empty anchor";
        // A second '#' is refused here too, since PathChar does not accept it.
        for (char c : anchor)
            if (!PathChar(c) || c == '/') return "bad character in the anchor";
    }
    return nullptr;
}

// Returns a view into the same text, so nothing is copied. '\r' is dropped only at the end, which
// lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

const std::string& HelpIndex::ForContext(uint32_t context) const {
    auto it = topics.find(context);
    return it == topics.end() ? contents : it->second;
}

std::optional<HelpIndex> ParseHelpIndex(std::string_view text, std::string* error) {
    auto fail = [&](size_t line, const std::string& what) -> std::optional<HelpIndex> {
        if (error) *error = line ? "line " + std::to_string(line) + ": " + what : what;
        return std::nullopt;
    };
    if (text.size() > kMaxHelpIndexBytes) return fail(0, "index too large");
    HelpIndex index;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a newline; the inner min() keeps the cut within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == ';') continue;
        const size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos) return fail(lineNo, "no target");
        const std::string_view key = line.substr(0, gap);
        const std::string_view target = Trim(line.substr(gap));
        if (const char* bad = CheckTarget(target)) return fail(lineNo, bad);
        std::string* slot = nullptr;
        if (key == "contents") {
            slot = &index.contents;
        } else if (key == "search") {
            slot = &index.search;
        } else {
            uint32_t number = 0;
            auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            // The whole key must be a number from 1 to 0x7FFFFFFF: "12x" leaves characters unread,
            // "-1" does not parse as unsigned, and a value too big for 32 bits sets ec.
            if (ec != std::errc() || p != key.data() + key.size() || number == 0 || number > 0x7FFFFFFF)
                return fail(lineNo, "bad context number");
            slot = &index.topics[number];
        }
        // A new slot is empty and CheckTarget never lets an empty target through, so a filled slot
        // means a repeated key. "7" and "007" are the same number and so clash.
        if (!slot->empty()) return fail(lineNo, "given twice");
        slot->assign(target);
    }
    if (index.contents.empty()) return fail(0, "no contents page");
    return index;
}

std::string FileUrl(std::string_view absolutePath, std::string_view fragment) {
    std::string url = "file://";
    auto append = [&url](std::string_view part) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F:
        // 0xC3 gives "%C3".
        for (unsigned char c : part) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                c == '.' || c == '_' || c == '~') {
                url += char(c);
            } else {
                url += '%';
                url += kHex[c >> 4];
                url += kHex[c & 15];
            }
        }
    };
    append(absolutePath);
    if (!fragment.empty()) {
        url += '#';
        append(fragment);
    }
    return url;
}

}  // namespace platform
