// Graph axes: ticks and their labels, and the range arithmetic of zoom, drag and autoscale.
#include <cmath>
#include <string>

#include "graph_fixture.h"

namespace {

using fw::GraphAxis;

// Checks graph axes against numbers worked out by hand, first alone and then inside a view that
// scales them from data. The helper gives an axis its direction, pixel extent and range in that
// order, so the range under test is the last thing written. Tick fields do not follow from the
// range by themselves: a test calls ComputeTicks before it reads them, or writes the fields it
// needs. The autoscale test attaches local sources to a pane of the view and reads the ranges that
// AutoScale leaves in the axes.
GraphAxis MakeAxis(bool horizontal, int length, float minimum, float span) {
    GraphAxis a;
    a.horizontal = horizontal;
    a.SetPixels(horizontal ? 30 : 0, uint16_t(length));
    a.Reset();
    a.SetRange(minimum, span);
    return a;
}

std::string Utf8(const fw::WString& s) { return s.ToUtf8(); }

TEST(FwGraphAxes, TicksAndLabels) {
    struct Case {
        const char* name;
        bool horizontal;
        int length;
        float minimum, span;
        float firstTick, step;
        int count, decimals;
    };
    const Case cases[] = {
        {"290 px over 0..10: step 2, ticks 0..12", true, 290, 0, 10, 0, 2, 6, 0},
        {"Y -0.5 + 3 on 150 px: step 1 from -1", false, 150, -0.5f, 3, -1, 1, 4, 0},
        {"narrow span: two decimals", true, 290, 0, 0.05f, 0, 0.01f, 6, 2},
        {"Y 0..1000 on 200 px: mantissa 2", false, 200, 0, 1000, 0, 200, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphAxis a = MakeAxis(c.horizontal, c.length, c.minimum, c.span);
        a.ComputeTicks();
        EXPECT_FLOAT_EQ(a.firstTick, c.firstTick);
        EXPECT_NEAR(a.tickStep, c.step, 1e-6);
        // The tolerance of one leaves open whether a tick at the edge of the range counts: for 0
        // to 10 with step 2, counts of 5 to 7 pass.
        EXPECT_NEAR(a.tickCount, c.count, 1);
        EXPECT_EQ(a.decimals, c.decimals);
    }
    GraphAxis x = MakeAxis(true, 290, 0, 10);
    x.ComputeTicks();
    EXPECT_EQ(x.LabelWidth(0, 10), 26);
    // Offsets run from the start of the axis: at 29 px per unit tick 10 is at 290, while
    // ValueToPixel adds the start of 30 and gives 320.
    EXPECT_EQ(x.tickOffsets[5], 290);  // tick 10 at the axis end
    EXPECT_GT(x.tickOffsets[6], 290);  // tick 12 lies outside and gets no label
    EXPECT_EQ(x.ValueToPixel(10), 30 + 290);
    // 0.09 at 29 px per unit is 2.61 px, which rounding would turn into 3.
    EXPECT_EQ(x.ValueToPixel(0.09f), 30 + 2);  // truncated, not rounded
    GraphAxis y = MakeAxis(false, 150, -0.5f, 3);
    EXPECT_EQ(y.LabelWidth(-0.5f, 3), 26);
    // A vertical axis grows upwards: the minimum sits at pixel 150, and pixel 0 holds -0.5 + 3 =
    // 2.5.
    EXPECT_EQ(y.ValueToPixel(-0.5f), 150);
    EXPECT_FLOAT_EQ(y.PixelToValue(0), 2.5f);
}

TEST(FwGraphAxes, TickLabelTexts) {
    GraphAxis a = MakeAxis(false, 150, -1, 2);
    a.tickStep = 0.5f;
    a.decimals = 1;
    // Adding float steps can leave a tiny remainder where a tick should be 0; it must still print
    // as a plain 0.
    EXPECT_EQ(Utf8(a.TickLabel(1e-7f, false)), "0");
    EXPECT_EQ(Utf8(a.TickLabel(-0.5f, false)), "-0.5");

    // A scope sweep of 50 ms labels in milliseconds; the same axis outside scope mode in seconds.
    GraphAxis t = MakeAxis(true, 290, 0, 0.05f);
    t.ComputeTicks();
    t.numberFormat.SetNotation(NotationFixed);
    t.numberFormat.SetDecimalPlaces(4);
    // Taken before the first label, because a label in milliseconds changes the axis's own number
    // format.
    const int digits = t.numberFormat.GetDigits();
    EXPECT_EQ(Utf8(t.TickLabel(0.01f, true)), "10");
    EXPECT_EQ(Utf8(t.TickLabel(0.02f, true)), "20");
    EXPECT_EQ(t.unitState, fw::kUnitMilliseconds);
    EXPECT_TRUE(t.unitChanged);
    // The argument is false, yet the value comes out in milliseconds: the unit left by the last
    // label counts.
    EXPECT_FLOAT_EQ(t.DisplayValue(0.02f, false), 20.0f);
    // Cleared by hand, so that the check below proves the way back to seconds raises it again.
    t.unitChanged = false;
    EXPECT_EQ(Utf8(t.TickLabel(0.01f, false)), "0.01");
    EXPECT_EQ(t.unitState, fw::kUnitSeconds);
    EXPECT_TRUE(t.unitChanged);
    EXPECT_EQ(t.numberFormat.GetDigits(), digits);
    t.TickLabel(0.01f, true);
    // A factor of 1000 needs three places fewer. The reduction must not add up over repeated
    // labels.
    EXPECT_EQ(t.numberFormat.GetDigits(), digits - 3);
}

TEST(FwGraphAxes, RangeArithmetic) {
    enum Op { kZoomOut, kZoomIn, kDragScale, kZoomPixels };
    struct Case {
        const char* name;
        float minimum, span;
        Op op;
        // For a drag, the offsets where it begins and where it is now; for a zoom box, its two
        // edges; unused by the zoom steps.
        int a, b;
        float wantMin, wantSpan;
    };
    // Zooming out multiplies by 1.3, zooming in by 0.8: the range -11 to -1 shrinks to a span of 8
    // with -1 held, so it starts at -9. A drag keeps the grabbed value under the pointer: offset
    // 100 is 5, and 5 at offset 50 needs a span of 20.
    const Case cases[] = {
        {"zoom out about 0", -2, 10, kZoomOut, 0, 0, -2.6f, 13},
        {"zoom out keeps a positive minimum", 1, 10, kZoomOut, 0, 0, 1, 13},
        {"zoom in on a negative range keeps the maximum", -11, 10, kZoomIn, 0, 0, -9, 8},
        {"drag from 100 to 50 px doubles the span", 0, 10, kDragScale, 100, 50, 0, 20},
        {"drag across the zero pixel changes nothing", -5, 10, kDragScale, 200, 50, -5, 10},
        {"drag below 2 px is ignored", 1, 10, kDragScale, 100, 1, 1, 10},
        {"zoom box to pixels", 0, 10, kZoomPixels, 200, 100, 5, 5},
        {"a collapsed zoom box keeps the range", 0, 10, kZoomPixels, 120, 120, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphAxis x = MakeAxis(true, 200, c.minimum, c.span);
        switch (c.op) {
            case kZoomOut: x.ZoomStep(2); break;
            case kZoomIn: x.ZoomStep(1); break;
            case kDragScale:
                x.BeginDrag(c.a);
                x.DragScale(c.b);
                break;
            // The edges may come in either order: offset 200 is 10 and offset 100 is 5, which
            // gives 5 to 10.
            case kZoomPixels: x.ZoomToPixels(c.a, c.b); break;
        }
        EXPECT_NEAR(x.minimum, c.wantMin, 1e-4);
        EXPECT_NEAR(x.span, c.wantSpan, 1e-4);
        // Pixels per unit must follow each change of the span, or drawing and range would
        // disagree.
        EXPECT_NEAR(x.scale, 200 / x.span, 1e-3);
    }
}

// A span of 0 or one that is not finite never reaches an axis: the value keeps a finite span around it.
TEST(FwGraphAxes, ZeroAndNonFiniteSpansStayFinite) {
    // NAN makes ordered comparisons false, so a check such as span <= 0 does not catch it.
    const float spans[] = {0.0f, -0.0f, NAN, INFINITY};
    for (float span : spans) {
        GraphAxis y = MakeAxis(false, 150, 0, 1);
        y.SetRange(4, span);
        EXPECT_TRUE(std::isfinite(y.span) && y.span > 0) << span;
        EXPECT_TRUE(std::isfinite(y.scale));
        EXPECT_LE(y.minimum, 4);
        EXPECT_GE(y.minimum + y.span, 4);
        y.ComputeTicks();
        EXPECT_GE(y.tickCount, 2);
    }
    GraphAxis x = MakeAxis(true, 290, 0, 10);
    // With a minimum that is not a number, neither the span of 1 passed along nor the earlier
    // minimum of 0 survives.
    x.SetRange(NAN, 1);
    EXPECT_FLOAT_EQ(x.minimum, -1);
    EXPECT_FLOAT_EQ(x.span, 10);
}

TEST(FwGraphAxes, SnapToMinorTickIsSymmetric) {
    GraphAxis a = MakeAxis(false, 150, -1, 2);
    a.tickStep = 0.5f;
    a.minorDivisions = 5;  // minor step 0.1
    struct Case {
        float v;
        bool up;
        float want;
    };
    // A value already on a minor tick moves a whole step, and float noise does not count as being
    // past it: 0.3000001 downwards gives 0.2, not 0.3.
    const Case cases[] = {{0.25f, true, 0.3f},       {0.25f, false, 0.2f},   {0.3f, true, 0.4f},
                          {0.3000001f, false, 0.2f}, {-0.25f, false, -0.3f}, {-0.25f, true, -0.2f},
                          {-0.3f, false, -0.4f},     {0, true, 0.1f}};
    for (const Case& c : cases) EXPECT_NEAR(a.SnapToMinorTick(c.v, c.up), c.want, 1e-5) << c.v << " " << c.up;
}

class FwGraphAutoScale : public fwtest::GraphTest {};

TEST_F(FwGraphAutoScale, MarginsAndConstantData) {
    struct Case {
        const char* name;
        float x0, x1, y0, y1;
        float xMin, xSpan, yMin, ySpan;
    };
    // X gets a tenth of its extent on either side, Y 16 %: 1..2 becomes 0.84 with a span of 1.32.
    // A side that lies at 0 gets no margin, so 0..5 spans 5.8.
    const Case cases[] = {
        {"X 2..12", 2, 12, 1, 2, 1, 12, 0.84f, 1.32f},
        {"X 0..10, Y 0..5 keep their zero", 0, 10, 0, 5, 0, 11, 0, 5.8f},
        {"negative Y", 0, 10, -5, -1, 0, 11, -5.64f, 5.28f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::FilledSource s;
        s.Add(1, c.x0, c.y0);
        s.Add(1, c.x1, c.y1);
        ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &s, false));
        view->AutoScale(false);
        const fw::GraphAxis& x = *view->panes[0].xAxis;
        const fw::GraphAxis& y = *view->panes[0].yAxis;
        EXPECT_NEAR(x.minimum, c.xMin, 1e-4);
        EXPECT_NEAR(x.span, c.xSpan, 1e-4);
        EXPECT_NEAR(y.minimum, c.yMin, 1e-4);
        EXPECT_NEAR(y.span, c.ySpan, 1e-4);
        // The source hears the visible window.
        ASSERT_EQ(s.visibleWindow.size(), 4u);
        EXPECT_FLOAT_EQ(s.visibleWindow[0], x.minimum);
        EXPECT_FLOAT_EQ(s.visibleWindow[3], float(x.pixelLength));
        // The source dies at the end of this pass, so the view has to let go of it first.
        view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    }
    // Constant data (one value, one instant) gives finite spans around it.
    fwtest::FilledSource flat;
    flat.Add(1, 3, 7);
    flat.Add(1, 3, 7);
    view->SetPaneSource(0, view->panes[0].yAxis, &flat, false);
    view->AutoScale(true);
    for (const fw::GraphAxis* a : {view->panes[0].xAxis, view->panes[0].yAxis}) {
        EXPECT_TRUE(std::isfinite(a->span) && a->span > 0);
        EXPECT_TRUE(std::isfinite(a->scale));
    }
    // The value must lie strictly inside the range, not on its edge.
    EXPECT_LT(view->panes[0].yAxis->minimum, 7);
    EXPECT_GT(view->panes[0].yAxis->minimum + view->panes[0].yAxis->span, 7);
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
}

}  // namespace
