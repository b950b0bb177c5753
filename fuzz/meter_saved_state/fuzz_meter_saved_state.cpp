// Reads a Meter display's saved state from arbitrary bytes into plain records (the display settings and
// every input record with its formats) and checks that what the display would apply is in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SavedStateChecks.h"
#include "MeterSavedState.h"
#include "base/TaggedFile.h"

// Opens the bytes as an in-memory tagged record, reads the display settings from it, then reads
// nested input records into a fresh struct each and aborts on a value out of range. Bytes that do
// not open as a record end the run without a finding. The size cap keeps the cast to uint32_t
// exact.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SavedMeterDisplay d;
    ReadMeterDisplay(record, d);
    AbortUnlessFlags({d.buttonAutoScale, d.buttonReadout, d.buttonStatistics, d.buttonHost, d.buttonRemove,
                      d.buttonOptions, d.statisticsMode, d.statisticForAll, d.optionsForAll, d.mergeDuplicates,
                      d.stackVertically});
    ForEachNestedRecord(record, kMeterInputRecordTag, 20, [](TaggedFile& input) {
        SavedMeterInput s;
        ReadMeterInput(input, s);
        if (s.dialStyle < 0 || s.dialStyle >= kMeterStyleCount) std::abort();
        if (s.timeFormat < 0 || s.timeFormat >= kMeterTimeFormatCount) std::abort();
        int chosen = 0;
        for (uint8_t k : s.statistic) chosen += k;
        // The entries are summed, so no more than one may be 1: none set gives 0 and passes, two
        // set give 2 and abort.
        if (chosen > 1) std::abort();
        for (double v : {s.highEndAngle, s.lowEndAngle, s.low, s.high})
            if (!std::isfinite(v)) std::abort();
        // Only equality is refused, so a scale with low above high passes. NaN never equals
        // itself, so this test relies on the finite check above.
        if (s.low == s.high) std::abort();
        for (double p : {s.labelX, s.labelY, s.readoutX, s.readoutY})
            if (!(p >= 0 && p <= 1)) std::abort();
        AbortUnlessFlags({s.showSymbol, s.showSource, s.showRun, s.showNames, s.showUnits, s.showReadout,
                          s.useDigitFont, s.showScaleLabels});
        for (const NumberFormat& f : s.formats)
            if (f.GetDigits() < 0 || f.GetDigits() > 100) std::abort();
    });
    return 0;
}
