// What the FFT shows is the spectrum of what it was given: a sensor whose readings follow a sine of ten
// samples' period (ten steps of the sensor's 20 ms, the display's rate), recorded while the FFT paces the run, has its
// tallest element (apart from 0 Hz) at a tenth of the sampling rate, and little elsewhere, in the data set the
// display's New data button makes of the spectrum it shows.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/ChildFrame.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

const std::vector<std::string> kSineSensor = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=sine:1000:10 period=20",
    "sensor 0 1 present=0",
};

class JourneyFftContent : public Journey {};

TEST_F(JourneyFftContent, ASineOfTenSamplesPeaksAtATenthOfTheRate) {
    Publisher* sensor = StartWithSensor(kSineSensor);
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"FFT");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    ASSERT_TRUE(DropSensor(sensor, view));
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    for (int i = 0; i < 40; ++i) {
        driver.Advance(500);
        driver.Pump();
    }
    driver.Menu(cmd::kStop);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_fft_content");

    // The spectrum as data: (frequency, amplitude) pairs, the rate twice the last frequency.
    const std::vector<double> spectrum = FftSpectrum(window);
    ASSERT_GE(spectrum.size(), 16u) << Shown();
    const size_t bins = spectrum.size() / 2;
    const double top = spectrum[2 * (bins - 1)];
    const double step = spectrum[2] - spectrum[0];
    size_t peak = 1;
    for (size_t k = 1; k < bins; ++k)
        if (spectrum[2 * k + 1] > spectrum[2 * peak + 1]) peak = k;
    const double rate = 2 * (top + step);  // the last element stands one step below half the rate
    EXPECT_NEAR(spectrum[2 * peak], rate / 10, 1.5 * step) << "rate " << rate;
    // Everything else, away from the peak and 0 Hz, is far lower.
    for (size_t k = 1; k < bins; ++k)
        if (k + 2 < peak || k > peak + 2) {
            EXPECT_LT(spectrum[2 * k + 1], spectrum[2 * peak + 1] / 4) << k;
        }

    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
