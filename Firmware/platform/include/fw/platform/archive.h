// The disks' archive on the computer: every file of the RAM disk and then of the flash disk, written
// when the firmware ends and read back into the fresh disks at the next start. The file: magic
// 0x12C0ED48 and version 1, then per file its type, attributes, size, name length (u32 each), the full
// path in UTF-16LE with its NUL, the time stamp and the bytes. Version 0 files have neither the header
// nor the time stamps.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fw/platform/file_stream.h"

namespace fw {

inline constexpr uint32_t kArchiveMagic = 0x12C0ED48;
inline constexpr uint32_t kArchiveVersion = 1;
inline constexpr char kArchiveFileName[] = "OstroFileSysArchive.dat";
// Restores stop at a longer name or a larger file.
inline constexpr uint32_t kArchiveMaxNameBytes = 512, kArchiveMaxFileBytes = 0x400000;

// Where the archive lives: the host's file folder and the archive's name; empty when the host keeps no files.
std::filesystem::path ArchivePath();

// Replaces the archive through the host's atomic save (a new archive is the user's alone, 0600): a failed
// save leaves the previous archive as it was, and *error (when given) names the file and the failure, or the
// folder when nothing can be written in it. After a restore that found the archive damaged and could not
// copy it aside, or could not read it, the archive is left as it is: the disks go over the saved copy that
// start restored, else to the first free "OstroFileSysArchive-saved-<n>.dat" beside it, and the host is told
// both names.
bool SaveFileSysArchive(std::string* error = nullptr);
// What a restore could not bring back. Anything in it means the archive was copied aside first (the next
// save replaces the archive; when no copy could be made it leaves it) and the host told.
struct ArchiveRestoreReport {
    bool damaged = false;
    std::filesystem::path keptAs;            // the copy of the archive; empty when it could not be made
    std::vector<std::u16string> lost;        // full paths of files not restored
    std::vector<std::u16string> incomplete;  // restored with fewer bytes than the archive held (a full disk)
    int unnamed = 0;                         // damaged stretches whose entries' names could not be read
    // The text for the user: the archive, where it is kept, the files.
    std::string Message(const std::filesystem::path& archive) const;
};

// Reads the archive into the disks; false when there is none. A damaged entry is stepped over to the
// next sound one (a header of the save's shape whose bytes end at the archive's end or at another such
// header); the files it cost are named in *report and through Host().ReportFailure, and the archive is
// copied aside (0600) under the first name of its own that can be made ("OstroFileSysArchive-damaged-<n>.dat").
// The archive is opened under the save's rule: a link another user planted in a shared folder is refused
// and reported, and nothing is read through it. An archive that cannot be read is left as it is; the
// newest "OstroFileSysArchive-saved-<n>.dat" beside it that is the user's own file (what the end saved
// there) is restored instead, and the host is told where from.
bool RestoreFileSysArchive(ArchiveRestoreReport* report = nullptr);

// Buffered output of the archive.
class ArchiveOutput;
// Writes the node and everything below it.
void WriteArchiveTree(FileStream& node, ArchiveOutput& out);
// Copies the files below "\backup\" of a volume back to their places without that folder.
bool RestoreBackupTree(FileStream& node);

// The version of the archive being restored.
uint32_t& ArchiveVersion();

}  // namespace fw
