// The FFT display's tagged records: written in the display's order, read by tag, with what is out of
// range taken as missing.
#include "FFTSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"

namespace {
void ReadFlag(TaggedFile& r, uint16_t tag, uint8_t& flag) {
    bool v = false;
    if (r.ReadBool(tag, &v) == TaggedFile::kOk) flag = v ? 1 : 0;
}
bool ReadFinite(TaggedFile& r, uint16_t tag, double& out) {
    double v = 0;
    if (r.ReadDouble(tag, &v) != TaggedFile::kOk || !std::isfinite(v)) return false;
    out = v;
    return true;
}
bool IsPowerOfTwoLength(int32_t n) { return n >= 16 && n <= 4096 && (n & (n - 1)) == 0; }
}  // namespace

int WriteFFTDisplay(TaggedFile& r, const FFTSavedDisplay& d) {
    for (int i = 0; i < 7; ++i) r.WriteBool(uint16_t(2 + i), d.toolBar[i]);
    r.WriteBool(9, d.showGrid);
    r.WriteBool(10, d.showFFTSize);
    r.WriteBool(11, d.showSampleRate);
    r.WriteBool(13, d.xAxisVisible);
    r.WriteBool(14, d.yAxisVisible);
    r.WriteBool(12, d.legendVisible);
    r.WriteBool(15, d.showUpdateRate);
    r.WriteBool(16, d.applyToAll);
    r.WriteBool(18, d.drivesSampling);
    r.WriteBool(17, d.latestRunOnly);
    for (int i = 0; i < 6; ++i) r.WriteBool(uint16_t(19 + i), d.frequencyFlags[i]);
    r.WriteDouble(25, d.frequencyMinimum);
    r.WriteDouble(26, d.frequencyMaximum);
    for (int i = 0; i < 6; ++i) r.WriteBool(uint16_t(27 + i), d.amplitudeFlags[i]);
    r.WriteDouble(33, d.amplitudeMinimum);
    r.WriteDouble(34, d.amplitudeMaximum);
    r.WriteInt(35, d.activeId);
    r.WriteInt(36, d.fftSize);
    return r.WriteInt(37, d.sampleRateIndex);
}

void ReadFFTDisplay(TaggedFile& r, FFTSavedDisplay& d) {
    for (int i = 0; i < 7; ++i) ReadFlag(r, uint16_t(2 + i), d.toolBar[i]);
    ReadFlag(r, 9, d.showGrid);
    ReadFlag(r, 10, d.showFFTSize);
    ReadFlag(r, 11, d.showSampleRate);
    ReadFlag(r, 12, d.legendVisible);
    ReadFlag(r, 13, d.xAxisVisible);
    ReadFlag(r, 14, d.yAxisVisible);
    ReadFlag(r, 15, d.showUpdateRate);
    ReadFlag(r, 16, d.applyToAll);
    ReadFlag(r, 17, d.latestRunOnly);
    ReadFlag(r, 18, d.drivesSampling);
    for (int i = 0; i < 6; ++i) ReadFlag(r, uint16_t(19 + i), d.frequencyFlags[i]);
    ReadFinite(r, 25, d.frequencyMinimum);
    ReadFinite(r, 26, d.frequencyMaximum);
    for (int i = 0; i < 6; ++i) ReadFlag(r, uint16_t(27 + i), d.amplitudeFlags[i]);
    d.amplitudeMinimumRead = ReadFinite(r, 33, d.amplitudeMinimum);
    d.amplitudeMaximumRead = ReadFinite(r, 34, d.amplitudeMaximum);
    int32_t v = 0;
    if (r.ReadInt(35, &v) == TaggedFile::kOk) d.activeId = v;
    if (r.ReadInt(36, &v) == TaggedFile::kOk && IsPowerOfTwoLength(v)) d.fftSize = v;
    if (r.ReadInt(37, &v) == TaggedFile::kOk && v >= 0 && v <= 21) d.sampleRateIndex = v;
}

int WriteFFTInput(TaggedFile& r, const FFTSavedInput& in) {
    for (int i = 0; i < 5; ++i) r.WriteBool(uint16_t(1003 + i), in.options[i]);
    r.WriteInt(1008, in.lineWidth);
    r.WriteBool(1009, in.smartToolOn);
    r.WriteDouble(1010, in.toolFrequency);
    r.WriteDouble(1011, in.toolAmplitude);
    r.WriteBool(1012, in.deltaOn);
    r.WriteDouble(1013, in.deltaFrequency);
    r.WriteDouble(1014, in.deltaAmplitude);
    r.WriteDouble(1018, in.verticalOffset);
    r.WriteDouble(1016, in.spectrumRate);
    int result = r.WriteDouble(1017, in.pointCount);
    const double p = in.pointCount;
    if (in.hasSpectrum && p >= 0 && p < kFFTSavedValues && p == std::floor(p)) {
        r.WriteDoubleArray(1015, uint32_t(p), in.values);
        // The last amplitude, which the P values above leave out.
        result = r.WriteDouble(1019, in.values[int(p)]);
    }
    return result;
}

void ReadFFTInput(TaggedFile& r, FFTSavedInput& in) {
    for (int i = 0; i < 5; ++i) ReadFlag(r, uint16_t(1003 + i), in.options[i]);
    int32_t width = 0;
    if (r.ReadInt(1008, &width) == TaggedFile::kOk) in.lineWidth = std::clamp(width, 1, 3);
    ReadFlag(r, 1009, in.smartToolOn);
    ReadFinite(r, 1010, in.toolFrequency);
    ReadFinite(r, 1011, in.toolAmplitude);
    ReadFlag(r, 1012, in.deltaOn);
    ReadFinite(r, 1013, in.deltaFrequency);
    ReadFinite(r, 1014, in.deltaAmplitude);
    double offset = 0;
    if (ReadFinite(r, 1018, offset) && offset >= 0) in.verticalOffset = offset;
    double rate = 0, count = 0;
    if (ReadFinite(r, 1016, rate) && rate >= 0) in.spectrumRate = rate;
    if (!ReadFinite(r, 1017, count) || count < 0 || count > kFFTSavedValues - 1 || count != std::floor(count)) return;
    in.pointCount = count;
    const int p = int(count);
    double last = 0;
    r.ReadDouble(1019, &last);
    // Read last: a field of another length leaves the record's error set.
    if (p > 0 && r.ReadDoubleArray(1015, in.values, uint32_t(p)) == TaggedFile::kOk) {
        in.values[p] = std::isfinite(last) ? last : 0.0;
        in.hasSpectrum = true;
    }
}
