// The XY graph's model in-process: conversions, ranges and scaling, grouping into graphs and axes, and
// the input operations that need the graph's own fields to be seen.
#include <cfloat>
#include <cmath>

#include "plotcast_test_support.h"

namespace plotcast_test {
namespace {

using XyConversions = GraphFixture;
using XyScaling = GraphFixture;
using XyArrangement = GraphFixture;
using XyInputs = GraphFixture;

void Place(PlotInput& in, double x0, double x1, double y0, double y1) {
    in.plotArea = {100, 50, 500, 350};
    in.xAxis.min = x0, in.xAxis.max = x1, in.xAxis.span = x1 - x0, in.xAxis.scale = 400 / (x1 - x0);
    in.yAxis.min = y0, in.yAxis.max = y1, in.yAxis.span = y1 - y0, in.yAxis.scale = 300 / (y1 - y0);
}

TEST_F(XyConversions, FarValuesLandExactly100PixelsOutsideAndEdgesGiveTheBounds) {
    PlotInput& in = graph->inputs[0];
    Place(in, 0, 10, 0, 100);
    struct Case {
        double value;
        int x, y;
    } cases[] = {
        {2.5, 200, 342},       // truncated toward zero (y: 350 - 7.5)
        {1e12, 600, -50},      // far above: 100 px beyond the right / top edge
        {-1e12, 0, 450},       // far below
        {INFINITY, 600, -50},  //
        {NAN, 0, -50},         // NaN counts as outside, below the left and top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graph->XToPixel(c.value, in), c.x) << c.value;
        EXPECT_EQ(graph->YToPixel(c.value, in), c.y) << c.value;
    }
    EXPECT_EQ(graph->XToPixelUnclamped(1e300, in), INT32_MAX);
    EXPECT_EQ(graph->XToPixelUnclamped(NAN, in), INT32_MIN);
    EXPECT_EQ(graph->XToPixelUnclamped(-0.25, in), 90);
    EXPECT_EQ(graph->PixelToX(500, in), 10.0);
    EXPECT_EQ(graph->PixelToX(900, in), 10.0);
    EXPECT_EQ(graph->PixelToX(100, in), 0.0);
    EXPECT_EQ(graph->PixelToX(300, in), 5.0);
    EXPECT_EQ(graph->PixelToY(50, in), 100.0);
    EXPECT_EQ(graph->PixelToY(350, in), 0.0);
    EXPECT_EQ(graph->PixelToY(400, in), 0.0);
    platform::Point p{};
    graph->ValueToPoint(p, 5, 50, in);
    EXPECT_EQ(p, (platform::Point{300, 200}));
}

TEST_F(XyScaling, AutoScaleAddsFivePercentAtLeastTheResolution) {
    Source wide(u"A", kTime, kTemperature, {{0, 0}, {10, 10}});
    Source single(u"B", {u"Length", u"m"}, kPressure, {{5, 7}});
    ASSERT_EQ(Add(wide), 0);
    ASSERT_EQ(Add(single), 1);
    graph->zoomLimited = 0;  // the minimum span would widen the single sample's range (below)
    for (int id : {0, 1}) {
        PlotInput& in = graph->inputs[id];
        in.labelHalfWidth = 0;  // leave the room for run labels out
        graph->AutoScale(in);
    }
    const PlotInput& a = graph->inputs[0];
    EXPECT_DOUBLE_EQ(a.xAxis.min, -0.5);
    EXPECT_DOUBLE_EQ(a.xAxis.max, 10.5);
    EXPECT_DOUBLE_EQ(a.yAxis.min, -0.5);
    EXPECT_DOUBLE_EQ(a.yAxis.max, 10.5);
    const PlotInput& b = graph->inputs[1];
    EXPECT_DOUBLE_EQ(b.xAxis.min, 4.99);
    EXPECT_DOUBLE_EQ(b.xAxis.max, 5.01);
    EXPECT_DOUBLE_EQ(b.yAxis.min, 6.99);
    EXPECT_DOUBLE_EQ(b.yAxis.max, 7.01);

    // While the minimum span (5 x resolution) holds, it wins over the margin.
    graph->zoomLimited = 1;
    graph->AutoScale(graph->inputs[1]);
    EXPECT_DOUBLE_EQ(b.xAxis.min, 4.975);
    EXPECT_DOUBLE_EQ(b.xAxis.max, 5.025);

    // With the run labels the range grows by half a label on each side.
    PlotInput& c = graph->inputs[0];
    c.labelHalfWidth = 6;
    graph->AutoScale(c);
    EXPECT_LT(c.xAxis.min, -0.5);
    EXPECT_GT(c.xAxis.max, 10.5);
}

TEST_F(XyScaling, AutoScaleMakesRoomForNotes) {
    Source s(u"A", kTime, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.options.notesShown = 1;
    graph->LockDC();
    GraphNote* note = graph->CreateNote(&in.notes, 10, 10, graph->XToPixel(10, in), graph->YToPixel(10, in),
                                        in.plotArea, WString(u"the highest sample"), false);
    graph->UnlockDC();
    ASSERT_NE(note, nullptr);
    in.options.autoscale = 0;
    graph->AutoScale(in);
    EXPECT_EQ(in.options.autoscale, 1);
    const platform::Rect box = DisplayBase::GetNoteRect(note);
    EXPECT_GE(box.top, in.plotArea.top);
    EXPECT_LE(box.right, in.plotArea.right);
    EXPECT_GT(in.yAxis.max, 10.5);  // more than the data's own margin
}

TEST_F(XyScaling, CheckRangesRepairsEmptyOverflowingAndNaNRanges) {
    PlotInput& in = graph->inputs[0];
    struct Case {
        double min, max, minSpan;
        bool isY;
        double wantMin, wantMax;
    } cases[] = {
        {3, 3, 0.05, false, 3, 3.1},     // X: min .. min + 2 x minimum span
        {3, 3, 0.05, true, 2.95, 3.05},  // Y: value ± minimum span
        {3, 3, 0, false, -1, 1},
        {3, 3, 0, true, 2, 4},                // Y without a minimum span keeps its value in the middle
        {0, 0.01, 0.05, false, -0.02, 0.03},  // below the minimum span: widened about the centre
        // An empty range at the largest double reaches in from it on its own side (a range of -DBL_MAX alone
        // was put on the positive side, holding none of it).
        {DBL_MAX, DBL_MAX, 0, true, DBL_MAX / 10, DBL_MAX},
        {-DBL_MAX, -DBL_MAX, 0, true, -DBL_MAX, -DBL_MAX / 10},
    };
    for (const Case& c : cases) {
        Place(in, 0, 10, 0, 10);
        AxisState& a = c.isY ? in.yAxis : in.xAxis;
        a.min = c.min, a.max = c.max, a.minSpan = c.minSpan;
        EXPECT_TRUE(graph->CheckRanges(in));
        EXPECT_NEAR(a.min, c.wantMin, 1e-12) << c.min << (c.isY ? " Y" : " X");
        EXPECT_NEAR(a.max, c.wantMax, 1e-12) << c.min << (c.isY ? " Y" : " X");
    }
    Place(in, 0, 10, 0, 10);
    EXPECT_FALSE(graph->CheckRanges(in));
    // A range wider than the largest double is kept as it is (it was cut to +-DBL_MAX / 2).
    in.yAxis.min = -1.7e308, in.yAxis.max = 1.7e308;
    EXPECT_FALSE(graph->CheckRanges(in));
    EXPECT_EQ(in.yAxis.min, -1.7e308);
    EXPECT_EQ(in.yAxis.max, 1.7e308);
    Place(in, 0, 10, 0, 10);

    // Overflow and NaN: both bounds finite afterwards; the first one beeps and shows 20015.
    graph->limitBeepPending = 1;
    in.xAxis.min = -INFINITY;
    in.yAxis.max = NAN;
    EXPECT_TRUE(graph->CheckRanges(in));
    EXPECT_TRUE(std::isfinite(in.xAxis.min) && std::isfinite(in.yAxis.max));
    EXPECT_LE(in.xAxis.min, in.xAxis.max);
    EXPECT_EQ(graph->beepCount, 1);
    EXPECT_EQ(graph->limitBeepPending, 0);
    EXPECT_EQ(Count("svc:ShowMessage(3,The axis range is too large to be shown.)"), 1);
}

TEST_F(XyScaling, LiveSamplesGrowOrScrollTheRanges) {
    Source s(u"A", kTime, kTemperature, {{0, 0}, {1, 1}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    auto reset = [&] { in.xAxis.min = 0, in.xAxis.max = 10, in.yAxis.min = 0, in.yAxis.max = 10; };
    reset();
    in.options.growByExtending = 1;
    graph->GrowRangesLive(12, 5, in);
    EXPECT_DOUBLE_EQ(in.xAxis.max, 12 + 10.0 / 3);
    EXPECT_DOUBLE_EQ(in.xAxis.min, 0);
    reset();
    graph->GrowRangesLive(5, -1, in);
    EXPECT_DOUBLE_EQ(in.yAxis.min, -1 - 10.0 / 3);

    reset();
    in.options.growByExtending = 0;
    graph->GrowRangesLive(12, 5, in);
    EXPECT_DOUBLE_EQ(in.xAxis.min, 8);  // the old maximum at 20 % of the window
    EXPECT_DOUBLE_EQ(in.xAxis.max, 18);
    reset();
    graph->GrowRangesLive(-3, 5, in);
    EXPECT_DOUBLE_EQ(in.xAxis.max, -2);
    EXPECT_DOUBLE_EQ(in.xAxis.min, -12);

    reset();
    in.options.growRanges = 0;
    graph->GrowRangesLive(50, 50, in);
    EXPECT_EQ(in.xAxis.max, 10);
}

TEST_F(XyScaling, ZoomStopsAtTheMinimumSpanBeepsAndShowsTheMessageOnce) {
    Source s(u"A", kTime, kTemperature, {{0, 0}, {1, 1}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.xAxis.min = 0, in.xAxis.max = 0.06, in.yAxis.min = 0, in.yAxis.max = 0.06;  // minimum span 0.05
    graph->limitBeepPending = 1;
    EXPECT_TRUE(graph->Zoom(in, 75));
    EXPECT_EQ(graph->beepCount, 1);
    EXPECT_EQ(graph->zoomLimited, 0);
    EXPECT_NEAR(in.xAxis.max - in.xAxis.min, 0.05, 1e-12);
    const std::string message =
        "svc:ShowMessage(1,This is the smallest range the measurement's resolution allows. Zoom again to go further.)";
    EXPECT_EQ(Count(message), 1);

    // Afterwards the minimum span no longer holds.
    graph->limitBeepPending = 1;
    EXPECT_FALSE(graph->Zoom(in, 75));
    EXPECT_LT(in.xAxis.max - in.xAxis.min, 0.05);
    EXPECT_EQ(Count(message), 1);
    EXPECT_EQ(graph->beepCount, 1);
}

TEST_F(XyScaling, PanNearZeroSnapsAndHolds) {
    Source s(u"A", kTime, kTemperature, {{0, 5}, {10, 15}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    const int width = in.plotArea.right - in.plotArea.left;
    in.xAxis.min = 1, in.xAxis.max = 11, in.yAxis.min = 5, in.yAxis.max = 15;
    in.xAxis.scale = width / 10.0;
    const int near = int(0.95 * in.xAxis.scale);  // moves X min to 0.05, inside the tolerance
    EXPECT_EQ(graph->Pan(near, 0, in), 1);
    EXPECT_EQ(in.xAxis.min, 0.0);
    EXPECT_NEAR(in.xAxis.max, 10, 1e-9);
    EXPECT_EQ(graph->Pan(2, 0, in), 1);  // a small further move holds at 0
    EXPECT_EQ(in.xAxis.min, 0.0);
    EXPECT_EQ(graph->Pan(-int(3 * in.xAxis.scale), 0, in), 2);
    EXPECT_GT(in.xAxis.min, 2.0);

    graph->settings.axesAtEdges = 0;
    EXPECT_EQ(graph->Pan(int(in.xAxis.min * in.xAxis.scale), 0, in), 2);
}

TEST_F(XyScaling, EqualScaleWidensTheAxisWithMorePixelsPerUnitAboutItsCentre) {
    PlotInput& in = graph->inputs[0];
    in.options.equalScale = 1;
    Place(in, 0, 10, 0, 10);  // 40 px per unit across, 30 up
    graph->EqualizeScales(in);
    EXPECT_DOUBLE_EQ(in.xAxis.scale, 30);
    EXPECT_NEAR(in.xAxis.min, 5 - 400 / 60.0, 1e-12);
    EXPECT_NEAR(in.xAxis.max, 5 + 400 / 60.0, 1e-12);
    EXPECT_EQ(in.yAxis.min, 0);

    Place(in, 0, 20, 0, 5);  // 20 across, 60 up: Y takes X's scale
    graph->EqualizeScales(in);
    EXPECT_DOUBLE_EQ(in.yAxis.scale, 20);
    EXPECT_NEAR(in.yAxis.max - in.yAxis.min, 15, 1e-12);
    EXPECT_NEAR(in.yAxis.min + in.yAxis.max, 5, 1e-12);
}

TEST_F(XyScaling, StretchingAnAxisKeepsAnEdgeOrZero) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    graph->settings.axesAtEdges = 0;  // the pointer works inside the plot
    graph->settings.linkGraphs = 0;
    PlotInput& in = graph->inputs[0];
    struct Case {
        int mode;
        double min, max;
        int pressX, pressY, x, y;
        double wantMin, wantMax;
    } cases[] = {
        {8, 0, 10, 300, 200, 200, 200, 0, 20},      // all positive: the left edge keeps 0
        {8, -5, 5, 400, 200, 350, 200, -10, 10},    // zero inside: zero keeps its pixel
        {8, -10, -2, 300, 200, 400, 200, -18, -2},  // all negative: the right edge keeps -2
        {9, -10, 0, 300, 200, 300, 125, -20, 0},    // Y all negative: the top keeps 0
        {9, 0, 30, 300, 200, 300, 275, 0, 60},      // Y all positive: the bottom keeps 0
    };
    for (const Case& c : cases) {
        Place(in, c.mode == 8 ? c.min : 0, c.mode == 8 ? c.max : 10, c.mode == 9 ? c.min : 0, c.mode == 9 ? c.max : 10);
        in.xAxis.minSpan = in.yAxis.minSpan = 0.05;
        graph->mouseMode = c.mode;
        graph->TakeStretchPress(c.pressX, c.pressY, in);
        graph->StretchAxis(c.x, c.y, in);
        const AxisState& a = c.mode == 8 ? in.xAxis : in.yAxis;
        EXPECT_NEAR(a.min, c.wantMin, 1e-9) << c.mode << " " << c.min;
        EXPECT_NEAR(a.max, c.wantMax, 1e-9) << c.mode << " " << c.min;
    }

    // Narrower than the minimum span while it holds: refused, with one beep and message.
    Place(in, 0, 10, 0, 10);
    in.xAxis.minSpan = 5;
    graph->mouseMode = 8;
    graph->limitBeepPending = 1;
    graph->TakeStretchPress(300, 200, in);  // 5 under the pointer
    graph->StretchAxis(500, 200, in);       // would make 0 .. 4
    EXPECT_EQ(in.xAxis.max, 10);
    EXPECT_EQ(graph->beepCount, 1);
    EXPECT_EQ(graph->zoomLimited, 0);
}

TEST_F(XyArrangement, InputsGroupIntoGraphsAndAxesBySharing) {
    Source t1(u"Probe A", kTime, kTemperature), t2(u"Probe B", kTime, kTemperature), p(u"Gauge", kTime, kPressure);
    ASSERT_EQ(Add(t1), 0);
    ASSERT_EQ(Add(t2), 1);
    ASSERT_EQ(Add(p), 2);
    EXPECT_EQ(graph->graphCount, 1);
    EXPECT_EQ(graph->layout.axesPerGraph[0], 2);
    EXPECT_EQ(Members(0, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(Members(0, 1), (std::vector<int>{2}));
    // The member that is not primary draws no axis.
    const int overlay = graph->layout.members[0][0][1];
    EXPECT_EQ(graph->inputs[overlay].yAxis.primary, 0);
    EXPECT_EQ(graph->inputs[graph->layout.members[0][0][0]].yAxis.second, 1);

    graph->SetArrangement(0, 0, 1, 0, 1);
    EXPECT_EQ(graph->graphCount, 1);
    EXPECT_EQ(graph->layout.axesPerGraph[0], 3);
    EXPECT_EQ(graph->plotCount, 3);

    // Sharing 1 asks for the same source name too.
    graph->SetArrangement(0, 0, 1, 1, 1);
    EXPECT_EQ(graph->layout.axesPerGraph[0], 3);
    graph->SetArrangement(0, 0, 1, 2, 1);
    EXPECT_EQ(graph->layout.axesPerGraph[0], 2);

    Source other(u"Probe C", {u"Distance", u"m"}, kTemperature);
    ASSERT_EQ(Add(other), 3);
    EXPECT_EQ(graph->graphCount, 2);
    EXPECT_EQ(graph->inputs[3].graph, 1);
}

TEST_F(XyArrangement, ACurveFitJoinsTheAxisOfTheInputItFits) {
    Source data(u"Probe A", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}});
    Source fit(u"Linear fit", kTime, kPressure, {{0, 1}, {2, 3}}, SourceKey::CurveFit);
    CurveFitInfo info{};
    info.inputId = 0;
    services.fits[&fit.handle] = info;
    ASSERT_EQ(Add(data), 0);
    ASSERT_EQ(Add(fit), 1);
    EXPECT_EQ(graph->inputs[1].fitInput, 0);
    EXPECT_EQ(graph->layout.axesPerGraph[0], 1);  // pressure units, yet no axis of its own
    EXPECT_EQ(Members(0, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(graph->plotCount, 1);
    // The fit never becomes the active input; its note sits on the data.
    EXPECT_EQ(graph->activeInput, &graph->inputs[0]);
    ASSERT_NE(graph->inputs[1].fitNote, nullptr);
    EXPECT_EQ(Count("svc:FindNearestSample"), 1);
    EXPECT_EQ(graph->inputs[1].lineSettings.lineWidth, 2);

    // Refitted: the note is measured again for its new lines and stays inside the plot.
    GraphNote* note = graph->inputs[1].fitNote;
    const platform::Rect before = note->box;
    CurveFitInfo refit = info;
    std::u16string name = u"Slope (units)";
    std::copy(name.begin(), name.end(), refit.lines[0].label);
    refit.lines[0].value = 123456.789;
    refit.lines[0].uncertainty = 0.000123;
    refit.lines[0].showUncertainty = 1;
    refit.lineCount = 1;
    refit.succeeded = 1;
    services.fits[&fit.handle] = refit;
    ASSERT_EQ(graph->DataHasChanged(1, 3), 0);
    EXPECT_EQ(Count("svc:FindNearestSample"), 2);
    EXPECT_GT(note->box.right - note->box.left, before.right - before.left);
    EXPECT_GT(note->box.bottom - note->box.top, before.bottom - before.top);
    const platform::Rect& plot = graph->inputs[1].plotArea;
    EXPECT_TRUE(note->box.left >= plot.left && note->box.right <= plot.right && note->box.top >= plot.top &&
                note->box.bottom <= plot.bottom);
    // Restored data move nothing.
    services.fits[&fit.handle] = info;
    const platform::Rect refitted = note->box;
    ASSERT_EQ(graph->DataHasChanged(1, 7), 0);
    EXPECT_EQ(note->box, refitted);
}

TEST_F(XyArrangement, FourStackedPanelsShareTheHeightWithTenPixelGaps) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kPressure), c(u"C", kTime, {u"Flow", u"l/s"}),
        d(u"D", kTime, {u"Level", u"cm"});
    for (Source* s : {&a, &b, &c, &d}) ASSERT_GE(Add(*s), 0);
    graph->SetArrangement(0, 0, 1, 2, 0);
    platform::Rect area{0, 0, 550, 440};  // plot frame 430 high
    graph->SetRect(&area);
    ASSERT_EQ(graph->plotCount, 4);
    std::vector<int> tops;
    for (int id = 0; id < 4; ++id) {
        const platform::Rect& r = graph->inputs[id].plotArea;
        EXPECT_EQ(r.bottom - r.top, 100) << id;
        tops.push_back(r.top);
    }
    std::sort(tops.begin(), tops.end());
    EXPECT_EQ(tops, (std::vector<int>{5, 115, 225, 335}));
}

TEST_F(XyArrangement, AxesThroughTheOriginPutTheYStripOnZero) {
    Source s(u"A", {u"Position", u"m"}, kTemperature, {{-2, 1}, {8, 5}});
    ASSERT_EQ(Add(s), 0);
    graph->SetArrangement(0, 0, 1, 2, 0);
    PlotInput& in = graph->inputs[0];
    in.xAxis.min = -2, in.xAxis.max = 8, in.xAxis.span = 10;
    in.yAxis.min = 1, in.yAxis.max = 5, in.yAxis.span = 4;
    graph->RecomputeTicks(in);
    EXPECT_EQ(in.yAxis.zeroLine, 1);
    EXPECT_EQ(in.yAxis.axisRect.right, graph->XToPixel(0, in));
    EXPECT_EQ(in.xAxis.zeroLine, 0);  // all Y positive: the X strip stays at the bottom
    EXPECT_EQ(in.xAxis.opposite, 1);

    // All X negative: the Y strip goes to the right edge.
    in.xAxis.min = -12, in.xAxis.max = -2, in.xAxis.span = 10;
    graph->RecomputeTicks(in);
    EXPECT_EQ(in.yAxis.axisRect.right, in.plotArea.right);
    EXPECT_EQ(in.yAxis.zeroLine, 0);
}

TEST_F(XyArrangement, LayoutModeOneAutoscalesAndModeTwoTurnsGridsOff) {
    Source t(u"A", kTime, kTemperature, {{0, 0}, {10, 10}}), p(u"B", kTime, kPressure, {{0, -5}, {10, 5}});
    ASSERT_EQ(Add(t), 0);
    ASSERT_EQ(Add(p), 1);
    for (int id : {0, 1}) graph->inputs[id].xAxis.min = 500, graph->inputs[id].xAxis.max = 600;
    graph->SetArrangement(0, 1, 1, 2, 1);
    EXPECT_EQ(graph->plotCount, 1);
    for (int id : {0, 1}) {
        EXPECT_LT(graph->inputs[id].xAxis.min, 0) << id;
        EXPECT_GT(graph->inputs[id].xAxis.max, 10) << id;
        EXPECT_EQ(graph->inputs[id].options.grid, 1);
    }
    // Zero lines line up: both Y ranges put zero at the same fraction of the height.
    auto zeroAt = [&](int id) {
        const AxisState& y = graph->inputs[id].yAxis;
        return -y.min / (y.max - y.min);
    };
    EXPECT_NEAR(zeroAt(0), zeroAt(1), 0.05);
    graph->SetArrangement(0, 2, 1, 2, 1);
    for (int id : {0, 1}) EXPECT_EQ(graph->inputs[id].options.grid, 0);
}

TEST_F(XyInputs, AddingAlongsideZeroReplacesTheMatchingInput) {
    Source first(u"Probe A", kTime, kTemperature), second(u"Probe A", kTime, kTemperature);
    ASSERT_EQ(Add(first), 0);
    graph->settings.addAlongside = 0;
    int32_t id = 77;
    EXPECT_EQ(graph->AddInput(&second.handle, &id, 0), -1);
    EXPECT_EQ(graph->inputCount, 1);
    EXPECT_EQ(Count("svc:InputRequest(2)"), 1);
    EXPECT_EQ(graph->inputs[0].handle, &first.handle);
    EXPECT_EQ(graph->inputs[1].handle, nullptr);
}

TEST_F(XyInputs, RemovingCompactsTheSlotsAndTheOrderList) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kTemperature), c(u"C", kTime, kTemperature);
    for (Source* s : {&a, &b, &c}) ASSERT_GE(Add(*s), 0);
    ASSERT_EQ(graph->RemoveInput(1), 0);
    EXPECT_EQ(graph->inputCount, 2);
    EXPECT_EQ(graph->inputs[1].handle, &c.handle);
    EXPECT_EQ(c.handle.inputId, 1);
    std::vector<int> order(graph->layout.order, graph->layout.order + 3);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(graph->inputs[1].index, 1);

    // A bad id is refused with a developer message.
    EXPECT_EQ(graph->RemoveInput(5), -1);
    EXPECT_EQ(Count("svc:ShowMessage(5,Plotcast::RemoveInput, bad inputID)"), 1);
}

// A monitor run not kept: its live samples grew the time axis, then the data set is empty again once
// stopped. The axes come back to those of an empty graph, not the run's span with nothing in it.
TEST_F(XyInputs, AfterADiscardedMonitorRunTheAxesFitAnEmptyGraph) {
    Source s(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    const double emptyMin = in.xAxis.min, emptyMax = in.xAxis.max;
    graph->SetRunState(1);
    for (int i = 0; i <= 60; ++i) {
        SampleRecord sample{};
        sample.valueCount = 2;
        sample.values[0] = i * 0.5, sample.values[1] = 22;
        ASSERT_EQ(graph->ReceiveData(0, &sample, i), 0);
    }
    ASSERT_GT(in.xAxis.max, 25);  // the axis followed the monitored samples
    graph->SetRunState(0);
    ASSERT_EQ(graph->DataHasChanged(0, 3), 0);  // nothing of the run was kept
    EXPECT_NEAR(in.xAxis.min, emptyMin, 1);
    EXPECT_NEAR(in.xAxis.max, emptyMax, 1);
}

TEST_F(XyInputs, DescriptionChangesRelayoutWithoutRescalingAndStoppingTurnsAutoscaleOn) {
    Source s(u"A", kTime, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.xAxis.min = 3, in.xAxis.max = 4, in.yAxis.min = 3, in.yAxis.max = 4;
    in.options.autoscale = 0;
    EXPECT_EQ(graph->DataHasChanged(0, 7), 0);
    EXPECT_EQ(in.xAxis.min, 3);
    EXPECT_EQ(in.yAxis.max, 4);
    EXPECT_EQ(graph->DataHasChanged(0, 1), 0);
    EXPECT_LT(in.xAxis.min, 0);  // values changed: autoscaled

    EXPECT_EQ(graph->DataHasChanged(4, 1), -1);
    EXPECT_EQ(Count("svc:ShowMessage(5,Plotcast::DataHasChanged, bad inputID)"), 1);

    in.options.autoscale = 0;
    graph->SetRunState(1);
    EXPECT_EQ(graph->live, 1);
    graph->SetRunState(0);
    EXPECT_EQ(graph->live, 0);
    EXPECT_EQ(in.options.autoscale, 1);
}

// An input's number formats follow its measurements' formats until the graph's own format is changed;
// from then on the changed format stays through every description change.
TEST_F(XyInputs, ANumberFormatChangedOnTheGraphStaysAndTheOthersFollowTheData) {
    Source s(u"A", kTime, kTemperature, {{0, 0}, {10, 10}});
    ChannelMeasurementInfo y{};
    ASSERT_EQ(s.publisher.GetDimension(1, &y), 0);
    ASSERT_NE(y.numberFormat, nullptr);
    NumberFormat& dataFormat = *y.numberFormat;
    dataFormat.SetDecimalPlaces(4);  // changed by the user on the data set
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    EXPECT_EQ(in.yFormat.GetDecimalPlaces(), 4);
    EXPECT_FALSE(in.yFormat.IsCustomized());  // taken, not changed on the graph
    dataFormat.SetDecimalPlaces(3);
    EXPECT_EQ(graph->DataHasChanged(0, 2), 0);
    EXPECT_EQ(in.yFormat.GetDecimalPlaces(), 3);
    // Changed on the graph: the data set's next change leaves it.
    in.yFormat.SetDecimalPlaces(1);
    dataFormat.SetDecimalPlaces(5);
    EXPECT_EQ(graph->DataHasChanged(0, 2), 0);
    EXPECT_EQ(in.yFormat.GetDecimalPlaces(), 1);
    EXPECT_EQ(in.xFormat.GetDecimalPlaces(), s.publisher.Dimension(0).numberFormat->GetDecimalPlaces());
}

TEST_F(XyInputs, AnOccupiedSlotBeyondTheCountIsNotOverwritten) {
    Source a(u"A", kTime, kTemperature), stray(u"B", kTime, kTemperature), c(u"C", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    graph->inputs[1].handle = &stray.handle;  // a state the slots should never reach
    int32_t id = 42;
    EXPECT_EQ(graph->AddInput(&c.handle, &id, 0), -1);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(graph->inputs[1].handle, &stray.handle);
    EXPECT_EQ(graph->inputCount, 1);
    EXPECT_EQ(Count("svc:ShowMessage(5,Plotcast::AddInput,Insertion Location was not empty)"), 1);
    graph->inputs[1].handle = nullptr;
}

TEST_F(XyInputs, ExportAnswersTheHostOnlyWithData) {
    EXPECT_EQ(graph->ExportData(u"x.txt"), 0);
    Source s(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    EXPECT_EQ(graph->ExportData(u"x.txt"), kExportByHost);
}

TEST_F(XyInputs, SharedStylesLiveWithTheLastGraph) {
    const int before = Plotcast::instanceCount;
    {
        auto second = std::make_unique<TestPlotcast>();
        EXPECT_EQ(Plotcast::instanceCount, before + 1);
        EXPECT_EQ(Plotcast::majorGridStyle.color, 0xF0E64Au);
    }
    EXPECT_FALSE(Plotcast::majorGridStyle.pen.IsNull());
    EXPECT_EQ(Plotcast::tangentStyle.width, 2);
    EXPECT_EQ(Plotcast::tangentStyle.rasterOp, platform::gui::R2_NOT);
    EXPECT_EQ(Plotcast::crosshairStyle.background, 1);
}

}  // namespace
}  // namespace plotcast_test
