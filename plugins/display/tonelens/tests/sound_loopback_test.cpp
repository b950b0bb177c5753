// Tonesmith and Tonelens through their modules, end to end over a sound file and no sound card: Tonesmith
// plays the telephone key "1" (697 and 1209 Hz) into a file through ALSA's file device; that file is then
// what a capture device of the test's own ALSA configuration reads, and the microphone hands it through a
// real data manager to Tonelens, whose spectrum shows the two tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoundDisplay.h"
#include "TonelensDisplay.h"
#include "acquisition/sources/Microphone.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "loopback_support.h"
#include "ToneGenerator.h"
#include "platform/com.h"
#include "platform/devices/sound.h"
#include "platform/gui/testing.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace com = platform::com;
namespace dev = platform::devices;

namespace {

// Waits for a condition another thread makes true; bounded only against a hang.
template <class Condition>
::testing::AssertionResult WaitFor(
    Condition done, const std::function<void()>& step = [] {}) {
    return testsupport::WaitForStepping("the state the check waits for", done, [&] {
        step();
        std::this_thread::yield();
    });
}

// The middle of a display's control, clicked as the user clicks it.
void Click(display_test::DisplayHost& host, const platform::Rect& r) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    host.ButtonDown(platform::gui::MK_LBUTTON, x, y);
    host.ButtonUp(0, x, y);
}

// The microphone's data set handed to the display as the display item hands it, counting the waveform
// frames the display completes (its shown waveform changes buffers once per frame).
class WatchedInput final : public display_test::HostedInput {
public:
    WatchedInput(Publisher* publisher, const TonelensDisplay& lens) : HostedInput(publisher, nullptr), lens_(lens) {}
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override {
        const WaveformPoint* shown = lens_.ShownWaveform();
        HostedInput::ReceiveData(handle, sample, monitorOnly);
        frames += lens_.ShownWaveform() != shown;
    }
    int frames = 0;

private:
    const TonelensDisplay& lens_;
};

class SoundLoopBack : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_TONELENS_MODULE, VX_STAGE_LANG));
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_TONESMITH_MODULE, false, &error), com::S_OK) << error;
        ASSERT_TRUE(display_test::LoadProgramLanguageModule(VX_VELTRIX_ENU));
        display_test::LoadAppearanceFonts();
        alsa = dev::MakeAlsaBackend();
        dev::SetSoundBackend(alsa.get());
    }
    void TearDown() override {
        dev::SetSoundBackend(nullptr);
        alsa.reset();
        DisplayModuleFixture::TearDown();
    }

    testsupport::TempFolder dir{"loopback"};
    loopback::AlsaFileSound card{dir.path(), dir.path() / "key1.raw"};
    std::unique_ptr<dev::SoundBackend> alsa;
};

TEST_F(SoundLoopBack, TheTelephoneKeyOnePlayedIsFoundAtItsTwoTones) {
    // Tonesmith: two voices, key "1", play until three of its buffers (42,000 samples) are in the file.
    card.Use("vxplay");
    {
        display_test::DisplayHost smith({0, 0, 630, 380});
        ASSERT_EQ(smith.Create(CLSID_Sound), com::S_OK);
        smith.KeyDown(0, u'+');
        smith.KeyDown(0, u'1');
        const auto& sound = *static_cast<const Sound*>(smith.display());
        ASSERT_NE(sound.Control(Sound::kPlay), nullptr);
        const platform::Rect play = sound.Control(Sound::kPlay)->Area();
        Click(smith, play);
        ASSERT_TRUE(WaitFor([&] { return card.Size() >= 3u * ToneGenerator::kBufferSize; }));
        Click(smith, play);
        smith.Destroy();
    }

    // Tonelens in the host, the sound card the run's only source, the file its capture device.
    card.Use("vxcapture");
    display_test::DisplayHost host({0, 0, 630, 380});
    ASSERT_EQ(host.Create(CLSID_TonelensDisplay), com::S_OK);
    const auto& lens = *static_cast<const TonelensDisplay*>(host.display());
    display_test::HostRunControl run(host);
    run.source().SetConnected(false);
    auto* mic = new CMicrophone();
    run.manager().SetDataSources(nullptr, &run.source(), mic);  // the data manager owns both
    run.manager().SetSourceConnected(mic, true);
    mic->Connect(0);
    Publisher* sound = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        mic->Poll();
        for (int m = 0; m < mic->MeasurementCount() && !sound; ++m) sound = mic->GetMeasurement(m);
        return sound != nullptr;
    }));
    WatchedInput input(sound, lens);
    input.SetDisplay(host.display());
    int32_t id = -1;
    ASSERT_EQ(host.display()->AddInput(input.handle(), &id, 0), 0);
    input.handle()->inputId = id;
    ASSERT_NE(lens.RunButton(), nullptr);
    const platform::Rect runButton = lens.RunButton()->Area();
    host.log().clear();

    Click(host, runButton);
    ASSERT_TRUE(WaitFor([&] { return run.manager().GetRunState() == kRunRecording; }, [&] { run.Advance(20); }));
    ASSERT_TRUE(WaitFor([&] { return input.delivered >= 30000; }, [&] { run.Advance(20); }))
        << input.delivered << " samples came";
    Click(host, runButton);
    EXPECT_EQ(run.manager().GetRunState(), kRunStopped);

    // The spectrum of 1024 samples (bins 43.07 Hz apart, element 1 at 0 Hz): its two largest elements are
    // those of 697 Hz (17) and 1209 Hz (29).
    ASSERT_EQ(lens.Settings().spectrumCount, 512);
    const double* shown = lens.ShownSpectrum();
    EXPECT_EQ(loopback::TwoLargestElements(shown), std::make_pair(17, 29));
    EXPECT_TRUE(shown[0] == 17 || shown[0] == 29) << shown[0];

    // One rate request, the measured rate, after each full waveform frame of 2048 points.
    const auto requests = display_test::LoggedStartingWith(host.log(), "svc:SetSampleRate(");
    ASSERT_GE(input.frames, 10);
    int measured = 0;
    for (const std::string& r : requests) measured += r == "svc:SetSampleRate(44100)";
    EXPECT_EQ(measured, input.frames);
    EXPECT_EQ(int(requests.size()), input.frames + 2);
    host.Paint(host.displayRect());
    platform::gui::testing::RunUntilIdle();
    EXPECT_TRUE(host.SavePng(std::string(VX_TONELENS_TEST_OUT) + "/sound_loopback.png"));
}

}  // namespace
