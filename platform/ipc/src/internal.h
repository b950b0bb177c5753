// Shared pieces of the bus, the execute service and the instance lock (not part of the public API).
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/socket.h"
#include "platform/ipc/wire.h"

namespace platform::ipc::detail {

using SteadyTime = std::chrono::steady_clock::time_point;
SteadyTime DeadlineAfter(uint32_t timeoutMs);
// Milliseconds left until the deadline, 0 when it has passed.
int MillisLeft(SteadyTime deadline);

// The per-user runtime folder (platform::RuntimeFolder); empty with *error when there is none.
std::string RuntimeFolder(std::string* error);
// A sub-folder of the runtime folder, created 0700; refused unless it is a real folder of this user that
// no one else may enter.
std::string PrivateFolder(const char* name, std::string* error);

// Sockets of the bus folder are named "<prefix><anything>-<pid>-<n>"; temporary ones "tmp-<final name>".
int PidOfSocketName(std::string_view name);
// Names in `folder` that start with `prefix` and whose process still lives, sorted. Sockets (and leftover
// temporary names) of processes that have gone are removed.
std::vector<std::string> LiveSockets(const std::string& folder, std::string_view prefix);
// A fresh socket name for this process: "<prefix><pid>-<n>".
std::string NewSocketName(std::string_view prefix);

// Case folding (Unicode simple folding) for names compared without regard to case.
std::u16string Fold(std::u16string_view s);
std::string ToUtf8(std::u16string_view s);
std::optional<std::u16string> FromUtf8(std::string_view s);

// A listening SOCK_SEQPACKET socket bound at `path` (made under a temporary name and renamed into place,
// so a peer never sees a bound socket that does not listen yet).
int Listen(const std::string& folder, const std::string& name, std::string* error);

// Non-blocking connection to a listening socket of this user. -1 when nobody listens there (*stale set:
// the socket file can go), the peer belongs to another user, or it cannot take a connection now.
int Connect(const std::string& path, bool* stale);
// Sends a whole message within the deadline.
inline bool SendAll(int fd, const std::vector<uint8_t>& bytes, SteadyTime deadline) {
    return SendMessage(fd, bytes, deadline);
}
// Reads one message if one is there, without waiting. Oversize messages are never copied in full.
using Rx = Received;
inline Rx ReceiveNow(int fd, std::vector<uint8_t>* out) { return ReceiveMessage(fd, out, kMaxFrame); }
// Waits for and decodes one reply of the given kind.
// Empty when no reply of `kind` came; `timedOut` then tells a deadline that passed from a connection that
// closed or sent something else.
std::optional<Frame> ReceiveReply(int fd, FrameKind kind, SteadyTime deadline, bool* timedOut = nullptr);

// How many connections a server holds at once (the rest wait in the backlog), how long a connection may
// take to deliver its message, and how long it may stay silent when the table is full.
struct ServerLimits {
    size_t maxConnections = 128;
    std::chrono::milliseconds lifetime{5000};
    std::chrono::milliseconds idleGrace{1000};
};
ServerLimits& Limits();  // tests lower them

// The accepting side shared by endpoints and execute servers: a listening socket and the connections
// accepted from it. Two epoll sets: the inner one holds the socket, the connections and the expiry timer;
// the outer one (Fd(), what the event loop watches) holds the inner one and an eventfd that is set while
// posts wait that arrived during a nested wait (DispatchSentOnly).
class Server {
public:
    // Answers one well-formed request; a reply frame to send back, or none.
    using Handler = std::function<std::optional<Frame>(const Frame& request, pid_t sender)>;

    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Open(const std::string& folder, const std::string& name, std::string* error);
    int Fd() const { return outer_; }
    int InnerFd() const { return epoll_; }
    const std::string& Path() const { return path_; }
    std::shared_ptr<bool> Alive() const { return alive_; }
    // Handles everything that has arrived, deferred posts first; never blocks.
    int Dispatch(const Handler& handler) { return Run(handler, false); }
    // Handles sent messages only; posts that arrive are kept, in order, for the next Dispatch.
    int DispatchSentOnly(const Handler& handler) { return Run(handler, true); }
    int WaitAndDispatch(uint32_t timeoutMs, const Handler& handler);
    // Called by a handler: the request it is answering is answered later, through Reply with the ticket
    // this returns (the client keeps waiting meanwhile, up to its own time-out). 0 outside a handler.
    uint64_t HoldCurrent();
    // Sends the reply of a held request and ends its connection; false when the ticket is unknown or the
    // client no longer waits (its end is closed, so the reply reached nobody).
    bool Reply(uint64_t ticket, const Frame& reply);
    // Undoes HoldCurrent inside the same handler: its reply goes back as usual.
    void Release(uint64_t ticket);

private:
    struct Conn {
        int fd;
        pid_t pid;
        SteadyTime accepted;
    };
    struct Deferred {
        Frame frame;
        pid_t pid;
    };
    int Run(const Handler& handler, bool sentOnly);
    void AcceptAll();
    void Drop(size_t index);
    void DropExpired();
    void Housekeep();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int listen_ = -1;
    int epoll_ = -1;
    int outer_ = -1;
    int timer_ = -1;
    int wake_ = -1;
    bool listening_ = true;
    std::string path_;
    std::vector<Conn> conns_;
    std::vector<Deferred> deferred_;
    int current_ = -1;          // the connection whose request a handler is answering
    bool holdCurrent_ = false;  // that handler asked to answer later
    uint64_t nextTicket_ = 1;
    std::vector<std::pair<uint64_t, int>> held_;  // ticket, connection
};

// While a thread waits for an answer it still answers messages sent to its own endpoints (as a window's
// thread does while it sends), so two programs that send to each other at once do not wait each other
// out. Endpoints register here; the waits below use it.
void AddNestedServer(Server* server, Server::Handler handler);
void RemoveNestedServer(Server* server);
// Polls `fds` until one is ready or the deadline passes, meanwhile answering messages sent to the
// calling thread's endpoints. Returns poll()'s count for `fds` (0 on time-out).
int PollAnswering(std::vector<pollfd>& fds, SteadyTime deadline);

}  // namespace platform::ipc::detail
