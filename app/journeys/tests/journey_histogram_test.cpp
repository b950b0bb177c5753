// A histogram of a live sensor: Display > New Display... lists the Histogram, the sensor dragged onto it,
// a run recorded, and the run's values counted into bars in the run's colour.
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "toolwindows/DisplayPreferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyHistogram : public Journey {};

TEST_F(JourneyHistogram, ALiveSensorIsCountedIntoBars) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Histogram");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    EXPECT_TRUE(DropSensor(sensor, view));

    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    ASSERT_GE(run->GetSampleCount(), 9u);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_histogram");
    // The ramp's values fall into bars of the run's colour.
    const gui::Bitmap picture = view->GetBackingImage();
    int ink = 0;
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x) ink += picture.GetPixel(x, y) == run->Style().colour;
    EXPECT_GT(ink, area.Width() * 3);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
