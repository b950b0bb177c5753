// The DDE-style execute service: a program offers a (service, topic) pair, both compared without regard
// to case; a client hands it a command text and learns whether it was accepted.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ipc {

// How a server answers a command: at once (accepted or refused), or later through Answer, when the program
// is free to carry it out (the client keeps waiting, up to its own time-out).
enum class ExecuteAnswer { Accept, Refuse, Later };

class ExecuteServer {
public:
    // True accepts the command (the client gets an acknowledgement), false refuses it.
    using Handler = std::function<bool(std::u16string_view command)>;
    // The same, with the choice of answering later: `ticket` names the request for Answer.
    using LaterHandler = std::function<ExecuteAnswer(std::u16string_view command, uint64_t ticket)>;

    static std::unique_ptr<ExecuteServer> Open(std::u16string_view service, std::u16string_view topic, Handler handler,
                                               std::string* error = nullptr);
    static std::unique_ptr<ExecuteServer> Open(std::u16string_view service, std::u16string_view topic,
                                               LaterHandler handler, std::string* error = nullptr);
    // Answers a request its handler left for later and ends its conversation; false for an unknown ticket
    // and when the answer reached nobody (the client stopped waiting meanwhile). Requests still unanswered
    // when the server goes end without an answer.
    bool Answer(uint64_t ticket, bool accepted);
    ~ExecuteServer();
    ExecuteServer(const ExecuteServer&) = delete;
    ExecuteServer& operator=(const ExecuteServer&) = delete;

    int Fd() const;
    int Dispatch();
    int WaitAndDispatch(uint32_t timeoutMs);

    struct Impl;

private:
    explicit ExecuteServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

enum class ExecuteResult {
    Accepted,  // the server took the command
    Refused,   // the server answered but refused it
    NoServer,  // no server offers that service and topic (no conversation)
    Timeout,   // a server took the whole request but did not answer in time (it may still act on it)
    Dropped,   // a server took the connection but not the whole request, or ended it without an answer
};

// A command whose answer is awaited beside the caller's own loop: sent at once, its conversation stays open
// until the server answers (a server may hold a request while it is busy and answer it much later) or the
// caller gives it up (destroys it; a later answer then reaches nobody). Move-only.
class ExecuteConversation {
public:
    ExecuteConversation() = default;
    ~ExecuteConversation();
    ExecuteConversation(ExecuteConversation&& other) noexcept;
    ExecuteConversation& operator=(ExecuteConversation&& other) noexcept;
    ExecuteConversation(const ExecuteConversation&) = delete;
    ExecuteConversation& operator=(const ExecuteConversation&) = delete;

    // Hands `command` (trailing NULs are dropped by the server) to the first live server of (service,
    // topic); connecting and sending take at most sendMs.
    static ExecuteConversation Send(std::u16string_view service, std::u16string_view topic, std::u16string_view command,
                                    uint32_t sendMs);
    // Waits up to waitMs for the answer (0 only looks). The outcome once it is known (Accepted, Refused,
    // NoServer or Dropped, kept from then on); empty while the server holds the request unanswered.
    std::optional<ExecuteResult> Wait(uint32_t waitMs);
    // The outcome known at the last look; empty while the request waits for its answer.
    const std::optional<ExecuteResult>& Outcome() const { return outcome_; }

private:
    void Settle(ExecuteResult outcome);
    int fd_ = -1;
    std::optional<ExecuteResult> outcome_;
};

// Hands `command` to the first live server of (service, topic) and waits up to timeoutMs in all for the
// answer (Timeout: the server holds the request unanswered, and the conversation is given up).
ExecuteResult Execute(std::u16string_view service, std::u16string_view topic, std::u16string_view command,
                      uint32_t timeoutMs);

// The open command: `[open("<file>")]`, also without the closing "]"; blanks and NULs around it are
// allowed, the word "open" in any case. Returns the file name, untouched (it is a path, never a command
// line). Empty when the text is not exactly one open command or names no file.
std::optional<std::u16string> ParseOpenCommand(std::u16string_view command);
// The command a client sends to open `file`, in the form every server of the family accepts.
std::u16string MakeOpenCommand(std::u16string_view file);

}  // namespace platform::ipc
