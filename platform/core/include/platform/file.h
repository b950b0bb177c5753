// Files with the open modes and share modes the system uses. Share modes are emulated with
// open-file-description locks, so the programs of the family (and other File objects in one process)
// see a file opened without sharing as locked.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class FileError {
    None = 0,
    NotFound,          // file does not exist
    PathNotFound,      // a folder of the path does not exist
    AccessDenied,
    SharingViolation,  // another open's share mode refuses this one
    AlreadyExists,     // CreateNew on an existing file
    DiskFull,          // ENOSPC / EDQUOT, or a short write
    InvalidHandle,
    InvalidArgument,
    IoError,
    NotRegularFile,    // a pipe, device or socket where a file was expected
};
FileError ErrorFromErrno(int err);
const char* ErrorText(FileError e);

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition {
    CreateNew,         // fails with AlreadyExists when present
    CreateAlways,      // creates or truncates
    OpenAlways,        // opens or creates
    OpenExisting,      // fails with NotFound when absent
    TruncateExisting,
};
enum FileShare : unsigned { ShareNone = 0, ShareRead = 1, ShareWrite = 2, ShareDelete = 4 };
enum class SeekOrigin { Begin, Current, End };

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens (or creates) a file; on failure the File is closed and *err says why. Only regular files
    // open: a pipe or device is refused without waiting for a peer.
    static File Open(const std::filesystem::path& path, FileAccess access, FileDisposition disposition,
                     unsigned share = ShareNone, FileError* err = nullptr);

    bool IsOpen() const { return fd_ >= 0; }
    // Bytes read (0 at end of file) or -1 on error.
    int64_t Read(void* buffer, uint64_t count);
    // Bytes written or -1 on error; a short write sets DiskFull.
    int64_t Write(const void* data, uint64_t count);
    // Positioned reads and writes: one system call each, the file position stays where it was.
    // Same results as Read and Write.
    int64_t ReadAt(uint64_t offset, void* buffer, uint64_t count);
    int64_t WriteAt(uint64_t offset, const void* data, uint64_t count);
    // New position, or -1 on error.
    int64_t Seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin);
    int64_t Position() const;
    int64_t Size() const;
    bool SetEnd();  // truncate or extend to the current position
    bool Flush();
    void Close();
    // A second handle on the same open file: it shares the position (as DuplicateHandle / dup()).
    File Duplicate() const;
    // Marks the file for deletion when this handle closes (temporary files).
    void SetDeleteOnClose(bool on) { deleteOnClose_ = on; }
    const std::filesystem::path& Path() const { return path_; }
    FileError LastError() const { return error_; }
    int NativeHandle() const { return fd_; }

private:
    friend File CreateTempFile(std::u16string_view prefix, FileError* err);
    int fd_ = -1;
    bool deleteOnClose_ = false;
    bool duplicate_ = false;
    std::filesystem::path path_;
    FileError error_ = FileError::None;
};

// Whether saves force their data to the disk (File::Flush, CopyFile, the settings store). One switch
// for the process; only fuzzing turns it off, where nothing written has to survive a crash.
void SetDiskSync(bool on);
bool DiskSync();

// True when the file cannot be opened for read-write without sharing. A missing file is created
// first: callers check a file they are about to write.
bool IsFileLocked(const std::filesystem::path& path);

// The user's temporary folder ($TMPDIR, else /tmp), with a trailing separator.
std::filesystem::path TempFolder();
// Creates a new, uniquely named file "<prefix>XXXXXX.tmp" in the temporary folder and opens it
// read-write, unshared; it is deleted when closed.
File CreateTempFile(std::u16string_view prefix = u"TF", FileError* err = nullptr);

// Replaces `target` with `bytes` so that it is either the old file or the whole new one: an exclusive
// temporary beside it (never through a link planted at its name), written and forced to the disk,
// given the old file's mode (a new file: the user's umask), renamed over the target and the folder
// forced too. A symbolic link at the target is kept and its file replaced. On failure the old file is
// untouched, no temporary is left and *why (when given) names the target and the reason.
bool SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* why = nullptr);

// Reads a whole regular file of at most maxBytes. On failure *why (when given) says what went wrong,
// naming the file.
bool ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* bytes,
                   std::string* why = nullptr);

bool FileExists(const std::filesystem::path& p);
bool DirectoryExists(const std::filesystem::path& p);
bool CreateDirectories(const std::filesystem::path& p);
FileError RemoveFile(const std::filesystem::path& p);
// Copies a file; with failIfExists an existing target is an error. The target is written to a
// temporary name beside it and renamed, so a failed copy leaves the old target intact.
FileError CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists);
// Renames, replacing the target atomically where the file system allows.
FileError MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool SetReadOnly(const std::filesystem::path& p, bool readOnly);
bool IsReadOnly(const std::filesystem::path& p);

}  // namespace platform
