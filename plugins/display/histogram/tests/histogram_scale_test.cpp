// The histogram's scaling and layout: automatic scaling, following the data, the smallest ranges, zooming,
// the panes and where the axes lie.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "histogram_test_support.h"

namespace histogram_test {
namespace {

using HistogramScale = HistogramFixture;

TEST_F(HistogramScale, OneValueScalesToThreeBinsWithMarginsAndTheSmallestCountRange) {
    Source s(u"Probe", kTime, kTemperature, {{0, 5.0}});
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    in.binWidth = 1;
    HistogramDisplay::EmptyBins(in);
    Paint();  // counts the stored sample: origin 4.5, one bin
    ASSERT_TRUE(in.hasBins);
    EXPECT_DOUBLE_EQ(in.binOrigin, 4.5);
    HistogramDisplay::Extents e{};
    EXPECT_TRUE(histogram->InputExtents(in, e));
    EXPECT_DOUBLE_EQ(e.x0, 3.5);
    EXPECT_DOUBLE_EQ(e.x1, 6.5);
    EXPECT_DOUBLE_EQ(e.y0, 0);
    EXPECT_DOUBLE_EQ(e.y1, 1);
    histogram->AutoScale(in);
    EXPECT_NEAR(in.xMin, 3.35, 1e-12);
    EXPECT_NEAR(in.xMax, 6.65, 1e-12);
    // 1.25 band heights are less than half a count here: the room below zero changes nothing.
    ASSERT_LT(1.25 * (in.xAxisRect.bottom - in.xAxisRect.top) / in.yScale, 0.5);
    EXPECT_NEAR(in.yMin, -0.5, 1e-12);
    EXPECT_NEAR(in.yMax, 1.5, 1e-12);
}

TEST_F(HistogramScale, FollowingGrowsOrPagesTheAxes) {
    struct Case {
        bool grow;
        double value, xMin, xMax;
    } cases[] = {
        {false, 10.5, 8, 18}, {false, -1, -10, 0}, {true, 10.5, 0, 10.5 + 10.0 / 3}, {true, -1, -1 - 10.0 / 3, 10}};
    for (const Case& c : cases) {
        HistogramInput& in = histogram->inputs[0];
        in.settings.growAxes = c.grow;
        in.xMin = 0, in.xMax = 10, in.xRange = 10;
        in.yMin = 0, in.yMax = 10, in.yRange = 10;
        histogram->FollowData(in, c.value, 1);
        EXPECT_NEAR(in.xMin, c.xMin, 1e-12) << c.grow << " " << c.value;
        EXPECT_NEAR(in.xMax, c.xMax, 1e-12) << c.grow << " " << c.value;
    }
}

// A monitor run that is not kept: its bars grew the axes, then its samples are gone. The host says the data
// changed (after the stop or before it), or the input of the monitored samples goes while an earlier run of
// the sensor stays shown in its pane. The axes fit what is shown afterwards: the earlier run's bars, or
// nothing (the count axis stayed at 0 ... 500 when the monitored input went).
TEST_F(HistogramScale, AfterADiscardedMonitorRunTheCountAxisFitsWhatIsShown) {
    enum Loss { kStopThenTold, kToldThenStop, kInputRemoved };
    // The stored run shown before monitoring: none, or three values.
    const std::vector<std::pair<double, double>> runs[] = {{}, {{0, 2.2}, {1, 2.4}, {2, 5.1}}};
    for (const Loss loss : {kStopThenTold, kToldThenStop, kInputRemoved})
        for (const auto& before : runs) {
            if (loss == kInputRemoved && before.empty()) continue;
            SCOPED_TRACE(testing::Message() << before.size() << " loss " << loss);
            Source s(u"Probe", kTime, kTemperature, before), monitored(u"Probe", kTime, kTemperature);
            if (before.empty()) s.handle.dataSet = nullptr;
            monitored.handle.dataSet = nullptr;
            ASSERT_EQ(Add(s), 0);
            int id = 0;
            if (loss == kInputRemoved) {
                ASSERT_EQ(id = Add(monitored), 1);
                ASSERT_EQ(histogram->paneCount, 1);
            }
            HistogramInput& in = histogram->inputs[0];
            const double xMin = in.xMin, xMax = in.xMax;
            histogram->SetRunState(1);
            for (int i = 0; i < 600; ++i) ASSERT_EQ(Receive(id, 3.7 + (i % 2) * 40, i), 0);
            ASSERT_GT(in.yMax, 250);  // the axes followed the monitored bars
            ASSERT_GT(in.xMax, 43.7);
            if (loss == kToldThenStop) ASSERT_EQ(histogram->DataHasChanged(0, 3), 0);  // monitored only
            histogram->SetRunState(0);
            if (loss == kStopThenTold) ASSERT_EQ(histogram->DataHasChanged(0, 3), 0);
            if (loss == kInputRemoved) ASSERT_EQ(histogram->RemoveInput(id), 0);
            Paint();
            EXPECT_NEAR(in.xMin, xMin, (xMax - xMin) / 100);
            EXPECT_NEAR(in.xMax, xMax, (xMax - xMin) / 100);
            double highest = 0, total = 0;
            for (int i = 0; in.hasBins && i <= in.lastBin; ++i) {
                highest = std::max(highest, HistogramDisplay::BinCount(in, i));
                total += HistogramDisplay::BinCount(in, i);
            }
            EXPECT_EQ(total, double(before.size()));  // the earlier run's bars, no monitored ones
            EXPECT_LT(in.yMax, 11);
            EXPECT_GE(in.yMax, highest);
            EXPECT_LE(in.yMin, 0);
            ASSERT_EQ(histogram->RemoveInput(0), 0);
        }
}

// A histogram opened while a sensor is monitored shows the whole sensor, and its legend names the monitored
// samples while they are shown. Once the monitor run is gone (not kept) nothing of it is named: no legend.
TEST_F(HistogramScale, AMonitorRunNotKeptLeavesNoLegend) {
    Source s(u"Probe", kTime, kTemperature);
    s.handle.dataSet = nullptr;  // the whole sensor, as a display opened while monitoring has it
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    in.settings.legendShown = true;
    histogram->SetRunState(1);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Receive(0, 3.7 + i % 5, i), 0);
    Paint();
    ASSERT_NE(in.settings.legendRect.left, kNotPlaced) << "no legend while monitoring";
    const platform::Rect shown = in.settings.legendRect;
    histogram->SetRunState(0);
    ASSERT_EQ(histogram->DataHasChanged(0, 3), 0);  // the samples were monitored only
    Paint();
    EXPECT_EQ(in.settings.legendRect.left, kNotPlaced);
    EXPECT_NE(window->GetBackingImage().GetPixel(shown.left, shown.top + 3), 0x000000u);
}

// Values near 1e-8 of a measurement whose resolution is 0.01 (typed, imported, calculated): they fall in
// bins of their own, automatic scaling fits them, and a range typed round them (0 to 1E-7) is kept. They
// were all in one bar at 0 on an axis of -0.025 to 0.025 however they were scaled.
TEST_F(HistogramScale, ValuesFarBelowTheResolutionGetBinsAndARangeOfTheirOwn) {
    const display_test::Axis level{u"Level", u"", 0.01};
    Source s(u"Probe", kTime, level, {{0, 1.2e-8}, {1, 1.5e-8}, {2, 0.9e-8}, {3, 2.1e-8}, {4, 1.7e-8}, {5, 1.1e-8}});
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    Paint();
    ASSERT_TRUE(in.hasBins);
    int filled = 0;
    for (int i = 0; i <= in.lastBin; ++i) filled += HistogramDisplay::BinCount(in, i) > 0;
    EXPECT_GE(filled, 4);
    EXPECT_TRUE(platform::gui::testing::SaveWindowPng(
        window.get(), std::string(VX_HISTOGRAM_TEST_OUT) + "/histogram_tiny_values.png"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_LE(in.xMin, 0.9e-8);
        EXPECT_GE(in.xMax, 2.1e-8);
        EXPECT_LT(in.xMax - in.xMin, 1e-7);
        histogram->AutoScale(in);
    }
    in.xMin = 0, in.xMax = 1e-7;
    histogram->ApplySmallestRanges(in);
    EXPECT_EQ(in.xMin, 0);
    EXPECT_EQ(in.xMax, 1e-7);
}

TEST_F(HistogramScale, EmptyRangesOpenAndShortOnesAreCentredOnTheirSmallestSpan) {
    struct Case {
        double x0, x1, y0, y1;
        double ex0, ex1, ey0, ey1;
        bool both;
    } cases[] = {
        {3, 3, 3, 3, 3, 13, -2, 8, true},
        {0, 0.02, 0, 10, -0.015, 0.035, 0, 10, false},  // x resolution 0.01: at least 0.05
        {0, 10, 1, 2, 0, 10, 0.5, 2.5, false},
    };
    for (const Case& c : cases) {
        HistogramInput in;
        in.minXRange = 0.05;
        in.xMin = c.x0, in.xMax = c.x1, in.yMin = c.y0, in.yMax = c.y1;
        EXPECT_EQ(histogram->ApplySmallestRanges(in), c.both);
        EXPECT_NEAR(in.xMin, c.ex0, 1e-12);
        EXPECT_NEAR(in.xMax, c.ex1, 1e-12);
        EXPECT_NEAR(in.yMin, c.ey0, 1e-12);
        EXPECT_NEAR(in.yMax, c.ey1, 1e-12);
    }
}

TEST_F(HistogramScale, ZoomingKeepsTheMiddleAndBeepsOnlyWhenBothAxesClamp) {
    Source s(u"Probe", kTime, kTemperature, {{0, 1}, {1, 2}});
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    for (bool quick : {false, true}) {
        histogram->quickRedraw = quick;
        in.xMin = 0, in.xMax = 10, in.yMin = 0, in.yMax = 100;
        histogram->LayoutInput(in);
        histogram->Zoom(in, 75);
        EXPECT_NEAR(in.xMin, 1.25, 1e-9);
        EXPECT_NEAR(in.xMax, 8.75, 1e-9);
        EXPECT_NEAR(in.yMax - in.yMin, 75, 1e-9);
    }
    histogram->quickRedraw = false;
    // Only x reaches its smallest span (5 x resolution 0.1): no beep, the span stays at 0.5.
    in.xMin = 0, in.xMax = 0.55, in.yMin = 0, in.yMax = 100;
    histogram->LayoutInput(in);
    for (int k = 0; k < 4; ++k) histogram->Zoom(in, 75);
    EXPECT_NEAR(in.xMax - in.xMin, 0.5, 1e-9);
    EXPECT_EQ(histogram->beeps, 0);
    // Both clamp in the same step: one beep, and the steps stop there.
    in.xMin = 0, in.xMax = 0.55, in.yMin = 0, in.yMax = 2.1;
    histogram->LayoutInput(in);
    histogram->Zoom(in, 75);
    EXPECT_EQ(histogram->beeps, 1);
    EXPECT_NEAR(in.yMax - in.yMin, 2, 1e-9);
}

TEST_F(HistogramScale, StackedPanesShareTheHeightAndAxesFollowZero) {
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Open(450, 320));
    histogram->overlayMode = 0;
    Source a(u"A", kTime, kTemperature, {{0, 1}}), b(u"B", kTime, kTemperature, {{0, 2}}),
        c(u"C", kTime, kTemperature, {{0, 3}});
    for (Source* s : {&a, &b, &c}) ASSERT_GE(Add(*s), 0);
    ASSERT_EQ(histogram->paneCount, 3);
    for (int i = 0; i < 3; ++i) {
        const platform::Rect& r = histogram->inputs[i].paneRect;
        EXPECT_EQ(r.bottom - r.top, 96);
        EXPECT_EQ(r.top, 5 + 106 * i);
    }
    // The axes' bands lie beside the plot whatever the ranges; zero inside a range gets its line.
    HistogramInput& in = histogram->inputs[0];
    in.xMin = -5, in.xMax = 5;
    histogram->LayoutInput(in);
    EXPECT_TRUE(in.yAxisOnZero);
    EXPECT_EQ(in.yAxisRect.right, in.plotRect.left);
    EXPECT_EQ(in.xAxisRect.top, in.plotRect.bottom);
    EXPECT_EQ(in.xAxisRect.bottom, in.paneRect.bottom);
    in.xMin = 2, in.xMax = 12;
    histogram->LayoutInput(in);
    EXPECT_FALSE(in.yAxisOnZero);
    EXPECT_EQ(in.yAxisRect.left, in.paneRect.left);
    EXPECT_EQ(in.yAxisRect.right, in.plotRect.left);
}

// Automatic scaling makes room for the shown notes: a note whose box would stick out beyond the right
// edge and the top rescales those axes so that the box, kept at its distance from the anchor, fits.
TEST_F(HistogramScale, AutomaticScalingFitsTheShownNotes) {
    Source s(u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 2.5}, {2, 2.5}, {3, 4.5}});
    ASSERT_EQ(Add(s), 0);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    in.settings.notesShown = true;
    histogram->AutoScale(in);
    const platform::Rect plot = in.plotRect;
    // Anchored near the top right corner, its box 30 pixels right of and above the anchor.
    GraphNote* note =
        histogram->CreateNote(&in.notes, in.xMax - 0.1, in.yMax - 0.2, 0, 0, plot, WString(u"A note"), false);
    ASSERT_NE(note, nullptr);
    note->offset[0] = 30, note->offset[1] = -40;
    const int width = note->box.right - note->box.left, height = note->box.bottom - note->box.top;
    histogram->AutoScale(in);
    const int ax = histogram->XPixel(in, note->anchorX), ay = histogram->YPixel(in, note->anchorY);
    EXPECT_LE(ax + 30 + width, plot.right + 1);
    EXPECT_GE(ay - 40, plot.top - 1);
    EXPECT_GT(ay - 40 + height, plot.top);  // not pushed further than needed: the anchor stays inside
    EXPECT_LT(ax, plot.right);
}

}  // namespace
}  // namespace histogram_test
