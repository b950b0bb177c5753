// The latest value of a live sensor in large digits: Display > New Display... lists Digits, the sensor
// dragged onto it, a run recorded, and the run's last value written across the display.
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyDigits : public Journey {};

TEST_F(JourneyDigits, ALiveSensorIsShownInLargeDigits) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Digits");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    const auto ink = [&] {
        const gui::Bitmap picture = view->GetBackingImage();
        int n = 0;
        for (int y = 0; y < area.Height(); ++y)
            for (int x = 0; x < area.Width(); ++x) n += picture.GetPixel(x, y) == 0;
        return n;
    };
    EXPECT_TRUE(DropSensor(sensor, view));
    view->Invalidate(false);
    driver.Pump();
    const int dashes = ink();

    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    ASSERT_GE(run->GetSampleCount(), 9u);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_digits");
    // The last value in digits far larger than the dashes of the empty display.
    EXPECT_GT(ink(), dashes + area.Width());
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
