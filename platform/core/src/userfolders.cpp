// The documents folder of the person using the program.
#include "platform/userfolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.h"

namespace platform {
namespace {

// Finds the documents folder by trying sources in turn: the environment, the user-dirs.dirs file,
// then the home folder. A candidate counts only if it is an absolute path to an existing
// directory, so a stale setting falls through to the next source. An empty result means that not
// even a home folder was found.
bool IsFolder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && p.front() == '/' && std::filesystem::is_directory(p, ec);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && IsFolder(home)) return home;
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that entry points to, so it must live until pw_dir has been copied into
    // the result.
    std::vector<char> buffer(16384);
    // A user without an entry is not an error: the call returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && IsFolder(found->pw_dir))
        return found->pw_dir;
    return {};
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs: a quoted path, absolute or below $HOME.
std::string FromUserDirs(const std::string& home) {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else if (!home.empty())
        config = home + "/.config";
    else
        return {};
    std::ifstream in(config + "/user-dirs.dirs");
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        // The key includes the opening quote, so commented or unquoted lines do not match.
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        const size_t end = line.find('"', kKey.size());
        if (end == std::string::npos) return {};
        std::string value = line.substr(kKey.size(), end - kKey.size());
        constexpr std::string_view kHome = "$HOME";
        if (value.compare(0, kHome.size(), kHome) == 0) {
            if (home.empty()) return {};
            // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents".
            value = home + value.substr(kHome.size());
        }
        return value;
    }
    return {};
}

}  // namespace

std::u16string DocumentsFolder() {
    if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && IsFolder(env)) return FromHostPath(env);
    const std::string home = HomeFolder();
    if (const std::string listed = FromUserDirs(home); IsFolder(listed)) return FromHostPath(listed);
    return home.empty() ? std::u16string() : FromHostPath(home);
}

}  // namespace platform
