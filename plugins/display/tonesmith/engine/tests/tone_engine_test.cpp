// The tone engine: formats and device choice, the voices and their tables, the exact samples of a fill,
// and playback on the simulated device and through the real ALSA back end into a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ToneGenerator.h"
#include "platform/clock.h"
#include "platform/devices/sound.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace dev = platform::devices;

namespace {

// The simulated device (or another back end) installed for one test, with a clock that never waits.
class ToneEngine : public ::testing::Test {
protected:
    void SetUp() override {
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        dev::SetSoundBackend(&sim);
        platform::SetClock(&clock);
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        dev::SetSoundBackend(nullptr);
    }
    ::testing::AssertionResult PlayUntil(size_t bytes) { return testsupport::PlayUntil(sim, bytes); }
    static std::vector<uint8_t> Fills(ToneGenerator& g, int buffers) {
        std::vector<uint8_t> out;
        std::vector<char> b(ToneGenerator::kBufferSize);
        for (int i = 0; i < buffers; ++i) {
            g.FillBuffer(b.data());
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }

    dev::SimulatedSound sim;
    platform::ManualClock clock;
};

int16_t SampleAt(const std::vector<char>& b, int i) {
    int16_t s;
    std::memcpy(&s, b.data() + 2 * i, 2);
    return s;
}

TEST_F(ToneEngine, FormatsAreTheTwelveStandardOnes) {
    struct Row {
        uint32_t flag, rate;
        uint16_t bits, channels;
    };
    const Row rows[] = {{1, 11025, 8, 1},   {2, 11025, 8, 2},   {4, 11025, 16, 1},    {8, 11025, 16, 2},
                        {16, 22050, 8, 1},  {32, 22050, 8, 2},  {64, 22050, 16, 1},   {128, 22050, 16, 2},
                        {256, 44100, 8, 1}, {512, 44100, 8, 2}, {1024, 44100, 16, 1}, {2048, 44100, 16, 2}};
    for (const Row& r : rows) {
        dev::WaveFormat f;
        ASSERT_TRUE(WaveOutput::SetFormat(&f, r.flag)) << r.flag;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.samplesPerSec, r.rate);
        EXPECT_EQ(f.bitsPerSample, r.bits);
        EXPECT_EQ(f.channels, r.channels);
        EXPECT_EQ(f.blockAlign, r.bits * r.channels / 8);
        EXPECT_EQ(f.avgBytesPerSec, f.blockAlign * r.rate);
        EXPECT_EQ(f.cbSize, 0);
    }
    for (uint32_t bad : {0u, 3u, 4096u}) {
        dev::WaveFormat f = dev::MakePcmFormat(44100, 2, 16);
        EXPECT_FALSE(WaveOutput::SetFormat(&f, bad)) << bad;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.samplesPerSec, 0u);
        EXPECT_EQ(f.channels, 0);
    }
}

TEST_F(ToneEngine, DeviceChoiceAndFailedStarts) {
    // The first device that takes 44100 Hz 16-bit mono is chosen.
    sim.SetDevices(false, {{u"Phone", 0x001, 1}, {u"Speakers", 0xFFF, 2}});
    {
        ToneGenerator g;
        EXPECT_EQ(g.DeviceCount(), 2);
        EXPECT_EQ(g.DeviceId(), 1u);
    }
    // No device at all: nothing starts, no thread.
    sim.SetDevices(false, {});
    {
        ToneGenerator g;
        EXPECT_EQ(g.DeviceCount(), 0);
        g.Play(true);
        EXPECT_FALSE(g.IsPlaying());
        EXPECT_FALSE(g.HasThread());
        EXPECT_EQ(g.ErrorCount(), 1);  // said, for the display to show
        WString why;
        EXPECT_FALSE(g.GetErrorText(why).IsEmpty());
        EXPECT_TRUE(g.Close());  // nothing open, no thread: nothing changes
    }
    // No device takes the format: device 0 is tried and refuses at the open, once per start.
    sim.SetDevices(false, {{u"Phone", 0x001, 1}});
    ToneGenerator g;
    EXPECT_EQ(g.DeviceId(), 0u);
    g.Play(true);
    EXPECT_FALSE(g.IsPlaying());
    EXPECT_EQ(g.ErrorCount(), 1);
    WString why;
    EXPECT_FALSE(g.GetErrorText(why).IsEmpty());
    EXPECT_TRUE(g.HasThread());  // kept for the next start
    g.Play(true);
    EXPECT_EQ(g.ErrorCount(), 2);
    EXPECT_TRUE(g.Close());
    EXPECT_FALSE(g.HasThread());
}

TEST_F(ToneEngine, VoiceSettingsAndTheirLimits) {
    ToneGenerator g;
    EXPECT_TRUE(g.SetFrequency(0, 10));
    EXPECT_EQ(g.GetFrequency(0), 32.0);
    g.SetFrequency(0, 30000);
    EXPECT_EQ(g.GetFrequency(0), 22000.0);
    EXPECT_DOUBLE_EQ(g.GetPhaseStep(0), ToneGenerator::kTwoPi * 22000.0 / 44100.0);
    g.SetAmplitude(1, 1.5);
    EXPECT_EQ(g.GetAmplitude(1), 1.0);
    g.SetAmplitude(1, -0.2);
    EXPECT_EQ(g.GetAmplitude(1), 0.0);
    g.SetFrequency(1, 440);
    EXPECT_TRUE(g.OctaveUp(1));
    EXPECT_EQ(g.GetFrequency(1), 880.0);
    EXPECT_TRUE(g.ShiftFrequency(1, -80));
    EXPECT_EQ(g.GetFrequency(1), 800.0);
    EXPECT_TRUE(g.SetPhase(2, 1.25));
    EXPECT_EQ(g.GetPhase(2), 1.25);

    // Bad voices: setters refuse, getters give the named values.
    for (int bad : {-1, 4}) {
        EXPECT_FALSE(g.SetFrequency(bad, 500));
        EXPECT_FALSE(g.SetVoiceOn(bad, true));
        EXPECT_EQ(g.GetFrequency(bad), 32.0);
        EXPECT_EQ(g.GetAmplitude(bad), 0.0);
        EXPECT_EQ(g.GetPhaseStep(bad), 0.0);
        EXPECT_FALSE(g.IsVoiceOn(bad));
    }
    EXPECT_FALSE(g.SetVoiceCount(0));
    EXPECT_EQ(g.GetVoiceCount(), 1);
    EXPECT_FALSE(g.SetVoiceCount(7));
    EXPECT_EQ(g.GetVoiceCount(), 4);

    // With one voice the dial tone's second frequency has nowhere to go.
    g.SetVoiceCount(1);
    g.SetFrequency(1, 1000);  // refused: voice 1 is bad now
    EXPECT_TRUE(g.PlayPreset(16));
    EXPECT_EQ(g.GetFrequency(0), 350.0);
    g.SetVoiceCount(2);
    EXPECT_EQ(g.GetFrequency(1), 800.0);
    EXPECT_TRUE(g.PlayPreset(99));  // clamped to the busy signal
    EXPECT_EQ(g.GetFrequency(0), 480.0);
    EXPECT_EQ(g.GetFrequency(1), 620.0);
}

TEST_F(ToneEngine, NotesOctavesAndHarmonics) {
    ToneGenerator g;
    WString name;
    double hz = 0;
    ASSERT_TRUE(g.GetNote(9, 4, name, hz));
    EXPECT_EQ(name, WString(u"A"));
    EXPECT_DOUBLE_EQ(hz, 440.0);
    EXPECT_FALSE(g.GetNote(12, 4, name, hz));
    EXPECT_FALSE(g.SetOctave(-1));
    EXPECT_EQ(g.GetOctaveFactor(), 3.0);
    ASSERT_TRUE(g.SetOctave(2));
    g.SetVoiceOn(0, false);
    EXPECT_TRUE(g.PlayNote(0, 0));
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 65.408);
    EXPECT_TRUE(g.IsVoiceOn(0));
    EXPECT_TRUE(g.PlayNote(40, 9));  // note clamped to B, bad voice to voice 0
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 30.868 * 4);

    g.SetFrequency(0, 100);
    g.Harmonics();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_DOUBLE_EQ(g.GetFrequency(n - 1), 100.0 * n);
        EXPECT_DOUBLE_EQ(g.GetAmplitude(n - 1), 1.0 / n);
    }
    g.OddHarmonics();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_DOUBLE_EQ(g.GetFrequency(n - 1), 100.0 * (2 * n - 1));
        EXPECT_DOUBLE_EQ(g.GetAmplitude(n - 1), 1.0 / (2 * n - 1));
    }
    g.PureTone();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(g.GetFrequency(n), 100.0);
}

// Each voice's share truncated toward zero, summed in 16 bits, phases wrapping once past 2 pi.
// The amplitude of one frequency in a fill (16-bit samples at 44100 Hz), by a Hann-windowed single-bin
// transform: a sine of amplitude A reads as A.
double AmplitudeAt(const std::vector<char>& b, double hz) {
    const int n = ToneGenerator::kBufferSize / 2;
    double re = 0, im = 0, weights = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(ToneGenerator::kTwoPi * i / (n - 1));
        const double a = ToneGenerator::kTwoPi * hz * i / 44100;
        int16_t sample;
        std::memcpy(&sample, b.data() + 2 * i, 2);
        re += w * sample * std::cos(a), im -= w * sample * std::sin(a);
        weights += w;
    }
    return 2 * std::hypot(re, im) / weights;
}

// A fill holds the voices' frequencies at their amplitudes (a full voice 8191.75) and nothing else.
TEST_F(ToneEngine, AFillHoldsEachVoiceAtItsFrequencyAndAmplitude) {
    struct Voice {
        double hz, amplitude;
        bool on;
    };
    struct Case {
        const char* name;
        std::vector<Voice> voices;
        std::vector<double> silent;  // frequencies that must not be there
    } cases[] = {
        {"a telephone key", {{697, 1, true}, {1209, 1, true}}, {300, 941, 1477, 2000}},
        {"one voice at half", {{440, 0.5, true}}, {220, 660, 880}},
        {"a voice switched off", {{500, 1, true}, {1500, 1, false}, {2500, 0.25, true}}, {1500, 1000, 3000}},
    };
    std::vector<char> b(ToneGenerator::kBufferSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneGenerator g;
        g.SetVoiceCount(int(c.voices.size()));
        for (size_t v = 0; v < c.voices.size(); ++v) {
            ASSERT_TRUE(g.SetFrequency(int(v), c.voices[v].hz));
            g.SetAmplitude(int(v), c.voices[v].amplitude);
            g.SetVoiceOn(int(v), c.voices[v].on);
        }
        g.FillBuffer(b.data());
        for (const Voice& v : c.voices)
            EXPECT_NEAR(AmplitudeAt(b, v.hz), v.on ? v.amplitude * 8191.75 : 0, 8191.75 * 0.01) << v.hz;
        for (double hz : c.silent) EXPECT_LT(AmplitudeAt(b, hz), 8191.75 * 0.01) << hz;
    }
    // The peak of two full voices in phase over a whole fill: their sum, inside 16 bits.
    ToneGenerator g;
    g.SetVoiceCount(2);
    g.SetFrequency(0, 697);
    g.SetFrequency(1, 1209);
    g.FillBuffer(b.data());
    int peak = 0;
    for (int i = 0; i < ToneGenerator::kBufferSize / 2; ++i) peak = std::max(peak, std::abs(SampleAt(b, i)));
    EXPECT_GT(peak, 16300);
    EXPECT_LE(peak, 16382);
    EXPECT_NEAR(g.GetElapsedTime(), 14000 / 44100.0, 1e-9);

    // A voice that is off still moves its phase; four full voices stay inside 16 bits.
    ToneGenerator four;
    four.SetVoiceOn(2, false);
    four.FillBuffer(b.data());
    EXPECT_NEAR(four.GetCurrentPhase(2), four.GetCurrentPhase(0), 1e-12);
    ToneGenerator loud;
    loud.FillBuffer(b.data());
    for (int i = 0; i < ToneGenerator::kBufferSize / 2; ++i) ASSERT_LE(std::abs(SampleAt(b, i)), 32764);
}

TEST_F(ToneEngine, PlaysTheBuffersInTurnAndStops) {
    ToneGenerator g;
    g.SetVoiceCount(2);
    g.PlayPreset(5);
    g.Play(true);
    ASSERT_TRUE(g.IsPlaying());
    ASSERT_TRUE(g.IsOpen());
    g.Play(true);  // started once
    ASSERT_TRUE(PlayUntil(4 * ToneGenerator::kBufferSize));

    ToneGenerator twin;
    twin.SetVoiceCount(2);
    twin.PlayPreset(5);
    const std::vector<uint8_t> expected = Fills(twin, 4);
    const std::vector<uint8_t> played = sim.Played(0);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));

    // Stopping lets the queued buffers go; the device never plays them out here, so after the five
    // seconds the generator takes them back and closes.
    g.Play(false);
    EXPECT_FALSE(g.IsPlaying());
    EXPECT_FALSE(g.IsOpen());
    // The playback thread closed the device itself as the last buffer came back: it ends on its own, just
    // after the stop returned.
    EXPECT_TRUE(testsupport::WaitFor("the playback thread's end", [&] { return !g.HasThread(); }));
    g.Play(false);  // idle: nothing happens

    // And it plays again from the start of the tone.
    const size_t before = sim.Played(0).size();
    g.Play(true);
    ASSERT_TRUE(g.IsPlaying());
    ASSERT_TRUE(PlayUntil(before + ToneGenerator::kBufferSize));
    const std::vector<uint8_t> again = sim.Played(0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + ToneGenerator::kBufferSize,
                           again.begin() + static_cast<std::ptrdiff_t>(before)));
}

TEST_F(ToneEngine, DestroyingWhilePlayingEndsPlayback) {
    auto g = std::make_unique<ToneGenerator>();
    g->Play(true);
    ASSERT_TRUE(PlayUntil(ToneGenerator::kBufferSize));
    g.reset();  // bounded: the device is made to hand its buffers back
    SUCCEED();
}

// The real ALSA back end with no sound card: a file PCM over the null PCM keeps every byte played.
TEST(ToneEngineAlsa, PlaysIntoAFilePcm) {
    testsupport::TempFolder dir;
    const std::string out = (dir.path() / "out.raw").string();
    ::setenv("VX_ALSA_PCM", ("file:'" + out + "',raw").c_str(), 1);
    std::unique_ptr<dev::SoundBackend> alsa = dev::MakeAlsaBackend();
    dev::SetSoundBackend(alsa.get());
    platform::ManualClock clock;
    platform::SetClock(&clock);
    {
        ToneGenerator g;
        g.SetVoiceCount(1);
        g.SetFrequency(0, 1000);
        g.Play(true);
        ASSERT_TRUE(g.IsPlaying());
        EXPECT_TRUE(testsupport::WaitFor("two buffers in the file", [&] {
            std::ifstream f(out, std::ios::binary | std::ios::ate);
            return f && f.tellg() >= 2 * ToneGenerator::kBufferSize;
        }));
        g.Play(false);
        EXPECT_FALSE(g.IsPlaying());
        EXPECT_EQ(g.ErrorCount(), 0);
    }
    platform::SetClock(nullptr);
    dev::SetSoundBackend(nullptr);
    alsa.reset();
    ::unsetenv("VX_ALSA_PCM");

    std::ifstream f(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u * ToneGenerator::kBufferSize);
    ToneGenerator twin;
    twin.SetVoiceCount(1);
    twin.SetFrequency(0, 1000);
    std::vector<char> b(ToneGenerator::kBufferSize);
    for (int buffer = 0; buffer < 2; ++buffer) {
        twin.FillBuffer(b.data());
        ASSERT_TRUE(std::equal(b.begin(), b.end(), bytes.begin() + buffer * ToneGenerator::kBufferSize)) << buffer;
    }
}

}  // namespace
