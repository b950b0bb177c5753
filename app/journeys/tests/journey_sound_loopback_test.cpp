// Tonesmith's sound reaches Tonelens through the sound card, no sound card needed: Tonesmith, opened with
// Display > New Display..., plays the telephone key "1" (697 and 1209 Hz) into a file through ALSA's file
// device; that file is what the capture device reads once the setup window connects the sound card, and
// Tonelens, given the microphone, shows the two tones as its spectrum's largest elements.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "base/TaggedFile.h"
#include "datamodel/publishers/DataSource.h"
#include "journey_fixture.h"
#include "loopback_support.h"
#include "tonelens_frames.h"
#include "platform/devices/sound.h"
#include "platform/gui/docview.h"
#include "toolwindows/InterfaceChooser.h"
#include "VeltrixTexts.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace dev = platform::devices;

constexpr COLORREF kLoopPlayButton = 0x008C00;     // Tonesmith's play button
constexpr COLORREF kLoopStartButton = 0x00A000;    // Tonelens's start/stop button
constexpr uintmax_t kLoopToneBufferBytes = 28000;  // one of Tonesmith's buffers

class JourneySoundLoopBack : public SetupJourney {
protected:
    void SetUp() override {
        card.Use("vxplay");
        alsa = dev::MakeAlsaBackend();
        dev::SetSoundBackend(alsa.get());
        SetupJourney::SetUp();
    }
    void TearDown() override {
        SetupJourney::TearDown();
        dev::SetSoundBackend(nullptr);
        alsa.reset();
    }
    testsupport::TempFolder dir{"jloopback"};
    loopback::AlsaFileSound card{dir.path(), dir.path() / "key1.raw"};
    std::unique_ptr<dev::SoundBackend> alsa;
};

TEST_F(JourneySoundLoopBack, TonesmithsTelephoneKeyIsFoundByTonelensAtItsTwoTones) {
    ASSERT_TRUE(StartPlain());

    // Tonesmith: two voices, key "1", played until three of its buffers are in the file, then stopped.
    gui::MDIChildWnd* smith = OpenDisplay(u"Tonesmith");
    ASSERT_NE(smith, nullptr) << Shown();
    gui::Window* smithView = smith->GetActiveView();
    driver.Type(u"+1");
    driver.Pump();
    platform::Point play{};
    ASSERT_TRUE(FindColour(smithView, kLoopPlayButton, &play));
    JourneyDriver::Click(smithView, play);
    ASSERT_TRUE(driver.WaitUntil([&] { return card.Size() >= 3 * kLoopToneBufferBytes; })) << card.Size();
    ASSERT_TRUE(FindColour(smithView, kLoopPlayButton, &play));
    JourneyDriver::Click(smithView, play);
    uintmax_t played = 0;
    ASSERT_TRUE(driver.WaitUntil([&] {
        const uintmax_t before = played;
        played = card.Size();
        return played == before;
    }));
    driver.SavePng(smith, "journey_sound_loopback_tonesmith");

    // The sound card connected in the setup window (the played experiment not saved): its capture device
    // reads the file.
    card.Use("vxcapture");
    ASSERT_TRUE(ShowSetup());
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
    ChooseInterface(ChooseIfaceDlg::kSoundCard);
    ASSERT_TRUE(driver.WaitUntil([&] { return Microphone() != nullptr; })) << Shown();
    Publisher* mic = Microphone();

    // Tonelens given the microphone; its start/stop button runs until it shows a spectrum and half a second
    // of the program's time more (the file, read without pace, has come whole by then), then stops it.
    gui::MDIChildWnd* window = OpenDisplay(u"Tonelens");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* lens = window->GetActiveView();
    ASSERT_TRUE(DropSensor(mic, lens));
    platform::Point start{};
    ASSERT_TRUE(FindColour(lens, kLoopStartButton, &start)) << Shown();
    JourneyDriver::Click(lens, start);
    driver.Pump();
    TonelensSettings settings;
    TonelensFrames frames;
    EXPECT_TRUE(driver.WaitUntil([&] {
        driver.Advance(20);
        frames = {};
        return TonelensSavedFrames(window, &settings, &frames) && settings.spectrumValid && !frames.spectrum.empty();
    })) << Shown();
    driver.Advance(500);
    driver.Pump();
    JourneyDriver::Click(lens, start);
    driver.Pump();
    driver.SavePng(window, "journey_sound_loopback");

    // The spectrum of 1024 samples (bins 43.07 Hz apart, element 1 at 0 Hz): its two largest elements are
    // those of 697 Hz (17) and 1209 Hz (29), and element 0 names one of them.
    frames = {};
    ASSERT_TRUE(TonelensSavedFrames(window, &settings, &frames));
    ASSERT_EQ(settings.spectrumCount, 512);
    ASSERT_GE(frames.spectrum.size(), 514u);
    const std::vector<double>& shown = frames.spectrum;
    EXPECT_EQ(loopback::TwoLargestElements(shown.data()), std::make_pair(17, 29));
    EXPECT_TRUE(shown[0] == 17 || shown[0] == 29) << shown[0];
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
