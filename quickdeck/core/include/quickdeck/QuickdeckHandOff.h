// Handing a measurement over to Veltrix: the hand-off file in the temporary folder, the open request to
// a running Veltrix, else Veltrix started from its App Paths entry with the file's path. RegistryKey and
// StartProgram serve Plindowatch too.
#pragma once

#include <functional>
#include <string>

#include "base/WString.h"
#include "platform/registry.h"

// One open key of the settings store; opening another closes the one held, as does destruction.
class RegistryKey {
public:
    bool Open(platform::registry::Root root, const WString& path);
    void Close() { key_.Close(); }
    bool IsOpen() const { return key_.IsOpen(); }
    // A text value of at most 259 characters; empty when it is missing or does not fit.
    WString QueryString(const WString& valueName) const;
    // A 32-bit value (its type not tested); 0 when it cannot be read.
    uint32_t QueryDword(const WString& valueName) const;
    // The name of the subkey at `index` (empty when there is none), opened for reading into *subkey.
    WString EnumSubkey(uint32_t index, RegistryKey* subkey) const;

private:
    platform::registry::Key key_;
};

// Starts exePath with argument as its one argument (none when empty), never through a shell; nothing
// when exePath is empty. Always 1.
int StartProgram(const WString& exePath, const WString& argument);

// How a hand-off ended. Every outcome but kOpened and kStarted is a failure the caller shows, keeping
// the data.
enum class HandOffResult {
    kOpened,       // a running Veltrix took the open request
    kStarted,      // Veltrix was started with the file
    kNotWritten,   // no file could be made or written (no request was sent)
    kRefused,      // Veltrix answered but refused the file
    kTimeout,      // Veltrix did not answer in time
    kNoVeltrix,    // no Veltrix runs and none is registered
    kStartFailed,  // the registered Veltrix did not start
};

struct HandOffOutcome {
    HandOffResult result = HandOffResult::kNotWritten;
    WString path;  // the file written (empty when none)
};

// The file of a hand-off: "_QDT_" and the time in seconds as eight hex digits in the temporary folder,
// made anew (never through a link, never over a file already there); a taken name gets "_<n>" behind
// the digits. Empty when no name could be made.
WString ReserveHandOffFile();

// The request that asks Veltrix to open a file, with its terminating NUL.
std::u16string MakeHandOffRequest(const WString& path);

// Writes the hand-off file through save (0 on success) and hands it to Veltrix.
HandOffOutcome HandOffToVeltrix(const std::function<int(const WString& path)>& save);
