// Tags and order of the sound analyzer's saved record, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "TonelensSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// One NaN or infinity rejects the whole frame; an empty vector passes.
bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
// A power of two shares no bit with the number below it: 512 & 511 is 0, while 1000 & 999 is 992.
// The lower bound also keeps out 0, which would pass the bit test.
bool IsTonelensTransformLength(uint32_t n) { return n >= 16 && n <= kTonelensLargestTransform && (n & (n - 1)) == 0; }
// A frame's element count: present, inside 1..2048.
bool ReadFrameCount(TaggedFile& r, uint16_t tag, int32_t& count) {
    int32_t v = 0;
    if (r.ReadLong(tag, &v) != 0) {
        ClearSoftReadError(r);
        return false;
    }
    // Checked before the caller sizes a vector by it, so a count from a file asks for at most 4096
    // doubles.
    if (v <= 0 || v > kTonelensBufferLength) return false;
    count = v;
    return true;
}
}  // namespace

// The order of the fields is part of the format: the test compares the bytes. Errors are not
// checked at each write; the record's code is fetched once at the end.
int WriteTonelensState(TaggedFile& r, const TonelensSettings& s, const WaveformPoint* waveform, int32_t points,
                       const double* spectrum, int32_t values) {
    const TonelensOptions& o = s.options;
    // The list takes consecutive tags from the first: 501 to 504 here.
    WriteSavedFlags(r, 501, {o.showSpectrum, o.showWaveform, o.showButtons, s.reservedFlag});
    WriteSavedFlags(r, 1501, {o.waveformAxesDraggable, o.showAmplitudeAxis, o.showTimeAxis, o.showTimeRangeButtons});
    WriteSavedFields(
        r, {SavedOut(1505, s.waveformLineWidth), SavedOut(1506, s.sampleInterval), SavedOut(1507, s.timeMaximum),
            SavedOut(1508, s.timeMinimum), SavedOut(1509, s.amplitudeMaximum), SavedOut(1510, s.amplitudeMinimum)});
    // Three points give 3 under 1511 and six doubles under 1512, time before value.
    if (waveform && points > 0) {
        r.WriteLong(1511, points);
        std::vector<double> pairs(size_t(points) * 2);
        for (int32_t i = 0; i < points; ++i)
            pairs[2 * size_t(i)] = waveform[i].time, pairs[2 * size_t(i) + 1] = waveform[i].value;
        r.WriteDoubleArray(1512, uint32_t(pairs.size()), pairs.data());
    }
    WriteSavedFlags(r, 1513, {o.showPhaseMarker, o.showAmplitudeMarker, o.showPeriodMarker, o.periodLabelAsFrequency});
    // 1522 is written ahead of 1521, and 2011 ahead of 2010 below; sorting them by tag would
    // change the record's bytes.
    WriteSavedFields(r, {SavedOut(1517, s.modelFrequency), SavedOut(1518, s.modelAmplitude),
                         SavedOut(1519, s.modelOffset), SavedOut(1522, s.modelPhase), SavedOut(1521, s.showModel)});
    WriteSavedFlags(r, 2001,
                    {o.spectrumAxesDraggable, o.showMagnitudeAxis, o.showFrequencyAxis, o.showFrequencyRangeButtons});
    WriteSavedFields(
        r,
        {SavedOut(2005, s.spectrumLineWidth), SavedOut(2006, o.normalizeSpectrum), SavedOut(2007, o.spectrumAsLine),
         SavedOut(2008, uint32_t(s.fftSize)), SavedOut(2009, s.sampleRate), SavedOut(2011, s.spectrumCount),
         SavedOut(2010, s.spectrumRate), SavedOut(2012, s.spectrumValid), SavedOut(2013, s.frequencyMaximum),
         SavedOut(2014, s.frequencyMinimum), SavedOut(2015, s.magnitudeMaximum), SavedOut(2016, s.magnitudeMinimum)});
    // The spectrum goes out from element 0, so the peak position is saved with the values and
    // counted in 2017.
    if (s.spectrumValid && spectrum && values > 0) {
        r.WriteLong(2017, values);
        r.WriteDoubleArray(2018, uint32_t(values), spectrum);
    }
    return r.GetError();
}

void ReadTonelensState(TaggedFile& r, TonelensSettings& s, TonelensFrames& frames) {
    constexpr SavedCheck kPositive = SavedCheck::kPositive;
    TonelensOptions& o = s.options;
    ReadSavedFlags(r, 501, {&o.showSpectrum, &o.showWaveform, &o.showButtons, &s.reservedFlag});
    ReadSavedFlags(r, 1501, {&o.waveformAxesDraggable, &o.showAmplitudeAxis, &o.showTimeAxis, &o.showTimeRangeButtons});
    // Each axis: its maximum positive, its minimum any finite number.
    ReadSavedFields(r, {SavedIn(1505, &s.waveformLineWidth, 1, 3), SavedIn(1506, &s.sampleInterval, kPositive),
                        SavedIn(1507, &s.timeMaximum, kPositive), SavedIn(1508, &s.timeMinimum),
                        SavedIn(1509, &s.amplitudeMaximum, kPositive), SavedIn(1510, &s.amplitudeMinimum)});
    frames.waveform.clear();
    if (int32_t n = 0; ReadFrameCount(r, 1511, n)) {
        std::vector<double> pairs(size_t(n) * 2);
        // Both tests pass or the frame stays empty. The array must hold exactly 2n doubles, so a
        // count that does not match it drops the frame.
        if (ReadSavedDoubles(r, 1512, pairs.data(), uint32_t(pairs.size())) && AllFinite(pairs)) {
            frames.waveform.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i)
                frames.waveform[size_t(i)] = {pairs[2 * size_t(i)], pairs[2 * size_t(i) + 1]};
        }
    }
    ReadSavedFlags(r, 1513,
                   {&o.showPhaseMarker, &o.showAmplitudeMarker, &o.showPeriodMarker, &o.periodLabelAsFrequency});
    ReadSavedFields(r, {SavedIn(1517, &s.modelFrequency, kPositive), SavedIn(1518, &s.modelAmplitude),
                        SavedIn(1519, &s.modelOffset), SavedIn(1522, &s.modelPhase), SavedIn(1521, &s.showModel)});
    ReadSavedFlags(
        r, 2001, {&o.spectrumAxesDraggable, &o.showMagnitudeAxis, &o.showFrequencyAxis, &o.showFrequencyRangeButtons});
    ReadSavedFields(r, {SavedIn(2005, &s.spectrumLineWidth, 1, 3), SavedIn(2006, &o.normalizeSpectrum),
                        SavedIn(2007, &o.spectrumAsLine)});
    // A length that is present but unusable becomes 1024, while a missing one keeps the value in
    // `s`.
    if (uint32_t n = 0; r.ReadHandle(2008, &n) == 0)
        s.fftSize = IsTonelensTransformLength(n) ? int32_t(n) : kTonelensLargestTransform;
    else
        ClearSoftReadError(r);
    // Comes after the transform length, since that bounds the point count: with 512 a count of 256
    // is taken and 300 refused.
    ReadSavedFields(r, {SavedIn(2009, &s.sampleRate, kPositive), SavedIn(2011, &s.spectrumCount, 0, s.fftSize / 2),
                        SavedIn(2010, &s.spectrumRate, SavedCheck::kNotNegative), SavedIn(2012, &s.spectrumValid),
                        SavedIn(2013, &s.frequencyMaximum, kPositive), SavedIn(2014, &s.frequencyMinimum),
                        SavedIn(2015, &s.magnitudeMaximum, kPositive), SavedIn(2016, &s.magnitudeMinimum)});
    frames.spectrum.clear();
    // spectrumValid was read just above, so a record marked as having no valid spectrum has its
    // frame ignored even if present.
    if (int32_t m = 0; s.spectrumValid && ReadFrameCount(r, 2017, m)) {
        std::vector<double> values(static_cast<size_t>(m));
        // The peak position names one of the frame's elements.
        if (ReadSavedDoubles(r, 2018, values.data(), uint32_t(m)) && AllFinite(values) && values[0] >= 1 &&
            values[0] < m && values[0] == std::floor(values[0]))
            frames.spectrum = std::move(values);
    }
    ClearSoftReadError(r);
}
