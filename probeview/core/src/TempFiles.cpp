/*
 * Sorts a folder's matching temporary files into deletable and locked ones, and deletes a given
 * list. The scan changes nothing on disk and keeps only regular files owned by the effective user.
 * Deleting is a separate call on the list the caller chooses.
 */
#include "probeview/TempFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/file.h"

namespace probeview {

bool IsVeltrixTempName(const std::filesystem::path& name) {
    const std::string n = name.filename().string();
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    // Six is "tf" plus ".tmp", so the two compared parts cannot overlap and the shortest match is
    // "tf.tmp".
    if (n.size() < 6) return false;
    std::string folded(n.size(), ' ');
    std::transform(n.begin(), n.end(), folded.begin(), lower);
    return folded.compare(0, 2, "tf") == 0 && folded.compare(folded.size() - 4, 4, ".tmp") == 0;
}

TempFileScan FindVeltrixTempFiles(const std::filesystem::path& folder) {
    TempFileScan scan;
    std::error_code ec;
    // A folder that cannot be opened gives an empty scan; an error while stepping ends it with the
    // files found so far.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::filesystem::path path = it->path();
        if (!IsVeltrixTempName(path)) continue;
        struct stat st {};
        // lstat: a link is left alone, and so is what it points at.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (platform::IsFileLocked(path))
            scan.inUse.push_back(path);
        else
            scan.deletable.push_back(path);
    }
    std::sort(scan.deletable.begin(), scan.deletable.end());
    std::sort(scan.inUse.begin(), scan.inUse.end());
    return scan;
}

std::vector<std::filesystem::path> DeleteFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> failed;
    for (const std::filesystem::path& f : files) {
        std::error_code ec;
        // A file that is already gone makes remove return false and is reported as failed.
        if (!std::filesystem::remove(f, ec) || ec) failed.push_back(f);
    }
    return failed;
}

}  // namespace probeview
