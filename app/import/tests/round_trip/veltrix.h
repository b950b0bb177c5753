// Veltrix's side of the round-trip table: its data manager with the acquisition sources (the plug-and-play
// manager), the installed datasheets, its English texts and the experiment document that File > Open and
// File > Save As drive, with the main frame's importers behind it.
#pragma once
#include <string>
#include <vector>

#include "round_trip.h"

namespace roundtrip {

// File > Open of `file`: the runs the experiment then holds (each publisher's data sets, named as the Data
// pane names them), or the messages shown instead. With `saveAs`, File > Save As there afterwards.
Reading OpenInVeltrix(const fs::path& file, const fs::path& saveAs = {});

// Veltrix's own experiment: a run of devicesim's temperature probe (its °C and °F as devicesim's record gives
// them) and an entered column, saved with File > Save As into `folder`.
struct VeltrixWritten {
    fs::path file;
    std::vector<Expected> expected;
    std::string failure;
};
VeltrixWritten WriteInVeltrix(const fs::path& folder);

}  // namespace roundtrip
