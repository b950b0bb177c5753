// Reads a Scope's saved state from arbitrary bytes into plain records (the display record and every
// input record with its sweep) and checks that what the display would apply is within its tables.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ScopeSavedState.h"
#include "base/TaggedFile.h"

namespace {
void CheckDisplay(const ScopeSavedDisplay& d) {
    if (d.timeBaseIndex < 0 || d.timeBaseIndex >= kScopeTimeBaseCount) std::abort();
    if (d.rateIndex < 0 || d.rateIndex >= kScopeRateCount) std::abort();
    if (d.horizontalScaleIndex < 0 || d.horizontalScaleIndex >= kScopeScaleCount) std::abort();
    if (d.triggerSlope != 0 && d.triggerSlope != 1) std::abort();
    if (!(d.xEnd > d.xStart) || !std::isfinite(d.triggerLevel) || !std::isfinite(d.horizontalOffset)) std::abort();
}
void CheckInput(const ScopeSavedInput& s) {
    if (s.lineWidth < 1 || s.lineWidth > 3 || s.scaleIndex < 0 || s.scaleIndex >= kScopeScaleCount) std::abort();
    for (double v : {s.offset, s.crossX, s.crossY, s.deltaX, s.deltaY})
        if (!std::isfinite(v)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    ScopeSavedDisplay display;
    ReadScopeDisplay(record, display);
    CheckDisplay(display);
    for (int n = 1; n <= 5; ++n) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(kScopeTagInput, &child, n) != 0) break;
        std::unique_ptr<TaggedFile> input(child);
        ScopeSavedInput s;
        ReadScopeInput(*input, s);
        CheckInput(s);
        const uint32_t count = ReadScopeSweepCount(*input);
        // The count is bounded by the field that holds its values, which the record itself bounds.
        if (uint64_t(count) * 16 > size) std::abort();
        if (count) {
            std::vector<double> values(size_t(count) * 2);
            (void)ReadScopeSweep(*input, count, values.data());
        }
    }
    return 0;
}
