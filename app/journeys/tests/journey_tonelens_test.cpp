// The sound analyzer on the sound card: the interface chooser connects the (simulated) microphone,
// Display > New Display... lists Tonelens, the microphone dragged onto it, its start/stop button starts a
// run that shows the waveform and spectrum of a 1000 Hz tone, a double click opens its settings (the
// spectrum normalised), and the experiment saved and opened again shows the same analyzer.
#include <cmath>
#include <filesystem>
#include <vector>

#include "VeltrixTexts.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/docview.h"
#include "toolwindows/InterfaceChooser.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr COLORREF kStartPicture = 0x00A000;  // the green triangle of the start/stop button
constexpr COLORREF kTrace = 0x0000FF;         // the analyzer's traces

class JourneyTonelens : public SetupJourney {
protected:
    void SetUp() override {
        sim.SetDevices(true, {{u"Microphone", 0xFFF, 1}});
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        sim.SetSignal([](uint64_t frame, uint32_t) {
            return int32_t(std::lround(2500 * std::sin(2 * M_PI * 1000 * double(frame) / 44100)));
        });
        platform::devices::SetSoundBackend(&sim);
        SetupJourney::SetUp();
    }
    void TearDown() override {
        SetupJourney::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    static int Count(gui::Window* view, COLORREF colour, platform::Point* centre = nullptr) {
        const gui::Bitmap picture = view->GetBackingImage();
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == colour) sx += x, sy += y, ++n;
        if (centre && n) *centre = {int(sx / n), int(sy / n)};
        return int(n);
    }
    int Repainted(gui::Window* view, COLORREF colour, platform::Point* centre = nullptr) {
        view->Invalidate(false);
        driver.Pump();
        return Count(view, colour, centre);
    }
    static gui::MDIChildWnd* TonelensWindow(CMainFrame* frame) {
        gui::MDIChildWnd* found = nullptr;
        for (gui::MDIChildWnd* child : frame->Children())
            if (child->IsVisible() &&
                WString(std::u16string_view(child->GetText())).ToUtf8().find("Tonelens") != std::string::npos)
                found = child;
        return found;
    }

    platform::devices::SimulatedSound sim;
};

TEST_F(JourneyTonelens, TheMicrophonesToneIsAnalysedSetUpSavedAndOpenedAgain) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    driver.OnDialog<ChooseIfaceDlg>([&](ChooseIfaceDlg& d) {
        if (d.IsDlgButtonChecked(ChooseIfaceDlg::kSoundCard) != gui::BST_CHECKED)
            JourneyDriver::ClickControl(&d, ChooseIfaceDlg::kSoundCard);
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
    ASSERT_TRUE(driver.WaitUntil([&] { return Microphone() != nullptr; })) << Shown();
    Publisher* mic = Microphone();

    gui::MDIChildWnd* window = OpenDisplay(u"Tonelens");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* lens = window->GetActiveView();
    EXPECT_EQ(Repainted(lens, kStartPicture), 0);  // no start/stop button before an input
    EXPECT_TRUE(DropSensor(mic, lens));
    platform::Point start{};
    ASSERT_GT(Repainted(lens, kStartPicture, &start), 0) << Shown();
    const int idle = Count(lens, kTrace);

    // The start/stop button starts the run; the tone fills both plots.
    JourneyDriver::Click(lens, start);
    driver.Pump();
    EXPECT_TRUE(driver.WaitUntil([&] {
        sim.Advance(2205);
        driver.Pump();
        return Repainted(lens, kTrace) > idle + 400;
    })) << Shown();
    driver.SavePng(window, "journey_tonelens_running");

    // A double click on the spectrum opens the settings on its page: normalised.
    const platform::Rect area = lens->GetClientRect();
    const platform::Point spectrum{area.Width() / 2, area.Height() * 3 / 4};
    bool shown = false;
    driver.OnDialog<gui::Dialog>([&](gui::Dialog& d) {
        gui::Dialog* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w)) page = dd;
        shown = page && page->GetDlgItem(209) != nullptr;
        if (shown) {
            page->CheckDlgButton(209, 1);
            page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(209, gui::BN_CLICKED),
                       gui::LPARAM(page->GetDlgItem(209)->Handle()));
        }
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::Click(lens, spectrum);
    lens->Send(gui::WM_LBUTTONDBLCLK, gui::MK_LBUTTON, gui::MAKELPARAM(spectrum.x, spectrum.y));
    driver.Pump();
    EXPECT_TRUE(shown) << Shown();

    // The button again stops the run.
    JourneyDriver::Click(lens, start);
    driver.Pump();
    driver.SavePng(window, "journey_tonelens_normalised");
    const int analysed = Repainted(lens, kTrace);
    EXPECT_GT(analysed, idle + 200);

    const std::filesystem::path file = driver.UserFolder() / "tonelens.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    gui::MDIChildWnd* reopened = TonelensWindow(driver.Frame());
    ASSERT_NE(reopened, nullptr) << Shown();
    driver.SavePng(reopened, "journey_tonelens_reopened");
    // The saved frames come back drawn.
    EXPECT_GT(Repainted(reopened->GetActiveView(), kTrace), idle + 200);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

// The Dorvix's voltage on the analyzer, and the box pulled out during a run: with no interface the analyzer's
// start button is refused a run, and the button shows Start again, as before the click (it stayed a stop
// button, no run going).
TEST_F(JourneyTonelens, AStartRefusedLeavesTheStartButtonUp) {
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}));
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    driver.OnDialog<ChooseIfaceDlg>([&](ChooseIfaceDlg& d) {
        if (d.IsDlgButtonChecked(ChooseIfaceDlg::kDorvix) != gui::BST_CHECKED)
            JourneyDriver::ClickControl(&d, ChooseIfaceDlg::kDorvix);
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
    DataSource* classic = driver.Dm()->GetSignalInterface();
    ASSERT_TRUE(driver.WaitUntil([&] { return classic && classic->IsConnected(); })) << Shown();
    const std::vector<Publisher*> voltage = AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor");
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    gui::MDIChildWnd* window = OpenDisplayWith(voltage[0], u"Tonelens");
    ASSERT_NE(window, nullptr) << Shown();
    gui::Window* lens = window->GetActiveView();
    platform::Point start{};
    const int up = Repainted(lens, kStartPicture, &start);
    ASSERT_GT(up, 0) << Shown();

    // A run, and the box pulled out during it: the run stops, the box is gone.
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    bool ok = false;
    driver.Devices().Send("unplug 0", &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(driver.WaitUntil([&] {
        driver.Advance(JourneyDriver::kStepMs);
        return driver.Dm()->GetRunState() != kRunRecording && !classic->IsConnected();
    })) << Shown();
    ASSERT_EQ(Repainted(lens, kStartPicture), up) << "the button after the run stopped";
    JourneyDriver::Click(lens, start);
    driver.Pump();
    EXPECT_NE(driver.Dm()->GetRunState(), kRunRecording);
    EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceNoAnswer)) << Shown();
    EXPECT_EQ(Repainted(lens, kStartPicture), up) << "the button shows a run that did not start";
    driver.SavePng(window, "journey_tonelens_start_refused");
}

}  // namespace
}  // namespace journeys
