// Files with the open modes and share modes the system uses. Share modes are emulated with
// open-file-description locks, so the programs of the family (and other File objects in one process)
// see a file opened without sharing as locked. Saving a file goes through AtomicFile (or
// SaveFileAtomically for bytes at hand): the one place that writes a temporary and renames it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition {
    CreateNew,     // fails with AlreadyExists when present
    CreateAlways,  // creates or truncates
    OpenAlways,    // opens or creates
    OpenExisting,  // fails with NotFound when absent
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
    // open: a pipe or device is refused without waiting for a peer. A file this open creates gets
    // createMode less the user's umask (0600: the user's alone, from its first instant).
    static File Open(const std::filesystem::path& path, FileAccess access, FileDisposition disposition,
                     unsigned share = ShareNone, FileError* err = nullptr, unsigned createMode = 0666);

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

    // Up to `count` bytes of the file from `offset` on, read-only in memory, without a system call or a
    // copy out of the system's cache: the file's first kMappedBytes are mapped shared on the first call,
    // so what is written through any handle shows there at once. *available (at least 1) says how many
    // bytes from offset the pointer reaches: never past the file's end nor past kMappedBytes. Null at or
    // past either, or where the system refuses to map the file (read through ReadAt then). A pointer
    // holds until SetEnd or Close. The end is asked again only when a call reaches past the end known so
    // far, and a cut through SetEnd of this handle is seen; the file must not be cut short through
    // another handle or by another program while it is mapped (bytes past the end must never be touched).
    // The mapped part stays put, so a walk that reads pages again and again touches each page once; the
    // pages the file holds when asked are mapped in one call, not a fault at a time.
    static constexpr uint64_t kMappedBytes = uint64_t(32) << 20;
    const uint8_t* MapForReading(uint64_t offset, uint64_t count, uint64_t* available);

private:
    friend File CreateTempFile(std::u16string_view prefix, FileError* err);
    friend class AtomicFile;
    void Unmap();
    void NoteWritten(int64_t bytes);
    int fd_ = -1;
    uint8_t* mapped_ = nullptr;  // the file's first kMappedBytes, once mapped
    uint64_t knownEnd_ = 0;      // the file's length when MapForReading last asked, or SetEnd's
    uint64_t populated_ = 0;     // the mapped pages below this offset were mapped in one call
    bool mapRefused_ = false;    // the system would not map this file: no more tries
    bool deleteOnClose_ = false;
    bool duplicate_ = false;
    // A file being saved hands each few MiB written to the disk at once (write-behind), so that the
    // closing fsync waits for the last piece instead of the whole file: 0 is off.
    uint64_t writeBehindStep_ = 0;
    uint64_t notStarted_ = 0;  // bytes written since the disk was last told to start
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
// Creates a new temporary file and opens it read-write, unshared; it is gone when closed. Where the
// file system allows it has no name at all (O_TMPFILE), so a program killed at any instant leaves
// nothing behind; otherwise it is "<prefix>XXXXXX.tmp" in the temporary folder, and the first
// temporary file a process makes removes such files that no living program holds.
File CreateTempFile(std::u16string_view prefix = u"TF", FileError* err = nullptr);

// What an open of a file by name refuses besides what the system refuses.
enum class Trust {
    // A file the person named (a document, a command's argument): a symbolic link another user could have
    // planted at the name or on its way (IsForeignLinkInSharedFolder) is not followed.
    Chosen,
    // A file the program trusts without asking (its settings, option files, sensor database, indexes,
    // hand-offs): neither that link nor a file or folder another user could have put there
    // (IsAnotherUsersInSharedFolder) is read or written.
    Own,
};

// A file being saved: written through Stream() and put in place of the target by Commit(), so that
// the target is either the old file or the whole new one. The temporary is made exclusively beside
// the target (never through a link planted at its name): unnamed where the file system allows, so
// that a program killed at any instant leaves nothing; else a hidden name that the next save of the
// same target removes once no living program holds it. The data goes to the disk while it is written
// (a few MiB at a time); Commit forces the rest (a failed fsync is a failed save), gives the file the
// old file's mode (a new file: newFileMode less the user's umask), renames it over the target and
// forces the folder. A large replaced file's space is given back on a thread of its own after the
// commit, so the save does not wait while the system frees it. A symbolic link at the target is
// kept and the file it points to replaced, unless another user could have planted it there
// (IsForeignLinkInSharedFolder): such a save is refused (AccessDenied) and nothing is written; with Trust::Own
// so is a target another user could have put there (RefuseUntrusted). Discard (or destruction
// without Commit) leaves the target untouched and no temporary behind.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    static AtomicFile Create(const std::filesystem::path& target, Result* result, unsigned newFileMode = 0666,
                             Trust trust = Trust::Chosen);

    bool IsOpen() const { return stream_.IsOpen(); }
    File& Stream() { return stream_; }
    // The file that Commit replaces (the target, or where its symbolic link points).
    const std::filesystem::path& Target() const { return target_; }
    // The mode the file gets (by default the old file's, or newFileMode less the umask).
    void SetMode(unsigned mode) { mode_ = mode; }
    // With replace false an existing target is refused (AlreadyExists), atomically.
    Result Commit(bool replace = true);
    void Discard();

private:
    File stream_;
    std::filesystem::path target_;
    std::filesystem::path named_;  // the temporary's name when it has one
    unsigned mode_ = 0;
};

// Returns once the space of every file an AtomicFile replaced is given back (measurements that must not
// overlap that work with their own).
void WaitForReplacedFilesFreed();

// Replaces `target` with `bytes` through an AtomicFile.
Result SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned newFileMode = 0666,
                          Trust trust = Trust::Chosen);

// Opens an existing file for reading under the atomic save's rule: a symbolic link that another user could
// have planted at the name (IsForeignLinkInSharedFolder) is refused (AccessDenied, *result naming it), so
// nothing of this user's is read through it; with Trust::Own another user's file there is refused too
// (RefuseUntrusted). For files a program reads on its own (its archive, an index, datasheets, settings files)
// from folders others may be able to write. *result is ok when it opened. A file a program appends to on its
// own (a simulated printer's output) opens the same way for writing.
File OpenRefusingPlantedLink(const std::filesystem::path& path, unsigned share, Result* result,
                             FileAccess access = FileAccess::Read,
                             FileDisposition disposition = FileDisposition::OpenExisting, Trust trust = Trust::Chosen);

// Reads a whole regular file of at most maxBytes, opened by OpenRefusingPlantedLink. Failures name the file.
Result ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* bytes,
                     Trust trust = Trust::Chosen);

// Fault injection for tests. After InjectFault(n), the n-th of the following operations fails with
// err as the system's own call would: File::Write / WriteAt (each call), File::Flush, the fsync
// and the rename of AtomicFile::Commit. One failure per arming; InjectFault(0) disarms.
// FaultPointsPassed counts the operations since the last arming, FaultFired tells whether the
// failure happened. Process-wide; tests that use it run their savers on one thread.
void InjectFault(int nth, int err = 28 /* ENOSPC */);
int FaultPointsPassed();
bool FaultFired();
// A fault point of a file layer built on this one (the datalogger's own volumes): true when this
// operation is the one armed to fail.
bool TakeFaultPoint();
// Tests: behave as on a file system without unnamed temporaries (the named fallback).
void UseUnnamedTemporaries(bool on);
// Tests: behave as where the system maps no file (File::MapForReading answers null), so callers take
// their reading path. Process-wide.
void UseFileMappings(bool on);

bool FileExists(const std::filesystem::path& p);
bool DirectoryExists(const std::filesystem::path& p);
// Whether anything has that name, a dangling symbolic link included (the link itself is looked at).
bool PathEntryExists(const std::filesystem::path& p);
// Whether the name, or a folder on its way, is a symbolic link of another user that this user did not let be
// made: in a folder others (its group or everyone) may write, or in a folder the link's owner does not own.
// Saves do not follow such a link.
bool IsForeignLinkInSharedFolder(const std::filesystem::path& p);
// The refusal the save and OpenRefusingPlantedLink give a name that IsForeignLinkInSharedFolder holds
// (AccessDenied, naming the link, the file's or a folder's on the way, and saying it is another user's); ok
// for any other name. For names a
// library other than this layer opens itself (the settings store's database and its companions).
Result RefusePlantedLink(const std::filesystem::path& p);
// Whether the name, or a folder on its way, is a file or folder of another user (neither this user nor root)
// in a folder others (its group or everyone) may write: anyone could have put it there for a program of this
// user to trust, as a link (IsForeignLinkInSharedFolder) could have been planted. OpenSSH refuses such files.
bool IsAnotherUsersInSharedFolder(const std::filesystem::path& p);
// The refusal of a name a program trusts (Trust::Own): a planted link (RefusePlantedLink) or another user's
// file or folder where others can write (IsAnotherUsersInSharedFolder), AccessDenied naming the first such
// name on the way and saying why; ok for any other name, a missing one included.
Result RefuseUntrusted(const std::filesystem::path& p);
// The refusal of a module before its code is loaded (a plug-in, a language module): besides RefuseUntrusted,
// the file, the folder that names it and the folder it really is in (after the user's own links) must be
// this user's or root's and writable by no one else. AccessDenied naming the file or folder and saying why.
Result RefuseUnsafeModule(const std::filesystem::path& p);
// The same for a folder of modules as a whole (a plug-ins folder): this user's or root's, writable by no one
// else, and no link or folder of another user on its way.
Result RefuseUnsafeModuleFolder(const std::filesystem::path& folder);
// Whether the name is a regular file of this user, not a symbolic link (a file it may safely replace).
bool IsOwnRegularFile(const std::filesystem::path& p);
Result CreateDirectories(const std::filesystem::path& p);
Result RemoveFile(const std::filesystem::path& p);
// Copies a file through an AtomicFile; with failIfExists an existing target is an error. A failed
// copy leaves the old target intact. The copy has the source's mode.
Result CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists);
// Renames, replacing the target atomically where the file system allows.
Result MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);
Result SetReadOnly(const std::filesystem::path& p, bool readOnly);
bool IsReadOnly(const std::filesystem::path& p);

}  // namespace platform
