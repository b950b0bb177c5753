// A scope of a live sensor: Display > New Display... lists the Scope, the sensor dragged onto it, a run
// paced sweep by sweep by the Scope, and the last sweep drawn as a trace.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "widgets/DataDropRecords.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/messages.h"
#include "datamodel/manager/DataManager.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// A temperature probe held at 2.5 °C (raw 328: 25 °C a volt, 20 V over the signed 16-bit range).
const std::vector<std::string> kSteadyProbe = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=const:328",
    "sensor 0 1 present=0",
};

// A probe in a room at 22 °C (raw 2884).
const std::vector<std::string> kRoomProbe = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=const:2884",
    "sensor 0 1 present=0",
};

class JourneyScope : public Journey {
protected:
    static bool IsGrid(COLORREF c) {
        const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        return r == g && g == b && r > 40 && r < 250;
    }
    static bool IsRed(COLORREF c) {
        const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        return r > 150 && g < 100 && b < 100;
    }
    // The program started with the probe, a new Scope, the probe dropped on it; null when any step failed.
    gui::MDIChildWnd* ScopeOfProbe(const std::vector<std::string>& probe, Publisher** sensor) {
        *sensor = StartWithSensor(probe);
        gui::MDIChildWnd* window = *sensor ? OpenDisplay(u"Scope") : nullptr;
        if (!window) return nullptr;
        gui::Window* view = window->GetActiveView();
        const platform::Rect area = view->GetClientRect();
        return DropSensor(*sensor, view, platform::Point{area.Width() / 3, area.Height() / 3}) ? window : nullptr;
    }
    // Experiment > Start, three seconds of sweeps, and the view as it is then painted (saved as `png`).
    gui::Bitmap StartAndLook(gui::MDIChildWnd* window, const char* png) {
        EXPECT_TRUE(driver.Menu(cmd::kStart));
        driver.Advance(3000);
        gui::Window* view = window->GetActiveView();
        view->Invalidate(false);
        driver.Pump();
        driver.SavePng(window, png);
        return view->GetBackingImage();
    }
    // The grid's horizontal lines read from the picture: the rows mostly grey along the middle third of the
    // view; the first and last frame the trace area.
    static std::vector<int> GridRows(const gui::Bitmap& picture, const platform::Rect& area) {
        std::vector<int> rows;
        for (int y = 0; y < area.Height(); ++y) {
            int grey = 0;
            for (int x = area.Width() / 6; x < area.Width() / 2; ++x) grey += IsGrid(picture.GetPixel(x, y));
            if (grey > area.Width() / 4) rows.push_back(y);
        }
        return rows;
    }
};

TEST_F(JourneyScope, ALiveSensorIsDrawnSweepBySweep) {
    Publisher* sensor = nullptr;
    gui::MDIChildWnd* window = ScopeOfProbe(kSteadyProbe, &sensor);
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();

    // The Scope paces the run itself: its samples are shown sweep by sweep, not stored.
    const gui::Bitmap picture = StartAndLook(window, "journey_scope");

    // The grid read from the picture: 10 divisions of 1 degree from -5 to +5.
    const std::vector<int> gridRows = GridRows(picture, area);
    ASSERT_GE(gridRows.size(), 11u) << testing::PrintToString(gridRows);
    const int top = gridRows.front(), bottom = gridRows.back();
    std::vector<int> gridColumns;  // the vertical lines the same way, down the grid's upper half
    for (int x = 0; x < area.Width(); ++x) {
        int grey = 0;
        for (int y = top; y < (top + bottom) / 2; ++y) grey += IsGrid(picture.GetPixel(x, y));
        if (grey > (bottom - top) / 3) gridColumns.push_back(x);
    }
    ASSERT_GE(gridColumns.size(), 11u) << testing::PrintToString(gridColumns);
    const int traceLeft = gridColumns.front(), traceRight = gridColumns.back();
    const double perDegree = (bottom - top) / 10.0;
    const int expected = int(std::lround(bottom - (2.5 + 5) * perDegree));
    // The trace: red pixels, all on the row of 2.5 degrees, over at least a third of the trace area's width.
    int left = area.Width(), right = -1, red = 0, off = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = traceLeft; x <= traceRight; ++x)
            if (IsRed(picture.GetPixel(x, y))) {
                ++red;
                if (std::abs(y - expected) > 1) {
                    ++off;
                    continue;
                }
                left = std::min(left, x), right = std::max(right, x);
            }
    EXPECT_GT(red, 0);
    EXPECT_EQ(off, 0) << "the trace strays from row " << expected << " (grid " << top << ".." << bottom << ")";
    EXPECT_GT(right - left, (traceRight - traceLeft) / 3)
        << left << ".." << right << " of " << traceLeft << ".." << traceRight;
    driver.Menu(cmd::kStop);
    EXPECT_EQ(driver.Dm()->GetRunState(), 0);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

// With a Scope open the run only shows the signal: the clock says it is monitored and not kept, and no
// run is added to the data. With the Scope closed the next run is kept, and the clock says so.
TEST_F(JourneyScope, AnOpenScopeMakesTheRunAMonitorAndTheClockSaysSo) {
    Publisher* sensor = StartWithSensor(kSteadyProbe);
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Scope");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DropSensor(sensor, window->GetActiveView()));
    const ToolbarTimer& clock = driver.Frame()->toolbar.clock;
    const int runsBefore = sensor->GetDataSetCount();

    ASSERT_TRUE(driver.Menu(cmd::kStart));
    driver.Advance(2000);
    EXPECT_TRUE(driver.Dm()->InSamplingDisplayMode());
    EXPECT_EQ(clock.GetText(), u"Monitoring,\nnot kept");
    driver.SavePng(&driver.Frame()->toolbar, "journey_scope_monitor_clock");
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(sensor->GetDataSetCount(), runsBefore);

    // The Scope's window closed (the question answered Yes): the next run is recorded and kept.
    driver.AnswerMessage(veltrix_texts::kTextCloseDisplayQuestion, 1);
    window->Send(gui::WM_CLOSE);
    driver.Pump();
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_FALSE(driver.Dm()->InSamplingDisplayMode());
    EXPECT_EQ(clock.GetText(), u"Recording\nand kept");
    driver.Advance(2000);
    EXPECT_TRUE(driver.WaitUntil([&] {
        DataStore* ds = sensor->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 2;
    })) << Shown();
    driver.SavePng(&driver.Frame()->toolbar, "journey_scope_kept_clock");
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(sensor->GetDataSetCount(), runsBefore + 1);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

// A room's temperature on a new Scope at its first settings (1 degree a division about 0): the trace lies
// above the grid, and a mark in the probe's colour at the grid's top edge says so. Through the monitor run
// the Scope lists the probe once, and Make Data gives a data set named apart from the probe's, so that the
// choosers list each once.
TEST_F(JourneyScope, ARoomTemperatureAboveTheGridIsMarkedListedOnceAndMadeIntoDataOfItsOwnName) {
    Publisher* sensor = nullptr;
    gui::MDIChildWnd* window = ScopeOfProbe(kRoomProbe, &sensor);
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const platform::Rect area = view->GetClientRect();
    auto* page = dynamic_cast<DisplayContainer*>(view);
    ASSERT_TRUE(page && page->pages[0] && page->pages[0]->count >= 1);
    auto* item = dynamic_cast<DisplayItem*>(page->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    auto inputs = [&] {
        int n = 0;
        for (DataHandle* h = item->NextSubscription(nullptr); h; h = item->NextSubscription(h)) ++n;
        return n;
    };
    EXPECT_EQ(inputs(), 1);

    const gui::Bitmap picture = StartAndLook(window, "journey_scope_off_scale");
    // The probe's red only in the grid's top rows.
    const std::vector<int> gridRows = GridRows(picture, area);
    ASSERT_GE(gridRows.size(), 11u) << testing::PrintToString(gridRows);
    const int top = gridRows.front(), bottom = gridRows.back();
    int atTop = 0, inside = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < area.Width() * 3 / 4; ++x)
            if (IsRed(picture.GetPixel(x, y))) (y <= top + 16 ? atTop : inside) += 1;
    EXPECT_GT(atTop, 20) << "no mark at the grid's top edge";
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(inputs(), 1) << "the probe listed again during the monitor run";

    // Make Data from the display's bar: a data set of its own name.
    const uint32_t make = BarCommandOf(window, 14);
    ASSERT_NE(make, 0u);
    driver.Command(make);
    driver.Pump();
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    // The data made from displays, beside the probe: none of them takes the probe's name.
    std::vector<std::string> made;
    for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::EnteredData); p;
         p = driver.Dm()->NextPublisher(p, SourceKey::EnteredData))
        made.push_back(WString(p->Description().name).ToUtf8());
    const std::string probe = WString(sensor->Description().name).ToUtf8();
    EXPECT_EQ(made, std::vector<std::string>{probe + ", scope sweep"});
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

// A monitor run that the Scope paces sweep by sweep: asking for the next sweep at the rate in use does not
// stop the probe, so the monitored samples keep the run's time (the Table, the XY graph and the Histogram
// beside the Scope see the whole run, not the first instants of each sweep again and again), and the Scope
// still shows the room's temperature above its grid by its mark.
TEST_F(JourneyScope, TheSweepsTheScopeAsksForLeaveTheMonitoredSamplesOnTheRunsTime) {
    Publisher* sensor = nullptr;
    gui::MDIChildWnd* window = ScopeOfProbe(kRoomProbe, &sensor);
    ASSERT_NE(window, nullptr);
    const gui::Bitmap picture = StartAndLook(window, "journey_scope_run_time");
    EXPECT_TRUE(driver.Dm()->InSamplingDisplayMode());
    EXPECT_TRUE(driver.WaitUntil([&] { return sensor->GetLatest().values[0] >= 2.0; }))
        << "the newest monitored sample at " << sensor->GetLatest().values[0] << " s after 3 s of the run";
    const std::vector<int> gridRows = GridRows(picture, window->GetActiveView()->GetClientRect());
    ASSERT_GE(gridRows.size(), 11u) << testing::PrintToString(gridRows);
    int atTop = 0;
    for (int y = gridRows.front(); y <= gridRows.front() + 16; ++y)
        for (int x = 0; x < picture.Width() * 3 / 4; ++x) atTop += IsRed(picture.GetPixel(x, y));
    EXPECT_GT(atTop, 20) << "no mark at the grid's top edge";
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
