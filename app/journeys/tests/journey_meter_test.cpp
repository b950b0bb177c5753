// A live sensor on a dial: Display > New Display... lists Meter, the sensor dragged onto it, a run
// recorded, and the needle standing at the run's last value. Then the dial's settings: a double click
// opens them, the half circle and the statistics button are chosen, and the button shows the maximum.
#include "app/ChildFrame.h"
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyMeter : public Journey {
protected:
    // The settings dialog's tab of that index chosen, as a click on it chooses it.
    static void ChooseTab(gui::Dialog& d, int index) {
        static_cast<gui::TabControl*>(d.Item(249))->SetCurSel(index);
        gui::NMHDR hdr{};
        hdr.idFrom = 249;
        hdr.code = gui::TCN_SELCHANGE;
        d.Send(gui::WM_NOTIFY, 249, gui::LPARAM(&hdr));
    }
    // The page the settings dialog shows: its one child dialog.
    static gui::Dialog* Page(gui::Dialog& d) {
        gui::Dialog* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w)) page = dd;
        return page;
    }
    // The display's button of that key on its window's tool bar; null when there is none.
    static ToolBarButton* Button(gui::MDIChildWnd* window, int key) {
        auto* frame = dynamic_cast<CChildFrame*>(window);
        if (!frame) return nullptr;
        for (auto& slot : frame->displayToolbar.buttons.slots)
            if (slot.button && slot.key == key) return slot.button.get();
        return nullptr;
    }
};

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

TEST_F(JourneyMeter, TheSettingsChangeTheDialAndTheStatisticsButtonShowsTheMaximum) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Meter");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    EXPECT_TRUE(DropSensor(sensor, view));
    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(Button(window, 17), nullptr);  // the options button of the display's own bar
    EXPECT_EQ(Button(window, 12), nullptr);

    // A double click on the dial: the half circle on the dial page, the statistics button on the tool-bar
    // page, by clicks on their controls.
    bool shown = false, halfCircle = false, statisticsBox = false;
    driver.OnDialog<gui::Dialog>([&](gui::Dialog& d) {
        shown = d.Item(249) != nullptr;
        ChooseTab(d, 1);
        if (gui::Dialog* page = Page(d)) {
            JourneyDriver::ClickControl(page, 217);
            driver.Pump();
            halfCircle = page->IsDlgButtonChecked(217) != 0;
        }
        ChooseTab(d, 2);
        if (gui::Dialog* page = Page(d)) {
            JourneyDriver::ClickControl(page, 208);
            driver.Pump();
            statisticsBox = page->IsDlgButtonChecked(208) != 0;
        }
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    const platform::Point dial{area.Width() / 2, area.Height() / 2};
    gui::testing::InjectMouse(view, gui::WM_LBUTTONDOWN, dial);
    gui::testing::InjectMouse(view, gui::WM_LBUTTONUP, dial);
    gui::testing::InjectMouse(view, gui::WM_LBUTTONDBLCLK, dial);
    gui::testing::InjectMouse(view, gui::WM_LBUTTONUP, dial);
    driver.Pump();
    EXPECT_TRUE(shown) << testing::PrintToString(driver.DialogsShown());
    EXPECT_TRUE(halfCircle);
    EXPECT_TRUE(statisticsBox);
    ToolBarButton* statistics = Button(window, 12);
    ASSERT_NE(statistics, nullptr);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_meter_half_circle");

    // The button itself (not its arrow): statistics on, the maximum chosen.
    const platform::Rect b = statistics->GetClientRect();
    JourneyDriver::Click(statistics, {b.Width() / 4, b.Height() / 2});
    driver.Pump();
    EXPECT_EQ(statistics->state, 1);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_meter_maximum");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
