// What Tonelens makes of its samples: the interval and spectrum of each frame of 1024, the trigger level
// taken from the spectrum, the triggered waveform frame of 2048 points with its one rate request, the
// partial frame a new rate drops, the frame that starts over where the times break, and inputs without a
// crossing or with equal times.
#include <cmath>
#include <limits>
#include <vector>

#include "tonelens_test_support.h"

namespace {

using tonelens_test::TonelensFixture;
using TonelensAnalysis = TonelensFixture;

TEST_F(TonelensAnalysis, ASoundIsMeasuredTriggeredAndPacesTheRun) {
    const double dt = 1.0 / 44100;
    Feed(0, 1023, Tone);
    // The level is still 0 and the signal never below it: no waveform point before the first spectrum.
    EXPECT_EQ(lens->CollectingWaveformFill(), 0);
    EXPECT_EQ(lens->Settings().spectrumValid, 0);
    Feed(1023, 1, Tone);
    const TonelensSettings& s = lens->Settings();
    EXPECT_EQ(s.spectrumValid, 1);
    EXPECT_NEAR(s.sampleRate, 44100, 1e-6);
    EXPECT_EQ(s.spectrumCount, 512);
    EXPECT_NEAR(lens->TriggerLevel(), 0.2, 0.002);
    EXPECT_EQ(lens->CollectingWaveformFill(), 0);
    // The peak lies in the bin of 1000 Hz (43.07 Hz apart: element 24).
    EXPECT_EQ(int(lens->ShownSpectrum()[0]), 24);

    // The frame starts at the first sample at or above the level that follows three below it.
    const double level = lens->TriggerLevel();
    long start = -1;
    for (long k = 1027; k < 3000 && start < 0; ++k)
        if (Tone(k * dt) >= level && Tone((k - 1) * dt) < level && Tone((k - 2) * dt) < level &&
            Tone((k - 3) * dt) < level)
            start = k;
    ASSERT_GT(start, 0);
    Feed(1024, start - 1024, Tone);
    EXPECT_EQ(lens->CollectingWaveformFill(), 0);
    Feed(start, 1, Tone);
    EXPECT_EQ(lens->CollectingWaveformFill(), 1);

    // After 2048 points exactly one request, for the measured rate.
    Feed(start + 1, 2046, Tone);
    EXPECT_TRUE(services.rates.empty());
    Feed(start + 2047, 1, Tone);
    ASSERT_EQ(services.rates.size(), 1u);
    EXPECT_NEAR(services.rates[0], 44100, 1e-6);
    EXPECT_EQ(lens->ShownWaveformCount(), 2048);
    EXPECT_NEAR(lens->ShownWaveform()[0].time, start * dt, 1e-12);
    EXPECT_FALSE(lens->Triggered());
    // The host's answer drops the partial spectrum frame.
    ASSERT_GT(lens->CollectingSpectrumFill(), 0);
    EXPECT_EQ(lens->SampleRateChanged(services.rates[0]), 0);
    EXPECT_EQ(lens->CollectingSpectrumFill(), 0);
    EXPECT_EQ(lens->FirstSampleTime(), 0);
    // The next frame measures its interval from its own first two samples.
    Feed(0, 2, Tone, 1.0 / 8000);
    EXPECT_NEAR(lens->Settings().sampleRate, 8000, 1e-6);
}

TEST_F(TonelensAnalysis, ConstantInputsSetTheLevelToTheirSizeBelowOneAndNeverTrigger) {
    const struct { double c, level; } cases[] = {{-0.3, 0.3}, {0.5, 0.5}, {1.5, 0.0}, {-2.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        Make();
        Feed(0, 3000, [&](double) { return c.c; });
        EXPECT_NEAR(lens->TriggerLevel(), c.level, 1e-12);
        EXPECT_EQ(lens->CollectingWaveformFill(), 0);
        EXPECT_TRUE(services.rates.empty());
    }
}

TEST_F(TonelensAnalysis, WithTheWaveformHiddenSpectraGoOnAndNoRateIsAsked) {
    lens->Options().showWaveform = 0;
    Feed(0, 5000, Tone);
    EXPECT_EQ(lens->CollectingWaveformFill(), 0);
    EXPECT_TRUE(services.rates.empty());
    EXPECT_EQ(lens->Settings().spectrumValid, 1);
}

TEST_F(TonelensAnalysis, SamplesAtOneTimeKeepTheLastRate) {
    Feed(0, 3000, Tone, 0.0);
    EXPECT_EQ(lens->Settings().sampleRate, 44100);
    EXPECT_EQ(lens->Settings().spectrumRate, 44100);
    EXPECT_TRUE(std::isfinite(lens->Settings().sampleInterval));
    for (double r : services.rates) EXPECT_TRUE(std::isfinite(r));
}

// A frame is one unbroken row of samples: where the times jump (blocks the sound input never delivered, a
// clock that started again) the frame being collected starts over, so no spectrum is taken of pieces
// spliced together, which would spread the tone over the whole band.
TEST_F(TonelensAnalysis, ASpectrumFrameStartsOverWhereTheTimesBreak) {
    struct Case {
        const char* name;
        long resumeAt;  // the sample number the times go on from after the break
    } cases[] = {{"a block of 2940 samples missing", 1324 + 2940}, {"the clock started again", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Feed(0, 1324, Tone);  // one frame transformed, 300 samples of the next collected
        ASSERT_EQ(lens->CollectingSpectrumFill(), 300);
        Feed(c.resumeAt, 1024, Tone);
        // The 300 were dropped: the 1024 after the break made a whole frame, and nothing is left over.
        EXPECT_EQ(lens->CollectingSpectrumFill(), 0);
        const std::vector<double> shown(lens->ShownSpectrum(), lens->ShownSpectrum() + 514);
        EXPECT_EQ(int(shown[0]), 24);  // 1000 Hz
        EXPECT_NEAR(lens->Settings().spectrumRate, 44100, 1e-6);
        // It is the spectrum of those 1024 samples alone, as a display given nothing else shows it.
        Make();
        Feed(c.resumeAt, 1024, Tone);
        EXPECT_EQ(shown, std::vector<double>(lens->ShownSpectrum(), lens->ShownSpectrum() + 514));
    }
}

// Without buffers (a start-up that answered 2 leaves none) samples are not collected.
TEST_F(TonelensAnalysis, ADisplayWithoutBuffersTakesNoSamples) {
    tonelens_test::TestTonelens bare;
    SampleRecord s{};
    s.valueCount = 2;
    s.values[1] = 0.5;
    for (int k = 0; k < 2000; ++k) EXPECT_EQ(bare.ReceiveData(0, &s, k), 0);
    EXPECT_EQ(bare.Settings().spectrumValid, 0);
    EXPECT_EQ(bare.CollectingSpectrumFill(), 0);
}

}  // namespace
