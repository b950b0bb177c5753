// Tonesmith's object: the slots it ignores, playing a new display's voice, sound only while active,
// printing that keeps the layout, and the device error shown once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/TaggedFile.h"
#include "tonesmith_test_support.h"

namespace {

using tonesmith_test::SoundFixture;
using TonesmithObject = SoundFixture;
using TonesmithState = SoundFixture;

// Upward zero crossings of 16-bit mono samples, per second.
double CrossingsPerSecond(const std::vector<uint8_t>& bytes) {
    // Two bytes make a sample, so an odd last byte is dropped. At least one sample is needed, as
    // the result is divided by the duration.
    const size_t n = bytes.size() / 2;
    int crossings = 0;
    int16_t last = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t s;
        // memcpy reads the sample without needing the byte buffer to be aligned for 16-bit values.
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        // Zero counts as the upper side: -5, 0, 7 is one crossing, at the 0.
        if (i > 0 && last < 0 && s >= 0) ++crossings;
        last = s;
    }
    // The sample count over 44100 is the duration in seconds. The 17640 bytes the 440 Hz test
    // waits for are 8820 samples or 0.2 s, in which 440 Hz crosses 88 times; one crossing more or
    // less moves the result by 5, within that test's tolerance of 6.
    return crossings / (n / 44100.0);
}

TEST_F(TonesmithObject, IgnoredSlotsAnswerThreeAndTheSizesAreFixed) {
    int32_t id = 0;
    EXPECT_EQ(sound->AddInput(nullptr, &id, 0), 3);
    EXPECT_EQ(sound->ReceiveData(0, nullptr, 0), 3);
    EXPECT_EQ(sound->RemoveInput(0), 3);
    EXPECT_EQ(sound->DataHasChanged(0, 0), 3);
    EXPECT_EQ(sound->SelectionHasChanged(0, nullptr, nullptr, 0, 0, 0, 0), 3);
    EXPECT_EQ(sound->SetRunState(1), 3);
    EXPECT_EQ(sound->ReservedMouseEvent(0, 0, 0, 0, 0), 3);
    EXPECT_EQ(sound->DragDrop(0, 0, 0, nullptr), 3);
    EXPECT_EQ(sound->ToolBarCommand(0, 0), 3);
    EXPECT_EQ(sound->ExportData(u"x"), 3);
    EXPECT_EQ(sound->SampleRateChanged(10), 3);
    EXPECT_EQ(sound->ReservedQuery(0, 0), 3);
    platform::Rect size{}, minimum{};
    EXPECT_EQ(sound->GetDefaultSize(&size, &minimum), 0);
    EXPECT_EQ(size, (platform::Rect{0, 0, 630, 380}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 320, 190}));
    // Both start at 5 so that the zeros below prove the call wrote them.
    int32_t drives = 5, raw = 5;
    EXPECT_EQ(sound->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 0);
    EXPECT_EQ(raw, 0);
    // The log also covers the Initialize call in the fixture's setup, so one entry in all means
    // none of the ignored calls cleared the tool bar again.
    EXPECT_EQ(std::count(log.begin(), log.end(), "svc:ClearToolBar"), 1);
}

TEST_F(TonesmithObject, ANewDisplayPlaysOne440HzVoiceWhenPlayIsPressed) {
    EXPECT_EQ(sound->Settings().view, Sound::kTimeView);
    EXPECT_DOUBLE_EQ(sound->TimeAxis().maximum, 0.01);
    EXPECT_EQ(sound->Generator().GetVoiceCount(), 1);
    EXPECT_TRUE(sound->Generator().IsVoiceOn(0));
    EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(0), 440.0);
    EXPECT_EQ(sound->HelpTopic(), 2040);
    // The fixture leaves the display inactive, and a click on play is heard only while it is
    // active.
    sound->SetActive(1);
    Click(Sound::kPlay);
    ASSERT_TRUE(sound->Button(Sound::kPlay)->IsDown());
    ASSERT_TRUE(sound->Generator().IsPlaying());
    ASSERT_TRUE(PlayUntil(4 * 44100 / 10));
    EXPECT_NEAR(CrossingsPerSecond(sim.Played(0)), 440.0, 6.0);
    Click(Sound::kPlay);
    EXPECT_FALSE(sound->Generator().IsPlaying());
    // A second voice while playing: the play button stays down, and its next click stops the sound.
    Click(Sound::kPlay);
    sound->KeyDown(0, '+', 0);
    EXPECT_TRUE(sound->Button(Sound::kPlay)->IsDown());
    Click(Sound::kPlay);
    EXPECT_FALSE(sound->Generator().IsPlaying());
}

TEST_F(TonesmithObject, SoundPlaysOnlyWhileTheDisplayIsActive) {
    sound->SetActive(1);
    Click(Sound::kPlay);
    ASSERT_TRUE(sound->Generator().IsPlaying());
    sound->SetActive(0);
    EXPECT_FALSE(sound->Generator().IsPlaying());
    EXPECT_FALSE(sound->Button(Sound::kPlay)->IsDown());
    // soundOn keeps what the user asked for, while the generator and the button show what is
    // happening now. It has to survive deactivation, because the next activation restarts the
    // sound from it without a click.
    EXPECT_TRUE(sound->Settings().soundOn);
    sound->SetActive(1);
    EXPECT_TRUE(sound->Generator().IsPlaying());
    EXPECT_TRUE(sound->Button(Sound::kPlay)->IsDown());
    // Stopped by the user, it stays silent when the host activates it again (the page's clicks do so
    // without deactivating it first) and on the next activation.
    Click(Sound::kPlay);
    sound->SetActive(1);
    EXPECT_FALSE(sound->Generator().IsPlaying());
    EXPECT_FALSE(sound->Button(Sound::kPlay)->IsDown());
    sound->SetActive(0);
    sound->SetActive(1);
    EXPECT_FALSE(sound->Generator().IsPlaying());
}

TEST_F(TonesmithObject, PrintingLeavesTheLayoutAsItWas) {
    // Copies taken before the page is drawn; the page is larger than the 630 by 380 window, so a
    // layout left at page size would differ from them.
    const platform::Rect plot = sound->PlotRect(), play = sound->Control(Sound::kPlay)->Area();
    auto page = platform::gui::Bitmap::Create(1200, 800, 32);
    auto dc = platform::gui::DeviceContext::ForBitmap(page);
    EXPECT_EQ(sound->Render(&dc, 0, 0, 1200, 800), 0);
    EXPECT_EQ(sound->PlotRect(), plot);
    EXPECT_EQ(sound->Control(Sound::kPlay)->Area(), play);
    // Something was drawn on the page: the plot's background.
    int background = 0;
    // Every fourth pixel in both directions gives 300 x 200 = 60000 probes, and each match adds 1.
    // The colour has three equal bytes, so the channel order does not matter.
    for (int y = 0; y < 800; y += 4)
        for (int x = 0; x < 1200; x += 4) background += page.GetPixel(x, y) == 0xFAFAFA;
    EXPECT_GT(background, 1000);
}

// Play without a device that plays: one message saying why, and the button comes back up.
TEST_F(TonesmithObject, PlayWithoutAPlayingDeviceSaysWhyOnceAndComesBackUp) {
    struct Case {
        const char* name;
        std::vector<platform::devices::SoundDeviceInfo> devices;
        bool saysNoDevice;  // the message says no device was found (not the system's driver text)
    } cases[] = {
        {"no sound device", {}, true},
        {"a device that refuses the format", {{u"Phone", 0x001, 1}}, false},  // 44100 Hz 16-bit mono refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old display goes before the messages are cleared and the devices swapped, so nothing
        // it does while closing counts for this case and the new display meets only this case's
        // devices.
        sound.reset();
        services.messages.clear();
        sim.SetDevices(false, c.devices);
        Make();
        sound->SetActive(1);
        Click(Sound::kPlay);
        EXPECT_FALSE(sound->Generator().IsPlaying());
        EXPECT_FALSE(sound->Button(Sound::kPlay)->IsDown());
        EXPECT_FALSE(sound->Settings().soundOn);
        // Fatal on a mismatch, since the checks below index the first message.
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].first, 4);
        EXPECT_FALSE(services.messages[0].second.empty());
        // Compares whether the text was found with what the case expects, so the refusing device
        // must not be reported as a missing one.
        EXPECT_EQ(services.messages[0].second.find(u"No sound output device was found") != std::u16string::npos,
                  c.saysNoDevice);
        EXPECT_EQ(services.messages[0].second.find(u"driver"), std::u16string::npos);
        // A timer tick and a new activation could each try to play again; with soundOn already
        // false, neither may add a second message.
        sound->OnTimer(4);
        sound->SetActive(0);
        sound->SetActive(1);  // activated again: nothing asked to play, nothing said
        EXPECT_EQ(services.messages.size(), 1u);
    }
}

TEST_F(TonesmithObject, TheTimerRepaintsOnlyWhileSeveralVoicesPlay) {
    // Painting and then validating empties the window's update region, so an update found later
    // comes from the timer call alone.
    Paint();
    window->ValidateRect(nullptr);
    auto pending = [&] {
        platform::Rect r{};
        return window->GetUpdateRect(&r);
    };
    ASSERT_FALSE(pending());
    sound->OnTimer(0);
    EXPECT_FALSE(pending());  // one voice, silent
    // Changing the voice count, activating and clicking may all ask for a repaint themselves, so
    // the window is painted and validated once more before the tick that is being checked.
    sound->SetVoiceCount(2);
    sound->SetActive(1);
    Click(Sound::kPlay);
    Paint();
    window->ValidateRect(nullptr);
    sound->OnTimer(0);
    EXPECT_TRUE(pending());
}

TEST_F(TonesmithState, ASavedDisplayComesBackWithItsVoicesViewAndRange) {
    sound->Settings().showFrequencyPanel = true;
    sound->SetVoiceCount(3);
    ToneGenerator& g = sound->Generator();
    g.SetFrequency(1, 523.25);
    g.SetAmplitude(1, 0.5);
    g.SetPhase(2, -1.5);
    g.SetVoiceOn(2, false);
    sound->Settings().view = Sound::kDistanceView;
    // Off before the range is set, or 7.5 would snap to a value of the button table; it also keeps
    // SelectVoice below from choosing a new range.
    sound->Settings().autoRange = false;
    sound->SetDistanceRange(7.5);
    sound->SelectVoice(1);
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen());
    EXPECT_EQ(sound->Settings().voiceCount, 3);
    EXPECT_EQ(sound->Settings().view, Sound::kDistanceView);
    EXPECT_EQ(sound->Settings().selectedVoice, 1);
    EXPECT_TRUE(sound->Settings().showFrequencyPanel);
    EXPECT_DOUBLE_EQ(sound->DistanceAxis().maximum, 7.5);
    // Fetched anew, because g belonged to the display that SaveAndReopen destroyed.
    ToneGenerator& h = sound->Generator();
    EXPECT_EQ(h.GetVoiceCount(), 3);
    EXPECT_DOUBLE_EQ(h.GetFrequency(1), 523.25);
    EXPECT_DOUBLE_EQ(h.GetAmplitude(1), 0.5);
    EXPECT_DOUBLE_EQ(h.GetPhase(2), -1.5);
    EXPECT_TRUE(h.IsVoiceOn(0));
    // A new display has one voice, so a select button for the third and a label for the second
    // show that the restored settings reached the controls too.
    EXPECT_NE(sound->Control(Sound::kSelect + 2), nullptr);
    EXPECT_NE(sound->Control(Sound::kLabel + 1), nullptr);
}

// A range the tables do not hold (a converted or dragged one) comes back as saved in every view, with
// automatic ranges still on, and so do the other axes as they were.
TEST_F(TonesmithState, RangesOffTheTablesComeBackAsSavedWithAutomaticRangesOn) {
    struct Case {
        const char* name;
        int view;
        double frequency, time, distance;
    } cases[] = {
        {"spectrum", Sound::kSpectrumView, 300, 0.0042, 7.5},
        {"time", Sound::kTimeView, 650, 0.0042, 2.5},
        {"distance", Sound::kDistanceView, 300, 0.004, 0.0125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Make());
        // Lets the three values through unsnapped. It goes back on before the save, so the saved
        // state pairs automatic ranges with a range no button has.
        sound->Settings().autoRange = false;
        sound->SetFrequencyRange(c.frequency);
        sound->SetTimeRange(c.time);
        sound->SetDistanceRange(c.distance);
        sound->Settings().view = c.view;
        // Set again now that its view is current: outside the spectrum view the frequency axis
        // spans the generator's whole range, so the 300 asked for above, while still in the time
        // view, need not have held.
        if (c.view == Sound::kSpectrumView) sound->SetFrequencyRange(c.frequency);
        if (c.view == Sound::kTimeView) sound->SetTimeRange(c.time);
        if (c.view == Sound::kDistanceView) sound->SetDistanceRange(c.distance);
        sound->Settings().autoRange = true;
        // Read back from the axes instead of taken from the case, because an axis that is not in
        // view may hold something other than what was asked.
        const double saved[3] = {sound->FrequencyAxis().maximum, sound->TimeAxis().maximum,
                                 sound->DistanceAxis().maximum};
        // Picks the axis in view, such as saved[0] = 300 for the spectrum case. Without this check
        // a range lost before the save would still match itself after the reopening.
        EXPECT_DOUBLE_EQ(saved[c.view == Sound::kSpectrumView ? 0
                               : c.view == Sound::kTimeView   ? 1
                                                              : 2],
                         c.view == Sound::kSpectrumView ? c.frequency
                         : c.view == Sound::kTimeView   ? c.time
                                                        : c.distance);
        ASSERT_NO_FATAL_FAILURE(SaveAndReopen());
        EXPECT_TRUE(sound->Settings().autoRange);
        EXPECT_EQ(sound->Settings().view, c.view);
        EXPECT_DOUBLE_EQ(sound->FrequencyAxis().maximum, saved[0]);
        EXPECT_DOUBLE_EQ(sound->TimeAxis().maximum, saved[1]);
        EXPECT_DOUBLE_EQ(sound->DistanceAxis().maximum, saved[2]);
    }
}

}  // namespace
