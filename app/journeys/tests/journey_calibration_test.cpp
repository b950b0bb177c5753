// The calibration dialog as a teacher opens it from the setup window: on the run command's classic box
// (its input a 0.37 Hz sine) the live reading follows the input, and on a plug-and-play sensor, which
// carries its own calibration, the dialog says why it holds no sensor.
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "journey_fixture.h"
#include "platform/gui/testing.h"
#include "toolwindows/CommonCalDlg.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kCalLiveRaw = 1698;   // the live reading
constexpr uint32_t kCalWhyEmpty = 1709;  // why the dialog holds no sensor

class JourneyCalibration : public SetupJourney {};

// The box's live readings at the start and a second and two seconds later: they move (two in a row could
// meet the same value only where the sine turns, so the three are compared in turn).
TEST_F(JourneyCalibration, TheLiveReadingFollowsTheBoxsMovingInput) {
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0 hz=0.37"}, {.wall = true}));
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
    const std::vector<Publisher*> placed =
        AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor", driver.Dm()->GetSignalInterface());
    ASSERT_EQ(placed.size(), 1u) << Shown();

    std::vector<std::string> readings;
    bool shown = false;
    driver.OnDialog<CommonCalDlg>([&](CommonCalDlg& d) {
        shown = true;
        for (int second = 0; second < 3; ++second) {
            if (second > 0) driver.Advance(1000);
            // The next average of the reading once the dialog shows one.
            EXPECT_TRUE(driver.WaitUntil([&] { return !d.GetDlgItemText(kCalLiveRaw).empty(); }));
            readings.push_back(WString(std::u16string_view(d.GetDlgItemText(kCalLiveRaw))).ToUtf8());
        }
        d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(ClickSensorIcon(placed[0]));
    JourneyDriver::ClickControl(view, SetupWindowView::kCalibrate);
    driver.Pump();
    ASSERT_TRUE(shown) << Shown();
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_TRUE(readings[0] != readings[1] || readings[1] != readings[2]) << testing::PrintToString(readings);
}

// A plug-and-play temperature sensor: Calibrate opens the dialog, which says why no sensor is in it.
TEST_F(JourneyCalibration, OnAPlugAndPlaySensorTheDialogSaysWhyItIsEmpty) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr) << Shown();
    ASSERT_TRUE(ShowSetup());
    std::u16string why;
    bool whyShown = false;
    int sensors = -1;
    driver.OnDialog<CommonCalDlg>([&](CommonCalDlg& d) {
        sensors = int(d.SendDlgItemMessage(1043, gui::CB_GETCOUNT));
        if (gui::Window* w = d.GetDlgItem(kCalWhyEmpty)) {
            whyShown = w->IsVisible();
            why = w->GetText();
        }
        driver.SavePng(&d, "journey_calibration_nothing_to_calibrate");
        d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(ClickSensorIcon(sensor)) << Shown();
    JourneyDriver::ClickControl(view, SetupWindowView::kCalibrate);
    driver.Pump();
    EXPECT_EQ(sensors, 0);
    EXPECT_TRUE(whyShown);
    EXPECT_EQ(WString(std::u16string_view(why)).ToUtf8(),
              LoadResString(veltrix_texts::kTextNothingToCalibrate).ToUtf8());
}

}  // namespace
}  // namespace journeys
