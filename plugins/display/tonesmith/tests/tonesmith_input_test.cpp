// Tonesmith's keys and its export to a data set.
#include <cmath>

#include "tonesmith_test_support.h"

namespace {

using tonesmith_test::SoundFixture;
using TonesmithInput = SoundFixture;

TEST_F(TonesmithInput, KeysChangeTheVoicesAndTelephoneTonesNeedTwo) {
    // Characters are passed as the second argument with key code 0. Five presses are more than
    // enough to reach four voices, so the extra ones show that the count stops there.
    for (int i = 0; i < 5; ++i) sound->KeyDown(0, '+', 0);
    EXPECT_EQ(sound->Settings().voiceCount, 4);
    EXPECT_EQ(sound->Generator().GetVoiceCount(), 4);
    sound->KeyDown(0, '-', 0);
    EXPECT_EQ(sound->Settings().voiceCount, 3);
    // Three voices: the telephone keys do nothing.
    const double f0 = sound->Generator().GetFrequency(0), f1 = sound->Generator().GetFrequency(1);
    for (char16_t c : {u'5', u'*', u'#', u'd', u'b'}) sound->KeyDown(0, c, 0);
    EXPECT_EQ(sound->Generator().GetFrequency(0), f0);
    EXPECT_EQ(sound->Generator().GetFrequency(1), f1);
    // Going from three voices to two is what lets the telephone keys below take effect.
    sound->KeyDown(0, '-', 0);
    struct Row {
        char16_t key;
        double low, high;
    } rows[] = {{u'5', 770, 1336}, {u'1', 697, 1209}, {u'#', 941, 1477}};
    for (const Row& r : rows) {
        // A telephone key sounds two tones at once: the lower one goes to voice 0 and the higher
        // to voice 1.
        sound->KeyDown(0, r.key, 0);
        EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(0), r.low) << char(r.key);
        EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(1), r.high) << char(r.key);
    }
    // Arrows: amplitude and phase of the selected voice; the keypad gives the telephone key 0.
    sound->Generator().SetAmplitude(0, 0.5);
    // Code 40 is the down arrow, which lowers the amplitude by 0.1.
    sound->KeyDown(40, 0, 0);
    EXPECT_NEAR(sound->Generator().GetAmplitude(0), 0.4, 1e-12);
    // Code 37 is the left arrow. The expected phase is about ten degrees, but pi/18 itself differs
    // by some 5e-9 and would fall outside the tolerance.
    sound->KeyDown(37, 0, 0);
    EXPECT_NEAR(sound->Generator().GetPhase(0), 0.17453292, 1e-9);
    sound->KeyDown(4, 0, 0);
    sound->SetVoiceCount(3);
    // Code 96 is 0 on the numeric keypad. Here three voices do not stop the tones: the count drops
    // to two, and voice 0 ends at full amplitude.
    sound->KeyDown(96, 0, 0);
    EXPECT_EQ(sound->Settings().voiceCount, 2);
    EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(0), 941);
    EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(1), 1336);
    EXPECT_DOUBLE_EQ(sound->Generator().GetAmplitude(0), 1.0);
}

TEST_F(TonesmithInput, TheTimeViewExportsThreeBeatPeriodsOfTheSummedWave) {
    sound->SetVoiceCount(2);
    sound->Generator().SetFrequency(0, 440);
    sound->Generator().SetFrequency(1, 441);
    ASSERT_TRUE(sound->ExportToData());
    EXPECT_EQ(services.measurements[0].kind, 1);
    EXPECT_DOUBLE_EQ(services.measurements[0].resolution, 1.0 / 44100);
    EXPECT_EQ(services.description.dimensionCount, 2);
    EXPECT_EQ(std::u16string(services.description.name), u"Tone");
    // 440 and 441 Hz beat once a second, so three beats last 3 s. At 44100 samples a second that
    // would be 132300 samples; the export holds about 100000 instead, 3 / 100000 = 3e-5 s apart.
    ASSERT_NEAR(double(services.samples.size()), 100000, 1);
    EXPECT_NEAR(services.samples[1].first, 3e-5, 1e-12);
    EXPECT_LT(services.samples.back().first, 3.0);
    // At t = 0 both voices start at their phase offset 0.
    EXPECT_DOUBLE_EQ(services.samples[0].second, 0.0);

    // One 1000 Hz voice: three periods, one sample per sample period.
    sound->SetVoiceCount(1);
    sound->Generator().SetFrequency(0, 1000);
    ASSERT_TRUE(sound->ExportToData());
    // 0.003 s x 44100 = 132.3, so samples 0 to 132 fit, 133 in all.
    EXPECT_NEAR(double(services.samples.size()), 133, 1);
    EXPECT_DOUBLE_EQ(services.samples[1].first, 1.0 / 44100);
}

TEST_F(TonesmithInput, SpectrumAndDistanceExportsFollowTheVoices) {
    sound->SetVoiceCount(3);
    sound->Generator().SetFrequency(0, 440);
    sound->Generator().SetFrequency(1, 660);
    sound->Generator().SetFrequency(2, 880);
    sound->Generator().SetAmplitude(1, 0.5);
    sound->Generator().SetVoiceOn(2, false);
    sound->Settings().view = Sound::kSpectrumView;
    ASSERT_TRUE(sound->ExportToData());
    EXPECT_EQ(services.measurements[0].kind, 3);
    // The spectrum has one sample per sounding voice, frequency then amplitude; voice 2 is
    // switched off and drops out.
    ASSERT_EQ(services.samples.size(), 2u);
    EXPECT_EQ(services.samples[0], (std::pair<double, double>{440, 1.0}));
    EXPECT_EQ(services.samples[1], (std::pair<double, double>{660, 0.5}));

    sound->SetVoiceCount(1);
    sound->Generator().SetFrequency(0, 344);
    sound->Settings().view = Sound::kDistanceView;
    ASSERT_TRUE(sound->ExportToData());
    EXPECT_EQ(services.measurements[0].kind, 0);
    EXPECT_EQ(std::u16string(services.measurements[0].units), u"m");
    // Three periods of 344 Hz are three metres at 344 m/s.
    ASSERT_FALSE(services.samples.empty());
    EXPECT_LT(services.samples.back().first, 3.0);
    // Samples lie 344 / 44100, about 0.0078 m, apart, so the last one before 3 m must be beyond
    // 2.99.
    EXPECT_GT(services.samples.back().first, 2.99);
    EXPECT_NEAR(services.samples[1].first, 344.0 / 44100, 1e-12);
}

}  // namespace
