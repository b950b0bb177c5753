// A link another user planted in a folder everyone may write, as an attacker would leave one in a shared
// folder for a program of this user to follow: the folder sticky and writable by all (as /tmp is), the
// link owned by the unprivileged user "nobody". Only root can give a link to another user; tests skip
// these cases otherwise. The same for plain files and folders that user leaves there.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {

inline bool CanPlantLinks() { return ::geteuid() == 0; }

// Makes the folder (and its parents) and opens it to everyone, sticky.
inline bool MakeSharedFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec && ::chmod(folder.c_str(), 01777) == 0;
}

// A link at `link` to `target`, owned by "nobody" (65534). False when it cannot be made.
inline bool PlantLinkOfAnotherUser(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec && ::lchown(link.c_str(), 65534, 65534) == 0;
}

// Gives a file or folder made by the test to "nobody", as if that user had made it there. False when it
// cannot be given.
inline bool GiveToAnotherUser(const std::filesystem::path& path) { return ::lchown(path.c_str(), 65534, 65534) == 0; }

// Copies `from` to `planted` as a plain file of "nobody" (0644, as that user would leave it).
inline bool PlantFileOfAnotherUser(const std::filesystem::path& from, const std::filesystem::path& planted) {
    std::error_code ec;
    std::filesystem::copy_file(from, planted, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && ::chmod(planted.c_str(), 0644) == 0 && GiveToAnotherUser(planted);
}

}  // namespace testsupport
