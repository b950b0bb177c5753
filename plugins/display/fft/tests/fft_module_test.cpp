// The FFT module through FFT.so: registration, creation by class identifier and its interfaces, and the
// live block cycle through the host's run control (a real data manager on a manual clock).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "FFTDisplay.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"

namespace com = platform::com;
using display_test::DisplayHost;
using display_test::HostRunControl;
using display_test::LiveSource;

namespace {

// Tests the FFT display module from outside, through its registered class, and checks results in
// two ways: by counting lines in the host's log and by reading the display object's fields
// directly. The first tests need only a created display, stopped or recording. The live tests add
// two inputs, start a run through the host's run control and feed samples in blocks of 512. They
// then check when a finished block leads to a rate request and how a rate report ends or restarts
// a block.
class FftModule : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_FFT_MODULE, VX_STAGE_LANG)); }
    static int Logged(DisplayHost& host, const std::string& prefix) {
        return display_test::CountLogged(host.log(), prefix);
    }
    // The display object inside the module (same class layout as the tests' copy): its fields only.
    static const FFTDisplay& Fields(DisplayHost& host) { return *static_cast<const FFTDisplay*>(host.display()); }
    // Unlike Fields, this gives write access, so a test can set a field directly in the module's
    // object, such as drivesSampling before a run.
    static FFTDisplay& Writable(DisplayHost& host) { return *static_cast<FFTDisplay*>(host.display()); }
};

TEST_F(FftModule, RegistersItsClassAndAnswersItsOwnInterface) {
    ExpectRegistered({u"FFT", u"{7B14A451-5C69-11D2-83DF-006097DF6F3A}", u"FFTDisplay Class", u"FFT.FFT.1"});

    com::IUnknown* object = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_FFTDisplay, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&object)),
              com::S_OK);
    void* own = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IFFTDisplay, &own), com::S_OK);
    EXPECT_EQ(own, static_cast<void*>(object));
    auto* display = static_cast<IZarvoDisplay*>(own);
    EXPECT_EQ(display->SetActive(1), 0);
    EXPECT_EQ(display->OnTimer(1), 0);
    EXPECT_EQ(display->ReservedQuery(0, 0), 3);
    // Both start at -1, a value the checks below reject, so a call that returned 0 without writing
    // them would still fail.
    int32_t drives = -1, raw = -1;
    EXPECT_EQ(display->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 1);
    EXPECT_EQ(raw, 0);
    // CoCreateInstance and QueryInterface each gave one reference to the same object. This gives
    // back the second, so the Release below must return 0.
    display->Release();
    EXPECT_EQ(object->Release(), 0u);
    // Asks for servers without objects to be unloaded. It has to follow the last Release, as a
    // living object would keep the module loaded.
    com::CoFreeUnusedLibraries();
    EXPECT_EQ(com::LoadedServerCount(), 0u);
}

TEST_F(FftModule, InitializeWhileStoppedAsksForTheTableRate) {
    DisplayHost stopped;
    ASSERT_EQ(stopped.Create(CLSID_FFTDisplay, nullptr, 0), com::S_OK);
    EXPECT_EQ(Logged(stopped, "svc:SetSampleRate(2500)"), 1);
    platform::Rect preferred{}, minimum{};
    ASSERT_EQ(stopped.display()->GetDefaultSize(&preferred, &minimum), 0);
    // Three and two legend widths ("Offset" and 42 pixels).
    EXPECT_GT(preferred.right, 3 * 42);
    EXPECT_EQ(preferred.right % 3, 0);
    // The width divides by 3 without remainder, so this is exact: a legend width of 50 would give
    // 150 preferred and 100 minimum.
    EXPECT_EQ(minimum.right, preferred.right / 3 * 2);
    EXPECT_EQ(preferred.bottom, 240);
    EXPECT_EQ(minimum.bottom, 120);
    stopped.Destroy();
    DisplayHost recording;
    ASSERT_EQ(recording.Create(CLSID_FFTDisplay, nullptr, 1), com::S_OK);
    EXPECT_EQ(Logged(recording, "svc:SetSampleRate"), 0);
    recording.Destroy();
}

// The host's rate while stopped (the sensor's own, before any run) sets the frequency axis: half of it.
TEST_F(FftModule, WhileStoppedTheFrequencyAxisFollowsTheHostsRate) {
    DisplayHost stopped;
    ASSERT_EQ(stopped.Create(CLSID_FFTDisplay, nullptr, 0), com::S_OK);
    const FFTDisplay& f = Fields(stopped);
    // Half of the 2500 asked for at creation, before the host has reported a rate.
    EXPECT_EQ(f.frequency.maximum, 1250);
    ASSERT_EQ(stopped.display()->SampleRateChanged(50), 0);
    EXPECT_EQ(f.sampleRate, 50);
    EXPECT_EQ(f.frequency.minimum, 0);
    EXPECT_EQ(f.frequency.maximum, 25);
    ASSERT_EQ(stopped.display()->SampleRateChanged(1000), 0);
    EXPECT_EQ(f.frequency.maximum, 500);
    stopped.Destroy();
}

class FftLive : public FftModule {
protected:
    // The order matters: inputs are added first, so a becomes inputs[0] and b inputs[1], and only
    // then does the run start. The asserts here leave only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Start(DisplayHost& host, HostRunControl& run) {
        for (LiveSource* s : {&a, &b}) {
            int32_t id = -1;
            ASSERT_EQ(host.display()->AddInput(s->handle(), &id, 0), 0);
            s->handle()->inputId = id;
            s->SetDisplay(host.display());
        }
        host.services().SetSampleRate(-1);  // the run starts: the inputs are complete, so live
        ASSERT_EQ(run.manager().GetRunState(), kRunRecording);
        ASSERT_TRUE(Fields(host).inputs[0].live);
        ASSERT_TRUE(Fields(host).inputs[1].live);
        // Drops what the start itself logged, so later counts cover only the blocks fed by the
        // test.
        host.log().clear();
    }
    // Both sources share t, which runs on between calls, so sample times never go back. After 512
    // samples to a (0 to 5.11 s), b's first sample is at 5.12 s.
    void Feed(LiveSource& s, int count) {
        for (int i = 0; i < count; ++i, ++t) s.AddSample(t * 0.01, std::sin(t * 0.3));
    }
    LiveSource a{u"A", u"Time", u"s", u"Level", u"V"};
    LiveSource b{u"B", u"Time", u"s", u"Level", u"V"};
    int t = 0;
};

TEST_F(FftLive, TwoInputsAskForTheRateOncePerBlockAfterTheLaterOne) {
    DisplayHost host;
    ASSERT_EQ(host.Create(CLSID_FFTDisplay, nullptr, 3), com::S_OK);
    {
        HostRunControl run(host);
        ASSERT_NO_FATAL_FAILURE(Start(host, run));
        const double rate = Fields(host).sampleRate;  // what the source reported at the start
        // The closing parenthesis is left out because Logged compares only the start of a line.
        const std::string ask =
            "svc:SetSampleRate(" + std::to_string(int(kSampleRateTable[Fields(host).sampleRateIndex]));
        for (int block = 1; block <= 2; ++block) {
            Feed(a, 512);
            // One sample short of b's block. Input a is already complete, yet the count must stay
            // at block - 1 until b's last sample arrives.
            Feed(b, 511);
            EXPECT_EQ(Logged(host, "svc:SetSampleRate"), block - 1);
            Feed(b, 1);
            EXPECT_EQ(Logged(host, ask), block);
            EXPECT_EQ(Logged(host, "host:SampleRateChanged"), block);
            for (int i = 0; i < 2; ++i) {
                const FFTInput& in = Fields(host).inputs[i];
                EXPECT_EQ(in.ShownCount(), 512);
                EXPECT_EQ(in.binCount, 256);
                EXPECT_EQ(in.spectrumRate, rate);
                // The buffer now being filled is empty, so the 512 shown samples are held apart
                // from the next block.
                EXPECT_EQ(in.counts[in.filling], 0);
            }
        }
        // The request is no longer pending once the rate report has come back, which lets the
        // second block ask again.
        EXPECT_FALSE(Fields(host).rateRequested);
    }
    host.Destroy();
}

TEST_F(FftLive, WithoutDrivingTheBlocksRunOnByThemselves) {
    DisplayHost host;
    ASSERT_EQ(host.Create(CLSID_FFTDisplay, nullptr, 3), com::S_OK);
    // Cleared before the inputs are added and the run starts, so it holds for every block.
    Writable(host).drivesSampling = false;
    {
        // The inner scope ends the run control before host.Destroy() is called, while the host it
        // was given still has its display.
        HostRunControl run(host);
        ASSERT_NO_FATAL_FAILURE(Start(host, run));
        Feed(a, 512);
        Feed(b, 512);
        // A second block for each input, with no rate report between, shows that neither waits for
        // one.
        Feed(a, 512);
        Feed(b, 512);
        EXPECT_EQ(Logged(host, "svc:SetSampleRate"), 0);
        EXPECT_EQ(Fields(host).inputs[0].ShownCount(), 512);
        EXPECT_EQ(Fields(host).inputs[1].ShownCount(), 512);
        EXPECT_EQ(Fields(host).inputs[1].counts[Fields(host).inputs[1].filling], 0);
    }
    host.Destroy();
}

TEST_F(FftLive, RateReportsFinishBlocksOverAThirdAndFollowTheTable) {
    DisplayHost host;
    ASSERT_EQ(host.Create(CLSID_FFTDisplay, nullptr, 3), com::S_OK);
    {
        HostRunControl run(host);
        ASSERT_NO_FATAL_FAILURE(Start(host, run));
        IZarvoDisplay* d = host.display();
        const FFTDisplay& f = Fields(host);
        // The current rate again: a (200 of 512, over a third) is finished with zeros; b (100) starts again.
        Feed(a, 200);
        // A third of 512 is about 171, so 200 lies above the limit and 100 below it.
        Feed(b, 100);
        ASSERT_EQ(d->SampleRateChanged(f.sampleRate), 0);
        EXPECT_EQ(f.inputs[0].ShownCount(), 512);
        EXPECT_EQ(f.inputs[0].binCount, 256);
        EXPECT_EQ(f.inputs[1].ShownCount(), 0);
        EXPECT_EQ(f.inputs[1].counts[f.inputs[1].filling], 0);
        // 0 changes nothing.
        const double before = f.sampleRate;
        ASSERT_EQ(d->SampleRateChanged(0), 0);
        EXPECT_EQ(f.sampleRate, before);
        // 3000 Hz is not in the table: the next rate up (4000 Hz, index 12) and a message.
        const size_t messages = host.services().messages.size();
        ASSERT_EQ(d->SampleRateChanged(3000), 0);
        EXPECT_EQ(f.sampleRateIndex, 12);
        // Only the index moves to the table's next entry; the rate itself stays as reported, 3000
        // and not 4000.
        EXPECT_EQ(f.sampleRate, 3000);
        ASSERT_EQ(host.services().messages.size(), messages + 1);
        EXPECT_EQ(host.services().messages.back().first, 3);
        // This rate selects index 21 without a further message, so the count stays one above the
        // value saved before the 3000 Hz report.
        ASSERT_EQ(d->SampleRateChanged(250000), 0);
        EXPECT_EQ(f.sampleRateIndex, 21);
        EXPECT_EQ(host.services().messages.size(), messages + 1);
    }
    host.Destroy();
}

}  // namespace
