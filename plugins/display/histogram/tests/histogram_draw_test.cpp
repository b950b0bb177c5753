// The histogram's painting, looked at as PNGs and checked by pixels: the three bar styles, both grids,
// axes through zero, the legend and the run marker while a run waits.
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/PlacementCheck.h"
#include "histogram_test_support.h"
#include "platform/gui/testing.h"

namespace histogram_test {
namespace {

namespace gui = platform::gui;
using platform::Rect;

constexpr COLORREF kRed = 0x0000C0, kBlue = 0xC00000;

class HistogramDraw : public HistogramFixture {
protected:
    // Two data sets in one pane, bins of width 1 from 0, a plot 310 pixels wide over x [0, 10] (its pane
    // wider by the y band): 31 pixels a bin. Input 0 counts 2 in bin 1 and 1 in bin 3; input 1 counts 1 in bin 1 and 3
    // in bin 5.
    void TwoInputsInOnePane() {
        ASSERT_EQ(Add(a), 0);
        ASSERT_EQ(Add(b), 1);
        ASSERT_EQ(histogram->paneCount, 1);
        for (int i = 0; i < 2; ++i) {
            HistogramInput& in = histogram->inputs[i];
            in.binWidth = 1, in.binOrigin = 0;
            in.settings.autoOrigin = false;
            in.settings.legendShown = false;
            HistogramDisplay::EmptyBins(in);
            Recolour(in, i == 0 ? kRed : kBlue);
        }
        HistogramInput& main = histogram->inputs[0];
        main.xMin = 0, main.xMax = 10, main.yMin = -0.5, main.yMax = 5.5;
        PlotWidth(310);
    }
    // The pane sized so that its plot (beside the y band) is `width` pixels wide.
    void PlotWidth(int width) {
        HistogramInput& main = histogram->inputs[0];
        main.paneRect = {5, 5, 445, 295};
        histogram->LayoutInput(main);
        main.paneRect.right = main.plotRect.left + width;
        histogram->LayoutInput(main);
        ASSERT_EQ(main.plotRect.right - main.plotRect.left, width);
        histogram->ShareRanges(main);
    }
    void Recolour(HistogramInput& in, COLORREF c) {
        histogram->DeletePenSet(in.runPens);
        in.runPens.color = c;
        DisplayBase::CreatePenSet(in.runPens);
    }
    void SetStyle(bool sideBySide, bool stacked, bool overlapped) {
        for (int i = 0; i < 2; ++i) {
            HistogramSettings& s = histogram->inputs[i].settings;
            s.sideBySide = sideBySide, s.stacked = stacked, s.overlapped = overlapped;
        }
    }
    gui::Bitmap Picture(const std::string& name) {
        Paint();
        gui::testing::RunUntilIdle();
        EXPECT_TRUE(gui::testing::SaveWindowPng(window.get(),
                                                std::string(VX_HISTOGRAM_TEST_OUT) + "/histogram_" + name + ".png"));
        return window->GetBackingImage();
    }
    static int CountColour(const gui::Bitmap& b, const Rect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) n += b.GetPixel(x, y) == c;
        return n;
    }
    int X(double v) const { return histogram->XPixel(histogram->inputs[0], v); }
    int Y(double v) const { return histogram->YPixel(histogram->inputs[0], v); }

    Source a{u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 1.5}, {2, 3.5}}};
    Source b{u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 5.5}, {2, 5.5}, {3, 5.5}}};
};

TEST_F(HistogramDraw, SideBySideBarsShareTheBinWidth) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    SetStyle(true, false, false);
    const gui::Bitmap img = Picture("side_by_side");
    const int left = X(1);
    ASSERT_EQ(X(2) - left, 31);
    const int row = Y(0.5);
    // Two bars of 15 pixels: [left, left + 15] and [left + 15, left + 30], each framed in black.
    EXPECT_EQ(img.GetPixel(left + 7, row), kRed);
    EXPECT_EQ(img.GetPixel(left + 22, row), kBlue);
    EXPECT_EQ(img.GetPixel(left, row), 0x000000u);
    EXPECT_EQ(img.GetPixel(left + 15, row), 0x000000u);
    EXPECT_EQ(img.GetPixel(left + 30, row), 0x000000u);
    EXPECT_EQ(CountColour(img, {left + 1, row, left + 14, row}, kRed), 14);
    // The red bar is two counts high, the blue one one count.
    EXPECT_EQ(img.GetPixel(left + 7, Y(1.5)), kRed);
    EXPECT_NE(img.GetPixel(left + 22, Y(1.5)), kBlue);
}

TEST_F(HistogramDraw, StackedBarsStartOnePixelAboveTheBarBelow) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    SetStyle(false, true, false);
    const gui::Bitmap img = Picture("stacked");
    const int mid = X(1) + 15;
    EXPECT_EQ(img.GetPixel(mid, Y(1)), kRed);
    EXPECT_EQ(img.GetPixel(mid, Y(2)), 0x000000u);      // the red bar's top frame
    EXPECT_EQ(img.GetPixel(mid, Y(2) - 1), 0x000000u);  // the blue bar's bottom frame, one pixel above
    EXPECT_EQ(img.GetPixel(mid, Y(2.5)), kBlue);
    EXPECT_EQ(img.GetPixel(mid, Y(3)), 0x000000u);
    EXPECT_NE(img.GetPixel(mid, Y(3) - 2), kBlue);
    // Alone in its bin, the blue bar stands on zero.
    EXPECT_EQ(img.GetPixel(X(5) + 15, Y(1.5)), kBlue);
}

TEST_F(HistogramDraw, OverlappedBarsCoverTheOnesBehind) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    SetStyle(false, false, true);
    const gui::Bitmap img = Picture("overlapped");
    const int mid = X(1) + 15;
    EXPECT_EQ(img.GetPixel(mid, Y(0.5)), kBlue);  // the active input is in front
    EXPECT_EQ(img.GetPixel(mid, Y(1.5)), kRed);
}

TEST_F(HistogramDraw, GridsOfLinesAndOfDots) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    const int edge = X(8);
    const gui::Bitmap lines = Picture("line_grid");
    // Bin edges (and minor lines) in the light pen, major lines in the blue-grey one.
    EXPECT_GT(CountColour(lines, {edge, 10, edge, Y(4.2)}, 0xF0F0F0), 20);
    EXPECT_GT(CountColour(lines, {X(6.2), 5, X(6.8), 295}, 0xF0E54A), 10);
    for (int i = 0; i < 2; ++i) histogram->inputs[i].settings.dottedGrid = true;
    const gui::Bitmap dots = Picture("dotted_grid");
    EXPECT_EQ(CountColour(dots, {edge, 10, edge, Y(4.2)}, 0xF0F0F0), 0);
    EXPECT_GT(CountColour(dots, {X(6), 5, X(9), 295}, 0xC8C8C8), 10);
    EXPECT_GT(CountColour(dots, {X(6), 5, X(9), 295}, 0xF0E54A), 10);
}

TEST_F(HistogramDraw, AxesCrossAtZeroAndTheLegendListsTheDataSets) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    main.xMin = -5, main.xMax = 5;
    main.settings.legendShown = true;
    histogram->LayoutInput(main);
    histogram->ShareRanges(main);
    const gui::Bitmap img = Picture("axes_legend");
    ASSERT_TRUE(main.yAxisOnZero);
    ASSERT_TRUE(main.xAxisOnZero);
    // The zero lines: at x = 0 down to the zero line only; across the plot at y = 0. The axes' bands lie
    // beside the plot: left of it and below it.
    const int zx = X(0), zy = Y(0);
    EXPECT_EQ(img.GetPixel(zx, Y(3)), 0x000000u);
    EXPECT_NE(img.GetPixel(zx, zy + 8), 0x000000u);
    EXPECT_EQ(img.GetPixel(X(-4.2), zy), 0x000000u);
    EXPECT_EQ(main.yAxisRect.right, main.plotRect.left);
    EXPECT_EQ(main.xAxisRect.top, main.plotRect.bottom);
    const Rect legend = main.settings.legendRect;
    ASSERT_NE(legend.left, kNotPlaced);
    EXPECT_EQ(img.GetPixel(legend.left, legend.top + 3), 0x000000u);
    EXPECT_GT(CountColour(img, legend, kRed), 5);
    EXPECT_GT(CountColour(img, legend, kBlue), 5);
    EXPECT_GT(CountColour(img, histogram->inputs[1].legendRow, 0x00FFFF), 20);  // the active row
    EXPECT_EQ(CountColour(img, histogram->inputs[0].legendRow, 0x00FFFF), 0);
    // The x title's marker boxes, the active input's filled.
    const Rect box0 = histogram->inputs[0].markerRect, box1 = histogram->inputs[1].markerRect;
    EXPECT_LT(box0.right, box1.left);
    EXPECT_EQ(CountColour(img, box0, 0x00FFFF), 0);
    EXPECT_GT(CountColour(img, box1, 0x00FFFF), 10);
    EXPECT_GT(CountColour(img, box1, kBlue), 3);
}

// One data set shown twice, or two of one source and run name, read alike in the legend ("Temperature Run 1"
// twice): the later row names its source apart ("Temperature2 Run 1"); another source keeps its name.
TEST_F(HistogramDraw, LegendRowsThatWouldReadAlikeAreNamedApart) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    Source other{u"Other", kTime, kTemperature, {{0, 2.5}}};
    ASSERT_EQ(Add(other), 2);
    HistogramInput& main = histogram->inputs[0];
    for (int i = 0; i < 3; ++i) {
        HistogramSettings& s = histogram->inputs[i].settings;
        s.legendShown = true, s.legendSource = true, s.legendRun = true;
        WString(u"Run 1").CopyTo(histogram->inputs[i].runHeader.name, 64);
    }
    histogram->singlePane = 1;
    const HistogramDisplay::LegendLines lines = histogram->MeasureLegendLines(main);
    std::vector<std::u16string> texts;
    for (const WString& t : lines.texts) texts.emplace_back(t.View());
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Probe Run 1 ", u"Probe2 Run 1 ", u"Other Run 1 "}));
    Picture("legend_named_apart");
}

TEST_F(HistogramDraw, LiveBarsLookAsTheyDoAfterAFullRepaint) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    main.yMin = -10, main.yMax = 120;
    histogram->LayoutInput(main);
    histogram->ShareRanges(main);
    for (bool stacked : {true, false}) {
        SetStyle(!stacked, stacked, false);
        for (int i = 0; i < 2; ++i) {
            HistogramDisplay::EmptyBins(histogram->inputs[i]);
            histogram->inputs[i].settings.followData = false;
        }
        Picture("live_start");
        histogram->SetRunState(1);
        // Counts that climb by less than a pixel for most samples, in both inputs of the pane.
        for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(Receive(0, 0.5 + (k % 7) * 0.6, k), 0);
            ASSERT_EQ(Receive(1, 0.5 + (k % 5) * 0.9, k), 0);
        }
        histogram->SetRunState(0);
        gui::testing::RunUntilIdle();
        const gui::Bitmap live = window->GetBackingImage();
        // The stored samples are those of the fixture: keep the live counts for the repaint.
        for (int i = 0; i < 2; ++i) histogram->inputs[i].sampleCount = 0;
        const gui::Bitmap repainted = Picture(stacked ? "live_stacked" : "live_side_by_side");
        // Live bars lie over the axes drawn before them, repainted ones under: compared above the x axis band
        // and right of the y axis band and its numbers.
        const Rect plot = main.plotRect;
        int yAxisEnd = main.yAxisRect.right;
        for (int k = 0; k < main.yLabelCount; ++k) yAxisEnd = std::max(yAxisEnd, main.yLabels[k].right);
        int differ = 0;
        for (int y = plot.top; y < main.xAxisRect.top; ++y)
            for (int x = yAxisEnd + 1; x <= plot.right; ++x) differ += live.GetPixel(x, y) != repainted.GetPixel(x, y);
        EXPECT_EQ(differ, 0) << stacked;
    }
}

TEST_F(HistogramDraw, PrintedThroughRenderInsideTheItemAndTheWindowKeepsItsLayout) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    Paint();
    const Rect shown = histogram->displayRect, plot = histogram->inputs[0].plotRect;
    const display_test::PrintedDisplay printed = display_test::PrintDisplay(*histogram, {0, 0, 450, 300});
    EXPECT_GT(printed.InkInside(kRed), 100);
    EXPECT_GT(printed.InkInside(kBlue), 100);
    EXPECT_EQ(printed.InkOutside(), 0);
    EXPECT_EQ(histogram->displayRect, shown);
    EXPECT_EQ(histogram->inputs[0].plotRect.top, plot.top);
    EXPECT_FALSE(histogram->rendering);
}

TEST_F(HistogramDraw, TheWaitingMarkerMovesWithoutLeavingATrace) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    const gui::Bitmap before = Picture("waiting_before");
    histogram->SetRunState(2);
    ASSERT_EQ(Receive(0, 7.5, 3), 0);
    gui::testing::RunUntilIdle();
    const gui::Bitmap marked = window->GetBackingImage();
    const Rect around{X(7.5) - 10, Y(0) - 10, X(7.5) + 10, Y(0) + 10};
    EXPECT_GT(CountColour(marked, around, kRed), 3);
    ASSERT_EQ(Receive(0, 9.2, 4), 0);
    gui::testing::RunUntilIdle();
    const gui::Bitmap moved = window->GetBackingImage();
    EXPECT_TRUE(
        gui::testing::SaveWindowPng(window.get(), std::string(VX_HISTOGRAM_TEST_OUT) + "/histogram_waiting.png"));
    for (int y = around.top; y <= around.bottom; ++y)
        for (int x = around.left; x <= around.right; ++x)
            ASSERT_EQ(moved.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
    EXPECT_FALSE(histogram->inputs[0].hasBins && histogram->inputs[0].binCounts[7] > 0);
}

// A bin that the start of the x axis cuts shows the part of its bar inside the plot.
TEST_F(HistogramDraw, ABarCutByTheAxisStartShowsItsVisiblePart) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    main.xMin = 1.5, main.xMax = 11.5;
    histogram->LayoutInput(main);
    histogram->ShareRanges(main);
    const gui::Bitmap img = Picture("cut_bar");
    // Bin [1, 2): red below (2 counts), blue stacked above (1 count), from the plot's left edge to x = 2.
    ASSERT_EQ(X(2) - main.plotRect.left, 15);
    EXPECT_EQ(img.GetPixel(X(2) - 4, Y(1)), kRed);
    EXPECT_EQ(img.GetPixel(X(2) - 4, Y(2.5)), kBlue);
    EXPECT_NE(img.GetPixel(X(2) + 5, Y(1)), kRed);
}

// Zoomed in, a bar taller than the count axis is cut at the top and one lower than the axis' start is
// hidden below: each gets the graphs' edge mark at that edge over its middle (the triangle's base in black).
TEST_F(HistogramDraw, BarsBeyondTheCountAxisAreMarkedAtThatEdge) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    SetStyle(false, false, true);
    struct Case {
        double yMin, yMax;
        int mark[3];  // bins 1, 3 and 5: 1 at the top, -1 at the bottom, 0 none
    };
    const Case cases[] = {
        {-0.5, 5.5, {0, 0, 0}},   // every bar whole
        {-0.5, 1.5, {1, 0, 1}},   // red's 2 in bin 1 and blue's 3 in bin 5 cut
        {1.5, 5.5, {-1, -1, 0}},  // blue's 1 in bin 1 and red's 1 in bin 3 below the start
    };
    HistogramInput& main = histogram->inputs[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yMax - c.yMin);
        main.yMin = c.yMin, main.yMax = c.yMax;
        histogram->LayoutInput(main);
        histogram->ShareRanges(main);
        const gui::Bitmap img =
            Picture("beyond_" + std::to_string(int(c.yMin * 10)) + "_" + std::to_string(int(c.yMax * 10)));
        const Rect& plot = main.plotRect;
        for (int k = 0; k < 3; ++k) {
            const int middle = X(1 + 2 * k) + 15;
            SCOPED_TRACE(k);
            EXPECT_EQ(img.GetPixel(middle, plot.top + 8) == 0, c.mark[k] == 1);
            EXPECT_EQ(img.GetPixel(middle, plot.bottom - 8) == 0, c.mark[k] == -1);
        }
    }
}

// Zoomed in sideways, a bar that the plot's left or right edge cuts is marked at that side, level with what
// shows of it (the triangle's base in black inside the bar); an empty bin gets no mark. A bin wholly outside
// the x range draws no bar: at 155 pixels a bin, bin 1 once stood at the plot's left edge over bin 2.
TEST_F(HistogramDraw, BarsCutAtTheSidesAreMarkedAndBinsOutsideDrawNothing) {
    ASSERT_EQ(Add(a), 0);  // 2 in bin 1, 1 in bin 3
    HistogramInput& in = histogram->inputs[0];
    in.binWidth = 1, in.binOrigin = 0;
    in.settings.autoOrigin = false;
    in.settings.legendShown = false;
    HistogramDisplay::EmptyBins(in);
    Recolour(in, kRed);
    in.xMin = 0, in.xMax = 10, in.yMin = -0.5, in.yMax = 5.5;
    ASSERT_NO_FATAL_FAILURE(PlotWidth(310));
    const struct {
        double xMin, xMax;
        bool left, right;  // marked: the bar of bin 1 (2 counts) at the left, of bin 3 (1 count) at the right
    } cases[] = {
        {0, 10, false, false},     // every bar whole
        {1.5, 3.5, true, true},    // bin 1 cut on the left, bin 3 on the right
        {0.5, 3.5, false, true},   // the bin cut on the left is empty
        {2.2, 4.2, false, false},  // bin 1 wholly left of the range, bin 3 whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xMin) + " to " + std::to_string(c.xMax));
        in.xMin = c.xMin, in.xMax = c.xMax;
        histogram->LayoutInput(in);
        histogram->ShareRanges(in);
        const gui::Bitmap img = Picture("side_cut_" + std::to_string(int(c.xMin * 10)));
        const Rect& plot = in.plotRect;
        // Black inside the bar's rows (below its frame, above the zero line) on the triangle's base column.
        auto black = [&](int x, double count) {
            int n = 0;
            for (int y = Y(count) + 3; y <= Y(0) - 3; ++y) n += img.GetPixel(x, y) == 0;
            return n;
        };
        EXPECT_EQ(black(plot.left + 8, 2) >= 5, c.left) << black(plot.left + 8, 2);
        EXPECT_EQ(black(plot.right - 8, 1) >= 5, c.right) << black(plot.right - 8, 1);
        if (c.xMin > 2) {
            EXPECT_EQ(CountColour(img, {plot.left + 1, Y(2), X(3) - 2, Y(0) - 2}, kRed), 0);
        }
    }
}

// Over a range of nanocoulombs or of 1e11 the x numbers are the graphs' short scientific ones: each tick
// reads differently (they all read "0.00000000" before) and none is longer than eight digits.
TEST_F(HistogramDraw, TinyAndHugeTickNumbersAreShortAndTellTicksApart) {
    const display_test::Axis charge{u"Charge", u"C", 1e-12};
    Source tiny{u"Probe", kTime, charge, {{0, 1e-8}, {1, 1.2e-8}, {2, 2.6e-8}, {3, 3.3e-8}}};
    ASSERT_EQ(Add(tiny), 0);
    HistogramInput& in = histogram->inputs[0];
    in.settings.autoOrigin = false;
    in.settings.legendShown = false;
    const struct { double xMax, binWidth; } cases[] = {{5e-8, 5e-9}, {5e11, 5e10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xMax);
        in.binWidth = c.binWidth, in.binOrigin = 0;
        HistogramDisplay::EmptyBins(in);
        in.xMin = 0, in.xMax = c.xMax, in.yMin = -0.5, in.yMax = 3.5;
        ASSERT_NO_FATAL_FAILURE(PlotWidth(310));
        const gui::Bitmap img = Picture("tick_numbers_" + std::to_string(int(std::log10(c.xMax))));
        ASSERT_GE(in.xLabelCount, 3);
        histogram->LockDC();
        histogram->ApplyAppearance(15);
        const int eightDigits = histogram->GetTextWidth(WString(u"00000000"));
        histogram->UnlockDC();
        std::vector<uint64_t> prints;
        for (int k = 0; k < in.xLabelCount; ++k) {
            const Rect& box = in.xLabels[k];
            EXPECT_LT(box.right - box.left, eightDigits) << k;
            const uint64_t print = gui::testing::PicturePrint(img, {box.left, box.top, box.right - 1, box.bottom - 1});
            EXPECT_EQ(std::count(prints.begin(), prints.end(), print), 0) << k;
            prints.push_back(print);
        }
    }
}

// Y tick labels written horizontally or turned by 90 degrees, each centred on its tick.
TEST_F(HistogramDraw, YLabelsAreHorizontalOrTurned) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    Rect labels[2];
    for (const bool horizontal : {true, false}) {
        for (int i = 0; i < 2; ++i) histogram->inputs[i].settings.horizontalYLabels = horizontal;
        histogram->Recompute(main);  // the y band's width follows the labels' direction
        histogram->ShareRanges(main);
        const gui::Bitmap img = Picture(horizontal ? "y_labels_horizontal" : "y_labels_turned");
        ASSERT_GT(main.yLabelCount, 2) << horizontal;
        const Rect label = main.yLabels[1];
        labels[horizontal ? 0 : 1] = label;
        EXPECT_GT(CountColour(img, label, 0x000000), 3) << horizontal;  // ink inside the stored rectangle
        EXPECT_GE(label.left, main.yAxisRect.left) << horizontal;       // inside the band
    }
    // The same text: the turned rectangle is the horizontal one turned.
    EXPECT_NEAR(labels[1].right - labels[1].left, labels[0].bottom - labels[0].top, 1);
    EXPECT_NEAR(labels[1].bottom - labels[1].top, labels[0].right - labels[0].left, 1);

    // Ticks on the plot's top and bottom edges: their labels stay in the pane rather than being cut, beside
    // the plot, none on another.
    main.yMin = 0, main.yMax = 5;
    for (const bool horizontal : {true, false}) {
        for (int i = 0; i < 2; ++i) histogram->inputs[i].settings.horizontalYLabels = horizontal;
        histogram->Recompute(main);
        histogram->ShareRanges(main);
        Picture(horizontal ? "y_labels_at_the_edges" : "y_labels_turned_at_the_edges");
        ASSERT_GT(main.yLabelCount, 2) << horizontal;
        for (int k = 0; k < main.yLabelCount; ++k) {
            const Rect& label = main.yLabels[k];
            EXPECT_TRUE(label.top >= main.paneRect.top && label.bottom <= main.paneRect.bottom &&
                        label.right <= main.plotRect.left)
                << horizontal << " label " << k << ": " << label.top << ".." << label.bottom;
            if (k > 0) {
                EXPECT_LT(label.bottom, main.yLabels[k - 1].top) << horizontal << " label " << k;
            }
        }
    }
}

// The measuring tool: a dotted crosshair through the first point with its brackets, the two differences to
// the second point and their readout; the rubber band while it is dragged.
TEST_F(HistogramDraw, TheMeasuringToolAndTheRubberBand) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& in = histogram->inputs[0];
    histogram->MakeActive(in);
    const platform::Point p1{X(2.5), Y(1.3)}, p2{X(6.5), Y(3.3)};
    histogram->ToolOn(in, p1.x, p1.y);
    histogram->SetSecondPoint(in, p2.x, p2.y);
    const gui::Bitmap tool = Picture("measuring_tool");
    int dark = 0;  // the crosshair's dots along the first point's row, away from the bars
    for (int x = X(7.5); x < X(9.5); ++x) dark += tool.GetPixel(x, p1.y) == 0x000000u;
    EXPECT_GT(dark, 5);
    EXPECT_LT(dark, X(9.5) - X(7.5));                         // dotted, not solid
    EXPECT_EQ(tool.GetPixel(p1.x + 6, p1.y + 6), 0x000000u);  // a bracket's corner
    int readout = 0;  // the differences' text above the second point, where no bar reaches
    for (int y = p2.y - 6 - 16; y < p2.y - 6; ++y)
        for (int x = in.plotRect.left; x <= in.plotRect.right; ++x) readout += tool.GetPixel(x, y) == 0x000000u;
    EXPECT_GT(readout, 60);

    histogram->ToolOff(in);
    histogram->zoomBoxMode = true;
    const int bx = X(6), by = Y(4.5);
    histogram->MouseButton(1, 1, 0, bx, by);
    ASSERT_EQ(histogram->dragMode, 9);
    histogram->MouseMove(0, X(8), Y(2));
    const gui::Bitmap band = Picture("rubber_band");
    int edge = 0;
    for (int x = bx; x <= X(8); ++x) edge += band.GetPixel(x, by) == 0x000000u;
    EXPECT_GT(edge, (X(8) - bx) / 4);
    histogram->MouseButton(1, 0, 0, X(8), Y(2));
    EXPECT_FALSE(histogram->zoomBoxMode);
    EXPECT_NEAR(in.xMin, 6, 0.1);
    EXPECT_NEAR(in.xMax, 8, 0.1);
}

// The appearance as a printer or a right-to-left desktop gives it: the program's fonts, another scale and
// direction.
class PrintedAppearance final : public IZarvoAppearanceServices {
public:
    PrintedAppearance(double scale, int16_t rightToLeft) : scale_(scale), rightToLeft_(rightToLeft) {}
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    platform::com::HRESULT GetFont(uint32_t t, gui::Font* f) override { return Shown().GetFont(t, f); }
    platform::com::HRESULT GetFontHeight(uint32_t t, int16_t* h) override { return Shown().GetFontHeight(t, h); }
    platform::com::HRESULT GetFontAscent(uint32_t t, int16_t* a) override { return Shown().GetFontAscent(t, a); }
    platform::com::HRESULT GetFontDescent(uint32_t t, int16_t* d) override { return Shown().GetFontDescent(t, d); }
    platform::com::HRESULT GetFontFaceName(uint32_t t, char16_t* n) override { return Shown().GetFontFaceName(t, n); }
    platform::com::HRESULT GetScale(double* s) override {
        *s = scale_;
        return 0;
    }
    platform::com::HRESULT GetRightToLeft(int16_t* r) override {
        *r = rightToLeft_;
        return 0;
    }

private:
    static IZarvoAppearanceServices& Shown() { return GetAppearanceManager(); }
    double scale_;
    int16_t rightToLeft_;
};

// The legend's distances follow the print scale; right to left, its marker column is at the right edge.
TEST_F(HistogramDraw, TheLegendFollowsTheScaleAndTheDirection) {
    ASSERT_EQ(Add(a), 0);
    histogram->inputs[0].settings.legendShown = true;
    Paint();
    const Rect plain = histogram->inputs[0].settings.legendRect;
    for (const auto& [scale, rtl] : {std::pair{2.0, int16_t(0)}, std::pair{1.0, int16_t(1)}}) {
        PrintedAppearance appearance(scale, rtl);
        services.display = nullptr;
        histogram.reset();
        histogram = std::make_unique<TestHistogram>();
        Rect area{0, 0, 450, 300};
        ASSERT_EQ(histogram->Initialize(&services, &appearance, &area, window.get(), nullptr, 0), 0);
        services.display = histogram.get();
        a.handle.inputId = -1;
        ASSERT_EQ(Add(a), 0);
        HistogramInput& in = histogram->inputs[0];
        in.settings.legendShown = true;
        const gui::Bitmap img = Picture(rtl ? "legend_right_to_left" : "legend_scaled");
        const Rect legend = in.settings.legendRect;
        if (!rtl) {
            EXPECT_EQ(legend.right - legend.left, plain.right - plain.left + 39);  // (24 + 3 + 12) more
            EXPECT_EQ(legend.bottom - legend.top, plain.bottom - plain.top + 2);
        } else {
            const COLORREF colour = in.runPens.color;
            EXPECT_GT(CountColour(img, {legend.right - 20, legend.top, legend.right - 4, legend.bottom}, colour), 5);
            EXPECT_EQ(CountColour(img, {legend.left + 2, legend.top, legend.left + 8, legend.bottom}, colour), 0);
        }
        services.display = nullptr;
        histogram.reset();
    }
}

// The y axis's band lies left of the plot: the title turned at its outer edge, the numbers between it and
// the plot's edge, clear of the bars.
TEST_F(HistogramDraw, TheYTitleSitsLeftOfTheNumbersClearOfTheBars) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal numbers" : "turned numbers");
        for (int i = 0; i < 2; ++i) {
            HistogramSettings& s = histogram->inputs[i].settings;
            s.horizontalYLabels = horizontal;
            s.yName = s.yUnit = true;
        }
        main.xMin = 0.2, main.xMax = 10.2;
        histogram->Recompute(main);
        histogram->ShareRanges(main);
        const gui::Bitmap img = Picture(horizontal ? "y_title_left_of_numbers" : "y_title_left_of_turned_numbers");
        const Rect title = main.yTitleRect;
        EXPECT_GT(CountColour(img, title, 0x000000), 10);  // written where it is stored
        EXPECT_GE(title.left, main.yAxisRect.left);        // inside the band
        EXPECT_LT(title.right, main.plotRect.left);        // left of the plot and its first bar
        EXPECT_EQ(CountColour(img, title, kRed) + CountColour(img, title, kBlue), 0);
        ASSERT_GT(main.yLabelCount, 1);
        for (int k = 0; k < main.yLabelCount; ++k) EXPECT_LE(title.right, main.yLabels[k].left) << k;
    }
}

// A legend the user has not moved takes the first corner (its usual one first) where it covers no bar, and
// keeps its place while that stays free; with bars under every corner it takes a column beside the plot.
// Moved by the user, it stays where it was put.
TEST_F(HistogramDraw, TheLegendTakesACornerFreeOfBars) {
    ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
    HistogramInput& main = histogram->inputs[0];
    main.settings.legendShown = true;
    auto count = [&](std::initializer_list<double> counts) {
        for (HistogramInput& in : {std::ref(histogram->inputs[0]), std::ref(histogram->inputs[1])}) {
            HistogramDisplay::EmptyBins(in);
            in.hasBins = true, in.lastBin = 9;
        }
        int bin = 0;
        for (double c : counts) main.binCounts[bin++] = c;
    };
    count({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Picture("legend_no_bars");
    const Rect usual = main.settings.legendRect;
    ASSERT_NE(usual.left, kNotPlaced);
    const Rect& plot = main.plotRect;
    enum Place { kUsual, kTopLeft, kBeside };
    struct Case {
        const char* name;
        std::initializer_list<double> counts;
        Place place;
    };
    const Case cases[] = {{"low bars", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kUsual},
                          {"tall bars on the right", {1, 1, 1, 1, 1, 5, 5, 5, 5, 5}, kTopLeft},
                          {"low bars again: it stays put", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kTopLeft},
                          {"tall bars everywhere", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, kBeside}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        count(c.counts);
        const gui::Bitmap img = Picture(std::string("legend_") + std::to_string(int(&c - cases)));
        const Rect legend = main.settings.legendRect;
        EXPECT_EQ(legend.Width(), usual.Width());
        EXPECT_EQ(legend.Height(), usual.Height());
        if (c.place == kBeside) {
            EXPECT_GT(legend.left, plot.right);
            EXPECT_LE(legend.right, main.paneRect.right);
        } else {
            EXPECT_TRUE(legend.left >= plot.left && legend.right <= plot.right && legend.top >= plot.top &&
                        legend.bottom <= plot.bottom);
        }
        if (c.place == kUsual) {
            EXPECT_EQ(legend, usual);
        } else if (c.place == kTopLeft) {
            EXPECT_LT(legend.right, (plot.left + plot.right) / 2);
            EXPECT_LE(legend.top, usual.top);
        }
        // No bar under it: the only red inside is its row's marker.
        EXPECT_EQ(CountColour(img, legend, kRed), CountColour(img, main.legendRow, kRed));
    }
    // Put by the user at the usual place's fractions nudged: it stays there over the bars.
    main.settings.legendRight = 0.95;
    count({1, 1, 1, 1, 1, 5, 5, 5, 5, 5});
    Picture("legend_moved");
    EXPECT_GT(main.settings.legendRect.left, (plot.left + plot.right) / 2);
}

// A live bar that grows under the legend (with the count axis fixed, or following the counts) sends it
// elsewhere at the next paint of what the window was asked to paint again, as the host paints it.
TEST_F(HistogramDraw, ALiveBarGrowingUnderTheLegendMovesIt) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "axis follows" : "axis fixed");
        if (follow) {
            ASSERT_NO_FATAL_FAILURE(TearDown());
            ASSERT_NO_FATAL_FAILURE(Open(450, 300));
        }
        ASSERT_NO_FATAL_FAILURE(TwoInputsInOnePane());
        HistogramInput& main = histogram->inputs[0];
        main.settings.legendShown = true;
        main.settings.legendRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        for (int i = 0; i < 2; ++i) histogram->inputs[i].settings.followData = follow;
        Picture(follow ? "legend_live_follow_start" : "legend_live_start");
        const Rect usual = main.settings.legendRect;
        ASSERT_TRUE(usual.left < X(8.5) && X(8.5) < usual.right);  // over the bar that grows
        window->ValidateRect(nullptr);
        histogram->SetRunState(1);
        auto paintWhatWasAsked = [&] {
            Rect pending;
            for (int round = 0; round < 4 && window->GetUpdateRect(&pending); ++round) {
                window->ValidateRect(nullptr);
                Rect area{pending.left, pending.top, pending.right - 1, pending.bottom - 1};
                histogram->Draw(&area);
            }
        };
        for (int k = 0; k < 40; ++k) {
            ASSERT_EQ(Receive(0, 8.5, 100 + k), 0);
            paintWhatWasAsked();
            Rect bar;
            ASSERT_TRUE(histogram->BarRect(main, 8, bar));
            const Rect& legend = main.settings.legendRect;
            const Rect& plot = main.plotRect;
            const bool meets = std::max(bar.top, plot.top) <= legend.bottom && legend.top <= bar.bottom &&
                               bar.left <= legend.right && legend.left <= bar.right;
            ASSERT_FALSE(meets) << "count " << k + 1 << ": legend " << legend.left << "," << legend.top << ","
                                << legend.right << "," << legend.bottom << " bar top " << bar.top;
        }
        histogram->SetRunState(0);
        gui::testing::RunUntilIdle();
        const gui::Bitmap img = window->GetBackingImage();
        EXPECT_TRUE(gui::testing::SaveWindowPng(
            window.get(),
            std::string(VX_HISTOGRAM_TEST_OUT) + "/histogram_legend_live_" + (follow ? "follow" : "fixed") + ".png"));
        // No bar under it as the window shows it: the only red inside is its row's marker.
        EXPECT_EQ(CountColour(img, main.settings.legendRect, kRed), CountColour(img, main.legendRow, kRed));
    }
}

// Numbers, titles and the legend read back from the paint keep off the bars and off each other at three
// window shapes, on screen (against the bars' own rectangles) and on paper (against what the page drew).
// Every title is written whole inside its pane.
TEST_F(HistogramDraw, NumbersTitlesAndTheLegendKeepOffTheBarsOnScreenAndOnPaper) {
    std::vector<std::pair<double, double>> first, second;
    for (int i = 0; i < 300; ++i) {
        const double bell = ((i * 37 % 101) + (i * 53 % 97) + (i * 71 % 89) - 141) / 141.0;
        first.push_back({i * 0.5, 22 + 1.5 * bell});
        second.push_back({i * 0.5, 23 + 1.2 * bell});
    }
    const Rect shapes[] = {{0, 0, 450, 300}, {0, 0, 260, 430}, {0, 0, 1020, 310}};
    for (const Rect& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.Width()) + " x " + std::to_string(shape.Height()));
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(Open(shape.Width(), shape.Height()));
        Source one(u"Probe", kTime, kTemperature, first), two(u"Probe", kTime, kTemperature, second);
        ASSERT_EQ(Add(one), 0);
        ASSERT_EQ(Add(two), 1);
        HistogramInput& main = histogram->inputs[0];
        ASSERT_TRUE(main.isPaneMain);
        for (int i = 0; i < 2; ++i) histogram->inputs[i].settings.yName = true;
        histogram->Recompute(main);
        for (const bool paper : {false, true}) {
            SCOPED_TRACE(paper ? "on paper" : "on screen");
            display_test::DrawnLayout drawn;
            Rect item = shape;  // where the titles must stay whole
            if (paper) {
                const display_test::PrintedDisplay printed = display_test::PrintDisplay(*histogram, shape);
                item = printed.target;
                ASSERT_FALSE(printed.page.IsNull());
                EXPECT_TRUE(gui::testing::SaveBitmapPng(printed.page, std::string(VX_HISTOGRAM_TEST_OUT) +
                                                                          "/histogram_placed_printed_" +
                                                                          std::to_string(shape.Width()) + ".png"));
                // The page's record of its bars (the ground keeps it until the next paint).
                drawn.meetsData = [&](const Rect& r) { return main.ground.Meets(r, 0); };
            } else {
                Picture("placed_" + std::to_string(shape.Width()));
                for (int i = 0; i < 2; ++i) {
                    const HistogramInput& in = histogram->inputs[i];
                    for (int b = 0; b <= in.lastBin; ++b) {
                        Rect bar;
                        if (!histogram->BarRect(in, b, bar)) continue;
                        const Rect& p = in.plotRect;
                        const Rect shown{std::max(bar.left, p.left), std::max(bar.top, p.top),
                                         std::min(bar.right, p.right) + 1, std::min(bar.bottom, p.bottom) + 1};
                        if (shown.right > shown.left && shown.bottom > shown.top) drawn.data.push_back(shown);
                    }
                }
                ASSERT_GT(drawn.data.size(), 5u);
            }
            for (const Rect& box : main.ground.Texts()) drawn.AddText("text", box);
            EXPECT_GT(drawn.texts.size(), 6u);  // numbers on both axes, two titles, the legend
            for (const std::string& fault : display_test::PlacementFaults(drawn)) ADD_FAILURE() << fault;
            for (const Rect& title : {main.xTitleRect, main.yTitleRect})
                EXPECT_TRUE(title.left >= item.left && title.right <= item.right && title.top >= item.top &&
                            title.bottom <= item.bottom)
                    << title.left << "," << title.top << "," << title.right << "," << title.bottom;
        }
    }
}

}  // namespace
}  // namespace histogram_test
