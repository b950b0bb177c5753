// Reads a sound analyzer's saved record from arbitrary bytes and checks that what the display would apply
// fits its buffers and ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TonelensSavedState.h"
#include "base/TaggedFile.h"

namespace {
void Check(const TonelensSettings& s, const TonelensFrames& f) {
    const int n = s.fftSize;
    // A power of two shares no bits with the number below it: 1024 & 1023 is 0, while 1000 & 999
    // is 992. Zero would pass that test, but the lower limit of 16 rules it out.
    if (n < 16 || n > kTonelensLargestTransform || (n & (n - 1)) != 0) std::abort();
    if (s.spectrumCount < 0 || s.spectrumCount > n / 2) std::abort();
    if (s.waveformLineWidth < 1 || s.waveformLineWidth > 3 || s.spectrumLineWidth < 1 || s.spectrumLineWidth > 3)
        std::abort();
    // These must be above zero; the group after them may be zero or negative but still has to be
    // finite.
    for (double v : {s.sampleInterval, s.sampleRate, s.timeMaximum, s.amplitudeMaximum, s.frequencyMaximum,
                     s.magnitudeMaximum, s.modelFrequency})
        if (!std::isfinite(v) || !(v > 0)) std::abort();
    for (double v : {s.timeMinimum, s.amplitudeMinimum, s.frequencyMinimum, s.magnitudeMinimum, s.modelAmplitude,
                     s.modelOffset, s.modelPhase, s.spectrumRate})
        if (!std::isfinite(v)) std::abort();
    if (f.waveform.size() > size_t(kTonelensBufferLength) || f.spectrum.size() > size_t(kTonelensBufferLength))
        std::abort();
    // The first spectrum element must lie from 1 to below the element count, so a spectrum of one
    // element can never pass. The negated form also aborts on NaN, and the empty test guards the
    // access.
    if (!f.spectrum.empty() && !(f.spectrum[0] >= 1 && f.spectrum[0] < double(f.spectrum.size()))) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    TonelensSettings s;
    TonelensFrames f;
    ReadTonelensState(record, s, f);
    Check(s, f);
    return 0;
}
