// The signal generator: wave tables, channel and route limits, the amplifier's refusals, command words and
// generator samples, WAV files played, refused and recorded byte for byte, the tone heard on the sound
// device, the pulse stream, the codec texts and the calibration's searches and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/hooks.h"
#include "generator_world.h"
#include "fw/measurement/output_generators.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/sound_output.h"
#include "ostro/headless_host.h"
#include "platform/bytes.h"
#include "platform/devices/sound.h"
#include "testsupport/Golden.h"
#include "testsupport/Waits.h"

namespace fw {
namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// Stores each callback as text in call order, so one comparison with a list catches a missing,
// doubled or misplaced notification as well as a wrong one.
class Client : public SoundClient {
public:
    std::vector<std::string> heard;
    void OnPlaying(bool on) override { heard.push_back(on ? "play on" : "play off"); }
    void OnRecording(bool on) override { heard.push_back(on ? "record on" : "record off"); }
};

// A RIFF file of the given chunks; each chunk's size word may be overridden.
struct Chunk {
    const char* id;
    Bytes body;
    // A negative value means the body's real size. The field is 64 bits wide so that a claim such
    // as 0xFFFFFFF8 stays positive and isn't taken for "no override".
    int64_t claimedSize = -1;
};
// Appends the chunks in the order given, with no pad byte after a body of odd length. Only the
// chunk's own size word can be made to lie; the outer RIFF size is worked out from the bytes
// really present. An id must point to at least four characters.
Bytes Riff(const std::vector<Chunk>& chunks) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.id, c.id + 4);
        uint8_t size[4];
        platform::StoreLe32(size, uint32_t(c.claimedSize >= 0 ? c.claimedSize : int64_t(c.body.size())));
        b.insert(b.end(), size, size + 4);
        b.insert(b.end(), c.body.begin(), c.body.end());
    }
    // The RIFF size leaves out the first eight bytes (the tag and this word), and it can be filled
    // in only after the last chunk has been appended.
    platform::StoreLe32(b.data() + 4, uint32_t(b.size() - 8));
    return b;
}
// Fills the 16 bytes of a PCM format body in little-endian order and derives the byte rate and
// block size from the other arguments. For 8000 Hz, one channel and 8 bits these are 8000 and 1.
// Nothing is checked, because several callers want an invalid format.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    Bytes f(16, 0);
    platform::StoreLe16(f.data(), tag);
    platform::StoreLe16(f.data() + 2, channels);
    platform::StoreLe32(f.data() + 4, rate);
    platform::StoreLe32(f.data() + 8, rate * channels * bits / 8);
    platform::StoreLe16(f.data() + 12, uint16_t(channels * bits / 8));
    platform::StoreLe16(f.data() + 14, bits);
    // A size of 14 cuts off the bits field, which makes the format too short; a size of 18 adds
    // two zero bytes after it, which a reader has to skip.
    f.resize(size);
    return f;
}

// Writes in pieces of at most 1024 bytes, so each count fits the 16-bit cast. An empty vector
// gives an empty file and true; a failed create or write gives false.
bool PutFile(const char16_t* path, const Bytes& bytes) {
    FileStream s;
    if (!s.Create(path, 100, 100, true)) return false;
    for (size_t at = 0; at < bytes.size();) {
        const auto piece = uint16_t(std::min<size_t>(1024, bytes.size() - at));
        if (!s.Write(bytes.data() + at, piece)) return false;
        at += piece;
    }
    return true;
}
// A file that can't be opened gives an empty vector. If a read fails partway, the vector keeps the
// full file size with zeros at the end, so the length alone doesn't prove that the content was
// read.
Bytes GetFile(const char16_t* path) {
    FileStream s;
    Bytes out;
    if (!s.Open(path)) return out;
    out.resize(s.GetSize());
    for (size_t at = 0; at < out.size();) {
        uint16_t got = 0;
        const auto piece = uint16_t(std::min<size_t>(1024, out.size() - at));
        // A read that succeeds with no bytes must also end the loop, or it would repeat for ever
        // at the same position.
        if (!s.Read(out.data() + at, piece, &got) || !got) break;
        at += got;
    }
    return out;
}

// Starts a fresh world for each test and stops it afterwards. The tests drive time themselves
// through Ticks or by calling the tick and service functions, so sample counts can be predicted
// exactly.
class FwSignalGenerator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world_.Start()); }
    void TearDown() override { world_.Stop(); }
    // Simulates n milliseconds: the counter moves on before each generator tick. Sound is serviced
    // only on multiples of serviceEvery, and not at all when it is 0, which lets samples pile up
    // in the queue. Ticks(1000, 7) services last at tick 994 and leaves six ticks of samples
    // waiting.
    void Ticks(int n, int serviceEvery = 0) {
        for (int i = 1; i <= n; ++i) {
            ++Kernel().millisecondCounter;
            gen_->Tick();
            if (serviceEvery && i % serviceEvery == 0) gen_->ServiceSound();
        }
    }

    ostro::HeadlessHost host_{ostro::HeadlessHost::Time::Virtual};
    fwtest::GeneratorWorld world_;
    // This and the next member are references into world_, so they must be declared after it.
    // Referring to the unique_ptr itself, not to the generator, lets gen_ follow whatever the
    // world puts there later.
    std::unique_ptr<SignalGenerator>& gen_ = world_.generator;
    dev::SimulatedSound& sim_ = world_.sound;
};

// Each table has 1024 entries, so index 256 * q is the start of quarter q. By their values the
// tables are a sine, a square, a rising ramp and a triangle, in that order.
TEST_F(FwSignalGenerator, WaveTablesAtTheQuarterPoints) {
    const int16_t expected[4][4] = {
        {0, 32766, 0, -32766}, {32767, 32767, -32768, -32768}, {-32767, -16384, 0, 16384}, {-32767, 0, 32767, 0}};
    for (int w = 0; w < 4; ++w)
        for (int q = 0; q < 4; ++q) EXPECT_EQ(gen_->WaveTable(w)[256 * q], expected[w][q]) << w << " " << q;
    // The ramp climbs 64 an entry: entry 1 is 32832 - 65536 = -32704. By the same rule entry 0
    // would be -32768, but the table holds -32767.
    EXPECT_EQ(gen_->WaveTable(2)[1], int16_t(513 * 64 - 65536));
    // The triangle climbs 128 an entry up to its peak: entry 511 is 32640, and entry 512 is 32767
    // where the step would give 32768.
    EXPECT_EQ(gen_->WaveTable(3)[511], 255 * 128);
}

// The answer tells whether the request was accepted, not whether something was stored: 30 Hz on
// route 1 answers false and leaves 250, on route 0 it leaves 60, and 6000 Hz on route 2 leaves
// 5000. Route 3 answers false even for 1000 Hz, which it stores unchanged. 440.04 is stored as 440
// and still answers true.
TEST_F(FwSignalGenerator, ChannelFrequencyIsLimitedByTheRoute) {
    struct Case {
        int route;
        double asked, stored;
        bool answer;
    } cases[] = {{1, 30, 250, false},    {0, 30, 60, false},     {0, 1000, 1000, true},
                 {2, 6000, 5000, false}, {1, 440.04, 440, true}, {3, 1000, 1000, false}};
    for (const Case& c : cases) {
        gen_->SetOutputRoute(c.route);
        EXPECT_EQ(gen_->SetChannelFrequency(0, c.asked), c.answer) << c.route << " " << c.asked;
        EXPECT_DOUBLE_EQ(gen_->GetChannelFrequency(0), c.stored) << c.route << " " << c.asked;
    }
    EXPECT_FALSE(gen_->SetChannelFrequency(2, 1000));
    EXPECT_DOUBLE_EQ(gen_->GetChannelFrequency(5), 440.0) << "other channels give the default";
}

// A number that is too large ends at route 2, not at the highest route 3, so the amplifier route
// is reached only by asking for exactly 3. The false answer tells the caller that a different
// route was stored.
TEST_F(FwSignalGenerator, RoutesOutsideTheRangeAreTakenAsTheNearestMeaning) {
    struct Case {
        int asked, stored;
        bool answer;
    } cases[] = {{7, 2, false}, {-1, 0, false}, {1, 1, true}, {3, 3, true}, {0, 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(gen_->SetOutputRoute(c.asked), c.answer) << c.asked;
        EXPECT_EQ(gen_->route(), c.stored) << c.asked;
    }
}

// The order matters: 100 Hz and stereo are both accepted on route 0, and only the change to route
// 1 overrides them. The change therefore has to recheck stored settings, not just later requests.
TEST_F(FwSignalGenerator, TheSpeakerForcesMonoAndRaisesLowChannels) {
    gen_->SetOutputRoute(0);
    gen_->SetChannelFrequency(1, 100);
    EXPECT_TRUE(gen_->SetMono(0));
    gen_->SetOutputRoute(1);
    EXPECT_EQ(gen_->mono(), 1);
    EXPECT_DOUBLE_EQ(gen_->GetChannelFrequency(1), 250.0);
    EXPECT_FALSE(gen_->SetMono(0)) << "mono stays on the speaker";
}

// Ports 8, 9 and 10 appear with sensor ids 2005, 2006 and 2007 when route 3 is chosen, and vanish
// when it is left.
TEST_F(FwSignalGenerator, TheAmplifierRoutePresentsItsPortsAndLeavingTakesThemAway) {
    gen_->SetOutputRoute(3);
    for (int p = 8; p <= 10; ++p) {
        EXPECT_TRUE(GetSensorPort(p)->IsPresent()) << p;
        EXPECT_EQ(GetSensorPort(p)->SensorId(), 2005 + (p - 8)) << p;
    }
    EXPECT_FALSE(gen_->outputOn());
    EXPECT_EQ(gen_->Port().Words().back(), 53949) << "the output is switched off last";
    gen_->SetOutputRoute(0);
    for (int p = 8; p <= 10; ++p) EXPECT_FALSE(GetSensorPort(p)->IsPresent()) << p;
}

// The limit applies to the sum of offset and amplitude, so whether a value is accepted depends on
// what was set before it. In the first case amplitude 5 is fine alone, and offset 6 is then
// refused because the peak would be 11 V.
TEST_F(FwSignalGenerator, AmplifierSettingsThatLeaveTenVoltsAreRefused) {
    gen_->SetOutputRoute(3);
    struct Case {
        int waveform;
        double amplitude, offset;
        bool amplitudeTaken, offsetTaken;
    } cases[] = {
        {0, 5, 6, true, false},     // 6 + 5 > 10
        {0, 5, -5, true, true},     // exactly -10
        {0, 11, 0, false, true},    // beyond the range at offset 0
        {4, 10, 0.5, true, false},  // DC: 10 V is taken; an offset then leaves the range
        {4, -10, 0, true, true},   {4, 10.5, 0, false, true},
    };
    for (const Case& c : cases) {
        // Both values go back to zero before the waveform changes, so that settings left from the
        // previous case can't cause a refusal in this one.
        ASSERT_TRUE(gen_->SetAmplifierAmplitude(0));
        ASSERT_TRUE(gen_->SetAmplifierOffset(0));
        ASSERT_TRUE(gen_->SelectAmplifierWaveform(c.waveform));
        EXPECT_EQ(gen_->SetAmplifierAmplitude(c.amplitude), c.amplitudeTaken) << c.amplitude;
        EXPECT_EQ(gen_->SetAmplifierOffset(c.offset), c.offsetTaken) << c.offset;
        if (!c.offsetTaken) {
            EXPECT_EQ(gen_->amplifierOffset(), 0) << "a refused offset is not stored";
        }
    }
    EXPECT_FALSE(gen_->SelectAmplifierWaveform(5));
    gen_->SetOutputRoute(0);
    // Here false doesn't mean unchanged: away from route 3 the amplitude is still kept, unlike an
    // offset refused for its range.
    EXPECT_FALSE(gen_->SetAmplifierAmplitude(2)) << "stored, but no amplifier on this route";
    EXPECT_EQ(gen_->amplifierAmplitude(), 2);
}

// The square wave has its own gain, 900 here against 1000, so the same amplitude gives a different
// word. Selecting the square wave sends no word by itself; the new gain first shows when the
// amplitude is set again. Results are cut, not rounded: the offset 1843.6 becomes 1843.
TEST_F(FwSignalGenerator, AmplifierCommandWordsAndGeneratorWords) {
    gen_->SetCalibration({.aic = 100, .mdacr = 1000, .squareGain = 900, .odz = 2048, .odr = 2044});
    gen_->SetOutputRoute(3);
    // Choosing the route sends words of its own; they are dropped so that the list below holds
    // just the words of these settings.
    gen_->Port().ClearWords();
    ASSERT_TRUE(gen_->SetAmplifierOffset(1.0));
    ASSERT_TRUE(gen_->SetAmplifierAmplitude(5.0));
    ASSERT_TRUE(gen_->SelectAmplifierWaveform(1));
    ASSERT_TRUE(gen_->SetAmplifierAmplitude(4.0));
    ASSERT_TRUE(gen_->SetAmplifierOutputOn(true));
    ASSERT_TRUE(gen_->SetAmplifierOutputOn(false));
    // (2048 - 1 * 2044 * 0.1) = 1843; 5 * 1000 * 0.1 = 500; the square wave's gain: 4 * 900 * 0.1 = 360.
    EXPECT_EQ(gen_->Port().Words(), (std::vector<uint16_t>{0x6000 | 1843, 0x5000 | 500, 0x5000 | 360, 50092, 53949}));
    EXPECT_EQ(Amplifier().offset, 52428);     // 1 V * 0.8 * 65536
    EXPECT_EQ(Amplifier().amplitude, 13106);  // 4 V * 3276.7

    // The answer is false, yet the command word and the period are both updated. The word is the
    // frequency in 16.16 fixed point: 10 Hz is 10 * 65536, and a period of 2 s is 0.5 Hz, so
    // 32768.
    EXPECT_FALSE(gen_->SetAmplifierFrequency(10));
    EXPECT_EQ(PortCommand().commandWord, 10u * 65536);
    EXPECT_DOUBLE_EQ(gen_->outputPeriodMicros(), 100000);
    EXPECT_FALSE(gen_->SetAmplifierPeriod(2));
    EXPECT_EQ(PortCommand().commandWord, 32768u);
    EXPECT_DOUBLE_EQ(gen_->outputPeriodMicros(), 2000000);
}

// Route 3 at 5 V: the sine's samples are ((table * 16383 >> 15) + 0x8000) << 4 + offset (the shift rounds
// down, so -32766 gives -16383), DC's
// (16383 + 0x8000) << 4; the output off gives 0x80000.
TEST_F(FwSignalGenerator, AmplifierSamplesOfSineAndDc) {
    gen_->SetOutputRoute(3);
    ASSERT_TRUE(gen_->SelectAmplifierWaveform(0));
    ASSERT_TRUE(gen_->SetAmplifierAmplitude(5));
    AmplifierGenerator& a = Amplifier();
    EXPECT_EQ(a.amplitude, 16383);
    // A period of 1000 microseconds gives one sample a millisecond, so Samples()[0] is the value
    // for the phase set just before Generate.
    a.SetRate(1000);
    EXPECT_EQ(a.ReadNow(), 0x80000u) << "output off";
    ASSERT_TRUE(gen_->SetAmplifierOutputOn(true));
    // The table index sits above 14 fraction bits of the phase, so 256 << 14 is the sine's top and
    // 768 << 14 its bottom. At the top, 32766 * 16383 >> 15 gives 16382.
    struct Case {
        uint32_t phase, sample;
    } cases[] = {
        {0, 0x80000}, {256u << 14, (uint32_t(16382 + 0x8000)) << 4}, {768u << 14, uint32_t(-16383 + 0x8000) << 4}};
    for (const Case& c : cases) {
        a.SetPhase(c.phase);
        a.Generate();
        EXPECT_EQ(a.Samples()[0], c.sample) << c.phase;
    }
    // The offset is added after the shift by 4, in units of the finished sample: (16382 + 32768) *
    // 16 + 104857 = 891257.
    ASSERT_TRUE(gen_->SetAmplifierOffset(2));  // 2 * 0.8 * 65536 = 104857 added
    a.SetPhase(256u << 14);
    a.Generate();
    EXPECT_EQ(a.Samples()[0], (uint32_t(16382 + 0x8000) << 4) + 104857);

    ASSERT_TRUE(gen_->SetAmplifierOffset(0));
    ASSERT_TRUE(gen_->SelectAmplifierWaveform(4));
    ASSERT_TRUE(gen_->SetAmplifierAmplitude(5));
    // DC uses the amplitude without a table: (16383 + 32768) * 16 = 786416, which is 0xBFFF0. The
    // offset had to be cleared first, or it would be added here too.
    EXPECT_EQ(a.ReadNow(), 0xBFFF0u);
}

// Port 8 receives the waveform's samples and port 9 the frequency command, both as records of four
// bytes. The steps build on one another: the stream with the gate open, then shut, then the
// command disarmed, and last a direct reading.
TEST_F(FwSignalGenerator, TheTickFeedsPortsEightAndNine) {
    gen_->SetOutputRoute(3);
    ASSERT_TRUE(gen_->SelectAmplifierWaveform(4));
    ASSERT_TRUE(gen_->SetAmplifierAmplitude(5));
    ASSERT_TRUE(gen_->SetAmplifierOutputOn(true));
    gen_->SetAmplifierFrequency(2.5);
    SensorPort& p8 = *GetSensorPort(8);
    SensorPort& p9 = *GetSensorPort(9);
    p8.SetRecordSize(4);
    p9.SetRecordSize(4);
    ASSERT_TRUE(p8.ResetFifo());
    ASSERT_TRUE(p9.ResetFifo());
    Amplifier().SetRate(500);  // two samples a tick
    // Bit 0x100 is the gate that lets the periodic command out. The command object watches this
    // variable through its address, so changing it below takes effect at the next tick.
    volatile uint32_t mode = 9 | 0x100;
    PortCommand().BindModeWord(&mode);
    // With a period of five ticks the command goes out at ticks 1 and 6 of the ten below, hence
    // two records on port 9.
    ArmPeriodicCommand(5);
    for (int i = 0; i < 10; ++i) TickOutputGenerators();
    EXPECT_EQ(p8.QueuedBytes(), 10 * 2 * 4);
    EXPECT_EQ(p9.QueuedBytes(), 2 * 4) << "at the first tick and five later";
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    uint32_t freed = 0;
    ASSERT_TRUE(p8.ReadRecords(data, length, freed));
    EXPECT_EQ(platform::LoadLe32(data), 0xBFFF0u);
    ASSERT_TRUE(p9.ReadRecords(data, length, freed));
    EXPECT_EQ(platform::LoadLe32(data), uint32_t(2.5 * 65536));
    mode = 9;
    // Taken after ReadRecords, which removes what it returns from the queue; a count from before
    // the reading would not match later.
    const int32_t queued = p9.QueuedBytes();
    // Five ticks cover a whole period, so a command would fall due somewhere among them wherever
    // the count stood.
    PortCommand().Tick();
    PortCommand().Tick();
    PortCommand().Tick();
    PortCommand().Tick();
    PortCommand().Tick();
    EXPECT_EQ(p9.QueuedBytes(), queued) << "without bit 0x100 the command waits";
    // A shut gate only holds back the record; the command's word can still be read directly.
    uint32_t word = 0;
    ASSERT_TRUE(PeriodicCommandWord(&word));
    EXPECT_EQ(word, uint32_t(2.5 * 65536));
    DisarmPeriodicCommand();
    mode = 9 | 0x100;
    PortCommand().Tick();
    EXPECT_EQ(p9.QueuedBytes(), queued) << "disarmed";
    uint32_t sample = 0;
    ASSERT_TRUE(ReadAmplifier(&sample));
    EXPECT_EQ(sample, 0xBFFF0u);
    const int32_t before = p8.QueuedBytes();
    Amplifier().Tick();
    EXPECT_EQ(p8.QueuedBytes(), before + 2 * 4) << "a reading leaves the stream as it was";
    // The mode word is a local variable, so the command has to let go of it before the test
    // returns.
    PortCommand().BindModeWord(nullptr);
}

// The sensor ports start, read and tick the generators through the table the generator fills.
TEST_F(FwSignalGenerator, TheSensorPortsDriveTheGeneratorsItInstalls) {
    InstallSignalGeneratorHooks(gen_.get());
    gen_->SetOutputRoute(3);
    ASSERT_TRUE(gen_->SelectAmplifierWaveform(4));
    ASSERT_TRUE(gen_->SetAmplifierOutputOn(true));
    SensorPort& p8 = *GetSensorPort(8);
    SensorPort& p9 = *GetSensorPort(9);
    p8.SetRecordSize(4);
    p8.SetPeriod(500);
    p9.SetRecordSize(4);
    p9.SetPeriod(3000);
    p8.Start(false);
    p9.Start(false);
    EXPECT_EQ(Amplifier().Period(), 500);
    EXPECT_EQ(Amplifier().SamplesPerPush(), 2);
    EXPECT_TRUE(PortCommand().IsArmed());
    ServiceSensorPorts();
    EXPECT_EQ(p8.QueuedBytes(), 8) << "two samples a millisecond";
    EXPECT_EQ(p9.QueuedBytes(), 0) << "the run mode leaves the command's gate shut";
    SamplingHardware().words[0] |= 0x100;
    ServiceSensorPorts();
    // One more service is enough. The command held back by the gate goes out as soon as the bit is
    // set and doesn't wait for another 3 ms to pass.
    EXPECT_EQ(p9.QueuedBytes(), 4);
    int32_t word = 0;
    ASSERT_TRUE(p9.ReadValue(&word, 4));
    // No frequency was set in this test, so the word shows 10 Hz as the value in force without
    // one.
    EXPECT_EQ(uint32_t(word), uint32_t(10 * 65536));
    p9.Stop(true);
    EXPECT_FALSE(PortCommand().IsArmed());
    p8.Stop(true);

    SensorPort& p7 = *GetSensorPort(7);
    p7.SetPresence(true, 2001);
    p7.SetRecordSize(2);
    // The port's settings become the recording format: 1000000 / 125 gives the rate of 8000, and
    // the record size of 2 gives 16 bits.
    p7.SetPeriod(125);  // 8000 samples a second, 16 bits
    p7.Start(false);
    EXPECT_EQ(gen_->state(), kSoundRecording);
    EXPECT_EQ(gen_->phaseStep(), 8000u * 0x9FFF);
    p7.Stop(true);
    EXPECT_EQ(gen_->state(), 0u);
}

TEST_F(FwSignalGenerator, PlayWaveMapsTheDataAndASecondCallStopsIt) {
    Bytes samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
    ASSERT_TRUE(PutFile(u"\\sounds\\tone",
                        Riff({{"LIST", Bytes(6, 'x')}, {"fmt ", Fmt(1, 1, 8000, 8, 18)}, {"data", samples}})));
    Client client;
    gen_->PlayWave(u"\\sounds\\tone", &client);
    EXPECT_EQ(gen_->state(), kPlayingWave);
    EXPECT_EQ(gen_->bytesPerSecond(), 8000u);
    // The file header takes 12 bytes, the LIST chunk 8 + 6, the format chunk 8 + 18 and the data
    // chunk's header 8, so the samples begin at byte 60 and end at 3060. Unknown chunks and a
    // format longer than 16 bytes must both be stepped over by their size words.
    const uint32_t dataStart = 12 + 14 + 26 + 8;
    EXPECT_EQ(gen_->dataEnd(), dataStart + 3000);
    EXPECT_EQ(gen_->readPosition(), dataStart + 3000);
    ASSERT_NE(gen_->PlayBlock(0), nullptr);
    // Block 0 starts at the first sample, not at the start of the file, so the headers are never
    // heard as sound.
    EXPECT_EQ(std::memcmp(gen_->PlayBlock(0), samples.data(), 16), 0);
    EXPECT_NE(gen_->PlayBlock(1), nullptr);
    EXPECT_EQ(gen_->PlayBlock(3), nullptr) << "(data end / 1024) blocks";
    EXPECT_TRUE(gen_->IsChannelOn(0) && gen_->IsChannelOn(1));

    // PlayWave works as a switch: while a file plays, a call with the same path only stops it. The
    // list of callbacks confirms that playing didn't start a second time.
    gen_->PlayWave(u"\\sounds\\tone", &client);
    EXPECT_EQ(gen_->state(), 0u) << "the second call stops and plays nothing";
    EXPECT_EQ(gen_->PlayBlock(0), nullptr);
    EXPECT_EQ(client.heard, (std::vector<std::string>{"play on", "play off"}));
}

// A note's sound stops with the note: removing a note, or clearing its run, stops what plays.
TEST_F(FwSignalGenerator, RemovingANoteOrClearingItsRunStopsTheSound) {
    ASSERT_TRUE(PutFile(u"\\sounds\\note", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 16)}, {"data", Bytes(2048, 0x80)}})));
    RunData run(nullptr, 1);
    run.AddNote(10, new DataNote(10, 0.5f, 1.0f));
    run.AddNote(20, new DataNote(20, 0.7f, 2.0f));
    gen_->PlayWave(u"\\sounds\\note", nullptr);
    ASSERT_EQ(gen_->state(), kPlayingWave);
    run.RemoveNote(99);  // no such note: nothing stops
    EXPECT_EQ(gen_->state(), kPlayingWave);
    run.RemoveNote(10);
    EXPECT_EQ(gen_->state(), 0u);

    // The sound has to be started again, since removing note 10 already stopped it; otherwise the
    // check after Clear would prove nothing.
    gen_->PlayWave(u"\\sounds\\note", nullptr);
    ASSERT_EQ(gen_->state(), kPlayingWave);
    run.Clear();
    EXPECT_EQ(gen_->state(), 0u);
    EXPECT_EQ(run.GetCount(), 0);
}

TEST_F(FwSignalGenerator, FilesThatAreNotPlayablePcmAreRefusedWithNoFacts) {
    const Bytes data(100, 0x80);
    // Each file breaks one rule. A size of 101 over 100 bytes reaches one byte past the end.
    // 0xFFFFFFF8 plus the 8-byte chunk header is exactly 2^32, so a 32-bit position would wrap
    // round to where it began. The rates 999 and 50001 probe just outside 1000 to 50000, and the
    // 14-byte format ends before its bits field.
    struct Case {
        const char* why;
        Bytes file;
    } cases[] = {
        {"data chunk past the end", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", data, 101}})},
        {"chunk size near 4 GiB", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"junk", data, 0xFFFFFFF8}, {"data", data}})},
        {"short format", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 14)}, {"data", data}})},
        {"not PCM", Riff({{"fmt ", Fmt(3, 1, 8000, 8)}, {"data", data}})},
        {"three channels", Riff({{"fmt ", Fmt(1, 3, 8000, 8)}, {"data", data}})},
        {"rate 999", Riff({{"fmt ", Fmt(1, 1, 999, 8)}, {"data", data}})},
        {"rate 50001", Riff({{"fmt ", Fmt(1, 1, 50001, 16)}, {"data", data}})},
        {"12 bits", Riff({{"fmt ", Fmt(1, 1, 8000, 12)}, {"data", data}})},
        {"data before format", Riff({{"data", data}, {"fmt ", Fmt(1, 1, 8000, 8)}})},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}})},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"truncated header", Bytes{'R', 'I', 'F', 'F'}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PutFile(u"\\bad", c.file)) << c.why;
        gen_->PlayWave(u"\\bad", nullptr);
        EXPECT_EQ(gen_->state(), 0u) << c.why;
        // The fields start at 1 so that a refusal has to clear them; had they started at 0,
        // untouched fields would look the same as cleared ones.
        WaveInfo info{1, 1, 1, 1};
        EXPECT_FALSE(SignalGenerator::GetWaveInfo(u"\\bad", info)) << c.why;
        EXPECT_EQ(info.size + info.rate + info.bits, 0u) << c.why;
    }
    gen_->PlayWave(u"\\missing", nullptr);
    EXPECT_EQ(gen_->state(), 0u);
}

// A second of recording at 8000 Hz, 8 bits: the header's bytes, one byte a sample, each the high byte of
// the triangle value that the accumulator's sign change picked, minus 128.
TEST_F(FwSignalGenerator, RecordingOneSecondAtEightBits) {
    Client client;
    gen_->RecordWave(u"\\sounds\\rec", 0, 0, 8000, 8, &client);
    ASSERT_EQ(gen_->state(), kRecordingWave);
    EXPECT_EQ(gen_->inputGain(), 0);
    EXPECT_EQ(gen_->agcMode(), 2) << "gain 0 records with automatic gain";
    EXPECT_EQ(gen_->phaseStep(), 8000u * 0x9FFF);
    Ticks(1000, 7);
    // The last service came at tick 994, so StopSound must itself write the samples of the final
    // six ticks; without that the comparison with the expected bytes would come up short.
    gen_->StopSound();
    EXPECT_EQ(gen_->state(), 0u);
    EXPECT_EQ(client.heard, (std::vector<std::string>{"record on", "record off"}));
    EXPECT_FALSE(GetSensorPort(7)->HasFifo()) << "the sound port's blocks went back to the pool";

    // Recomputes the recording independently: 49 input steps a tick, the input moving three table
    // entries a step. A sample is taken when the accumulator's top bit flips, once every 2^31 /
    // (8000 * 0x9FFF), about 6.55 steps. The first flip is at the seventh step, at entry 18:
    // -30464 is 0x8900, the high byte 0x89 less 128 gives 9. In all 49000 steps give 7476 samples.
    Bytes expected;
    uint32_t acc = 0, index = 0;
    for (int step = 0; step < 1000 * 49; ++step) {
        const int16_t v = gen_->WaveTable(3)[index];
        index = (index + 3) % 1024;
        const uint32_t before = acc;
        acc += 8000u * 0x9FFF;
        if ((before ^ acc) >> 31) expected.push_back(uint8_t((uint16_t(v) >> 8) - 128));
    }
    ASSERT_GT(expected.size(), 7000u);
    const Bytes file = GetFile(u"\\sounds\\rec");
    ASSERT_EQ(file.size(), 44 + expected.size());
    const uint32_t n = uint32_t(expected.size());
    // A plain 44-byte PCM header: RIFF size n + 36, a format body of 16 bytes, tag 1, one channel,
    // rate and byte rate 8000 (0x1F40), block size 1 and 8 bits. The upper two bytes of both
    // lengths can be written as zero because n + 36 is 7512 and fits in 16 bits.
    const uint8_t header[44] = {'R',
                                'I',
                                'F',
                                'F',
                                uint8_t(n + 36),
                                uint8_t((n + 36) >> 8),
                                0,
                                0,
                                'W',
                                'A',
                                'V',
                                'E',
                                'f',
                                'm',
                                't',
                                ' ',
                                16,
                                0,
                                0,
                                0,
                                1,
                                0,
                                1,
                                0,
                                0x40,
                                0x1F,
                                0,
                                0,
                                0x40,
                                0x1F,
                                0,
                                0,
                                1,
                                0,
                                8,
                                0,
                                'd',
                                'a',
                                't',
                                'a',
                                uint8_t(n),
                                uint8_t(n >> 8),
                                0,
                                0};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), Bytes(header, header + 44));
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), expected);
    FileStream f;
    ASSERT_TRUE(f.Open(u"\\sounds\\rec"));
    EXPECT_EQ(f.GetType(), kWaveFileType);
    EXPECT_EQ(f.GetAttributes(), kWaveFileAttributes);
    f.Close();

    WaveInfo info;
    ASSERT_TRUE(SignalGenerator::GetWaveInfo(u"\\sounds\\rec", info));
    // The size and the duration both count the whole file, header included: (44 + 7476) / 8000
    // gives 0.94 s.
    EXPECT_EQ(info.size, 44 + n);
    EXPECT_FLOAT_EQ(info.duration, float((44.0 + n) / 8000));
    EXPECT_EQ(info.rate, 8000u);
    EXPECT_EQ(info.bits, 8u);
}

TEST_F(FwSignalGenerator, SixteenBitRecordingsKeepTheSamplesAndTheRequestsThatCannotRecordAreIgnored) {
    gen_->RecordWave(u"\\sixteen", 1, 7, 22050, 16, nullptr);
    ASSERT_EQ(gen_->state(), kRecordingWave);
    EXPECT_EQ(gen_->inputGain(), 7);
    EXPECT_EQ(gen_->agcMode(), 1);
    // No service runs during these ticks, so all the samples are still queued when the recording
    // stops, and stopping has to write them.
    Ticks(20);
    gen_->RecordWave(u"\\sixteen", 0, 0, 8000, 8, nullptr);  // a second call stops the recording
    EXPECT_EQ(gen_->state(), 0u);
    const Bytes file = GetFile(u"\\sixteen");
    ASSERT_GT(file.size(), 44u);
    // Byte 40 holds the data length and byte 34 the bits. The 16 shows that the stopping call's
    // own 8-bit format was ignored.
    EXPECT_EQ(platform::LoadLe32(file.data() + 40), file.size() - 44);
    EXPECT_EQ(platform::LoadLe16(file.data() + 34), 16);
    EXPECT_EQ(int16_t(platform::LoadLe16(file.data() + 44)) % 128, 0) << "triangle values, two bytes each";

    for (uint32_t rate : {999u, 50001u}) {
        gen_->RecordWave(u"\\odd", 0, 0, rate, 8, nullptr);
        EXPECT_EQ(gen_->state(), 0u) << rate;
    }
    gen_->RecordWave(u"\\odd", 0, 0, 8000, 12, nullptr);
    EXPECT_EQ(gen_->state(), 0u);
    gen_->PlayWave(u"\\sixteen", nullptr);
    // Recording isn't a switch between the two activities: while a file plays, the request is
    // dropped and the playing goes on, whereas a second RecordWave during a recording stops it.
    gen_->RecordWave(u"\\odd", 0, 0, 8000, 8, nullptr);
    EXPECT_EQ(gen_->state(), kPlayingWave) << "no recording while a file plays";
    gen_->StopSound();
}

// Fills the RAM disk while samples are waiting, so that the write fails inside ServiceSound and
// not in a call whose result the recorder's user could see. The generator must then return to idle
// and give its queue back by itself.
TEST_F(FwSignalGenerator, AFailedWriteEndsTheRecording) {
    Client client;
    gen_->RecordWave(u"\\sounds\\full", 0, 5, 8000, 16, &client);
    ASSERT_EQ(gen_->state(), kRecordingWave);
    Ticks(150);                  // more than a sector of samples queued
    std::vector<uint32_t> held;  // the RAM disk is full
    while (const uint32_t block = RamDisk()->AllocSectorData()) held.push_back(block);
    // Bounded to four runs, so a generator that failed to notice the error would fail the check
    // below instead of looping for ever.
    for (int run = 0; run < 4 && gen_->state(); ++run) gen_->ServiceSound();
    EXPECT_EQ(gen_->state(), 0u) << "back to idle";
    EXPECT_FALSE(GetSensorPort(7)->HasFifo());
    Ticks(5);
    EXPECT_FALSE(GetSensorPort(7)->HasFifo()) << "nothing more is recorded";
    for (uint32_t block : held) RamDisk()->FreeSectorData(block);
    Sampling().stopSamplingRequest = 0;
    gen_->StopSound();
    // The failure sends no "record off", and neither does StopSound afterwards, because by then
    // there is nothing left to stop.
    EXPECT_EQ(client.heard, (std::vector<std::string>{"record on"}));
}

// At 100 pulses a second the bytes fall on ticks 1, 11, 21 and so on up to 991, which makes
// exactly 100 in 1000 ticks.
TEST_F(FwSignalGenerator, APulseStreamPutsOneByteAtEachPeriod) {
    gen_->StartPulseStream(100);  // every 10 ms, the first at once
    Ticks(1000);
    SensorPort& p7 = *GetSensorPort(7);
    EXPECT_EQ(p7.QueuedBytes(), 100);
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    uint32_t freed = 0;
    ASSERT_TRUE(p7.ReadRecords(data, length, freed));
    EXPECT_EQ(data[0], 119);
    Sampling().stopSamplingRequest = 1;
    Ticks(100);
    // ReadRecords took length bytes out of the queue, so this remainder means that not one byte
    // was added during the 100 ticks.
    EXPECT_EQ(p7.QueuedBytes(), 100 - int(length)) << "nothing while sampling is asked to stop";
    Sampling().stopSamplingRequest = 0;
    gen_->StopCapture();
    EXPECT_EQ(gen_->state(), 0u);
}

TEST_F(FwSignalGenerator, VolumeTenAtOneKilohertzIsHeardAtFullScale) {
    // The settings hook has to be in place before ApplySavedSettings, so that the volume of 10
    // takes effect.
    Hooks().audioSettings = [](AudioSettings& s) { s = {0, 0, 10, 5}; };
    gen_->SetOutputRoute(0);
    gen_->SetChannelFrequency(0, 1000);
    gen_->SetChannelOn(0, true);
    gen_->ApplySavedSettings();
    ASSERT_TRUE(gen_->Tones().IsPlaying());
    const size_t want = 8 * ToneGenerator::kBufferBytes;
    EXPECT_TRUE(testsupport::PlayUntil(sim_, want));
    const Bytes played = sim_.Played(0);
    ASSERT_GE(played.size(), want);
    gen_->Tones().Play(false);
    // The first two buffers were queued before the channel was switched on again.
    std::vector<double> s;
    // Samples are two bytes, so want / 2 is the sample count, and the start skips two whole
    // buffers. The peak checked below, 8191, is a quarter of the sine table's 32766, rounded down.
    for (size_t i = 2 * ToneGenerator::kBufferSamples; i < want / 2; ++i)
        s.push_back(int16_t(platform::LoadLe16(played.data() + 2 * i)));
    int peak = 0;
    for (double v : s) peak = std::max(peak, int(std::fabs(v)));
    EXPECT_EQ(peak, 8191);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            // Finds the rising zero crossing between two samples by a straight line: from -100 to
            // 300 it lies a quarter of a sample after the first. Without this fraction each end of
            // the measured span could be off by almost a whole sample.
            const double t = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    ASSERT_GT(crossings, 100);
    // n crossings enclose n - 1 periods. Dividing by the time from the first to the last crossing
    // averages over more than 100 periods, which makes the 0.1 Hz tolerance reachable.
    EXPECT_NEAR((crossings - 1) / ((last - first) / ToneGenerator::kSampleRate), 1000.0, 0.1);
}

// Numbers are hexadecimal, with register 27 accepted and 28 refused. A good write text stays
// exactly as typed, spaces included, while a read text is rewritten as the register without
// leading zeros and its value. A read needs only the register, so a missing or too large value
// spoils the write alone; a third number spoils both.
TEST_F(FwSignalGenerator, CodecRegisterTexts) {
    struct Case {
        const char16_t* text;
        const char16_t* write;
        const char16_t* read;
    } cases[] = {
        {u"27 ffff", u"27 ffff", u"27 CD27"},
        {u" 0A  1f ", u" 0A  1f ", u"A CD0A"},
        {u"28 1", u"ERROR", u"ERROR"},
        {u"5 10000", u"ERROR", u"5 CD05"},
        {u"5", u"ERROR", u"5 CD05"},
        {u"g", u"ERROR", u"ERROR"},
        {u"", u"ERROR", u"ERROR"},
        {u"1 2 3", u"ERROR", u"ERROR"},
    };
    for (const Case& c : cases) {
        WString w(c.text), r(c.text);
        SignalGenerator::CheckCodecWrite(w);
        SignalGenerator::FormatCodecRead(r);
        EXPECT_EQ(std::u16string(w.c_str()), std::u16string(c.write));
        EXPECT_EQ(std::u16string(r.c_str()), std::u16string(c.read));
    }
}

// An amplifier whose readings follow its offset DAC word (falling by 1024 a step from 0x400000), its
// zero word (rising by 0x1000 a step) and its gain word (rising by 1024 a step); constant otherwise.
class ModelAmplifier : public AmplifierPort {
public:
    void Command(uint16_t word) override {
        AmplifierPort::Command(word);
        if ((word & 0xF000) == 0x6000) offset = word & 0xFFF, last = 6;
        if ((word & 0xF000) == 0x7000) zero = word & 0xFFF, last = 7;
        if ((word & 0xF000) == 0x5000) gain = word & 0xFFF, last = 5;
        // 24560 is 0x5FF0, so the line above has already taken it for a gain word. This check must
        // come after it to turn the reading back to the constant.
        if (word == 24560) last = 0;
    }
    // Each reading is a quarter of the value named above, because the calibration takes four
    // readings for a trial and compares their sum with its limits.
    uint32_t Read() override {
        switch (last) {
            case 6: return (0x400000 - offset * 1024) / 4;
            case 7: return zero * 0x1000 / 4;
            case 5: return gain * 1024 / 4;
            default: return 0x100000 / 4;
        }
    }
    uint32_t offset = 0, zero = 0, gain = 0;
    int last = 0;
};

TEST_F(FwSignalGenerator, CalibrationSearchesEachWordAndLogsItsReadings) {
    ModelAmplifier amp;
    gen_->SetAmplifierPort(&amp);
    // The progress hook is a lambda without captures, so the list it fills has to be static. Being
    // static, it outlives the test and must be cleared before use.
    static std::vector<int32_t> progress;
    progress.clear();
    Kernel().hooks.stepProgress = [](int32_t n, const char16_t*) {
        progress.push_back(n);
        return true;
    };
    gen_->SetOutputRoute(3);
    amp.ClearWords();
    GetSensorPort(6)->SetPresence(true, 2005);
    gen_->ServiceSound();  // port 6 appeared on route 3: the calibration runs
    EXPECT_EQ(progress, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95}));
    const SignalGenerator::Calibration& c = gen_->calibration();
    const AmplifierCalibrationRecord& r = CalibrationRecord();
    // Each word is searched bit by bit from the top: a trial bit stays if the sum of the readings
    // still meets the limit. For odz, 0x800 gives exactly 0x200000 and is kept, then 0xC00 gives
    // 0x100000 and is dropped, and so on down to 2048.
    EXPECT_EQ(c.odz, 2048);  // 0x400000 - v * 1024 >= 0x200000
    EXPECT_EQ(r.odp, 202);   // >= 3987456
    EXPECT_EQ(r.odm, 3890);  // >= 0x33800
    EXPECT_EQ(c.odr, 2046);  // (3890 * 10 - 20480) / 9
    EXPECT_EQ(r.zero, 512);  // v * 0x1000 <= 0x200000
    EXPECT_EQ(r.ap, 127);    // 0x100000 is never above 4177919
    EXPECT_EQ(r.am, 127);    // nor 0x4000 or less
    EXPECT_EQ(c.aic, 127);
    EXPECT_EQ(r.mdacp, 3893);  // v * 1024 <= 3987455
    EXPECT_EQ(r.mdacm, 4095);
    EXPECT_EQ(c.mdacr, 4095) << "3893 * 10 / 9 + 1 is limited";
    EXPECT_EQ(c.squareGain, c.mdacr);
    EXPECT_FALSE(Amplifier().enabled);

    const std::vector<uint16_t>& w = amp.Words();
    const std::vector<uint16_t> start = {53949, 46225, 6652, 20480, 0x6000 | 0x800, 0x6000 | 0xC00};
    ASSERT_GT(w.size(), start.size());
    EXPECT_EQ(std::vector<uint16_t>(w.begin(), w.begin() + 6), start);
    EXPECT_EQ(std::count(w.begin(), w.end(), uint16_t(57494)), 1);
    // Index 40 follows from 1 + 3 words at the start and 36 trials, 12 for each of the three
    // offset searches. After the two words checked here come ten trials of the zero word, which
    // puts 24560 at index 52.
    EXPECT_EQ(w[40], 0x6800);  // odz sent again, then the search of the zero word
    EXPECT_EQ(w[41], 0x5FFF);
    EXPECT_EQ(w[52], 24560);
    EXPECT_EQ(w[53], 57494);
    EXPECT_EQ(std::count(w.begin(), w.end(), uint16_t(42368)), 1);
    EXPECT_EQ(w.size(), 1u + 3 + 36 + 2 + 10 + 1 + 2 * (1 + 24) + 1 + 2);

    // 108 trials of four readings and ten searches of eight skipped words: 512 words.
    EXPECT_EQ(r.logPointer, 512u);
    EXPECT_EQ(r.log[0], (0x400000u - 0x800 * 1024) / 4);
    EXPECT_EQ(r.log[48], 0xFFFFFFFFu) << "the words skipped after a search";
    EXPECT_EQ(r.log[56], (0x400000u - 0x800 * 1024) / 4) << "odp's first trial";

    Hooks().runList = [](GuiStringList& rows, int, uint32_t timeout) {
        EXPECT_EQ(timeout, 15000u);
        EXPECT_EQ(std::u16string(rows.GetRowText(17)), u"Dump Cal Info...");
        return 17;
    };
    gen_->RunAmplifierCalibration();
    const Bytes log = GetFile(u"\\\\__ram\\PACal.log");
    ASSERT_EQ(log.size(), 64u * (8 * 9 + 2) + 2);
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.substr(0, 9 * 8 + 2),
              "00080000 00080000 00080000 00080000 00040000 00040000 00040000 00040000 \r\n");
    EXPECT_EQ(text.substr(6 * 74, 17), "ffffffff ffffffff");
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(amp.Words().back(), 57494);
    // amp is a local object, so the generator must drop its pointer before the test ends.
    gen_->SetAmplifierPort(nullptr);
}

// The service menu's rows that send a value: the prompt's range and the command word.
TEST_F(FwSignalGenerator, TheCalibrationMenuSendsTheEnteredValues) {
    // The two hooks are lambdas without captures, so they reach the chosen row, the entered value
    // and the recorded prompt through these static variables.
    static int row = 0;
    static int32_t entered = 0;
    static std::u16string prompt;
    static int32_t low = 0, high = 0;
    Hooks().runList = [](GuiStringList& rows, int, uint32_t) {
        EXPECT_EQ(rows.GetCount(), 18);
        return row;
    };
    Hooks().askNumber = [](const char16_t* text, int32_t min, int32_t max, int32_t& value) {
        prompt = text;
        low = min, high = max;
        value = entered;
        return true;
    };
    // Rows 9, 11 and 12 join the entered value to the group bits 0x5000, 0x6000 and 0x7000: 100 is
    // 0x64, so row 11 sends 0x6064. Row 13 sends the number as it is.
    struct Case {
        int row;
        int32_t value;
        const char16_t* prompt;
        int32_t max;
        uint16_t word;
    } cases[] = {
        {9, 4095, u"Send MDAC value...", 4095, 0x5FFF},
        {11, 100, u"Enter Offset value... (from 0 to 4096)", 4095, 0x6064},
        {12, 1023, u"Send Zero Offset value...", 1023, 0x73FF},
        {13, 200, u"Enter Command... (from 0 to 255)", 255, 200},
    };
    for (const Case& c : cases) {
        row = c.row;
        entered = c.value;
        gen_->RunAmplifierCalibration();
        EXPECT_EQ(prompt, c.prompt) << c.row;
        EXPECT_EQ(low, 0) << c.row;
        EXPECT_EQ(high, c.max) << c.row;
        EXPECT_EQ(gen_->Port().Words().back(), c.word) << c.row;
    }
    // Row 0 works as a switch on port 6, so it is run twice, which also leaves the port empty
    // before row 1 selects the amplifier route.
    row = 0;  // the output sensor comes and goes
    gen_->RunAmplifierCalibration();
    EXPECT_TRUE(GetSensorPort(6)->IsPresent());
    EXPECT_EQ(GetSensorPort(6)->SensorId(), 2005);
    gen_->RunAmplifierCalibration();
    EXPECT_FALSE(GetSensorPort(6)->IsPresent());
    row = 1;
    gen_->RunAmplifierCalibration();
    EXPECT_EQ(gen_->route(), 3);
    EXPECT_DOUBLE_EQ(gen_->GetChannelFrequency(0), 1000.0);
}

// The trace of a recording and the picture of a recorded file, each in a 160 x 40 box.
TEST_F(FwSignalGenerator, TraceAndWaveFilePictures) {
    gen_->SetMonitor(true);
    gen_->RecordWave(u"\\sounds\\pic", 0, 0, 8000, 8, nullptr);
    Ticks(400, 5);
    std::vector<uint8_t> image(kLcdBytes, 0);
    GuiCanvas canvas;
    canvas.Attach(image.data(), kLcdWidth, kLcdHeight);
    canvas.SetClipRect({0, 0, kLcdWidth, kLcdHeight});
    gen_->DrawTrace({10, 10, 160, 40}, canvas);
    gen_->StopSound();
    SignalGenerator::DrawWaveFile(u"\\sounds\\pic", {10, 60, 160, 40}, canvas);
    SignalGenerator::DrawWaveFile(u"\\missing", {10, 110, 160, 40}, canvas);
    EXPECT_TRUE(testsupport::MatchesGolden(image.data(), kLcdWidth, kLcdHeight,
                                           "Firmware/measurement/tests/goldens/sound-pictures.png"));
}

}  // namespace
}  // namespace fw
