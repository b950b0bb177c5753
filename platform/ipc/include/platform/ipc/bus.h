// The family bus: registered messages posted, broadcast and sent between the programs of one user.
//
// Each participating window opens an Endpoint: a listening Unix-domain socket in the bus folder
// (<runtime folder>/vx-bus, mode 0700). Peers are found by listing that folder; sockets left behind by
// dead processes are removed on the way. Every connection is checked for the same user (SO_PEERCRED) and
// every message for size and form (wire.h) before a handler sees it.
//
// The bus knows nothing of windows: the GUI layer watches Endpoint::Fd() in its event loop and calls
// Dispatch() when it is readable; Dispatch() runs the handler for each message that has arrived.
// An endpoint belongs to the thread that opened it. While that thread waits in Send, SendToAll or
// Execute, messages *sent* to its endpoints are still answered (posts wait for the next Dispatch, in
// order), so two programs that send to each other at the same moment do not wait each other out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/wire.h"

namespace platform::ipc {

// RegisterWindowMessage: the same name (compared without regard to case) gives the same id in every
// process of the user, an id in 0xC000..0xFFFF. The ids are kept in a registry file in the bus folder
// ("messages", one name a line in UTF-8, id = 0xC000 + line number), so they are stable for as long as the
// runtime folder lives and never collide. 0 when the name is empty, longer than kMaxNameChars, holds a
// line break or NUL, or the bus folder cannot be used.
uint32_t RegisterMessage(std::u16string_view name);

// The messages of the family.
inline constexpr char16_t kVeltrixStatusMessage[] = u"ZarvoVeltrixStatus";
inline constexpr char16_t kSetForegroundMessage[] = u"ZarvoSetForeground";
inline constexpr char16_t kQueryAppIdMessage[] = u"QueryZarvoAppID";
inline constexpr char16_t kOpenDocMessage[] = u"ZarvoOpenDoc";
inline constexpr char16_t kKillAppMessage[] = u"ZarvoKillApp";

// One endpoint of the bus (the stand-in for a top-level window handle).
struct PeerId {
    std::string name;  // socket name in the bus folder, "ep-<pid>-<n>"
    int pid = 0;
    bool operator==(const PeerId&) const = default;
};

struct Message {
    uint32_t id = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::vector<uint8_t> payload;  // at most kMaxPayload bytes (e.g. a document path for ZarvoOpenDoc)
    int senderPid = 0;             // from the connection's credentials, not from the message
    bool wantsReply = false;       // sent (the handler's result goes back) rather than posted
};

class Endpoint {
public:
    // The handler's result is the reply to a sent message (ignored for posted ones).
    using Handler = std::function<int64_t(const Message&)>;

    // Opens an endpoint in the bus folder. Empty (with *error) when the folder or socket cannot be made.
    static std::unique_ptr<Endpoint> Open(Handler handler, std::string* error = nullptr);
    ~Endpoint();  // removes the socket; may run inside this endpoint's own handler
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const PeerId& Id() const;
    // Readable (poll/epoll/QSocketNotifier) whenever Dispatch() has work.
    int Fd() const;
    // Handles every message that has arrived; never blocks. Returns the number of messages handled.
    int Dispatch();
    // Waits up to timeoutMs for work, then dispatches. Returns the number of messages handled.
    int WaitAndDispatch(uint32_t timeoutMs);

    struct Impl;

private:
    explicit Endpoint(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The live endpoints of the user's bus, in name order. Sockets of processes that have gone are removed.
std::vector<PeerId> ListPeers();

// Posts a message (no reply). False when the peer is gone, not of this user or cannot take it now.
bool Post(const PeerId& to, uint32_t message, uint64_t wParam, int64_t lParam,
          const std::vector<uint8_t>& payload = {});
// Posts to every endpoint of the bus (HWND_BROADCAST), this process's own included. Returns how many took it.
int Broadcast(uint32_t message, uint64_t wParam, int64_t lParam, const std::vector<uint8_t>& payload = {});

// Sends a message and waits for the handler's result, for at most timeoutMs (SendMessageTimeout with
// abort-if-hung semantics). Empty when the peer is gone or did not answer in time. A message to an
// endpoint of this process calls its handler directly on the calling thread, without a time-out.
std::optional<int64_t> Send(const PeerId& to, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                            const std::vector<uint8_t>& payload = {});

struct Reply {
    PeerId peer;
    int64_t result = 0;
};
// Sends to every endpoint of the bus at once and collects the answers that arrive within timeoutMs in all;
// peers that do not answer in time are left out. Replies come in ListPeers() order.
std::vector<Reply> SendToAll(uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                             const std::vector<uint8_t>& payload = {});

// The bus folder (created 0700 when missing); empty with *error when it cannot be used safely.
std::string BusFolder(std::string* error = nullptr);

}  // namespace platform::ipc
