// SCSI ports over Unix sockets: the wire, the client back end and the server a simulator runs.
#include "platform/devices/scsi_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ipc/socket.h"
#include "platform/bytes.h"

namespace platform::devices {

namespace {

using Steady = std::chrono::steady_clock;
constexpr size_t kMaxMessage = kScsiWireMaxData + 64;
// One op byte, four address and length bytes, the 16-byte CDB, direction, data length, sense
// length and time-out: 31 bytes in front of any data. DecodeScsiRequest's offsets depend on this
// order.
constexpr size_t kPassThroughHeader = 1 + 4 + 16 + 1 + 4 + 1 + 4;

std::string SocketName(int port) { return "zvscsi-" + std::to_string(port); }

std::string Folder() {
    const char* dir = std::getenv(kScsiDirVariable);
    return dir ? std::string(dir) : std::string();
}

// One call on a fresh connection: the reply, or empty when nobody answered in time (*silent: a target
// was there and let the time pass).
std::vector<uint8_t> Call(int port, const std::vector<uint8_t>& request, int timeoutMs, bool* silent) {
    const std::string folder = Folder();
    if (folder.empty()) return {};
    bool stale = false;
    const int fd = ipc::ConnectSocket(folder + "/" + SocketName(port), &stale);
    if (fd < 0) return {};
    std::vector<uint8_t> reply;
    // One deadline covers the send and every wait for the reply, so a slow send leaves less time
    // for the answer.
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    if (ipc::SendMessage(fd, request, deadline)) {
        for (;;) {
            const ipc::Received r = ipc::ReceiveMessage(fd, &reply, kMaxMessage);
            if (r == ipc::Received::Message) break;
            // Callers know failure only by an empty reply, so nothing half received may stay in
            // it.
            reply.clear();
            if (r != ipc::Received::Nothing) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            // Only this exit sets *silent: the request went out and the time ran out. A refused
            // connection, or one closed by the server, ends the call without it.
            if (left <= 0) {
                *silent = true;
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        }
    }
    ::close(fd);
    return reply;
}

// Holds no connection, only the port number and the silent_ mark; each request runs on a socket of
// its own through Call. The mark lasts as long as the object, so a new Open gives a port that
// tries again.
class SocketPort final : public ScsiPortChannel {
public:
    explicit SocketPort(int port) : port_(port) {}
    uint32_t GetInquiryData(uint8_t* buffer, uint32_t size, uint32_t* returned) override {
        ScsiWireRequest request;
        request.op = 1;
        request.size = size;
        const std::vector<uint8_t> reply = Ask(request, kScsiReplyLimitMs);
        if (reply.empty()) return kScsiErrorFileNotFound;
        return DecodeScsiInquiryReply(reply, buffer, size, returned);
    }
    uint32_t PassThrough(ScsiCommand& command) override {
        // Checked before encoding because EncodeScsiRequest copies a fixed 16 CDB bytes and
        // DecodeScsiRequest on the other side drops anything over these limits.
        if (command.dataLength > kScsiWireMaxData || command.cdbLength > 16) return kScsiErrorInvalidParameter;
        ScsiWireRequest request;
        request.op = 2;
        request.command = command;
        if (!command.dataIn && command.dataLength) request.data.assign(command.data, command.data + command.dataLength);
        // The command's own time-out, but never longer than a target may stay silent.
        const int timeout = static_cast<int>(
            std::min<uint32_t>(std::min<uint32_t>(command.timeoutSeconds, 600) * 1000 + 1000, kScsiReplyLimitMs));
        // A 10 second command gets 10 * 1000 + 1000 = 11000 ms unless kScsiReplyLimitMs is
        // smaller. Clamping to 600 seconds first keeps the sum at 601000 or below, so it cannot
        // wrap in 32 bits.
        const std::vector<uint8_t> reply = Ask(request, timeout);
        if (reply.empty()) return kScsiErrorSemTimeout;
        return DecodeScsiPassThroughReply(reply, command);
    }

private:
    // A target silent past its time is taken as gone: later calls fail at once, as for a vanished one.
    std::vector<uint8_t> Ask(const ScsiWireRequest& request, int timeoutMs) {
        if (silent_) return {};
        bool silent = false;
        std::vector<uint8_t> reply = Call(port_, EncodeScsiRequest(request), timeoutMs, &silent);
        if (silent) silent_ = true;
        return reply;
    }

    int port_;
    std::atomic<bool> silent_{false};
};

class SocketScsiBackend final : public ScsiBackend {
public:
    // Connects just to learn whether a server listens, then hangs up; the real calls connect
    // again. *out is written only on success.
    uint32_t Open(int port, std::shared_ptr<ScsiPortChannel>* out) override {
        const std::string folder = Folder();
        if (folder.empty() || port < 0 || port >= kScsiPortCount) return kScsiErrorFileNotFound;
        bool stale = false;
        const int fd = ipc::ConnectSocket(folder + "/" + SocketName(port), &stale);
        if (fd < 0) return kScsiErrorFileNotFound;
        ::close(fd);
        *out = std::make_shared<SocketPort>(port);
        return 0;
    }
};

}  // namespace

ScsiBackend& ScsiSocketBackend() {
    static SocketScsiBackend backend;
    return backend;
}

// An inquiry is 5 bytes: size 36 gives 01 24 00 00 00. Any other op takes the pass-through layout.
std::vector<uint8_t> EncodeScsiRequest(const ScsiWireRequest& r) {
    std::vector<uint8_t> out{r.op};
    if (r.op == 1) {
        AppendLe32(out, r.size);
        return out;
    }
    const ScsiCommand& c = r.command;
    out.insert(out.end(), {c.pathId, c.targetId, c.lun, c.cdbLength});
    // All 16 bytes go out whatever cdbLength says, which keeps the later fields at fixed offsets.
    out.insert(out.end(), c.cdb, c.cdb + 16);
    out.push_back(c.dataIn ? 1 : 0);
    AppendLe32(out, c.dataLength);
    out.push_back(c.senseLength);
    AppendLe32(out, c.timeoutSeconds);
    if (!c.dataIn) out.insert(out.end(), r.data.begin(), r.data.end());
    return out;
}

std::optional<ScsiWireRequest> DecodeScsiRequest(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return std::nullopt;
    ScsiWireRequest r;
    r.op = bytes[0];
    if (r.op == 1) {
        if (bytes.size() != 5) return std::nullopt;
        r.size = LoadLe32(&bytes[1]);
        if (r.size > kScsiWireMaxData) return std::nullopt;
        return r;
    }
    if (r.op != 2 || bytes.size() < kPassThroughHeader) return std::nullopt;
    ScsiCommand& c = r.command;
    // p skips the op byte, so p + 26 to p + 29, the time-out, are bytes 27 to 30, the last of the
    // 31-byte header.
    const uint8_t* p = &bytes[1];
    c.pathId = p[0];
    c.targetId = p[1];
    c.lun = p[2];
    c.cdbLength = p[3];
    std::memcpy(c.cdb, p + 4, 16);
    c.dataIn = p[20] != 0;
    c.dataLength = LoadLe32(p + 21);
    c.senseLength = p[25];
    c.timeoutSeconds = LoadLe32(p + 26);
    if (c.cdbLength > 16 || c.dataLength > kScsiWireMaxData) return std::nullopt;
    const size_t carried = c.dataIn ? 0 : c.dataLength;
    // The length must fit exactly: a 512-byte write is 31 + 512 = 543 bytes, a read of any size is
    // 31.
    if (bytes.size() != kPassThroughHeader + carried) return std::nullopt;
    r.data.assign(bytes.begin() + static_cast<long>(kPassThroughHeader), bytes.end());
    return r;
}

std::vector<uint8_t> AnswerScsiRequest(ScsiPortChannel& port, ScsiWireRequest& r) {
    std::vector<uint8_t> out;
    if (r.op == 1) {
        std::vector<uint8_t> buffer(r.size);
        uint32_t returned = 0;
        const uint32_t result = port.GetInquiryData(buffer.data(), r.size, &returned);
        AppendLe32(out, result);
        // An error reply is the 4-byte result alone. The port's count is capped by the buffer it
        // was given.
        if (result == 0) out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(returned, r.size));
        return out;
    }
    ScsiCommand& c = r.command;
    std::vector<uint8_t> sense(c.senseLength, 0);
    if (c.dataIn) r.data.assign(c.dataLength, 0);
    c.data = r.data.data();
    c.sense = sense.data();
    c.scsiStatus = 0;
    c.transferred = 0;
    const uint32_t result = port.PassThrough(c);
    AppendLe32(out, result);
    out.push_back(c.scsiStatus);
    const uint32_t transferred = std::min(c.transferred, c.dataLength);
    AppendLe32(out, transferred);
    if (c.dataIn) out.insert(out.end(), r.data.begin(), r.data.begin() + transferred);
    // Sent at full senseLength even after an error, because DecodeScsiPassThroughReply works out
    // the expected size from it.
    out.insert(out.end(), sense.begin(), sense.end());
    return out;
}

uint32_t DecodeScsiInquiryReply(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t size, uint32_t* returned) {
    if (bytes.size() < 4) return kScsiErrorGenFailure;
    const uint32_t result = LoadLe32(bytes.data());
    if (result != 0) return result;
    const size_t n = bytes.size() - 4;
    if (n > size) return kScsiErrorGenFailure;
    if (n) std::memcpy(buffer, bytes.data() + 4, n);
    if (returned) *returned = static_cast<uint32_t>(n);
    return 0;
}

uint32_t DecodeScsiPassThroughReply(const std::vector<uint8_t>& bytes, ScsiCommand& c) {
    if (bytes.size() < 9) return kScsiErrorGenFailure;
    const uint32_t result = LoadLe32(bytes.data());
    const uint8_t status = bytes[4];
    const uint32_t transferred = LoadLe32(&bytes[5]);
    const size_t data = c.dataIn ? transferred : 0;
    // A read that moved 96 bytes with 18 sense bytes must be 9 + 96 + 18 = 123 bytes long; a write
    // adds no data, whatever count it reports. On a mismatch c stays untouched.
    if (transferred > c.dataLength || bytes.size() != 9 + data + c.senseLength) return kScsiErrorGenFailure;
    if (data && c.data) std::memcpy(c.data, &bytes[9], data);
    if (c.senseLength && c.sense) std::memcpy(c.sense, &bytes[9 + data], c.senseLength);
    c.scsiStatus = status;
    c.transferred = transferred;
    return result;
}

// ---- Server ----

ScsiSocketServer::~ScsiSocketServer() { Close(); }

// Close runs first, while folder_ still names the old folder, so that old socket files are removed
// there. targets is not owned and must live until Close. A port that cannot listen does not make
// this fail.
bool ScsiSocketServer::Open(const std::string& folder, ScsiBackend* targets, std::string* error) {
    Close();
    if (!ipc::MakePrivateSocketFolder(folder, error)) return false;
    folder_ = folder;
    targets_ = targets;
    Refresh();
    return true;
}

// Brings the listeners in line with the ports that targets_ opens now, and may be called again
// after the targets change. The opened channel serves as a test and is dropped.
void ScsiSocketServer::Refresh() {
    if (!targets_) return;
    for (int port = 0; port < kScsiPortCount; ++port) {
        std::shared_ptr<ScsiPortChannel> channel;
        const bool has = targets_->Open(port, &channel) == 0;
        auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.port == port; });
        if (has && it == listeners_.end()) {
            std::string error;
            const int fd = ipc::ListenSocket(folder_, SocketName(port), &error);
            if (fd >= 0) listeners_.push_back({port, fd});
        } else if (!has && it != listeners_.end()) {
            ::close(it->fd);
            std::error_code ec;
            std::filesystem::remove(std::filesystem::path(folder_) / SocketName(port), ec);
            listeners_.erase(it);
        }
    }
}

std::vector<int> ScsiSocketServer::Fds() const {
    std::vector<int> fds;
    for (const Listener& l : listeners_) fds.push_back(l.fd);
    for (const auto& c : clients_) fds.push_back(c.first);
    return fds;
}

void ScsiSocketServer::Serve() {
    for (const Listener& l : listeners_) {
        for (;;) {
            // The loop ends when accept4 fails, so it relies on non-blocking listeners; otherwise
            // Serve would hang here.
            const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            pid_t pid = 0;
            if (!ipc::PeerIsThisUser(fd, &pid)) {
                ::close(fd);
                continue;
            }
            clients_.push_back({fd, l.port});
        }
    }
    for (size_t i = 0; i < clients_.size();) {
        const auto [fd, port] = clients_[i];
        std::vector<uint8_t> message;
        const ipc::Received r = ipc::ReceiveMessage(fd, &message, kMaxMessage);
        if (r == ipc::Received::Nothing) {
            ++i;
            continue;
        }
        // One call per connection: answered (or refused) and closed.
        std::shared_ptr<ScsiPortChannel> channel;
        std::optional<ScsiWireRequest> request;
        if (r == ipc::Received::Message) request = DecodeScsiRequest(message);
        // The target is opened per request, so a port that went away since the accept is closed
        // without an answer. The reply gets two seconds to leave, which limits how long one slow
        // client delays the rest.
        if (request && targets_ && targets_->Open(port, &channel) == 0)
            ipc::SendMessage(fd, AnswerScsiRequest(*channel, *request), Steady::now() + std::chrono::seconds(2));
        ::close(fd);
        // The next client moves into slot i, so i is not raised.
        clients_.erase(clients_.begin() + static_cast<long>(i));
    }
}

// Drops pending clients unanswered and deletes the socket files; targets_ becomes null, which
// turns Refresh into a no-op until the next Open. A second call finds nothing to do.
void ScsiSocketServer::Close() {
    for (const auto& c : clients_) ::close(c.first);
    clients_.clear();
    for (const Listener& l : listeners_) {
        ::close(l.fd);
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(folder_) / SocketName(l.port), ec);
    }
    listeners_.clear();
    targets_ = nullptr;
}

}  // namespace platform::devices
