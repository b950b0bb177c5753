// The simulated sound card's known tone (the run command's --sound) through the running program: the sound
// card chosen in the setup window, a run of the microphone records the 440 Hz sine at half of full scale,
// and Tonelens, given the microphone and started with its own button, finds the tone in its spectrum.
#include <algorithm>
#include <cmath>
#include <vector>

#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "tonelens_frames.h"
#include "toolwindows/InterfaceChooser.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace dev = platform::devices;

constexpr COLORREF kToneStartButton = 0x00A000;  // Tonelens's start/stop button

class JourneyKnownTone : public SoundCardJourney {
protected:
    void SetUp() override {
        card.PlayKnownTone();
        SoundCardJourney::SetUp();
    }
    // The sound card chosen in the setup window; its microphone once connected.
    Publisher* ConnectTheSoundCard() {
        if (!ShowSetup()) return nullptr;
        ChooseInterface(ChooseIfaceDlg::kSoundCard);
        EXPECT_TRUE(driver.WaitUntil([&] { return Microphone() != nullptr; })) << Shown();
        return Microphone();
    }
    // The card's next 10 ms of sound, and what the program does with it.
    void Play() {
        card.Advance(441);
        driver.Pump();
    }
};

// A tenth of a second recorded: every sample lies on one sine of 440 Hz (three samples in a row keep the
// sine's recurrence within the card's 16-bit steps) and the sine's peaks are half of full scale.
TEST_F(JourneyKnownTone, TheMicrophoneRecordsTheTone) {
    ASSERT_TRUE(StartPlain());
    Publisher* mic = ConnectTheSoundCard();
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_TRUE(driver.WaitUntil([&] {
        Play();
        DataStore* ds = mic->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 4410;
    })) << Shown();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    const std::vector<double> samples = SamplesOf(mic->GetCurrentDataSet());
    ASSERT_GE(samples.size(), 2 * 4410u);
    const double cosine = std::cos(2 * M_PI * dev::SimulatedSound::kKnownToneHz / 44100);
    double peak = 0;
    for (size_t n = 1; n + 1 < samples.size() / 2; ++n) {
        const double before = samples[2 * n - 1], now = samples[2 * n + 1], after = samples[2 * n + 3];
        ASSERT_NEAR(samples[2 * n + 2] - samples[2 * n], 1 / 44100.0, 1e-9) << n;
        ASSERT_NEAR(before + after, 2 * cosine * now, 1e-4) << n;
        peak = std::max(peak, std::fabs(now));
    }
    EXPECT_NEAR(peak, dev::SimulatedSound::kKnownToneLevel, 1e-3);
}

// Tonelens, the microphone dropped on it, started with its own button: its spectrum's largest element is
// the bin of 440 Hz (bins 44100 / 1024 Hz apart, element 1 at 0 Hz).
TEST_F(JourneyKnownTone, TonelensFindsTheToneInItsSpectrum) {
    ASSERT_TRUE(StartPlain());
    Publisher* mic = ConnectTheSoundCard();
    ASSERT_NE(mic, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Tonelens");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* lens = window->GetActiveView();
    ASSERT_TRUE(DropSensor(mic, lens));
    platform::Point start{};
    ASSERT_TRUE(FindColour(lens, kToneStartButton, &start)) << Shown();
    driver.SavePng(window, "journey_known_tone_tonelens_before");
    JourneyDriver::Click(lens, start);
    driver.Pump();
    TonelensSettings settings;
    TonelensFrames frames;
    EXPECT_TRUE(driver.WaitUntil([&] {
        Play();
        frames = {};
        return TonelensSavedFrames(window, &settings, &frames) && settings.spectrumValid &&
               frames.spectrum.size() > 2 + size_t(settings.spectrumCount);
    })) << Shown();
    JourneyDriver::Click(lens, start);
    driver.Pump();
    driver.SavePng(window, "journey_known_tone_tonelens");
    ASSERT_EQ(settings.spectrumCount, 512);
    ASSERT_GE(frames.spectrum.size(), 514u);
    const auto largest = std::max_element(frames.spectrum.begin() + 1, frames.spectrum.begin() + 513);
    const double binHz = 44100.0 / 1024;
    const double hz = double(largest - frames.spectrum.begin() - 1) * binHz;
    EXPECT_NEAR(hz, dev::SimulatedSound::kKnownToneHz, binHz);
}

}  // namespace
}  // namespace journeys
