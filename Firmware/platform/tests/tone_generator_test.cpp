// Sound output: the player's formats and device choice, the tone generator's channels and the exact
// samples of its synthesis, and playing on the simulated device and through the ALSA back end into a file.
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

#include "fw/platform/sound_output.h"
#include "ostro/headless_host.h"
#include "platform/clock.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace fw {
namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// Compares sound output byte for byte with what the synthesis should give. A generator under test
// plays into a simulated device or a file, while a second one with the same settings is
// synthesized by hand and supplies the expected bytes. Synthesis moves the phases on, so the
// second generator has to get the same settings at the same buffer count as the first. The sound
// backend has to be in place before a generator plays and stay until it is gone. Samples are
// signed 16-bit, low byte first.
int16_t SampleAt(const Bytes& b, size_t i) { return int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8))); }

// Each Synthesize call continues from the phases the last one left, so two calls of Buffers on one
// generator give successive stretches of the tone, not the same one twice.
Bytes Buffers(ToneGenerator& g, int count) {
    Bytes out;
    std::vector<char> b(ToneGenerator::kBufferBytes);
    for (int i = 0; i < count; ++i) {
        g.Synthesize(b.data());
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Only channel 0 sounds, at this frequency.
void Solo(ToneGenerator& g, double hz) {
    // A new generator has all its channels sounding, so the others are switched off here; the loop
    // starts at 1 to leave channel 0 on.
    for (int c = 1; c < ToneGenerator::kPartials; ++c) g.SetEnabled(c, false);
    g.SetFrequency(0, hz);
}

// The simulated sound card and the headless host in virtual time, so stopping waits on the firmware's
// clock.
class FwTone : public ::testing::Test {
protected:
    void SetUp() override {
        // 0xFFF is the twelve format flags 0x1 to 0x800 together, so this device takes whichever
        // of them the generator asks for.
        sim_.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        dev::SetSoundBackend(&sim_);
    }
    // The backend is a member of the fixture, so the global pointer is cleared before that member
    // is destroyed.
    void TearDown() override { dev::SetSoundBackend(nullptr); }

    ::testing::AssertionResult PlayUntil(size_t bytes) { return testsupport::PlayUntil(sim_, bytes); }

    dev::SimulatedSound sim_;
    // In virtual time the firmware's sleeps move its clock without a real wait, which keeps the
    // five-second stop limit cheap to test.
    ostro::HeadlessHost host_{ostro::HeadlessHost::Time::Virtual};
};

TEST(FwWaveOut, FormatsAreTheTwelveStandardOnesAndNoOther) {
    struct Row {
        uint32_t flag, rate;
        uint16_t channels, bits;
    } rows[] = {{0x1, 11025, 1, 8},   {0x2, 11025, 2, 8},   {0x4, 11025, 1, 16},   {0x8, 11025, 2, 16},
                {0x10, 22050, 1, 8},  {0x20, 22050, 2, 8},  {0x40, 22050, 1, 16},  {0x80, 22050, 2, 16},
                {0x100, 44100, 1, 8}, {0x200, 44100, 2, 8}, {0x400, 44100, 1, 16}, {0x800, 44100, 2, 16}};
    for (const Row& r : rows) {
        dev::WaveFormat f;
        ASSERT_TRUE(WaveOutPlayer::SetFormat(&f, r.flag)) << r.flag;
        EXPECT_EQ(f.formatTag, dev::WAVE_FORMAT_PCM);
        EXPECT_EQ(f.samplesPerSec, r.rate);
        EXPECT_EQ(f.channels, r.channels);
        EXPECT_EQ(f.bitsPerSample, r.bits);
        // Bytes for one sample on all channels: flag 0x8 gives 16 * 2 / 8 = 4, and so 4 * 11025 =
        // 44100 bytes a second.
        EXPECT_EQ(f.blockAlign, r.bits * r.channels / 8);
        EXPECT_EQ(f.avgBytesPerSec, f.blockAlign * r.rate);
    }
    // No flag, two flags at once, and the first bit past 0x800: the value has to equal one flag
    // exactly.
    for (uint32_t bad : {0u, 0x3u, 0x1000u}) {
        // Starts from a filled format, so the zeros checked below must have been written by the
        // refused call.
        dev::WaveFormat f = dev::MakePcmFormat(44100, 2, 16);
        EXPECT_FALSE(WaveOutPlayer::SetFormat(&f, bad)) << bad;
        EXPECT_EQ(f.formatTag, dev::WAVE_FORMAT_PCM);
        EXPECT_EQ(f.samplesPerSec, 0u);
        EXPECT_EQ(f.channels, 0);
    }
}

// The device is chosen when the generator is constructed, before any Play, so the list has to be
// set first. In the first case two devices would do and the earlier one, 1, wins; in the second
// neither takes 44100 Hz at 16 bits, and 0 is the fallback.
TEST_F(FwTone, TheFirstDeviceTakingTheFormatIsChosenElseDeviceZero) {
    struct Case {
        std::vector<dev::SoundDeviceInfo> devices;
        uint32_t chosen;
    } cases[] = {{{{u"Phone", 0x001, 1}, {u"Speakers", 0xFFF, 2}, {u"Other", 0xFFF, 2}}, 1},
                 {{{u"Phone", 0x001, 1}, {u"Line", 0x002, 2}}, 0}};
    for (const Case& c : cases) {
        sim_.SetDevices(false, c.devices);
        ToneGenerator g;
        EXPECT_EQ(g.DeviceCount(), int(c.devices.size()));
        EXPECT_EQ(g.DeviceId(), c.chosen);
    }
    // Device 0 of the last list refuses the format: the start fails with the error kept.
    {
        ToneGenerator refused;
        refused.Play(true);
        EXPECT_FALSE(refused.IsPlaying());
        EXPECT_EQ(refused.ErrorCount(), 1);
        EXPECT_EQ(refused.LastError(), dev::WAVERR_BADFORMAT);
        EXPECT_FALSE(refused.ErrorText().IsEmpty());
    }
    // With no device at all the fallback to device 0 has nothing to open, so the start leaves the
    // player closed.
    sim_.SetDevices(false, {});
    ToneGenerator none;
    none.Play(true);
    EXPECT_FALSE(none.IsPlaying());
    EXPECT_FALSE(none.IsOpen());
}

TEST_F(FwTone, ChannelsClampAndRefuseOutsideZeroToThree) {
    ToneGenerator g;
    struct Case {
        double asked, stored;
    } frequencies[] = {{25000, 22000}, {10, 32}, {440, 440}, {22000, 22000}};
    for (const Case& c : frequencies) {
        // A frequency out of range is still accepted, with true returned, and stored as the
        // nearest limit, 32 or 22000; false is kept for a bad channel.
        ASSERT_TRUE(g.SetFrequency(2, c.asked));
        EXPECT_EQ(g.GetPartial(2).frequency, c.stored) << c.asked;
        // The increment is the phase step in radians for one sample: 440 Hz gives 440 * 2 * pi /
        // 44100, about 0.0627.
        EXPECT_DOUBLE_EQ(g.GetPartial(2).increment, c.stored * 2 * M_PI / 44100);
    }
    ASSERT_TRUE(g.SetAmplitude(1, 1.5));
    EXPECT_EQ(g.GetPartial(1).amplitude, 1.0);
    ASSERT_TRUE(g.SetAmplitude(1, -0.5));
    EXPECT_EQ(g.GetPartial(1).amplitude, 0.0);
    // The nearest indexes on either side of the valid 0 to 3.
    for (int bad : {-1, 4}) {
        EXPECT_FALSE(g.SetFrequency(bad, 440));
        EXPECT_FALSE(g.SetAmplitude(bad, 1));
        EXPECT_FALSE(g.SetPhase(bad, 1));
        EXPECT_FALSE(g.SetEnabled(bad, false));
    }
}

TEST_F(FwTone, PhasesFollowChannelZero) {
    ToneGenerator g;
    g.SetFrequency(0, 1000);
    Buffers(g, 1);  // channel 0's phase has moved on
    const double p0 = g.GetPartial(0).phase;
    // One buffer is 14000 samples, or about 317.46 turns at 1000 Hz, so the wrapped phase ends
    // near 0.46 of a turn and not at zero. A zero here would make the checks below prove nothing.
    ASSERT_GT(p0, 0.0);
    ASSERT_TRUE(g.SetPhase(1, 1.0));
    // An offset counts from where channel 0 is now, not from zero, so a channel set in mid-tone
    // still has the asked distance from it.
    EXPECT_DOUBLE_EQ(g.GetPartial(1).phase, p0 + 1.0);
    EXPECT_EQ(g.GetPartial(1).offset, 1.0);
    // A new frequency also sets the channel's phase again from channel 0's phase and its own
    // stored offset, which SetPhase left at 1.0.
    ASSERT_TRUE(g.SetFrequency(1, 500));
    EXPECT_DOUBLE_EQ(g.GetPartial(1).phase, 1.0 + p0);
    ASSERT_TRUE(g.SetPhase(0, 0.5));  // channel 0 shifts by the change of its own offset
    EXPECT_DOUBLE_EQ(g.GetPartial(0).phase, p0 + 0.5);
}

TEST_F(FwTone, SynthesisTruncatesEachPartialAndWrapsItsPhase) {
    // The samples of one buffer, computed here from the definition.
    struct Voice {
        double hz, amplitude, phase;
    };
    // Takes the voices by value because it moves their phases on while it computes.
    auto expect = [](std::vector<Voice> voices) {
        Bytes out;
        for (uint32_t i = 0; i < ToneGenerator::kBufferSamples; ++i) {
            int s = 0;
            for (Voice& v : voices) {
                // Each voice is cut to an integer before it is added. Adding first and cutting
                // once would give other samples, so the cast has to stay inside the loop.
                s += int(8191.75 * 1.0 * std::sin(v.phase) * v.amplitude);
                v.phase += v.hz * 2 * M_PI / 44100;
                // One subtraction is enough: the largest step, at 22000 Hz, is about 3.13 radians,
                // less than a full turn.
                if (v.phase > 2 * M_PI) v.phase -= 2 * M_PI;
            }
            out.push_back(uint8_t(s & 0xFF));
            out.push_back(uint8_t((s >> 8) & 0xFF));
        }
        return out;
    };
    ToneGenerator solo;
    Solo(solo, 1000);
    const Bytes one = Buffers(solo, 1);
    EXPECT_EQ(one, expect({{1000, 1, 0}}));
    int peak = 0;
    for (size_t i = 0; i < ToneGenerator::kBufferSamples; ++i) peak = std::max(peak, int(SampleAt(one, i)));
    // The peak of 8191.75 loses its fraction in the cast.
    EXPECT_EQ(peak, 8191);

    ToneGenerator four;  // four partials in phase at 440 Hz, full amplitude
    const Bytes all = Buffers(four, 1);
    EXPECT_EQ(all, expect({{440, 1, 0}, {440, 1, 0}, {440, 1, 0}, {440, 1, 0}}));
    int top = 0;
    for (size_t i = 0; i < ToneGenerator::kBufferSamples; ++i) top = std::max(top, std::abs(int(SampleAt(all, i))));
    // Four times 8191, which still fits in 16 bits. Cutting after the sum would allow 4 * 8191.75
    // = 32767 instead.
    EXPECT_EQ(top, 32764);

    ToneGenerator mixed;
    mixed.SetFrequency(1, 1234.5);
    mixed.SetAmplitude(1, 0.3);
    // A disabled channel adds nothing to the sum, so the expected list below has three voices and
    // leaves this one out.
    mixed.SetEnabled(2, false);
    mixed.SetFrequency(3, 21000);
    // Channel 0 is still at phase 0 here, so the offset 2.0 is also the starting phase expected
    // for this voice.
    mixed.SetPhase(3, 2.0);
    EXPECT_EQ(Buffers(mixed, 1), expect({{440, 1, 0}, {1234.5, 0.3, 0}, {21000, 1, 2.0}}));
    // Elapsed time counts synthesized samples, so it moves on although nothing has been played.
    EXPECT_NEAR(mixed.ElapsedTime(), 14000.0 / 44100, 1e-9);
}

TEST_F(FwTone, PlaysItsBuffersInTurnOpeningOnce) {
    ToneGenerator g;
    Solo(g, 1000);
    g.Play(true);
    ASSERT_TRUE(g.IsPlaying());
    ASSERT_TRUE(g.IsOpen());
    g.Play(true);  // already playing: nothing more is queued
    // Two buffers are queued at the start, so four can be played only if finished ones are filled
    // and queued again, in the right order.
    ASSERT_TRUE(PlayUntil(4 * ToneGenerator::kBufferBytes));

    ToneGenerator twin;
    Solo(twin, 1000);
    const Bytes expected = Buffers(twin, 4);
    const Bytes played = sim_.Played(0);
    // The device may have played more than four buffers; only the expected length is compared.
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_EQ(g.ErrorCount(), 0);
}

TEST_F(FwTone, AChangeWhilePlayingSoundsFromTheNextBuffer) {
    ToneGenerator g;
    Solo(g, 1000);
    g.Play(true);  // buffers 1 and 2 are queued
    ASSERT_TRUE(g.IsPlaying());
    g.SetFrequency(0, 2000);
    g.SetAmplitude(0, 0.5);
    ASSERT_TRUE(PlayUntil(3 * ToneGenerator::kBufferBytes));

    ToneGenerator twin;
    Solo(twin, 1000);
    // The first two buffers were synthesized inside Play, before the change, so they carry the old
    // tone.
    Bytes expected = Buffers(twin, 2);
    twin.SetFrequency(0, 2000);  // its phase follows channel 0's after two buffers
    twin.SetAmplitude(0, 0.5);
    const Bytes third = Buffers(twin, 1);
    expected.insert(expected.end(), third.begin(), third.end());
    const Bytes played = sim_.Played(0);
    // The three-iterator std::equal below reads as many bytes as expected holds, so played must
    // not be shorter.
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

TEST_F(FwTone, AStopLetsBothBuffersDrain) {
    // The device plays on while the firmware sleeps between its checks; each sleep ends once the callback
    // thread has taken back every buffer the device finished meanwhile.
    class PlayingHost : public ostro::HeadlessHost {
    public:
        PlayingHost(dev::SimulatedSound& sim, const ToneGenerator& g) : HeadlessHost(Time::Virtual), sim_(sim), g_(g) {}
        void SleepMs(uint16_t ms) override {
            // 44.1 samples pass in a millisecond, written as 441 / 10 to stay in integers: 10 ms
            // plays 441 samples.
            sim_.Advance(uint64_t(ms) * 441 / 10);
            const uint64_t finished = sim_.Played(0).size() / ToneGenerator::kBufferBytes;
            // The callback thread runs in real time while the clock is virtual. Without this wait
            // the virtual stop limit could run out before the thread had taken back buffers the
            // device had already finished.
            EXPECT_TRUE(testsupport::WaitFor(std::to_string(finished) + " buffers taken back",
                                             [&] { return g_.BuffersDone() >= finished; }));
            HeadlessHost::SleepMs(ms);
        }
        dev::SimulatedSound& sim_;
        const ToneGenerator& g_;
    };
    {
        ToneGenerator g;
        g.Play(true);
        ASSERT_TRUE(PlayUntil(ToneGenerator::kBufferBytes));
        // Declared after g, so it is destroyed first and its reference to the generator stays
        // valid.
        PlayingHost playing(sim_, g);
        const uint32_t before = platform::TickCount();
        g.Play(false);
        EXPECT_FALSE(g.IsPlaying());
        // Staying under the limit shows that the stop ended because the buffers came back, not
        // because it gave up.
        EXPECT_LT(platform::TicksSince(before, platform::TickCount()), ToneGenerator::kStopLimitMs);
        EXPECT_EQ(sim_.Played(0).size() % ToneGenerator::kBufferBytes, 0u);  // whole buffers only

        // At once again: the last callback thread is let end first.
        const size_t before2 = sim_.Played(0).size();
        g.Play(true);
        ASSERT_TRUE(g.IsPlaying());
        ASSERT_TRUE(PlayUntil(before2 + ToneGenerator::kBufferBytes));
    }
}

TEST_F(FwTone, AStopOnADeviceKeepingItsBuffersGivesUpAfterFiveSecondsAndCanPlayAgain) {
    ToneGenerator g;
    Solo(g, 1000);
    g.Play(true);
    ASSERT_TRUE(g.IsPlaying());
    const uint32_t before = platform::TickCount();
    g.Play(false);  // the device never plays here
    // Exact equality works because the clock is virtual and moves only with the firmware's own
    // sleeps.
    EXPECT_EQ(platform::TicksSince(before, platform::TickCount()), ToneGenerator::kStopLimitMs);
    EXPECT_FALSE(g.IsPlaying());
    EXPECT_FALSE(g.IsOpen());
    EXPECT_FALSE(g.HasThread());
    EXPECT_TRUE(sim_.Played(0).empty());

    g.Play(true);  // from the start of the tone again
    ASSERT_TRUE(g.IsPlaying());
    ASSERT_TRUE(PlayUntil(ToneGenerator::kBufferBytes));
    // A fresh generator starts at phase 0, so a match shows that Play restarted the phases while
    // the frequency and the disabled channels were kept.
    ToneGenerator twin;
    Solo(twin, 1000);
    const Bytes expected = Buffers(twin, 1);
    const Bytes played = sim_.Played(0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

TEST_F(FwTone, DestroyingWhilePlayingTakesTheBuffersBack) {
    // Held by pointer so that it can be destroyed while the simulated device and the host still
    // exist.
    auto g = std::make_unique<ToneGenerator>();
    g->Play(true);
    ASSERT_TRUE(PlayUntil(ToneGenerator::kBufferBytes));
    g.reset();  // bounded: five virtual seconds, then the device gives its buffers back
    SUCCEED();
}

// The real ALSA back end with no sound card: a file PCM keeps every byte played.
TEST(FwToneAlsa, OneBufferThroughAFilePcmEqualsTheSynthesis) {
    testsupport::TempFolder dir{"fwtone"};
    const std::string out = (dir.path() / "out.raw").string();
    // ALSA's file plugin in raw mode writes the bare samples with no header, so the file compares
    // directly with the synthesis. The variable stays set until the test ends.
    testsupport::ScopedEnv pcm("VX_ALSA_PCM", ("file:'" + out + "',raw").c_str());
    std::unique_ptr<dev::SoundBackend> alsa = dev::MakeAlsaBackend();
    dev::SetSoundBackend(alsa.get());
    {
        ostro::HeadlessHost host(ostro::HeadlessHost::Time::Virtual);
        ToneGenerator g;
        Solo(g, 1000);
        g.Play(true);
        ASSERT_TRUE(g.IsPlaying());
        // The back end writes in real time, so the file size is polled; opening at the end makes
        // tellg return the size.
        EXPECT_TRUE(testsupport::WaitFor("a buffer in the file", [&] {
            std::ifstream f(out, std::ios::binary | std::ios::ate);
            return f && f.tellg() >= std::streamoff(ToneGenerator::kBufferBytes);
        }));
        g.Play(false);
        EXPECT_FALSE(g.IsPlaying());
        EXPECT_EQ(g.ErrorCount(), 0);
    }
    dev::SetSoundBackend(nullptr);
    alsa.reset();

    std::ifstream f(out, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The file may hold more than one buffer but must not hold less, or the comparison below would
    // read past its end.
    ASSERT_GE(bytes.size(), size_t(ToneGenerator::kBufferBytes));
    ToneGenerator twin;
    Solo(twin, 1000);
    const Bytes expected = Buffers(twin, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

}  // namespace
}  // namespace fw
