// The spectrum of a live sensor: Display > New Display... lists the FFT, the sensor dragged onto it, a run
// started, and the spectrum of each block of samples drawn while the display paces the run: a 5 Hz sine
// peaks at 5 Hz on the picture's frequency axis.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// A sensor whose readings follow a sine of ten steps of 20 ms (5 Hz): at the display's 50 samples/s, ten
// samples a cycle.
const std::vector<std::string> kFiveHertz = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=sine:1000:10 period=20",
    "sensor 0 1 present=0",
};

class JourneyFft : public Journey {};

TEST_F(JourneyFft, ARunShowsTheSpectrumOfEachBlock) {
    Publisher* sensor = StartWithSensor(kFiveHertz);
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"FFT");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    EXPECT_TRUE(DropSensor(sensor, view));

    // The display drives the run: it asks for its rate, and each block of samples becomes a spectrum.
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    for (int i = 0; i < 40; ++i) {
        driver.Advance(500);
        driver.Pump();
    }
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_fft");
    driver.Menu(cmd::kStop);

    // Read from the picture, over the view as it is painted (the window grew with the legend the sensor's
    // name needs). The frequency axis: the lowest of the rows with the most black, over a third of the
    // view's width (the legend column beside the plot takes about a third of the FFT's own width); its
    // major ticks (0, 5, 10 ... Hz, labelled from 5) the columns black for the five rows under it, the minor
    // ones being shorter.
    const platform::Rect area = view->GetClientRect();
    const gui::Bitmap picture = view->GetBackingImage();
    auto black = [&](int x, int y) { return picture.GetPixel(x, y) == 0x000000; };
    int axis = -1, longest = 0;
    for (int y = 0; y < area.Height(); ++y) {
        int n = 0;
        for (int x = 0; x < area.Width(); ++x) n += black(x, y);
        if (n >= longest) longest = n, axis = y;
    }
    ASSERT_GT(longest, area.Width() / 3);
    ASSERT_GT(axis, area.Height() / 2);
    std::vector<int> ticks;
    for (int x = 0; x < area.Width(); ++x) {
        bool tick = true;
        for (int y = axis + 1; y <= axis + 5 && y < area.Height(); ++y) tick = tick && black(x, y);
        if (tick) ticks.push_back(x);
    }
    ASSERT_GE(ticks.size(), 4u) << testing::PrintToString(ticks);
    // The trace: the highest black pixel of each column between 0 Hz and the last tick, clear of the 0 Hz
    // line and of the edge mark over it (the sensor's constant part stands far above the relative axis).
    const int first = ticks.front() + 12;
    std::vector<int> heights;
    for (int x = first; x <= ticks.back(); ++x) {
        int h = 0;
        for (int y = 0; y < axis; ++y)
            if (black(x, y)) {
                h = axis - y;
                break;
            }
        heights.push_back(h);
    }
    const auto tallest = std::max_element(heights.begin(), heights.end());
    const int peak = first + int(tallest - heights.begin());
    // The peak stands on the 5 Hz tick, well above everything more than a few pixels away from it.
    EXPECT_LE(std::abs(peak - ticks[1]), 1) << "peak at " << peak << ", ticks " << testing::PrintToString(ticks);
    EXPECT_GT(*tallest, axis / 2);
    for (size_t i = 0; i < heights.size(); ++i)
        if (std::abs(first + int(i) - peak) > 4) {
            EXPECT_LT(heights[i], *tallest / 4) << "column " << first + int(i);
        }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
