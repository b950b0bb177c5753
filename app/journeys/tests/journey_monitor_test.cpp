// A run monitored for a display that drives sampling (an FFT open) keeps nothing, and leaves nothing on the
// other displays: an XY graph that showed Run 1 draws the monitored samples live, on a time base of their
// own, and after Stop shows Run 1 alone again, as before the run, with no curve of data that exist nowhere.
#include <algorithm>
#include <vector>

#include "journey_fixture.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyMonitor : public Journey {
protected:
    // The data sets the window's display shows, one an input (null: "All Data Sets", the next run's).
    static std::vector<DataStore*> Inputs(gui::MDIChildWnd* window) {
        std::vector<DataStore*> out;
        DisplayItem* item = FirstDisplayItem(window);
        for (DataHandle* h = item ? item->NextSubscription(nullptr) : nullptr; h; h = item->NextSubscription(h))
            out.push_back(h->dataSet);
        return out;
    }
};

TEST_F(JourneyMonitor, AMonitoredRunLeavesNoCurveOnTheOtherDisplays) {
    Publisher* sensor = StartWithSensor();
    gui::MDIChildWnd* graph = OpenDisplayWith(sensor, u"XY Graph");
    ASSERT_NE(graph, nullptr);
    DataStore* run = RecordRun(sensor, 3000, 6);
    ASSERT_NE(run, nullptr);
    const std::vector<double> kept = SamplesOf(run);
    ASSERT_EQ(Inputs(graph), std::vector<DataStore*>{run});

    // An FFT open: Start monitors, and the graph takes the monitored samples live, timed from the start.
    ASSERT_NE(OpenDisplay(u"FFT"), nullptr);
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode());
    driver.Advance(1500);
    ASSERT_TRUE(driver.WaitUntil([&] { return sensor->GetLatest().values[0] >= 1.0; })) << Shown();
    EXPECT_LE(sensor->GetLatest().values[0], 1.5 + 0.5) << "the monitored samples' own time";
    const std::vector<DataStore*> monitoring = Inputs(graph);
    EXPECT_NE(std::find(monitoring.begin(), monitoring.end(), nullptr), monitoring.end()) << "no live input";
    ASSERT_TRUE(driver.Menu(cmd::kStop));

    // Nothing was kept, and the graph shows Run 1 alone again: no input of the monitored samples is left.
    EXPECT_EQ(sensor->GetDataSetCount(), 1);
    EXPECT_EQ(SamplesOf(run), kept);
    EXPECT_EQ(Inputs(graph), std::vector<DataStore*>{run});
    graph->GetActiveView()->Invalidate(false);
    driver.Pump();
    driver.SavePng(graph, "journey_monitor_graph_after_stop");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
