// The spectrum of a live sensor: Display > New Display... lists the FFT, the sensor dragged onto it, a run
// started, and the spectrum of each block of samples drawn while the display paces the run.
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyFft : public Journey {};

TEST_F(JourneyFft, ARunShowsTheSpectrumOfEachBlock) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"FFT");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    EXPECT_TRUE(DropSensor(sensor, view));

    auto dark = [&] {
        view->Invalidate(false);
        driver.Pump();
        const gui::Bitmap picture = view->GetBackingImage();
        int n = 0;
        for (int y = 0; y < area.Height(); ++y)
            for (int x = 0; x < area.Width(); ++x) n += picture.GetPixel(x, y) == 0x000000;
        return n;
    };
    const int before = dark();
    // The display drives the run: it asks for its rate, and each block of samples becomes a spectrum.
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    for (int i = 0; i < 40; ++i) {
        driver.Advance(500);
        driver.Pump();
    }
    const int during = dark();  // the spectrum's trace (black: the run's colour while the display drives it)
    driver.SavePng(window, "journey_fft");
    driver.Menu(cmd::kStop);
    EXPECT_GT(during, before + area.Width() / 2);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
