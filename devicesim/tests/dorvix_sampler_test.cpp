// The simulated Dorvix box's sampling side with byte strings: the set-up checksum, the first frame's
// layout, the readings, the output level held and logged, a scripted level change, the first echo frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "devicesim/dorvix_sampler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A set-up block: signals, count, gain codes, masks, base 10000, the period count, checksum.
Bytes SetupBlock(uint16_t sequence, uint8_t signals, uint8_t gains, uint8_t masks, uint8_t echo = 0,
                 uint8_t periodCount = 1, std::array<uint8_t, 4> trigger = {}) {
    Bytes b(32, 0);
    b[0] = uint8_t(sequence >> 8);
    b[1] = uint8_t(sequence);
    b[2] = signals;
    b[3] = gains;
    b[4] = masks;
    b[5] = echo;
    b[8] = 0x27;
    b[9] = 0x10;
    b[13] = periodCount;
    std::copy(trigger.begin(), trigger.end(), b.begin() + 17);
    uint8_t sum = 0;
    for (int i = 0; i < 31; ++i) sum = uint8_t(sum + b[size_t(i)]);
    b[31] = uint8_t(~sum);
    return b;
}

TEST(DorvixSampler, SetupChecksumFirstFrameAndReadings) {
    devicesim::DorvixSampler s;
    // The box's own time stands still: A's sine is 0 V at its start whatever the machine's speed.
    uint64_t now = 0;
    s.SetClock([&] { return now; });
    Bytes bad = SetupBlock(0, 1, 0, 0);
    bad[31] ^= 1;
    EXPECT_FALSE(s.TakeSetup(bad));
    EXPECT_FALSE(s.TakeSetup(Bytes(31, 0)));
    EXPECT_EQ(s.BadSetups(), 2);

    // A (gain 1) and the output voltage (code 5, sequence 5·8 + 0), a counter on plug 1.
    ASSERT_TRUE(s.TakeSetup(SetupBlock(40, 2, 0, 0x20)));
    const uint8_t level[6] = {0x11, 0xCC, 0xCE, 0, 0, 0};
    s.Output(level);
    EXPECT_NEAR(s.LevelVolts(), 2.0, 0.001);
    EXPECT_EQ(s.OutputLog(), (std::vector<std::string>{"11 CC CE 00 00 00"}));
    EXPECT_TRUE(s.Frames(4096).empty());  // not started
    s.Start();
    const Bytes first = s.Frames(4096);
    ASSERT_GE(first.size(), 7u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 7), (Bytes{0x10, 0x00, 0x00, 0x19, 0x99, 0x00, 0x00}));
    EXPECT_TRUE(s.Frames(6).empty());  // only whole frames

    s.SetPlugLevels(0x0A);
    Bytes reading = s.Reading();
    ASSERT_EQ(reading.size(), 32u);
    EXPECT_EQ(reading[0], 0x1A);
    ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 0, 0, 0, 0x02)));
    reading = s.Reading();
    EXPECT_EQ((Bytes{reading[0], reading[1], reading[2]}), (Bytes{0x50, 0x03, 0xE8}));
}

// Counting plugs 0 and 1 told to count 1 and 3 pulses a frame: each frame carries both counts.
TEST(DorvixSampler, EachCountingPlugCountsItsPulsesAFrame) {
    devicesim::DorvixSampler s;
    uint64_t now = 0;
    s.SetClock([&] { return now; });
    s.SetPulsesPerFrame({1, 3, 1, 1});
    ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 0, 0, 0x30)));
    s.Start();
    now = 25000;  // frames 0, 1 and 2 of 10 ms each
    EXPECT_EQ(s.Frames(4096), (Bytes{0x10, 0, 0, 0, 0, 0x10, 0, 1, 0, 3, 0x10, 0, 2, 0, 6}));
}

TEST(DorvixSampler, AWatchedPlugChangeIsALevelFrame) {
    devicesim::DorvixSampler s;
    ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 0, 0, 0x01, 0, 0)));  // state of plug 0 only: no sample frames
    s.Start();
    s.SetPlugLevels(0x02);  // plug 1 is not watched
    EXPECT_TRUE(s.Frames(4096).empty());
    s.SetPlugLevels(0x03);
    const Bytes f = s.Frames(4096);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], 0x23);
    s.Stop();
    s.SetPlugLevels(0);
    EXPECT_TRUE(s.Frames(4096).empty());
}

// Echo timing on plug 0 alone (base 100 us, no sample frames, trigger period 200): the first echo at
// the start carries the scripted echo time, and the reading reports it too.
TEST(DorvixSampler, EchoTimingSendsTheScriptedEchoTime) {
    devicesim::DorvixSampler s;
    Bytes b(32, 0);
    b[5] = 0x01;
    b[9] = 100;
    b[15] = 200;
    uint8_t sum = 0;
    for (int i = 0; i < 31; ++i) sum = uint8_t(sum + b[size_t(i)]);
    b[31] = uint8_t(~sum);
    ASSERT_TRUE(s.TakeSetup(b));
    s.SetEchoMicroseconds(2500);
    s.Start();
    EXPECT_EQ(s.Frames(4096), (Bytes{0x51, 0x09, 0xC4, 0, 0, 0, 0}));
    const Bytes reading = s.Reading();
    EXPECT_EQ((Bytes{reading[0], reading[1], reading[2]}), (Bytes{0x50, 0x09, 0xC4}));
}

// What the record keeps of a run: its start, every frame's A (in volts of the word sent) and plug count at the
// frame's time on the box's clock, an echo's time, the output level the box was told to hold, the stop. A frame
// is recorded once its last byte has reached the host, also after the stop.
TEST(DorvixSampler, TheRecordHoldsWhatTheFramesCarried) {
    devicesim::DeviceRecord record;
    devicesim::DorvixSampler s;
    uint64_t now = 40000;
    s.SetClock([&] { return now; });
    s.SetRecord({&record, "dorvix:usb1"});
    const uint8_t level[6] = {0x11, 0xCC, 0xCE, 0, 0, 0};  // 13106 / 6553.4 V
    s.Output(level);
    ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 1, 0, 0x20)));  // A, a counter on plug 1, every 10 ms
    s.Start();
    now += 20000;
    const Bytes f = s.Frames(4096);
    ASSERT_EQ(f.size(), 15u);
    s.HandedOver(12);  // two frames and the start of the third
    s.Stop();
    s.HandedOver(3);
    std::string expected =
        "# devicesim record: <time us> <source> <what> [<value> <unit>]\n"
        "40000 dorvix:usb1/output output 1.999877926 V\n"
        "40000 dorvix:usb1 start\n";
    for (uint64_t k = 0; k < 3; ++k) {
        const int word = int(int16_t(uint16_t(f[5 * k + 1] << 8 | f[5 * k + 2])));
        char line[128];
        std::snprintf(line, sizeof line, "%llu dorvix:usb1/A sample %.10g V\n%llu dorvix:usb1/plug1 sample %d count\n",
                      (unsigned long long)(40000 + 10000 * k), word * 10.0 / 32767.0,
                      (unsigned long long)(40000 + 10000 * k), int(k));
        expected += line;
        if (k == 1) expected += "60000 dorvix:usb1 stop\n";
    }
    EXPECT_EQ(record.Text(), expected);
}

// Frames the box gave but that never reached the host are not in the record: those lost on the way (a flushed
// queue), and those still on their way when a new run starts (or the box goes).
TEST(DorvixSampler, FramesThatNeverReachedTheHostAreNotRecorded) {
    devicesim::DeviceRecord record;
    devicesim::DorvixSampler s;
    uint64_t now = 0;
    s.SetClock([&] { return now; });
    s.SetRecord({&record, "dorvix:usb1"});
    ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 1, 0, 0)));  // A every 10 ms: three bytes a frame
    s.Start();
    now += 30000;
    ASSERT_EQ(s.Frames(4096).size(), 12u);  // frames at 0, 10, 20 and 30 ms
    s.Lost(4);                              // the first frame and the start of the second
    s.HandedOver(5);                        // the second's rest and the third
    s.Start();                              // the fourth is still on its way
    const std::string text = record.Text();
    EXPECT_EQ(text.find("\n0 dorvix:usb1/A"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n10000 dorvix:usb1/A"), std::string::npos) << text;
    EXPECT_NE(text.find("\n20000 dorvix:usb1/A"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n30000 dorvix:usb1/A"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;  // the heading, two starts and a frame
}

// The output-voltage readback (signal code 5) sampled every 10 ms while the output is told, as the signal
// generator tells it, 5 V at 1 Hz, then a sine (waveform 0): the words are 5 sin(2 pi t) from the waveform's
// start (to a step of the word); a frequency told meanwhile goes on from the phase reached; a level ends the
// waveform.
TEST(DorvixSampler, TheOutputReadbackIsWhatTheOutputWasTold) {
    devicesim::DorvixSampler s;
    uint64_t now = 1000000;
    s.SetClock([&] { return now; });
    ASSERT_TRUE(s.TakeSetup(SetupBlock(5, 1, 0, 0)));
    const uint8_t amplitude[6] = {0x0E, 0x0F, 0xFF, 0, 0, 0};  // 4095: 5 V
    const uint8_t hertz[6] = {0x0D, 0, 0, 0x03, 0xE8, 0};      // 1000 mHz
    const uint8_t sine[6] = {0x0F, 0, 0, 0, 0, 0};
    for (const uint8_t* b : {amplitude, hertz, sine}) s.Output(b);
    s.Start();
    auto words = [&](uint64_t until) {
        now = until;
        const Bytes f = s.Frames(65536);
        std::vector<int> out;
        for (size_t i = 0; i + 2 < f.size(); i += 3) out.push_back(int(int16_t(uint16_t(f[i + 1] << 8 | f[i + 2]))));
        return out;
    };
    auto volts = [](double v) { return int(std::trunc(v * 32767.0 / 10.0)); };
    const std::vector<int> first = words(1000000 + 500000);
    ASSERT_EQ(first.size(), 51u);
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_NEAR(first[k], volts(5 * std::sin(2 * M_PI * 0.01 * double(k))), 1) << k;
    // 2 Hz from 0.5 s on (the phase then half a cycle).
    const uint8_t twice[6] = {0x0D, 0, 0, 0x07, 0xD0, 0};
    s.Output(twice);
    const std::vector<int> faster = words(1000000 + 600000);
    ASSERT_EQ(faster.size(), 10u);
    for (size_t k = 0; k < faster.size(); ++k)
        EXPECT_NEAR(faster[k], volts(5 * std::sin(M_PI + 2 * M_PI * 2 * 0.01 * double(k + 1))), 1) << k;
    const uint8_t level[6] = {0x11, 0xCC, 0xCE, 0, 0, 0};  // 2 V held
    s.Output(level);
    for (int w : words(1000000 + 700000)) EXPECT_EQ(w, volts(-double(int16_t(0xCCCE)) / 6553.4));
    EXPECT_EQ(s.OutputLog().size(), 5u);
}

// A sampled every 500 ms (the classic temperature sensor's default 2 a second): the 1 Hz sine meets every
// sample at a zero crossing, a sine of 0.37 Hz gives the sampled sine a person sees.
TEST(DorvixSampler, TheSinesFrequencyDecidesWhatARateSees) {
    for (const double hz : {1.0, 0.37}) {
        SCOPED_TRACE(hz);
        devicesim::DorvixSampler s;
        uint64_t now = 0;
        s.SetClock([&] { return now; });
        if (hz != 1.0) s.SetFrequency(hz);
        ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 1, 0, 0, 0, 50)));
        s.Start();
        now = 7 * 500000 + 1000;  // samples 0 to 7
        const Bytes f = s.Frames(4096);
        ASSERT_EQ(f.size(), 24u);
        for (size_t k = 0; k < 8; ++k) {
            const int word = int(int16_t(uint16_t(f[3 * k + 1] << 8 | f[3 * k + 2])));
            EXPECT_EQ(word, int(std::trunc(std::sin(2 * M_PI * hz * 0.5 * double(k)) * 32767.0 / 10.0))) << k;
            if (hz == 1.0) {
                EXPECT_EQ(word, 0) << k;
            }
        }
    }
}

}  // namespace

// A sine of 2 V on A sampled every 10 ms with a trigger at 1.3 V: nothing comes before the crossing; the
// first frame is the first sample past the level in the trigger's direction, and the frames go on from it.
TEST(DorvixSampler, AnAnalogTriggerStartsTheFramesWhereTheSineCrossesTheLevel) {
    struct Case {
        uint8_t condition;
        uint64_t first;  // the sample (of 10 ms) the trigger fires on
    };
    const int level = int(1.3 * 3276.7);
    auto word = [](uint64_t n) { return int(2.0 * std::sin(2 * M_PI * 0.01 * double(n)) * 3276.7); };
    for (const Case& c : {Case{1, 12}, Case{0, 39}}) {
        SCOPED_TRACE(int(c.condition));
        devicesim::DorvixSampler s;
        uint64_t now = 5000000;
        s.SetClock([&] { return now; });
        s.SetAmplitude(2.0);
        // A alone at gain 1, the trigger on its word.
        ASSERT_TRUE(s.TakeSetup(SetupBlock(0, 1, 0, 0, 0, 1, {1, c.condition, uint8_t(level >> 8), uint8_t(level)})));
        s.Start();
        now += (c.first - 1) * 10000;
        EXPECT_TRUE(s.Frames(4096).empty());
        now += 10000 + 20000;  // the trigger's sample and two more
        const Bytes f = s.Frames(4096);
        ASSERT_EQ(f.size(), 9u);
        for (uint64_t k = 0; k < 3; ++k) {
            EXPECT_EQ(f[3 * k], 0x10);
            EXPECT_EQ(int(int16_t(uint16_t(f[3 * k + 1] << 8 | f[3 * k + 2]))), word(c.first + k)) << k;
        }
        const int before = word(c.first - 1), at = word(c.first);
        EXPECT_TRUE(c.condition ? before < level && at >= level : before > level && at <= level);
    }
}
