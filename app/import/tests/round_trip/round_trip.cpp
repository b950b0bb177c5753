/*
 * Checks a reader's result against the runs that were written and reports the first mismatch as a
 * gtest failure. Each expected run is looked up among the runs read back by column and units, then
 * by run name or by place, and its sample counts, values and times are compared. Runs read back
 * beyond the expected ones are not complained of. The failure texts list the reader's runs and
 * messages, so a missing run can be told from a misnamed one.
 */
#include "round_trip.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace roundtrip {

namespace {

std::string Describe(const Run& r) {
    std::ostringstream out;
    out << '"' << r.column << "\" (" << r.units << ") \"" << r.run << "\": " << r.values.size() << " samples";
    return out.str();
}

std::string Said(const Reading& reading) {
    std::string said;
    for (const Run& r : reading.runs) said += "\n    " + Describe(r);
    for (const std::string& m : reading.messages) said += "\n    message: " + m;
    return said.empty() ? std::string(" nothing") : said;
}

// NaN stands only for NaN here; without the first line a blank cell would never match, since
// comparisons with NaN are false. The tolerance is absolute up to a size of 1 and relative to b,
// the written value, above it: 1e-9 allows 1e-9 at b = 0.5 and 5e-9 at b = 5.
bool Near(double a, double b, double tolerance) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= std::max(tolerance, tolerance * std::fabs(b));
}

}  // namespace

::testing::AssertionResult ReadsBackWhole(const std::vector<Expected>& expected, const Reading& reading) {
    if (!reading.opened) return ::testing::AssertionFailure() << "the reader did not open the file:" << Said(reading);
    for (const Expected& e : expected) {
        const auto sameColumn = [&](const Run& r) { return r.column == e.run.column && r.units == e.run.units; };
        // Unnamed: the n-th expected run of its column is the n-th read back.
        long place = 0;
        // Counts the earlier expected runs of the same column and units, so the third such run
        // gets place 2.
        for (const Expected* before = expected.data(); before != &e; ++before) place += sameColumn(before->run) ? 1 : 0;
        auto found = reading.runs.end();
        for (auto r = reading.runs.begin(); r != reading.runs.end(); ++r) {
            if (!sameColumn(*r)) continue;
            // The countdown touches only runs of this column, as others were skipped above: place
            // 2 passes two runs and takes the third.
            if (e.runNamed ? r->run == e.run.run : place-- == 0) {
                found = r;
                break;
            }
        }
        if (found == reading.runs.end())
            return ::testing::AssertionFailure()
                   << "missing " << Describe(e.run) << "; the reader gave:" << Said(reading);
        // Both counts must agree before the loop below indexes values and times by the same i.
        if (found->values.size() != e.run.values.size() || found->times.size() != found->values.size())
            return ::testing::AssertionFailure() << "read back " << Describe(*found) << " (" << found->times.size()
                                                 << " times), written " << e.run.values.size();
        for (size_t i = 0; i < e.run.values.size(); ++i) {
            if (!Near(found->values[i], e.run.values[i], e.valueTolerance))
                return ::testing::AssertionFailure() << Describe(e.run) << ": value " << i << " read back as "
                                                     << found->values[i] << ", written " << e.run.values[i];
            if (e.timesCompared && !Near(found->times[i], e.run.times[i], e.timeTolerance))
                return ::testing::AssertionFailure() << Describe(e.run) << ": time " << i << " read back as "
                                                     << found->times[i] << ", written " << e.run.times[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Refused(const Reading& reading, const fs::path& file) {
    if (reading.opened) return ::testing::AssertionFailure() << "the reader opened it:" << Said(reading);
    // By its name, or by its title (the datalogger names a file as it would list it, without the extension).
    const std::string name = file.stem().string();
    for (const std::string& m : reading.messages)
        if (m.find(name) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no message names " << name << ":" << Said(reading);
}

}  // namespace roundtrip
