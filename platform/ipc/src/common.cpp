/*
 * Carries messages between processes of one user over Unix SOCK_SEQPACKET sockets kept as files in
 * a private folder. Listen publishes a socket there, LiveSockets finds it again by its name, and
 * Connect reaches it. A Server accepts connections, takes one message from a connection, hands it
 * to a handler, and then answers, closes or holds that connection. A thread waiting for a reply
 * goes through PollAnswering, which keeps serving the servers registered for that thread, so two
 * processes that send to each other do not block one another. Handlers may therefore re-enter or
 * destroy a Server, which shapes most of Run.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal.h"
#include "platform/ipc/socket.h"
#include "platform/sync.h"

namespace platform::ipc::detail {
namespace {

// A folder of this user that no one else may enter; tightened when it is ours but too open.
bool CheckPrivateFolder(const std::string& path, std::string* error) {
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below
    // even when its target would pass.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        if (error) *error = path + ": not a folder of this user";
        return false;
    }
    // Any group or other bit counts as too open: 0755 & 077 is 055, so chmod runs, while 0700 &
    // 077 is 0 and the folder stays untouched.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        if (error) *error = path + ": cannot make it private: " + std::strerror(errno);
        return false;
    }
    return true;
}

// An existing folder is no error here, since CheckPrivateFolder decides whether it can be used.
// Only the last path component is created, so the parent must exist.
bool MakePrivateFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    return CheckPrivateFolder(path, error);
}

// A socket's address. A path too long for sun_path (a deep runtime folder) is reached through its folder
// opened by descriptor: "/proc/self/fd/<n>/<name>" names the same file whatever the folder's depth, and
// the folder's checks (this user's, private) are those of the long path.
class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    ~SocketAddress() {
        // The short path names this descriptor by number, so the object must outlive the bind or
        // connect that uses the address.
        if (folder_ >= 0) close(folder_);
    }
    // False when the path cannot be given as a socket address (its folder cannot be opened, or the file's
    // own name is too long).
    bool Fill(const std::string& path) {
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        std::string shortPath = path;
        // The comparison is >= because a terminating NUL must fit as well; the memset above
        // supplies it.
        if (path.size() >= sizeof addr.sun_path) {
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos) return Fail("name too long for a socket");
            const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
            // O_PATH is enough to name the folder and needs no read permission on it.
            folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) return Fail(std::strerror(errno));
            // substr(slash) keeps the slash: with descriptor 7 and "/deep/folder/name" the result
            // is "/proc/self/fd/7/name".
            shortPath = "/proc/self/fd/" + std::to_string(folder_) + path.substr(slash);
            if (shortPath.size() >= sizeof addr.sun_path) return Fail("name too long for a socket");
        }
        std::memcpy(addr.sun_path, shortPath.data(), shortPath.size());
        return true;
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr); }
    const std::string& Why() const { return why_; }

    sockaddr_un addr{};

private:
    bool Fail(std::string why) {
        why_ = std::move(why);
        return false;
    }
    int folder_ = -1;
    std::string why_;
};

// Signal 0 only asks whether the process exists. Errors other than ESRCH, such as EPERM, count as
// alive. Pids of 0 or less are ruled out first, because kill would take them as process groups.
bool ProcessLives(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

}  // namespace

using platform::ipc::PeerIsThisUser;

// One set of limits for the whole process, handed out by reference and read afresh by each Server
// call, so a change also affects servers already open.
ServerLimits& Limits() {
    static ServerLimits limits;
    return limits;
}

// The steady clock keeps a change of the system time from stretching or cutting a wait.
SteadyTime DeadlineAfter(uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Rounds up, so 0.3 ms left gives 1 and not a 0 that callers would read as expired. The cap of 1
// << 30 keeps the value within an int for poll.
int MillisLeft(SteadyTime deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

std::string RuntimeFolder(std::string* error) {
    std::string folder = platform::RuntimeFolder();
    if (folder.empty() && error) *error = "no usable runtime folder ($XDG_RUNTIME_DIR or a private temp folder)";
    return folder;
}

// Returns the path, or an empty string when the runtime folder is missing or the folder cannot be
// made private; error then holds the reason.
std::string PrivateFolder(const char* name, std::string* error) {
    std::string runtime = RuntimeFolder(error);
    if (runtime.empty()) return {};
    std::string path = runtime + "/" + name;
    return MakePrivateFolder(path, error) ? path : std::string();
}

// Folds case for comparing names. Folding can lengthen a string ("ß" becomes "ss"), hence the 16
// spare units. If they are too few, ICU reports the needed length and the second attempt uses it.
// On failure the text comes back unfolded, so the result is still usable for comparison.
std::u16string Fold(std::u16string_view s) {
    if (s.empty()) return {};
    std::u16string out(s.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n =
            u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                          reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), U_FOLD_CASE_DEFAULT, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(size_t(n));
            continue;
        }
        if (U_FAILURE(status)) return std::u16string(s);
        out.resize(size_t(n));
        return out;
    }
    return std::u16string(s);
}

std::string ToUtf8(std::u16string_view s) {
    if (s.empty()) return {};
    // Three bytes per UTF-16 unit always suffice: a single unit needs at most 3, and a surrogate
    // pair needs 4 for its two units.
    std::string out(s.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &n, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()),
                &status);
    if (U_FAILURE(status)) return {};  // lone surrogates
    out.resize(size_t(n));
    return out;
}

// Malformed UTF-8 gives nullopt, while empty input gives an empty string, so callers can tell the
// two apart. One unit per input byte is enough room, as a 4-byte sequence yields only 2 units.
std::optional<std::u16string> FromUtf8(std::string_view s) {
    if (s.empty()) return std::u16string();
    std::u16string out(s.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &n, s.data(), int32_t(s.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(size_t(n));
    return out;
}

// Reads the number between the last two dashes, so "dde-0123456789abcdef-4321-7" gives 4321.
// Returns 0 for a name of another shape, which callers treat as no pid.
int PidOfSocketName(std::string_view name) {
    // "...-<pid>-<n>"
    size_t last = name.rfind('-');
    if (last == std::string_view::npos || last == 0) return 0;
    size_t before = name.rfind('-', last - 1);
    if (before == std::string_view::npos) return 0;
    std::string_view digits = name.substr(before + 1, last - before - 1);
    // Nine digits at most keep the sum below within an int: 999999999 is less than 2147483647.
    if (digits.empty() || digits.size() > 9) return 0;
    int pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Lists the sockets with this prefix and deletes leftovers of dead processes on the way. A socket
// whose process lives is listed without being probed, so a caller must still expect Connect to
// fail. An unreadable folder gives an empty list.
std::vector<std::string> LiveSockets(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> live;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return live;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        // Names with "tmp-" are sockets that Listen has not renamed yet. They are never listed,
        // and are removed once their process is gone, without a connection attempt.
        bool temporary = name.starts_with("tmp-");
        std::string_view real = temporary ? name.substr(4) : name;
        if (!real.starts_with(prefix)) continue;
        int pid = PidOfSocketName(real);
        if (pid <= 0) continue;
        if (!ProcessLives(pid)) {
            std::string path = folder + "/" + std::string(name);
            // A process of another pid namespace may look dead to us: a socket goes only when nobody
            // listens on it any more.
            bool stale = temporary;
            if (!temporary) {
                int fd = Connect(path, &stale);
                if (fd >= 0) close(fd);
            }
            if (stale) {
                unlink(path.c_str());
                continue;
            }
        }
        if (!temporary) live.emplace_back(name);
    }
    closedir(dir);
    // readdir has no fixed order; sorting makes callers try the servers in the same order each
    // time. The order is that of text, so "-10" comes before "-9".
    std::sort(live.begin(), live.end());
    return live;
}

// The pid separates processes and the atomic counter separates calls within one, also across
// threads. The prefix must end in a dash for PidOfSocketName to find the pid again.
std::string NewSocketName(std::string_view prefix) {
    static std::atomic<unsigned> counter{0};
    return std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Returns a listening descriptor the caller owns, or -1 with the reason in error.
int Listen(const std::string& folder, const std::string& name, std::string* error) {
    std::string path = folder + "/" + name, temp = folder + "/tmp-" + name;
    SocketAddress addr;
    if (!addr.Fill(temp)) {
        if (error) *error = temp + ": " + addr.Why();
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // bind fails on an existing file, so a leftover with this temporary name has to go first.
    unlink(temp.c_str());
    // The order matters: the file gets its final name only after it is restricted to this user and
    // listening. A client that finds the final name is thus not refused because the server is
    // still starting.
    if (bind(fd, addr.Get(), sizeof addr.addr) != 0 || chmod(temp.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0) {
        // The message is built before the cleanup, as unlink and close may overwrite errno.
        if (error) *error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Returns a connected non-blocking descriptor the caller owns, or -1. The stale pointer is
// required, and is set to true only when the file has no listener, which tells the caller that the
// file may be deleted.
int Connect(const std::string& path, bool* stale) {
    *stale = false;
    SocketAddress addr;
    if (!addr.Fill(path)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, addr.Get(), sizeof addr.addr) != 0) {
        // Refused: the socket file outlived its listener. EAGAIN: the peer's backlog is full (hung).
        *stale = errno == ECONNREFUSED;
        close(fd);
        return -1;
    }
    if (!PeerIsThisUser(fd, nullptr)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Tries to read before it waits, so a reply already there is returned even when the deadline has
// passed. A closed connection, an undecodable frame or one of another kind gives nullopt with
// timedOut false; only the wait running out sets it.
std::optional<Frame> ReceiveReply(int fd, FrameKind kind, SteadyTime deadline, bool* timedOut) {
    if (timedOut) *timedOut = false;
    std::vector<uint8_t> bytes;
    for (;;) {
        switch (ReceiveNow(fd, &bytes)) {
            case Rx::Message: {
                Frame f;
                if (DecodeFrame(bytes, &f) != DecodeError::None || f.kind != kind) return std::nullopt;
                return f;
            }
            case Rx::Nothing: {
                std::vector<pollfd> p{{fd, POLLIN, 0}};
                int ready = PollAnswering(p, deadline);
                if (ready <= 0) {
                    if (timedOut) *timedOut = ready == 0;
                    return std::nullopt;
                }
                break;
            }
            default: return std::nullopt;
        }
    }
}

// The alive flag is cleared first: a Run further up the stack holds a copy of the pointer and
// checks it after its handler returns, before it touches a member again.
Server::~Server() {
    *alive_ = false;
    RemoveNestedServer(this);
    for (const Conn& c : conns_) close(c.fd);
    for (const auto& h : held_) close(h.second);
    for (int fd : {outer_, epoll_, timer_, wake_})
        if (fd >= 0) close(fd);
    if (listen_ >= 0) {
        close(listen_);
        unlink(path_.c_str());
    }
}

// The listening socket, timer and connections sit in epoll_, which itself sits in outer_ next to
// wake_. Deferred posts can so signal outer_ without making epoll_ readable. When a step after
// Listen fails, the destructor cleans up what was opened.
bool Server::Open(const std::string& folder, const std::string& name, std::string* error) {
    listen_ = Listen(folder, name, error);
    if (listen_ < 0) return false;
    path_ = folder + "/" + name;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    outer_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto add = [](int set, int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        return set >= 0 && fd >= 0 && epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) == 0;
    };
    if (!add(epoll_, listen_) || !add(epoll_, timer_) || !add(outer_, epoll_) || !add(outer_, wake_)) {
        if (error) *error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Watches the listening socket while there is room for connections, and sets the timer for the moment
// the oldest connection must go, so that Fd() wakes the event loop for it.
void Server::Housekeep() {
    const ServerLimits& limits = Limits();
    bool full = conns_.size() >= limits.maxConnections;
    // The two are equal exactly when the watch is out of date: watching though full, or not
    // watching though there is room. While full, a watched socket with a waiting backlog would
    // stay readable and keep waking the loop.
    if (listening_ == full) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_;
        epoll_ctl(epoll_, full ? EPOLL_CTL_DEL : EPOLL_CTL_ADD, listen_, &ev);
        listening_ = !full;
    }
    // A zero it_value disarms the timer, which is what an empty table needs.
    itimerspec spec{};
    if (!conns_.empty()) {
        // Connections are appended as they are accepted, so the front one is the oldest and falls
        // due first.
        auto due = conns_.front().accepted + (full ? limits.idleGrace : limits.lifetime);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due - std::chrono::steady_clock::now()).count();
        ns = std::max<long long>(ns, 1);  // 0 would disarm
        // For 1.5 s, ns is 1500000000, which splits into tv_sec 1 and tv_nsec 500000000.
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
    }
    timerfd_settime(timer_, 0, &spec, nullptr);
}

// Closes the connection without a reply. Later entries move down by one, so a loop over indexes
// must allow for that.
void Server::Drop(size_t index) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, conns_[index].fd, nullptr);
    close(conns_[index].fd);
    conns_.erase(conns_.begin() + ptrdiff_t(index));
}

void Server::DropExpired() {
    const ServerLimits& limits = Limits();
    auto now = std::chrono::steady_clock::now();
    // Goes from the back, so that Drop shifts only entries already looked at.
    for (size_t i = conns_.size(); i-- > 0;)
        if (now - conns_[i].accepted >= limits.lifetime) Drop(i);
    // With the table full, a connection that has said nothing for a while makes room: a real sender
    // writes its message right after connecting.
    while (!conns_.empty() && conns_.size() >= limits.maxConnections &&
           now - conns_.front().accepted >= limits.idleGrace)
        Drop(0);
}

// Takes waiting connections until the table is full or accept4 has no more to give. Peers of
// another user are closed before anything is read from them.
void Server::AcceptAll() {
    // What does not fit waits in the socket's backlog.
    while (conns_.size() < Limits().maxConnections) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        pid_t pid = 0;
        if (!PeerIsThisUser(fd, &pid)) {
            close(fd);
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            close(fd);
            continue;
        }
        // Appending keeps the table ordered by age, which Housekeep and DropExpired rely on.
        conns_.push_back({fd, pid, std::chrono::steady_clock::now()});
    }
}

// Handles what is ready without blocking and returns how many times the handler ran. With
// sentOnly, used while this thread waits for a reply elsewhere, posts are put aside in deferred_
// and the other kinds are answered at once, since their senders may be waiting.
int Server::Run(const Handler& handlerRef, bool sentOnly) {
    if (epoll_ < 0) return 0;
    // The handler may run a nested loop that dispatches again, or destroy this server: keep what we need.
    Handler handler = handlerRef;
    // This copy outlives the server, so the flag can still be read after a handler has destroyed
    // it.
    std::shared_ptr<bool> alive = alive_;
    int handled = 0;
    // Posts kept back by a nested wait come first: they arrived before anything still unread.
    while (!sentOnly && !deferred_.empty()) {
        // The post leaves the queue before its handler runs, as a nested dispatch inside the
        // handler would otherwise deliver it again.
        Deferred d = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        handler(d.frame, d.pid);
        ++handled;
        if (!*alive) return handled;
    }
    if (!sentOnly) {
        // Resets the wake counter once the queue is empty. A sentOnly run leaves it set, so the
        // outer loop still wakes for the posts put aside.
        uint64_t count;
        [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
    }
    DropExpired();
    std::vector<uint8_t> bytes;
    // A second round picks up messages of connections accepted in the first.
    for (int round = 0; round < 2; ++round) {
        epoll_event events[32];
        int n = epoll_wait(epoll_, events, 32, 0);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == listen_) AcceptAll();
            if (events[i].data.fd == timer_) {
                uint64_t expirations;
                [[maybe_unused]] ssize_t r = read(timer_, &expirations, sizeof expirations);
                DropExpired();
            }
        }
        // In the order the connections came in, so that posts from one sender keep their order.
        std::vector<int> fds;
        // Handlers may change conns_ through a nested dispatch, so the loop walks a copy of the
        // descriptors and looks each one up again.
        for (const Conn& c : conns_) fds.push_back(c.fd);
        for (int fd : fds) {
            auto it = std::find_if(conns_.begin(), conns_.end(), [fd](const Conn& c) { return c.fd == fd; });
            if (it == conns_.end()) continue;  // closed by a nested dispatch
            Rx rx = ReceiveNow(fd, &bytes);
            // A connection with no message yet stays in the table. Any other result removes it, so
            // a connection carries one request at most; closed and oversized ones never reach the
            // handler.
            if (rx == Rx::Nothing) continue;
            pid_t pid = it->pid;
            // Take the connection out before the handler runs.
            epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            conns_.erase(it);
            Frame request;
            if (rx == Rx::Message && DecodeFrame(bytes, &request) == DecodeError::None) {
                if (sentOnly && request.kind == FrameKind::Post) {
                    deferred_.push_back({std::move(request), pid});
                    // Makes outer_ readable until a full run delivers the post.
                    uint64_t one = 1;
                    [[maybe_unused]] ssize_t w = write(wake_, &one, sizeof one);
                } else {
                    // A nested Run may be in the middle of another connection's handler, so its
                    // current_ and holdCurrent_ are saved here and put back afterwards.
                    const int outerCurrent = current_;
                    const bool outerHold = holdCurrent_;
                    current_ = fd;
                    holdCurrent_ = false;
                    std::optional<Frame> reply = handler(request, pid);
                    ++handled;
                    if (!*alive) {
                        close(fd);
                        return handled;
                    }
                    const bool held = holdCurrent_;
                    current_ = outerCurrent;
                    holdCurrent_ = outerHold;
                    if (held) continue;  // the connection is answered and closed by Reply
                    // A client that does not read its reply can delay the server by 100 ms at
                    // most.
                    if (reply) SendAll(fd, EncodeFrame(*reply), DeadlineAfter(100));
                }
            }
            close(fd);
            if (!*alive) return handled;
        }
        Housekeep();
    }
    // Also covers leaving the loop early, when DropExpired may have made room or changed the
    // oldest connection.
    Housekeep();
    return handled;
}

// Called from within a handler to keep its connection open for a later Reply. Returns 0 when no
// connection is being handled, and the same ticket when called twice for one connection.
uint64_t Server::HoldCurrent() {
    if (current_ < 0) return 0;
    const int fd = current_;
    auto it = std::find_if(held_.begin(), held_.end(), [fd](const auto& h) { return h.second == fd; });
    if (it != held_.end()) return it->first;
    holdCurrent_ = true;
    held_.push_back({nextTicket_++, fd});
    return held_.back().first;
}

// Works once per ticket: the entry is removed before sending, so a second call returns false, as
// does one for an unknown ticket.
bool Server::Reply(uint64_t ticket, const Frame& reply) {
    auto it = std::find_if(held_.begin(), held_.end(), [ticket](const auto& h) { return h.first == ticket; });
    if (it == held_.end()) return false;
    const int fd = it->second;
    held_.erase(it);
    // A client that gave up waiting has closed its end: the reply then goes nowhere, and the caller hears so.
    const bool delivered = SendAll(fd, EncodeFrame(reply), DeadlineAfter(100));
    close(fd);
    return delivered;
}

void Server::Release(uint64_t ticket) {
    auto it = std::find_if(held_.begin(), held_.end(), [ticket](const auto& h) { return h.first == ticket; });
    if (it == held_.end()) return;
    // Giving back the connection whose handler is still running lets Run send the handler's reply
    // and close it as usual.
    if (it->second == current_) holdCurrent_ = false;
    held_.erase(it);
}

// Dispatches before it waits, so messages already there are handled even with a timeout of 0. A
// wake-up that runs no handler, such as a new connection without a message, goes back to waiting
// for the time left.
int Server::WaitAndDispatch(uint32_t timeoutMs, const Handler& handler) {
    SteadyTime deadline = DeadlineAfter(timeoutMs);
    std::shared_ptr<bool> alive = alive_;
    for (;;) {
        int handled = Dispatch(handler);
        if (handled > 0 || !*alive) return handled;
        pollfd p{outer_, POLLIN, 0};
        int left = MillisLeft(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0) return 0;
    }
}

// ---- answering while waiting ----

namespace {

// A server that its owner thread keeps answering during waits. The alive pointer lets a copy of
// this entry be tested after the server is gone.
struct Nested {
    Server* server;
    Server::Handler handler;
    std::shared_ptr<bool> alive;
    std::thread::id owner;
};
std::mutex g_nestedMutex;
std::vector<Nested> g_nested;

// Returns copies, so the mutex is not held while handlers run; they may add or remove servers,
// which takes the same mutex.
std::vector<Nested> NestedOfThisThread() {
    std::lock_guard<std::mutex> lock(g_nestedMutex);
    std::vector<Nested> mine;
    for (const Nested& n : g_nested)
        if (n.owner == std::this_thread::get_id()) mine.push_back(n);
    return mine;
}

}  // namespace

// Binds the server to the calling thread: only waits on this thread will serve it.
void AddNestedServer(Server* server, Server::Handler handler) {
    std::lock_guard<std::mutex> lock(g_nestedMutex);
    g_nested.push_back({server, std::move(handler), server->Alive(), std::this_thread::get_id()});
}

void RemoveNestedServer(Server* server) {
    std::lock_guard<std::mutex> lock(g_nestedMutex);
    std::erase_if(g_nested, [server](const Nested& n) { return n.server == server; });
}

// Waits for the caller's descriptors while serving this thread's nested servers. Returns how many
// of the caller's are ready, with revents filled in, or 0 when the wait ends without any. The
// nested list is read anew each turn, because a handler may have changed it.
int PollAnswering(std::vector<pollfd>& fds, SteadyTime deadline) {
    for (;;) {
        std::vector<Nested> nested = NestedOfThisThread();
        std::vector<pollfd> all = fds;
        for (const Nested& n : nested) all.push_back({n.server->InnerFd(), POLLIN, 0});
        int left = MillisLeft(deadline);
        if (left == 0) return 0;
        int ready = poll(all.data(), all.size(), left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        int own = 0;
        // The caller's entries come first: with one of them and two servers, the servers are at
        // indexes 1 and 2. A ready caller's descriptor ends the wait before any server is served.
        for (size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = all[i].revents;
            if (fds[i].revents) ++own;
        }
        if (own > 0) return own;
        // The flag is checked per server, since the handler of an earlier one may have destroyed a
        // later one.
        for (size_t i = 0; i < nested.size(); ++i)
            if (all[fds.size() + i].revents && *nested[i].alive) nested[i].server->DispatchSentOnly(nested[i].handler);
    }
}

}  // namespace platform::ipc::detail

namespace platform::ipc {

// Asks the kernel who is at the other end, so the peer cannot claim another identity in its
// messages. The pid is filled in even when the user does not match.
bool PeerIsThisUser(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == geteuid();
}

bool MakePrivateSocketFolder(const std::string& path, std::string* error) {
    return detail::MakePrivateFolder(path, error);
}
int ListenSocket(const std::string& folder, const std::string& name, std::string* error) {
    return detail::Listen(folder, name, error);
}
int ConnectSocket(const std::string& path, bool* stale) { return detail::Connect(path, stale); }

// Tries at least once, even past the deadline, then waits for room until it. MSG_NOSIGNAL turns a
// closed peer into a false result; without it SIGPIPE could end the process.
bool SendMessage(int fd, const std::vector<uint8_t>& bytes, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return size_t(n) == bytes.size();
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        int left = detail::MillisLeft(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0) return false;
    }
}

// Never blocks. The buffer is grown to maxSize for the read, then cut to the message, or emptied
// for every other result.
Received ReceiveMessage(int fd, std::vector<uint8_t>* out, size_t maxSize) {
    out->resize(maxSize);
    for (;;) {
        ssize_t n = recv(fd, out->data(), out->size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out->clear();
            return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Nothing : Received::Closed;
        }
        // On this kind of socket 0 means the peer has closed; an empty message looks the same and
        // is treated so too.
        if (n == 0) {
            out->clear();
            return Received::Closed;
        }
        if (size_t(n) > maxSize) {  // MSG_TRUNC reports the real size of a longer message
            out->clear();
            return Received::Oversize;
        }
        out->resize(size_t(n));
        return Received::Message;
    }
}

}  // namespace platform::ipc
