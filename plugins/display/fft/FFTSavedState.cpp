// The FFT display's tagged records: written in the display's order, read by tag, with what is out of
// range taken as missing.
#include "FFTSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// Moves the display's and its inputs' saved fields between plain records and a tagged file. The
// writers and readers share their tag numbers, so a tag changed in one must change in the other.
// The readers write over a record the caller has filled, so what is missing or rejected keeps the
// caller's value. A spectrum is split over three tags: its count, its first values and its last
// value.
bool IsPowerOfTwoLength(int32_t n) { return n >= 16 && n <= 4096 && (n & (n - 1)) == 0; }
}  // namespace

// The tags in the list below are out of numeric order on purpose of the field order; the result is
// that of the last write.
int WriteFFTDisplay(TaggedFile& r, const FFTSavedDisplay& d) {
    WriteSavedFlags(r, 2, d.toolBar);
    WriteSavedFields(r, {SavedOut(9, d.showGrid), SavedOut(10, d.showFFTSize), SavedOut(11, d.showSampleRate),
                         SavedOut(13, d.xAxisVisible), SavedOut(14, d.yAxisVisible), SavedOut(12, d.legendVisible),
                         SavedOut(15, d.showUpdateRate), SavedOut(16, d.applyToAll), SavedOut(18, d.drivesSampling),
                         SavedOut(17, d.latestRunOnly)});
    // The two axes: their option flags, then their range.
    WriteSavedFlags(r, 19, d.frequencyFlags);
    WriteSavedDoubles(r, 25, {d.frequencyMinimum, d.frequencyMaximum});
    WriteSavedFlags(r, 27, d.amplitudeFlags);
    WriteSavedDoubles(r, 33, {d.amplitudeMinimum, d.amplitudeMaximum});
    WriteSavedFields(r, {SavedOut(35, d.activeId), SavedOut(36, d.fftSize)});
    return r.WriteInt(37, d.sampleRateIndex);
}

void ReadFFTDisplay(TaggedFile& r, FFTSavedDisplay& d) {
    ReadSavedFlags(r, 2, d.toolBar);
    // These pointers stand for consecutive tags from 9 to 18, so they follow the tag numbers and
    // not the order of writing: legendVisible, tag 12, comes before the axes here.
    ReadSavedFlags(r, 9,
                   {&d.showGrid, &d.showFFTSize, &d.showSampleRate, &d.legendVisible, &d.xAxisVisible, &d.yAxisVisible,
                    &d.showUpdateRate, &d.applyToAll, &d.latestRunOnly, &d.drivesSampling});
    ReadSavedFlags(r, 19, d.frequencyFlags);
    ReadSavedFinites(r, 25, {&d.frequencyMinimum, &d.frequencyMaximum});
    ReadSavedFlags(r, 27, d.amplitudeFlags);
    // The two limits are read one by one to note for each whether it was there.
    d.amplitudeMinimumRead = ReadSavedFinite(r, 33, d.amplitudeMinimum);
    d.amplitudeMaximumRead = ReadSavedFinite(r, 34, d.amplitudeMaximum);
    ReadSavedInt(r, 35, d.activeId, INT32_MIN, INT32_MAX);
    // A power of two shares no bit with the number below it: 512 & 511 is 0 and is taken, while
    // 500 & 499 is 496 and leaves fftSize as it was.
    if (int32_t v = 0; r.ReadInt(36, &v) == TaggedFile::kOk && IsPowerOfTwoLength(v)) d.fftSize = v;
    ReadSavedInt(r, 37, d.sampleRateIndex, 0, 21);
}

int WriteFFTInput(TaggedFile& r, const FFTSavedInput& in) {
    WriteSavedFlags(r, 1003, in.options);
    WriteSavedFields(
        r, {SavedOut(1008, in.lineWidth), SavedOut(1009, in.smartToolOn), SavedOut(1010, in.toolFrequency),
            SavedOut(1011, in.toolAmplitude), SavedOut(1012, in.deltaOn), SavedOut(1013, in.deltaFrequency),
            SavedOut(1014, in.deltaAmplitude), SavedOut(1018, in.verticalOffset), SavedOut(1016, in.spectrumRate)});
    int result = r.WriteDouble(1017, in.pointCount);
    const double p = in.pointCount;
    // Keeps p a whole index into values; a NaN fails the comparisons. With a count of 256,
    // elements 0..255 go under tag 1015 and element 256 under 1019. The count itself is written
    // even without a spectrum.
    if (in.hasSpectrum && p >= 0 && p < kFFTSavedValues && p == std::floor(p)) {
        r.WriteDoubleArray(1015, uint32_t(p), in.values);
        // The last amplitude, which the P values above leave out.
        result = r.WriteDouble(1019, in.values[int(p)]);
    }
    return result;
}

void ReadFFTInput(TaggedFile& r, FFTSavedInput& in) {
    ReadSavedFlags(r, 1003, in.options);
    ReadSavedLineWidth(r, 1008, in.lineWidth);
    ReadSavedFields(r, {SavedIn(1009, &in.smartToolOn), SavedIn(1010, &in.toolFrequency),
                        SavedIn(1011, &in.toolAmplitude), SavedIn(1012, &in.deltaOn), SavedIn(1013, &in.deltaFrequency),
                        SavedIn(1014, &in.deltaAmplitude), SavedIn(1018, &in.verticalOffset, SavedCheck::kNotNegative),
                        SavedIn(1016, &in.spectrumRate, SavedCheck::kNotNegative)});
    double count = 0;
    // At most 4096, so that element p still fits into the 4097 values. A rejected count returns
    // with pointCount unchanged.
    if (!ReadSavedFinite(r, 1017, count) || count < 0 || count > kFFTSavedValues - 1 || count != std::floor(count))
        return;
    in.pointCount = count;
    const int p = int(count);
    double last = 0;
    // If the tag is missing, last stays 0 and the spectrum is still taken.
    r.ReadDouble(1019, &last);
    // Read last: a field of another length leaves the record's error set.
    if (p > 0 && r.ReadDoubleArray(1015, in.values, uint32_t(p)) == TaggedFile::kOk) {
        // A last amplitude that is not finite becomes 0 instead of costing the whole spectrum.
        in.values[p] = std::isfinite(last) ? last : 0.0;
        in.hasSpectrum = true;
    }
}
