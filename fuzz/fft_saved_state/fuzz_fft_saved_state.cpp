// Reads an FFT display's saved state from arbitrary bytes into plain records (the display's fields, the
// bytes taken as one input record, and every nested input record) and checks that what the display would
// apply is within its limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FFTSavedState.h"
#include "base/TaggedFile.h"

namespace {
void CheckDisplay(const FFTSavedDisplay& d) {
    if (d.fftSize < 16 || d.fftSize > 4096 || (d.fftSize & (d.fftSize - 1)) != 0) std::abort();
    if (d.sampleRateIndex < 0 || d.sampleRateIndex > 21) std::abort();
    for (double v : {d.frequencyMinimum, d.frequencyMaximum, d.amplitudeMinimum, d.amplitudeMaximum})
        if (!std::isfinite(v)) std::abort();
}
void CheckInput(const FFTSavedInput& in) {
    if (in.lineWidth < 1 || in.lineWidth > 3 || in.verticalOffset < 0) std::abort();
    if (in.pointCount < 0 || in.pointCount > kFFTSavedValues - 1 || in.pointCount != std::floor(in.pointCount))
        std::abort();
}
void ReadInput(TaggedFile& record) {
    FFTSavedInput in;
    ReadFFTInput(record, in);
    CheckInput(in);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    FFTSavedDisplay display;
    ReadFFTDisplay(record, display);
    CheckDisplay(display);
    for (int n = 1; n <= 20; ++n) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(kFFTTagInputRecord, &child, n) != 0) break;
        std::unique_ptr<TaggedFile> input(child);
        ReadInput(*input);
    }
    TaggedFile alone;
    if (alone.OpenMemory(data, uint32_t(size)) == 0) ReadInput(alone);
    return 0;
}
