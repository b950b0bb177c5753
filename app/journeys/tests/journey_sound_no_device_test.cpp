// Tonesmith on a computer whose sound system offers no device that plays: its play button pressed, one
// message says why and the button comes back up. The program's own ALSA sound layer is used, with a
// configuration that defines no device at all, and with a chosen device that does not exist.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "platform/gui/docview.h"
#include "testsupport/TempFolder.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace dev = platform::devices;

constexpr COLORREF kNoDevicePlayButton = 0x008C00;  // the green triangle of Tonesmith's play button

class JourneySoundNoDevice : public Journey {
protected:
    void TearDown() override {
        Journey::TearDown();
        dev::SetSoundBackend(nullptr);
        alsa.reset();
    }
    void PressPlayWithoutADevice(const char* pcm);

    std::unique_ptr<dev::SoundBackend> alsa;
};

// With the configuration's devices (none) or a chosen device that does not exist (`pcm`).
void JourneySoundNoDevice::PressPlayWithoutADevice(const char* pcm) {
    testsupport::TempFolder alsaFolder("alsa");
    const std::filesystem::path conf = alsaFolder.Put("asound.conf", "# no devices\n");
    testsupport::ScopedEnv config("ALSA_CONFIG_PATH", conf.c_str());
    testsupport::ScopedEnv chosen("VX_ALSA_PCM", pcm);
    alsa = dev::MakeAlsaBackend();
    dev::SetSoundBackend(alsa.get());
    ASSERT_TRUE(StartPlain());

    gui::MDIChildWnd* window = OpenDisplay(u"Tonesmith");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* view = window->GetActiveView();
    ASSERT_NE(view, nullptr);
    platform::Point play{};
    ASSERT_TRUE(FindColour(view, kNoDevicePlayButton, &play));
    const gui::Bitmap before = view->GetBackingImage();
    const size_t messages = driver.Messages().size();
    JourneyDriver::Click(view, play);
    driver.Pump();
    driver.Advance(1000);  // the display's timer checks the device once a second
    driver.Pump();
    ASSERT_EQ(driver.Messages().size(), messages + 1) << Shown();
    const std::string said = WString(driver.Messages().back().text).ToUtf8();
    EXPECT_NE(said.find("No sound output device was found"), std::string::npos) << said;
    // The button is drawn up again, as before the press.
    view->Invalidate(false);
    driver.Pump();
    const gui::Bitmap after = view->GetBackingImage();
    int changed = 0;
    for (int y = play.y - 12; y <= play.y + 12; ++y)
        for (int x = play.x - 12; x <= play.x + 12; ++x) changed += before.GetPixel(x, y) != after.GetPixel(x, y);
    EXPECT_EQ(changed, 0) << "the play button still looks pressed";
    driver.SavePng(window, std::string("journey_sound_no_device_") + (pcm ? "missing" : "none"));
    // A second press: the same again, one more message.
    JourneyDriver::Click(view, play);
    driver.Pump();
    EXPECT_EQ(driver.Messages().size(), messages + 2) << Shown();
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

TEST_F(JourneySoundNoDevice, TonesmithWithNoDeviceSaysSoOnceAndItsPlayButtonComesBackUp) {
    PressPlayWithoutADevice(nullptr);
}

TEST_F(JourneySoundNoDevice, TonesmithWithAMissingDeviceSaysSoOnceAndItsPlayButtonComesBackUp) {
    PressPlayWithoutADevice("vxmissing");
}

}  // namespace
}  // namespace journeys
