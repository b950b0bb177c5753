// What lies under the pointer over two graphs with legends, a note, analysis points and a tangent; the
// selection box's threshold; the animated zoom box, in-process.
#include <cmath>
#include <string>

#include "PlotcastTexts.h"
#include "platform/gui/testing.h"
#include "plotcast_test_support.h"

namespace plotcast_test {
namespace {

using platform::Rect;
namespace gui = platform::gui;

// Fixture with two graphs already added, scaled and painted. Tests can therefore read plot areas,
// axis rectangles and sample positions straight away, and work on pixels derived from them instead
// of fixed coordinates.
class XyHitTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        // Non-owning pointer; graph keeps the object. The base SetUp has to run first because
        // graph is read here.
        counting = graph.get();
        std::vector<std::pair<double, double>> v, w;
        for (int i = 0; i <= 40; ++i) v.push_back({i * 0.25, 5 + 4 * std::sin(i * 0.3)});
        for (int i = 0; i <= 40; ++i) w.push_back({i * 0.5, 100 + 50 * std::cos(i * 0.2)});
        a = std::make_unique<Source>(u"A", kTime, kTemperature, v);
        b = std::make_unique<Source>(u"B", Axis{u"Length", u"m", 2.0}, Axis{u"Force", u"N", 1.0}, w);
        // The order of the two calls matters: A() and B() index inputs directly, so A must get id
        // 0 and B id 1.
        ASSERT_EQ(AddTo(*a), 0);
        ASSERT_EQ(AddTo(*b), 1);
        ASSERT_EQ(counting->graphCount, 2);
        for (PlotInput* in : {A(), B()}) counting->AutoScale(*in);
        Paint();
    }
    // Returns the id the graph assigned, or -1 when AddInput reports an error. The id is also
    // written back into the source's handle.
    int AddTo(Source& s) {
        int32_t id = -1;
        int r = counting->AddInput(&s.handle, &id, 0);
        s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    PlotInput* A() { return &counting->inputs[0]; }
    PlotInput* B() { return &counting->inputs[1]; }
    void Paint(const std::string& name = {}) {
        Rect all{0, 0, 550, 300};
        counting->Draw(&all);
        gui::testing::RunUntilIdle();
        if (!name.empty()) {
            EXPECT_TRUE(
                gui::testing::SaveWindowPng(window.get(), std::string(VX_PLOTCAST_TEST_OUT) + "/xy_" + name + ".png"));
        }
    }
    // SetCursorPos takes screen coordinates, so the client position is converted first.
    // StartExamine and StartTangent receive no position, which is why the tests call this just
    // before them.
    void PointerAt(int x, int y) {
        const platform::Point s = window->ClientToScreen(platform::Point{x, y});
        gui::SetCursorPos(s.x, s.y);
    }
    TestPlotcast* counting = nullptr;
    // Members, not locals of SetUp, because AddInput is given the address of each source's handle.
    std::unique_ptr<Source> a, b;
};

// Square centred on a point, h pixels to each side: h = 15 gives a rectangle 30 wide and 30 high.
static Rect Square(int x, int y, int h) { return {x - h, y - h, x + h, y + h}; }

TEST_F(XyHitTest, WhatLiesUnderThePointer) {
    Plotcast& g = *counting;
    PlotInput& ia = *A();
    PlotInput& ib = *B();
    const Rect pa = ia.plotArea, pb = ib.plotArea;
    // A: examine point with a second point; B: a lone examine point and a tangent; a note on A.
    PointerAt(pa.left + (pa.right - pa.left) * 3 / 4, pa.top + (pa.bottom - pa.top) / 2);
    g.StartExamine(ia);
    const AnalysisPoint& a1 = ia.point1;
    // The second point is requested 80 pixels left of and 40 above point 1. The expected
    // rectangles below rely on that: a2 supplies their left and top edges, a1 their right and
    // bottom edges.
    g.StartSecondPoint(ia, a1.px - 80, a1.py - 40);
    const AnalysisPoint& a2 = ia.point2;
    PointerAt(pb.left + (pb.right - pb.left) * 3 / 4, pb.top + (pb.bottom - pb.top) / 2);
    g.StartExamine(ib);
    PointerAt(pb.left + 30, pb.top + 20);
    g.StartTangent(ib);
    ia.options.notesShown = 1;
    GraphNote* note =
        g.CreateNote(&ia.notes, 1.0, 2.0, g.XToPixel(1.0, ia), g.YToPixel(2.0, ia), pa, WString(u"Note"), false);
    ASSERT_NE(note, nullptr);
    // Painted before the note box, legend entry and tangent position are read, so that they belong
    // to the finished scene.
    Paint("hit_test_scene");
    const AnalysisPoint& b1 = ib.point1;
    const TangentPoint& t = ib.tangent;
    ASSERT_NE(t.px, kNotPlaced);
    const Rect nb = note->box;
    const Rect entry = ia.legendEntry;
    ASSERT_NE(entry.left, kNotPlaced);
    const Rect legend = ia.options.legendBox;
    const int midA = (pa.left + pa.right) / 2;
    const TickLabel& tick = ia.xAxis.labels[2];
    // One row per probe: the pixel tested, then the expected hitKind, cursorIndex, hitInput and
    // hitRect. The ring and the lone point share one rectangle and differ only in kind: 15 pixels
    // to the side gives 15, 3 pixels gives 12. Hairs of a lone point reach 6 pixels to each side,
    // the lines of a second point 12.
    struct Case {
        const char* name;
        int x, y;
        int kind, cursor;
        PlotInput* input;
        Rect rect;
    } cases[] = {
        {"legend entry", (entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2, 3, 11, &ia, entry},
        {"ring of a lone point", b1.px + 15, b1.py + 2, 15, 1, &ib, Square(b1.px, b1.py, 15)},
        {"lone point", b1.px + 3, b1.py - 2, 12, 0, &ib, Square(b1.px, b1.py, 15)},
        {"its horizontal hair", b1.px + 40, b1.py + 4, 14, 0, &ib, Rect{pb.left, b1.py - 6, pb.right, b1.py + 6}},
        {"its vertical hair", b1.px - 5, b1.py + 40, 13, 0, &ib, Rect{b1.px - 6, pb.top, b1.px + 6, pb.bottom}},
        {"second point", a2.px + 4, a2.py - 3, 15, 1, &ia, Square(a2.px, a2.py, 12)},
        {"its vertical line", a2.px + 2, (a1.py + a2.py) / 2, 16, 1, &ia, Rect{a2.px - 12, a2.py, a2.px + 12, a1.py}},
        {"its horizontal line", (a1.px + a2.px) / 2, a2.py + 2, 17, 1, &ia, Rect{a2.px, a2.py - 12, a1.px, a2.py + 12}},
        {"point 1 with a second point", a1.px + 1, a1.py + 1, 12, 0, &ia, Square(a1.px, a1.py, 15)},
        {"tangent point", t.px + 3, t.py + 3, 18, 2, &ib, Square(t.px, t.py, 12)},
        {"note body", (nb.left + nb.right) / 2, (nb.top + nb.bottom) / 2, 23, 12, &ia, nb},
        {"legend box", legend.right - 1, (legend.top + legend.bottom) / 2, 19, 10, &ia, legend},
        {"X tick label", (tick.left + tick.right) / 2, (tick.top + tick.bottom) / 2, 8, 5, &ia,
         Rect{tick.left, tick.top, tick.right, tick.bottom}},
        {"X axis line", midA - 30, ia.xAxis.axisRect.top + 2, 4, 3, &ia,
         Rect{pa.left, ia.xAxis.axisRect.top - 6, pa.right, ia.xAxis.axisRect.top + 6}},
        {"border with two graphs", midA + 20, pa.top, 1, 15, &ia, pa},
        {"inside a plot", pa.left + 60, pa.top + 12, 2, 15, &ia, pa},
    };
    // HitTest leaves its result in members of the graph that the next call overwrites, so each row
    // is checked at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g.HitTest(false, c.x, c.y));
        EXPECT_EQ(g.hitKind, c.kind);
        EXPECT_EQ(g.cursorIndex, c.cursor);
        EXPECT_EQ(g.hitInput, c.input);
        EXPECT_EQ(g.hitRect, c.rect);
    }
    // Hit the note again, since later rows have replaced the result and the loop does not look at
    // hitNote.
    ASSERT_TRUE(g.HitTest(false, (nb.left + nb.right) / 2, (nb.top + nb.bottom) / 2));
    EXPECT_EQ(g.hitNote, note);
    EXPECT_FALSE(g.HitTest(false, 1, 1));
    // A pointer press snaps to a sample: kind 3 with a square of half the pick tolerance.
    g.EndExamine(ia);
    g.EndExamine(ib);
    g.EndTangent(ib);
    // With the legend hidden and the examine points and tangent ended, none of them can take the
    // hit before the curve.
    ia.options.legendShown = 0;
    // Sample 32 of A lies at x = 32 * 0.25 = 8. The press is one pixel off in both directions, yet
    // the expected square is centred on the sample itself.
    const int sx = g.XToPixel(8.0, ia), sy = g.YToPixel(5 + 4 * std::sin(32 * 0.3), ia);
    ASSERT_TRUE(g.HitTest(true, sx + 1, sy + 1));
    EXPECT_EQ(g.hitKind, 3);
    EXPECT_EQ(g.cursorIndex, 14);
    EXPECT_EQ(g.hitRect, Square(sx, sy, 5));
    // Unselecting and deleting notes over all inputs.
    note->selected = true;
    // The result tells whether a note was changed: true for the selected note, false once none is
    // left selected.
    EXPECT_TRUE(g.UnselectAllNotes());
    EXPECT_FALSE(g.UnselectAllNotes());
    note->selected = true;
    // The scripted answer must be in place before the delete call. The list ends up null because A
    // held just this one note.
    services.scriptedAnswer = 1;
    EXPECT_TRUE(g.DeleteSelectedNotes());
    EXPECT_EQ(ia.notes, nullptr);
}

TEST_F(XyHitTest, SelectionBoxesOfFiveAndSixPixels) {
    Plotcast& g = *counting;
    PlotInput& ia = *A();
    const int x = ia.plotArea.left + 50, y = ia.plotArea.top + 50;
    // No HitTest runs in this test, so the hit state is set by hand.
    g.hitKind = 10;
    g.hitInput = &ia;
    g.BeginSelectionBox(ia, x, y);
    // Cleared after the box has begun, so the size of 1 checked below proves that the 5-pixel drag
    // logged nothing and the 6-pixel drag exactly one call.
    log.clear();
    g.DragSelectionBox(ia, x + 5, y + 5);
    EXPECT_EQ(ia.selection.exists, 0);
    EXPECT_EQ(Count("svc:SelectByValue"), 0);
    g.DragSelectionBox(ia, x + 6, y + 6);
    EXPECT_EQ(ia.selection.exists, 1);
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 acts as a starts-with test; the next check pins the last argument to
    // 2.
    EXPECT_EQ(log[0].rfind("svc:SelectByValue(", 0), 0u);
    EXPECT_EQ(log[0].substr(log[0].size() - 3), ",2)");
    EXPECT_DOUBLE_EQ(ia.selection.xLow, g.PixelToX(x, ia));
    // Pixel y grows downwards, so the upper edge of the box, where the drag began, is the high Y
    // value.
    EXPECT_DOUBLE_EQ(ia.selection.yHigh, g.PixelToY(y, ia));
    // Back to five pixels: the selection is cleared with the empty box.
    g.DragSelectionBox(ia, x + 5, y + 5);
    EXPECT_EQ(ia.selection.exists, 0);
    // The bounds are inverted, largest double first and its negative last, so no value can lie
    // between them.
    EXPECT_EQ(log.back().rfind("svc:SelectByValue(1.79769e+308,1.79769e+308,-1.79769e+308,-1.79769e+308,2)", 0), 0u);
    g.EndSelectionBox(ia);
}

TEST_F(XyHitTest, AnimatedZoomStopsAtTheLimitAndSaysSoOnce) {
    Plotcast& g = *counting;
    PlotInput& ib = *B();  // X resolution 2: no X range below 10 units
    const int x = ib.plotArea.left + 40, y = ib.plotArea.top + 30;
    // A box of 6 x 6 pixels is the smallest one accepted, and magnifies so strongly that the limit
    // is reached.
    g.boxFrame = {x, y, x + 6, y + 6};
    g.limitBeepPending = 1;
    g.zoomLimited = 1;
    counting->draws = 0;
    log.clear();
    g.ZoomToBox(ib);
    // More than one draw shows that the zoom ran in steps.
    EXPECT_GT(counting->draws, 1);
    EXPECT_LT(counting->draws, 10);  // stopped at the limit
    EXPECT_GE(ib.xAxis.span, 10 - 1e-9);
    EXPECT_EQ(g.beepCount, 1);
    // Built from the loaded text, so the check does not depend on its wording.
    const std::string zoomText =
        "svc:ShowMessage(1," + DisplayBase::LoadText(plotcast_texts::kTextZoomLimit).ToUtf8() + ")";
    EXPECT_EQ(Count(zoomText), 1);
    // The message is shown once; zooming again goes beyond the limit, as it says.
    g.limitBeepPending = 1;
    g.boxFrame = {x, y, x + 6, y + 6};
    g.ZoomToBox(ib);
    EXPECT_EQ(Count(zoomText), 1);
    EXPECT_EQ(g.beepCount, 1);
    EXPECT_LT(ib.xAxis.span, 10);
    // Below 6 x 6 pixels nothing happens; with fastDrawing the zoom is one jump.
    const double before = ib.xAxis.min;
    counting->draws = 0;
    // Only 5 pixels wide: the height of 40 does not make up for a side that is too short.
    g.boxFrame = {x, y, x + 5, y + 40};
    g.ZoomToBox(ib);
    EXPECT_EQ(ib.xAxis.min, before);
    g.settings.fastDrawing = 1;
    PlotInput& ia = *A();
    const int ax = ia.plotArea.left + 40, ay = ia.plotArea.top + 30;
    g.boxFrame = {ax, ay, ax + 100, ay + 60};
    // Converted before the zoom, because afterwards the same pixels stand for other X values.
    const double xLow = g.PixelToX(ax, ia), xHigh = g.PixelToX(ax + 100, ia);
    g.ZoomToBox(ia);
    // The counter was last reset before the ignored box, so neither that call nor the single jump
    // drew anything.
    EXPECT_EQ(counting->draws, 0);
    EXPECT_DOUBLE_EQ(ia.xAxis.min, xLow);
    EXPECT_DOUBLE_EQ(ia.xAxis.max, xHigh);
}

TEST_F(XyHitTest, OneGraphWithOneAxisHasNoBorderHit) {
    Plotcast& g = *counting;
    ASSERT_EQ(g.RemoveInput(1), 0);
    Paint();
    PlotInput& ia = *A();
    // Taken after the repaint, so that it reflects the layout with one graph left. The probe is on
    // the top edge, where two graphs gave kind 1.
    const Rect p = ia.plotArea;
    ASSERT_TRUE(g.HitTest(false, (p.left + p.right) / 2 + 15, p.top));
    EXPECT_NE(g.hitKind, 1);
}

}  // namespace
}  // namespace plotcast_test
