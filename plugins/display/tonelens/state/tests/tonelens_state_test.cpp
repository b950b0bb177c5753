// The sound analyzer's saved record as plain bytes: every field in its order and type with both frames,
// the frames left out when there are none, and the reader's checks on a record from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "TonelensSavedState.h"
#include "base/TaggedFile.h"

namespace {

std::vector<uint8_t> BytesOf(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}
// Appends one field: four bytes of payload size, two of type, two of tag, low byte first, then the
// payload. The size leaves out the eight header bytes. Tag 501 is stored as F5 01.
void Put(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, const void* data, uint32_t size) {
    const uint8_t h[8] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                          uint8_t(type), uint8_t(type >> 8), uint8_t(tag),        uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Flags, ints, longs and handles all take four payload bytes, so such a field is 12 bytes long.
// The payload keeps the machine's byte order, while the header is always low byte first.
void I(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t v) { Put(out, type, tag, &v, 4); }
void D(std::vector<uint8_t>& out, uint16_t tag, double v) { Put(out, kTfDouble, tag, &v, 8); }
void A(std::vector<uint8_t>& out, uint16_t tag, const std::vector<double>& v) {
    Put(out, kTfDoubleArray, tag, v.data(), uint32_t(v.size() * 8));
}

// The record as written by hand: `wave` and `spectrum` are left out when empty.
std::vector<uint8_t> HandBuilt(const TonelensSettings& s, const std::vector<double>& wave,
                               const std::vector<double>& spectrum) {
    // Four bytes for the total length, filled in at the end, and a fifth that stays 0.
    std::vector<uint8_t> r = {0, 0, 0, 0, 0};
    const TonelensOptions& o = s.options;
    I(r, kTfBool, 501, o.showSpectrum), I(r, kTfBool, 502, o.showWaveform), I(r, kTfBool, 503, o.showButtons);
    I(r, kTfBool, 504, s.reservedFlag);
    I(r, kTfBool, 1501, o.waveformAxesDraggable), I(r, kTfBool, 1502, o.showAmplitudeAxis);
    I(r, kTfBool, 1503, o.showTimeAxis), I(r, kTfBool, 1504, o.showTimeRangeButtons);
    I(r, kTfInt, 1505, s.waveformLineWidth);
    D(r, 1506, s.sampleInterval), D(r, 1507, s.timeMaximum), D(r, 1508, s.timeMinimum);
    D(r, 1509, s.amplitudeMaximum), D(r, 1510, s.amplitudeMinimum);
    // The comma keeps both writes under the test. The count is in points, so four doubles give 2.
    if (!wave.empty()) I(r, kTfLong, 1511, int32_t(wave.size() / 2)), A(r, 1512, wave);
    I(r, kTfBool, 1513, o.showPhaseMarker), I(r, kTfBool, 1514, o.showAmplitudeMarker);
    I(r, kTfBool, 1515, o.showPeriodMarker), I(r, kTfBool, 1516, o.periodLabelAsFrequency);
    D(r, 1517, s.modelFrequency), D(r, 1518, s.modelAmplitude), D(r, 1519, s.modelOffset), D(r, 1522, s.modelPhase);
    I(r, kTfBool, 1521, s.showModel);
    I(r, kTfBool, 2001, o.spectrumAxesDraggable), I(r, kTfBool, 2002, o.showMagnitudeAxis);
    I(r, kTfBool, 2003, o.showFrequencyAxis), I(r, kTfBool, 2004, o.showFrequencyRangeButtons);
    I(r, kTfInt, 2005, s.spectrumLineWidth), I(r, kTfBool, 2006, o.normalizeSpectrum);
    I(r, kTfBool, 2007, o.spectrumAsLine), I(r, kTfHandle, 2008, s.fftSize);
    D(r, 2009, s.sampleRate), I(r, kTfInt, 2011, s.spectrumCount), D(r, 2010, s.spectrumRate);
    I(r, kTfBool, 2012, s.spectrumValid);
    D(r, 2013, s.frequencyMaximum), D(r, 2014, s.frequencyMinimum), D(r, 2015, s.magnitudeMaximum);
    D(r, 2016, s.magnitudeMinimum);
    if (!spectrum.empty()) I(r, kTfLong, 2017, int32_t(spectrum.size())), A(r, 2018, spectrum);
    // The total counts the five leading bytes too, so it can be taken only once the last field is
    // in.
    const uint32_t total = uint32_t(r.size());
    std::memcpy(r.data(), &total, 4);
    return r;
}

// Runs the real writer on a fresh record. Empty frames are passed with length 0, which the writer
// answers by leaving their fields out.
std::vector<uint8_t> Written(const TonelensSettings& s, const std::vector<WaveformPoint>& wave,
                             const std::vector<double>& spectrum) {
    TaggedFile f;
    EXPECT_EQ(f.Create(0, false), 0);
    EXPECT_EQ(WriteTonelensState(f, s, wave.data(), int32_t(wave.size()), spectrum.data(), int32_t(spectrum.size())),
              0);
    return BytesOf(f);
}

// `bytes` is taken by value and outlives the TaggedFile, so the opened memory stays valid for the
// whole read. A failed ASSERT leaves only this helper, not the test that called it.
void ReadBack(std::vector<uint8_t> bytes, TonelensSettings& s, TonelensFrames& frames) {
    TaggedFile f;
    ASSERT_EQ(f.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    ReadTonelensState(f, s, frames);
}

// Sets many fields to values that differ from the defaults but lie inside the reader's ranges, so
// a test can tell a field read from one left alone. spectrumCount 256 is the largest allowed for
// fftSize 512.
TonelensSettings Changed() {
    TonelensSettings s;
    s.options.showButtons = 0, s.options.showPhaseMarker = 1, s.options.spectrumAsLine = 1;
    s.reservedFlag = 1, s.waveformLineWidth = 3, s.sampleInterval = 1.0 / 22050;
    s.timeMaximum = 0.01, s.timeMinimum = -0.0002, s.amplitudeMaximum = 0.5, s.amplitudeMinimum = -0.5;
    s.modelFrequency = 697, s.modelAmplitude = 0.2, s.modelOffset = 0.01, s.modelPhase = -1.5, s.showModel = 1;
    s.spectrumLineWidth = 2, s.fftSize = 512, s.sampleRate = 22050, s.spectrumCount = 256, s.spectrumRate = 22050;
    s.spectrumValid = 1, s.frequencyMaximum = 5000, s.frequencyMinimum = -100, s.magnitudeMaximum = 1;
    return s;
}

TEST(TonelensState, TheRecordIsTheHandBuiltBytesWithAndWithoutFrames) {
    const TonelensSettings s = Changed();
    const std::vector<WaveformPoint> wave = {{0.5, 0.25}, {0.5 + 1.0 / 22050, -0.125}, {0.5 + 2.0 / 22050, 0.0625}};
    // Element 0 is the peak position: 3 lies inside 1..4, so the reader accepts the five values.
    const std::vector<double> spectrum = {3, 0.01, 0.5, 0.75, 0.25};
    EXPECT_EQ(Written(s, wave, spectrum),
              HandBuilt(s, {0.5, 0.25, 0.5 + 1.0 / 22050, -0.125, 0.5 + 2.0 / 22050, 0.0625}, spectrum));
    // No waveform frame yet writes neither 1511 nor 1512; no valid spectrum neither 2017 nor 2018.
    TonelensSettings none = s;
    // The spectrum is still handed over below; the flag alone must keep it out.
    none.spectrumValid = 0;
    EXPECT_EQ(Written(none, {}, spectrum), HandBuilt(none, {}, {}));
    EXPECT_EQ(Written(TonelensSettings{}, {}, {}), HandBuilt(TonelensSettings{}, {}, {}));

    // Starts from the defaults, so a changed value found here must have come from the record.
    TonelensSettings back;
    TonelensFrames frames;
    ReadBack(Written(s, wave, spectrum), back, frames);
    EXPECT_EQ(back.options, s.options);
    EXPECT_EQ(back.reservedFlag, 1);
    EXPECT_EQ(back.waveformLineWidth, 3);
    EXPECT_EQ(back.fftSize, 512);
    EXPECT_EQ(back.spectrumCount, 256);
    EXPECT_DOUBLE_EQ(back.modelPhase, -1.5);
    EXPECT_DOUBLE_EQ(back.frequencyMinimum, -100);
    EXPECT_EQ(back.showModel, 1);
    ASSERT_EQ(frames.waveform.size(), 3u);
    EXPECT_DOUBLE_EQ(frames.waveform[1].value, -0.125);
    EXPECT_EQ(frames.spectrum, spectrum);
}

// Each case spoils one field of a good record; the reader keeps the value it had (or the one named).
TEST(TonelensState, ValuesAndFramesOutsideTheirRangeAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // `spoil` changes the good input before it is built into bytes; `check` looks at what the
    // reader made of it.
    struct Case {
        const char* what;
        std::function<void(TonelensSettings&, std::vector<double>&, std::vector<double>&)> spoil;
        std::function<void(const TonelensSettings&, const TonelensFrames&)> check;
    };
    // Read into defaults, not into this: a refused field shows the default, so the spoiled
    // spectrumCount of 300 gives 0 and not 256.
    const TonelensSettings good = Changed();
    // Time and value in turn: the points (0, 0.1) and (0.001, 0.2), so w[3] is the second value.
    const std::vector<double> goodWave = {0, 0.1, 0.001, 0.2};
    const std::vector<double> goodSpectrum = {2, 0, 0.5, 0.25};
    const Case cases[] = {
        {"a transform length of 4096 reads as 1024", [](auto& s, auto&, auto&) { s.fftSize = 4096; },
         [](auto& s, auto&) { EXPECT_EQ(s.fftSize, 1024); }},
        {"a transform length that is no power of two", [](auto& s, auto&, auto&) { s.fftSize = 1000; },
         [](auto& s, auto&) { EXPECT_EQ(s.fftSize, 1024); }},
        {"more spectrum points than half the transform", [](auto& s, auto&, auto&) { s.spectrumCount = 300; },
         [](auto& s, auto&) { EXPECT_EQ(s.spectrumCount, 0); }},
        {"a line width of 4", [](auto& s, auto&, auto&) { s.waveformLineWidth = 4, s.spectrumLineWidth = 0; },
         [](auto& s, auto&) {
             // 4 is above 1..3 and the spectrum's 0 below it, so both ends are tried and both
             // defaults remain.
             EXPECT_EQ(s.waveformLineWidth, 2);
             EXPECT_EQ(s.spectrumLineWidth, 1);
         }},
        {"a zero interval and an endless rate",
         [=](auto& s, auto&, auto&) { s.sampleInterval = 0, s.sampleRate = std::numeric_limits<double>::infinity(); },
         [](auto& s, auto&) {
             EXPECT_DOUBLE_EQ(s.sampleInterval, 1.0 / 44100);
             EXPECT_EQ(s.sampleRate, 44100);
         }},
        {"axis maxima of zero and NaN", [=](auto& s, auto&, auto&) { s.timeMaximum = 0, s.frequencyMaximum = nan; },
         [](auto& s, auto&) {
             EXPECT_EQ(s.timeMaximum, 0.005);
             EXPECT_EQ(s.frequencyMaximum, 10000);
         }},
        {"a model value that is not finite", [=](auto& s, auto&, auto&) { s.modelAmplitude = nan; },
         [](auto& s, auto&) { EXPECT_EQ(s.modelAmplitude, 0.1); }},
        {"a waveform with a NaN", [=](auto&, auto& w, auto&) { w[3] = nan; },
         [](auto&, auto& f) {
             // The frames are judged apart: a bad waveform does not cost the spectrum, and the
             // case below shows the reverse.
             EXPECT_TRUE(f.waveform.empty());
             EXPECT_EQ(f.spectrum.size(), 4u);
         }},
        {"a peak position past the frame", [](auto&, auto&, auto& sp) { sp[0] = 4; },
         [](auto&, auto& f) {
             EXPECT_TRUE(f.spectrum.empty());
             EXPECT_EQ(f.waveform.size(), 2u);
         }},
        {"a peak position of 0.5", [](auto&, auto&, auto& sp) { sp[0] = 0.5; },
         [](auto&, auto& f) { EXPECT_TRUE(f.spectrum.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TonelensSettings s = good;
        std::vector<double> w = goodWave, sp = goodSpectrum;
        c.spoil(s, w, sp);
        TonelensSettings back;
        TonelensFrames frames;
        // HandBuilt checks nothing, so the spoiled value reaches the reader as it is.
        ReadBack(HandBuilt(s, w, sp), back, frames);
        c.check(back, frames);
    }
}

// Counts that do not match their arrays, or above the buffers, leave the frame out and the rest is read.
TEST(TonelensState, FrameCountsMustMatchTheirArraysAndFitTheBuffers) {
    TonelensSettings s = Changed();
    // Builds a record with matching counts, then overwrites just the two counts, so the arrays
    // keep their true lengths. `wave` and `spectrum` are numbers of doubles.
    auto withCounts = [&](int32_t n, size_t wave, int32_t m, size_t spectrum) {
        std::vector<double> w(wave, 0.001), sp(spectrum, 0.0);
        // A valid peak position, so that only the count can be the reason a frame is refused.
        if (!sp.empty()) sp[0] = 1;
        std::vector<uint8_t> built = HandBuilt(s, w, sp);
        // Patch the two counts: 1511 sits right before 1512, 2017 before 2018.
        auto patch = [&](uint16_t tag, int32_t v) {
            // Walks the fields from byte 5, past the leading bytes, each step being header plus
            // payload: tag 501 sits at 5 and 502 at 17. The 12 covers a header and the four count
            // bytes, so neither copy runs past the end.
            for (size_t i = 5; i + 12 <= built.size();) {
                uint32_t size;
                std::memcpy(&size, &built[i], 4);
                const uint16_t at = uint16_t(built[i + 6] | built[i + 7] << 8);
                if (at == tag) std::memcpy(&built[i + 8], &v, 4);
                i += 8 + size;
            }
        };
        patch(1511, n);
        patch(2017, m);
        return built;
    };
    struct Case {
        int32_t n;
        size_t wave;
        int32_t m;
        size_t spectrum;
        size_t points, values;
    } cases[] = {
        {2, 4, 3, 3, 2, 3},             // as written
        {3, 4, 4, 3, 0, 0},             // counts larger than their arrays
        {1, 4, 2, 3, 0, 0},             // counts smaller than their arrays
        {3000, 6000, 100000, 4, 0, 0},  // above the buffers
        {-1, 4, 0, 3, 0, 0},            // negative and zero
    };
    // Two points need four doubles, so the first case keeps its frame; 3 would need six and 1 only
    // two. 3000 agrees with its 6000 doubles but is above 2048, and is refused for that alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.m);
        TonelensSettings back;
        TonelensFrames frames;
        ReadBack(withCounts(c.n, c.wave, c.m, c.spectrum), back, frames);
        EXPECT_EQ(frames.waveform.size(), c.points);
        EXPECT_EQ(frames.spectrum.size(), c.values);
        // The fields after the frames are still read.
        EXPECT_EQ(back.showModel, 1);
        // Both values differ from the defaults, 0 and 0.1, so they prove that reading went on.
        EXPECT_DOUBLE_EQ(back.magnitudeMaximum, 1);
    }
}

}  // namespace
