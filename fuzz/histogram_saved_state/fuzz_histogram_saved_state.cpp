// Reads a histogram's saved state from arbitrary bytes into plain records (the display fields, every
// input record and its notes) and checks that what the display would apply is within its limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "HistogramSavedState.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
void CheckDisplay(const SavedHistogramDisplay& d) {
    if (d.singlePane < 0 || d.singlePane > 1 || d.overlayMode < 0 || d.overlayMode > 2) std::abort();
    if (d.keepAllRuns < 0 || d.keepAllRuns > 1 || d.linkAxes > 1 || d.quickRedraw > 1 || d.useRunColours > 1)
        std::abort();
    for (uint8_t b : d.buttons)
        if (b > 1) std::abort();
}
void CheckInput(const SavedHistogramInput& s) {
    if (s.toolKind < 0 || s.toolKind > 1 || s.deltaLabelKind < 0 || s.deltaLabelKind > 3) std::abort();
    // Written as a negation so that NaN, for which every ordered comparison is false, aborts too;
    // isfinite then catches positive infinity, which does pass the test against 0.
    if (!(s.binWidth > 0) || !std::isfinite(s.binWidth)) std::abort();
    if (!(s.legendRight >= 0 && s.legendRight <= 1 && s.legendTop >= 0 && s.legendTop <= 1)) std::abort();
    for (double v : {s.x1, s.y1, s.x2, s.y2, s.binOrigin, s.xMin, s.xMax, s.yMin, s.yMax})
        if (!std::isfinite(v)) std::abort();
    for (uint8_t f : s.flags)
        if (f > 1) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 1 MiB cap also keeps the cast to uint32_t below from cutting the size short.
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SavedHistogramDisplay fields;
    // No result is looked at here, so even a record without any display fields must leave values
    // that pass CheckDisplay.
    ReadHistogramDisplay(record, fields);
    CheckDisplay(fields);
    for (int n = 1; n <= 20; ++n) {
        TaggedFile* child = nullptr;
        // Occurrences count from 1 and the first that cannot be read ends the loop: with 1 and 2
        // readable and 3 not, two inputs are checked and a fourth is not tried.
        if (record.ReadRecord(kTagHistogramInput, &child, n) != 0) break;
        std::unique_ptr<TaggedFile> input(child);
        SavedHistogramInput s;
        ReadHistogramInput(*input, s);
        CheckInput(s);
        TaggedFile* notes = nullptr;
        if (input->ReadRecord(kTagHistogramNotes, &notes, 1) == 0) {
            // Declared after the input's owner and in an inner block, so the notes record is freed
            // before the record it came from.
            std::unique_ptr<TaggedFile> owned(notes);
            (void)ReadSavedNotes(*owned);
        }
    }
    return 0;
}
