// The Graph app on a real probe: the device simulator's temperature probe (sheet 136) on the in-process
// link, sampled by the sensor manager in stepped time, plotted by the page's idle steps; and a trigger's
// stop value ending the run.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/triggers.h"
#include "sensors_fixture.h"
#include "testsupport/Waits.h"

namespace {

class FwGraphProbe : public fwtest::SensorsTest {
protected:
    void SetUp() override {
        SensorsTest::SetUp();
        fw::RegisterGraphApp();
        // The run's notifications reach the shown window as in the firmware.
        fw::AppNotifications& n = fw::Hooks().app;
        n.samplingStarted = [] { fw::App().OnSamplingStarted(); };
        n.samplingStopped = [] { fw::App().OnSamplingStopped(); };
        n.recordingStarted = [] { fw::App().NotifyRecordingStarted(); };
        n.recordingStopped = [] { fw::App().NotifyRecordingStopped(); };
        n.runsChanged = [] { fw::App().NotifyRunsChanged(); };
    }

    // The probe on port 0 with these values and period (0: its own), its values stepping every stepMs (0:
    // devicesim's default), and the Graph app showing it.
    fw::GraphView* OpenGraph(const std::string& values, double period, uint32_t stepMs = 0) {
        probe = Plug(0, "Temperature", values, stepMs);
        if (!probe || probe->sensorId != 136) return nullptr;
        if (period > 0) probe->SetSamplePeriod(period);
        Open(fw::kAppGraph);
        auto* graph = dynamic_cast<fw::GraphApp*>(fw::CurrentWindow());
        if (!graph || !graph->current) return nullptr;
        shown = graph->current->panes[0].source;
        return graph->current;
    }
    // The Start/Stop key, and the application's idle pass that carries a stop out.
    void StartStop() {
        Press(fw::kKeyStartStop);
        Handle();
        fw::App().OnIdle();
    }
    // Start, and the device's clock until the run's first point is in (200 ms: the links start 100
    // frames after the request).
    bool StartRun() {
        StartStop();
        return fw::App().IsSampling() && Step(200, 1);
    }
    // `ms` of the device's clock and the firmware's tick; then the sensor manager takes what the link
    // delivered until the run holds `count` points (the link's reader runs on its own thread; bounded only
    // against a hang).
    bool Step(int ms, int32_t count) {
        for (int i = 0; i < ms; ++i) {
            deviceUs += 1000;
            AdvanceDevice();
            fw::SystemTick();
        }
        const uint16_t run = fw::Hooks().sensors->CurrentRun();
        testsupport::HangBound hang;
        while (shown->GetCount(run) < count && !hang.Passed()) {
            fw::ServiceSensorPorts();
            manager->ProcessSampling();
            std::this_thread::yield();
        }
        if (shown->GetCount(run) != count) ADD_FAILURE() << shown->GetCount(run) << " points, not " << count;
        return shown->GetCount(run) == count;
    }
    // The device's clock to `deviceUs`, between two calls of the link's reader.
    void AdvanceDevice() {
        ASSERT_TRUE(usb_.WithModel(0, [this](platform::devices::UsbDeviceModel&) { device_->Advance(deviceUs); }));
    }
    // One millisecond of the tick and the application's loop: events, the window's idle step, its own.
    static void IdleMs() {
        fw::SystemTick();
        Handle();
        fw::CurrentWindow()->OnIdle();
        fw::App().OnIdle();
    }
    // Idle steps of the page until it has plotted everything (while sampling, the first takes up the
    // points that arrived).
    static void PlotAll(fw::GraphView& page) {
        for (int i = 0; i < 10000 && (i == 0 || page.IsBusy()); ++i) page.OnIdle();
        page.OnIdle();
    }

    fw::Sensor* probe = nullptr;
    fw::LoggerDataSource* shown = nullptr;  // the probe's measurement the page plots
    uint64_t deviceUs = 0;
};

using FwGraphPlotProbe = FwGraphProbe;

// 1000 samples of a sine on a 290-pixel X axis: 31 idle steps of 32 points and one of 8.
TEST_F(FwGraphPlotProbe, ThousandPointsInThirtyTwoIdleSteps) {
    fw::GraphView* page = OpenGraph("sine:8000:200", 0.01);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(9990, 1000));
    StartStop();
    ASSERT_FALSE(fw::App().IsSampling());
    PlotAll(*page);

    fw::GraphView::RowHeight() = 11;
    page->Layout({0, 0, 314, page->rect.height});
    ASSERT_EQ(page->panes[0].xAxis->pixelLength, 290);
    page->AutoScale(true);
    std::vector<uint32_t> indices;
    for (int i = 0; i < 40 && page->IsBusy(); ++i) {
        page->OnIdle();
        indices.push_back(page->panes[0].nextIndex);
    }
    ASSERT_EQ(indices.size(), 33u);  // the 33rd step finds no more
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(indices[i], 32 * (i + 1));
    EXPECT_EQ(indices[31], 1000u);
    EXPECT_EQ(indices[32], 1000u);
}

// Ten seconds of the probe at 10 ms wait when the page starts plotting; while it catches up (the probe
// still sampling, an idle step every 7 ms of the tick) the data layer reaches the screen at most once per
// 100 ms.
TEST_F(FwGraphPlotProbe, CatchingUpFlushesAtMostEvery100ms) {
    fw::GraphView* page = OpenGraph("sine:8000:100", 0.01, 10);  // a cycle a second
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(9990, 1000));
    const uint32_t flushesBefore = page->dataFlushes;
    const uint32_t start = fw::Now();
    int32_t count = 1000;
    for (int t = 1; t <= 300 && page->panes[0].nextIndex < uint32_t(count); ++t) {
        count = 1000 + t * 7 / 10;
        ASSERT_TRUE(Step(7, count));
        page->OnIdle();
    }
    EXPECT_EQ(page->panes[0].nextIndex, uint32_t(count)) << "caught up";
    const uint32_t elapsed = fw::Now() - start;
    const uint32_t flushes = page->dataFlushes - flushesBefore;
    EXPECT_GE(flushes, 1u);
    EXPECT_LE(flushes, elapsed / 100 + 1) << elapsed << " ms";
    StartStop();
}

// Autoscroll while sampling: past the right edge the X span becomes the run's newest x plus half the old
// span (the minimum stays); past the top the Y span reaches a third of the span above the run's maximum.
TEST_F(FwGraphPlotProbe, LiveAutoscroll) {
    fw::GraphView* page = OpenGraph("sine:8000:400", 0.01);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(StartRun());
    fw::GraphAxis& X = *page->panes[0].xAxis;
    fw::GraphAxis& Y = *page->panes[0].yAxis;
    const uint16_t run = fw::Hooks().sensors->CurrentRun();
    ASSERT_TRUE(Step(490, 50));
    PlotAll(*page);
    float lo = 0, hi = 0;
    ASSERT_TRUE(shown->GetRange(1, run, lo, hi));
    X.SetRange(0, 2);
    Y.SetRange(lo, 2 * (hi - lo) + 1e-3f);  // room above: only X scrolls
    page->Replot(false);
    PlotAll(*page);

    ASSERT_TRUE(Step(2000, 250));  // to 2.49 s
    PlotAll(*page);
    EXPECT_FLOAT_EQ(X.minimum, 0);
    EXPECT_NEAR(X.span, 2.49f + 1, 1e-4);
    EXPECT_EQ(page->panes[0].nextIndex, 250u);

    // The sine climbs above the Y range: a third of the old span above the run's maximum.
    const float yMinimum = Y.minimum, ySpan = Y.span;
    Y.SetRange(yMinimum, (hi - yMinimum) * 1.01f);
    const float narrow = Y.span;
    page->Replot(false);
    ASSERT_TRUE(Step(1000, 350));
    PlotAll(*page);
    ASSERT_TRUE(shown->GetRange(1, run, lo, hi));
    EXPECT_FLOAT_EQ(Y.minimum, yMinimum);
    EXPECT_NEAR(Y.minimum + Y.span, hi + narrow / 3, 1e-3 * ySpan);
    EXPECT_EQ(page->panes[0].nextIndex, 350u);
    StartStop();
}

// "Two Runs" of the probe: the newest run black, the older dark grey; "Toggle Active Data" swaps them. Run 2
// is twice as long as run 1, so the right half of the plot holds run 2 alone.
TEST_F(FwGraphPlotProbe, TwoRunsSwapStylesOnToggleActiveData) {
    fw::GraphView* page = OpenGraph("sine:8000:100", 0.01, 10);  // a cycle a second
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(1990, 200));
    StartStop();
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(3990, 400));
    StartStop();
    ASSERT_EQ(fw::Hooks().sensors->CurrentRun(), 2);
    ASSERT_TRUE(page->OnMenuCommand(fw::kGraphTwoRuns));
    ASSERT_EQ(page->panes[0].run, 2);
    ASSERT_EQ(page->panes[1].run, 1);
    page->AutoScale(true);
    PlotAll(*page);

    // Pixels of each grey level where only run 2 is plotted.
    const fw::GraphAxis& X = *page->panes[0].xAxis;
    const fw::GuiRect area = page->panes[0].dataRect;
    auto count = [&](int level) {
        int n = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = X.ValueToPixel(2.2f); x < area.x + area.width; ++x)
                n += ((fw::FrameBuffer()[y * fw::kLcdStride + x / 4] >> (6 - 2 * (x % 4))) & 3) == level;
        return n;
    };
    const int black = count(3), grey = count(2);
    EXPECT_GT(black, 100);
    ASSERT_TRUE(page->OnMenuCommand(64));  // Toggle Active Data
    EXPECT_EQ(page->active, &page->panes[1]);
    PlotAll(*page);
    EXPECT_LT(count(3), black / 2);
    EXPECT_GT(count(2), grey + black / 4);
}

// The scene the simulator's window shows for the same probe (SimGraphView, one golden for both): Home,
// Graph, Start, five seconds of a sine at the probe's own period, Stop, and a second and a half of idle
// passes.
TEST_F(FwGraphPlotProbe, FiveSecondsAsTheSimulatorShowsThem) {
    fw::GraphView* page = OpenGraph("sine:8000:20", 0, 500);
    ASSERT_NE(page, nullptr);
    ASSERT_DOUBLE_EQ(probe->GetSamplePeriod(), 0.5);
    StartStop();
    ASSERT_TRUE(fw::App().IsSampling());
    // The device's five seconds at once, all ten samples in the run before the page plots them.
    deviceUs += 5000000;
    AdvanceDevice();
    ASSERT_TRUE(Step(0, 10));
    for (int ms = 0; ms < 100; ++ms) IdleMs();
    StartStop();
    ASSERT_FALSE(fw::App().IsSampling());
    for (int ms = 0; ms < 1500; ++ms) IdleMs();
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top,
                                           "Firmware/apps/tests/golden/graph/probe_five_seconds.png"));
}

// The Trigger tool with its stop value on: Start records from the first sample up to the stop value and
// the run ends there.
TEST_F(FwGraphProbe, TriggerStopValueEndsTheRun) {
    fw::GraphView* page = OpenGraph("ramp:100", 0.1);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->OnCommand(fw::kToolTrigger, 0));
    page->stopCondition = page->savedStopCondition = fw::kStopAtValue;
    page->stopValue = 2;
    page->ConfigureTriggerSampling();
    EXPECT_EQ(fw::Trigger().count.level, 20);

    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(2800, 21));
    // The sample after the stop value ends the count; the link's reader brings it in its own time.
    testsupport::HangBound hang;
    while (fw::App().IsSampling() && !hang.Passed()) {
        fw::ServiceSensorPorts();
        fw::App().OnIdle();
        std::this_thread::yield();
    }
    EXPECT_FALSE(fw::App().IsSampling()) << "the run ends at its stop value";
    const uint16_t run = fw::Hooks().sensors->CurrentRun();
    float first = 0, last = 0;
    ASSERT_TRUE(shown->GetRange(0, run, first, last));
    EXPECT_FLOAT_EQ(first, 0);
    EXPECT_NEAR(last, 2.0f, 1e-4);

    // Leaving the tool disarms: the next run goes on past two seconds.
    ASSERT_TRUE(page->OnCommand(fw::kToolTrigger, 0));
    EXPECT_FALSE(fw::App().stopAtValue);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Step(2900, 30));
    fw::App().OnIdle();
    EXPECT_TRUE(fw::App().IsSampling());
    StartStop();
}

}  // namespace
