// The round-trip table's common ground: a run as its writer stored it (from devicesim's record where a
// device made it, else as typed) and as a reader gave it back, and the comparison of the two.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/DevicesimLauncher.h"

namespace roundtrip {

namespace fs = std::filesystem;

// One run of one column: a measurement's run or a typed column (whose run name is empty).
struct Run {
    std::string column;  // the measurement's or column's name
    std::string units;
    std::string run;  // the run's name
    std::vector<double> times, values;
};

// A run that must come back, and how closely: the digits of the format that carries it.
struct Expected {
    Run run;
    double valueTolerance = 1e-9;  // relative to the value's size, at least this much absolute
    double timeTolerance = 1e-9;
    bool timesCompared = true;  // a typed column's rows are numbered by each reader its own way
    // Whether the format carries the run's name; without it, the runs of one column are matched in order.
    bool runNamed = true;
};

// The expected runs with the run names left to the reader.
inline std::vector<Expected> Unnamed(std::vector<Expected> expected) {
    for (Expected& e : expected) e.runNamed = false;
    return expected;
}

// What a reader made of a file: the runs it shows, or its refusal (the message it showed).
struct Reading {
    bool opened = false;
    std::vector<std::string> messages;
    std::vector<Run> runs;
};

// Every expected run is among the runs read back, whole: the same column, units and run name (or, where
// the format carries no run name, the same place among the column's runs), as many samples, each time and
// value within the tolerances.
::testing::AssertionResult ReadsBackWhole(const std::vector<Expected>& expected, const Reading& reading);
// The reader refused the file, saying so in a message that names it (by its name or its title).
::testing::AssertionResult Refused(const Reading& reading, const fs::path& file);

// What devicesim recorded of the latest stream of `source`, as (time since its first sample, value after
// `convert`) pairs.
template <class Convert>
Run FromRecord(const testsupport::DevicesimRecord& record, const std::string& source, Convert convert) {
    Run run;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream(source);
    for (const testsupport::RecordedLine& line : sent) {
        run.times.push_back(double(line.timeUs - sent.front().timeUs) * 1e-6);
        run.values.push_back(convert(line));
    }
    return run;
}

// A plug-and-play sensor's 16-bit signed count in volts (±20 V over the whole range) and the temperature
// probe's reading of it in °C.
inline double PlugAndPlayVolts(double raw) { return double(int16_t(uint16_t(raw))) * 20.0 / 65536.0; }
inline double ProbeCelsius(const testsupport::RecordedLine& line) { return 25.0 * PlugAndPlayVolts(line.value); }

// The folder of the staged datasheets.
inline fs::path Datasheets() { return fs::path(VX_DATASHEET_DIR); }

}  // namespace roundtrip
