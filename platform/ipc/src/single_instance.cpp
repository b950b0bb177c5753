#include "platform/ipc/single_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"

namespace platform::ipc {

SingleInstance::SingleInstance(std::u16string_view program) {
    // The file name: the folded program name, with anything but [a-z0-9._-] spelled as "%XX".
    std::string utf8 = detail::ToUtf8(detail::Fold(program));
    if (utf8.empty() || utf8.size() > 120) {
        error_ = "program name empty, too long or not well-formed";
        return;
    }
    std::string file;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && !file.empty())) {
            file += char(c);
        } else {
            file += '%';
            file += digits[c >> 4];
            file += digits[c & 15];
        }
    }
    // Only a lock that another copy holds makes this one "not first": a folder or file that cannot be
    // used says nothing about other copies, so the program runs (error() says why the check failed).
    std::string folder = detail::PrivateFolder("vx-instance", &error_);
    if (folder.empty()) {
        first_ = true;
        return;
    }
    std::string path = folder + "/" + file + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        error_ = path + ": " + std::strerror(errno);
        first_ = true;
        return;
    }
    // An open-file-description lock: it belongs to this open file, not to a process-wide lock table, so a
    // second attempt in the same process is refused too, and the kernel drops it when the holder dies.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EAGAIN && errno != EACCES) {
            error_ = path + ": " + std::strerror(errno);
            first_ = true;
        }
        close(fd);
        return;
    }
    fd_ = fd;
    first_ = true;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace platform::ipc
