// The link folder's watch: inotify on the folder, each entry's coming and going turned into device events.
#include "platform/devices/link_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/devices/usb_link.h"

namespace platform::devices {

namespace {

constexpr std::string_view kSocketPrefix = "zvusb-";
constexpr std::string_view kMarkerSuffix = ".eject";

// The index of "zvusb-<n>" followed by `suffix` exactly, or -1.
int IndexOf(std::string_view name, std::string_view suffix) {
    // The length is compared first, so exactly one character stands between prefix and suffix:
    // "zvusb-3" gives 3, while "zvusb-10" and, with an empty suffix, "zvusb-3.eject" give -1.
    if (name.size() != kSocketPrefix.size() + 1 + suffix.size() ||
        name.substr(0, kSocketPrefix.size()) != kSocketPrefix || name.substr(kSocketPrefix.size() + 1) != suffix)
        return -1;
    const char d = name[kSocketPrefix.size()];
    return d >= '0' && d < '0' + kUsbLinkDeviceCount ? d - '0' : -1;
}

}  // namespace

std::string LinkEjectMarkerName(int index) {
    return std::string(kSocketPrefix) + std::to_string(index) + std::string(kMarkerSuffix);
}

// Works out one folder event. It updates `ejecting` itself but only reads `sockets`, which the
// caller must keep current.
std::vector<LinkDeviceChange> InterpretLinkFolderEntry(std::string_view name, bool created,
                                                       const std::set<int>& sockets, std::set<int>* ejecting) {
    if (int i = IndexOf(name, ""); i >= 0) {
        if (created) return {{kDeviceArrival, i}};
        // A socket that goes under an eject marker was asked to leave, so a pending step precedes
        // the completion. Erasing the index here also keeps the marker's own later deletion
        // silent.
        if (ejecting->erase(i)) return {{kDeviceRemovePending, i}, {kDeviceRemoveComplete, i}};
        return {{kDeviceRemoveComplete, i}};
    }
    if (int i = IndexOf(name, kMarkerSuffix); i >= 0) {
        if (created) {
            // A marker for a device that is not there asks nothing.
            if (!sockets.count(i) || !ejecting->insert(i).second) return {};
            // Reached only when the marker was newly recorded, so a repeated creation does not ask
            // twice.
            return {{kDeviceQueryRemove, i}};
        }
        // The marker gone while the device stays: the removal was refused.
        if (ejecting->erase(i) && sockets.count(i)) return {{kDeviceQueryRemoveFailed, i}};
    }
    return {};
}

LinkDeviceWatch::~LinkDeviceWatch() { Close(); }

bool LinkDeviceWatch::Open(const std::string& folder, std::string* error) {
    Close();
    std::string path = folder;
    if (path.empty())
        if (const char* env = std::getenv(kUsbLinkDirVariable)) path = env;
    if (path.empty()) {
        if (error) *error = std::string(kUsbLinkDirVariable) + " names no link folder";
        return false;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch starts before the folder is listed, so an entry created in between is still queued
    // as an event. Moves are watched too, because a file renamed into the folder raises no
    // IN_CREATE.
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        // The message is built before Close, whose own system call could change errno.
        if (error) *error = "cannot watch " + path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // What is there already counts as present, without events.
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (int i = IndexOf(e->d_name, ""); i >= 0) sockets_.insert(i);
            // A marker found at the start is remembered, so that its socket's later deletion is
            // reported as a requested removal.
            if (int i = IndexOf(e->d_name, kMarkerSuffix); i >= 0) ejecting_.insert(i);
        }
        ::closedir(dir);
    }
    return true;
}

void LinkDeviceWatch::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sockets_.clear();
    ejecting_.clear();
}

// Drains the non-blocking descriptor until a read returns nothing, and returns the changes in
// event order.
std::vector<LinkDeviceChange> LinkDeviceWatch::Read() {
    std::vector<LinkDeviceChange> changes;
    if (fd_ < 0) return changes;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advances before the checks below, so a skipped event cannot stall the loop.
            at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
            if (e->len == 0 || at > n) continue;
            // The kernel pads the name with NUL bytes, and e->len counts them.
            const std::string_view name(e->name, ::strnlen(e->name, e->len));
            const bool created = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            for (const LinkDeviceChange& c : InterpretLinkFolderEntry(name, created, sockets_, &ejecting_))
                changes.push_back(c);
            // Updated after each event, not after the batch: zvusb-2 followed by zvusb-2.eject in
            // one read must give an arrival and then a removal query.
            if (int i = IndexOf(name, ""); i >= 0) {
                if (created)
                    sockets_.insert(i);
                else
                    sockets_.erase(i);
            }
        }
    }
    return changes;
}

}  // namespace platform::devices
