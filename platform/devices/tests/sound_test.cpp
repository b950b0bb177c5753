/*
 * Drives the wave input and output calls against a simulated device, a default device chosen by an
 * environment variable, and ALSA, checking samples, header flags, message order and error codes.
 * The fixture installs its own SimulatedSound, whose time moves by frames through Advance or
 * follows the injected clock through Pump. Opened streams report to an Inbox, which records
 * messages from the callback and lets a test wait for a running total, with the open message
 * counted as the first. Captured bytes are compared with Expected, built from the same TestSignal
 * that feeds the simulation. Results written by a callback are read after the matching wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/sound.h"
#include "testsupport/Waits.h"

using namespace platform::devices;

namespace {

// Collects the callback's messages; waits are bounded so a lost message fails instead of hanging.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, WaveHeader*>> got;
    // Optional hook run for each message before it is recorded and outside the mutex, so it may
    // call back into the sound API. Once WaitFor has seen a message, the hook's work for that
    // message is finished and visible to the test.
    std::function<void(uint32_t, WaveHeader*)> also;

    // The returned function keeps a pointer to this Inbox, so the Inbox must stay in place as long
    // as messages can arrive.
    WaveCallback Callback() {
        return [this](uint32_t msg, WaveHeader* h) {
            if (also) also(msg, h);
            std::lock_guard<std::mutex> lock(m);
            got.emplace_back(msg, h);
            cv.notify_all();
        };
    }
    // Until n messages came; bounded only against a hang.
    bool WaitFor(size_t n) {
        // Waits in 20 ms slices and looks at the hang bound only after a slice ends short of n.
        // The count is cumulative and tested with >=, so surplus messages also satisfy it; a test
        // that needs an exact count checks the snapshot's size.
        std::unique_lock<std::mutex> lock(m);
        testsupport::HangBound hang;
        while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return got.size() >= n; }))
            if (hang.Passed()) return false;
        return true;
    }
    std::vector<std::pair<uint32_t, WaveHeader*>> Snapshot() {
        std::lock_guard<std::mutex> lock(m);
        return got;
    }
};

// A header tied to storage of its own, filled with 0x55 so that bytes the device never wrote can
// be recognised. h.data points into the vector: a copied Buffer would still point at the
// original's bytes, and resizing the vector could leave the pointer dangling.
struct Buffer {
    std::vector<char> bytes;
    WaveHeader h;
    explicit Buffer(size_t n) : bytes(n, '\x55') {
        h.data = bytes.data();
        h.bufferLength = static_cast<uint32_t>(n);
    }
};

// A pure function of frame and channel, so any captured range can be recomputed. In 8 bits, frame
// 40 of channel 1 gives (280 + 100) % 256 = 124. In 16 bits, frame 1 of channel 0 gives 977 -
// 32768 = -31791. The odd multipliers make the pattern repeat only after 256 or 65536 frames, so a
// block shifted by a few frames does not match.
int32_t TestSignal(uint64_t frame, uint32_t channel, int bits) {
    if (bits == 8) return static_cast<int32_t>((frame * 7 + channel * 100) % 256);
    return static_cast<int32_t>((frame * 977 + channel * 5000) % 65536) - 32768;
}

// Builds the interleaved bytes for frames first to first + frames - 1, with the channels of a
// frame side by side.
std::vector<uint8_t> Expected(uint64_t first, uint64_t frames, int channels, int bits) {
    std::vector<uint8_t> out;
    for (uint64_t f = first; f < first + frames; ++f)
        for (int c = 0; c < channels; ++c) {
            int32_t v = TestSignal(f, c, bits);
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(v));
            } else {
                // Going through int16_t to uint16_t gives the two's complement bits, stored low
                // byte first: -31791 becomes 0x83D1 and is pushed as D1, 83.
                auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
                out.push_back(u & 0xFF);
                out.push_back(u >> 8);
            }
        }
    return out;
}

// Copies n bytes as they are now, without looking at bytesRecorded; the caller must keep n within
// the buffer.
std::vector<uint8_t> HeaderBytes(const WaveHeader& h, size_t n) {
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(h.data), reinterpret_cast<uint8_t*>(h.data) + n);
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { SetSoundBackend(&sim); }
    // Runs before the member sim is destroyed, so the API is not left pointing at a dead back end.
    void TearDown() override { SetSoundBackend(nullptr); }
    SimulatedSound sim;
};

TEST_F(SoundTest, EnumeratesDevicesAndChecksFormats) {
    // The second device offers the single format bit 0x400, which lets the queries below accept
    // 44100 Hz mono 16-bit and refuse 11025 Hz mono 8-bit on the same device.
    sim.SetDevices(true, {{u"Line In", 0xFFF, 2}, {u"A microphone with a very long name indeed", 0x400, 1}});
    ASSERT_EQ(WaveInGetNumDevs(), 2u);
    EXPECT_EQ(WaveOutGetNumDevs(), 1u);
    WaveInCaps caps;
    ASSERT_EQ(WaveInGetDevCaps(1, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.productName), u"A microphone with a very long n");  // 31 + terminator
    EXPECT_EQ(caps.formats, 0x400u);
    EXPECT_EQ(WaveInGetDevCaps(2, &caps), MMSYSERR_BADDEVICEID);
    WaveOutCaps ocaps;
    ASSERT_EQ(WaveOutGetDevCaps(0, &ocaps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(ocaps.productName), u"Simulated Sound Output");

    WaveFormat f = MakePcmFormat(44100, 1, 16);
    // One channel of 16 bits makes 2 bytes a frame, and 44100 frames of 2 bytes make 88200 bytes a
    // second.
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.avgBytesPerSec, 88200u);
    // A query passes no handle pointer, as it only asks whether the format would be accepted.
    EXPECT_EQ(WaveInOpen(nullptr, 1, &f, nullptr, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    WaveFormat f8 = MakePcmFormat(11025, 1, 8);
    EXPECT_EQ(WaveInOpen(nullptr, 1, &f8, nullptr, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(WaveInOpen(nullptr, 0, &f8, nullptr, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInOpen(nullptr, 5, &f, nullptr, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(WaveInOpen(nullptr, 0, &f, nullptr, 0x8000), MMSYSERR_INVALFLAG);

    // Each case starts from a valid format and spoils one aspect. The "align" and "rate" cases
    // contradict the other fields, while "odd rate" is a 48000 Hz format that is refused even by
    // the device with mask 0xFFF.
    struct Case {
        const char* what;
        void (*spoil)(WaveFormat&);
    } cases[] = {
        {"tag", [](WaveFormat& w) { w.formatTag = 3; }},
        {"channels", [](WaveFormat& w) { w = MakePcmFormat(44100, 3, 16); }},
        {"bits", [](WaveFormat& w) { w = MakePcmFormat(44100, 1, 12); }},
        {"align", [](WaveFormat& w) { w.blockAlign = 4; }},
        {"rate", [](WaveFormat& w) { w.avgBytesPerSec = 44100; }},
        {"odd rate", [](WaveFormat& w) { w = MakePcmFormat(48000, 1, 16); }},
    };
    for (auto& c : cases) {
        WaveFormat w = MakePcmFormat(44100, 1, 16);
        c.spoil(w);
        // Starts as a non-null dummy, so the null check below shows that a failed open clears the
        // handle.
        HWAVEIN h = reinterpret_cast<HWAVEIN>(1);
        EXPECT_EQ(WaveInOpen(&h, 0, &w, nullptr), WAVERR_BADFORMAT) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    // Room for 16 units gives 15 characters and the terminator, hence the text cut after "f".
    char16_t text[16];
    ASSERT_EQ(WaveInGetErrorText(WAVERR_BADFORMAT, text, 16), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(text), u"The specified f");
    EXPECT_EQ(WaveInGetErrorText(12345, text, 16), MMSYSERR_BADERRNUM);
}

// Channels come first, so CaptureCase{2, 8} is 8-bit stereo.
struct CaptureCase {
    uint16_t channels, bits;
};
class CaptureTest : public SoundTest, public ::testing::WithParamInterface<CaptureCase> {};

// Blocks come back in queue order, done, with the signal's exact samples; Stop returns the partly
// filled buffer and keeps the empty one queued; Reset returns that one unfilled.
TEST_P(CaptureTest, BlocksCarryTheSignalInOrder) {
    const auto [ch, bits] = GetParam();
    // The init-capture copies bits into the lambda, since a structured binding could not be
    // captured by name before C++20.
    sim.SetSignal([bits = bits](uint64_t f, uint32_t c) { return TestSignal(f, c, bits); });
    WaveFormat f = MakePcmFormat(22050, ch, bits);
    Inbox inbox;
    HWAVEIN h = nullptr;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    // Odd length: the tail shorter than a frame stays unused.
    const size_t len = 100 * f.blockAlign + (f.blockAlign > 1 ? 1 : 0);
    // With 16-bit stereo, len is 401: 100 frames of 4 bytes and one spare byte. With 8-bit mono a
    // frame is a single byte, so len is 100 and there is no tail.
    Buffer a(len), b(len), c(len), d(len);
    for (Buffer* x : {&a, &b, &c, &d}) {
        ASSERT_EQ(WaveInPrepareHeader(h, &x->h), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveInAddBuffer(h, &x->h), MMSYSERR_NOERROR);
        EXPECT_EQ(x->h.flags, WHDR_PREPARED | WHDR_INQUEUE);
    }
    sim.Advance(500);  // not started: nothing recorded
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    // The two steps do not line up with the 100-frame buffers. The first fills a and puts 20
    // frames in b; the second finishes b and leaves 50 in c. The wait for 3 covers the open
    // message, a and b.
    sim.Advance(120);
    sim.Advance(130);
    ASSERT_TRUE(inbox.WaitFor(3));
    // Stop hands back c with its 50 frames as the fourth message. The untouched d stays queued,
    // which is why closing and unpreparing are refused until Reset.
    EXPECT_EQ(WaveInStop(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(4));
    EXPECT_EQ(WaveInClose(h), WAVERR_STILLPLAYING);  // d is still queued
    EXPECT_EQ(WaveInUnprepareHeader(h, &d.h), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(5));

    auto got = inbox.Snapshot();
    // WaitFor would accept more than five messages, so the exact count is checked here.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], std::make_pair(MM_WIM_OPEN, static_cast<WaveHeader*>(nullptr)));
    EXPECT_EQ(got[1].first, MM_WIM_DATA);
    EXPECT_EQ(got[1].second, &a.h);
    EXPECT_EQ(got[2].second, &b.h);
    EXPECT_EQ(got[3].second, &c.h);
    EXPECT_EQ(got[4].second, &d.h);
    const size_t full = 100u * f.blockAlign;
    EXPECT_EQ(a.h.bytesRecorded, full);
    EXPECT_EQ(b.h.bytesRecorded, full);
    EXPECT_EQ(c.h.bytesRecorded, 50u * f.blockAlign);
    EXPECT_EQ(d.h.bytesRecorded, 0u);
    EXPECT_EQ(HeaderBytes(a.h, full), Expected(0, 100, ch, bits));
    EXPECT_EQ(HeaderBytes(b.h, full), Expected(100, 100, ch, bits));
    EXPECT_EQ(HeaderBytes(c.h, c.h.bytesRecorded), Expected(200, 50, ch, bits));
    if (len > full) {
        EXPECT_EQ(a.bytes[full], '\x55');
    }  // the part-frame tail is never written
    for (Buffer* x : {&a, &b, &c, &d}) {
        // Returning a buffer clears WHDR_INQUEUE and sets WHDR_DONE while it stays prepared, d
        // included although it received no data.
        EXPECT_EQ(x->h.flags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(WaveInUnprepareHeader(h, &x->h), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(6));
    EXPECT_EQ(inbox.Snapshot()[5].first, MM_WIM_CLOSE);
    // h still holds its old non-null value, so the calls must recognise a closed handle rather
    // than just a null one.
    EXPECT_EQ(WaveInStart(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveInClose(h), MMSYSERR_INVALHANDLE);
}

// The four formats cover frame sizes of 1, 2 and 4 bytes and both branches of TestSignal.
INSTANTIATE_TEST_SUITE_P(Formats, CaptureTest,
                         ::testing::Values(CaptureCase{1, 8}, CaptureCase{2, 8}, CaptureCase{1, 16},
                                           CaptureCase{2, 16}));

// The programs' own loop: each returned buffer is queued again from the callback thread, so capture
// continues with no gap as long as a buffer is waiting.
TEST_F(SoundTest, BuffersRequeuedFromTheCallbackKeepCaptureContinuous) {
    sim.SetSignal([](uint64_t f, uint32_t c) { return TestSignal(f, c, 16); });
    WaveFormat f = MakePcmFormat(44100, 1, 16);
    Inbox inbox;
    HWAVEIN h = nullptr;
    std::vector<std::vector<uint8_t>> blocks;
    // Takes h by reference because the open below fills it in after this lambda is made; the open
    // message returns before h is used. The ASSERT macros leave only the lambda, not the test.
    inbox.also = [&](uint32_t msg, WaveHeader* hdr) {
        if (msg != MM_WIM_DATA) return;
        // The bytes must be copied before the buffer is queued again, as the next capture
        // overwrites them.
        blocks.push_back(HeaderBytes(*hdr, hdr->bytesRecorded));
        ASSERT_EQ(WaveInUnprepareHeader(h, hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveInPrepareHeader(h, hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveInAddBuffer(h, hdr), MMSYSERR_NOERROR);
    };
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    // 5880 bytes hold 2940 frames of 2 bytes, so each Advance below fills exactly one buffer.
    Buffer a(5880), b(5880);
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInPrepareHeader(h, &b.h), MMSYSERR_NOERROR);
    // Starting with an empty queue loses nothing here, because no simulated time passes before
    // both buffers are added.
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &b.h), MMSYSERR_NOERROR);
    for (int i = 0; i < 8; ++i) {
        sim.Advance(2940);
        // Round i waits for the open message and i + 1 data messages. Waiting before the next
        // Advance ensures that the returned buffer is back in the queue, so a and b keep
        // alternating.
        ASSERT_TRUE(inbox.WaitFor(static_cast<size_t>(i) + 2));
    }
    // The callback has re-queued the last buffer once its message is recorded; Reset then returns both.
    ASSERT_EQ(WaveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(11));
    // Eight full blocks and the two empty ones returned by Reset.
    ASSERT_EQ(blocks.size(), 10u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(blocks[i], Expected(2940u * i, 2940, 1, 16)) << i;
    EXPECT_TRUE(blocks[8].empty());
    EXPECT_TRUE(blocks[9].empty());
    // The hook queued both buffers again during the first Reset, so the stream could not be closed
    // yet. With the hook gone, a second Reset returns them for good, as messages 12 and 13.
    inbox.also = nullptr;
    ASSERT_EQ(WaveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(13));
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(SoundTest, StopAndStartResumeTheSignalWhereCaptureLeftOff) {
    sim.SetSignal([](uint64_t f, uint32_t c) { return TestSignal(f, c, 8); });
    WaveFormat f = MakePcmFormat(11025, 1, 8);
    Inbox inbox;
    HWAVEIN h = nullptr;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(100), b(100);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), WAVERR_UNPREPARED);
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInPrepareHeader(h, &b.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    // A header already in the queue cannot be added twice.
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), WAVERR_STILLPLAYING);
    ASSERT_EQ(WaveInAddBuffer(h, &b.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    // Stop returns a with 30 of its 100 frames, so the capture after the restart goes into b
    // rather than the rest of a.
    sim.Advance(30);
    ASSERT_EQ(WaveInStop(h), MMSYSERR_NOERROR);
    sim.Advance(1000);  // stopped: nothing lands anywhere
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    sim.Advance(100);
    ASSERT_TRUE(inbox.WaitFor(3));
    auto got = inbox.Snapshot();
    EXPECT_EQ(got[1].second, &a.h);
    EXPECT_EQ(got[2].second, &b.h);
    EXPECT_EQ(HeaderBytes(a.h, a.h.bytesRecorded), Expected(0, 30, 1, 8));
    // The signal position counts captured frames, not time: b begins at frame 30 although 1000
    // frames passed while stopped.
    EXPECT_EQ(HeaderBytes(b.h, b.h.bytesRecorded), Expected(30, 100, 1, 8));
    // The headers are done but still prepared; an empty queue is enough for Close to succeed.
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
}

// A tone is a sine at each stream's own rate, on every channel: 16-bit stereo at 22050 frames a second.
TEST_F(SoundTest, TheToneIsASineAtTheStreamsRate) {
    sim.SetTone(1000, 0.25);
    WaveFormat f = MakePcmFormat(22050, 2, 16);
    Inbox inbox;
    HWAVEIN h = nullptr;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(4 * 50);
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    sim.Advance(50);
    ASSERT_TRUE(inbox.WaitFor(2));
    std::vector<uint8_t> want;
    for (int n = 0; n < 50; ++n) {
        // The peak is a quarter of 32767. For n = 1 the sine is about 0.2811, giving 2303 or
        // 0x08FF, stored as FF, 08 for both channels.
        const auto v = uint16_t(int16_t(std::lround(0.25 * 32767 * std::sin(2 * M_PI * 1000 * n / 22050.0))));
        for (int c = 0; c < 2; ++c) want.insert(want.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
    }
    EXPECT_EQ(HeaderBytes(a.h, a.h.bytesRecorded), want);
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(SoundTest, ClockDrivenCaptureFollowsTheInjectedTick) {
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    sim.SetSignal([](uint64_t f, uint32_t c) { return TestSignal(f, c, 16); });
    WaveFormat f = MakePcmFormat(11025, 1, 16);
    Inbox inbox;
    HWAVEIN h = nullptr;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(2205 * 2);  // 200 ms
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    clock.Advance(5000);  // before start: no time passes for the device
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    clock.Advance(130);
    sim.Pump();  // 1433.25 frames
    // Only 1433 of the 2205 frames have arrived, so the buffer must still be pending.
    EXPECT_EQ(a.h.flags & WHDR_DONE, 0u);
    clock.Advance(70);
    // Dropping the fraction at each pump would give 1433 + 771 = 2204 frames, one short, and the
    // buffer would not come back.
    sim.Pump();  // 771.75 more, with the quarter carried: 2205 in all
    ASSERT_TRUE(inbox.WaitFor(2));
    EXPECT_EQ(HeaderBytes(a.h, a.h.bytesRecorded), Expected(0, 2205, 1, 16));
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
    // The clock is a local object, so it is uninstalled before it goes out of scope.
    platform::SetClock(nullptr);
}

// VX_SOUND=sim gives headless runs a simulated device whose own thread follows the clock, carrying its
// known tone (440 Hz at half of full scale).
// A manual clock that another thread may read while the test moves it; it outlives the test because
// the default back end's thread keeps running until the process ends.
class SharedClock : public platform::Clock {
public:
    uint32_t TickCount() override { return tick.load(); }
    int64_t UnixMillis() override { return 946684800000 + tick.load(); }
    void Advance(uint32_t ms) { tick += ms; }
    // Atomic because the back end's thread reads it while the test advances it.
    std::atomic<uint32_t> tick{0};
};

TEST(SoundDefault, SimChosenByEnvironmentRunsOnTheClock) {
    static SharedClock clock;
    platform::SetClock(&clock);
    // Set before the default back end is selected and first used, so that the simulated device is
    // the one chosen.
    setenv("VX_SOUND", "sim", 1);
    SetSoundBackend(nullptr);
    ASSERT_EQ(WaveInGetNumDevs(), 1u);
    WaveInCaps caps;
    ASSERT_EQ(WaveInGetDevCaps(0, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.productName), u"Simulated Sound Input");
    WaveFormat f = MakePcmFormat(44100, 1, 8);
    Inbox inbox;
    HWAVEIN h = nullptr;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(441);
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    // Ten milliseconds at 44100 Hz are 441 frames of one byte, exactly the buffer. Nothing is
    // pumped here: the back end's own thread has to notice the tick.
    clock.Advance(10);
    ASSERT_TRUE(inbox.WaitFor(2));
    EXPECT_EQ(a.h.bytesRecorded, 441u);
    // 8-bit samples are unsigned around 128 with a peak of 63.5. At n = 25, near the crest, the
    // value is 128 + 63 = 191.
    std::vector<uint8_t> tone(441);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = uint8_t(128 + std::lround(0.5 * 127 * std::sin(2 * M_PI * 440 * double(n) / 44100)));
    EXPECT_EQ(HeaderBytes(a.h, 441), tone);
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
    unsetenv("VX_SOUND");
    platform::SetClock(nullptr);
}

TEST_F(SoundTest, PlaybackRecordsExactBytesAndReturnsBuffersInOrder) {
    WaveFormat f = MakePcmFormat(44100, 2, 16);
    Inbox inbox;
    HWAVEOUT h = nullptr;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(400), b(40), c(400);
    // A rising ramp in a and a falling one in b make swapped, lost or repeated bytes show up in
    // the comparison.
    for (size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<char>(i);
    for (size_t i = 0; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<char>(200 - i);
    ASSERT_EQ(WaveOutWrite(h, &a.h), WAVERR_UNPREPARED);
    for (Buffer* x : {&a, &b, &c}) ASSERT_EQ(WaveOutPrepareHeader(h, &x->h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveOutWrite(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveOutWrite(h, &b.h), MMSYSERR_NOERROR);
    sim.Advance(60);  // 240 bytes: inside a
    EXPECT_EQ(sim.Played(0).size(), 240u);
    ASSERT_EQ(WaveOutPause(h), MMSYSERR_NOERROR);
    sim.Advance(1000);
    EXPECT_EQ(sim.Played(0).size(), 240u);
    ASSERT_EQ(WaveOutRestart(h), MMSYSERR_NOERROR);
    // Only 50 frames are left, 40 of a and 10 of b; the other 950 find an empty queue.
    sim.Advance(1000);  // the rest of a, all of b, then silence (nothing recorded)
    ASSERT_TRUE(inbox.WaitFor(3));
    std::vector<uint8_t> want(a.bytes.begin(), a.bytes.end());
    want.insert(want.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(sim.Played(0), want);

    // No time passes after this write, so c is still queued when Close is refused, and Reset
    // returns it as done without playing it.
    ASSERT_EQ(WaveOutWrite(h, &c.h), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(WaveOutReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(4));
    auto got = inbox.Snapshot();
    EXPECT_EQ(got[0].first, MM_WOM_OPEN);
    EXPECT_EQ(got[1], std::make_pair(MM_WOM_DONE, &a.h));
    EXPECT_EQ(got[2], std::make_pair(MM_WOM_DONE, &b.h));
    EXPECT_EQ(got[3], std::make_pair(MM_WOM_DONE, &c.h));
    EXPECT_EQ(c.h.flags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(sim.Played(0).size(), want.size());     // reset played nothing of c
    EXPECT_EQ(WaveInStart(h), MMSYSERR_INVALHANDLE);  // an output handle is not an input handle
    EXPECT_EQ(WaveOutClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(inbox.WaitFor(5));
    EXPECT_EQ(inbox.Snapshot()[4].first, MM_WOM_CLOSE);
}

// The playback engine's drain: the callback unprepares each returned buffer and closes the device
// itself once the last one is back.
TEST_F(SoundTest, CallbackMayCloseTheDeviceItServes) {
    WaveFormat f = MakePcmFormat(22050, 1, 8);
    Inbox inbox;
    HWAVEOUT h = nullptr;
    int pending = 2;
    // Starts as an error, so the check below fails if the callback never reached Close.
    MMRESULT closeResult = MMSYSERR_ERROR;
    inbox.also = [&](uint32_t msg, WaveHeader* hdr) {
        if (msg != MM_WOM_DONE) return;
        EXPECT_EQ(WaveOutUnprepareHeader(h, hdr), MMSYSERR_NOERROR);
        // Closes from inside the callback for the last buffer. The hook runs before its message is
        // recorded, so a close message delivered within this call would land ahead of b's done
        // message; expecting it at index 3 shows that it is delivered afterwards.
        if (--pending == 0) closeResult = WaveOutClose(h);
    };
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, inbox.Callback()), MMSYSERR_NOERROR);
    Buffer a(64), b(64);
    for (Buffer* x : {&a, &b}) {
        ASSERT_EQ(WaveOutPrepareHeader(h, &x->h), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveOutWrite(h, &x->h), MMSYSERR_NOERROR);
    }
    // 128 one-byte frames play both 64-byte buffers to the end.
    sim.Advance(128);
    ASSERT_TRUE(inbox.WaitFor(4));
    auto got = inbox.Snapshot();
    EXPECT_EQ(got[3].first, MM_WOM_CLOSE);
    EXPECT_EQ(closeResult, MMSYSERR_NOERROR);
    // Only WHDR_DONE remains because the callback unprepared the header.
    EXPECT_EQ(a.h.flags, WHDR_DONE);
    EXPECT_EQ(WaveOutClose(h), MMSYSERR_INVALHANDLE);
}

// The real back end against ALSA's "null" PCM, which needs no card; skipped where ALSA cannot open it.
TEST(SoundAlsa, PlaysIntoTheNullPcm) {
    // Set before the back end is made, so it opens the "null" PCM instead of a real device.
    setenv("VX_ALSA_PCM", "null", 1);
    auto alsa = MakeAlsaBackend();
    SetSoundBackend(alsa.get());
    WaveFormat f = MakePcmFormat(44100, 1, 16);
    HWAVEOUT h = nullptr;
    Inbox inbox;
    MMRESULT r = WaveOutOpen(&h, 0, &f, inbox.Callback());
    if (r != MMSYSERR_NOERROR) {
        // GTEST_SKIP leaves the test at once, so the back end and the variable must be restored
        // first.
        SetSoundBackend(nullptr);
        unsetenv("VX_ALSA_PCM");
        GTEST_SKIP() << "ALSA null PCM not available: " << r;
    }
    Buffer a(882);  // 10 ms
    ASSERT_EQ(WaveOutPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveOutWrite(h, &a.h), MMSYSERR_NOERROR);
    // No simulated time here: the back end itself must return the buffer. EXPECT rather than
    // ASSERT lets the closing steps run after a timeout.
    EXPECT_TRUE(inbox.WaitFor(2));
    ASSERT_EQ(WaveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutClose(h), MMSYSERR_NOERROR);
    // Detaches the back end before alsa is destroyed at the end of the scope.
    SetSoundBackend(nullptr);
    unsetenv("VX_ALSA_PCM");
}

TEST(SoundAlsa, CapturesFromTheNullPcm) {
    setenv("VX_ALSA_PCM", "null", 1);
    auto alsa = MakeAlsaBackend();
    SetSoundBackend(alsa.get());
    WaveFormat f = MakePcmFormat(11025, 1, 16);
    HWAVEIN h = nullptr;
    Inbox inbox;
    MMRESULT r = WaveInOpen(&h, 0, &f, inbox.Callback());
    if (r != MMSYSERR_NOERROR) {
        SetSoundBackend(nullptr);
        unsetenv("VX_ALSA_PCM");
        GTEST_SKIP() << "ALSA null PCM not available: " << r;
    }
    Buffer a(220);  // 10 ms
    ASSERT_EQ(WaveInPrepareHeader(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInAddBuffer(h, &a.h), MMSYSERR_NOERROR);
    ASSERT_EQ(WaveInStart(h), MMSYSERR_NOERROR);
    // Checks only that a buffer comes back, not which samples it holds.
    EXPECT_TRUE(inbox.WaitFor(2));
    ASSERT_EQ(WaveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInClose(h), MMSYSERR_NOERROR);
    SetSoundBackend(nullptr);
    unsetenv("VX_ALSA_PCM");
}

}  // namespace
