// The USB link's socket back end: the client channel and the device server.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/context.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/devices/usb_link_wire.h"
#include "platform/ipc/socket.h"
#include "serial_internal.h"

namespace platform::devices {

namespace {

namespace wire = usbwire;
using Steady = std::chrono::steady_clock;

// How long a client waits for a server's answer. A server answers at once or, for a stream read without
// data, after its own hold; a device silent for longer (a hung box, a stopped peer) is taken as gone.
constexpr int kReplyLimitMs = kUsbLinkReplyLimitMs;
static_assert(kReplyLimitMs > UsbLinkServer::kDriverTimeoutMs);

int MillisLeft(Steady::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

using platform::ipc::SendMessage;
using Rx = platform::ipc::Received;

Rx ReceiveNow(int fd, std::vector<uint8_t>* out) { return platform::ipc::ReceiveMessage(fd, out, wire::kMaxFrame); }

// Waits for one message until the deadline (-1: none). Closed also when the socket was shut down.
Rx Receive(int fd, std::vector<uint8_t>* out, int timeoutMs) {
    auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Rx r = ReceiveNow(fd, out);
        if (r != Rx::Nothing) return r;
        pollfd p{fd, POLLIN, 0};
        int left = timeoutMs < 0 ? -1 : MillisLeft(deadline);
        if (timeoutMs >= 0 && left == 0) return Rx::Nothing;
        int n = ::poll(&p, 1, left);
        if (n < 0 && errno != EINTR) return Rx::Closed;
    }
}

// Device sockets whose server let a call pass the reply limit, by the socket file's identity: such a
// device counts as unplugged for every handle of the process (new handles too, so that the next scan
// finds it gone instead of waiting again) until its socket is made anew.
struct SocketIdentity {
    dev_t device;
    ino_t inode;
    int64_t changed;
    auto operator<=>(const SocketIdentity&) const = default;
};
// Kept in the process context, so that each test starts with no device taken as silent.
struct SilentSockets {
    std::mutex mutex;
    std::set<SocketIdentity> identities;
};
SilentSockets& Silent() {
    static const char key = 0;
    return platform::ContextState<SilentSockets>(&key);
}

bool Identify(const std::string& path, SocketIdentity* id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *id = {st.st_dev, st.st_ino, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

void MarkSilent(const std::string& path) {
    SocketIdentity id{};
    if (!Identify(path, &id)) return;
    SilentSockets& silent = Silent();
    std::lock_guard lock(silent.mutex);
    silent.identities.insert(id);
}

bool IsSilent(const std::string& path) {
    SocketIdentity id{};
    if (!Identify(path, &id)) return false;
    SilentSockets& silent = Silent();
    std::lock_guard lock(silent.mutex);
    return silent.identities.count(id) != 0;
}

std::atomic<uint64_t> g_deviceConnections{0};
int ConnectToDevice(const std::string& path) {
    bool stale = false;
    const int fd = platform::ipc::ConnectSocket(path, &stale);
    if (fd >= 0) ++g_deviceConnections;
    return fd;
}

constexpr std::string_view kDeviceSocketPrefix = "zvusb-";
std::string DeviceSocketName(int index) { return std::string(kDeviceSocketPrefix) + std::to_string(index); }

// One open device on the client side: a pool of connections to its socket, one per concurrent call. The
// handle belongs to the device it was opened on: a device plugged in again at its index makes its socket
// anew, and this handle never reaches it (as a real handle to a pulled device stays dead).
class SocketChannel final : public UsbLinkChannel {
public:
    SocketChannel(std::string path, int firstFd, SocketIdentity device) : path_(std::move(path)), device_(device) {
        idle_.push_back(firstFd);
        detail::AttachAnswerHold(path_);
    }
    ~SocketChannel() override {
        for (int fd : idle_) ::close(fd);
        detail::ReleaseAnswerHold(path_);
    }

    bool WaitWhileAnswerOwed(uint32_t* heldMs) override {
        *heldMs = 0;
        return detail::WaitWhileAnswerOwed(path_, heldMs);
    }

    uint32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                       uint32_t* returned) override {
        *returned = 0;
        int fd = Take();
        if (fd == -2) return kUsbErrorOperationAborted;
        if (fd < 0) return kUsbErrorDeviceNotConnected;
        wire::Request request;
        request.code = code;
        request.input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
        request.outLength = outLength;
        if (UsbIoctlSendsOutput(code))
            request.output.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outLength);
        std::vector<uint8_t> bytes;
        uint32_t result = kUsbErrorDeviceNotConnected;
        bool reusable = false;
        if (SendMessage(fd, wire::EncodeRequest(request), Steady::now() + std::chrono::milliseconds(kReplyLimitMs))) {
            Rx rx = Receive(fd, &bytes, kReplyLimitMs);
            wire::Reply reply;
            if (rx == Rx::Nothing) {
                Silent();  // result stays "not connected"
            } else if (rx == Rx::Message &&
                       wire::DecodeReply(bytes, code, outLength, &reply) == wire::WireError::None) {
                if (!reply.data.empty()) std::memcpy(out, reply.data.data(), reply.data.size());
                *returned = reply.status == 0 ? reply.returned : 0;
                result = reply.status;
                reusable = true;
            } else if (rx == Rx::Message || rx == Rx::Oversize) {
                result = kUsbErrorGenFailure;  // a malformed answer: this connection is not trusted again
            }
        }
        if (!Give(fd, reusable)) return kUsbErrorOperationAborted;
        return result;
    }

    // The device let a call pass its time: every pending call ends and later ones fail at once.
    void Silent() {
        MarkSilent(path_);
        std::lock_guard lock(mutex_);
        silent_ = true;
        for (int fd : busy_) ::shutdown(fd, SHUT_RDWR);
        for (int fd : idle_) ::close(fd);
        idle_.clear();
    }

    void Cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        for (int fd : busy_) ::shutdown(fd, SHUT_RDWR);  // wakes the waiting call; it closes the socket
        for (int fd : idle_) ::close(fd);
        idle_.clear();
    }

private:
    // A connection for one call: -2 when cancelled, -1 when the device is gone.
    int Take() {
        std::unique_lock lock(mutex_);
        if (cancelled_) return -2;
        if (silent_) return -1;
        int fd = -1;
        if (!idle_.empty()) {
            fd = idle_.back();
            idle_.pop_back();
        } else {
            lock.unlock();
            SocketIdentity now{};
            if (!Identify(path_, &now) || now != device_) return -1;
            fd = ConnectToDevice(path_);
            if (fd < 0) return -1;
            lock.lock();
            if (cancelled_) {
                ::close(fd);
                return -2;
            }
        }
        busy_.insert(fd);
        return fd;
    }
    // Returns a connection after its call; false when the handle was closed meanwhile.
    bool Give(int fd, bool reusable) {
        std::lock_guard lock(mutex_);
        busy_.erase(fd);
        if (cancelled_ || silent_ || !reusable) {
            ::close(fd);
            return !cancelled_;
        }
        idle_.push_back(fd);
        return true;
    }

    std::string path_;
    SocketIdentity device_;
    std::mutex mutex_;
    std::vector<int> idle_;
    std::set<int> busy_;
    bool cancelled_ = false;
    bool silent_ = false;
};

class SocketBackend final : public UsbLinkBackend {
public:
    uint32_t Open(int index, std::shared_ptr<UsbLinkChannel>* out) override {
        const char* folder = std::getenv(kUsbLinkDirVariable);
        if (!folder || !*folder || index < 0 || index >= kUsbLinkDeviceCount) return kUsbErrorFileNotFound;
        // Only a folder of this user that no one else may enter names devices.
        struct stat st {};
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022))
            return kUsbErrorFileNotFound;
        std::string path = std::string(folder) + "/" + DeviceSocketName(index);
        if (IsSilent(path)) return kUsbErrorFileNotFound;
        SocketIdentity device{};
        if (!Identify(path, &device)) return kUsbErrorFileNotFound;
        int fd = ConnectToDevice(path);
        if (fd < 0) return kUsbErrorFileNotFound;
        // A socket made anew between the look and the connection is another device: opened again later.
        SocketIdentity connected{};
        if (!Identify(path, &connected) || connected != device) {
            ::close(fd);
            return kUsbErrorFileNotFound;
        }
        *out = std::make_shared<SocketChannel>(path, fd, device);
        return 0;
    }
};

}  // namespace

uint64_t UsbLinkDeviceConnections() { return g_deviceConnections.load(); }

UsbLinkBackend& UsbLinkSocketBackend() {
    static SocketBackend backend;
    return backend;
}

// The server.

struct UsbLinkServer::Device {
    int index = 0;
    int listen = -1;
    std::shared_ptr<UsbDeviceModel> model;
};

struct UsbLinkServer::Conn {
    int fd = -1;
    int index = -1;  // device index, or -1 for the control socket
    std::shared_ptr<UsbDeviceModel> model;
    bool held = false;     // a stream read waits for data
    bool handing = false;  // a stream read's data went out; the caller takes it before its next call
    Steady::time_point heldSince;
    wire::Request request;
};

UsbLinkServer::UsbLinkServer() = default;

UsbLinkServer::~UsbLinkServer() {
    for (auto& c : conns_)
        if (c->fd >= 0) ::close(c->fd);
    for (auto& d : devices_) {
        ::close(d->listen);
        ::unlink((folder_ + "/" + DeviceSocketName(d->index)).c_str());
        detail::ReleaseAnswerHold(folder_ + "/" + DeviceSocketName(d->index));
    }
    if (control_ >= 0) {
        ::close(control_);
        ::unlink((folder_ + "/" + controlName_).c_str());
    }
}

bool UsbLinkServer::Open(const std::string& folder, std::string* error, std::string_view controlName) {
    if (controlName.empty() || controlName.find('/') != std::string_view::npos ||
        controlName.starts_with(kDeviceSocketPrefix)) {
        if (error) *error = "a control socket needs a plain name of its own";
        return false;
    }
    if (!platform::ipc::MakePrivateSocketFolder(folder, error)) return false;
    // Another server's control socket of that name would be replaced: refuse instead.
    bool stale = false;
    if (int fd = platform::ipc::ConnectSocket(folder + "/" + std::string(controlName), &stale); fd >= 0) {
        ::close(fd);
        if (error) *error = "another device server listens on " + std::string(controlName);
        return false;
    }
    folder_ = folder;
    controlName_ = std::string(controlName);
    control_ = platform::ipc::ListenSocket(folder_, controlName_, error);
    return control_ >= 0;
}

bool UsbLinkServer::Plug(int index, std::shared_ptr<UsbDeviceModel> model, std::string* error) {
    if (index < 0 || index >= kUsbLinkDeviceCount || !model) {
        if (error) *error = "device index must be 0 to 8";
        return false;
    }
    // An index another server of the folder serves stays its own.
    if (!IsPlugged(index)) {
        bool stale = false;
        if (int other = platform::ipc::ConnectSocket(folder_ + "/" + DeviceSocketName(index), &stale); other >= 0) {
            ::close(other);
            if (error) *error = "device index " + std::to_string(index) + " is served by another server";
            return false;
        }
    }
    Unplug(index);
    int fd = platform::ipc::ListenSocket(folder_, DeviceSocketName(index), error);
    if (fd < 0) return false;
    auto d = std::make_unique<Device>();
    d->index = index;
    d->listen = fd;
    d->model = std::move(model);
    devices_.push_back(std::move(d));
    detail::CreateAnswerHold(folder_ + "/" + DeviceSocketName(index));
    return true;
}

// Whether the device at `index` owes an answer: its model says so, or a caller has yet to take a stream
// read's data (it does before its next call on that connection). Published before every reply.
void UsbLinkServer::PublishOwed(int index) {
    for (auto& d : devices_) {
        if (d->index != index) continue;
        bool owed = d->model->OwesAnswer();
        for (auto& c : conns_) owed = owed || (c->index == index && c->fd >= 0 && c->handing);
        detail::SetAnswerOwed(folder_ + "/" + DeviceSocketName(index), owed);
    }
}

void UsbLinkServer::Unplug(int index) {
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i]->index != index) continue;
        ::unlink((folder_ + "/" + DeviceSocketName(index)).c_str());
        ::close(devices_[i]->listen);
        devices_.erase(devices_.begin() + ptrdiff_t(i));
        detail::ReleaseAnswerHold(folder_ + "/" + DeviceSocketName(index));
        break;
    }
    for (auto& c : conns_)
        if (c->index == index && c->fd >= 0) CloseConn(*c);
}

bool UsbLinkServer::IsPlugged(int index) const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d->index == index; });
}

int UsbLinkServer::OpenConnections(int index) const {
    return int(
        std::count_if(conns_.begin(), conns_.end(), [&](const auto& c) { return c->index == index && c->fd >= 0; }));
}

void UsbLinkServer::Accept(int listenFd, int index) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Only this user's programs, and not without bound: a peer that opens and never closes is refused.
        if (!platform::ipc::PeerIsThisUser(fd, nullptr) || conns_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->index = index;
        for (auto& d : devices_)
            if (d->index == index) c->model = d->model;
        conns_.push_back(std::move(c));
    }
}

void UsbLinkServer::CloseConn(Conn& c) {
    ::close(c.fd);
    c.fd = -1;
}

// Answers a device request unless the model holds it (a stream read without data yet).
bool UsbLinkServer::TryAnswer(Conn& c) {
    std::vector<uint8_t> out = c.request.output;
    out.resize(c.request.outLength);
    uint32_t returned = 0;
    uint32_t status = c.model->Control(c.request.code, c.request.input, out, &returned);
    if (status == kUsbErrorSemTimeout) {
        if (!c.held) c.heldSince = Steady::now();
        c.held = true;
        if (Steady::now() - c.heldSince < std::chrono::milliseconds(kDriverTimeoutMs)) return false;
        status = 0;  // the driver's own time-out: the read ends with no data
        returned = 0;
    }
    c.held = false;
    wire::Reply reply;
    reply.code = c.request.code;
    reply.status = status;
    if (status == 0) {
        reply.returned = std::min<uint32_t>(returned, c.request.outLength);
        reply.data.assign(out.begin(), out.begin() + reply.returned);
    }
    c.handing = c.request.code == kIoctlReadStream && reply.returned > 0;
    PublishOwed(c.index);
    if (!SendMessage(c.fd, wire::EncodeReply(reply), Steady::now() + std::chrono::milliseconds(1000))) CloseConn(c);
    return true;
}

void UsbLinkServer::ServeConn(Conn& c, const ControlHandler& control) {
    std::vector<uint8_t> bytes;
    Rx rx = ReceiveNow(c.fd, &bytes);
    if (rx == Rx::Nothing) return;
    if (rx != Rx::Message) return CloseConn(c);
    if (c.index < 0) {
        wire::Control command;
        if (wire::DecodeControl(bytes, &command) != wire::WireError::None || command.answer) return CloseConn(c);
        bool ok = true;
        wire::Control answer;
        answer.answer = true;
        answer.text = control ? control(command.text, &ok) : std::string("no control handler");
        if (!control) ok = false;
        answer.status = ok ? 0 : 1;
        if (answer.text.size() > wire::kMaxText) answer.text.resize(wire::kMaxText);
        answer.text.erase(std::remove(answer.text.begin(), answer.text.end(), '\0'), answer.text.end());
        SendMessage(c.fd, wire::EncodeControl(answer), Steady::now() + std::chrono::milliseconds(1000));
        return;
    }
    // One call at a time per connection: a second request while one is held breaks the protocol.
    if (c.held || wire::DecodeRequest(bytes, &c.request) != wire::WireError::None) return CloseConn(c);
    c.handing = false;  // the caller has taken what this connection handed it last
    TryAnswer(c);
}

void UsbLinkServer::RunOnce(int timeoutMs, const ControlHandler& control, const std::vector<int>& alsoWatch) {
    RunOnceUs(int64_t(timeoutMs) * 1000, control, alsoWatch);
}

void UsbLinkServer::RunOnceUs(int64_t timeoutUs, const ControlHandler& control, const std::vector<int>& alsoWatch) {
    // What the models did between two turns (time passed: a box answered, a line drained) is published
    // before anything is answered, a control command's reply too.
    for (auto& d : devices_) PublishOwed(d->index);
    std::vector<pollfd> fds;
    fds.push_back({control_, POLLIN, 0});
    for (auto& d : devices_) fds.push_back({d->listen, POLLIN, 0});
    size_t firstConn = fds.size();
    for (auto& c : conns_) fds.push_back({c->fd, short(c->held ? 0 : POLLIN), 0});
    size_t extra = fds.size();
    for (int fd : alsoWatch) fds.push_back({fd, POLLIN, 0});
    timespec wait{};
    if (timeoutUs > 0) {
        wait.tv_sec = time_t(timeoutUs / 1000000);
        wait.tv_nsec = long(timeoutUs % 1000000) * 1000;
    }
    int n = ::ppoll(fds.data(), fds.size(), timeoutUs < 0 ? nullptr : &wait, nullptr);
    fds.resize(extra);
    if (n > 0) {
        std::vector<std::pair<int, int>> listeners;  // (socket, device index) that have callers waiting
        if (fds[0].revents & POLLIN) listeners.push_back({control_, -1});
        for (size_t i = 1; i < firstConn; ++i)
            if (fds[i].revents & POLLIN) listeners.push_back({devices_[i - 1]->listen, devices_[i - 1]->index});
        std::vector<std::pair<Conn*, short>> ready;
        for (size_t i = firstConn; i < fds.size(); ++i)
            if (fds[i].revents) ready.push_back({conns_[i - firstConn].get(), fds[i].revents});
        // Connections are only closed here (fd -1), never removed, so the pointers stay valid even when a
        // control command unplugs a device.
        for (auto [c, events] : ready) {
            if (c->fd < 0) continue;
            if (c->held) {
                if (events & (POLLHUP | POLLERR)) CloseConn(*c);
                continue;
            }
            ServeConn(*c, control);
        }
        for (const auto& l : listeners) {
            const int fd = l.first, index = l.second;
            bool current = index < 0 || std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
                               return d->index == index && d->listen == fd;
                           });
            if (current) Accept(fd, index);
        }
    }
    for (auto& c : conns_)
        if (c->fd >= 0 && c->held) TryAnswer(*c);
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](const auto& c) { return c->fd < 0; }), conns_.end());
    // What the models did since (time passed, a line drained) and connections that closed.
    for (auto& d : devices_) PublishOwed(d->index);
}

bool UsbLinkServer::SendControl(const std::string& folder, std::string_view command, std::string* answer,
                                uint32_t timeoutMs, std::string_view controlName) {
    bool stale = false;
    int fd = platform::ipc::ConnectSocket(folder + "/" + std::string(controlName), &stale);
    if (fd < 0) {
        if (answer) *answer = "no device server in " + folder;
        return false;
    }
    wire::Control c;
    c.text.assign(command);
    std::vector<uint8_t> bytes;
    bool sent = c.text.size() <= wire::kMaxText &&
                SendMessage(fd, wire::EncodeControl(c), Steady::now() + std::chrono::milliseconds(timeoutMs));
    Rx rx = sent ? Receive(fd, &bytes, int(timeoutMs)) : Rx::Closed;
    ::close(fd);
    wire::Control reply;
    if (rx != Rx::Message || wire::DecodeControl(bytes, &reply) != wire::WireError::None || !reply.answer) {
        if (answer) *answer = "no answer from the device server";
        return false;
    }
    if (answer) *answer = reply.text;
    return reply.status == 0;
}

bool UsbLinkServer::WaitForServer(const std::string& folder, uint32_t timeoutMs, std::string_view controlName) {
    std::string path = folder + "/" + std::string(controlName);
    auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return false;
    // The control socket is renamed into place once it listens; the folder itself may not exist yet, so
    // until it can be watched the wait looks again every few milliseconds.
    bool watching = false;
    bool found = false;
    for (;;) {
        if (!watching) watching = ::inotify_add_watch(in, folder.c_str(), IN_MOVED_TO | IN_CREATE) >= 0;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            found = true;
            break;
        }
        int left = MillisLeft(deadline);
        if (left == 0) break;
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, watching ? left : std::min(left, 5)) > 0) {
            char buf[4096];
            while (::read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    ::close(in);
    return found;
}

}  // namespace platform::devices
