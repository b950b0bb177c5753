/*
 * Turns a message name into an id shared between processes, and carries messages with such ids to
 * endpoints over one short connection each. Ids come from line positions in a registry file read
 * and extended under a file lock, with a per-process cache in front. Opening an endpoint starts a
 * listening server, wraps the caller's handler so that it takes and returns frames, and enters it
 * in a process-wide table. Send and SendToAll look in that table first and call the handler
 * directly on a hit; other peers get an encoded frame over their socket, with one deadline
 * covering request and answer.
 */
#include "platform/ipc/bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "internal.h"
#include "platform/file.h"

namespace platform::ipc {
namespace {

constexpr char kBusFolderName[] = "vx-bus";
constexpr char kEndpointPrefix[] = "ep-";
constexpr char kRegistryFile[] = "messages";
// A full registry still fits: 16384 names of 255 units, at most 3 UTF-8 bytes a unit plus the line
// break, come to 12,550,144 bytes, below these 16,777,216. A larger file is not read, and the
// lookup gives 0.
constexpr off_t kMaxRegistryBytes = 16 << 20;
// How long a post may wait for room in a busy peer's queue before it is given up.
constexpr uint32_t kPostTimeoutMs = 1000;

// ---- registered message names ----

std::mutex g_registryMutex;
// Guarded by g_registryMutex. Holds successful lookups only, so a name that got 0 is tried again
// at the next call.
std::map<std::u16string, uint32_t> g_registryCache;

// Line breaks are refused because a name is stored as one line: a break inside it would add two
// lines and shift the id of each name added later.
bool ValidMessageName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameChars) return false;
    for (char16_t c : name)
        if (c == u'\0' || c == u'\n' || c == u'\r') return false;
    return true;
}

// Takes the registry file's lock, giving up after a bounded wait (a stopped process cannot block us).
bool LockRegistry(int fd) {
    // 2000 tries with a sleep of 1 ms between them give up after roughly two seconds or a little
    // more. An interrupted or busy try counts as one of them; another error ends the wait at once.
    for (int i = 0; i < 2000; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Finds the folded name among the lines or appends it, and returns 0 on any failure. The lock is
// held from the size check to the end of the write, so two processes adding names at once cannot
// both take the same line.
uint32_t LookUpOrAdd(const std::string& path, const std::u16string& folded, std::u16string_view name) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    uint32_t id = 0;
    struct stat st {};
    if (LockRegistry(fd) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRegistryBytes) {
        std::string text(size_t(st.st_size), '\0');
        ssize_t got = text.empty() ? 0 : pread(fd, text.data(), text.size(), 0);
        // A short read must not go on: a name in the unread part would look new, and the
        // truncation below would cut off entries that exist.
        if (got == ssize_t(text.size())) {
            // Only whole lines count: a line cut short by a writer that died is not an entry.
            size_t start = 0, index = 0;
            // After a full pass, start is the offset just past the last line break and index the
            // number of whole lines. For "A\nB\nCh" that is start 4 and index 2, so a new name
            // gets 0xC002. A line that is not valid UTF-8 still counts in index, which keeps the
            // ids after it in place.
            for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1, ++index) {
                std::optional<std::u16string> entry =
                    detail::FromUtf8(std::string_view(text).substr(start, nl - start));
                if (entry && detail::Fold(*entry) == folded) {
                    id = kFirstRegisteredMessage + uint32_t(index);
                    break;
                }
            }
            // The last usable index is 0x3FFF (0xC000 + 0x3FFF = 0xFFFF). With 16384 lines present
            // no name can be added, while the existing ones are still found.
            if (id == 0 && kFirstRegisteredMessage + index <= kLastRegisteredMessage) {
                std::string line = detail::ToUtf8(name) + "\n";
                // Cuts off an unfinished last line first; if it were longer than the new one, its
                // remaining bytes would run into the next entry. The id is given out only after
                // the whole line is written and, where DiskSync asks for it, flushed.
                if (ftruncate(fd, off_t(start)) == 0 &&
                    pwrite(fd, line.data(), line.size(), off_t(start)) == ssize_t(line.size()) &&
                    (!platform::DiskSync() || fsync(fd) == 0))
                    id = kFirstRegisteredMessage + uint32_t(index);
            }
        }
    }
    close(fd);  // also drops the lock
    return id;
}

// ---- endpoints of this process (sent messages to them are handled on the calling thread) ----

std::mutex g_localMutex;
// Keyed by socket name and guarded by g_localMutex; Open adds an entry and the destructor erases
// it.
std::map<std::string, Endpoint::Handler> g_local;

// Returns a copy so that the handler runs after the mutex is released. A handler may open or
// destroy endpoints, which takes the same non-recursive mutex.
std::optional<Endpoint::Handler> LocalHandler(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = g_local.find(name);
    if (it == g_local.end()) return std::nullopt;
    return it->second;
}

Message ToMessage(const Frame& f, pid_t sender) {
    Message m;
    m.id = f.message;
    m.wParam = f.wParam;
    m.lParam = f.lParam;
    m.payload = f.payload;
    m.senderPid = int(sender);
    m.wantsReply = f.kind == FrameKind::Send;
    return m;
}

// Builds what ToMessage would give for a Send frame from this process, so a handler sees the same
// fields whether it is called directly or through its socket.
Message LocalSend(uint32_t message, uint64_t wParam, int64_t lParam, const std::vector<uint8_t>& payload) {
    Message m;
    m.id = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.payload = payload;
    m.senderPid = getpid();
    m.wantsReply = true;
    return m;
}

Frame MakeFrame(FrameKind kind, uint32_t message, uint64_t wParam, int64_t lParam,
                const std::vector<uint8_t>& payload) {
    Frame f;
    f.kind = kind;
    f.message = message;
    f.wParam = wParam;
    f.lParam = lParam;
    f.payload = payload;
    return f;
}

bool ValidOutgoing(uint32_t message, const std::vector<uint8_t>& payload) {
    return message >= kFirstRegisteredMessage && message <= kLastRegisteredMessage && payload.size() <= kMaxPayload;
}

// Connects to a peer; a socket whose listener is gone is removed on the way.
int ConnectPeer(const std::string& folder, const PeerId& to) {
    // The name is joined to the folder and the result may be unlinked, so it must stay inside the
    // folder and look like an endpoint. "../x" fails for its slash, and "messages", the registry
    // file, for its missing prefix.
    if (to.name.find('/') != std::string::npos || !to.name.starts_with(kEndpointPrefix)) return -1;
    std::string path = folder + "/" + to.name;
    bool stale = false;
    int fd = detail::Connect(path, &stale);
    if (fd < 0 && stale) unlink(path.c_str());
    return fd;
}

PeerId MakePeerId(const std::string& name) { return PeerId{name, detail::PidOfSocketName(name)}; }

}  // namespace

std::string BusFolder(std::string* error) { return detail::PrivateFolder(kBusFolderName, error); }

uint32_t RegisterMessage(std::u16string_view name) {
    if (!ValidMessageName(name)) return 0;
    std::u16string folded = detail::Fold(name);
    if (detail::ToUtf8(name).empty()) return 0;  // not well-formed UTF-16
    std::string folder = BusFolder();
    if (folder.empty()) return 0;
    // Held through the file work too, so a second thread asking for the same new name waits and
    // then finds it in the cache.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The cache is keyed by folder too: tests point the runtime folder elsewhere.
    std::u16string key = detail::FromUtf8(folder).value_or(u"") + u'\n' + folded;
    if (auto it = g_registryCache.find(key); it != g_registryCache.end()) return it->second;
    uint32_t id = LookUpOrAdd(folder + "/" + kRegistryFile, folded, name);
    if (id != 0) g_registryCache[key] = id;
    return id;
}

// ---- Endpoint ----

struct Endpoint::Impl {
    // The address of this member is handed to AddNestedServer, so Impl lives on the heap, where
    // moving the owning pointer leaves it in place.
    detail::Server server;
    Handler handler;
    PeerId id;
    detail::Server::Handler serverHandler;
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Endpoint> Endpoint::Open(Handler handler, std::string* error) {
    std::string folder = BusFolder(error);
    if (folder.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    std::string name = detail::NewSocketName(kEndpointPrefix);
    if (!impl->server.Open(folder, name, error)) return nullptr;
    impl->id = MakePeerId(name);
    impl->handler = handler;
    // Captures a copy of the handler and nothing of Impl. Frames other than Post and Send are
    // dropped without reaching the handler. The reply repeats the message id, which the sender
    // checks, and carries the result in lParam.
    impl->serverHandler = [handler](const Frame& f, pid_t sender) -> std::optional<Frame> {
        if (f.kind != FrameKind::Post && f.kind != FrameKind::Send) return std::nullopt;
        int64_t result = handler(ToMessage(f, sender));
        if (f.kind == FrameKind::Post) return std::nullopt;
        return MakeFrame(FrameKind::Reply, f.message, 0, result, {});
    };
    {
        // Entered only once the socket is open, so an Open that fails there leaves no entry
        // behind.
        std::lock_guard<std::mutex> lock(g_localMutex);
        g_local[name] = handler;
    }
    detail::AddNestedServer(&impl->server, impl->serverHandler);
    return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::~Endpoint() {
    // This body runs before impl_ is destroyed, so the name has left the table by the time the
    // server goes.
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_local.erase(impl_->id.name);
}

const PeerId& Endpoint::Id() const { return impl_->id; }
int Endpoint::Fd() const { return impl_->server.Fd(); }
int Endpoint::Dispatch() { return impl_->server.Dispatch(impl_->serverHandler); }
int Endpoint::WaitAndDispatch(uint32_t timeoutMs) {
    return impl_->server.WaitAndDispatch(timeoutMs, impl_->serverHandler);
}

// ---- sending ----

std::vector<PeerId> ListPeers() {
    std::vector<PeerId> peers;
    std::string folder = BusFolder();
    if (folder.empty()) return peers;
    for (const std::string& name : detail::LiveSockets(folder, kEndpointPrefix)) peers.push_back(MakePeerId(name));
    return peers;
}

// Does not look in the local table: a post to an endpoint of this process also goes through its
// socket and waits for Dispatch. True means the message was sent, not that it was handled.
bool Post(const PeerId& to, uint32_t message, uint64_t wParam, int64_t lParam, const std::vector<uint8_t>& payload) {
    if (!ValidOutgoing(message, payload)) return false;
    std::string folder = BusFolder();
    if (folder.empty()) return false;
    int fd = ConnectPeer(folder, to);
    if (fd < 0) return false;
    bool ok = detail::SendAll(fd, EncodeFrame(MakeFrame(FrameKind::Post, message, wParam, lParam, payload)),
                              detail::DeadlineAfter(kPostTimeoutMs));
    close(fd);
    return ok;
}

int Broadcast(uint32_t message, uint64_t wParam, int64_t lParam, const std::vector<uint8_t>& payload) {
    int reached = 0;
    // Peers are served one after another, each with its own kPostTimeoutMs for sending, so three
    // peers with full queues can hold the caller for about 3 seconds.
    for (const PeerId& peer : ListPeers())
        if (Post(peer, message, wParam, lParam, payload)) ++reached;
    return reached;
}

std::optional<int64_t> Send(const PeerId& to, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                            const std::vector<uint8_t>& payload) {
    if (!ValidOutgoing(message, payload)) return std::nullopt;
    if (auto local = LocalHandler(to.name)) {
        return (*local)(LocalSend(message, wParam, lParam, payload));
    }
    std::string folder = BusFolder();
    if (folder.empty()) return std::nullopt;
    // One deadline for sending and waiting: with timeoutMs 500, a request that takes 200 ms to
    // send leaves 300 ms for the answer.
    detail::SteadyTime deadline = detail::DeadlineAfter(timeoutMs);
    int fd = ConnectPeer(folder, to);
    if (fd < 0) return std::nullopt;
    std::optional<int64_t> result;
    if (detail::SendAll(fd, EncodeFrame(MakeFrame(FrameKind::Send, message, wParam, lParam, payload)), deadline)) {
        std::optional<Frame> reply = detail::ReceiveReply(fd, FrameKind::Reply, deadline);
        if (reply && reply->message == message) result = reply->lParam;
    }
    close(fd);
    return result;
}

std::vector<Reply> SendToAll(uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                             const std::vector<uint8_t>& payload) {
    std::vector<Reply> replies;
    if (!ValidOutgoing(message, payload)) return replies;
    std::string folder = BusFolder();
    if (folder.empty()) return replies;
    detail::SteadyTime deadline = detail::DeadlineAfter(timeoutMs);
    std::vector<PeerId> peers = ListPeers();
    // Indexed like peers, so answers may arrive in any order and the replies still come out in
    // list order. A slot stays empty for a peer that could not be reached or gave no valid answer.
    std::vector<std::optional<int64_t>> results(peers.size());
    std::vector<pollfd> waiting;      // connections whose answer is still out
    std::vector<size_t> waitingPeer;  // their index in peers
    std::vector<uint8_t> request = EncodeFrame(MakeFrame(FrameKind::Send, message, wParam, lParam, payload));
    // All requests go out first, so that every peer works on its answer at the same time.
    for (size_t i = 0; i < peers.size(); ++i) {
        if (LocalHandler(peers[i].name)) continue;
        int fd = ConnectPeer(folder, peers[i]);
        if (fd < 0) continue;
        if (!detail::SendAll(fd, request, deadline)) {
            close(fd);
            continue;
        }
        waiting.push_back({fd, POLLIN, 0});
        waitingPeer.push_back(i);
    }
    // Local handlers run after the remote requests are out, so the other peers work meanwhile.
    // Their time is not limited but counts against the deadline: with 500 ms in all, 200 ms spent
    // here leave about 300 ms for collecting.
    for (size_t i = 0; i < peers.size(); ++i)
        if (auto local = LocalHandler(peers[i].name)) {
            results[i] = (*local)(LocalSend(message, wParam, lParam, payload));
        }
    std::vector<uint8_t> bytes;
    while (!waiting.empty()) {
        // Zero or less ends the collecting; the answers already stored are kept.
        if (detail::PollAnswering(waiting, deadline) <= 0) break;
        // Goes backwards because a finished entry is erased on the way. Erasing index 1 of three
        // moves the last one to index 1, but that one has been visited and the next is index 0.
        // Both vectors must be erased together to keep their indexes paired.
        for (size_t k = waiting.size(); k-- > 0;) {
            if (waiting[k].revents == 0) continue;
            detail::Rx rx = detail::ReceiveNow(waiting[k].fd, &bytes);
            if (rx == detail::Rx::Nothing) continue;
            Frame f;
            if (rx == detail::Rx::Message && DecodeFrame(bytes, &f) == DecodeError::None &&
                f.kind == FrameKind::Reply && f.message == message)
                results[waitingPeer[k]] = f.lParam;
            // Reached for a valid reply as well as for a closed connection or a malformed or
            // mismatched message: each connection gets one chance to answer.
            close(waiting[k].fd);
            waiting.erase(waiting.begin() + ptrdiff_t(k));
            waitingPeer.erase(waitingPeer.begin() + ptrdiff_t(k));
        }
    }
    // Connections still unanswered at the end are closed here; the others were closed when they
    // were erased.
    for (const pollfd& p : waiting) close(p.fd);
    for (size_t i = 0; i < peers.size(); ++i)
        if (results[i]) replies.push_back({peers[i], *results[i]});
    return replies;
}

}  // namespace platform::ipc
