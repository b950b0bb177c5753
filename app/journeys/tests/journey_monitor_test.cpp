// A run monitored for a display that drives sampling (an FFT open) keeps nothing, and leaves nothing on the
// other displays: an XY graph that showed Run 1 draws the monitored samples live, on a time base of their
// own, and after Stop shows Run 1 alone again, as before the run, with no curve of data that exist nowhere.
#include <algorithm>
#include <vector>

#include "datamodel/calculator/Calculation.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "toolwindows/CalculatorWindow.h"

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
    // The window's picture as its view holds it.
    static gui::Bitmap Picture(gui::MDIChildWnd* window) { return window->GetActiveView()->GetBackingImage().Clone(); }
    // The columns right of the graph's time-zero line (its longest black column) that the curve covers: black
    // pixels whose four neighbours are black too (the curve is drawn thick; lines and letters are thin).
    // *span: from that line to the rightmost of them.
    static int CurveColumns(const gui::Bitmap& picture, int* span) {
        auto black = [&](int x, int y) { return picture.GetPixel(x, y) == 0; };
        int axis = 0, longest = 0;
        for (int x = 0; x < picture.Width(); ++x) {
            int n = 0;
            for (int y = 0; y < picture.Height(); ++y) n += black(x, y);
            if (n > longest) longest = n, axis = x;
        }
        int columns = 0, rightmost = axis;
        for (int x = axis + 2; x + 1 < picture.Width(); ++x) {
            bool thick = false;
            for (int y = 1; y + 1 < picture.Height() && !thick; ++y)
                thick = black(x, y) && black(x - 1, y) && black(x + 1, y) && black(x, y - 1) && black(x, y + 1);
            if (thick) ++columns, rightmost = x;
        }
        *span = rightmost - axis;
        return columns;
    }
    // An FFT opened and Start: the sensor is monitored for half a minute of its time.
    void MonitorForHalfAMinute(Publisher* sensor) {
        ASSERT_NE(OpenDisplay(u"FFT"), nullptr);
        ASSERT_TRUE(driver.Menu(cmd::kStart));
        ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode());
        driver.Advance(30000);
        ASSERT_TRUE(driver.WaitUntil([&] { return sensor->GetLatest().values[0] >= 29.9; })) << Shown();
    }
    // Repainted (as when uncovered), the graph shows the whole monitored curve of `shown`, from time zero to the
    // newest sample, and reads every monitored sample from the monitor's start on; *live: its input of them.
    void ExpectTheWholeMonitoredCurve(gui::MDIChildWnd* graph, Publisher* shown, const char* png, DataHandle** live) {
        graph->GetActiveView()->Invalidate(false);
        driver.Pump();
        driver.SavePng(graph, png);
        int span = 0;
        const int columns = CurveColumns(Picture(graph), &span);
        EXPECT_GT(span, 100);
        EXPECT_GT(columns * 10, span * 9) << "the curve covers " << columns << " of the " << span << " columns";
        DisplayItem* item = FirstDisplayItem(graph);
        ASSERT_NE(item, nullptr);
        *live = item->FindSubscription(shown, nullptr);
        while (*live && (*live)->dataSet) *live = item->FindSubscription(shown, *live);
        ASSERT_NE(*live, nullptr) << "no input of the monitored samples";
        int32_t count = 0;
        ASSERT_EQ(item->GetSampleCount(*live, &count), 0);
        ASSERT_GT(count, 2);
        SampleRecord first{}, last{};
        ASSERT_EQ(item->GetSample(*live, 0, &first, nullptr), 0);
        ASSERT_EQ(item->GetSample(*live, count - 1, &last, nullptr), 0);
        EXPECT_LT(first.values[0], 0.5);
        EXPECT_GE(last.values[0], 29.9);
    }
    // Stop: the graph's input of the monitored samples holds none, and the curve is gone from the repainted graph.
    void ExpectNoCurveAfterStop(gui::MDIChildWnd* graph, DataHandle* live, const char* png) {
        ASSERT_TRUE(driver.Menu(cmd::kStop));
        int32_t count = 0;
        ASSERT_EQ(FirstDisplayItem(graph)->GetSampleCount(live, &count), 0);
        EXPECT_EQ(count, 0);
        graph->GetActiveView()->Invalidate(false);
        driver.Pump();
        driver.SavePng(graph, png);
        int span = 0;
        EXPECT_LT(CurveColumns(Picture(graph), &span), 10);
    }
    // The black pixels (text) of a picture inside a rectangle.
    static int Ink(const gui::Bitmap& picture, const platform::Rect& r) {
        int n = 0;
        for (int y = std::max(r.top, 0); y < std::min<int>(r.bottom, picture.Height()); ++y)
            for (int x = std::max(r.left, 0); x < std::min<int>(r.right, picture.Width()); ++x)
                n += picture.GetPixel(x, y) == 0;
        return n;
    }
    // How many pixels of two pictures of one size differ.
    static int Differing(const gui::Bitmap& a, const gui::Bitmap& b) {
        int n = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
        return n;
    }
    // Tools > Calculator, the formula typed and accepted: the new calculation (null when it was refused).
    Calculation* Calculate(const std::u16string& text) {
        if (!driver.Menu(cmd::kCalculator)) return nullptr;
        gui::FrameWnd* frame = driver.Frame()->ShowCalculator(false);
        auto* calc = frame ? dynamic_cast<CalculatorView*>(frame->GetActiveView()) : nullptr;
        gui::Window* formula = calc ? calc->GetDlgItem(CalculatorView::kFormula) : nullptr;
        if (!formula || !calc->current) return nullptr;
        formula->SetText(text);
        JourneyDriver::ClickControl(calc, CalculatorView::kAccept);
        driver.Pump();
        Calculation* made = calc->current;
        frame->Show(gui::SW_HIDE);
        driver.Pump();
        return made;
    }
    // A calculation of monitored inputs keeps its curve while monitored: repainted (as when uncovered), its graph
    // draws the whole of it, its Table the newest rows; after Stop nothing of it is left.
    void MonitorTheCalculation(Calculation* calc, Publisher* sensor) {
        ASSERT_NE(calc, nullptr);
        gui::MDIChildWnd* graph = OpenDisplayWith(calc, u"XY Graph");
        ASSERT_NE(graph, nullptr);
        gui::MDIChildWnd* table = OpenDisplayWith(calc, u"Table");
        ASSERT_NE(table, nullptr);
        ASSERT_NO_FATAL_FAILURE(MonitorForHalfAMinute(sensor));
        ASSERT_TRUE(driver.WaitUntil([&] { return calc->GetLatest().values[0] >= 29.9; })) << Shown();

        DataHandle* live = nullptr;
        ASSERT_NO_FATAL_FAILURE(ExpectTheWholeMonitoredCurve(graph, calc, "journey_monitor_calculation_graph", &live));

        // The Table partly covered and uncovered: its lower half, drawn again, keeps the rows it showed live and
        // shows them as a whole repaint does, through the newest.
        driver.Pump();
        gui::Window* rows = table->GetActiveView();
        driver.SavePng(table, "journey_monitor_calculation_table_live");
        const platform::Rect client = rows->GetClientRect();
        const platform::Rect lower{0, client.Height() / 2, client.Width(), client.Height()};
        const int liveInk = Ink(Picture(table), lower);
        ASSERT_GT(liveInk, 0) << "no rows shown live in the lower half";
        rows->InvalidateRect(&lower, false);
        driver.Pump();
        driver.SavePng(table, "journey_monitor_calculation_table_uncovered");
        const gui::Bitmap uncovered = Picture(table);
        EXPECT_GE(Ink(uncovered, lower), liveInk) << "rows lost when uncovered";
        rows->Invalidate(false);
        driver.Pump();
        EXPECT_EQ(Differing(uncovered, Picture(table)), 0) << "the uncovered rows differ from a whole repaint";

        driver.SavePng(table, "journey_monitor_calculation_table");

        ASSERT_NO_FATAL_FAILURE(ExpectNoCurveAfterStop(graph, live, "journey_monitor_calculation_stopped"));
        EXPECT_EQ(calc->GetDataSetCount(), 0);
        EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
    }
};

TEST_F(JourneyMonitor, ACalculationOfTheMonitoredSensorKeepsItsCurveUntilStop) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    MonitorTheCalculation(Calculate(u"double = 2*[Temperature]"), sensor);
}

TEST_F(JourneyMonitor, ACalculationOfTwoMonitoredSensorsKeepsItsCurveUntilStop) {
    std::vector<std::string> devices = kTemperatureSensor;
    devices.back() = "sensor 0 1 image=$STAGE/datasheets/Voltage.sds size=2 values=ramp:10 period=500";
    Publisher* sensor = StartWithSensor(devices);
    ASSERT_NE(sensor, nullptr);
    Publisher* other = nullptr;
    ASSERT_TRUE(driver.WaitUntil([&] {
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p && !other;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            if (p != sensor && p->GetSourceKey() >= 1000) other = p;
        return other != nullptr;
    })) << "the second sensor found; "
        << Shown();
    const std::u16string a = WString(sensor->Dimension(1).name).ToU16(), b = WString(other->Dimension(1).name).ToU16();
    MonitorTheCalculation(Calculate(u"sum = [" + a + u"] + [" + b + u"]"), sensor);
}

// Monitored for half a minute, the graph's time axis grows past its first ranges; the whole monitored curve,
// from the monitor's start, is what the graph shows, and what it draws again when repainted. Stop: it goes.
TEST_F(JourneyMonitor, TheGraphDrawsTheWholeMonitoredCurveAgainUntilStop) {
    Publisher* sensor = StartWithSensor();
    gui::MDIChildWnd* graph = OpenDisplayWith(sensor, u"XY Graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_NO_FATAL_FAILURE(MonitorForHalfAMinute(sensor));

    DataHandle* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(ExpectTheWholeMonitoredCurve(graph, sensor, "journey_monitor_graph_repainted", &live));
    // Stop: nothing was kept, and the curve is gone from the repainted graph.
    ASSERT_NO_FATAL_FAILURE(ExpectNoCurveAfterStop(graph, live, "journey_monitor_graph_stopped"));
    EXPECT_EQ(sensor->GetDataSetCount(), 0);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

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

// A display that drives the sampling and showed a kept run (an FFT, a Scope) shows that run again after a
// monitor run that was not kept, and nothing of the monitored samples: the FFT showed an empty plot on the
// monitor's frequency scale, the Scope kept a second panel of the gone run beside the kept one's.
TEST_F(JourneyMonitor, ADisplayThatDroveTheMonitorShowsTheKeptRunItShowedAgain) {
    Publisher* sensor = StartWithSensor();
    DataStore* run = RecordRun(sensor, 12000, 20);
    ASSERT_NE(run, nullptr);
    for (const char16_t* name : {u"FFT", u"Scope"}) {
        SCOPED_TRACE(WString(name).ToUtf8());
        gui::MDIChildWnd* window = OpenDisplayWith(sensor, name);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Inputs(window), std::vector<DataStore*>{run});
        ASSERT_TRUE(driver.Menu(cmd::kStart));
        ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode());
        driver.Advance(1500);
        ASSERT_TRUE(driver.WaitUntil([&] { return sensor->GetLatest().values[0] >= 1.0; })) << Shown();
        ASSERT_TRUE(driver.Menu(cmd::kStop));

        EXPECT_EQ(sensor->GetDataSetCount(), 1);
        EXPECT_EQ(Inputs(window), std::vector<DataStore*>{run});
        window->GetActiveView()->Invalidate(false);
        driver.Pump();
        driver.SavePng(window, "journey_monitor_" + WString(name).ToUtf8() + "_after_stop");
        if (std::u16string_view(name) == u"FFT") {
            // The run's spectrum is drawn again, in the run's colour.
            const gui::Bitmap picture = Picture(window);
            int traced = 0;
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < picture.Width(); ++x) traced += picture.GetPixel(x, y) == run->GetColour();
            EXPECT_GT(traced, 40);
        }
        CloseWindow(window);
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
