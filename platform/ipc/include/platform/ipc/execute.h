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
    // Answers a request its handler left for later and ends its conversation; false for an unknown ticket.
    // A client that stopped waiting meanwhile hears nothing. Requests still unanswered when the server
    // goes end without an answer.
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

// Hands `command` (trailing NULs are dropped by the server) to the first live server of (service, topic).
ExecuteResult Execute(std::u16string_view service, std::u16string_view topic, std::u16string_view command,
                      uint32_t timeoutMs);

// The open command: `[open("<file>")]`, also without the closing "]"; blanks and NULs around it are
// allowed, the word "open" in any case. Returns the file name, untouched (it is a path, never a command
// line). Empty when the text is not exactly one open command or names no file.
std::optional<std::u16string> ParseOpenCommand(std::u16string_view command);
// The command a client sends to open `file`, in the form every server of the family accepts.
std::u16string MakeOpenCommand(std::u16string_view file);

}  // namespace platform::ipc
