/*
 * Reads the version block of a loaded module and looks up its strings. GetFileVersionInfo has to
 * succeed first: it keeps the block in data and takes the language and code page from it. GetValue
 * builds a path from these two, and QueryValue checks that path against the block before it
 * searches by name.
 */
#include "app/ModuleVersion.h"

#include <cstdio>

#include "platform/module.h"

namespace mods = platform::modules;

namespace {
constexpr uint32_t kStrucVersion = 0x00010000;
constexpr uint32_t kFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kTypeApp = 1;
constexpr uint32_t kTypeDll = 2;

uint32_t High(const uint16_t* v) { return uint32_t(v[0]) << 16 | v[1]; }
uint32_t Low(const uint16_t* v) { return uint32_t(v[2]) << 16 | v[3]; }
}  // namespace

bool CModuleVersion::GetFileVersionInfo() { return GetFileVersionInfo(WString()); }

bool CModuleVersion::GetFileVersionInfo(const WString& module) {
    codePage = 1252;
    fixedInfo = {};
    // The earlier block is dropped first, so after a failed load QueryValue returns false instead
    // of answering for another module.
    data.reset();
    const mods::Module* m = mods::FindLoadedModule(module.View());
    if (!m) return false;
    auto info = std::make_unique<mods::VersionInfo>();
    if (!mods::LoadVersionInfo(m, info.get())) return false;
    data = std::move(info);
    // The fixed record, made from the block's numbers.
    fixedInfo.dwSignature = kFixedInfoSignature;
    fixedInfo.dwStrucVersion = kStrucVersion;
    fixedInfo.dwFileVersionMS = High(data->fileVersion);
    fixedInfo.dwFileVersionLS = Low(data->fileVersion);
    fixedInfo.dwProductVersionMS = High(data->productVersion);
    fixedInfo.dwProductVersionLS = Low(data->productVersion);
    fixedInfo.dwFileFlagsMask = kFlagsMask;
    fixedInfo.dwFileOS = kOsNtWindows32;
    fixedInfo.dwFileType = m == mods::ProgramModule() ? kTypeApp : kTypeDll;
    // The block's translation.
    language = data->language;
    codePage = data->codePage;
    return fixedInfo.dwSignature == kFixedInfoSignature;
}

bool CModuleVersion::QueryValue(const WString& path, WString* text) const {
    if (!data) return false;
    static constexpr std::u16string_view kStrings = u"\\StringFileInfo\\";
    const std::u16string_view p = path.View();
    // The 9 covers eight hex digits and the backslash after them; the reads below rely on this
    // length check.
    if (p.substr(0, kStrings.size()) != kStrings || p.size() < kStrings.size() + 9) return false;
    char key[16];
    // Language 0x0409 with code page 1252 gives "040904e4".
    std::snprintf(key, sizeof key, "%04x%04x", data->language, data->codePage);
    const std::u16string_view table = p.substr(kStrings.size(), 8);
    for (size_t i = 0; i < 8; ++i) {
        char16_t c = table[i];
        // Adding 32 turns A to F into lower case, so "040904E4" matches too. The prefix and the
        // value name stay case-sensitive.
        if (c >= u'A' && c <= u'F') c = char16_t(c + 32);
        if (c != char16_t(key[i])) return false;
    }
    if (p[kStrings.size() + 8] != u'\\') return false;
    const std::u16string_view name = p.substr(kStrings.size() + 9);
    for (const auto& [n, v] : data->strings)
        if (n == name) {
            // A null text only asks whether the value exists.
            if (text) *text = WString(std::u16string_view(v));
            return true;
        }
    return false;
}

WString CModuleVersion::GetValue(const WString& name) const {
    WString path, value;
    path.Format(u"\\StringFileInfo\\%04x%04x\\%s", unsigned(language), unsigned(codePage), name.c_str());
    // A missing block and a missing name both give an empty string.
    if (!QueryValue(path, &value)) return WString();
    return value;
}
