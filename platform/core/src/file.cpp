// Files with Windows open and share modes.
//
// Share modes are emulated with open-file-description (OFD) locks on bytes far beyond any real file
// content. OFD locks belong to the open file, not to the process, so a second File object in the same
// process conflicts just like another program does. For each access kind X (read, write):
//   - an open that uses X holds a shared lock on USE_X and requires that nobody holds DENY_X;
//   - an open whose share mode lacks X holds a shared lock on DENY_X and requires that nobody holds USE_X.
// Locks are taken before the checks, so of two racing opens at least one sees the other.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::atomic<bool> g_diskSync{true};
std::atomic<bool> g_unnamedTemporaries{true};
std::atomic<bool> g_fileMappings{true};

// Fault injection: the armed ordinal, the operations counted since arming, the errno to give.
std::atomic<int> g_faultAt{0};
std::atomic<int> g_faultCount{0};
std::atomic<int> g_faultErrno{ENOSPC};
std::atomic<bool> g_faultFired{false};

// True when this operation is the one armed to fail; errno is then set as the system would.
bool FaultHere() {
    const int at = g_faultAt.load(std::memory_order_relaxed);
    if (at <= 0) return false;
    if (g_faultCount.fetch_add(1, std::memory_order_relaxed) + 1 != at) return false;
    g_faultAt.store(0, std::memory_order_relaxed);
    g_faultFired.store(true, std::memory_order_relaxed);
    errno = g_faultErrno.load(std::memory_order_relaxed);
    return true;
}

constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
constexpr off_t kUseRead = kLockBase + 0;
constexpr off_t kUseWrite = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;

bool LockShared(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// True when another open file description holds a lock on the byte.
bool HeldByOther(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

FileError ApplyShareMode(int fd, bool useRead, bool useWrite, unsigned share) {
    bool denyRead = !(share & ShareRead);
    bool denyWrite = !(share & ShareWrite);
    if ((useRead && !LockShared(fd, kUseRead)) || (useWrite && !LockShared(fd, kUseWrite)) ||
        (denyRead && !LockShared(fd, kDenyRead)) || (denyWrite && !LockShared(fd, kDenyWrite))) {
        // A file system without OFD locks (some network mounts) still opens its files; it just
        // cannot tell other programs about them.
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return FileError::None;
        return ErrorFromErrno(errno);
    }
    if ((useRead && HeldByOther(fd, kDenyRead)) || (useWrite && HeldByOther(fd, kDenyWrite)) ||
        (denyRead && HeldByOther(fd, kUseRead)) || (denyWrite && HeldByOther(fd, kUseWrite)))
        return FileError::SharingViolation;
    return FileError::None;
}

// ENOENT on the file itself is NotFound; when a folder of the path is missing it is PathNotFound.
FileError MissingError(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) return FileError::NotFound;
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FileError::PathNotFound;
    return FileError::NotFound;
}

FileError OpenError(int err, const std::filesystem::path& path) {
    if (err == ENOENT) return MissingError(path);
    return ErrorFromErrno(err);
}

int OpenRetry(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileError ErrorFromErrno(int err) {
    switch (err) {
        case 0: return FileError::None;
        case ENOENT: return FileError::NotFound;
        case ENOTDIR: return FileError::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTEMPTY:
        case ETXTBSY: return FileError::AccessDenied;
        case EEXIST: return FileError::AlreadyExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileError::DiskFull;
        case EBADF: return FileError::InvalidHandle;
        case EINVAL:
        case ENAMETOOLONG:
        case ELOOP: return FileError::InvalidArgument;
        case EWOULDBLOCK:
        case ENOLCK: return FileError::SharingViolation;
        default: return FileError::IoError;
    }
}

const char* ErrorText(FileError e) {
    switch (e) {
        case FileError::None: return "no error";
        case FileError::NotFound: return "the file does not exist";
        case FileError::PathNotFound: return "a folder of the path does not exist";
        case FileError::AccessDenied: return "access denied";
        case FileError::SharingViolation: return "the file is in use by another program";
        case FileError::AlreadyExists: return "the file already exists";
        case FileError::DiskFull: return "the disk is full";
        case FileError::InvalidHandle: return "the file is not open";
        case FileError::InvalidArgument: return "invalid argument";
        case FileError::IoError: return "input/output error";
        case FileError::NotRegularFile: return "not a regular file";
    }
    return "unknown error";
}

// ---------------------------------------------------------------------------------------------

namespace {
// The mapped part's pages (the system's page size here).
constexpr uint64_t kMapPage = 4096;
#if defined(MADV_POPULATE_READ)
constexpr int kPopulateRead = MADV_POPULATE_READ;
#else
constexpr int kPopulateRead = 22;  // the system's value; older headers lack the name
#endif
}  // namespace

File::~File() { Close(); }

File::File(File&& o) noexcept
    : fd_(o.fd_),
      mapped_(o.mapped_),
      knownEnd_(o.knownEnd_),
      populated_(o.populated_),
      mapRefused_(o.mapRefused_),
      deleteOnClose_(o.deleteOnClose_),
      duplicate_(o.duplicate_),
      writeBehindStep_(o.writeBehindStep_),
      notStarted_(o.notStarted_),
      path_(std::move(o.path_)),
      error_(o.error_) {
    o.fd_ = -1;
    o.mapped_ = nullptr;
    o.deleteOnClose_ = false;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        mapped_ = o.mapped_;
        knownEnd_ = o.knownEnd_;
        populated_ = o.populated_;
        mapRefused_ = o.mapRefused_;
        o.mapped_ = nullptr;
        deleteOnClose_ = o.deleteOnClose_;
        duplicate_ = o.duplicate_;
        writeBehindStep_ = o.writeBehindStep_;
        notStarted_ = o.notStarted_;
        path_ = std::move(o.path_);
        error_ = o.error_;
        o.fd_ = -1;
        o.deleteOnClose_ = false;
    }
    return *this;
}

File File::Open(const std::filesystem::path& path, FileAccess access, FileDisposition disposition, unsigned share,
                FileError* err, unsigned createMode) {
    File f;
    auto fail = [&](FileError e) {
        if (f.fd_ >= 0) ::close(f.fd_);
        f.fd_ = -1;
        f.error_ = e;
        if (err) *err = e;
        return std::move(f);
    };
    if (path.empty()) return fail(FileError::InvalidArgument);
    bool wantRead = access != FileAccess::Write;
    bool wantWrite = access != FileAccess::Read;

    int flags = O_CLOEXEC;
    // Truncation waits until the share check has passed: a file that another program holds
    // must not lose its content to an open that then fails.
    bool truncate = false;
    switch (disposition) {
        case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case FileDisposition::CreateAlways:
            flags |= O_CREAT;
            truncate = true;
            break;
        case FileDisposition::OpenAlways: flags |= O_CREAT; break;
        case FileDisposition::OpenExisting: break;
        case FileDisposition::TruncateExisting: truncate = true; break;
    }
    if (truncate && !wantWrite) return fail(FileError::InvalidArgument);

    // A file without write permission is read-only for everybody, root included, as on Windows.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(FileError::AccessDenied);
        if (disposition == FileDisposition::CreateNew) return fail(FileError::AlreadyExists);
        if (wantWrite && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return fail(FileError::AccessDenied);
    }

    // Share locks need a readable descriptor, so write-only opens are made read-write where allowed.
    // The open never waits: a pipe would block until a peer came, so it is opened non-blocking,
    // refused below, and only a regular file goes back to blocking I/O.
    bool locks = true;
    flags |= O_NONBLOCK | O_NOCTTY;
    const mode_t mode = static_cast<mode_t>(createMode & 07777);
    f.fd_ = OpenRetry(path.c_str(), flags | (wantWrite ? O_RDWR : O_RDONLY), mode);
    if (f.fd_ < 0 && wantWrite && !wantRead && errno == EACCES) {
        f.fd_ = OpenRetry(path.c_str(), flags | O_WRONLY, mode);
        locks = false;
    }
    if (f.fd_ < 0) return fail(errno == ENXIO ? FileError::NotRegularFile : OpenError(errno, path));
    if (::fstat(f.fd_, &st) != 0) return fail(ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode)) return fail(FileError::AccessDenied);
    if (!S_ISREG(st.st_mode)) return fail(FileError::NotRegularFile);
    if (::fcntl(f.fd_, F_SETFL, ::fcntl(f.fd_, F_GETFL) & ~O_NONBLOCK) != 0) return fail(ErrorFromErrno(errno));
    if (locks) {
        FileError e = ApplyShareMode(f.fd_, wantRead, wantWrite, share);
        if (e != FileError::None) return fail(e);
    }
    if (truncate && ::ftruncate(f.fd_, 0) != 0) return fail(ErrorFromErrno(errno));
    f.path_ = path;
    f.error_ = FileError::None;
    if (err) *err = FileError::None;
    return f;
}

namespace {
// Repeats one system read or write (call(done, n) moves at most n bytes behind the first done) until
// count bytes moved, the file ended, or it failed; interrupted calls go again. Bytes moved, or -1
// when nothing moved before a failure. A write that moves nothing is a full disk.
template <typename Call>
int64_t Transfer(uint64_t count, bool writing, FileError& error, Call call) {
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = call(done, std::min<uint64_t>(count - done, 1u << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = ErrorFromErrno(errno);
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) {
            if (writing) error = FileError::DiskFull;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}
}  // namespace

int64_t File::Read(void* buffer, uint64_t count) {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    return Transfer(count, false, error_, [&](uint64_t done, uint64_t n) { return ::read(fd_, p + done, n); });
}

int64_t File::Write(const void* data, uint64_t count) {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return -1;
    }
    if (FaultHere()) {
        error_ = ErrorFromErrno(errno);
        return -1;
    }
    const auto* p = static_cast<const char*>(data);
    const int64_t written =
        Transfer(count, true, error_, [&](uint64_t done, uint64_t n) { return ::write(fd_, p + done, n); });
    NoteWritten(written);
    return written;
}

void File::NoteWritten(int64_t bytes) {
    if (writeBehindStep_ == 0 || bytes <= 0) return;
    notStarted_ += static_cast<uint64_t>(bytes);
    if (notStarted_ < writeBehindStep_) return;
    notStarted_ = 0;
    // Starts the disk on every page written so far and returns at once; pages already on their way
    // are left alone. A file system that cannot do it leaves the whole file to the commit's fsync.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int64_t File::ReadAt(uint64_t offset, void* buffer, uint64_t count) {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    return Transfer(count, false, error_, [&](uint64_t done, uint64_t n) {
        return ::pread(fd_, p + done, n, static_cast<off_t>(offset + done));
    });
}

int64_t File::WriteAt(uint64_t offset, const void* data, uint64_t count) {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return -1;
    }
    if (FaultHere()) {
        error_ = ErrorFromErrno(errno);
        return -1;
    }
    const auto* p = static_cast<const char*>(data);
    const int64_t written = Transfer(count, true, error_, [&](uint64_t done, uint64_t n) {
        return ::pwrite(fd_, p + done, n, static_cast<off_t>(offset + done));
    });
    NoteWritten(written);
    return written;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return -1;
    }
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : (origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END);
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) {
        error_ = ErrorFromErrno(errno);
        return -1;
    }
    return r;
}

int64_t File::Position() const {
    if (fd_ < 0) return -1;
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::Size() const {
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::SetEnd() {
    int64_t pos = Position();
    if (pos < 0) {
        error_ = fd_ < 0 ? FileError::InvalidHandle : ErrorFromErrno(errno);
        return false;
    }
    if (::ftruncate(fd_, pos) != 0) {
        error_ = ErrorFromErrno(errno);
        return false;
    }
    knownEnd_ = std::min(knownEnd_, static_cast<uint64_t>(pos));
    populated_ = std::min(populated_, static_cast<uint64_t>(pos) / kMapPage * kMapPage);
    return true;
}

bool File::Flush() {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return false;
    }
    if (FaultHere() || (DiskSync() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)) {
        error_ = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

const uint8_t* File::MapForReading(uint64_t offset, uint64_t count, uint64_t* available) {
    *available = 0;
    if (fd_ < 0 || count == 0 || offset >= kMappedBytes || mapRefused_ ||
        !g_fileMappings.load(std::memory_order_relaxed))
        return nullptr;
    // Bytes past the end must never be touched (the system would kill the program): a call that
    // reaches past the end known so far asks the file again, it may have grown.
    if (offset + count > knownEnd_) {
        const int64_t size = Size();
        if (size < 0) return nullptr;
        knownEnd_ = static_cast<uint64_t>(size);
    }
    if (offset >= knownEnd_) return nullptr;
    if (!mapped_) {
        // The mapping may reach past the end: those pages are never handed out while the file is shorter.
        void* p = ::mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            mapRefused_ = true;
            return nullptr;
        }
        mapped_ = static_cast<uint8_t*>(p);
        populated_ = 0;
    }
    // Pages of the file not yet mapped are mapped in one call up to the page holding its end (advice: a
    // system without it maps each page at its first touch); pages past the end are never asked for.
    if (const uint64_t end = std::min(kMappedBytes, (knownEnd_ + kMapPage - 1) / kMapPage * kMapPage);
        end > populated_) {
        ::madvise(mapped_ + populated_, end - populated_, kPopulateRead);
        populated_ = end;
    }
    *available = std::min({count, knownEnd_ - offset, kMappedBytes - offset});
    return mapped_ + offset;
}

void File::Unmap() {
    if (mapped_) ::munmap(mapped_, kMappedBytes);
    mapped_ = nullptr;
}

void File::Close() {
    Unmap();
    knownEnd_ = 0;
    mapRefused_ = false;
    if (fd_ < 0) return;
    // Unlink before closing so no other program can open the name in between.
    if (deleteOnClose_ && !path_.empty()) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    deleteOnClose_ = false;
}

File File::Duplicate() const {
    File f;
    if (fd_ < 0) {
        f.error_ = FileError::InvalidHandle;
        return f;
    }
    f.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (f.fd_ < 0) {
        f.error_ = ErrorFromErrno(errno);
        return f;
    }
    f.duplicate_ = true;
    f.writeBehindStep_ = writeBehindStep_;
    f.path_ = path_;
    return f;
}

// ---------------------------------------------------------------------------------------------

void SetDiskSync(bool on) { g_diskSync.store(on, std::memory_order_relaxed); }
bool DiskSync() { return g_diskSync.load(std::memory_order_relaxed); }

bool IsFileLocked(const std::filesystem::path& path) {
    FileError e = FileError::None;
    File f = File::Open(path, FileAccess::ReadWrite, FileDisposition::OpenAlways, ShareNone, &e);
    return !f.IsOpen();
}

std::filesystem::path TempFolder() {
    const char* t = std::getenv("TMPDIR");
    std::string s = (t && *t) ? t : "/tmp";
    if (s.back() != '/') s += '/';
    return std::filesystem::path(s);
}

void InjectFault(int nth, int err) {
    g_faultErrno.store(err, std::memory_order_relaxed);
    g_faultCount.store(0, std::memory_order_relaxed);
    g_faultFired.store(false, std::memory_order_relaxed);
    g_faultAt.store(nth, std::memory_order_relaxed);
}
int FaultPointsPassed() { return g_faultCount.load(std::memory_order_relaxed); }
bool FaultFired() { return g_faultFired.load(std::memory_order_relaxed); }
bool TakeFaultPoint() { return FaultHere(); }
void UseUnnamedTemporaries(bool on) { g_unnamedTemporaries.store(on, std::memory_order_relaxed); }
void UseFileMappings(bool on) { g_fileMappings.store(on, std::memory_order_relaxed); }

namespace {

constexpr size_t kRandomChars = 6;

std::string RandomChars() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomChars];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // no entropy source: the clock and a counter still make the name unlikely to repeat
            static std::atomic<unsigned> counter{0};
            unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u +
                         static_cast<unsigned>(time(nullptr));
            for (; got < sizeof(bytes); ++got, v = v * 1103515245u + 12345u)
                bytes[got] = static_cast<unsigned char>(v >> 16);
            break;
        }
        got += static_cast<size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out += kAlphabet[b % (sizeof(kAlphabet) - 1)];
    return out;
}

// Unnamed files are linked into place through /proc; without it they cannot be saved.
bool CanLinkUnnamed() {
    static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok && g_unnamedTemporaries.load(std::memory_order_relaxed);
}

// An unnamed file in folder, or -1 with errno (EOPNOTSUPP and kin: the file system has none).
int OpenUnnamed(const std::filesystem::path& folder, mode_t mode) {
    if (!CanLinkUnnamed()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Temporaries are marked as alive by a lock on the use-write byte; a killed program's lock is gone.
bool HeldByAnyone(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = 4;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: leave it
    return fl.l_type != F_UNLCK;
}

// Removes the files in folder named prefix + kRandomChars + suffix that no living program holds.
// Planted links of that form go too (unlinking removes the link, never what it points to); files
// of other users stay.
void RemoveLeftovers(const std::filesystem::path& folder, const std::string& prefix, const std::string& suffix) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + kRandomChars + suffix.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            stale.push_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (!HeldByAnyone(fd)) stale.push_back(name);
        ::close(fd);
    }
    for (const std::string& name : stale) ::unlinkat(dir, name.c_str(), 0);
    ::closedir(d);
}

mode_t UmaskMode(unsigned mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(mode) & ~mask & 07777;
}

void SyncFolder(const std::filesystem::path& folder) {
    if (!DiskSync()) return;
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);  // the rename is done; a folder that cannot be forced does not undo it
    ::close(dir);
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string TempPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".~vx"; }

// A save starts the disk on what it wrote every few MiB (File::NoteWritten).
constexpr uint64_t kWriteBehindStep = uint64_t(4) << 20;
// Freeing a replaced file's blocks takes the system tens of milliseconds for a large file; from this
// size on it happens off the saving thread.
constexpr int64_t kFreeLaterBytes = int64_t(4) << 20;

// The file a rename is about to replace, held (without opening it for reading: no link is followed and
// no device opened) when the rename would free a large file: -1 when there is nothing worth holding.
int HoldReplaced(const std::filesystem::path& target) {
    const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        static_cast<int64_t>(st.st_blocks) * 512 < kFreeLaterBytes) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Replaced files still being freed. Never destroyed: a freeing thread may outlive main.
struct Freeing {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};
Freeing& Frees() {
    static auto* frees = new Freeing;
    return *frees;
}

void FreeingEnded() {
    Freeing& f = Frees();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        --f.count;
    }
    f.done.notify_all();
}

// Lets go of a held replaced file on a thread of its own: the last close frees its blocks there.
void LetGoInBackground(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> lock(Frees().mutex);
        ++Frees().count;
    }
    try {
        std::thread([fd] {
            ::close(fd);
            FreeingEnded();
        }).detach();
    } catch (...) {
        ::close(fd);
        FreeingEnded();
    }
}

std::mutex g_sweptMutex;
std::string g_sweptFolder;

}  // namespace

File CreateTempFile(std::u16string_view prefix, FileError* err) {
    // The prefix names a file in the temp folder, never another folder.
    std::string p = Utf16ToUtf8(prefix);
    for (char& c : p)
        if (c == '/' || c == '\0') c = '_';
    const std::filesystem::path folder = TempFolder();
    File f;
    auto fail = [&](FileError e) {
        if (err) *err = e;
        f.error_ = e;
        return std::move(f);
    };
    int fd = OpenUnnamed(folder, 0600);
    if (fd >= 0) {
        f.fd_ = fd;
        f.path_ = ProcPath(fd);  // reopens the same file while it is open
    } else {
        if (!NoUnnamedFiles(errno)) return fail(OpenError(errno, folder / p));
        {
            // Once per temporary folder and process: the named files of killed programs go.
            std::lock_guard<std::mutex> lock(g_sweptMutex);
            if (g_sweptFolder != folder.string()) {
                g_sweptFolder = folder.string();
                RemoveLeftovers(folder, p, ".tmp");
            }
        }
        std::string tmpl = folder.string() + p + "XXXXXX.tmp";
        fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
        if (fd < 0) return fail(OpenError(errno, tmpl));
        f.fd_ = fd;
        f.path_ = std::filesystem::path(tmpl);
        f.deleteOnClose_ = true;
    }
    FileError e = ApplyShareMode(fd, true, true, ShareNone);
    if (e != FileError::None) {
        f.Close();
        return fail(e);
    }
    if (err) *err = FileError::None;
    return f;
}

// ---------------------------------------------------------------------------------------------

AtomicFile::~AtomicFile() { Discard(); }

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : stream_(std::move(o.stream_)), target_(std::move(o.target_)), named_(std::move(o.named_)), mode_(o.mode_) {
    o.named_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        Discard();
        stream_ = std::move(o.stream_);
        target_ = std::move(o.target_);
        named_ = std::move(o.named_);
        mode_ = o.mode_;
        o.named_.clear();
    }
    return *this;
}

namespace {

// Whether this one name is a symbolic link of another user in a folder others may write (or one its owner
// does not own).
bool IsForeignLinkEntry(const std::filesystem::path& p) {
    struct stat link {
    }, folder{};
    if (::lstat(p.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid == ::geteuid()) return false;
    const std::filesystem::path parent = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    if (::stat(parent.c_str(), &folder) != 0) return true;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || folder.st_uid != link.st_uid;
}

// The first name along the path (a folder on the way or the file itself) that is such a link; empty when
// none is. A folder planted as a link leads every file under it into another folder of this user's.
std::filesystem::path ForeignLinkOnPath(const std::filesystem::path& p) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : p) {
        prefix /= part;
        if (part.empty()) continue;
        if (IsForeignLinkEntry(prefix)) return prefix;
    }
    return {};
}

}  // namespace

bool IsForeignLinkInSharedFolder(const std::filesystem::path& p) { return !ForeignLinkOnPath(p).empty(); }

namespace {
const char kPlantedLinkRefused[] = "a link of another user in a folder others can write is not followed";
const char kAnotherUsersFile[] = "another user's file in a folder others can write is not trusted";
const char kAnotherUsersFolder[] = "another user's folder in a folder others can write is not trusted";

bool IsTrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Whether the folder may be written by others than its owner (its group or everyone).
bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether this one name (not followed) is a file or folder of another user, neither this user nor root, in a
// folder others may write. Links are the link rule's.
bool IsAnotherUsersEntry(const std::filesystem::path& p, bool* folder) {
    struct stat entry {
    }, parent{};
    if (::lstat(p.c_str(), &entry) != 0 || S_ISLNK(entry.st_mode) || IsTrustedOwner(entry.st_uid)) return false;
    *folder = S_ISDIR(entry.st_mode);
    const std::filesystem::path up = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    if (::stat(up.c_str(), &parent) != 0) return true;
    return OthersMayWrite(parent);
}

// The first name along the path that is another user's in a folder others may write; empty when none is.
std::filesystem::path AnotherUsersOnPath(const std::filesystem::path& p, bool* folder) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : p) {
        prefix /= part;
        if (part.empty() || prefix == prefix.root_path()) continue;
        if (IsAnotherUsersEntry(prefix, folder)) return prefix;
    }
    return {};
}

}  // namespace

namespace {

// A regular file of another user at the name, in a sticky folder others may write: a save does not replace it.
Result RefuseAnotherUsersInStickyFolder(const std::filesystem::path& p) {
    struct stat entry {
    }, parent{};
    if (::lstat(p.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_uid == ::geteuid()) return Result();
    const std::filesystem::path up = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    if (::stat(up.c_str(), &parent) != 0 || (parent.st_mode & S_ISVTX) == 0 || !OthersMayWrite(parent)) return Result();
    return Result(FileError::AccessDenied, p.string(),
                  "another user's file in a folder others can write is not replaced");
}

}  // namespace

Result RefusePlantedLink(const std::filesystem::path& p) {
    const std::filesystem::path link = ForeignLinkOnPath(p);
    if (link.empty()) return Result();
    return Result(FileError::AccessDenied, link.string(), kPlantedLinkRefused);
}

bool IsAnotherUsersInSharedFolder(const std::filesystem::path& p) {
    bool folder = false;
    return !AnotherUsersOnPath(p, &folder).empty();
}

Result RefuseUntrusted(const std::filesystem::path& p) {
    if (Result planted = RefusePlantedLink(p); !planted) return planted;
    bool folder = false;
    const std::filesystem::path found = AnotherUsersOnPath(p, &folder);
    if (found.empty()) return Result();
    return Result(FileError::AccessDenied, found.string(), folder ? kAnotherUsersFolder : kAnotherUsersFile);
}

namespace {

// Code is loaded only from files and folders of this user or root that no one else may write.
Result RefuseUnsafeCodePlaces(std::initializer_list<std::filesystem::path> places) {
    for (const std::filesystem::path& q : places) {
        struct stat st {};
        if (::stat(q.c_str(), &st) != 0) return Result::FromErrno(errno, q.string());
        if (!IsTrustedOwner(st.st_uid))
            return Result(FileError::AccessDenied, q.string(),
                          "another user's: code is loaded only from files and folders of the user or root");
        if (OthersMayWrite(st))
            return Result(FileError::AccessDenied, q.string(),
                          "others can write it: code is loaded only from files and folders no one else can write");
    }
    return Result();
}

}  // namespace

Result RefuseUnsafeModule(const std::filesystem::path& p) {
    if (Result r = RefuseUntrusted(p); !r) return r;
    std::error_code ec;
    const std::filesystem::path named = std::filesystem::absolute(p, ec);
    if (ec) return Result::FromErrno(ec.value(), p.string());
    const std::filesystem::path real = std::filesystem::canonical(named, ec);
    if (ec) return Result(OpenError(ec.value(), named), p.string());
    // The folder that names the module (a plug-ins folder of links) and where its code really is: whoever may
    // write either could put other code under the name.
    return RefuseUnsafeCodePlaces({real, real.parent_path(), named.parent_path()});
}

Result RefuseUnsafeModuleFolder(const std::filesystem::path& folder) {
    if (Result r = RefuseUntrusted(folder); !r) return r;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(folder, ec);
    if (ec) return Result(OpenError(ec.value(), folder), folder.string());
    return RefuseUnsafeCodePlaces({real});
}

AtomicFile AtomicFile::Create(const std::filesystem::path& target, Result* result, unsigned newFileMode, Trust trust) {
    AtomicFile a;
    auto fail = [&](Result r) {
        a.Discard();
        if (result) *result = std::move(r);
        return std::move(a);
    };
    if (target.empty() || !target.has_filename()) return fail(Result(FileError::InvalidArgument, target.string()));
    std::error_code ec;
    std::filesystem::path file = target;
    // A link someone else could have planted (another user's, in a folder others may write), at the name or
    // at a folder on the way, is not followed: the save would replace whatever file of this user it reaches.
    // A file the program trusts is not written where another user could have put it either.
    if (Result planted = trust == Trust::Own ? RefuseUntrusted(target) : RefusePlantedLink(target); !planted)
        return fail(std::move(planted));
    // Nor is another user's file replaced in a sticky folder others can write (as the temporary folder is):
    // there the system keeps each user's files their own, and only root could take one over, with its mode.
    if (Result theirs = RefuseAnotherUsersInStickyFolder(target); !theirs) return fail(std::move(theirs));
    if (std::filesystem::is_symlink(target, ec)) {
        file = std::filesystem::canonical(target, ec);
        if (ec) return fail(Result(FileError::NotFound, target.string(), "the link points nowhere"));
        // A link of the user's own is no way round that rule: the file it leads to is not replaced either.
        if (Result theirs = RefuseAnotherUsersInStickyFolder(file); !theirs) return fail(std::move(theirs));
    }
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) return fail(Result(FileError::AccessDenied, target.string()));
        a.mode_ = old.st_mode & 07777;
    } else {
        a.mode_ = UmaskMode(newFileMode);
    }
    // Earlier saves of this target that were killed before their rename.
    RemoveLeftovers(folder, TempPrefix(file), "");
    // The temporary goes beside the target: a folder that takes no file is said to be the reason.
    auto noTemporary = [&](int err) {
        if (err == EACCES || err == EPERM)
            return Result(FileError::AccessDenied, target.string(),
                          "no permission to write in its folder " + folder.string());
        if (err == EROFS) return Result(FileError::AccessDenied, target.string(), "its folder is on a read-only disk");
        return Result(OpenError(err, file), target.string());
    };
    int fd = OpenUnnamed(folder, 0600);
    if (fd < 0) {
        if (!NoUnnamedFiles(errno)) return fail(noTemporary(errno));
        std::string name = (folder / TempPrefix(file)).string() + "XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never opens what is already there
        if (fd < 0) return fail(noTemporary(errno));
        a.named_ = name;
    }
    a.stream_.fd_ = fd;
    a.stream_.path_ = a.named_.empty() ? std::filesystem::path(ProcPath(fd)) : a.named_;
    a.stream_.writeBehindStep_ = DiskSync() ? kWriteBehindStep : 0;
    a.target_ = file;
    // The lock tells the clean-up of other saves that this temporary is alive.
    if (!LockShared(fd, kUseWrite) && errno != EINVAL && errno != ENOLCK && errno != EOPNOTSUPP)
        return fail(Result::FromErrno(errno, target.string()));
    if (result) *result = Result();
    return a;
}

Result AtomicFile::Commit(bool replace) {
    const std::string subject = target_.string();
    if (!stream_.IsOpen()) return Result(FileError::InvalidHandle, subject);
    auto fail = [&](int err) {
        Result r = Result::FromErrno(err, subject);
        Discard();
        return r;
    };
    const int fd = stream_.NativeHandle();
    if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) return fail(errno);
    if (FaultHere() || (DiskSync() && ::fsync(fd) != 0 && errno != EINVAL)) return fail(errno);
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    if (FaultHere()) return fail(errno);
    // Held across the rename, let go after it on another thread (the rename would free it in place).
    struct Replaced {
        int fd = -1;
        ~Replaced() {
            if (fd >= 0) ::close(fd);
        }
    } replaced;
    if (replace) replaced.fd = HoldReplaced(target_);
    if (named_.empty()) {
        const std::string proc = ProcPath(fd);
        if (!replace) {
            // link() never replaces: an existing target is refused atomically.
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) return fail(errno);
        } else {
            // A name of our own beside the target, then the rename. Killed in between, the name is
            // what the next save of the target clears away.
            std::string name;
            for (int tries = 0;; ++tries) {
                name = (folder / TempPrefix(target_)).string() + RandomChars();
                if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                if (errno != EEXIST || tries > 100) return fail(errno);
            }
            if (::rename(name.c_str(), target_.c_str()) != 0) {
                const int e = errno;
                ::unlink(name.c_str());
                return fail(e);
            }
        }
    } else {
        const int r = replace ? ::rename(named_.c_str(), target_.c_str())
                              : ::renameat2(AT_FDCWD, named_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (r != 0) return fail(errno);
        named_.clear();
    }
    stream_.Close();
    SyncFolder(folder);
    LetGoInBackground(std::exchange(replaced.fd, -1));
    return Result();
}

void WaitForReplacedFilesFreed() {
    Freeing& f = Frees();
    std::unique_lock<std::mutex> lock(f.mutex);
    f.done.wait(lock, [&] { return f.count == 0; });
}

void AtomicFile::Discard() {
    if (!named_.empty()) {
        ::unlink(named_.c_str());  // unlink before closing, while our lock still marks it as ours
        named_.clear();
    }
    stream_.Close();
}

Result SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned newFileMode,
                          Trust trust) {
    Result r;
    AtomicFile out = AtomicFile::Create(target, &r, newFileMode, trust);
    if (!r) return r;
    if (out.Stream().Write(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) {
        const FileError e = out.Stream().LastError();
        out.Discard();
        return Result(e == FileError::None ? FileError::DiskFull : e, target.string());
    }
    return out.Commit();
}

File OpenRefusingPlantedLink(const std::filesystem::path& path, unsigned share, Result* result, FileAccess access,
                             FileDisposition disposition, Trust trust) {
    auto check = [&] { return trust == Trust::Own ? RefuseUntrusted(path) : RefusePlantedLink(path); };
    auto refuse = [&](File opened) {
        opened.Close();
        Result why = check();
        if (result)
            *result = why ? Result(FileError::AccessDenied, path.string(), kPlantedLinkRefused) : std::move(why);
        return File();
    };
    if (Result planted = check(); !planted) {
        if (result) *result = std::move(planted);
        return File();
    }
    FileError e = FileError::None;
    File f = File::Open(path, access, disposition, share, &e);
    if (!f.IsOpen()) {
        if (result) *result = Result(e, path.string());
        return f;
    }
    // The name may have changed between the look and the open: what was opened is the file the name now
    // holds, or it came through a link that is not a planted one.
    struct stat entry {
    }, opened{};
    if (::lstat(path.c_str(), &entry) != 0 || ::fstat(f.NativeHandle(), &opened) != 0) return refuse(std::move(f));
    if (S_ISLNK(entry.st_mode) ? IsForeignLinkInSharedFolder(path)
                               : entry.st_dev != opened.st_dev || entry.st_ino != opened.st_ino)
        return refuse(std::move(f));
    // A file trusted must still be one no other user could have put there (the same look again, now
    // that the name is known to hold what was opened), also where a link of this user's own led to it.
    if (trust == Trust::Own) {
        if (!check()) return refuse(std::move(f));
        std::error_code ec;
        if (!IsTrustedOwner(opened.st_uid) && S_ISLNK(entry.st_mode)) {
            const std::filesystem::path real = std::filesystem::canonical(path, ec);
            if (ec || IsAnotherUsersInSharedFolder(real)) {
                f.Close();
                if (result) *result = Result(FileError::AccessDenied, path.string(), kAnotherUsersFile);
                return File();
            }
        }
    }
    if (result) *result = Result();
    return f;
}

Result ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* bytes, Trust trust) {
    Result opened;
    File f = OpenRefusingPlantedLink(path, ShareRead | ShareWrite, &opened, FileAccess::Read,
                                     FileDisposition::OpenExisting, trust);
    if (!f.IsOpen()) return opened;
    int64_t size = f.Size();
    if (size < 0) return Result::FromErrno(errno, path.string());
    // The size is checked before anything is read; a file that grows meanwhile is cut at the limit.
    if (static_cast<uint64_t>(size) > maxBytes)
        return Result(FileError::InvalidArgument, path.string(),
                      "too large (more than " + std::to_string(maxBytes) + " bytes)");
    bytes->assign(static_cast<size_t>(size), '\0');
    int64_t got = f.Read(bytes->data(), static_cast<uint64_t>(size));
    if (got < 0) return Result(f.LastError(), path.string());
    bytes->resize(static_cast<size_t>(got));
    return Result();
}

bool FileExists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathEntryExists(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool IsOwnRegularFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

bool DirectoryExists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result CreateDirectories(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return Result::FromErrno(ec.value(), p.string());
    if (!DirectoryExists(p)) return Result(FileError::PathNotFound, p.string());
    return Result();
}

Result RemoveFile(const std::filesystem::path& p) {
    if (DirectoryExists(p)) return Result(FileError::AccessDenied, p.string());
    if (::unlink(p.c_str()) != 0) return Result(OpenError(errno, p), p.string());
    return Result();
}

Result CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists) {
    FileError e = FileError::None;
    File src = File::Open(from, FileAccess::Read, FileDisposition::OpenExisting, ShareRead, &e);
    if (!src.IsOpen()) return Result(e, from.string());
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        if (failIfExists) return Result(FileError::AlreadyExists, to.string());
        // The target must be replaceable: not read-only and not held by another program.
        File probe = File::Open(to, FileAccess::Write, FileDisposition::OpenExisting, ShareNone, &e);
        if (!probe.IsOpen()) return Result(e, to.string());
    }
    Result r;
    AtomicFile out = AtomicFile::Create(to, &r);
    if (!r) return r;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        int64_t n = src.Read(chunk.data(), chunk.size());
        if (n < 0) return Result(src.LastError(), from.string());
        if (n == 0) break;
        if (out.Stream().Write(chunk.data(), static_cast<uint64_t>(n)) != n) {
            const FileError w = out.Stream().LastError();
            return Result(w == FileError::None ? FileError::DiskFull : w, to.string());
        }
    }
    struct stat sst {};
    if (::fstat(src.NativeHandle(), &sst) == 0) out.SetMode(sst.st_mode & 07777);
    return out.Commit(!failIfExists);
}

Result MoveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Result();
    if (errno == EXDEV) {
        if (Result r = CopyFile(from, to, false); !r) return r;
        return RemoveFile(from);
    }
    return Result(OpenError(errno, from), from.string());
}

Result SetReadOnly(const std::filesystem::path& p, bool readOnly) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return Result(OpenError(errno, p), p.string());
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (::chmod(p.c_str(), mode) != 0) return Result::FromErrno(errno, p.string());
    return Result();
}

bool IsReadOnly(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace platform
