// The frame around the data, drawn into the offscreen window: grid, axes, labels and titles. Each case
// leaves a picture in the build tree to be looked at, and checks the pixels that show its point.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "plotcast_test_support.h"

namespace plotcast_test {
namespace {

constexpr COLORREF kMajor = 0xF0E64A;
constexpr COLORREF kBlack = 0x000000;

class XyAxes : public GraphFixture {
protected:
    platform::gui::Bitmap Paint(const std::string& name) {
        platform::Rect all{0, 0, 550, 300};
        graph->Draw(&all);
        platform::gui::testing::RunUntilIdle();
        EXPECT_TRUE(platform::gui::testing::SaveWindowPng(window.get(),
                                                          std::string(VX_PLOTCAST_TEST_OUT) + "/xy_" + name + ".png"));
        return window->GetBackingImage();
    }
    // Pixels of one colour in a column (or row) of the plot.
    static int InColumn(const platform::gui::Bitmap& b, int x, int top, int bottom, COLORREF c) {
        int n = 0;
        for (int y = top; y <= bottom; ++y) n += b.GetPixel(x, y) == c;
        return n;
    }
    // The pixel of the first major X tick that is not zero.
    int MajorColumn(const PlotInput& in) {
        for (int t = 0; t <= in.xAxis.tickCount; ++t) {
            const double v = in.xAxis.firstTick + t * in.xAxis.tickStep;
            const int px = graph->XToPixel(v, in);
            if (v != 0 && px > in.plotArea.left + 2 && px < in.plotArea.right - 2) return px;
        }
        return -1;
    }
    int MajorRow(const PlotInput& in) {
        for (int t = 0; t <= in.yAxis.tickCount; ++t) {
            const double v = in.yAxis.firstTick + t * in.yAxis.tickStep;
            const int py = graph->YToPixel(v, in);
            if (v != 0 && py > in.plotArea.top + 2 && py < in.plotArea.bottom - 2) return py;
        }
        return -1;
    }
};

TEST_F(XyAxes, GridAsLinesCrossesOrNone) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{1, 1}, {9, 9}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    const int height = in.plotArea.bottom - in.plotArea.top;

    auto lines = Paint("grid_lines");
    const int px = MajorColumn(in), py = MajorRow(in);
    ASSERT_GT(px, 0);
    ASSERT_GT(py, 0);
    EXPECT_GT(InColumn(lines, px, in.plotArea.top + 1, in.plotArea.bottom - 1, kMajor), height / 2);
    // With the minor grid on, no light frame: the plot's left column is not the minor colour throughout.
    EXPECT_LT(InColumn(lines, in.plotArea.left, in.plotArea.top + 1, in.plotArea.bottom - 1, 0xF0F0F0), height / 2);

    in.options.gridCrosses = 1;
    auto crosses = Paint("grid_crosses");
    EXPECT_EQ(crosses.GetPixel(px, py), kMajor);
    EXPECT_EQ(crosses.GetPixel(px + 3, py), kMajor);
    EXPECT_NE(crosses.GetPixel(px + 4, py), kMajor);  // a line ends before its last point
    EXPECT_LT(InColumn(crosses, px, in.plotArea.top + 1, in.plotArea.bottom - 1, kMajor), height / 4);

    in.options.grid = 0;
    auto none = Paint("grid_none");
    EXPECT_EQ(InColumn(none, px, in.plotArea.top + 1, in.plotArea.bottom - 1, kMajor), 0);
    EXPECT_EQ(none.GetPixel(in.plotArea.left + 1, in.plotArea.top), kBlack);  // plot top edge
}

TEST_F(XyAxes, AxesAtTheEdgesAndThroughTheOrigin) {
    Source s(u"A", {u"Position", u"m"}, kTemperature, {{-2, -3}, {8, 6}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    auto edges = Paint("axes_edges");
    // The zero lines run through the plot in black.
    const int zx = graph->XToPixel(0, in), zy = graph->YToPixel(0, in);
    EXPECT_GT(InColumn(edges, zx, in.plotArea.top + 1, in.plotArea.bottom - 1, kBlack),
              (in.plotArea.bottom - in.plotArea.top) / 2);
    EXPECT_EQ(edges.GetPixel(in.plotArea.left + 3, zy), kBlack);

    graph->SetArrangement(0, 0, 1, 2, 0);
    auto origin = Paint("axes_origin");
    EXPECT_EQ(in.yAxis.axisRect.right, graph->XToPixel(0, in));
    EXPECT_EQ(in.xAxis.axisRect.top, graph->YToPixel(0, in));
    const int x0 = graph->XToPixel(0, in);
    EXPECT_GT(InColumn(origin, x0, in.plotArea.top + 1, in.plotArea.bottom - 1, kBlack),
              (in.plotArea.bottom - in.plotArea.top) / 2);
    // The zero label is hidden where the axes cross.
    for (const TickLabel& l : in.xAxis.labels) {
        if (l.text[0] == u'0' && l.text[1] == 0) {
            EXPECT_EQ(l.left, -1);
        }
    }
}

TEST_F(XyAxes, TimeAxisInCompoundUnitsAndRotatedYLabels) {
    Source s(u"A", kTime, kTemperature, {{0, -100}, {7200, 100}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.options.timeUnit = 6;
    in.options.yLabelsHorizontal = 0;
    graph->RecomputeAxes(in);
    Paint("time_rotated");
    int timeLabels = 0;
    for (const TickLabel& l : in.xAxis.labels)
        if (l.left >= 0) timeLabels += std::u16string_view(l.text).find(u':') != std::u16string_view::npos;
    EXPECT_GT(timeLabels, 1);
    // The labels drawn stand apart, whatever the span: minutes, hours, days.
    for (double span : {7200.0, 90.0, 200000.0, 40.0 * 86400}) {
        SCOPED_TRACE(span);
        in.xAxis.min = 0, in.xAxis.max = span, in.xAxis.span = span;
        for (TickLabel& l : in.xAxis.labels) l.left = -1;
        platform::Rect all{0, 0, 550, 300};
        graph->SetRect(&all);  // ticks chosen with the labels measured, as the host's calls do
        Paint(span == 7200.0 ? "time_rotated" : "time_span");
        int shown = 0, lastRight = INT32_MIN;
        for (int t = 0; t <= in.xAxis.tickCount && t < kTickLabels; ++t) {
            const TickLabel& l = in.xAxis.labels[t];
            if (l.left < 0) continue;
            EXPECT_GT(l.left, lastRight) << std::string(l.text, l.text + std::char_traits<char16_t>::length(l.text));
            lastRight = l.right;
            ++shown;
        }
        EXPECT_GE(shown, 3);
    }
    int rotated = 0;
    for (const TickLabel& l : in.yAxis.labels)
        if (l.left >= 0 && std::u16string_view(l.text).size() >= 3) {
            EXPECT_GT(l.bottom - l.top, l.right - l.left) << std::string(l.text, l.text + 1);
            ++rotated;
        }
    EXPECT_GT(rotated, 0);
    // The X title names the unit, not the seconds.
    EXPECT_NE(in.xAxis.titleRect.left, in.xAxis.titleRect.right);
}

TEST_F(XyAxes, TwoAxesInEachLayoutMode) {
    Source t(u"A", kTime, kTemperature, {{0, 0}, {10, 10}}), p(u"B", kTime, kPressure, {{0, 100}, {10, 300}});
    ASSERT_EQ(Add(t), 0);
    ASSERT_EQ(Add(p), 1);
    const PlotInput& a = graph->inputs[0];
    const PlotInput& b = graph->inputs[1];

    Paint("two_axes_mode0");
    EXPECT_NE(a.plotArea.top, b.plotArea.top);  // one panel per axis, stacked
    EXPECT_EQ(graph->plotCount, 2);

    graph->SetArrangement(0, 1, 1, 2, 1);
    auto one = Paint("two_axes_mode1");
    EXPECT_EQ(a.plotArea, b.plotArea);
    EXPECT_EQ(graph->plotCount, 1);
    const PlotInput& first = graph->inputs[graph->layout.members[0][0][0]];
    const PlotInput& second = graph->inputs[graph->layout.members[0][1][0]];
    EXPECT_EQ(first.yAxis.axisRect.right, first.plotArea.left);
    EXPECT_LE(second.yAxis.axisRect.right + 12, first.yAxis.axisRect.left);  // side by side, left of the plot
    // Each axis's ticks and labels in its input's colour.
    for (const PlotInput* in : {&first, &second}) {
        const platform::Rect& r = in->yAxis.axisRect;
        int coloured = 0;
        for (int x = r.left; x <= r.right; ++x) coloured += InColumn(one, x, r.top, r.bottom, in->runPens.color);
        EXPECT_GT(coloured, 20) << in->index;
        EXPECT_NE(in->runPens.color, kBlack);
    }

    graph->SetArrangement(0, 2, 1, 2, 1);
    Paint("two_axes_mode2");
    EXPECT_EQ(a.plotArea, b.plotArea);
    EXPECT_EQ(a.options.grid, 0);
    EXPECT_EQ(b.options.grid, 0);
}

// Values to pixels: truncated toward zero inside, held 100 pixels beyond the plot outside it; a value that
// is not a number takes the lowest pixel (left of the plot, or above it).
TEST_F(XyAxes, ValuesOutsideThePlotAreHeldNearIt) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    const PlotInput& in = graph->inputs[0];
    const platform::Rect& r = in.plotArea;
    const double xMid = (in.xAxis.min + in.xAxis.max) / 2, span = in.xAxis.max - in.xAxis.min;
    const struct {
        double x;
        int want;
    } rows[] = {{NAN, r.left - 100},
                {-INFINITY, r.left - 100},
                {in.xAxis.min - 1e9 * span, r.left - 100},
                {in.xAxis.min, r.left},
                {xMid, int((xMid - in.xAxis.min) * in.xAxis.scale + r.left)},
                {in.xAxis.max + 1e9 * span, r.right + 100},
                {INFINITY, r.right + 100}};
    for (const auto& row : rows) EXPECT_EQ(graph->XToPixel(row.x, in), row.want) << row.x;
    EXPECT_EQ(graph->YToPixel(NAN, in), r.top - 100);
    EXPECT_EQ(graph->YToPixel(INFINITY, in), r.top - 100);
    EXPECT_EQ(graph->YToPixel(-INFINITY, in), r.bottom + 100);
}

TEST_F(XyAxes, AHugeValueKeepsTheLabelsShortAndEveryPointInView) {
    Source s(u"Entered", {u"X", u""}, {u"Y", u""}, {{1, 3.25}, {2, 7}, {3, 123456.789}, {5, 1e308}, {6, -7.5}});
    ASSERT_EQ(Add(s), 0);
    const platform::gui::Bitmap b = Paint("huge_value");
    const PlotInput& in = graph->inputs[0];
    // The axis covers the data whole, and the labels leave the plot most of the window.
    EXPECT_LE(in.yAxis.min, -7.5);
    EXPECT_GE(in.yAxis.max, 1e308);
    EXPECT_GT(in.plotArea.right - in.plotArea.left, 400);
    int labels = 0;
    for (const TickLabel& l : in.yAxis.labels) {
        if (!l.visible || !l.text[0] || l.left == kNotPlaced || l.right <= l.left) continue;
        ++labels;
        EXPECT_LE(std::u16string(l.text).size(), 9u) << WString(l.text).ToAnsiString();
        EXPECT_GE(l.left, 0);
    }
    EXPECT_GE(labels, 2);
    // The line reaches the point at 1e308 near the plot's top.
    const int px = graph->XToPixel(5, in), py = graph->YToPixel(1e308, in);
    ASSERT_GT(py, in.plotArea.top);
    ASSERT_LT(py, in.plotArea.top + (in.plotArea.bottom - in.plotArea.top) / 4);
    int line = 0;
    for (int y = py - 2; y <= py + 2; ++y)
        for (int x = px - 2; x <= px + 2; ++x) line += b.GetPixel(x, y) == in.runPens.color;
    EXPECT_GT(line, 0);
}

// Values up to the largest doubles beside ordinary ones: the autoscaled axes hold them all (the span from
// -1e308 to 1e308 is more than a double holds; the axis stopped at about +-9e307 and Autoscale kept it), and
// every point is drawn where it lies, inside the plot, on screen and again after Autoscale.
TEST_F(XyAxes, EveryScaleHoldsValuesUpToTheLargestDoubles) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> rows;
        bool hugeX = false;
    } cases[] = {
        {"huge_y_both_ways", {{0, 1e308}, {1, -1e308}, {2, 123456.789}, {3, 22.5}, {5, -0.000012}}},
        {"near_largest_y", {{1, -1.7e308}, {2, 0}, {3, 1.7e308}, {4, 0}}},
        {"largest_y", {{1, -DBL_MAX}, {2, 1}, {3, DBL_MAX}}},
        {"huge_x_both_ways", {{1e308, 1}, {-1e308, 2}, {0, 3}, {22.5, 4}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(u"Entered", {u"X", u""}, {u"Y", u""}, c.rows);
        const int id = Add(s);
        ASSERT_GE(id, 0);
        for (const bool autoscaled : {false, true}) {
            SCOPED_TRACE(autoscaled ? "after Autoscale" : "as added");
            if (autoscaled) graph->ToolBarCommand(1, 0);
            const platform::gui::Bitmap b = Paint(std::string(c.name) + (autoscaled ? "_autoscaled" : ""));
            const PlotInput& in = graph->inputs[0];
            const platform::Rect& r = in.plotArea;
            for (auto [x, y] : c.rows) {
                EXPECT_LE(in.xAxis.min, x);
                EXPECT_GE(in.xAxis.max, x);
                EXPECT_LE(in.yAxis.min, y);
                EXPECT_GE(in.yAxis.max, y);
                const int px = graph->XToPixel(x, in), py = graph->YToPixel(y, in);
                EXPECT_TRUE(px >= r.left && px <= r.right && py >= r.top && py <= r.bottom) << x << ", " << y;
                int ink = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) ink += b.GetPixel(px + dx, py + dy) == in.runPens.color;
                EXPECT_GT(ink, 0) << x << ", " << y;
            }
            // Ticks and labels reach across the whole axis: each half has a written label (the ticks above
            // zero were lost when the count of steps times the step passed the largest double).
            const AxisState& a = c.hugeX ? in.xAxis : in.yAxis;
            int low = 0, high = 0;
            for (int t = 0; t <= a.tickCount && t < kTickLabels; ++t) {
                const TickLabel& l = a.labels[t];
                if (!l.visible || !l.text[0] || l.left == kNotPlaced || l.right <= l.left) continue;
                const double v = Along(a.firstTick, t, a.tickStep);
                low += v <= a.min / 2, high += v >= a.max / 2;
            }
            EXPECT_GT(low, 0);
            EXPECT_GT(high, 0);
        }
        ASSERT_EQ(graph->RemoveInput(id), 0);
    }
}

// Entered rows with empty cells (no number) or infinite values: a row draws only when it has both values,
// and autoscale takes the axes from the rows that draw (from (-, 1.5) and (3, 3) it made a Y axis of 1.5
// to 3 with one point drawn); a column without any value leaves its axis at the measurement's range while
// the other follows its values.
TEST_F(XyAxes, AutoscaleTakesTheAxesFromTheRowsThatDraw) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> rows;
        double x0, x1, y0, y1;      // what each axis must cover
        double yAbove = -INFINITY;  // a value the Y axis must not reach down to
    } cases[] = {
        {"empty_cells", {{6, NAN}, {7, 3.5}, {NAN, 4.25}, {8, 5}}, 7, 8, 3.5, 5},
        {"empty_x_cell", {{NAN, 1.5}, {3, 3}}, 3, 3, 3, 3, 1.5},
        {"empty_y_column", {{1, NAN}, {2, NAN}, {3, NAN}}, 1, 3, -2, 10},
        {"empty_x_column", {{NAN, 1}, {NAN, 2}}, -2, 10, 1, 2},
        {"infinite_values", {{1, INFINITY}, {2, -INFINITY}, {3, 5}, {4, 6.5}}, 1, 4, 5, 6.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(u"Entered", {u"X", u""}, {u"Y", u""}, c.rows);
        const int id = Add(s);
        ASSERT_GE(id, 0);
        ASSERT_EQ(graph->inputCount, 1);
        const platform::gui::Bitmap b = Paint(c.name);
        const PlotInput& in = graph->inputs[0];
        // Each axis covers what it must, and not much more: no range of the largest doubles.
        EXPECT_LE(in.xAxis.min, c.x0);
        EXPECT_GE(in.xAxis.max, c.x1);
        EXPECT_LE(in.yAxis.min, c.y0);
        EXPECT_GE(in.yAxis.max, c.y1);
        EXPECT_GT(in.yAxis.min, c.yAbove);
        if (c.x1 > c.x0) {
            EXPECT_LT(in.xAxis.max - in.xAxis.min, 4 * (c.x1 - c.x0)) << in.xAxis.min << " " << in.xAxis.max;
        }
        if (c.y1 > c.y0) {
            EXPECT_LT(in.yAxis.max - in.yAxis.min, 4 * (c.y1 - c.y0)) << in.yAxis.min << " " << in.yAxis.max;
        }
        // A row with both values is drawn where it lies.
        for (auto [x, y] : c.rows) {
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const int px = graph->XToPixel(x, in), py = graph->YToPixel(y, in);
            int ink = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) ink += b.GetPixel(px + dx, py + dy) == in.runPens.color;
            EXPECT_GT(ink, 0) << x << ", " << y;
        }
        ASSERT_EQ(graph->RemoveInput(id), 0);
    }
}

}  // namespace
}  // namespace plotcast_test
