// The graph view: layout and label controls, modes, and the plotting step with its goldens.
#include <cmath>

#include "fw/ui/control.h"
#include "graph_fixture.h"

namespace {

using fw::GraphView;

// The row height is font 1's once a view is attached; the layout rules are checked with 11, the height
// before the first attachment.
class FwGraphLayout : public fwtest::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        EXPECT_EQ(GraphView::RowHeight(), fw::GetFontHeightById(1));
        GraphView::RowHeight() = 11;
        view->Layout(base.GetClientRect());
    }
};

TEST_F(FwGraphLayout, BandsAndReadoutRows) {
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const fw::GuiRect client = base.GetClientRect();
    EXPECT_EQ(x.labelBand.height, 24);
    EXPECT_EQ(y.labelBand.width, 24);
    EXPECT_EQ(x.pixelStart, 22 + 2);
    EXPECT_EQ(x.pixelLength, client.width - 22 - 2);
    EXPECT_EQ(y.pixelLength, client.height - 22 - 2);
    const int full = y.pixelLength;

    view->showXTickLabels = false;
    view->Layout(client);
    EXPECT_EQ(x.labelBand.height, 13);
    view->showXTickLabels = true;

    struct Case {
        int32_t tool;
        int rows;
    };
    const Case cases[] = {{fw::kToolLinearFit, 2}, {fw::kToolStatistics, 1}, {fw::kToolSlope, 1},
                          {fw::kToolArea, 1},      {fw::kToolDerivative, 1}, {26, 0},
                          {fw::kToolNone, 0}};
    for (const Case& c : cases) {
        view->active->tool = c.tool;
        view->Layout(client);
        EXPECT_EQ(y.pixelLength, full - 11 * c.rows) << c.tool;
    }
}

TEST_F(FwGraphLayout, ModesSplitTheArea) {
    const fw::GuiRect client = base.GetClientRect();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const fw::GraphAxis& y2 = *view->panes[1].yAxis;
    const int h = client.height - 22 - 2;

    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    EXPECT_EQ(view->mode, fw::kGraphTwoGraphs);
    EXPECT_EQ(y.pixelLength, h / 2);
    EXPECT_EQ(y2.pixelStart, y.pixelStart + y.pixelLength + 2);
    EXPECT_EQ(y2.pixelStart + y2.pixelLength, h);
    EXPECT_EQ(x.labelBand.y, h);
    // The same mode again returns to the single graph.
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    EXPECT_EQ(view->mode, fw::kGraphSingle);
    EXPECT_EQ(y.pixelLength, h);

    view->SetGraphMode(fw::kGraphTwoMeasurements, false, false);
    EXPECT_EQ(x.pixelLength, client.width - 2 * 22 - 2);
    EXPECT_EQ(y2.labelBand.x, client.width - 22);
    EXPECT_EQ(y2.pixelLength, y.pixelLength);
    // The spectrum panel's mode stays when chosen again and has no X title row.
    view->SetGraphMode(fw::kGraphSpectrum, false, false);
    view->SetGraphMode(fw::kGraphSpectrum, false, false);
    EXPECT_EQ(view->mode, fw::kGraphSpectrum);
    EXPECT_FALSE(view->showXTitle);
}

TEST_F(FwGraphLayout, LabelControlsFollowThePanes) {
    auto field = [&](uint16_t id) { return static_cast<fw::TextField*>(base.children.FindById(id)); };
    // Without a source: "X" and "Y" titles, no legend.
    EXPECT_EQ(field(fw::kLabelRun0), nullptr);
    ASSERT_NE(field(fw::kLabelXTitle), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelXTitle)->GetText()), u"X");
    EXPECT_EQ(std::u16string(field(fw::kLabelYTitle)->GetText()), u"Y");

    fwtest::FilledSource s;
    s.Add(1, 0, 1);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    ASSERT_NE(field(fw::kLabelRun0), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelRun0)->GetText()), u"Run #1");
    EXPECT_EQ(field(fw::kLabelRun1), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelYTitle)->GetText()), u"Temperature");
    EXPECT_EQ(std::u16string(field(fw::kLabelYUnits)->GetText()), u"(°C)");
    EXPECT_EQ(std::u16string(field(fw::kLabelXUnits)->GetText()), u"(s)");
    EXPECT_FALSE(field(fw::kLabelXUnits)->focusable);  // only a chosen X measurement is focusable
    // The legend sits at the top right of the data area.
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GuiRect r = field(fw::kLabelRun0)->rect;
    EXPECT_EQ(r.x + r.width + 2, x.pixelStart + x.pixelLength);
    EXPECT_EQ(r.y, view->panes[0].yAxis->pixelStart + 2);

    // The run going away turns the legend into "No Data".
    s.runs.clear();
    view->ValidateSources();
    EXPECT_EQ(std::u16string(field(fw::kLabelRun0)->GetText()), u"No Data");
    // The source going away removes it.
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    EXPECT_EQ(field(fw::kLabelRun0), nullptr);
}

class FwGraphPlot : public fwtest::GraphTest {
protected:
    // A sine of `n` points over 0..n-1 s in run 1.
    static void FillSine(fwtest::FilledSource& s, uint16_t run, int n, float amplitude, float offset) {
        for (int i = 0; i < n; ++i) s.Add(run, float(i), offset + amplitude * std::sin(float(i) * 0.02f));
    }
};

TEST_F(FwGraphPlot, ThirtyTwoPointsPerIdleStep) {
    fwtest::FilledSource s;
    FillSine(s, 1, 1000, 20, 25);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    GraphView::RowHeight() = 11;
    view->Layout({0, 0, 314, base.GetClientRect().height});  // an X axis of 290 pixels
    ASSERT_EQ(view->panes[0].xAxis->pixelLength, 290);
    view->AutoScale(true);
    std::vector<uint32_t> indices;
    for (int i = 0; i < 40 && view->IsBusy(); ++i) {
        view->OnIdle();
        indices.push_back(view->panes[0].nextIndex);
    }
    ASSERT_EQ(indices.size(), 33u);  // 31 × 32 + 8 points, then one step that finds no more
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(indices[i], 32 * (i + 1));
    EXPECT_EQ(indices[31], 1000u);
    EXPECT_FALSE(view->IsBusy());
    // Points closer than one pixel were skipped: fewer drawn than read, but every column reached.
    EXPECT_LT(view->points.size(), 1000u);
    EXPECT_GT(view->points.size(), 280u);
}

TEST_F(FwGraphPlot, TheDataLayerReachesTheScreenAtMostEvery100ms) {
    fwtest::FilledSource s;
    FillSine(s, 1, 3000, 20, 25);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->AutoScale(true);
    view->sampling = true;  // while sampling the later stages wait for the end
    const uint32_t start = fw::Now();
    int steps = 0;
    while (view->IsBusy() && steps < 200) {
        view->OnIdle();
        ++steps;
        for (int t = 0; t < 7; ++t) fw::SystemTick();  // 7 ms between idle calls
    }
    const uint32_t elapsed = fw::Now() - start;
    EXPECT_GT(steps, 50);
    EXPECT_GE(view->dataFlushes, 1u);
    EXPECT_LE(view->dataFlushes, elapsed / 100 + 1);
}

TEST_F(FwGraphPlot, LiveAutoscroll) {
    fwtest::FilledSource s;
    for (int i = 0; i <= 10; ++i) s.Add(1, float(i), 1);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->panes[0].xAxis->SetRange(0, 10);
    view->panes[0].yAxis->SetRange(0, 3);
    view->OnSamplingStarted();
    IdleUntilDone();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    EXPECT_FLOAT_EQ(x.span, 10);

    // A point past the right edge: the span grows by half the old span plus the overshoot.
    s.Add(1, 12, 1);
    IdleUntilDone();
    EXPECT_FLOAT_EQ(x.minimum, 0);
    EXPECT_FLOAT_EQ(x.span, 12 + 5);
    // One below the Y minimum: the minimum moves a third of the span below it, the maximum stays.
    s.Add(1, 13, -1);
    IdleUntilDone();
    EXPECT_FLOAT_EQ(y.minimum, -1 - 1);
    EXPECT_FLOAT_EQ(y.minimum + y.span, 3);
    // One above the Y maximum: the span reaches a third beyond it.
    s.Add(1, 14, 5);
    IdleUntilDone();
    EXPECT_NEAR(y.minimum + y.span, 5 + 5.0f / 3, 1e-4);
    EXPECT_EQ(view->panes[0].lastIndex, 13u);  // the newest point plotted

    // Without autoscroll a sensor run stops at the right edge: later points cannot be visible.
    view->autoscaleWhileSampling = false;
    view->panes[0].xAxis->SetRange(0, 5);
    view->Replot(false);
    IdleUntilDone();
    EXPECT_TRUE(view->panes[0].finished);
    EXPECT_LE(view->panes[0].nextIndex, 7u);
}

// The goldens: a single graph with its legend, two measurements with sample boxes, two graphs stacked, a
// dot grid, lines only and markers only.
TEST_F(FwGraphPlot, Goldens) {
    fwtest::FilledSource temp(u"Temperature", u"°C"), light(u"Light", u"lx");
    FillSine(temp, 1, 300, 20, 25);
    for (int i = 0; i < 300; i += 3) light.Add(1, float(i), 400 + 300 * std::cos(float(i) * 0.03f));
    view->SetPaneSource(0, view->panes[0].yAxis, &temp, false);

    auto plot = [&](const char* name) {
        view->InvalidateBase();
        view->AutoScale(true);
        IdleUntilDone();
        EXPECT_TRUE(GraphMatches(name));
    };
    plot("single");

    view->SetGraphMode(fw::kGraphTwoMeasurements, false, false);
    view->SetPaneSource(1, view->panes[1].yAxis, &light, false);
    plot("two_measurements");

    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    view->SetPaneSource(1, view->panes[1].yAxis, &light, false);
    plot("two_graphs");

    // A sparse run shows the marker and line styles apart.
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);  // back to one graph
    fwtest::FilledSource sparse(u"Pressure", u"kPa");
    for (int i = 0; i < 24; ++i) sparse.Add(1, float(i), 100 + 8 * std::sin(float(i) * 0.4f));
    view->SetPaneSource(0, view->panes[0].yAxis, &sparse, false);
    view->gridStyle = 2;
    plot("dot_grid");

    view->gridStyle = 1;
    view->markers = false;
    plot("lines_only");

    view->markers = true;
    view->lines = false;
    plot("markers_only");
}

// "Two Runs": the active run black with plus markers, the other dark grey with diamonds; selecting the
// other pane swaps the styles after the replot.
TEST_F(FwGraphPlot, TwoRunsSwapStylesWithTheActivePane) {
    fwtest::FilledSource s;
    FillSine(s, 1, 200, 10, 20);
    FillSine(s, 2, 200, 15, 25);
    s.current = 2;
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->SetGraphMode(fw::kGraphTwoRuns, true, true);
    ASSERT_EQ(view->panes[0].run, 2);
    ASSERT_EQ(view->panes[1].run, 1);
    IdleUntilDone();
    EXPECT_TRUE(GraphMatches("two_runs"));
    view->SelectPane(1);
    IdleUntilDone();
    EXPECT_TRUE(GraphMatches("two_runs_toggled"));
}

}  // namespace
