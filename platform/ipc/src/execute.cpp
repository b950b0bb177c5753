/*
 * Lets one process send a command to another that serves a (service, topic) pair, and get back
 * whether it was accepted. The server side publishes a socket whose name carries a hash of the
 * pair, checks each request's names and passes the command to a handler, which answers at once or
 * later by ticket. The client side finds that socket, sends the request and waits on the same
 * connection; Execute does both steps under one time limit. The last two functions read and write
 * the "[open(...)]" command text.
 */
#include "platform/ipc/execute.h"

#include <unistd.h>

#include "internal.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/wire.h"

namespace platform::ipc {
namespace {

bool ValidName(std::u16string_view s) { return !s.empty() && s.size() <= kMaxNameChars; }

// Socket names of a (service, topic) pair: "dde-<16 hex digits>-<pid>-<n>". The digits are a hash of the
// folded names, which keeps socket paths short whatever the names; the server checks the names themselves.
std::string ServicePrefix(std::u16string_view service, std::u16string_view topic) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    // Both bytes of each unit go in, low byte first, so the hash does not depend on the machine's
    // byte order and every process finds the same name.
    auto mix = [&h](std::u16string_view s) {
        for (char16_t c : s) {
            h = (h ^ uint8_t(c)) * 0x100000001b3ull;
            h = (h ^ uint8_t(c >> 8)) * 0x100000001b3ull;
        }
    };
    mix(detail::Fold(service));
    // The separator keeps pairs apart that join to the same text, such as "ab" with "c" and "a"
    // with "bc".
    mix(u"\n");
    mix(detail::Fold(topic));
    static const char digits[] = "0123456789abcdef";
    std::string prefix = "dde-";
    // Starts at the top four bits and keeps leading zeros, so there are always 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4) prefix += digits[(h >> shift) & 15];
    return prefix + "-";
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\0'; }

// Only A to Z are folded, so the result does not depend on the locale.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Lives on the heap, so the server's address, which serverHandler captures, stays the same when
// the owning pointer moves.
struct ExecuteServer::Impl {
    detail::Server server;
    detail::Server::Handler serverHandler;
};

ExecuteServer::ExecuteServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExecuteServer::~ExecuteServer() = default;

// Wraps a yes-or-no handler as one that never answers later, so it has no use for the ticket.
std::unique_ptr<ExecuteServer> ExecuteServer::Open(std::u16string_view service, std::u16string_view topic,
                                                   Handler handler, std::string* error) {
    return Open(
        service, topic,
        [handler = std::move(handler)](std::u16string_view command, uint64_t) {
            return handler(command) ? ExecuteAnswer::Accept : ExecuteAnswer::Refuse;
        },
        error);
}

// Returns null with the reason in error when a name is invalid, the folder is unusable or the
// socket cannot be opened.
std::unique_ptr<ExecuteServer> ExecuteServer::Open(std::u16string_view service, std::u16string_view topic,
                                                   LaterHandler handler, std::string* error) {
    if (!ValidName(service) || !ValidName(topic)) {
        if (error) *error = "service or topic name empty or too long";
        return nullptr;
    }
    std::string folder = BusFolder(error);
    if (folder.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (!impl->server.Open(folder, detail::NewSocketName(ServicePrefix(service, topic)), error)) return nullptr;
    detail::Server* server = &impl->server;
    impl->serverHandler = [handler, server, service = detail::Fold(service), topic = detail::Fold(topic)](
                              const Frame& f, pid_t) -> std::optional<Frame> {
        // An empty result without a hold makes the server close the connection unanswered.
        if (f.kind != FrameKind::Execute) return std::nullopt;
        Frame reply;
        reply.kind = FrameKind::ExecuteReply;
        ExecuteRequest request;
        // The names are compared again because the socket name holds only their hash. A request
        // that fails here still gets an ExecuteReply, but the handler is not called.
        if (DecodeExecutePayload(f.payload, &request) && detail::Fold(request.service) == service &&
            detail::Fold(request.topic) == topic) {
            // The view ends with this call, so a handler that answers later must copy the command.
            // Trailing NULs are cut off before the handler sees it.
            std::u16string_view command = request.command;
            while (!command.empty() && command.back() == u'\0') command.remove_suffix(1);
            // Held before the handler runs, so that the ticket is already valid if the handler, or
            // something it calls, uses Answer before returning.
            const uint64_t ticket = server->HoldCurrent();
            const ExecuteAnswer answer = handler(command, ticket);
            if (answer == ExecuteAnswer::Later) return std::nullopt;
            // Answered at once: the connection is not held after all.
            server->Release(ticket);
            reply.wParam = answer == ExecuteAnswer::Accept ? 1 : 0;
        }
        return reply;
    };
    return std::unique_ptr<ExecuteServer>(new ExecuteServer(std::move(impl)));
}

// Finishes a request whose handler returned Later. False means the ticket is unknown or already
// used, or the client has stopped waiting.
bool ExecuteServer::Answer(uint64_t ticket, bool accepted) {
    Frame reply;
    reply.kind = FrameKind::ExecuteReply;
    reply.wParam = accepted ? 1 : 0;
    return impl_->server.Reply(ticket, reply);
}

int ExecuteServer::Fd() const { return impl_->server.Fd(); }
int ExecuteServer::Dispatch() { return impl_->server.Dispatch(impl_->serverHandler); }
int ExecuteServer::WaitAndDispatch(uint32_t timeoutMs) {
    return impl_->server.WaitAndDispatch(timeoutMs, impl_->serverHandler);
}

// Closing an unanswered conversation gives it up; the server learns of it when its Answer returns
// false.
ExecuteConversation::~ExecuteConversation() {
    if (fd_ >= 0) close(fd_);
}

ExecuteConversation::ExecuteConversation(ExecuteConversation&& other) noexcept
    : fd_(other.fd_), outcome_(other.outcome_) {
    // Leaves the source without a descriptor, so that only one object closes it.
    other.fd_ = -1;
}

ExecuteConversation& ExecuteConversation::operator=(ExecuteConversation&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        outcome_ = other.outcome_;
        other.fd_ = -1;
    }
    return *this;
}

// Fixes the result and ends the connection; from then on Wait returns this result at once.
void ExecuteConversation::Settle(ExecuteResult outcome) {
    outcome_ = outcome;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Comes back with either a result already set or an open connection and no result, which means
// that the answer is still due.
ExecuteConversation ExecuteConversation::Send(std::u16string_view service, std::u16string_view topic,
                                              std::u16string_view command, uint32_t sendMs) {
    ExecuteConversation conversation;
    // Stands for every early return below: an invalid name, no folder, or no server that takes the
    // connection.
    conversation.outcome_ = ExecuteResult::NoServer;
    if (!ValidName(service) || !ValidName(topic)) return conversation;
    std::vector<uint8_t> payload = EncodeExecutePayload(service, topic, command);
    // A command too large for a frame is refused here, without contacting a server.
    if (payload.size() > kMaxPayload) {
        conversation.outcome_ = ExecuteResult::Refused;
        return conversation;
    }
    std::string folder = BusFolder(nullptr);
    if (folder.empty()) return conversation;
    Frame frame;
    frame.kind = FrameKind::Execute;
    frame.payload = std::move(payload);
    const std::vector<uint8_t> bytes = EncodeFrame(frame);
    const detail::SteadyTime deadline = detail::DeadlineAfter(sendMs);
    // The first server that takes the connection holds the conversation, as with DDE.
    for (const std::string& name : detail::LiveSockets(folder, ServicePrefix(service, topic))) {
        std::string path = folder + "/" + name;
        bool stale = false;
        int fd = detail::Connect(path, &stale);
        if (fd < 0) {
            if (stale) unlink(path.c_str());
            continue;
        }
        conversation.fd_ = fd;
        // Only a request written whole is one the server can hold.
        if (detail::SendAll(fd, bytes, deadline))
            conversation.outcome_.reset();
        else
            conversation.Settle(ExecuteResult::Dropped);
        return conversation;
    }
    return conversation;
}

// Returns nullopt on a timeout and keeps the connection, so a later call can still collect the
// answer. Servers registered for this thread are served during the wait.
std::optional<ExecuteResult> ExecuteConversation::Wait(uint32_t waitMs) {
    if (outcome_ || fd_ < 0) return outcome_;
    bool timedOut = false;
    if (auto reply = detail::ReceiveReply(fd_, FrameKind::ExecuteReply, detail::DeadlineAfter(waitMs), &timedOut))
        Settle(reply->wParam == 1 ? ExecuteResult::Accepted : ExecuteResult::Refused);
    else if (!timedOut)
        Settle(ExecuteResult::Dropped);  // the server ended the conversation without an answer
    return outcome_;
}

// Sending and waiting share one limit: if sending takes 300 of 1000 ms, about 700 remain for the
// answer. On Timeout the conversation is closed on return, so a late answer is lost.
ExecuteResult Execute(std::u16string_view service, std::u16string_view topic, std::u16string_view command,
                      uint32_t timeoutMs) {
    const detail::SteadyTime deadline = detail::DeadlineAfter(timeoutMs);
    ExecuteConversation conversation = ExecuteConversation::Send(service, topic, command, timeoutMs);
    return conversation.Wait(uint32_t(detail::MillisLeft(deadline))).value_or(ExecuteResult::Timeout);
}

// Takes the file name out of an open command: "[open(\"/tmp/a.txt\")]" gives "/tmp/a.txt". Blanks
// around the command and the case of "open" do not matter; anything else that deviates gives
// nullopt, as does an empty name.
std::optional<std::u16string> ParseOpenCommand(std::u16string_view command) {
    while (!command.empty() && IsBlank(command.front())) command.remove_prefix(1);
    while (!command.empty() && IsBlank(command.back())) command.remove_suffix(1);
    constexpr std::u16string_view head = u"[open(\"";
    if (command.size() < head.size() || !EqualsIgnoringAsciiCase(command.substr(0, head.size()), head))
        return std::nullopt;
    command.remove_prefix(head.size());
    // The name ends at the first quote followed by ")"; after that only the optional "]" may follow.
    size_t end = command.find(u"\")");
    // A name that itself contains a quote and ")" is cut there, and the text left over then fails
    // the check on rest.
    if (end == std::u16string_view::npos || end == 0) return std::nullopt;
    std::u16string_view rest = command.substr(end + 2);
    if (!rest.empty() && rest != u"]") return std::nullopt;
    std::u16string_view file = command.substr(0, end);
    for (char16_t c : file)
        if (c < 0x20) return std::nullopt;  // no NULs or line breaks inside a path handed on
    return std::u16string(file);
}

// Adds the name without escaping, so ParseOpenCommand returns it only if it is not empty and has
// no control characters and no quote followed by ")".
std::u16string MakeOpenCommand(std::u16string_view file) { return u"[open(\"" + std::u16string(file) + u"\")]"; }

}  // namespace platform::ipc
