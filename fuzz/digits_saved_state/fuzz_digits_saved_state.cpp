// Reads a Digits display's saved state from arbitrary bytes into plain records (the display settings
// and every input record with its formats) and checks that what the display would apply is in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SavedStateChecks.h"
#include "DigitsSavedState.h"
#include "base/TaggedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SavedDigitsDisplay d;
    ReadDigitsDisplay(record, d);
    AbortUnlessFlags({d.buttonIndependent, d.buttonStatistics, d.buttonHost, d.buttonRemove, d.buttonProperties,
                      d.statisticsMode, d.statisticForAll, d.optionsForAll, d.mergeDuplicates, d.stackVertically});
    ForEachNestedRecord(record, kDigitsInputRecordTag, 20, [](TaggedFile& input) {
        SavedDigitsInput s;
        ReadDigitsInput(input, s);
        if (s.timeNotation < 0 || s.timeNotation >= kDigitsNotationCount) std::abort();
        int chosen = 0;
        for (uint8_t k : s.statistic) chosen += k;
        if (chosen > 1) std::abort();
        AbortUnlessFlags(
            {s.useDigitFont, s.showIndependent, s.showSymbol, s.showSource, s.showRun, s.showNames, s.showUnits});
        for (const NumberFormat& f : s.formats)
            if (f.GetDigits() < 0 || f.GetDigits() > 100) std::abort();
    });
    return 0;
}
