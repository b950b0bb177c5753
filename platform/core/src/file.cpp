// Files with Windows open and share modes.
//
// Share modes are emulated with open-file-description (OFD) locks on bytes far beyond any real file
// content. OFD locks belong to the open file, not to the process, so a second File object in the same
// process conflicts just like another program does. For each access kind X (read, write):
//   - an open that uses X holds a shared lock on USE_X and requires that nobody holds DENY_X;
//   - an open whose share mode lacks X holds a shared lock on DENY_X and requires that nobody holds USE_X.
// Locks are taken before the checks, so of two racing opens at least one sees the other.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::atomic<bool> g_diskSync{true};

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

File::~File() { Close(); }

File::File(File&& o) noexcept
    : fd_(o.fd_), deleteOnClose_(o.deleteOnClose_), duplicate_(o.duplicate_), path_(std::move(o.path_)),
      error_(o.error_) {
    o.fd_ = -1;
    o.deleteOnClose_ = false;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        deleteOnClose_ = o.deleteOnClose_;
        duplicate_ = o.duplicate_;
        path_ = std::move(o.path_);
        error_ = o.error_;
        o.fd_ = -1;
        o.deleteOnClose_ = false;
    }
    return *this;
}

File File::Open(const std::filesystem::path& path, FileAccess access, FileDisposition disposition, unsigned share,
                FileError* err) {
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
    case FileDisposition::CreateAlways: flags |= O_CREAT; truncate = true; break;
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
    f.fd_ = OpenRetry(path.c_str(), flags | (wantWrite ? O_RDWR : O_RDONLY), 0666);
    if (f.fd_ < 0 && wantWrite && !wantRead && errno == EACCES) {
        f.fd_ = OpenRetry(path.c_str(), flags | O_WRONLY, 0666);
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
    const auto* p = static_cast<const char*>(data);
    return Transfer(count, true, error_, [&](uint64_t done, uint64_t n) { return ::write(fd_, p + done, n); });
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
    const auto* p = static_cast<const char*>(data);
    return Transfer(count, true, error_, [&](uint64_t done, uint64_t n) {
        return ::pwrite(fd_, p + done, n, static_cast<off_t>(offset + done));
    });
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
    return true;
}

bool File::Flush() {
    if (fd_ < 0) {
        error_ = FileError::InvalidHandle;
        return false;
    }
    if (DiskSync() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        error_ = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

void File::Close() {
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

File CreateTempFile(std::u16string_view prefix, FileError* err) {
    // The prefix names a file in the temp folder, never another folder.
    std::string p = Utf16ToUtf8(prefix);
    for (char& c : p)
        if (c == '/' || c == '\0') c = '_';
    std::string tmpl = TempFolder().string() + p + "XXXXXX.tmp";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    File f;
    auto fail = [&](FileError e) {
        if (err) *err = e;
        f.error_ = e;
        return std::move(f);
    };
    int fd = ::mkostemps(buf.data(), 4, O_CLOEXEC);
    if (fd < 0) return fail(OpenError(errno, tmpl));
    f.fd_ = fd;
    f.path_ = std::filesystem::path(buf.data());
    f.deleteOnClose_ = true;
    FileError e = ApplyShareMode(fd, true, true, ShareNone);
    if (e != FileError::None) {
        f.Close();
        return fail(e);
    }
    if (err) *err = FileError::None;
    return f;
}

bool SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = target.string() + ": " + reason;
        return false;
    };
    std::error_code ec;
    std::filesystem::path file = target;
    if (std::filesystem::is_symlink(target, ec)) {
        file = std::filesystem::canonical(target, ec);
        if (ec) return fail("the link points nowhere");
    }
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never opens what is already there
    if (fd < 0) return fail(std::strerror(errno));
    auto discard = [&](const std::string& reason) {
        ::close(fd);
        ::unlink(name.c_str());
        return fail(reason);
    };
    struct stat old {};
    mode_t mode;
    if (::stat(file.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return discard(std::strerror(errno));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return discard(errno == ENOSPC ? "the disk is full" : std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    if (DiskSync() && ::fsync(fd) != 0) return discard(std::strerror(errno));
    if (::close(fd) != 0) {
        ::unlink(name.c_str());
        return fail(std::strerror(errno));
    }
    if (::rename(name.c_str(), file.c_str()) != 0) {
        const int e = errno;
        ::unlink(name.c_str());
        return fail(std::strerror(e));
    }
    if (DiskSync()) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes, std::string* bytes, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = path.string() + ": " + what;
        return false;
    };
    FileError e = FileError::None;
    File f = File::Open(path, FileAccess::Read, FileDisposition::OpenExisting, ShareRead | ShareWrite, &e);
    if (!f.IsOpen()) return fail(ErrorText(e));
    int64_t size = f.Size();
    if (size < 0) return fail(ErrorText(ErrorFromErrno(errno)));
    // The size is checked before anything is read; a file that grows meanwhile is cut at the limit.
    if (static_cast<uint64_t>(size) > maxBytes) return fail("too large (more than " + std::to_string(maxBytes) + " bytes)");
    bytes->assign(static_cast<size_t>(size), '\0');
    int64_t got = f.Read(bytes->data(), static_cast<uint64_t>(size));
    if (got < 0) return fail(ErrorText(f.LastError()));
    bytes->resize(static_cast<size_t>(got));
    return true;
}

bool FileExists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return !ec && DirectoryExists(p);
}

FileError RemoveFile(const std::filesystem::path& p) {
    if (DirectoryExists(p)) return FileError::AccessDenied;
    if (::unlink(p.c_str()) != 0) return OpenError(errno, p);
    return FileError::None;
}

FileError CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool failIfExists) {
    FileError e = FileError::None;
    File src = File::Open(from, FileAccess::Read, FileDisposition::OpenExisting, ShareRead, &e);
    if (!src.IsOpen()) return e;
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        if (failIfExists) return FileError::AlreadyExists;
        // The target must be replaceable: not read-only and not held by another program.
        File probe = File::Open(to, FileAccess::Write, FileDisposition::OpenExisting, ShareNone, &e);
        if (!probe.IsOpen()) return e;
    }
    std::filesystem::path folder = to.parent_path();
    std::string tmpl = (folder.empty() ? std::string() : folder.string() + "/") + "." +
                       to.filename().string() + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return OpenError(errno, to);
    auto abandon = [&](FileError why) {
        ::close(fd);
        ::unlink(buf.data());
        return why;
    };
    std::vector<char> chunk(1 << 16);
    for (;;) {
        int64_t n = src.Read(chunk.data(), chunk.size());
        if (n < 0) return abandon(src.LastError());
        if (n == 0) break;
        const char* p = chunk.data();
        int64_t left = n;
        while (left > 0) {
            ssize_t w = ::write(fd, p, static_cast<size_t>(left));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return abandon(w == 0 ? FileError::DiskFull : ErrorFromErrno(errno));
            p += w;
            left -= w;
        }
    }
    struct stat sst {};
    if (::fstat(src.NativeHandle(), &sst) == 0) ::fchmod(fd, sst.st_mode & 07777);
    if (DiskSync() && ::fsync(fd) != 0 && errno != EINVAL) return abandon(ErrorFromErrno(errno));
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(buf.data());
        return ErrorFromErrno(saved);
    }
    int r = failIfExists ? ::renameat2(AT_FDCWD, buf.data(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                         : ::rename(buf.data(), to.c_str());
    if (r != 0) {
        int saved = errno;
        ::unlink(buf.data());
        return ErrorFromErrno(saved);
    }
    return FileError::None;
}

FileError MoveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return FileError::None;
    if (errno == EXDEV) {
        FileError e = CopyFile(from, to, false);
        if (e != FileError::None) return e;
        return RemoveFile(from);
    }
    return OpenError(errno, from);
}

bool SetReadOnly(const std::filesystem::path& p, bool readOnly) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return ::chmod(p.c_str(), mode) == 0;
}

bool IsReadOnly(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace platform
