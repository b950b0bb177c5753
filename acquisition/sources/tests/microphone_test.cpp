// The sound-card capture and the microphone data source on the simulated sound device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Registry.h"
#include "datamodel/store/SetupRecords.h"
#include "microphone_support.h"

namespace dev = platform::devices;
using namespace mictest;

namespace {

constexpr uint32_t kFrames = 2940;  // one capture buffer

// A simulated device that can be told to reject the capture format's second query only (so the device
// is chosen, then found not to support the format), and that notes the format it was opened with.
class ScriptedSound : public dev::SimulatedSound {
public:
    int queries = 0;
    bool rejectSecondCaptureQuery = false;
    dev::WaveFormat opened{};
    bool failOpen = false;
    dev::MMRESULT Query(bool capture, uint32_t id, const dev::WaveFormat& f) override {
        if (capture && dev::StandardFormatFlag(f) == 0x400 && queries++ == 1 && rejectSecondCaptureQuery)
            return dev::WAVERR_BADFORMAT;
        return SimulatedSound::Query(capture, id, f);
    }
    dev::MMRESULT Open(bool capture, uint32_t id, const dev::WaveFormat& f, dev::StreamSink* sink,
                       std::unique_ptr<dev::StreamIo>* io) override {
        opened = f;
        if (failOpen) return dev::MMSYSERR_ALLOCATED;
        return SimulatedSound::Open(capture, id, f, sink, io);
    }
};

class MicrophoneTest : public MicrophoneFixture {
protected:
    void SetUp() override {
        MicrophoneFixture::SetUp();
        sim.SetDevices(true, {{u"Line In", 0xFFF, 2}});
        // Frame n holds n wrapped into 16 bits, so every sample tells which frame it came from.
        sim.SetSignal([](uint64_t frame, uint32_t) { return static_cast<int32_t>(static_cast<int16_t>(frame)); });
        dev::SetSoundBackend(&sim);
    }
    void TearDown() override {
        dm.SetDataSources(nullptr, nullptr, nullptr);  // the data manager deletes nothing of ours now
        delete mic_;
        mic_ = nullptr;
        dev::SetSoundBackend(nullptr);
        MicrophoneFixture::TearDown();
    }
    CMicrophone* Start() {
        mic_ = Connected();
        BeginRun(mic_);
        mic_->StartSampling();
        return mic_;
    }
    // Moves the device on by `blocks` buffers, one at a time, each taken back before the next.
    void Capture(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const uint64_t before = mic_->Input().ReturnedBuffers();
            sim.Advance(kFrames);
            ASSERT_TRUE(WaitForReturns(mic_->Input(), before + 1));
        }
    }

    ScriptedSound sim;
    CMicrophone* mic_ = nullptr;
};

TEST(AudioInputFormats, FillFormatKnowsTheTwelveFlagsOnly) {
    struct Case {
        uint32_t flag, rate;
        uint16_t channels, bits;
    };
    const Case cases[] = {{0x001, 11025, 1, 8}, {0x002, 11025, 2, 8}, {0x004, 11025, 1, 16}, {0x008, 11025, 2, 16},
                          {0x010, 22050, 1, 8}, {0x020, 22050, 2, 8}, {0x040, 22050, 1, 16}, {0x080, 22050, 2, 16},
                          {0x100, 44100, 1, 8}, {0x200, 44100, 2, 8}, {0x400, 44100, 1, 16}, {0x800, 44100, 2, 16}};
    for (const Case& c : cases) {
        dev::WaveFormat f{};
        ASSERT_TRUE(AudioInput::FillFormat(c.flag, &f)) << c.flag;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.avgBytesPerSec, f.blockAlign * c.rate);
        EXPECT_EQ(f.cbSize, 0);
    }
    dev::WaveFormat f{};
    for (uint32_t bad : {0u, 0x003u, 0x1000u, 0xFFFu}) EXPECT_FALSE(AudioInput::FillFormat(bad, &f)) << bad;
}

// ---- The ring of three blocks --------------------------------------------------------------------

dev::WaveHeader* Buffer(uint32_t recorded) {
    auto* h = static_cast<dev::WaveHeader*>(std::calloc(1, sizeof(dev::WaveHeader)));
    h->data = static_cast<char*>(std::calloc(1, 8));
    h->bufferLength = 8;
    h->bytesRecorded = recorded;
    return h;
}

TEST(SoundRecording, BuildsTheRingOfThreeThenTurnsItKeepingTheBufferJustFilled) {
    SoundRecording rec(dev::MakePcmFormat(44100, 1, 16), true);
    dev::WaveHeader* idleOne = Buffer(8);
    EXPECT_EQ(rec.Recycle(idleOne), idleOne);  // idle: nothing taken
    EXPECT_EQ(rec.Count(), 0);
    rec.SetIdle(false);

    dev::WaveHeader* h[3] = {idleOne, Buffer(8), Buffer(8)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.Recycle(h[i]), nullptr);  // kept: a fresh buffer must be queued
        EXPECT_EQ(rec.Newest()->sequence, i);
    }
    EXPECT_EQ(rec.Count(), 3);
    EXPECT_EQ(rec.Newest()->next, rec.Oldest());
    EXPECT_EQ(rec.Oldest()->previous, rec.Newest());

    dev::WaveHeader* fourth = Buffer(8);
    EXPECT_EQ(rec.Recycle(fourth), h[0]);  // the oldest block's buffer goes back to the device
    EXPECT_EQ(rec.Newest()->header, fourth);
    EXPECT_EQ(rec.Newest()->sequence, 3);
    EXPECT_EQ(rec.Oldest()->header, h[1]);

    // A buffer that comes back without recorded bytes raises its block's sequence.
    dev::WaveHeader* empty = Buffer(0);
    EXPECT_EQ(rec.Recycle(empty), h[1]);
    EXPECT_EQ(rec.Newest()->sequence, 5);

    SoundBlockCopy copy;
    EXPECT_FALSE(rec.CopyNewest(5, &copy));
    EXPECT_TRUE(rec.CopyNewest(4, &copy));
    EXPECT_TRUE(copy.bytes.empty());
    std::free(h[0]->data), std::free(h[0]);
    std::free(h[1]->data), std::free(h[1]);
    rec.Clear();  // opens the ring and frees every block's buffer
    EXPECT_EQ(rec.Count(), 0);
    EXPECT_EQ(rec.Oldest(), nullptr);
}

// ---- Devices and formats -------------------------------------------------------------------------

TEST_F(MicrophoneTest, WithoutADeviceTheRunStartsNoSampleArrivesAndTheUserIsToldOnce) {
    sim.SetDevices(true, {});
    CMicrophone* mic = Start();
    EXPECT_FALSE(mic->Detect());
    EXPECT_FALSE(mic->IsPresent());
    WString text;
    mic->Input().Describe(text);
    EXPECT_EQ(std::u16string_view(text.c_str()), u"No Valid Sound Input Device, ");
    EXPECT_EQ(mic->LastStartResult(), 0);
    sim.Advance(10 * kFrames);
    EXPECT_EQ(mic->ProcessData(), 0);
    EXPECT_TRUE(Samples(mic).empty());
    // The user is told once, at a free poll, that there is nothing to record from.
    for (int i = 0; i < 4; ++i) mic->Poll();
    const auto told = std::count_if(ui.shown.begin(), ui.shown.end(), [](auto& m) { return m.kind == 5; });
    EXPECT_EQ(told, 1);
    mic->StopSampling();
}

TEST_F(MicrophoneTest, RejectedFormatsAreCountedAndShownOnceAtTheNextFreePoll) {
    sim.SetDevices(true, {{u"Bad Card", 0xFFF & ~0x003u, 1}, {u"Line In", 0xFFF, 2}});
    CMicrophone* mic = Connected();  // first Poll: announced
    EXPECT_EQ(mic->Input().DeviceId(), 0);
    EXPECT_EQ(mic->Input().ErrorCount(), 2);
    EXPECT_EQ(mic->Input().FormatAt(0).supported, 0);
    EXPECT_EQ(mic->Input().FormatAt(2).supported, 1);
    auto statusMessages = [&] {
        return std::count_if(ui.shown.begin(), ui.shown.end(), [](auto& m) { return m.kind == 5; });
    };
    mic->Poll();  // opens the displays
    EXPECT_EQ(statusMessages(), 0);
    mic->Poll();  // the error, once, as a status message
    EXPECT_EQ(statusMessages(), 1);
    EXPECT_EQ(mic->Input().ErrorCount(), 0);
    mic->Poll();
    EXPECT_EQ(statusMessages(), 1);
    delete mic;
    dm.SetDataSources(nullptr, nullptr, nullptr);
}

TEST_F(MicrophoneTest, ChoosesTheFirstDeviceThatTakesTheCaptureFormat) {
    sim.SetDevices(true, {{u"Eight Bit Only", 0x0FF, 1}, {u"Line In", 0xFFF, 2}});
    AudioInput input;
    EXPECT_EQ(input.DeviceId(), 1);
    WString text;
    input.Describe(text);
    EXPECT_EQ(std::u16string_view(text.c_str()), u"Line In, ");
}

TEST_F(MicrophoneTest, OpensAtTheCaptureFormatEvenWhenTheDeviceRejectsIt) {
    sim.rejectSecondCaptureQuery = true;
    AudioInput input;
    ASSERT_TRUE(input.HasDevice());
    EXPECT_EQ(input.FormatAt(10).supported, 0);
    EXPECT_EQ(input.FormatIndex(), 10);
    const dev::WaveFormat& f = input.Format();
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.bitsPerSample, 16);
    WString text;
    input.Describe(text);
    EXPECT_EQ(std::u16string_view(text.c_str()), u"Line In,  (NOT SUPPORTED)");
    ASSERT_TRUE(input.Open());
    EXPECT_EQ(sim.opened.samplesPerSec, 44100u);
    EXPECT_EQ(sim.opened.channels, 1);
    EXPECT_EQ(sim.opened.bitsPerSample, 16);
    EXPECT_TRUE(input.Close());
}

TEST_F(MicrophoneTest, ADeviceThatWillNotOpenIsAnnouncedInactiveAndTheStartFails) {
    sim.failOpen = true;
    CMicrophone* mic = mic_ = Connected();
    EXPECT_FALSE(mic->IsPresent());
    EXPECT_FALSE(mic->GetMeasurement(mic->MeasurementIndex(0))->IsActive());
    EXPECT_GT(mic->Input().ErrorCount(), 0);
    mic->StartSampling();
    EXPECT_EQ(mic->LastStartResult(), -1);
    EXPECT_FALSE(mic->IsSampling());
    EXPECT_FALSE(mic->Input().HasCaptureThread());  // the failed start ended it
    // Once the device opens again, capture works with a fresh thread.
    sim.failOpen = false;
    mic->StartSampling();
    ASSERT_EQ(mic->LastStartResult(), 0);
    BeginRun(mic);
    Capture(1);
    mic->ProcessData();
    EXPECT_EQ(Samples(mic).size(), kFrames);
}

// ---- Capture and delivery ------------------------------------------------------------------------

TEST_F(MicrophoneTest, EveryBufferIsDeliveredOnceInOrderOnAContinuousTimeAxis) {
    CMicrophone* mic = Start();
    ASSERT_TRUE(mic->IsSampling());
    constexpr int kBlocks = 8;  // past the start-up, where five buffers exist
    for (int b = 0; b < kBlocks; ++b) {
        Capture(1);
        EXPECT_EQ(mic->ProcessData(), 0);
        EXPECT_EQ(mic->LastDelivered(), b);
        EXPECT_EQ(mic->ProcessData(), 0);  // no new block: nothing
    }
    const auto samples = Samples(mic);
    ASSERT_EQ(samples.size(), kBlocks * kFrames);
    for (size_t k = 0; k < samples.size(); ++k) {
        ASSERT_NEAR(samples[k].values[0], k / 44100.0, 1e-9) << k;
        ASSERT_EQ(samples[k].values[1], static_cast<int16_t>(k) / 32768.0) << k;
    }
    mic->StopSampling();
}

// A timed start moved the origin in the run before; the next start of sampling begins its times at 0 again
// (else the next run's samples would lie before its start and its run time end it at once).
TEST_F(MicrophoneTest, EachStartOfSamplingBeginsItsTimesAtZero) {
    CMicrophone* mic = Start();
    mic->SetTimeOrigin(10.0, 0.0);
    mic->StopSampling();
    ASSERT_EQ(mic->StartSampling(), 0);
    EXPECT_EQ(mic->GetTimeOrigin(), 0.0);
    mic->StopSampling();
}

// A run time ends the run inside a block (and before the blocks still waiting): nothing after it is recorded.
TEST_F(MicrophoneTest, ARunTimeEndsTheRecordingAtItsTime) {
    mic_ = Connected();
    dm.SetStopCondition(kConditionTime, nullptr, 0.1);
    ASSERT_EQ(dm.StartRun(false), 0);
    ASSERT_TRUE(mic_->IsSampling());
    Capture(3);  // 0.2 s, waiting in one tick
    EXPECT_EQ(mic_->ProcessData(), 0);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_FALSE(mic_->IsSampling());
    const auto samples = Samples(mic_);
    ASSERT_FALSE(samples.empty());
    EXPECT_NEAR(samples.back().values[0], 0.1, 1.0 / 44100.0);
}

// Every sample of measurement 0 so far, in order, at its place on one time axis (frame k at k / 44,100 s,
// holding k wrapped into 16 bits, as the fixture's signal gives it).
::testing::AssertionResult EveryFrameInOrder(const std::vector<SampleRecord>& samples, size_t frames) {
    if (samples.size() != frames) return ::testing::AssertionFailure() << samples.size() << " samples, not " << frames;
    for (size_t k = 0; k < samples.size(); ++k)
        if (std::fabs(samples[k].values[0] - k / 44100.0) > 1e-9 ||
            samples[k].values[1] != static_cast<int16_t>(k) / 32768.0)
            return ::testing::AssertionFailure()
                   << "sample " << k << " at " << samples[k].values[0] << " holds " << samples[k].values[1];
    return ::testing::AssertionSuccess();
}

// Ticks later than one block (a busy window, a slow machine): every block the device filled between two
// ticks still goes into the run, in order, with none twice: more blocks than the ring of three holds. A tick
// takes a few of them at most; the next ticks take the rest.
TEST_F(MicrophoneTest, TicksLaterThanABlockStillRecordEveryBlockInOrder) {
    CMicrophone* mic = Start();
    const int polls[] = {5, 1, 7, 2};
    int blocks = 0;
    for (int n : polls) {
        Capture(n);
        blocks += n;
        for (int tick = 0; mic->LastDelivered() < blocks - 1; ++tick) {
            ASSERT_LT(tick, n) << "the blocks that waited are taken in a few ticks";
            const double before = mic->LastDelivered();
            EXPECT_EQ(mic->ProcessData(), 0);
            EXPECT_EQ(mic->LastDelivered(), std::min(before + double(CMicrophone::kBlocksPerTick), double(blocks - 1)));
        }
    }
    EXPECT_TRUE(EveryFrameInOrder(Samples(mic), size_t(blocks) * kFrames));
    EXPECT_EQ(mic->Recording()->LostBlocks(), 0u);
    mic->StopSampling();
}

// The window thread stalled for seconds while the device went on: its next tick does not take every block
// that waited at once (the window would not answer for as long), each tick takes kBlocksPerTick, and when
// the backlog is gone the run holds every frame the device filled, in order, none lost; blocks that come
// meanwhile queue behind the backlog.
TEST_F(MicrophoneTest, AfterAStallTheBlocksThatWaitedGoInAFewATickWithNoneLost) {
    CMicrophone* mic = Start();
    constexpr int kStalled = 100;  // 6.7 s of sound
    Capture(kStalled);
    ASSERT_EQ(mic->Recording()->WaitingBlocks(), size_t(kStalled));
    const auto stored = [&] { return mic->GetMeasurement(mic->MeasurementIndex(0))->GetCurrentDataSet()->GetCount(); };
    int ticks = 0, blocks = kStalled;
    while (mic->Recording()->WaitingBlocks() > 0) {
        ASSERT_LT(ticks, kStalled) << "the backlog shrinks with every tick";
        const uint32_t before = stored();
        EXPECT_EQ(mic->ProcessData(), 0);
        const uint32_t taken = stored() - before;
        EXPECT_GT(taken, 0u) << "tick " << ticks;
        EXPECT_LE(taken, CMicrophone::kBlocksPerTick * kFrames) << "tick " << ticks;
        if (++ticks == 3) {  // the device goes on while the backlog goes in
            Capture(2);
            blocks += 2;
        }
    }
    EXPECT_EQ(mic->LastDelivered(), blocks - 1);
    EXPECT_EQ(ticks, (blocks + int(CMicrophone::kBlocksPerTick) - 1) / int(CMicrophone::kBlocksPerTick));
    EXPECT_TRUE(EveryFrameInOrder(Samples(mic), size_t(blocks) * kFrames));
    EXPECT_EQ(mic->Recording()->LostBlocks(), 0u);
    mic->StopSampling();
}

TEST_F(MicrophoneTest, FullScaleSamplesMapToMinusOneAndJustBelowOne) {
    sim.SetSignal([](uint64_t frame, uint32_t) { return frame % 2 ? 32767 : -32768; });
    CMicrophone* mic = Start();
    Capture(1);
    mic->ProcessData();
    const auto samples = Samples(mic);
    ASSERT_EQ(samples.size(), kFrames);
    EXPECT_EQ(samples[0].values[1], -1.0);
    EXPECT_DOUBLE_EQ(samples[1].values[1], 32767.0 / 32768.0);
    EXPECT_NEAR(samples[1].values[1], 0.999969, 1e-6);
}

// A display of the measurement that asks for a rate every `every` samples it receives, as Tonelens does each
// time its waveform is full: from inside the delivery of a block.
class RateAsker : public Subscriber {
public:
    RateAsker(CMicrophone* mic, int every) : mic_(mic), every_(every) {}
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord*, bool) override {
        double hz = 44100.0;
        if (++received % every_ == 0) mic_->LimitSampleRate(&hz);
    }
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    int received = 0;

private:
    CMicrophone* mic_;
    int every_;
};

// Asking for a rate, between ticks or from inside a block's delivery, leaves the capture rate as it is and
// every block whole: the run loses no sample (a block cut off there would leave a gap in the recorded sound).
TEST_F(MicrophoneTest, AskingForARateLeavesTheRateAndLosesNoSample) {
    CMicrophone* mic = Start();
    RateAsker asker(mic, 1000);
    Publisher* sound = mic->GetMeasurement(mic->MeasurementIndex(0));
    ASSERT_EQ(asker.Subscribe(sound, sound->GetCurrentDataSet()), 0);
    double hz = 10.0;
    EXPECT_EQ(mic->LimitSampleRate(&hz), 0);
    EXPECT_EQ(hz, 10.0);
    EXPECT_EQ(mic->GetSampleRate(), 50000.0);
    Capture(1);
    mic->ProcessData();
    Capture(2);
    mic->ProcessData();
    EXPECT_GE(asker.received, 3000);
    EXPECT_TRUE(EveryFrameInOrder(Samples(mic), 3 * kFrames));
    mic->StopSampling();
}

TEST_F(MicrophoneTest, StopWhileCapturingTakesEveryBufferBackAndEndsTheThread) {
    CMicrophone* mic = Start();
    Capture(6);         // five buffers exist: three in the ring, two in the device
    sim.Advance(1000);  // one buffer part filled
    EXPECT_EQ(mic->Input().LiveBuffers(), 2);
    mic->StopSampling();
    EXPECT_FALSE(mic->IsSampling());
    EXPECT_FALSE(mic->Input().IsOpen());
    EXPECT_FALSE(mic->Input().HasCaptureThread());
    EXPECT_EQ(mic->Input().LiveBuffers(), 0);  // none queued again, none left behind
    const uint64_t returned = mic->Input().ReturnedBuffers();
    sim.Advance(10 * kFrames);
    EXPECT_EQ(mic->Input().ReturnedBuffers(), returned);
    // A new run starts from an empty ring.
    mic->StartSampling();
    EXPECT_EQ(mic->Recording()->Count(), 0);
    Capture(1);
    mic->ProcessData();
    EXPECT_EQ(mic->LastDelivered(), 0);
}

// Stop ends the run with every sample captured up to it: the blocks delivered on ticks, those still waiting
// for a tick, a block filled just before the stop that the capture thread may not have taken yet, and the
// part-filled buffer the device gives back.
TEST_F(MicrophoneTest, StopPutsEverySampleCapturedUpToItIntoTheRun) {
    const struct {
        int ticked, waiting;
        uint64_t unwaited;  // frames captured right before the stop, without waiting for the capture thread
    } cases[] = {{2, 3, 1000}, {0, 0, 1000}, {1, 0, kFrames}, {4, 2, kFrames + 700}, {6, 0, 0}, {1, 12, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ticked << " ticked, " << c.waiting << " waiting, " << c.unwaited);
        if (!mic_) mic_ = Connected();
        CMicrophone* mic = mic_;
        BeginRun(mic);
        ASSERT_EQ(mic->StartSampling(), 0);
        for (int b = 0; b < c.ticked; ++b) {
            Capture(1);
            mic->ProcessData();
        }
        Capture(c.waiting);
        sim.Advance(c.unwaited);
        mic->StopSampling();
        const auto samples = Samples(mic);
        const size_t total = size_t(c.ticked + c.waiting) * kFrames + c.unwaited;
        ASSERT_EQ(samples.size(), total);
        // Frames count on across runs; each run's times begin at 0.
        const int16_t first = static_cast<int16_t>(samples.front().values[1] * 32768.0);
        for (size_t k = 0; k < samples.size(); ++k) {
            ASSERT_NEAR(samples[k].values[0], k / 44100.0, 1e-9) << k;
            ASSERT_EQ(samples[k].values[1], static_cast<int16_t>(first + k) / 32768.0) << k;
        }
        EXPECT_EQ(mic->Input().LiveBuffers(), 0);
    }
}

TEST_F(MicrophoneTest, StereoDeliversTheFirstChannelToIndexTwoAndTheSecondToIndexOne) {
    auto* mic = new CMicrophone();
    mic_ = mic;
    dm.SetDataSources(nullptr, nullptr, mic);
    mic->Recording()->Reset(dev::MakePcmFormat(44100, 2, 16));
    dm.SetSourceConnected(mic, true);
    mic->Connect(0);
    mic->Poll();
    ASSERT_EQ(mic->MeasurementIndex(0), -1);
    BeginRun(mic, 1);
    BeginRun(mic, 2);
    const int16_t frames[] = {100, -200, 300, -400};
    mic->DeliverBlock(reinterpret_cast<const uint8_t*>(frames), sizeof frames, 2.0);
    const auto right = Samples(mic, 1), left = Samples(mic, 2);
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(left[1].values[1], 300 / 32768.0);
    EXPECT_EQ(right[1].values[1], -400 / 32768.0);
    EXPECT_EQ(left[1].values[0], right[1].values[0]);
    EXPECT_NEAR(left[1].values[0], 2.0 + 1 / 44100.0, 1e-12);
}

// ---- The data source's table ---------------------------------------------------------------------

void* PaintStub(int size, unsigned icon, unsigned overlay) {
    static int calls[3];
    calls[0] = size, calls[1] = static_cast<int>(icon), calls[2] = static_cast<int>(overlay);
    return calls;
}

TEST_F(MicrophoneTest, AnnouncesThenOpensTheTwoDisplaysAndDescribesItself) {
    CMicrophone* mic = mic_ = Connected();
    WString last;
    EXPECT_EQ(RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\LastInterface", last, 128, nullptr,
                                 HKEY_CURRENT_USER),
              0);
    EXPECT_EQ(std::u16string_view(last.c_str()), CMicrophone::kInterfaceType);
    EXPECT_TRUE(mic->AcceptsInterfaceType(u"{5CD7CF4D-F1B8-11D3-8D10-0050DAC7C2BB}"));
    EXPECT_FALSE(mic->AcceptsInterfaceType(u"{5CD7CF4D-F1B8-11D3-8D10-0050DAC7C2BC}"));
    EXPECT_TRUE(mic->IsPresent());

    Publisher* p = mic->GetMeasurement(mic->MeasurementIndex(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSourceKey(), 50);
    ChannelSensorInfo info{};
    mic->GetMeasurementInfo(0, &info);
    EXPECT_EQ(std::u16string_view(info.name), u"Sound");
    EXPECT_EQ(std::u16string_view(info.description), u"Sound recorded by Line In, ");
    mic->GetMeasurementInfo(2, &info);
    EXPECT_EQ(std::u16string_view(info.variableName), u"SoundL");
    ChannelMeasurementInfo x{}, y{};
    mic->GetMeasurementAxes(1, &x, &y);
    EXPECT_EQ(std::u16string_view(x.name), u"Time");
    EXPECT_EQ(x.upperLimit, 60.0);
    EXPECT_EQ(x.resolution, 1 / 44100.0);  // the sampling interval: five decimals, a time per sample
    EXPECT_EQ(p->GetFormat(0)->GetDecimalPlaces(), 5);
    EXPECT_EQ(x.kind, 1);
    EXPECT_EQ(std::u16string_view(y.units), u"rel");
    EXPECT_EQ(y.lowerLimit, -1.0);
    EXPECT_EQ(y.resolution, 0.001);

    mic->Poll();
    ASSERT_EQ(shell.pages.size(), 2u);
    EXPECT_EQ(shell.pages[0]->classId, CMicrophone::kSoundDisplayClass);
    EXPECT_EQ(shell.pages[1]->classId, CMicrophone::kTonelensDisplayClass);
    ASSERT_EQ(shell.pages[0]->data.size(), 1u);
    EXPECT_EQ(shell.pages[0]->data[0].first, p);

    ChannelSensorInfo source{};
    mic->DescribeSource(&source);
    EXPECT_EQ(std::u16string_view(source.name), u"Sound card");

    SetupPictureList list;
    mic->BuildSetupPicture(&list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->bitmapNumber, 29012);
    EXPECT_EQ(list[0]->plugAndPlay, 1);
    ASSERT_EQ(list[0]->items.size(), 1u);
    EXPECT_EQ(list[0]->items[0].kind, 8);
    EXPECT_EQ(list[0]->items[0].sourceKey, 50);

    std::unique_ptr<SensorSetupRecord> setup(mic->CreateSensorSetup(50));
    EXPECT_EQ(setup->kind, 8);
    EXPECT_EQ(setup->setupType, 4);
    EXPECT_EQ(setup->connected, 1);
    EXPECT_EQ(setup->source, mic);

    SetSensorIconPainter(PaintStub);
    SensorIconInfo icon;
    icon.iconNumber = 2;
    mic->GetSensorPicture(50, &icon, false);
    auto* calls = static_cast<int*>(icon.bitmap);
    EXPECT_EQ(calls[0], 32);
    EXPECT_EQ(calls[2], 371);
    EXPECT_EQ(icon.iconNumber, 405);
    mic->GetSensorPicture(50, &icon, true);
    EXPECT_EQ(calls[0], 16);
    EXPECT_EQ(calls[2], 0);
    SetSensorIconPainter(nullptr);

    mic->RemoveAllSensors();
    EXPECT_EQ(mic->MeasurementIndex(0), -1);
    mic->Poll();  // announced again
    EXPECT_GE(mic->MeasurementIndex(0), 0);
}

}  // namespace
