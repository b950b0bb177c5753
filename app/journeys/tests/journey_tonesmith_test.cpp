// The sound generator: Display > New Display... lists Tonesmith, its play button starts a 440 Hz tone on
// the (simulated) sound card, two voices and the telephone key 1 change what it plays, and a second
// click on the play button stops it.
#include <cstring>

#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "platform/gui/docview.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyTonesmith : public Journey {
protected:
    void SetUp() override {
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sim);
        Journey::SetUp();
    }
    void TearDown() override {
        Journey::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    // The centre of the play button's green triangle in the view.
    static bool FindPlayButton(gui::Window* view, platform::Point* at) {
        const gui::Bitmap picture = view->GetBackingImage();
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == 0x008C00) sx += x, sy += y, ++n;
        if (n == 0) return false;
        *at = {int(sx / n), int(sy / n)};
        return true;
    }
    // Upward zero crossings per second of the bytes played from `from` on.
    double CrossingsPerSecond(size_t from) {
        const std::vector<uint8_t> bytes = sim.Played(0);
        int crossings = 0;
        int16_t last = 0;
        size_t n = 0;
        for (size_t i = from; i + 1 < bytes.size(); i += 2, ++n) {
            int16_t s;
            std::memcpy(&s, bytes.data() + i, 2);
            if (n > 0 && last < 0 && s >= 0) ++crossings;
            last = s;
        }
        return n ? crossings / (n / 44100.0) : 0;
    }
    bool PlayFor(size_t bytes) {
        return driver.WaitUntil([&] {
            sim.Advance(1400);
            return sim.Played(0).size() >= bytes;
        });
    }

    platform::devices::SimulatedSound sim;
};

TEST_F(JourneyTonesmith, PlaysATonePressedOnItsPlayButton) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(NewDisplay(u"Tonesmith"));
    gui::MDIChildWnd* window = driver.Frame()->MDIGetActive();
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    ASSERT_NE(view, nullptr);
    view->Invalidate(false);
    driver.Pump();
    platform::Point play{};
    ASSERT_TRUE(FindPlayButton(view, &play));
    JourneyDriver::Click(view, play);
    driver.Pump();
    ASSERT_TRUE(PlayFor(44100));
    EXPECT_NEAR(CrossingsPerSecond(0), 440.0, 8.0);
    driver.SavePng(window, "journey_tonesmith");

    // Two voices, then the telephone key 1: 697 and 1209 Hz together.
    driver.Type(u"+1");
    driver.Pump();
    const size_t before = sim.Played(0).size() + 2 * 28000;  // past the buffers already queued
    ASSERT_TRUE(PlayFor(before + 88200));
    const double crossings = CrossingsPerSecond(before);
    EXPECT_GT(crossings, 690.0);
    EXPECT_LT(crossings, 1215.0);

    // Two voices bring the voice buttons: the play button moved.
    view->Invalidate(false);
    driver.Pump();
    ASSERT_TRUE(FindPlayButton(view, &play));
    JourneyDriver::Click(view, play);
    driver.Pump();
    // The queued buffers play out, then the device hears nothing more.
    EXPECT_TRUE(driver.WaitUntil([&] {
        const size_t played = sim.Played(0).size();
        sim.Advance(1400);
        return sim.Played(0).size() == played;
    }));
    const size_t stopped = sim.Played(0).size();
    sim.Advance(44100);
    driver.Pump();
    EXPECT_EQ(sim.Played(0).size(), stopped);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
