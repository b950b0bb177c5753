// Veltrix's temporary files ("TF*.tmp" in the temporary folder) and their deletion. Only the user's own
// regular files go: links (and so their targets) stay, and so do files that a running program holds
// open, which are named as the system would refuse them.
#pragma once
#include <filesystem>
#include <vector>

namespace probeview {

// Whether a file name matches "TF*.tmp", without regard to case as the system matches it.
bool IsVeltrixTempName(const std::filesystem::path& name);

struct TempFileScan {
    std::vector<std::filesystem::path> deletable;  // the user's own regular files, not held open
    std::vector<std::filesystem::path> inUse;      // held open by a running program
};
TempFileScan FindVeltrixTempFiles(const std::filesystem::path& folder);

// Deletes the files; answers those that could not be deleted after all.
std::vector<std::filesystem::path> DeleteFiles(const std::vector<std::filesystem::path>& files);

}  // namespace probeview
