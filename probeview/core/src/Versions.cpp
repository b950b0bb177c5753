/*
 * Reads version details out of module files as plain bytes, without loading the modules, and
 * compares and formats the numbers. A file is read whole, searched for marked resource blocks, and
 * the text of a matching block is split into major, minor and build. The valid flag carries
 * failure through this chain, so callers check it before they use the numbers. The C library's own
 * version comes from compile-time constants instead.
 */
#include "probeview/Versions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace probeview {

namespace {

constexpr uint8_t kBlockMagic[8] = {'V', 'X', 'R', 'S', 'R', 'C', 0x1A, '\n'};
constexpr uint64_t kMaxModuleBytes = 64ull << 20;

// Calls `take` with each decoded version block found in the bytes, in file order, until it answers true.
template <class Take>
bool ForEachVersionBlock(std::span<const uint8_t> bytes, Take take) {
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    for (const uint8_t* at = begin; at + 24 <= end;) {
        at = std::search(at, end, std::begin(kBlockMagic), std::end(kBlockMagic));
        // A search without a match returns the end, so this also covers "no further block". 24
        // bytes is the least a block may have.
        if (at + 24 > end) return false;
        // The block's length is stored low byte first: the bytes 20 01 00 00 (hex) mean 288.
        const uint32_t total =
            uint32_t(at[12]) | uint32_t(at[13]) << 8 | uint32_t(at[14]) << 16 | uint32_t(at[15]) << 24;
        if (total >= 24 && total <= uint64_t(end - at)) {
            platform::modules::ResourceBlock block;
            std::string error;
            if (platform::modules::ResourceBlock::Parse(std::span(at, total), "module", &block, &error)) {
                platform::modules::VersionInfo info;
                auto data = block.Find(platform::modules::ResourceType::Version, 1);
                if (!data.empty() && platform::modules::DecodeVersion(data, &info) && take(info)) return true;
            }
        }
        // Moves on by one byte, not by the stated length, so a damaged block cannot hide a good
        // one behind it.
        ++at;
    }
    return false;
}

bool StringOf(const platform::modules::VersionInfo& info, std::u16string_view entry, std::u16string* text) {
    for (const auto& [name, value] : info.strings)
        if (name == entry) {
            *text = value;
            return true;
        }
    return false;
}

}  // namespace

// Takes the first three dotted parts and ignores the rest. "3.1.24" gives 3, 1 and 24; "2.40"
// stores 2 and 40 but stays invalid. Each part ends at its first non-digit, and an empty part
// counts as 0, so "1.2." is valid with build 0.
void ParseFileVersion(std::u16string_view text, LibraryVersion* out) {
    uint32_t* parts[3] = {&out->major, &out->minor, &out->build};
    out->valid = false;
    size_t start = 0;
    int n = 0;
    while (n < 3 && start <= text.size()) {
        size_t dot = text.find(u'.', start);
        std::u16string_view piece = text.substr(start, dot == std::u16string_view::npos ? text.npos : dot - start);
        uint64_t v = 0;
        for (char16_t c : piece) {
            if (c < u'0' || c > u'9') break;
            // Clamping at each digit keeps a long number from wrapping: 4294967296 becomes
            // 4294967295.
            v = std::min<uint64_t>(v * 10 + uint64_t(c - u'0'), 0xFFFFFFFFu);
        }
        *parts[n++] = uint32_t(v);
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    out->valid = n == 3;
}

bool FindFileVersionText(std::span<const uint8_t> bytes, std::u16string* text) {
    // The whole file is searched once per code page, so a 04E4 block wins even when a 04B0 block
    // comes earlier.
    for (uint16_t codePage : {uint16_t(0x04E4), uint16_t(0x04B0)}) {
        const bool found = ForEachVersionBlock(bytes, [&](const platform::modules::VersionInfo& info) {
            return info.language == 0x0409 && info.codePage == codePage && StringOf(info, u"FileVersion", text);
        });
        if (found) return true;
    }
    return false;
}

bool FindVersionString(std::span<const uint8_t> bytes, std::u16string_view entry, std::u16string* text) {
    return ForEachVersionBlock(bytes,
                               [&](const platform::modules::VersionInfo& info) { return StringOf(info, entry, text); });
}

void GetLibraryVersion(const std::filesystem::path& name, const std::filesystem::path& systemFolder,
                       LibraryVersion* out) {
    // Cleared first, so an unreadable file or one without version text leaves the result invalid.
    out->valid = false;
    std::filesystem::path path = name;
    if (out->useSystemFolder && !name.has_parent_path()) path = systemFolder / name;
    std::string bytes;
    if (!platform::ReadWholeFile(path, kMaxModuleBytes, &bytes).ok()) return;
    std::u16string text;
    if (FindFileVersionText(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &text))
        ParseFileVersion(text, out);
}

LibraryVersion PlatformLibraryBuiltAgainst() {
    LibraryVersion v;
    v.major = __GLIBC__;
    v.minor = __GLIBC_MINOR__;
    v.valid = true;
    return v;
}

// The first differing part decides, so a higher minor wins over a lower build.
bool IsPlatformLibraryCurrent(const LibraryVersion& v) {
    const LibraryVersion built = PlatformLibraryBuiltAgainst();
    if (v.major != built.major) return v.major > built.major;
    if (v.minor != built.minor) return v.minor > built.minor;
    return v.build >= built.build;
}

std::u16string FormatVersion(const LibraryVersion& v, bool twoBlanks) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer,
                  twoBlanks ? "Version = %u.%02u  Build # = %u" : "Version = %u.%02u Build # = %u", v.major, v.minor,
                  v.build);
    return platform::Utf8ToUtf16(buffer);
}

}  // namespace probeview
