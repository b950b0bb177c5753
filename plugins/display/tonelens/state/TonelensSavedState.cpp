// Tags and order of the sound analyzer's saved record, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "TonelensSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
void ReadPositiveValue(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v) && v > 0) to = v;
}
bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
bool IsTonelensTransformLength(uint32_t n) { return n >= 16 && n <= kTonelensLargestTransform && (n & (n - 1)) == 0; }
// A frame's element count: present, inside 1..2048.
bool ReadFrameCount(TaggedFile& r, uint16_t tag, int32_t& count) {
    int32_t v = 0;
    if (r.ReadLong(tag, &v) != 0) {
        ClearSoftReadError(r);
        return false;
    }
    if (v <= 0 || v > kTonelensBufferLength) return false;
    count = v;
    return true;
}
}  // namespace

int WriteTonelensState(TaggedFile& r, const TonelensSettings& s, const WaveformPoint* waveform, int32_t points,
                       const double* spectrum, int32_t values) {
    const TonelensOptions& o = s.options;
    r.WriteBool(501, o.showSpectrum);
    r.WriteBool(502, o.showWaveform);
    r.WriteBool(503, o.showButtons);
    r.WriteBool(504, s.reservedFlag);
    r.WriteBool(1501, o.waveformAxesDraggable);
    r.WriteBool(1502, o.showAmplitudeAxis);
    r.WriteBool(1503, o.showTimeAxis);
    r.WriteBool(1504, o.showTimeRangeButtons);
    r.WriteInt(1505, s.waveformLineWidth);
    r.WriteDouble(1506, s.sampleInterval);
    r.WriteDouble(1507, s.timeMaximum);
    r.WriteDouble(1508, s.timeMinimum);
    r.WriteDouble(1509, s.amplitudeMaximum);
    r.WriteDouble(1510, s.amplitudeMinimum);
    if (waveform && points > 0) {
        r.WriteLong(1511, points);
        std::vector<double> pairs(size_t(points) * 2);
        for (int32_t i = 0; i < points; ++i)
            pairs[2 * size_t(i)] = waveform[i].time, pairs[2 * size_t(i) + 1] = waveform[i].value;
        r.WriteDoubleArray(1512, uint32_t(pairs.size()), pairs.data());
    }
    r.WriteBool(1513, o.showPhaseMarker);
    r.WriteBool(1514, o.showAmplitudeMarker);
    r.WriteBool(1515, o.showPeriodMarker);
    r.WriteBool(1516, o.periodLabelAsFrequency);
    r.WriteDouble(1517, s.modelFrequency);
    r.WriteDouble(1518, s.modelAmplitude);
    r.WriteDouble(1519, s.modelOffset);
    r.WriteDouble(1522, s.modelPhase);
    r.WriteBool(1521, s.showModel);
    r.WriteBool(2001, o.spectrumAxesDraggable);
    r.WriteBool(2002, o.showMagnitudeAxis);
    r.WriteBool(2003, o.showFrequencyAxis);
    r.WriteBool(2004, o.showFrequencyRangeButtons);
    r.WriteInt(2005, s.spectrumLineWidth);
    r.WriteBool(2006, o.normalizeSpectrum);
    r.WriteBool(2007, o.spectrumAsLine);
    r.WriteHandle(2008, uint32_t(s.fftSize));
    r.WriteDouble(2009, s.sampleRate);
    r.WriteInt(2011, s.spectrumCount);
    r.WriteDouble(2010, s.spectrumRate);
    r.WriteBool(2012, s.spectrumValid);
    r.WriteDouble(2013, s.frequencyMaximum);
    r.WriteDouble(2014, s.frequencyMinimum);
    r.WriteDouble(2015, s.magnitudeMaximum);
    r.WriteDouble(2016, s.magnitudeMinimum);
    if (s.spectrumValid && spectrum && values > 0) {
        r.WriteLong(2017, values);
        r.WriteDoubleArray(2018, uint32_t(values), spectrum);
    }
    return r.GetError();
}

void ReadTonelensState(TaggedFile& r, TonelensSettings& s, TonelensFrames& frames) {
    TonelensOptions& o = s.options;
    ReadSavedFlag(r, 501, o.showSpectrum);
    ReadSavedFlag(r, 502, o.showWaveform);
    ReadSavedFlag(r, 503, o.showButtons);
    ReadSavedFlag(r, 504, s.reservedFlag);
    ReadSavedFlag(r, 1501, o.waveformAxesDraggable);
    ReadSavedFlag(r, 1502, o.showAmplitudeAxis);
    ReadSavedFlag(r, 1503, o.showTimeAxis);
    ReadSavedFlag(r, 1504, o.showTimeRangeButtons);
    ReadSavedInt(r, 1505, s.waveformLineWidth, 1, 3);
    ReadPositiveValue(r, 1506, s.sampleInterval);
    ReadPositiveValue(r, 1507, s.timeMaximum);
    ReadSavedFinite(r, 1508, s.timeMinimum);
    ReadPositiveValue(r, 1509, s.amplitudeMaximum);
    ReadSavedFinite(r, 1510, s.amplitudeMinimum);
    frames.waveform.clear();
    if (int32_t n = 0; ReadFrameCount(r, 1511, n)) {
        std::vector<double> pairs(size_t(n) * 2);
        if (ReadSavedDoubles(r, 1512, pairs.data(), uint32_t(pairs.size())) && AllFinite(pairs)) {
            frames.waveform.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i)
                frames.waveform[size_t(i)] = {pairs[2 * size_t(i)], pairs[2 * size_t(i) + 1]};
        }
    }
    ReadSavedFlag(r, 1513, o.showPhaseMarker);
    ReadSavedFlag(r, 1514, o.showAmplitudeMarker);
    ReadSavedFlag(r, 1515, o.showPeriodMarker);
    ReadSavedFlag(r, 1516, o.periodLabelAsFrequency);
    ReadPositiveValue(r, 1517, s.modelFrequency);
    ReadSavedFinite(r, 1518, s.modelAmplitude);
    ReadSavedFinite(r, 1519, s.modelOffset);
    ReadSavedFinite(r, 1522, s.modelPhase);
    ReadSavedFlag(r, 1521, s.showModel);
    ReadSavedFlag(r, 2001, o.spectrumAxesDraggable);
    ReadSavedFlag(r, 2002, o.showMagnitudeAxis);
    ReadSavedFlag(r, 2003, o.showFrequencyAxis);
    ReadSavedFlag(r, 2004, o.showFrequencyRangeButtons);
    ReadSavedInt(r, 2005, s.spectrumLineWidth, 1, 3);
    ReadSavedFlag(r, 2006, o.normalizeSpectrum);
    ReadSavedFlag(r, 2007, o.spectrumAsLine);
    if (uint32_t n = 0; r.ReadHandle(2008, &n) == 0)
        s.fftSize = IsTonelensTransformLength(n) ? int32_t(n) : kTonelensLargestTransform;
    else
        ClearSoftReadError(r);
    ReadPositiveValue(r, 2009, s.sampleRate);
    ReadSavedInt(r, 2011, s.spectrumCount, 0, s.fftSize / 2);
    if (double v = 0; r.ReadDouble(2010, &v) == 0 && std::isfinite(v) && v >= 0) s.spectrumRate = v;
    ReadSavedFlag(r, 2012, s.spectrumValid);
    ReadPositiveValue(r, 2013, s.frequencyMaximum);
    ReadSavedFinite(r, 2014, s.frequencyMinimum);
    ReadPositiveValue(r, 2015, s.magnitudeMaximum);
    ReadSavedFinite(r, 2016, s.magnitudeMinimum);
    frames.spectrum.clear();
    if (int32_t m = 0; s.spectrumValid && ReadFrameCount(r, 2017, m)) {
        std::vector<double> values(static_cast<size_t>(m));
        // The peak position names one of the frame's elements.
        if (ReadSavedDoubles(r, 2018, values.data(), uint32_t(m)) && AllFinite(values) && values[0] >= 1 &&
            values[0] < m && values[0] == std::floor(values[0]))
            frames.spectrum = std::move(values);
    }
    ClearSoftReadError(r);
}
