// The program ostro-unit: the whole firmware headless in real time, in the unit's role (its board model
// answers the device commands), served as vendor 0x0945 product 0x0006 by a link server at one index of
// the link folder while it runs. Its control socket has a name of its own, so a device simulator can
// serve the same folder beside it. Control commands: "status" (answered once the unit serves), "quit".
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ostro {

struct UnitOptions {
    std::string folder;                // the link folder (ZARVO_USBLINK_DIR)
    int index = 0;                     // 0..8
    std::filesystem::path dataFolder;  // the unit's archive and information memory (empty: DefaultUnitDataFolder)
    std::filesystem::path scenario;    // what is plugged into SIE 2 (none: nothing)
    bool help = false;                 // --help: the usage is printed, nothing runs
};

// The program's usage text (--help).
const char* UnitUsage();

// The control socket's name for a unit at `index`.
std::string UnitControlName(int index);

// The user's own folder for a unit's files when --data is not given: $XDG_DATA_HOME (else
// ~/.local/share) + "/zarvo/ostro-unit-<index>", made private on first use. Empty without a home.
std::filesystem::path DefaultUnitDataFolder(int index);

// Runs the unit until `stop` is set or "quit" comes; the exit code (0, or 1 with *error set). A failure
// the firmware reports while the unit ends (its disks' archive not saved: a folder or a dangling link at
// its name, a full disk) makes the code 1 with *error naming the file; one reported before goes to stderr.
int RunUnit(const UnitOptions& options, std::atomic<bool>& stop, std::string* error);

// Ends a firmware that did not end within graceMs of being told to (a popup's own loop took the power-down),
// on the firmware's thread: the disks are saved as they stand, the host is told either way (so the unit's
// exit fails, saying whether they were saved), then the thread ends.
[[noreturn]] void ForceFirmwareEnd(uint32_t graceMs);

// The arguments of the program: --folder DIR, --index N, --data DIR, --scenario FILE (defaults:
// $ZARVO_USBLINK_DIR, 0, the user's own data folder, none). False with *error on a bad argument.
bool ParseUnitArguments(int argc, char** argv, UnitOptions* options, std::string* error);

}  // namespace ostro
