// A scope of a live sensor: Display > New Display... lists the Scope, the sensor dragged onto it, a run
// paced sweep by sweep by the Scope, and the last sweep drawn as a trace.
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "datamodel/manager/DataManager.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyScope : public Journey {};

TEST_F(JourneyScope, ALiveSensorIsDrawnSweepBySweep) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Scope");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    EXPECT_TRUE(DropSensor(sensor, view, platform::Point{area.Width() / 3, area.Height() / 3}));

    // The Scope paces the run itself: its samples are shown sweep by sweep, not stored.
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    driver.Advance(3000);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_scope");
    // The trace: coloured pixels in the middle of the trace area, away from the tool bar's pictures and
    // the panel's sample line.
    const gui::Bitmap picture = view->GetBackingImage();
    int ink = 0;
    for (int y = area.Height() / 4; y < area.Height() * 3 / 4; ++y)
        for (int x = 0; x < area.Width() * 2 / 3; ++x) {
            const COLORREF c = picture.GetPixel(x, y);
            ink += (c & 0xFF) != ((c >> 8) & 0xFF) || ((c >> 8) & 0xFF) != ((c >> 16) & 0xFF);
        }
    EXPECT_GT(ink, 60);
    driver.Menu(cmd::kStop);
    EXPECT_EQ(driver.Dm()->GetRunState(), 0);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
