// The graph's analysis tools: statistics and the fitted line between the cursors, the area, the slope at
// the data cursor, placing and moving the cursors, the calculation made from a fit; and their readouts on
// the screen (text rows, guides, boxes, values in the axis bands).
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/popup.h"
#include "graph_fixture.h"

namespace {

using fw::GraphView;

class FwGraphTools : public fwtest::GraphTest {
protected:
    void TearDown() override {
        fw::LoggerCalculation::DeleteAll();
        GraphTest::TearDown();
    }
    // Binds a source whose run 1 holds the points, shown whole.
    void Show(fwtest::FilledSource& s, const std::vector<std::pair<float, float>>& pts) {
        for (const auto& [x, y] : pts) s.Add(1, x, y);
        view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
        view->AutoScale(true);
        IdleUntilDone();
    }
    // Puts cursor A and B on two points and lets the statistics finish.
    void Between(uint32_t a, uint32_t b) {
        view->MoveCursor(a, view->active->cursorA);
        view->MoveCursor(b, view->active->cursorB);
        IdleUntilDone();
        ASSERT_FALSE(view->StatisticsPending());
    }
    // Runs the idle loop with a script answering the message popups with Enter; the texts they showed.
    std::vector<std::u16string> AnsweringMessages(const std::function<void()>& action) {
        std::vector<std::u16string> shown;
        host.onIdle = [&] {
            if (fw::GuiWindow* w = fw::CurrentWindow(); w && w != &base) {
                for (fw::GuiControl* c : w->children.items)
                    if (c->kind == fw::kKindTextEdit) shown.push_back(static_cast<fw::TextEditControl*>(c)->GetText());
                Press(fw::kKeyEnter);
            }
            return false;
        };
        action();
        host.onIdle = nullptr;
        return shown;
    }
    // Makes the calculation. The switch to the Calculator that follows would delete the window it leaves:
    // with `watchSwitch` it is asked for with the fixture's window out of its reach and no Calculator to
    // make; otherwise the Calculator counts as shown already.
    bool Create(bool watchSwitch = false) {
        if (!watchSwitch) {
            fw::App().currentAppType = fw::kAppCalculator;
            return view->CreateCalculationFromFit();
        }
        const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppCalculator);
        const fw::AppWindowClass saved = cls ? *cls : fw::AppWindowClass{};
        fw::RegisterAppWindow(fw::kAppCalculator, {});
        fw::App().currentAppType = fw::kAppGraph;
        fw::CurrentWindow() = nullptr;
        const bool made = view->CreateCalculationFromFit();
        fw::CurrentWindow() = &base;
        fw::RegisterAppWindow(fw::kAppCalculator, saved);
        return made;
    }
    static std::vector<fw::LoggerDataSource*> FitCalculations() {
        std::vector<fw::LoggerDataSource*> out;
        for (fw::LoggerDataSource* s : fw::LoggerDataSource::ListByKind(fw::kSourceCalculation))
            if (s->GetName().ToUtf8() == "Linear Fit Cal") out.push_back(s);
        return out;
    }
};

// The fit and the statistics of a straight line through the origin, and of two points.
TEST_F(FwGraphTools, FitAndStatisticsBetweenTheCursors) {
    fwtest::FilledSource s;
    Show(s, {{1, 2}, {2, 4}, {3, 6}, {4, 9}});
    view->SetTool(fw::kToolLinearFit, false);
    Between(0, 2);
    const GraphView::Statistics& st = view->stats;
    EXPECT_EQ(st.n, 3u);
    EXPECT_DOUBLE_EQ(st.slope, 2);
    EXPECT_NEAR(st.intercept, 0, 1e-12);
    EXPECT_NEAR(st.sse, 0, 1e-12);
    GraphView::FitQuality q = view->ComputeFitQuality();
    EXPECT_DOUBLE_EQ(q.r, 1);
    EXPECT_NEAR(q.mse, 0, 1e-12);
    EXPECT_NEAR(q.s, 0, 1e-6);
    EXPECT_DOUBLE_EQ(st.yMin, 2);
    EXPECT_DOUBLE_EQ(st.yMax, 6);
    EXPECT_DOUBLE_EQ(st.Mean(), 4);
    EXPECT_DOUBLE_EQ(st.StandardDeviation(), 2);
    EXPECT_DOUBLE_EQ(st.xMin, 1);
    EXPECT_DOUBLE_EQ(st.xMax, 3);

    // The cursors either way round scan the same range; a residual makes s and the uncertainties positive.
    Between(3, 0);
    q = view->ComputeFitQuality();
    EXPECT_EQ(view->stats.n, 4u);
    EXPECT_NEAR(view->stats.slope, 2.3, 1e-9);
    EXPECT_NEAR(view->stats.intercept, -0.5, 1e-9);
    EXPECT_NEAR(q.mse, view->stats.sse / 4, 1e-12);
    EXPECT_NEAR(q.s, std::sqrt(view->stats.sse / 2), 1e-12);
    EXPECT_GT(q.slopeError, 0);
    EXPECT_GT(q.interceptError, 0);
    EXPECT_LT(q.r, 1);

    // Two points: a line, but no spread to estimate.
    Between(1, 2);
    q = view->ComputeFitQuality();
    EXPECT_DOUBLE_EQ(view->stats.slope, 2);
    EXPECT_EQ(q.s, 0);
    EXPECT_EQ(q.slopeError, 0);
    EXPECT_EQ(q.interceptError, 0);
}

// The trapezoid area uses |Δx|: the same samples in either order give the same area.
TEST_F(FwGraphTools, AreaIsTheSameBothWays) {
    const std::vector<std::pair<float, float>> rising = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    const std::vector<std::pair<float, float>> falling = {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    for (const auto* pts : {&rising, &falling}) {
        fwtest::FilledSource s;
        Show(s, *pts);
        view->SetTool(fw::kToolArea, false);
        Between(0, 4);
        EXPECT_DOUBLE_EQ(view->stats.area, 4) << (pts == &rising ? "rising" : "falling");
        view->SetTool(fw::kToolArea, false);
        EXPECT_EQ(view->active->tool, fw::kToolNone);
        view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    }
}

// σ of a long run offset far from zero: single-precision sums would lose it entirely.
TEST_F(FwGraphTools, SigmaOfALongOffsetRunHoldsToDoublePrecision) {
    fwtest::FilledSource s;
    const int n = 100000;
    std::vector<double> ys;
    for (int i = 0; i < n; ++i) {
        const float y = i % 2 ? 25.01f : 24.99f;
        s.Add(1, float(i) * 0.01f, y);
        ys.push_back(y);
    }
    double mean = 0;
    for (double y : ys) mean += y;
    mean /= n;
    double ss = 0;
    for (double y : ys) ss += (y - mean) * (y - mean);
    const double reference = std::sqrt(ss / (n - 1));

    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->active->tool = fw::kToolStatistics;
    view->active->cursorA.MoveTo(0, false);
    view->active->cursorB.MoveTo(n - 1, false);
    view->StartStatistics();
    int chunks = 0;
    while (view->RunStatisticsPass()) ++chunks;
    EXPECT_EQ(chunks, n / 32);
    const GraphView::Statistics& st = view->stats;
    ASSERT_EQ(st.n, uint32_t(n));
    EXPECT_NEAR(st.StandardDeviation() / reference, 1, 1e-6);
    EXPECT_NEAR(st.Mean(), mean, 1e-9);
}

// Choosing a tool again switches it off; the readout rows come and go with the tool.
TEST_F(FwGraphTools, ChoosingAToolAgainSwitchesItOff) {
    fwtest::FilledSource s;
    Show(s, {{0, 1}, {1, 2}, {2, 3}});
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const int full = y.pixelLength;
    const int H = GraphView::RowHeight();
    view->SetTool(fw::kToolLinearFit, false);
    EXPECT_EQ(y.pixelLength, full - 2 * H);
    view->SetTool(fw::kToolStatistics, false);
    EXPECT_EQ(y.pixelLength, full - H);
    view->SetTool(fw::kToolStatistics, false);
    EXPECT_EQ(view->active->tool, fw::kToolNone);
    EXPECT_EQ(y.pixelLength, full);
    view->SetTool(fw::kToolLinearFit, false);
    view->SetTool(fw::kToolLinearFit, false);
    EXPECT_EQ(view->active->tool, fw::kToolNone);
    EXPECT_EQ(y.pixelLength, full);
    EXPECT_FALSE(view->StatisticsPending());

    // The Delta Tool's cursor A has its own icon; through the menu command the same happens.
    ASSERT_TRUE(view->OnMenuCommand(fw::kToolDelta));
    EXPECT_EQ(view->active->tool, fw::kToolDelta);
    EXPECT_EQ(view->active->cursorA.icon, 1053);
    ASSERT_TRUE(view->OnMenuCommand(fw::kToolSmart));
    EXPECT_EQ(view->active->cursorA.icon, 1009);

    // In scope mode while sampling only the Trigger can be chosen; it always goes to pane 0.
    view->scopeMode = view->sampling = true;
    view->SetTool(fw::kToolStatistics, false);
    EXPECT_EQ(view->active->tool, fw::kToolSmart);
    view->SetTool(fw::kToolTrigger, false);
    EXPECT_EQ(view->panes[0].tool, fw::kToolTrigger);
    view->scopeMode = view->sampling = false;
}

// Where the cursors go: the two-cursor tools at the ends of the visible data, a one-cursor tool at the
// middle when A is outside the visible points, swapped on request.
TEST_F(FwGraphTools, PlacingMovingAndSwappingTheCursors) {
    fwtest::FilledSource s;
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 100; ++i) pts.push_back({float(i), float(i % 10)});
    Show(s, pts);
    fw::GraphPane& p = *view->active;
    ASSERT_EQ(p.firstVisibleIndex, 0u);
    ASSERT_EQ(p.lastIndex, 99u);

    view->SetTool(fw::kToolStatistics, false);
    view->CursorsToEnds(false);
    EXPECT_EQ(p.cursorA.index, 99u);
    EXPECT_EQ(p.cursorB.index, 0u);
    EXPECT_FLOAT_EQ(p.cursorA.x, 99);
    EXPECT_EQ(view->stats.start, 0u);
    EXPECT_EQ(view->stats.end, 99u);

    ASSERT_TRUE(view->OnMenuCommand(57));  // Swap Cursors
    EXPECT_EQ(p.cursorA.index, 0u);
    EXPECT_EQ(p.cursorB.index, 99u);

    // Zoomed in on 20..40: the one-cursor Slope Tool brings A from outside to the middle of the view.
    view->autoscaleWhileSampling = false;
    view->panes[0].xAxis->SetRange(20, 20);
    view->Replot(false);
    IdleUntilDone();
    ASSERT_EQ(p.firstVisibleIndex, 20u);
    ASSERT_EQ(p.lastIndex, 40u);
    view->SetTool(fw::kToolSlope, false);
    EXPECT_EQ(p.cursorA.index, 30u);
    EXPECT_EQ(p.cursorB.index, 30u);

    // With the run going on past the right edge, the right candidate sits a tenth of the axis in from it;
    // A in the left half of the view sends B there.
    view->MoveCursor(25, p.cursorA);
    view->SetTool(fw::kToolDelta, false);
    const fw::GraphAxis& x = *p.xAxis;
    const int T = (x.pixelStart + x.pixelLength) / 10;
    const uint32_t right = uint32_t(s.FindIndex(1, x.PixelToValue(x.pixelStart + x.pixelLength - T)));
    EXPECT_EQ(p.cursorA.index, 25u);  // inside: kept
    EXPECT_LT(right, 40u);
    EXPECT_EQ(p.cursorB.index, right);

    // Moving onto a note shows it after half a second.
    view->BindRunNotes(0, true);
    s.GetRun(1, false)->AddNote(33, new fw::DataNote(33, 33, 3));
    view->MoveCursor(33, p.cursorA);
    EXPECT_TRUE(view->noteDeadlineSet);
    EXPECT_EQ(view->noteDeadline, fw::CurrentTick() + 500);
    view->MoveCursor(34, p.cursorA);
    EXPECT_FALSE(view->noteDeadlineSet);
}

// The nearest point to a screen position: by value for a plain source, by pixel for a group.
TEST_F(FwGraphTools, NearestPointToAPosition) {
    fwtest::FilledSource s, t(u"Light", u"lx");
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 50; ++i) {
        pts.push_back({float(i), float(i * i % 17)});
        t.Add(1, float(i), float(49 - i));
    }
    Show(s, pts);
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    for (uint32_t i : {0u, 7u, 25u, 49u})
        EXPECT_EQ(view->NearestPointIndex(x.ValueToPixel(float(i)), y.ValueToPixel(float(i * i % 17)) + 1), i);
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &t, true));
    view->AutoScale(true);
    IdleUntilDone();
    ASSERT_FALSE(view->points.empty());
    const fw::PlottedPoint q = view->points[view->points.size() / 2];
    EXPECT_EQ(view->NearestPointIndex(q.x + 1, q.y - 1), q.index);
}

// The slope at cursor A from its neighbours, "0" for equal heights and "∞" for equal x.
TEST_F(FwGraphTools, SlopeAtTheCursor) {
    struct Case {
        std::vector<std::pair<float, float>> pts;
        uint32_t at;
        GraphView::SlopeKind kind;
        double slope;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 2}, {2, 6}, {3, 7}}, 1, GraphView::kSlopeValue, 3},  // (6 - 0) / (2 - 0)
        {{{0, 0}, {1, 2}, {2, 6}, {3, 7}}, 0, GraphView::kSlopeValue, 2},  // the first point and the next
        {{{0, 0}, {1, 2}, {2, 6}, {3, 7}}, 3, GraphView::kSlopeValue, 1},  // the last two points
        {{{0, 5}, {1, 9}, {2, 5}}, 1, GraphView::kSlopeZero, 0},
        {{{1, 1}, {2, 3}, {1, 5}}, 1, GraphView::kSlopeInfinite, 0},
    };
    for (const Case& c : cases) {
        fwtest::FilledSource s;
        for (const auto& [x, y] : c.pts) s.Add(1, x, y);
        view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
        view->active->cursorA.MoveTo(c.at, false);
        double slope = -1;
        EXPECT_EQ(view->SlopeAtCursor(slope), c.kind) << c.at;
        if (c.kind == GraphView::kSlopeValue) {
            EXPECT_DOUBLE_EQ(slope, c.slope) << c.at;
        }
        view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    }
}

// The fitted line turned around into a formula that computes X from the Y measurement; made again, the
// same calculation gets the new formula.
TEST_F(FwGraphTools, CalculationFromTheFit) {
    fwtest::FilledSource s(u"Absorbance", u"");
    Show(s, {{1, 3}, {2, 5}, {3, 7}});
    view->SetTool(fw::kToolLinearFit, false);
    Between(0, 2);
    ASSERT_TRUE(Create(true));
    EXPECT_EQ(fw::App().currentAppType, fw::kAppCalculator);
    std::vector<fw::LoggerDataSource*> made = FitCalculations();
    ASSERT_EQ(made.size(), 1u);
    auto* calc = dynamic_cast<fw::LoggerCalculation*>(made[0]);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->GetExpression().ToUtf8(), "0.50000*[Absorbance ()]+-0.50000");
    EXPECT_EQ(calc->GetUnits().ToUtf8(), "s");
    EXPECT_EQ(calc->GetNumberFormat(1).GetNotation(), NotationFixed);
    EXPECT_EQ(calc->GetNumberFormat(1).GetDecimalPlaces(), 3);

    s.runs[1][2].second = 9;  // slope 3, intercept −1/3
    view->SetTool(fw::kToolNone, false);
    ASSERT_TRUE(Create());
    EXPECT_EQ(FitCalculations().size(), 1u);
    EXPECT_EQ(calc->GetExpression().ToUtf8(), "0.33333*[Absorbance ()]+0.11111");
}

// A Beer's law scan (absorbance against concentration) shows the absorbance beside the calculation in
// Digits in place of the Calculator.
TEST_F(FwGraphTools, ABeersLawScanShowsTheCalculationInDigits) {
    fwtest::FilledSource absorbance(u"Absorbance", u""), concentration(u"Concentration", u"mol/L");
    Show(absorbance, {{1, 3}, {2, 5}, {3, 7}});
    for (const auto& [x, y] : absorbance.runs[1]) concentration.Add(1, x, x);
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &concentration, true));
    ASSERT_EQ(view->active->source->kind(), fw::kSourceGroup);
    view->spectro.scanMode = GraphView::kScanBeersLaw;

    static fw::DigitsRange shown;
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppDigits);
    const fw::AppWindowClass saved = cls ? *cls : fw::AppWindowClass{};
    fw::RegisterAppWindow(fw::kAppDigits, {.create = []() -> fw::GuiWindow* { return new fwtest::RecordingWindow; },
                                           .showRange = [](fw::GuiWindow*, const fw::DigitsRange& r) { shown = r; }});
    fw::App().currentAppType = fw::kAppGraph;
    fw::CurrentWindow() = nullptr;
    const bool made = view->CreateCalculationFromFit();
    fw::GuiWindow* digits = fw::CurrentWindow();
    fw::App().ForgetKeptWindows();
    delete digits;
    fw::CurrentWindow() = &base;
    fw::RegisterAppWindow(fw::kAppDigits, saved);

    ASSERT_TRUE(made);
    EXPECT_EQ(fw::App().currentAppType, fw::kAppDigits);
    ASSERT_EQ(FitCalculations().size(), 1u);
    EXPECT_EQ(shown, (fw::DigitsRange{&absorbance, FitCalculations()[0]}));
}

// Without the fit tool the whole run is fitted at once, in at most ten chunks: 96 points fit (three chunks
// for each pass), 97 are refused with a message and no calculation.
TEST_F(FwGraphTools, TheImmediateFitIsBoundedToTenChunks) {
    for (const int n : {96, 97}) {
        fwtest::FilledSource s(u"Absorbance", u"");
        for (int i = 0; i < n; ++i) s.Add(1, float(i), 2 * float(i) + 1);
        view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
        bool made = true;
        const std::vector<std::u16string> shown = AnsweringMessages([&] { made = Create(); });
        if (n == 96) {
            EXPECT_TRUE(made);
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(FitCalculations().size(), 1u);
        } else {
            EXPECT_FALSE(made);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], u"Could not calculate linear fit");
        }
        fw::LoggerCalculation::DeleteAll();
        view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    }
    // A flat line has no inverse: refused the same way.
    fwtest::FilledSource flat(u"Absorbance", u"");
    Show(flat, {{0, 2}, {1, 2}, {2, 2}});
    const std::vector<std::u16string> shown = AnsweringMessages([&] { EXPECT_FALSE(Create()); });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(FitCalculations().empty());
}

// The Graph app's Tools soft-key menu reaches the tools: a tool chosen, Swap Cursors and Create
// Calculation offered with it, and both carried out.
TEST_F(FwGraphTools, ReachedThroughTheToolsMenu) {
    fw::GraphApp app;
    ASSERT_TRUE(app.Create(fw::AppClientRect(), false));
    app.OnActivate();
    fw::GraphView& page = *app.current;
    fwtest::FilledSource s(u"Absorbance", u"");
    for (int i = 0; i < 10; ++i) s.Add(1, float(i), 2 * float(i) + 1);
    page.SetPaneSource(0, page.panes[0].yAxis, &s, false);
    page.AutoScale(true);
    while (page.IsBusy()) page.OnIdle();
    EXPECT_TRUE(app.menu->FindItem(57)->flags & fw::kItemDisabled);
    ASSERT_TRUE(app.OnMenuCommand(fw::kToolLinearFit, false));
    EXPECT_EQ(page.active->tool, fw::kToolLinearFit);
    EXPECT_TRUE(app.menu->FindItem(fw::kToolLinearFit)->flags & fw::kItemChecked);
    EXPECT_FALSE(app.menu->FindItem(57)->flags & fw::kItemDisabled);
    EXPECT_FALSE(app.menu->FindItem(65)->flags & fw::kItemDisabled);
    const uint32_t a = page.active->cursorA.index, b = page.active->cursorB.index;
    ASSERT_NE(a, b);
    ASSERT_TRUE(app.OnMenuCommand(57, false));
    EXPECT_EQ(page.active->cursorA.index, b);
    EXPECT_EQ(page.active->cursorB.index, a);
    while (page.IsBusy()) page.OnIdle();
    fw::App().currentAppType = fw::kAppCalculator;  // shown already: the switch leaves the windows alone
    ASSERT_TRUE(app.OnMenuCommand(65, false));
    EXPECT_EQ(FitCalculations().size(), 1u);
}

}  // namespace

namespace {

// The readouts on the screen: the text rows as the tools write them, and a golden per tool.
class FwGraphReadouts : public fwtest::GraphTest {
protected:
    void Show(fwtest::FilledSource& s, const std::vector<std::pair<float, float>>& pts) {
        for (const auto& [x, y] : pts) s.Add(1, x, y);
        view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
        view->AutoScale(true);
        IdleUntilDone();
    }
    void Tool(int32_t tool, uint32_t a, uint32_t b) {
        if (view->active->tool != tool) view->SetTool(tool, true);
        view->MoveCursor(a, view->active->cursorA);
        view->MoveCursor(b, view->active->cursorB);
        IdleUntilDone();
    }
    static std::string Row(int i) { return GraphView::ReadoutRow(i).ToUtf8(); }
    ::testing::AssertionResult Golden(const std::string& name) { return GraphMatches("tools_" + name); }
};

TEST_F(FwGraphReadouts, RowTexts) {
    fwtest::FilledSource s(u"Potential", u"V");
    Show(s, {{1, 3}, {2, 5}, {3, 7}, {4, 5}, {5, 5}});
    Tool(fw::kToolLinearFit, 0, 2);
    EXPECT_EQ(Row(0), "Slope=2.00±0.00 V/s   Y Int.=1.00±0.00 V");
    EXPECT_EQ(Row(1), "r=1.00   MSE=0.00   √MSE=0.00");
    Tool(fw::kToolStatistics, 0, 2);
    EXPECT_EQ(Row(0), "Min=3.000  Max=7.000  Avg=5.000  σ=2.00");
    Tool(fw::kToolArea, 0, 2);
    EXPECT_EQ(Row(0), "Area = 10.0 V s");
    Tool(fw::kToolSlope, 1, 1);
    EXPECT_EQ(Row(0), "Slope = 2.00 V/s");
    Tool(fw::kToolDerivative, 4, 4);  // the last two points at equal heights
    EXPECT_EQ(Row(0), "Slope = 0 V/s");
    // While the cursor follows arriving data the rows keep their text.
    view->sampling = view->cursorFollow = true;
    view->MoveCursor(1, view->active->cursorA);
    view->OnIdle();
    EXPECT_EQ(Row(0), "Slope = 0 V/s");
    view->sampling = view->cursorFollow = false;
    view->MoveCursor(0, view->active->cursorA);
    view->OnIdle();
    EXPECT_EQ(Row(0), "Slope = 2.00 V/s");
}

// A value of three whole digits in three significant digits ends in its last digit, not a bare point.
TEST_F(FwGraphReadouts, AThreeDigitAreaEndsInADigit) {
    fwtest::FilledSource s(u"Temperature", u"°C");
    Show(s, {{0, 20.4f}, {10, 20.4f}});
    Tool(fw::kToolArea, 0, 1);
    EXPECT_EQ(Row(0), "Area = 204 °C s");
}

// One golden per tool over the same small run; the Delta Tool with A at (3, 10) and B at (1, 4) writes 2
// under the X axis and 6 beside the Y axis.
TEST_F(FwGraphReadouts, Goldens) {
    fwtest::FilledSource s(u"Potential", u"V");
    Show(s, {{0, 0}, {1, 4}, {2, 7}, {3, 10}, {4, 12}, {5, 11}, {6, 13}, {7, 16}});
    struct Case {
        int32_t tool;
        uint32_t a, b;
        const char* name;
    };
    const Case cases[] = {
        {fw::kToolNone, 5, 5, "data_cursor"},      {fw::kToolDelta, 3, 1, "delta"},
        {fw::kToolSmart, 3, 3, "smart"},           {fw::kToolSlope, 3, 3, "slope"},
        {fw::kToolDerivative, 3, 3, "derivative"}, {fw::kToolLinearFit, 1, 6, "linear_fit"},
        {fw::kToolStatistics, 1, 6, "statistics"}, {fw::kToolArea, 1, 6, "area"},
    };
    for (const Case& c : cases) {
        Tool(c.tool, c.a, c.b);
        EXPECT_TRUE(Golden(c.name));
    }
}

// While the statistics of a long run are computed, the row says so and the box spans the cursors.
TEST_F(FwGraphReadouts, CalculatingWhileThePassesRun) {
    fwtest::FilledSource s(u"Potential", u"V");
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 2000; ++i) pts.push_back({float(i) * 0.01f, 5 + 3 * std::sin(float(i) * 0.005f)});
    Show(s, pts);
    view->SetTool(fw::kToolStatistics, true);
    IdleUntilDone();
    view->MoveCursor(300, view->active->cursorA);
    view->MoveCursor(1000, view->active->cursorB);
    view->OnIdle();
    ASSERT_TRUE(view->StatisticsPending());
    EXPECT_EQ(Row(0), "Calculating...");
    EXPECT_TRUE(Golden("calculating"));
    IdleUntilDone();
    EXPECT_NE(Row(0), "Calculating...");
    // While the cursor follows sampling the passes wait, and do not keep the view busy.
    view->sampling = view->cursorFollow = true;
    view->StartStatistics();
    view->OnIdle();
    EXPECT_EQ(view->stats.current, view->stats.start);
    EXPECT_FALSE(view->IsBusy());
    view->OnSamplingStopped();
    EXPECT_TRUE(view->IsBusy());
    IdleUntilDone();
    EXPECT_FALSE(view->StatisticsPending());
}

}  // namespace
