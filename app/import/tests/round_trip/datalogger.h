// The datalogger's side of the round-trip table: its firmware booted headless with devicesim's temperature
// probe on a sensor link, as the simulator runs it.
#pragma once
#include <string>
#include <vector>

#include "round_trip.h"

namespace roundtrip {

// The experiment the datalogger saved, as each place holds it, and what it holds.
struct DataloggerWritten {
    fs::path disk;      // the file on its RAM disk
    fs::path stick;     // its copy on a USB stick, read from the stick's image as a computer reads it
    fs::path computer;  // Copy to Disk [Simulator]
    std::vector<Expected> expected;
    std::string failure;  // why the files could not all be made
};

// A run of the probe recorded with Start/Stop (its °C as devicesim's record gives it), a typed column, the
// experiment saved as "Lab", then copied to a stick and to the computer. The files go into `folder`.
DataloggerWritten WriteInDatalogger(const fs::path& folder);

// Each file brought in with Copy from Disk [Simulator] and opened from Data Files in a datalogger started
// afresh (no sensor plugged): the runs its columns hold, or the messages it showed instead.
std::vector<Reading> ReadInDatalogger(const std::vector<fs::path>& files);

// A datalogger file's samples are 32-bit floats: their times and values come back within those digits.
inline constexpr double kFloatDigits = 2e-7;

}  // namespace roundtrip
