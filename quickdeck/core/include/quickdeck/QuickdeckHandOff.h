// Handing a measurement over to Veltrix: the hand-off file in the temporary folder, the open request to
// a running Veltrix, else Veltrix started from its App Paths entry with the file's path. RegistryKey and
// StartProgram serve Plindowatch too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/WString.h"
#include "platform/ipc/execute.h"
#include "platform/registry.h"

// One open key of the settings store; opening another closes the one held, as does destruction.
class RegistryKey {
public:
    bool Open(platform::registry::Root root, const WString& path);
    void Close() { key_.Close(); }
    bool IsOpen() const { return key_.IsOpen(); }
    // A text value, whole (a program's or a folder's path of any length); empty when it is missing.
    WString QueryString(const WString& valueName) const;
    // A 32-bit value (its type not tested); 0 when it cannot be read.
    uint32_t QueryDword(const WString& valueName) const;
    // The name of the subkey at `index` (empty when there is none), opened for reading into *subkey.
    WString EnumSubkey(uint32_t index, RegistryKey* subkey) const;

private:
    platform::registry::Key key_;
};

// The family's one way to start a program: exePath with argument as its one argument (none when empty),
// never through a shell. 1 when it started; 0 when exePath is empty or the program could not start.
int StartProgram(const WString& exePath, const WString& argument);

// How a hand-off ended. kOpened, kStarted and kDelivered leave the file to Veltrix, which deletes it once
// its content is imported; every other outcome deletes the file again (the data stay with the caller,
// which shows the failure). A request Veltrix held and then refused, or ended without answering, is its
// sender's again: the sender deletes the file (Veltrix does when its answer reaches nobody).
enum class HandOffResult {
    kOpened,       // a running Veltrix took the open request
    kStarted,      // Veltrix was started with the file
    kDelivered,    // a running Veltrix holds the request but has not answered yet (it is busy, e.g. asking a
                   // question): it opens the file once it answers, so this is no failure; Follow hears how
    kNotWritten,   // no file could be made or written (no request was sent)
    kRefused,      // Veltrix answered but refused the file
    kDropped,      // a Veltrix took the connection but not the request, or ended before answering
    kNoVeltrix,    // no Veltrix runs and none is registered
    kStartFailed,  // the registered Veltrix did not start
};

// A hand-off's outcome, and while a busy Veltrix holds the request, the conversation its answer comes on.
// Move-only; given up (destroyed) while Veltrix holds the request, the request stays with Veltrix.
struct HandOffOutcome {
    HandOffResult result = HandOffResult::kNotWritten;
    WString path;  // the file written and left to Veltrix; empty when none is left
    platform::ipc::ExecuteConversation request;

    // Looks, without waiting, whether Veltrix has answered the request it holds (kDelivered): the result
    // becomes kOpened once it took the file, kRefused or kDropped when it did not (the file is deleted
    // and the path emptied then: the data stay with the caller). Answers the result.
    HandOffResult Follow();
};

// How long a running Veltrix has to answer the open request.
inline constexpr uint32_t kHandOffAnswerMs = 5000;

// The file of a hand-off: "_QDT_" and the time in seconds as eight hex digits in the temporary folder,
// made anew (never through a link, never over a file already there) and readable by the user alone (the
// folder is shared); a taken name gets "_<n>" behind the digits. Empty when no name could be made.
WString ReserveHandOffFile();

// The request that asks Veltrix to open a file, with its terminating NUL.
std::u16string MakeHandOffRequest(const WString& path);

// Writes the hand-off file through save (0 on success) and hands it to Veltrix, waiting answerMs for a
// running Veltrix's answer.
HandOffOutcome HandOffToVeltrix(const std::function<int(const WString& path)>& save,
                                uint32_t answerMs = kHandOffAnswerMs);
