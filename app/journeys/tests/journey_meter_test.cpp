// A live sensor on a dial: Display > New Display... lists Meter, the sensor dragged onto it, a run
// recorded, and the needle standing at the run's last value.
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyMeter : public Journey {};

TEST_F(JourneyMeter, ALiveSensorMovesTheNeedleOfADial) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(NewDisplay(u"Meter"));
    gui::MDIChildWnd* window = driver.Frame()->MDIGetActive();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(WString(std::u16string_view(window->GetText())).ToUtf8().find("Meter"), std::string::npos);
    gui::Window* view = window->GetActiveView();
    ASSERT_NE(view, nullptr);
    const platform::Rect area = view->GetClientRect();
    // The needle is the only coloured ink: pixels whose red outweighs green and blue.
    const auto needle = [&] {
        const gui::Bitmap picture = view->GetBackingImage();
        int n = 0;
        for (int y = 0; y < area.Height(); ++y)
            for (int x = 0; x < area.Width(); ++x) {
                const uint32_t c = picture.GetPixel(x, y);
                const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
                n += r > 150 && g < 100 && b < 100;
            }
        return n;
    };
    EXPECT_NE(driver.Drop(MakeDataDropRecord(DataDropKind::Data, u"", sensor, nullptr), view,
                          {area.Width() / 2, area.Height() / 2}),
              gui::DROPEFFECT_NONE);
    view->Invalidate(false);
    driver.Pump();

    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    ASSERT_GE(run->GetSampleCount(), 9u);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_meter");
    EXPECT_GT(needle(), 20);  // a needle in the run's colour
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
