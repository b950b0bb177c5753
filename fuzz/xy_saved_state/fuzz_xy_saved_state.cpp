// Reads an XY graph's saved state from arbitrary bytes into plain records (the header, every input
// record and its notes) and checks that what the graph would apply is within its limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "PlotSavedState.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// Aborts if the header that ReadGraphHeader filled in holds a choice outside its range, whatever
// the record contained.
void CheckHeader(const SavedGraphHeader& h) {
    if (h.panelArrangement < 0 || h.panelArrangement > 2 || h.layoutMode < 0 || h.layoutMode > 2) std::abort();
    if (h.axisSharing < 0 || h.axisSharing > 2 || h.addAlongside < 0 || h.addAlongside > 1) std::abort();
    if (h.pickTolerance < 0) std::abort();
    // Stored as bytes, so a value such as 2 is possible and has to be caught; only 0 and 1 pass.
    for (uint8_t b : h.toolButtons)
        if (b > 1) std::abort();
}
void CheckInput(const SavedInputSettings& s) {
    if (s.lineWidth < 1 || s.lineWidth > 3 || s.deltaMode < 0 || s.deltaMode > 1) std::abort();
    if (s.deltaTextKind < 0 || s.deltaTextKind > 3 || s.timeUnit < 0 || s.timeUnit > 7) std::abort();
    if (s.xErrorKind < 0 || s.xErrorKind > 2 || s.yErrorKind < 0 || s.yErrorKind > 2) std::abort();
    // Only finiteness is required here: a minimum above its maximum passes.
    for (double v : {s.point1X, s.point1Y, s.point2X, s.point2Y, s.legendX, s.legendY, s.xMinus, s.xPlus, s.yMinus,
                     s.yPlus, s.xMin, s.xMax, s.yMin, s.yMax})
        if (!std::isfinite(v)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    SavedGraphHeader header;
    ReadGraphHeader(record, header);
    CheckHeader(header);
    // Occurrences count from 1, and the first one that cannot be read ends the loop, so at most 20
    // inputs are checked and a record without inputs is accepted.
    for (int n = 1; n <= 20; ++n) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(kTagInputRecord, &child, n) != 0) break;
        // Takes ownership at once, so the child is freed at the end of each pass.
        std::unique_ptr<TaggedFile> input(child);
        SavedInputSettings s;
        ReadInputSettings(*input, s);
        CheckInput(s);
        TaggedFile* notes = nullptr;
        // Notes are optional: an input without them is still valid. Their content is only read,
        // not checked, and the notes record is freed before the input it came from.
        if (input->ReadRecord(kTagInputNotes, &notes, 1) == 0) {
            std::unique_ptr<TaggedFile> owned(notes);
            (void)ReadSavedNotes(*owned);
        }
    }
    return 0;
}
